#include "temp_dir.h"

#include <kerrow/VtContext.h>
#include <kerrow/testing/LogCapture.h>
#include <quarnel/UnitWriter.h>
#include <quarnel/VtFileStager.h>
#include <quarnel/open.h>

#include <gtest/gtest.h>
#include <unistd.h>
#include <iterator>

namespace {

struct CompressionCase {
  const char* extension;
  std::string magic;  // the file's first bytes; empty: the data as written
};

// The opener picks the (de)compressor by extension, and what one opener writes
// the other reads back.
TEST(QuarnelOpen, CompressesAndDecompressesByExtension) {
  const CompressionCase cases[] = {
      {".vt", ""},
      {".vt.gz", std::string("\x1f\x8b", 2)},
      {".vt.bz2", "BZh"},
      {".vt.zst", std::string("\x28\xb5\x2f\xfd", 4)},
  };
  std::string data;
  for (int i = 0; i < 20000; ++i) data += std::to_string(i * 7919 % 1000) + ' ';
  data += std::string("\0\xff", 2);

  TempDir dir;
  for (const CompressionCase& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string path = dir / (std::string("data") + c.extension);
    boost::iostreams::filtering_ostream out;
    Vt::quarnel::open(out, path);
    out.write(data.data(), data.size());
    out.reset();

    const std::string stored = ReadFile(path);
    if (c.magic.empty()) {
      EXPECT_EQ(stored, data);
    } else {
      EXPECT_EQ(stored.substr(0, c.magic.size()), c.magic);
      EXPECT_LT(stored.size(), data.size());
    }

    boost::iostreams::filtering_istream in;
    Vt::quarnel::open(in, path);
    EXPECT_FALSE(in.empty());
    const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, data);
  }
}

// A unit handed over in pieces of every size, many chunks of the file long
// even compressed, reads back whole beside a unit written at once; a unit
// begun again before it ended leaves nothing.
TEST(UnitWriter, AUnitWrittenInPiecesReadsBackWhole) {
  std::string noise;
  uint32_t state = 1;
  for (int i = 0; i < 300000; ++i) {
    state = state * 1664525u + 1013904223u;
    noise.push_back(char(state >> 24));
  }
  const std::string text(200000, 'x');
  const size_t pieces[] = {1, 7, 65535, 1, 65536, 70000, 3};  // then the rest
  TempDir dir;
  for (const char* extension : {".vt", ".vt.gz", ".vt.bz2", ".vt.zst"}) {
    SCOPED_TRACE(extension);
    const std::string path = dir / (std::string("pieces") + extension);
    const std::string first = noise + text, second = text + noise;
    {
      Vt::quarnel::UnitWriter out(path);
      out.BeginUnit();
      out.Append("dropped", 7);
      out.BeginUnit();
      size_t at = 0;
      for (size_t piece : pieces) {
        out.Append(first.data() + at, piece);
        at += piece;
      }
      out.Append(first.data() + at, first.size() - at);
      out.EndUnit();
      out.Write(second.data(), second.size());
      out.Close();
    }
    boost::iostreams::filtering_istream in;
    Vt::quarnel::open(in, path);
    const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(read == first + second) << read.size();
  }
}

TEST(QuarnelOpen, FileThatCannotBeOpenedIsAnErrorNamingIt) {
  kerrow::testing::ScopedLogCapture log;
  TempDir dir;
  const std::string missing = dir / "missing.vt.gz";
  boost::iostreams::filtering_istream in;
  try {
    Vt::quarnel::open(in, missing);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("'" + missing + "'"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(in.empty());

  const std::string unwritable = dir / "no-such-dir/out.vt";
  boost::iostreams::filtering_ostream out;
  try {
    Vt::quarnel::open(out, unwritable);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("'" + unwritable + "'"), std::string::npos) << e.what();
  }
}

// The whole-stream form on a device that takes nothing: writing ends, with
// the error logged, where Boost's own file sink would let the compressor's
// close retry for ever.
TEST(QuarnelOpenDeathTest, WritingToAFullDeviceEnds) {
  TempDir dir;
  for (const char* extension : {".vt", ".vt.gz", ".vt.bz2", ".vt.zst"}) {
    SCOPED_TRACE(extension);
    const std::string path = dir / (std::string("full") + extension);
    ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
    EXPECT_EXIT(
        {
          alarm(30);
          const std::string data(1 << 20, 'x');
          boost::iostreams::filtering_ostream out;
          Vt::quarnel::open(out, path);
          out.write(data.data(), data.size());
          out.reset();
          _exit(0);
        },
        ::testing::ExitedWithCode(0), "Cannot write to '" + path + "': No space left on device");
  }
}

TEST(VtTrivialFileStager, HandsBackTheFileItselfThroughTheContext) {
  VtContext context;
  context.Put<VtFileStager>("VtFileStager", VtTrivialFileStager::create());
  VtFileStagerPtr stager = context.Get<VtFileStagerPtr>("VtFileStager");
  ASSERT_TRUE(stager);
  stager->WillReadLater("/data/gcd.vt.gz");
  VtStagedFilePtr staged = stager->GetReadablePath("/data/gcd.vt.gz");
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->GetLocalPath(), "/data/gcd.vt.gz");
}

}  // namespace
