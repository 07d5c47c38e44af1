#ifndef VELMOR_VESKPMTSIMULATOR_H_INCLUDED
#define VELMOR_VESKPMTSIMULATOR_H_INCLUDED

#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtMCPulse.h>
#include <kerrow/VtConditionalModule.h>
#include <kerrow/VtRandomService.h>

#include <string>
#include <vector>

namespace Vesk {

// The smallest gain that makes the charge of one photoelectron, rounded to its
// float, infinite: 2^128 - 2^103, half way from the largest float to 2^128,
// where rounding to nearest (ties to even) leaves the float's range.  Every
// gain below it gives that photoelectron a finite charge.
const double kOverflowingGain = 0x1.ffffffp127;

// One pulse per photoelectron entry, in entry order: delayed by the transit
// time plus one Gaussian draw (mean 0, sigma tts), with charge npe * gain.
std::vector<VtMCPulse> MakePulses(const std::vector<VtMCPE>& pes, double gain,
                                  double transit_time, double tts, VtRandomService& random);

}  // namespace Vesk

// Turns each PMT's photoelectrons into PMT pulses.
class VeskPMTSimulator : public VtConditionalModule {
 public:
  explicit VeskPMTSimulator(const VtContext& context);
  ~VeskPMTSimulator() override;

  void Configure() override;
  void DAQ(VtFramePtr frame) override;

 private:
  double gain_;
  std::string input_;
  std::string output_;
  double transitTime_;
  double tts_;
  VtRandomServicePtr random_;
};

#endif
