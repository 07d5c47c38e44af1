#ifndef DATACLASSES_VTCOMPRESSEDPHOTON_H_INCLUDED
#define DATACLASSES_VTCOMPRESSEDPHOTON_H_INCLUDED

#include <dataclasses/ModuleKey.h>
#include <dataclasses/VtDirection.h>
#include <dataclasses/VtMap.h>
#include <dataclasses/VtParticleID.h>
#include <dataclasses/VtPhoton.h>
#include <dataclasses/VtPosition.h>
#include <dataclasses/VtVector.h>

#include <vantor/serialization.h>

#include <stdint.h>

// The compact form of a photon: the time as a double, everything else as
// 32-bit floats (the direction as its zenith and azimuth), beside the
// particle identifier.  GetPos and GetDir widen the floats to double.  A new
// compressed photon is unset (NaN; particle (0, -1)).
class VtCompressedPhoton {
 public:
  VtCompressedPhoton();
  // Narrows the photon's values to floats; its ID is not kept.
  explicit VtCompressedPhoton(const VtPhoton& photon);

  double GetTime() const { return time_; }
  void SetTime(double time) { time_ = time; }
  float GetWeight() const { return weight_; }
  void SetWeight(float weight) { weight_ = weight; }
  float GetWavelength() const { return wavelength_; }
  void SetWavelength(float wavelength) { wavelength_ = wavelength; }
  float GetSpeed() const { return speed_; }
  void SetSpeed(float speed) { speed_ = speed; }
  float GetZenith() const { return zenith_; }
  float GetAzimuth() const { return azimuth_; }
  float GetX() const { return x_; }
  float GetY() const { return y_; }
  float GetZ() const { return z_; }

  VtPosition GetPos() const { return VtPosition(x_, y_, z_); }
  void SetPos(const VtPosition& pos);
  // The direction made from the two angles.
  VtDirection GetDir() const { return VtDirection(double(zenith_), double(azimuth_)); }
  void SetDir(const VtDirection& dir);

  const VtParticleID& GetParticleID() const { return particleID_; }
  void SetParticleID(const VtParticleID& id) { particleID_ = id; }
  void SetParticleID(const VtParticle& particle) { particleID_ = particle.GetID(); }

  bool operator==(const VtCompressedPhoton& o) const {
    return time_ == o.time_ && weight_ == o.weight_ && wavelength_ == o.wavelength_ &&
           speed_ == o.speed_ && zenith_ == o.zenith_ && azimuth_ == o.azimuth_ && x_ == o.x_ &&
           y_ == o.y_ && z_ == o.z_ && particleID_ == o.particleID_;
  }
  bool operator!=(const VtCompressedPhoton& o) const { return !(*this == o); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 private:
  double time_;
  float weight_;
  float wavelength_;
  float speed_;
  float zenith_, azimuth_;
  float x_, y_, z_;
  VtParticleID particleID_;
};

// Stored as a fixed list of numbers: its vectors read and write in bulk.
VT_FIXED_LAYOUT(VtCompressedPhoton)

typedef VtVector<VtCompressedPhoton> VtCompressedPhotonSeries;
typedef VtMap<ModuleKey, VtVector<VtCompressedPhoton> > VtCompressedPhotonSeriesMap;
VT_POINTER_TYPEDEFS(VtCompressedPhotonSeries);
VT_POINTER_TYPEDEFS(VtCompressedPhotonSeriesMap);
VT_CLASS_EXPORT_KEY(VtCompressedPhotonSeriesMap)

#endif
