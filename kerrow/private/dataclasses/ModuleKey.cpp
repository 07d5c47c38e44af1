/*
 * Text form of a module key, ModuleKey(string,om), shared by the stream operator and str().
 */
#include <dataclasses/ModuleKey.h>

#include <sstream>

std::string ModuleKey::str() const {
  std::ostringstream out;
  out << *this;
  return out.str();
}

std::ostream& operator<<(std::ostream& os, const ModuleKey& key) {
  return os << "ModuleKey(" << key.GetString() << "," << key.GetOM() << ")";
}
