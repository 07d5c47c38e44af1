#ifndef VELMOR_VESKPMTSIMULATOR_H_INCLUDED
#define VELMOR_VESKPMTSIMULATOR_H_INCLUDED

#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtMCPulse.h>
#include <kerrow/VtConditionalModule.h>
#include <kerrow/VtRandomService.h>

#include <string>
#include <vector>

namespace Vesk {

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
