// The readout classes' fuzzing harnesses in the normal test suite: the seeds
// read without error and every input that ever failed a harness is read
// safely.
#include "regression_runner.h"
#include "velmor_harnesses.h"

#include <kerrow/testing/LogCapture.h>

namespace {

const std::map<std::string, kerrow::fuzz::Harness> kHarnesses = {
    {"readout_binary", &velmor::fuzz::ReadoutClassFromBinary},
    {"readout_xml", &velmor::fuzz::ReadoutClassFromXml},
};

TEST(ReadoutFuzzHarnesses, EverySeedReadsWithoutError) {
  kerrow::fuzz::ExpectSeedsRead(velmor::fuzz::ReadoutSeeds(), kHarnesses);
}

TEST(ReadoutFuzzHarnesses, EveryKeptInputIsReadSafely) {
  kerrow::testing::ScopedLogCapture log;
  kerrow::fuzz::RunKeptInputs(VT_FUZZ_REGRESSIONS, kHarnesses);
}

}  // namespace
