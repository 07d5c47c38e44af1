#ifndef KERROW_TESTS_FUZZ_REGRESSION_RUNNER_H_INCLUDED
#define KERROW_TESTS_FUZZ_REGRESSION_RUNNER_H_INCLUDED

// Runs seeds and kept inputs through harnesses in the normal test suite.

#include "harnesses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace kerrow {
namespace fuzz {

typedef bool (*Harness)(const uint8_t* data, size_t size);

inline bool Run(Harness harness, const std::string& bytes) {
  return harness(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Every seed is a good input: it reads without error.
inline void ExpectSeedsRead(const std::vector<Seed>& seeds,
                            const std::map<std::string, Harness>& harnesses) {
  for (const Seed& seed : seeds) {
    SCOPED_TRACE(seed.harness + "/" + seed.name);
    ASSERT_EQ(harnesses.count(seed.harness), 1u);
    EXPECT_TRUE(Run(harnesses.at(seed.harness), seed.bytes));
  }
}

// Every input kept under dir/<harness>/ (each once made a harness crash,
// leak or hang) is read to its end or to a clear error.  Returns how many.
inline size_t RunKeptInputs(const std::string& dir,
                            const std::map<std::string, Harness>& harnesses) {
  size_t count = 0;
  if (!std::filesystem::exists(dir)) return count;
  for (const auto& folder : std::filesystem::directory_iterator(dir)) {
    const std::string harness = folder.path().filename().string();
    EXPECT_EQ(harnesses.count(harness), 1u) << "no harness for " << folder.path();
    if (!harnesses.count(harness)) continue;
    for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
      SCOPED_TRACE(file.path().string());
      std::ifstream in(file.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      Run(harnesses.at(harness), bytes.str());
      ++count;
    }
  }
  return count;
}

}  // namespace fuzz
}  // namespace kerrow

#endif
