#ifndef VELMOR_TESTS_FUZZ_VELMOR_HARNESSES_H_INCLUDED
#define VELMOR_TESTS_FUZZ_VELMOR_HARNESSES_H_INCLUDED

// Fuzzing harnesses of the readout data classes, as the framework's
// (kerrow/tests/fuzz/harnesses.h): the first byte chooses the class, the
// rest is read as one value of it.

#include "harnesses.h"

namespace velmor {
namespace fuzz {

// The waveform, the time-over-threshold record and their maps, the maps also
// behind a pointer to VtFrameObject.
const std::vector<kerrow::fuzz::ClassCase>& ReadoutClasses();
bool ReadoutClassFromBinary(const uint8_t* data, size_t size);
bool ReadoutClassFromXml(const uint8_t* data, size_t size);
std::vector<kerrow::fuzz::Seed> ReadoutSeeds();

}  // namespace fuzz
}  // namespace velmor

#endif
