#ifndef VELMOR_VTPHOTONTOMCHITCONVERTERFORVESKS_H_INCLUDED
#define VELMOR_VTPHOTONTOMCHITCONVERTERFORVESKS_H_INCLUDED

#include <dataclasses/ModuleKey.h>
#include <dataclasses/VtDirection.h>
#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtOMGeo.h>
#include <dataclasses/VtPosition.h>
#include <kerrow/VtConditionalModule.h>
#include <kerrow/VtRandomService.h>
#include <raylux/VtRayluxFunction.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace Vesk {

// The converter's ray trace of one photon recorded on a module's surface: maps
// the photon back onto the nominal sphere (undoing the propagation's oversize
// factor), then finds the PMT window of `pmts` that its straight path enters
// first.  Returns that PMT's number, or -1 for none.  qeScale is always
// written; the two path lengths (metres) only once the photon is found to
// enter the module.  This only forwards to the converter's own trace, so
// its messages are the converter's.
int TracePhotonToPMT(const VtPosition& position, const VtDirection& direction,
                     const ModuleKey& module, const VtModuleGeo& moduleGeo,
                     const VtOMGeoMap& pmtGeo, const std::vector<unsigned char>& pmts,
                     double oversizeFactor, double glassThickness, double& pathLengthInOM,
                     double& pathLengthInGlass, double& qeScale);

}  // namespace Vesk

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
