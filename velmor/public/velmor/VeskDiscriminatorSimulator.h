#ifndef VELMOR_VESKDISCRIMINATORSIMULATOR_H_INCLUDED
#define VELMOR_VESKDISCRIMINATORSIMULATOR_H_INCLUDED

#include <kerrow/VtConditionalModule.h>
#include <velmor/VeskToTRecord.h>
#include <velmor/VeskWaveform.h>

#include <string>
#include <vector>

namespace Vesk {

// Appends one record for each time the waveform rises above the threshold
// and later falls back to it or below.  The leading edge is the time of the
// first sample above, the trailing edge that of the first sample at or below
// afterwards, each snapped onto the grid of the resolution.  A rise that no
// fall closes makes no record, and neither does a fall with no rise before it
// (a trace that starts above the threshold, or a NaN that hid the rise).
void FindThresholdCrossings(const VeskWaveform& waveform, double threshold,
                            VeskToTRecord::Discriminator code, double resolution,
                            std::vector<VeskToTRecord>& records);

// The crossings of the waveform at up to four thresholds, one pass each in
// list order: the first listed is DISC1, then DISC2, DISC3, DISC4.
void Discriminate(const VeskWaveform& waveform, const std::vector<double>& thresholds,
                  double resolution, std::vector<VeskToTRecord>& records);

}  // namespace Vesk

// Turns each PMT waveform into time-over-threshold records at four thresholds.
class VeskDiscriminatorSimulator : public VtConditionalModule {
 public:
  explicit VeskDiscriminatorSimulator(const VtContext& context);
  ~VeskDiscriminatorSimulator() override;

  void Configure() override;
  void DAQ(VtFramePtr frame) override;

 private:
  std::string input_;
  std::string output_;
  double resolution_;
  std::vector<double> thresholds_;
};

#endif
