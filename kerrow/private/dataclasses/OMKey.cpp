/*
 * Text form of an OM key, OMKey(string,om,pmt), shared by str() and the stream operator, with the
 * PMT number printed as unsigned.
 */
#include <dataclasses/OMKey.h>

#include <sstream>

std::string OMKey::str() const {
  std::ostringstream out;
  out << *this;
  return out.str();
}

std::ostream& operator<<(std::ostream& os, const OMKey& key) {
  return os << "OMKey(" << key.GetString() << "," << key.GetOM() << ","
            << unsigned(key.GetPMT()) << ")";
}
