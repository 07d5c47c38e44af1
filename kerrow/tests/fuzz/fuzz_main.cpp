// The libFuzzer program of one harness: VT_FUZZ_HEADER declares the harness,
// VT_FUZZ_FUNCTION names it (vt_add_fuzzer in CMakeLists.txt).
#include VT_FUZZ_HEADER

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kerrow::fuzz::Quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VT_FUZZ_FUNCTION(data, size);
  return 0;
}
