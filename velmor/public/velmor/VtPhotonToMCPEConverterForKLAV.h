#ifndef VELMOR_VTPHOTONTOMCPECONVERTERFORKLAV_H_INCLUDED
#define VELMOR_VTPHOTONTOMCPECONVERTERFORKLAV_H_INCLUDED

#include <dataclasses/OMKey.h>
#include <dataclasses/VtCalibration.h>
#include <dataclasses/VtDetectorStatus.h>
#include <dataclasses/VtDirection.h>
#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtPosition.h>
#include <kerrow/VtConditionalModule.h>
#include <kerrow/VtRandomService.h>
#include <raylux/VtRayluxFunction.h>

#include <stdint.h>
#include <map>
#include <string>
#include <vector>

// The arithmetic of the dual-PMT conversion.  PMT 1 looks down, along the
// module's orientation direction; PMT 0 looks up.
namespace KLAV {

// Cosine of a photon's arrival angle against the module direction m, for a
// photon travelling along d: 1 for a photon that comes from the side PMT 1
// looks at.  Rounding beyond [-1, 1] is clamped; NaN becomes 1.
double ArrivalCosine(const VtDirection& m, const VtDirection& d);

// A photon's detection probability and its split between the two PMTs.
struct HitProbability {
  double beforeSplit;  // weight x wavelength acceptance x efficiency
  double down;         // PMT 1's share
  double up;           // PMT 0's share
  double total;        // up + down
};
// Split by the angular acceptance at c (down) and at -c (up).
HitProbability SplitProbability(double weight, double wavelengthAcceptance, double efficiency,
                                double angularDown, double angularUp);

// The PMT that a draw u selects: 1 (down) below the down share, 0 (up) below
// the total, otherwise none (-1).  A NaN total never rejects; a NaN down
// share selects PMT 0.
int ChoosePMT(double u, const HitProbability& p);

// The arrival time on the real module for a photon recorded on a sphere
// scaled by `oversize` and shrunk again by `pancake` along the photon's
// path: toCentre is the module centre minus the photon position, d its
// direction of travel, v its speed.
double CorrectedTime(double time, double speed, const VtPosition& toCentre,
                     const VtDirection& d, double oversize, double pancake);

// Whether PMT 1 sits on the module's axis (delta: PMT minus module
// position); it may sit anywhere up to 247 mm along z.  NaN passes.
bool PMTOnModuleAxis(const VtPosition& delta);
// Whether PMT 1 looks along the module direction m; the z test compares
// magnitudes only, one-sided.  NaN passes.
bool PMTAlignedWithModule(const VtDirection& pmt, const VtDirection& m);

// Whether both PMTs of module (string, om) have a status entry with a high
// voltage that is not exactly zero (NaN counts as switched on).
bool BothPMTsSwitchedOn(const std::map<OMKey, VtDOMStatus>& status, int32_t string,
                        uint32_t om);

// Sorts a series by ascending time.  Photoelectrons whose time is NaN have no
// place in that order: they go last, in the order they came.
void SortByTime(std::vector<VtMCPE>& series);

}  // namespace KLAV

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
