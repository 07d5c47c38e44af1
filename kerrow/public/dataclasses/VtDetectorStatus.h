#ifndef DATACLASSES_VTDETECTORSTATUS_H_INCLUDED
#define DATACLASSES_VTDETECTORSTATUS_H_INCLUDED

#include <dataclasses/OMKey.h>
#include <dataclasses/VtFrameObject.h>

#include <vantor/serialization.h>

#include <limits>
#include <map>

// The operating settings of one PMT.  A PMT whose high voltage is exactly 0
// is switched off.
struct VtDOMStatus {
  double pmtHV;         // PMT high voltage, volts
  double speThreshold;  // discriminator threshold, in photoelectrons

  VtDOMStatus()
      : pmtHV(std::numeric_limits<double>::quiet_NaN()),
        speThreshold(std::numeric_limits<double>::quiet_NaN()) {}

  bool operator==(const VtDOMStatus& o) const {
    return pmtHV == o.pmtHV && speThreshold == o.speThreshold;
  }
  bool operator!=(const VtDOMStatus& o) const { return !(*this == o); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// The detector-status frame's object: one entry per PMT that is configured.
class VtDetectorStatus : public VtFrameObject {
 public:
  std::map<OMKey, VtDOMStatus> domStatus;

  bool operator==(const VtDetectorStatus& o) const { return domStatus == o.domStatus; }
  bool operator!=(const VtDetectorStatus& o) const { return !(*this == o); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

VT_POINTER_TYPEDEFS(VtDetectorStatus);
VT_CLASS_EXPORT_KEY(VtDetectorStatus)

#endif
