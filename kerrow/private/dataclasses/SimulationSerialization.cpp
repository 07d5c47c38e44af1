// The persisted forms of the simulation records (photoelectrons, pulses,
// photons, particles and their tree) and the export of their frame objects.
// The archive instantiations are the slow part of the build, so they share
// this one translation unit.
#include <dataclasses/VtCompressedPhoton.h>
#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtMCPulse.h>
#include <dataclasses/VtMCTree.h>
#include <dataclasses/VtParticle.h>
#include <dataclasses/VtParticleID.h>
#include <dataclasses/VtPhoton.h>

#include <vantor/serialization.h>

#include <stdint.h>

using vantor::check_class_version;
using vantor::serialization::make_nvp;

template <class Archive>
void VtParticleID::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtParticleID");
  ar & make_nvp("majorID", majorID);
  ar & make_nvp("minorID", minorID);
}
VT_FIXED_LAYOUT_SERIALIZABLE(VtParticleID)

template <class Archive>
void VtMCPE::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtMCPE");
  // Fields are written and read in this order, so this order is the archive layout.
  ar & make_nvp("ID", ID);
  ar & make_nvp("time", time);
  ar & make_nvp("npe", npe);
}
VT_FIXED_LAYOUT_SERIALIZABLE(VtMCPE)

template <class Archive>
void VtMCPulse::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtMCPulse");
  ar & make_nvp("time", time);
  ar & make_nvp("charge", charge);
  // The enum goes through a 32-bit integer so its stored width does not depend on the enum's own
  // type. On saving the copy is written; on loading it is read and converted back, so the
  // assignment back changes nothing when saving.
  int32_t s = source;
  ar & make_nvp("source", s);
  source = PulseSource(s);
}
VT_FIXED_LAYOUT_SERIALIZABLE(VtMCPulse)

template <class Archive>
void VtPhoton::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtPhoton");
  ar & make_nvp("ID", ID_);
  ar & make_nvp("time", time_);
  ar & make_nvp("weight", weight_);
  ar & make_nvp("wavelength", wavelength_);
  // Position and direction are stored whole, as their own serialized types.
  ar & make_nvp("position", pos_);
  ar & make_nvp("direction", dir_);
  ar & make_nvp("speed", speed_);
  ar & make_nvp("particleID", particleID_);
}
VT_FIXED_LAYOUT_SERIALIZABLE(VtPhoton)

template <class Archive>
void VtCompressedPhoton::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtCompressedPhoton");
  // Position goes as three floats and direction only as zenith and azimuth, so no unit vector is
  // stored.
  ar & make_nvp("time", time_);
  ar & make_nvp("weight", weight_);
  ar & make_nvp("wavelength", wavelength_);
  ar & make_nvp("speed", speed_);
  ar & make_nvp("zenith", zenith_);
  ar & make_nvp("azimuth", azimuth_);
  ar & make_nvp("x", x_);
  ar & make_nvp("y", y_);
  ar & make_nvp("z", z_);
  ar & make_nvp("particleID", particleID_);
}
VT_FIXED_LAYOUT_SERIALIZABLE(VtCompressedPhoton)

template <class Archive>
void VtParticle::serialize(Archive& ar, unsigned int version) {
  check_class_version(version, 0, "VtParticle");
  ar & make_nvp("ID", ID_);
  // Shape and type go through 32-bit integers, as the pulse source does above.
  int32_t shape = shape_, type = type_;
  ar & make_nvp("shape", shape);
  ar & make_nvp("type", type);
  shape_ = ParticleShape(shape);
  type_ = ParticleType(type);
  ar & make_nvp("position", pos_);
  ar & make_nvp("direction", dir_);
  ar & make_nvp("time", time_);
  ar & make_nvp("energy", energy_);
  ar & make_nvp("length", length_);
  ar & make_nvp("speed", speed_);
}
VT_SERIALIZABLE(VtParticle)

VT_CLASS_EXPORT_IMPLEMENT(VtMCPESeriesMap)
VT_CLASS_EXPORT_IMPLEMENT(VtMCPulseSeriesMap)
VT_CLASS_EXPORT_IMPLEMENT(VtPhotonSeriesMap)
VT_CLASS_EXPORT_IMPLEMENT(VtCompressedPhotonSeriesMap)
VT_CLASS_EXPORT_IMPLEMENT(VtMCTree)
VT_FRAMEOBJECT_CAST(VtMCPESeriesMap)
VT_FRAMEOBJECT_CAST(VtMCPulseSeriesMap)
VT_FRAMEOBJECT_CAST(VtPhotonSeriesMap)
VT_FRAMEOBJECT_CAST(VtCompressedPhotonSeriesMap)
VT_FRAMEOBJECT_CAST(VtMCTree)
