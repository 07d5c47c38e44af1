#include "frame_fixture.h"
#include "temp_dir.h"

#include <kerrow/VtTray.h>
#include <kerrow/testing/LogCapture.h>
#include <kerrow/testing/ModuleHarness.h>
#include <quarnel/open.h>

#include <boost/python/list.hpp>
#include <gtest/gtest.h>

namespace {

using kerrow::testing::ModuleHarness;
using kerrow::testing::ScopedLogCapture;
namespace bp = boost::python;

std::vector<VtFramePtr> LoadFrames(const std::string& path) {
  boost::iostreams::filtering_istream in;
  Vt::quarnel::open(in, path);
  std::vector<VtFramePtr> frames;
  for (VtFramePtr frame(new VtFrame); frame->load(in); frame.reset(new VtFrame))
    frames.push_back(frame);
  return frames;
}

// Every Process call of a reader until it requests suspension.
std::vector<VtFramePtr> Drive(ModuleHarness& reader) {
  std::vector<VtFramePtr> frames;
  for (int call = 0; call < 100 && !reader.SuspensionRequested(); ++call) {
    const std::vector<VtFramePtr> pushed = reader.Process();
    EXPECT_EQ(pushed.size(), reader.SuspensionRequested() ? 0u : 1u);
    frames.insert(frames.end(), pushed.begin(), pushed.end());
  }
  EXPECT_TRUE(reader.SuspensionRequested());
  return frames;
}

bp::list List(const std::vector<std::string>& items) {
  bp::list list;
  for (const std::string& item : items) list.append(item);
  return list;
}

TEST(VtReaderVtWriter, TrayCopiesEveryFrameAndObject) {
  const std::vector<VtFramePtr> frames = SampleFrames();
  TempDir dir;
  WriteFrames(dir / "in.vt.gz", frames);
  {
    VtTray tray;
    tray.AddModule("VtReader", "reader");
    tray.SetParameter("reader", "Filename", bp::object(dir / "in.vt.gz"));
    tray.AddModule("VtWriter", "writer");
    tray.SetParameter("writer", "Filename", bp::object(dir / "out.vt.zst"));
    tray.Execute();
  }
  const std::vector<VtFramePtr> copied = LoadFrames(dir / "out.vt.zst");
  ASSERT_EQ(copied.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) ExpectSameOwnObjects(*frames[i], *copied[i]);
}

// A file holds each frame's own objects; the frames a reader pushes see those
// of the latest frame of every other stop as well.
TEST(VtReader, LaterFramesSeeTheObjectsOfEarlierStops) {
  const std::vector<VtFramePtr> frames = SampleFrames();
  TempDir dir;
  WriteFrames(dir / "gcd.vt", frames);
  ModuleHarness reader("VtReader");
  reader.Set("Filename", dir / "gcd.vt").Configure();
  const std::vector<VtFramePtr> read = Drive(reader);
  ASSERT_EQ(read.size(), frames.size());

  const VtFrame& daq = *read[2];
  for (const char* key : {"VtModuleGeoMap", "Subdetectors"}) {
    EXPECT_TRUE(daq.IsForeign(key)) << key;
    EXPECT_EQ(daq.GetStop(key), VtFrame::Geometry) << key;
  }
  EXPECT_EQ(daq.GetStop("VtCalibration"), VtFrame::Calibration);
  ASSERT_TRUE(daq.Get<VtModuleGeoMap>("VtModuleGeoMap"));
  EXPECT_EQ(*daq.Get<VtModuleGeoMap>("VtModuleGeoMap"),
            *frames[0]->Get<VtModuleGeoMap>("VtModuleGeoMap"));
  EXPECT_FALSE(daq.IsForeign("MCPESeriesMap"));
  // DAQ frames are not carried into later frames.
  EXPECT_FALSE(read[4]->Has("PropagatedPhotons"));
  EXPECT_TRUE(read[4]->Has("VtModuleGeoMap"));

  // Once suspended, it stays so and pushes nothing.
  EXPECT_TRUE(reader.Process().empty());
  reader.Finish();
}

TEST(VtReader, ReadsAFileListInOrderPassingOverEmptyFiles) {
  const std::vector<VtFramePtr> frames = SampleFrames();
  TempDir dir;
  WriteFrames(dir / "a.vt.bz2", {frames[0], frames[1]});
  WriteFrames(dir / "empty.vt", {});
  WriteFrames(dir / "b.vt", {frames[2], frames[3], frames[4]});
  ModuleHarness reader("VtReader");
  reader.Set("FilenameList", List({dir / "a.vt.bz2", dir / "empty.vt", dir / "b.vt"}));
  const std::vector<VtFramePtr> read = Drive(reader);
  ASSERT_EQ(read.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) ExpectSameOwnObjects(*frames[i], *read[i]);
}

TEST(VtReader, BadSettingsAndFilesAreErrorsThatSayWhat) {
  TempDir dir;
  WriteFrames(dir / "good.vt", SampleFrames());
  std::string damaged = ReadFile(dir / "good.vt");
  damaged[damaged.size() - 10] ^= 1;
  WriteFile(dir / "damaged.vt", damaged);
  const size_t last_start = damaged.size() - SaveAll({SampleFrames()[4]}).size();

  struct Case {
    const char* name;
    bp::object filename;
    bp::object filenames;
    std::string expected;
  } cases[] = {
      {"neither", bp::object(""), bp::list(), "set Filename or FilenameList"},
      {"both", bp::object(dir / "good.vt"), List({dir / "good.vt"}), "not both"},
      {"missing", bp::object(dir / "missing.vt"), bp::list(), "'" + (dir / "missing.vt") + "'"},
      {"missing later", bp::object(""), List({dir / "good.vt", dir / "missing.vt"}),
       "'" + (dir / "missing.vt") + "'"},
      {"damaged", bp::object(dir / "damaged.vt"), bp::list(),
       "frame index 4 at byte offset " + std::to_string(last_start) + " of '" +
           (dir / "damaged.vt") + "'"},
  };
  ScopedLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleHarness reader("VtReader");
    reader.Set("Filename", c.filename).Set("FilenameList", c.filenames);
    try {
      reader.Configure();
      Drive(reader);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

TEST(VtWriter, StreamsChoosesTheStopsWrittenAndEveryFrameIsPushedOn) {
  const std::vector<VtFramePtr> frames = SampleFrames();  // G C Q X Q
  struct Case {
    const char* name;
    bp::object streams;
    std::vector<size_t> written;
  } cases[] = {
      {"default: every stop", bp::object(), {0, 1, 2, 3, 4}},
      {"one character", List({"Q"}), {2, 4}},
      {"names and characters", List({"Geometry", "X"}), {0, 3}},
      {"a lone name", bp::object("Calibration"), {1}},
      {"nothing", bp::list(), {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleHarness writer("VtWriter");
    writer.Set("Filename", dir / "out.vt");
    if (!c.streams.is_none()) writer.Set("Streams", c.streams);
    for (const VtFramePtr& frame : frames) {
      const std::vector<VtFramePtr> pushed = writer.Push(frame);
      ASSERT_EQ(pushed.size(), 1u);
      EXPECT_EQ(pushed[0], frame);
    }
    writer.Finish();
    const std::vector<VtFramePtr> written = LoadFrames(dir / "out.vt");
    ASSERT_EQ(written.size(), c.written.size());
    for (size_t i = 0; i < written.size(); ++i)
      ExpectSameOwnObjects(*frames[c.written[i]], *written[i]);
  }
}

TEST(VtWriter, BadSettingsAreErrorsThatSayWhat) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string filename;
    bp::object streams;
    std::string expected;
  } cases[] = {
      {"no file name", "", bp::object(), "Filename is empty"},
      {"unwritable", dir / "no-dir/out.vt", bp::object(), "'" + (dir / "no-dir/out.vt") + "'"},
      {"unknown stop", dir / "out.vt", List({"Q", "Bogus"}), "'Bogus'"},
      {"not a list", dir / "out.vt", bp::object(3), "Streams must be a list"},
  };
  ScopedLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleHarness writer("VtWriter");
    writer.Set("Filename", c.filename);
    if (!c.streams.is_none()) writer.Set("Streams", c.streams);
    try {
      writer.Configure();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

}  // namespace
