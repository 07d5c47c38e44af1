#ifndef KERROW_TESTS_FUZZ_HARNESSES_H_INCLUDED
#define KERROW_TESTS_FUZZ_HARNESSES_H_INCLUDED

// Fuzzing harnesses: each reads one untrusted input the way the framework
// reads one.  A clear error (an exception) is a good outcome; a crash, a
// leak or undefined behaviour is a fault.  Each gives true when the input
// was read without error.  The libFuzzer programs (scripts/fuzz) call them
// from fuzz_main.cpp; kerrow_fuzz_tests runs the seeds and every input that
// ever failed through them in the normal build.

#include <kerrow/testing/Archives.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kerrow {
namespace fuzz {

// Silences the log: a harness expects errors by the million.
void Quiet();

// Frames from bytes, as VtFrame::load reads them, checksums unchecked.
bool FrameFromBytes(const uint8_t* data, size_t size);
// A frame file: the first byte chooses the compression (plain, gzip,
// bzip2, zstd), the rest is the file, read with checksums unchecked.
bool FrameFileFromBytes(const uint8_t* data, size_t size);

// One serializable class, with a sample for the seeds.
struct ClassCase {
  std::string name;
  void (*read_binary)(const std::string& bytes);
  void (*read_xml)(const std::string& text);
  std::string binary;  // the sample as the portable binary archive writes it
  std::string xml;     // ... and as the XML archive does
};

template <class T>
void ReadBinaryValue(const std::string& bytes) {
  T value;
  kerrow::testing::ReadBinary(bytes, value);
}

template <class T>
void ReadXmlValue(const std::string& text) {
  T value;
  kerrow::testing::ReadXml(text, value);
}

template <class T>
ClassCase Case(const std::string& name, const T& sample) {
  return ClassCase{name, &ReadBinaryValue<T>, &ReadXmlValue<T>, kerrow::testing::BinaryOf(sample),
                   kerrow::testing::XmlOf(sample)};
}

// The first byte chooses the class; the rest is read as one value of it.
bool ReadClass(const std::vector<ClassCase>& cases, bool xml, const uint8_t* data, size_t size);

// The framework's data classes, each also as a frame object behind a
// pointer to VtFrameObject.
const std::vector<ClassCase>& FrameworkClasses();
bool FrameworkClassFromBinary(const uint8_t* data, size_t size);
bool FrameworkClassFromXml(const uint8_t* data, size_t size);

// A seed input of the harness with the given name.
struct Seed {
  std::string harness;
  std::string name;
  std::string bytes;
};
std::vector<Seed> ClassSeeds(const std::vector<ClassCase>& cases, const std::string& binary_harness,
                             const std::string& xml_harness);
std::vector<Seed> FrameworkSeeds();
// Writes each seed to dir/harness/name.
void WriteSeeds(const std::vector<Seed>& seeds, const std::string& dir);

}  // namespace fuzz
}  // namespace kerrow

#endif
