#ifndef VELMOR_VESKFRONTENDSIMULATOR_H_INCLUDED
#define VELMOR_VESKFRONTENDSIMULATOR_H_INCLUDED

#include <dataclasses/VtMCPulse.h>
#include <kerrow/VtConditionalModule.h>
#include <velmor/VeskWaveform.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace Vesk {

// Most samples that one front-end waveform may hold; a longer window is
// refused rather than allocated.
const uint64_t kMaxWaveformSamples = 100000000;

// The window of one PMT's waveform: where it starts, and its length in bins
// before truncation to a sample count.
struct PulseWindow {
  double start_time;
  double bins;
};

// The window of a non-empty pulse series: from 20.0 before the earliest pulse
// to about 100.0 after the latest.  Earliest and latest both start at the
// first pulse; a later pulse replaces one only when strictly earlier or
// later, so a NaN time after the first pulse moves neither.
PulseWindow FindPulseWindow(const std::vector<VtMCPulse>& pulses, double resolution);

// The sample count of a window of the given length in bins: truncated toward
// zero for -1 < bins < 2^64 (so 0 below 1), and the largest count, beyond any
// limit, for 2^64 or more.  False when the length gives no count: -1 or less,
// or NaN.
bool SampleCount(double bins, uint64_t& count);

// Adds the pulse shape of every pulse, scaled by its charge, to every sample
// of the waveform's trace, on the waveform's own time grid.  Pairs that would
// add an exact zero without changing the sample are left out.
void RenderPulses(const std::vector<VtMCPulse>& pulses, VeskWaveform& waveform);

}  // namespace Vesk

// Digitises each PMT's pulses into one waveform.
class VeskFrontEndSimulator : public VtConditionalModule {
 public:
  explicit VeskFrontEndSimulator(const VtContext& context);
  ~VeskFrontEndSimulator() override;

  void Configure() override;
  void DAQ(VtFramePtr frame) override;

 private:
  std::string input_;
  std::string output_;
  double resolution_;
};

#endif
