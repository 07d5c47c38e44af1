/*
 * Prints a position as VtPosition(x,y,z) through its three coordinate getters.
 */
#include <dataclasses/VtPosition.h>

std::ostream& operator<<(std::ostream& os, const VtPosition& p) {
  return os << "VtPosition(" << p.GetX() << "," << p.GetY() << "," << p.GetZ() << ")";
}
