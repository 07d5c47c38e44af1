#ifndef DATACLASSES_VTCALIBRATION_H_INCLUDED
#define DATACLASSES_VTCALIBRATION_H_INCLUDED

#include <dataclasses/OMKey.h>
#include <dataclasses/VtFrameObject.h>

#include <vantor/serialization.h>

#include <limits>
#include <map>

// The calibration of one PMT.
struct VtDOMCalibration {
  double relativeDomEff;  // efficiency relative to the nominal one
  double domNoiseRate;    // dark-noise rate, per time unit

  VtDOMCalibration()
      : relativeDomEff(std::numeric_limits<double>::quiet_NaN()),
        domNoiseRate(std::numeric_limits<double>::quiet_NaN()) {}

  bool operator==(const VtDOMCalibration& o) const {
    return relativeDomEff == o.relativeDomEff && domNoiseRate == o.domNoiseRate;
  }
  bool operator!=(const VtDOMCalibration& o) const { return !(*this == o); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// The calibration frame's object: one entry per PMT.
class VtCalibration : public VtFrameObject {
 public:
  std::map<OMKey, VtDOMCalibration> domCal;

  bool operator==(const VtCalibration& o) const { return domCal == o.domCal; }
  bool operator!=(const VtCalibration& o) const { return !(*this == o); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

VT_POINTER_TYPEDEFS(VtCalibration);
VT_CLASS_EXPORT_KEY(VtCalibration)

#endif
