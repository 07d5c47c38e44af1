/*
 * Round-trips one value through the portable binary or XML archive for tests: BinaryOf and XmlOf
 * serialise it into a string, and ReadBinary and ReadXml read such a string back into an existing
 * object.
 */
#ifndef KERROW_TESTING_ARCHIVES_H_INCLUDED
#define KERROW_TESTING_ARCHIVES_H_INCLUDED

// One object through one archive and back, for tests.  XML uses the root
// element "obj".

#include <vantor/serialization.h>

#include <sstream>
#include <string>

namespace kerrow {
namespace testing {

template <class T>
std::string BinaryOf(const T& value) {
  std::ostringstream out;
  {
    vantor::archive::portable_binary_oarchive oa(out);
    oa << value;
  }
  return out.str();
}

template <class T>
std::string XmlOf(const T& value) {
  std::ostringstream out;
  {
    vantor::archive::xml_oarchive oa(out);
    oa << vantor::serialization::make_nvp("obj", value);
  }
  return out.str();
}

template <class T>
void ReadBinary(const std::string& bytes, T& value) {
  std::istringstream in(bytes);
  vantor::archive::portable_binary_iarchive ia(in);
  ia >> value;
}

template <class T>
void ReadXml(const std::string& text, T& value) {
  std::istringstream in(text);
  vantor::archive::xml_iarchive ia(in);
  ia >> vantor::serialization::make_nvp("obj", value);
}

}  // namespace testing
}  // namespace kerrow

#endif
