/*
 * Prints a particle identifier as VtParticleID(major,minor) for logs and tests.
 */
#include <dataclasses/VtParticleID.h>

std::ostream& operator<<(std::ostream& os, const VtParticleID& id) {
  return os << "VtParticleID(" << id.majorID << "," << id.minorID << ")";
}
