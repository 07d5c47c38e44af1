#ifndef VELMOR_VESKWAVEFORMADDER_H_INCLUDED
#define VELMOR_VESKWAVEFORMADDER_H_INCLUDED

#include <dataclasses/ModuleKey.h>
#include <dataclasses/OMKey.h>
#include <kerrow/VtConditionalModule.h>
#include <velmor/VeskWaveform.h>

#include <stddef.h>
#include <stdint.h>
#include <map>
#include <string>
#include <vector>

namespace Vesk {

// Most bins that one summed module waveform may hold; a longer span is
// refused rather than allocated.
const uint64_t kMaxModuleWaveformBins = 100000000;

// One PMT waveform of a module, with its PMT's key for messages.
struct PMTWaveform {
  OMKey pmt;
  const VeskWaveform* waveform;
};
typedef std::map<ModuleKey, std::vector<PMTWaveform> > ModuleWaveformGroups;

// The waveforms of each module, by PMT key and then series order.  A module
// whose PMTs hold empty series still has its (empty) group.  The group refers
// into waveforms, which must outlive it.
ModuleWaveformGroups GroupByModule(const VeskWaveformSeriesMap& waveforms);

// Rebins a waveform onto the grid of the resolution, a whole multiple k of
// its bin width: bin i is the mean of samples i*k up to (i+1)*k - 1 (fewer in
// the last bin when k does not divide the length), and the waveform starts at
// ApplyResolution(start_time, resolution).
VeskWaveform Rebin(const VeskWaveform& waveform, uint32_t k, double resolution);

// What summing one module's waveforms gave.
struct ModuleSum {
  VeskWaveform waveform;
  // Bins dropped from each waveform that ran past the sum's end, in order.
  std::vector<size_t> cuts;
  // Why the waveforms cannot be summed; empty when they can.
  std::string error;
};

// Sums a module's waveforms (at least one) into one waveform of bin width
// resolution, each rebinned first.  The sum starts at the grid point of the
// earliest start and spans to the latest end, plus one bin.  Stops at the
// first waveform whose bin width the resolution is no whole multiple of, or
// at any number for which the sum is not defined, with the reason in error.
ModuleSum AddWaveforms(const std::vector<PMTWaveform>& group, double resolution);

}  // namespace Vesk

// Sums the PMT waveforms of each optical module into one module waveform.
class VeskWaveformAdder : public VtConditionalModule {
 public:
  explicit VeskWaveformAdder(const VtContext& context);
  ~VeskWaveformAdder() override;

  void Configure() override;
  void DAQ(VtFramePtr frame) override;

 private:
  std::string input_;
  std::string output_;
  double resolution_;
};

#endif
