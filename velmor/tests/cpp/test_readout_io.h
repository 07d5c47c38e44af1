#ifndef VELMOR_TEST_READOUT_IO_H_INCLUDED
#define VELMOR_TEST_READOUT_IO_H_INCLUDED

// Writing and reading the readout classes in the four archives, for tests.

#include <vantor/serialization.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace readout_test {

enum class Form { Binary, XML };
inline const char* Name(Form form) { return form == Form::Binary ? "binary" : "XML"; }

// The objects, one after the other, in one archive of the given form.
template <class... T>
std::string Write(Form form, const T&... objects) {
  std::ostringstream out;
  if (form == Form::Binary) {
    vantor::archive::portable_binary_oarchive oa(out);
    (oa << ... << objects);
  } else {
    vantor::archive::xml_oarchive oa(out);
    (oa << ... << vantor::serialization::make_nvp("obj", objects));
  }
  return out.str();
}

template <class T>
void Read(Form form, const std::string& stored, T& object) {
  std::istringstream in(stored);
  if (form == Form::Binary) {
    vantor::archive::portable_binary_iarchive ia(in);
    ia >> object;
  } else {
    vantor::archive::xml_iarchive ia(in);
    ia >> vantor::serialization::make_nvp("obj", object);
  }
}

// The in-memory bytes of a number, which is what the binary form holds.
template <class N>
std::string Bytes(N number) {
  std::string out(sizeof number, '\0');
  std::memcpy(&out[0], &number, sizeof number);
  return out;
}

// What the binary form stores for object itself: the archive holds the class
// information in front of the first object of a type only, so the bytes of a
// second object are its fields alone.
template <class T>
std::string FieldBytes(const T& object) {
  const std::string first = Write(Form::Binary, T());
  const std::string both = Write(Form::Binary, T(), object);
  return both.substr(first.size());
}

inline uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace readout_test

#endif
