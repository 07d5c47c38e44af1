// The framework's fuzzing harnesses in the normal test suite: the seeds read
// without error, every input that ever failed a harness is read safely, and
// crafted class information in a frame file is a clear error that names the
// file, the frame, the object and what is wrong.
#include "regression_runner.h"

#include <kerrow/VtFrame.h>
#include <kerrow/testing/LogCapture.h>
#include <quarnel/open.h>

namespace {

using namespace kerrow::fuzz;

const std::map<std::string, Harness> kHarnesses = {
    {"frame", &FrameFromBytes},
    {"frame_file", &FrameFileFromBytes},
    {"binary", &FrameworkClassFromBinary},
    {"xml", &FrameworkClassFromXml},
};

TEST(FuzzHarnesses, EverySeedReadsWithoutError) {
  ExpectSeedsRead(FrameworkSeeds(), kHarnesses);
}

TEST(FuzzHarnesses, EveryKeptInputIsReadSafely) {
  kerrow::testing::ScopedLogCapture log;
  EXPECT_GT(RunKeptInputs(VT_FUZZ_REGRESSIONS, kHarnesses), 0u);
}

// Frame files whose checksums are right but whose payloads carry class
// information that Boost would act on unchecked.
TEST(FuzzHarnesses, CraftedClassInformationIsAClearError) {
  const struct {
    const char* file;
    const char* what;
  } cases[] = {
      {"negative-class-id.vt", "class id -32513 names none of the 2 classes read so far"},
      {"class-id-beyond-table.vt", "class id 5 names none of the 2 classes read so far"},
      {"class-id-of-a-value.vt", "which is never read through a pointer"},
      {"class-named-twice.vt", "the class 'VtFrameObject' is named again under a new class id"},
      {"tracked-shared-pointer-alias.vt",
       "object id 0 refers back to an object that a 'VtMCPESeriesMap' pointer cannot share"},
  };
  kerrow::testing::ScopedLogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(VT_FUZZ_REGRESSIONS) + "/frame/" + c.file;
    boost::iostreams::filtering_istream in;
    Vt::quarnel::open(in, path);
    VtFrame frame;
    try {
      frame.load(in);
      ADD_FAILURE() << "read without error";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      for (const std::string& part : {"frame index 0 at byte offset 0 of '" + path + "'",
                                     std::string("object 'PEs' (VtMCPESeriesMap)"),
                                     std::string(c.what)})
        EXPECT_NE(text.find(part), std::string::npos) << text;
    }
  }
}

}  // namespace
