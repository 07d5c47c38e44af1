#ifndef VELMOR_VTPHOTONTOMCHITCONVERTERFORVESKS_H_INCLUDED
#define VELMOR_VTPHOTONTOMCHITCONVERTERFORVESKS_H_INCLUDED

#include <dataclasses/VtMCPE.h>
#include <kerrow/VtConditionalModule.h>
#include <kerrow/VtRandomService.h>
#include <raylux/VtRayluxFunction.h>

#include <stdint.h>
#include <string>
#include <vector>

// Turns photons recorded on the surfaces of multi-PMT modules into
// photoelectrons on the PMTs whose windows they reach.
class VtPhotonToMCHitConverterForVESKs : public VtConditionalModule {
  VT_LOG_UNIT("VtPhotonToMCHitConverterForVESKs");

 public:
  explicit VtPhotonToMCHitConverterForVESKs(const VtContext& context);
  ~VtPhotonToMCHitConverterForVESKs() override;

  void Configure() override;
  void Finish() override;
  void DAQ(VtFramePtr frame) override;

 private:
  // Converts the photon map of type PhotonMapType (full or compact photons)
  // that the frame holds under the input key.
  template <class PhotonMapType>
  VtMCPESeriesMapPtr Convert(VtFramePtr frame);

  VtRandomServicePtr randomService_;
  std::string inputPhotonSeriesMapName_;
  std::string outputMCHitSeriesMapName_;
  std::vector<std::string> ignoreSubdetectors_;
  VtRayluxFunctionConstPtr pmtWavelengthAcceptance_;
  VtRayluxFunctionConstPtr pmtAngularAcceptance_;
  VtRayluxFunctionConstPtr glassAbsorptionLength_;
  double glassThickness_;
  double DOMOversizeFactor_;
  // Over the module's whole life, so the warning limit holds across frames.
  uint32_t undersizeWarningCount_;
  VtRayluxFunctionConstPtr gelAbsorptionLength_;
};

#endif
