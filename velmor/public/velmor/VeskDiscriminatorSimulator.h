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
// A crossing with an edge that the grid does not hold (2^31 or more steps of
// the resolution from zero, or NaN) ends the pass: it makes no record, and the
// result is false with that edge's time in off_grid.
bool FindThresholdCrossings(const VeskWaveform& waveform, double threshold,
                            VeskToTRecord::Discriminator code, double resolution,
                            std::vector<VeskToTRecord>& records, double& off_grid);

// The crossings of the waveform at up to four thresholds, one pass each in
// list order: the first listed is DISC1, then DISC2, DISC3, DISC4.  False,
// as FindThresholdCrossings, at the first edge off the grid.
bool Discriminate(const VeskWaveform& waveform, const std::vector<double>& thresholds,
                  double resolution, std::vector<VeskToTRecord>& records, double& off_grid);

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
