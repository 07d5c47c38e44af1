/*
 * Defines a simulated particle: an identifier, a shape, a Particle Data Group type code, and its
 * position, direction, time, energy, length and speed. Shape and type are enums with a fixed
 * int32_t base, so their stored size does not depend on the compiler. The identifier is read
 * through its accessors or an explicit cast, and every other field has a plain getter and setter.
 */
#ifndef DATACLASSES_VTPARTICLE_H_INCLUDED
#define DATACLASSES_VTPARTICLE_H_INCLUDED

#include <dataclasses/VtDirection.h>
#include <dataclasses/VtParticleID.h>
#include <dataclasses/VtPosition.h>

#include <vantor/serialization.h>

#include <stdint.h>

// A simulated particle.  Every new particle gets a new identifier, unique in
// the process (a copy keeps it); everything else starts unset (NaN).
class VtParticle {
 public:
  enum ParticleShape : int32_t {
    Null = 0,
    Primary = 10,
    TopShower = 20,
    Cascade = 40,
    InfiniteTrack = 50,
    StartingTrack = 60,
    StoppingTrack = 70,
    ContainedTrack = 80
  };
  // Particle Data Group codes, and the framework's own ones below zero.
  enum ParticleType : int32_t {
    unknown = 0,
    Gamma = 22,
    EPlus = -11,
    EMinus = 11,
    MuPlus = -13,
    MuMinus = 13,
    TauPlus = -15,
    TauMinus = 15,
    NuE = 12,
    NuEBar = -12,
    NuMu = 14,
    NuMuBar = -14,
    NuTau = 16,
    NuTauBar = -16,
    PPlus = 2212,
    Neutron = 2112,
    PhotonSource = -2000002201  // an artificial light source
  };

  // Both arguments default, so VtParticle() has shape Null and type unknown.
  explicit VtParticle(ParticleShape shape = Null, ParticleType type = unknown);

  const VtParticleID& GetID() const { return ID_; }
  uint64_t GetMajorID() const { return ID_.majorID; }
  int32_t GetMinorID() const { return ID_.minorID; }
  // Explicit, so a particle becomes its ID only on request, as in VtParticleID(p).
  explicit operator VtParticleID() const { return ID_; }

  ParticleShape GetShape() const { return shape_; }
  void SetShape(ParticleShape shape) { shape_ = shape; }
  ParticleType GetType() const { return type_; }
  void SetType(ParticleType type) { type_ = type; }
  const VtPosition& GetPos() const { return pos_; }
  void SetPos(const VtPosition& pos) { pos_ = pos; }
  const VtDirection& GetDir() const { return dir_; }
  void SetDir(const VtDirection& dir) { dir_ = dir; }
  double GetTime() const { return time_; }
  void SetTime(double time) { time_ = time; }
  double GetEnergy() const { return energy_; }
  void SetEnergy(double energy) { energy_ = energy; }
  double GetLength() const { return length_; }
  void SetLength(double length) { length_ = length; }
  double GetSpeed() const { return speed_; }
  void SetSpeed(double speed) { speed_ = speed; }

  // Compares the ID as well, so two particles built separately with the same values are unequal. A
  // field that is still NaN makes a particle unequal even to itself: p == p stays false until
  // every NaN field has been set.
  bool operator==(const VtParticle& o) const {
    return ID_ == o.ID_ && shape_ == o.shape_ && type_ == o.type_ && pos_ == o.pos_ &&
           dir_ == o.dir_ && time_ == o.time_ && energy_ == o.energy_ && length_ == o.length_ &&
           speed_ == o.speed_;
  }
  bool operator!=(const VtParticle& o) const { return !(*this == o); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 private:
  VtParticleID ID_;
  ParticleShape shape_;
  ParticleType type_;
  VtPosition pos_;
  VtDirection dir_;
  double time_;
  double energy_;
  double length_;
  double speed_;
};

#endif
