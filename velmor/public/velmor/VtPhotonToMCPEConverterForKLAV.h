#ifndef VELMOR_VTPHOTONTOMCPECONVERTERFORKLAV_H_INCLUDED
#define VELMOR_VTPHOTONTOMCPECONVERTERFORKLAV_H_INCLUDED

#include <dataclasses/OMKey.h>
#include <dataclasses/VtCalibration.h>
#include <dataclasses/VtDetectorStatus.h>
#include <dataclasses/VtMCPE.h>
#include <kerrow/VtConditionalModule.h>
#include <kerrow/VtRandomService.h>
#include <raylux/VtRayluxFunction.h>

#include <stdint.h>
#include <map>
#include <string>
#include <vector>

// Turns photons recorded on dual-PMT module surfaces into photoelectrons on
// one of the module's two PMTs.
class VtPhotonToMCPEConverterForKLAV : public VtConditionalModule {
  VT_LOG_UNIT("VtPhotonToMCPEConverterForKLAV");

 public:
  explicit VtPhotonToMCPEConverterForKLAV(const VtContext& context);
  ~VtPhotonToMCPEConverterForKLAV() override;

  void Configure() override;
  void DAQ(VtFramePtr frame) override;
  void Calibration(VtFramePtr frame) override;
  void DetectorStatus(VtFramePtr frame) override;
  void Finish() override;

 private:
  // Converts the frame's photon map of this type; DAQ calls it only when the
  // frame holds one.
  template <class PhotonMapType>
  VtMCPESeriesMapPtr Convert(VtFramePtr frame);

  VtRandomServicePtr randomService;
  std::string inputPhotonSeriesMapName;
  std::string outputMCPESeriesMapName;
  VtRayluxFunctionConstPtr wavelengthAcceptance;
  VtRayluxFunctionConstPtr angularAcceptance;
  double oversizeFactor;
  double pancakeFactor;
  double domRadius;  // metres
  double defaultRelativeEfficiency;
  bool replaceRelativeEfficiencyWithDefault;
  bool ignoreDOMsWithoutDetectorStatusEntry;
  bool onlyWarnAboutInvalidPhotonPositions;
  bool ignoreVantorDOMs;
  // Kept only to require that a calibration was seen.
  VtCalibrationConstPtr currentCalibration;
  VtDetectorStatusConstPtr currentDetectorStatus;
  uint64_t generatedHitCount;
};

#endif
