// The persisted forms of the keys, the geometry, the calibration and the
// detector status, and the export of their frame objects.  The archive
// instantiations are the slow part of the build, so they share this one
// translation unit.
#include <dataclasses/ModuleKey.h>
#include <dataclasses/OMKey.h>
#include <dataclasses/VtCalibration.h>
#include <dataclasses/VtDetectorStatus.h>
#include <dataclasses/VtDirection.h>
#include <dataclasses/VtFrameObject.h>
#include <dataclasses/VtMapModuleKeyString.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtOMGeo.h>
#include <dataclasses/VtOrientation.h>
#include <dataclasses/VtPosition.h>

#include <vantor/serialization.h>

using vantor::check_class_version;
using vantor::serialization::base_object;
using vantor::serialization::make_nvp;

// Always writes the newest layout, PMT number included.
template <class Archive>
void OMKey::save(Archive& ar, unsigned int) const {
  ar << make_nvp("StringNumber", string_);
  ar << make_nvp("OMNumber", om_);
  ar << make_nvp("PMTNumber", pmt_);
}

// Archives before version 2 carry no PMT number, so pmt_ is reset to 0 and read only from version
// 2 on. An old OMKey(21,30) therefore loads as OMKey(21,30,0).
template <class Archive>
void OMKey::load(Archive& ar, unsigned int version) {
  check_class_version(version, 2, "OMKey");
  ar >> make_nvp("StringNumber", string_);
  ar >> make_nvp("OMNumber", om_);
  pmt_ = 0;
  if (version >= 2) ar >> make_nvp("PMTNumber", pmt_);
}
// Split because saving and loading differ in the PMT field.
VT_SPLIT_SERIALIZABLE(OMKey)

template <class Archive>
void ModuleKey::serialize(Archive& ar, unsigned int version) {
  // One function both writes and reads, so the order of these fields is their order in the
  // archive. The same holds for every serialize below, and reordering the fields misreads stored
  // data.
  check_class_version(version, 0, "ModuleKey");
  ar & make_nvp("StringNumber", string_);
  ar & make_nvp("OMNumber", om_);
}
VT_SERIALIZABLE(ModuleKey)

template <class Archive>
void VtPosition::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtPosition");
  ar & make_nvp("x", x_);
  ar & make_nvp("y", y_);
  ar & make_nvp("z", z_);
}
VT_FIXED_LAYOUT_SERIALIZABLE(VtPosition)

template <class Archive>
void VtDirection::serialize(Archive& ar, unsigned int version) {
  // Both the angles and the unit vector are stored, so loading restores both forms without
  // recomputing either.
  check_class_version(version, 0, "VtDirection");
  ar & make_nvp("zenith", zenith_);
  ar & make_nvp("azimuth", azimuth_);
  ar & make_nvp("x", x_);
  ar & make_nvp("y", y_);
  ar & make_nvp("z", z_);
}
VT_FIXED_LAYOUT_SERIALIZABLE(VtDirection)

template <class Archive>
void VtOrientation::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtOrientation");
  ar & make_nvp("w", w_);
  ar & make_nvp("x", x_);
  ar & make_nvp("y", y_);
  ar & make_nvp("z", z_);
}
VT_SERIALIZABLE(VtOrientation)

template <class Archive>
void VtOMGeo::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtOMGeo");
  ar & make_nvp("position", position);
  ar & make_nvp("orientation", orientation);
  ar & make_nvp("area", area);
}
VT_SERIALIZABLE(VtOMGeo)

template <class Archive>
void VtModuleGeo::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtModuleGeo");
  ar & make_nvp("position", pos_);
  ar & make_nvp("orientation", orientation_);
  ar & make_nvp("radius", radius_);
}
VT_SERIALIZABLE(VtModuleGeo)

template <class Archive>
void VtDOMCalibration::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtDOMCalibration");
  ar & make_nvp("relativeDomEff", relativeDomEff);
  ar & make_nvp("domNoiseRate", domNoiseRate);
}
VT_SERIALIZABLE(VtDOMCalibration)

template <class Archive>
void VtCalibration::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtCalibration");
  // The frame-object base is stored before domCal, in the same order on reading.
  ar & make_nvp("VtFrameObject", base_object<VtFrameObject>(*this));
  ar & make_nvp("domCal", domCal);
}
VT_SERIALIZABLE(VtCalibration)

template <class Archive>
void VtDOMStatus::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtDOMStatus");
  ar & make_nvp("pmtHV", pmtHV);
  ar & make_nvp("speThreshold", speThreshold);
}
VT_SERIALIZABLE(VtDOMStatus)

template <class Archive>
void VtDetectorStatus::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtDetectorStatus");
  // As for the calibration, the frame-object base comes before domStatus.
  ar & make_nvp("VtFrameObject", base_object<VtFrameObject>(*this));
  ar & make_nvp("domStatus", domStatus);
}
VT_SERIALIZABLE(VtDetectorStatus)

VT_CLASS_EXPORT_IMPLEMENT(VtFrameObject)
VT_CLASS_EXPORT_IMPLEMENT(VtOMGeoMap)
VT_CLASS_EXPORT_IMPLEMENT(VtModuleGeoMap)
VT_CLASS_EXPORT_IMPLEMENT(VtMapModuleKeyString)
VT_CLASS_EXPORT_IMPLEMENT(VtCalibration)
VT_CLASS_EXPORT_IMPLEMENT(VtDetectorStatus)
VT_FRAMEOBJECT_CAST(VtOMGeoMap)
VT_FRAMEOBJECT_CAST(VtModuleGeoMap)
VT_FRAMEOBJECT_CAST(VtMapModuleKeyString)
VT_FRAMEOBJECT_CAST(VtCalibration)
VT_FRAMEOBJECT_CAST(VtDetectorStatus)
