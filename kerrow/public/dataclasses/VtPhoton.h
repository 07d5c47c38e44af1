#ifndef DATACLASSES_VTPHOTON_H_INCLUDED
#define DATACLASSES_VTPHOTON_H_INCLUDED

#include <dataclasses/ModuleKey.h>
#include <dataclasses/VtDirection.h>
#include <dataclasses/VtMap.h>
#include <dataclasses/VtParticle.h>
#include <dataclasses/VtParticleID.h>
#include <dataclasses/VtPosition.h>
#include <dataclasses/VtVector.h>

#include <vantor/serialization.h>

#include <stdint.h>

// A photon that the propagation recorded on a module's surface: where and
// when it arrived, travelling which way, its wavelength (metres), its weight,
// its speed (length per time unit) and the particle that made it.  A new
// photon has ID 0 and everything else unset (NaN; particle (0, -1)).
class VtPhoton {
 public:
  VtPhoton();

  uint32_t GetID() const { return ID_; }
  void SetID(uint32_t id) { ID_ = id; }
  double GetTime() const { return time_; }
  void SetTime(double time) { time_ = time; }
  double GetWeight() const { return weight_; }
  void SetWeight(double weight) { weight_ = weight; }
  double GetWavelength() const { return wavelength_; }
  void SetWavelength(double wavelength) { wavelength_ = wavelength; }
  double GetSpeed() const { return speed_; }
  void SetSpeed(double speed) { speed_ = speed; }
  const VtPosition& GetPos() const { return pos_; }
  void SetPos(const VtPosition& pos) { pos_ = pos; }
  const VtDirection& GetDir() const { return dir_; }
  void SetDir(const VtDirection& dir) { dir_ = dir; }

  const VtParticleID& GetParticleID() const { return particleID_; }
  uint64_t GetParticleMajorID() const { return particleID_.majorID; }
  int32_t GetParticleMinorID() const { return particleID_.minorID; }
  void SetParticleID(const VtParticleID& id) { particleID_ = id; }
  void SetParticleID(const VtParticle& particle) { particleID_ = particle.GetID(); }

  bool operator==(const VtPhoton& o) const {
    return ID_ == o.ID_ && time_ == o.time_ && weight_ == o.weight_ &&
           wavelength_ == o.wavelength_ && pos_ == o.pos_ && dir_ == o.dir_ &&
           speed_ == o.speed_ && particleID_ == o.particleID_;
  }
  bool operator!=(const VtPhoton& o) const { return !(*this == o); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 private:
  uint32_t ID_;
  double time_;
  double weight_;
  double wavelength_;
  VtPosition pos_;
  VtDirection dir_;
  double speed_;
  VtParticleID particleID_;
};

// Stored as a fixed list of numbers: its vectors read and write in bulk.
VT_FIXED_LAYOUT(VtPhoton)

typedef VtVector<VtPhoton> VtPhotonSeries;
typedef VtMap<ModuleKey, VtVector<VtPhoton> > VtPhotonSeriesMap;
VT_POINTER_TYPEDEFS(VtPhotonSeries);
VT_POINTER_TYPEDEFS(VtPhotonSeriesMap);
VT_CLASS_EXPORT_KEY(VtPhotonSeriesMap)

#endif
