#ifndef DATACLASSES_VTPARTICLEID_H_INCLUDED
#define DATACLASSES_VTPARTICLEID_H_INCLUDED

#include <vantor/serialization.h>

#include <stddef.h>
#include <stdint.h>
#include <ostream>

// Identifies a particle: the major number is unique per process, the minor
// number counts within it.
struct VtParticleID {
  uint64_t majorID;
  int32_t minorID;

  VtParticleID() : majorID(0), minorID(-1) {}
  VtParticleID(uint64_t major, int32_t minor) : majorID(major), minorID(minor) {}
  bool operator==(const VtParticleID& o) const {
    return majorID == o.majorID && minorID == o.minorID;
  }
  bool operator!=(const VtParticleID& o) const { return !(*this == o); }
  bool operator<(const VtParticleID& o) const {
    return majorID != o.majorID ? majorID < o.majorID : minorID < o.minorID;
  }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

// Stored as a fixed list of numbers: its vectors read and write in bulk.
VT_FIXED_LAYOUT(VtParticleID)

std::ostream& operator<<(std::ostream& os, const VtParticleID& id);

// The framework's hash of identifiers, for hashed containers.
struct vthash {
  size_t operator()(const VtParticleID& id) const {
    return size_t(id.majorID * 0x9E3779B97F4A7C15ull) ^ size_t(uint32_t(id.minorID));
  }
};

#endif
