/*
 * Tests for the VtReader and VtWriter modules. Each module is run either inside a VtTray or alone
 * through a ModuleHarness. Frames from the fixture's SampleFrames are written with WriteFrames and
 * read back with quarnel::open and VtFrame::load, then compared object by object. Bad settings and
 * files must raise a runtime_error whose text holds a given piece. The last test forks a writer
 * and kills it mid-write to check what survives.
 */
#include "frame_fixture.h"
#include "temp_dir.h"

#include <kerrow/VtTray.h>
#include <kerrow/testing/LogCapture.h>
#include <kerrow/testing/ModuleHarness.h>
#include <quarnel/open.h>

#include <boost/python/list.hpp>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kerrow::testing::ModuleHarness;
using kerrow::testing::ScopedLogCapture;
namespace bp = boost::python;

// Covers the plain form and the three compressed forms; quarnel::open picks the compressor from
// the extension.
const char* const kExtensions[] = {".vt", ".vt.gz", ".vt.bz2", ".vt.zst"};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Reads frames until load returns false, so an empty file gives an empty vector. Any exception
// from open or load reaches the caller.
std::vector<VtFramePtr> LoadFrames(const std::string& path) {
  boost::iostreams::filtering_istream in;
  Vt::quarnel::open(in, path);
  std::vector<VtFramePtr> frames;
  // A new VtFrame is made after each push, so the stored pointers never share one frame that a
  // later load would overwrite.
  for (VtFramePtr frame(new VtFrame); frame->load(in); frame.reset(new VtFrame))
    frames.push_back(frame);
  return frames;
}

// Every Process call of a reader until it requests suspension.
std::vector<VtFramePtr> Drive(ModuleHarness& reader) {
  std::vector<VtFramePtr> frames;
  // The cap of 100 calls makes a reader that never suspends fail here instead of hanging. Every
  // call pushes one frame until the call that requests suspension, which pushes none. With five
  // frames, calls 1 to 5 push one each and call 6 pushes nothing and suspends.
  for (int call = 0; call < 100 && !reader.SuspensionRequested(); ++call) {
    const std::vector<VtFramePtr> pushed = reader.Process();
    EXPECT_EQ(pushed.size(), reader.SuspensionRequested() ? 0u : 1u);
    frames.insert(frames.end(), pushed.begin(), pushed.end());
  }
  EXPECT_TRUE(reader.SuspensionRequested());
  return frames;
}

// FilenameList and Streams take a Python list, so the test names are copied into one.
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
    // The tray lives in an inner scope, so it is destroyed and the writer's file is closed before
    // LoadFrames reads it. The input is gzip and the output zstd, so the copy crosses compressors.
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

// Opening a file for writing truncates it: a writer refuses a file that a
// reader of its tray reads, by whatever name, before the file is touched.
TEST(VtReaderVtWriter, AWriterRefusesAFileThatTheReaderOfItsTrayReads) {
  TempDir dir;
  WriteFrames(dir / "in.vt.gz", SampleFrames());
  WriteFrames(dir / "later.vt", {SampleFrames()[2]});
  // The hard link shares the file but not the name, so only a check on the file's identity can
  // catch this case.
  std::filesystem::create_hard_link(dir / "in.vt.gz", dir / "link.vt.gz");
  // Kept to show afterwards that neither input was touched, not even truncated.
  const std::string in = ReadFile(dir / "in.vt.gz"), later = ReadFile(dir / "later.vt");
  struct Case {
    const char* name;
    std::string filename;
    // The expected message names the file as the reader's list names it, not as the writer names
    // it.
    std::string read;  // the reader's name of it
  } cases[] = {
      {"the same name", dir / "in.vt.gz", dir / "in.vt.gz"},
      {"another path", dir / "./in.vt.gz", dir / "in.vt.gz"},
      {"a hard link", dir / "link.vt.gz", dir / "in.vt.gz"},
      {"a file read later", dir / "later.vt", dir / "later.vt"},
  };
  ScopedLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VtTray tray;
    tray.AddModule("VtReader", "reader");
    // later.vt is read only after in.vt.gz. The writer must therefore check every file in the
    // list, not just the file being read.
    tray.SetParameter("reader", "FilenameList", List({dir / "in.vt.gz", dir / "later.vt"}));
    tray.AddModule("VtWriter", "writer");
    tray.SetParameter("writer", "Filename", bp::object(c.filename));
    try {
      // Bounded: without the check, a writer on a file read later would feed
      // the reader for ever.
      tray.Execute(100);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      const std::string text = "Module 'writer': Filename '" + c.filename + "' is the file '" +
                               c.read + "' that the module 'reader' reads; writing it would "
                               "destroy that input.";
      // The message goes on with " (in " and more context, so only its start is compared exactly.
      EXPECT_EQ(std::string(e.what()).substr(0, text.size() + 5), text + " (in ");
      // The same text must also be logged at level 6, not only thrown.
      EXPECT_TRUE(std::any_of(log.records().begin(), log.records().end(),
                              [&](const VtLogRecord& r) { return r.level == 6 && r.text == text; }));
    }
    // Byte-identical inputs show that the refusal came before the writer opened, and so truncated,
    // anything.
    EXPECT_TRUE(ReadFile(dir / "in.vt.gz") == in) << "in.vt.gz changed";
    EXPECT_TRUE(ReadFile(dir / "later.vt") == later) << "later.vt changed";
  }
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

  // Index 2 is the third frame, whose own objects include MCPESeriesMap. The geometry objects it
  // sees come from the Geometry frame and are marked foreign.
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
  // read[4] is a later frame. It still sees the geometry but not PropagatedPhotons from the
  // earlier DAQ frame.
  EXPECT_TRUE(read[4]->Has("VtModuleGeoMap"));

  // Once suspended, it stays so and pushes nothing.
  EXPECT_TRUE(reader.Process().empty());
  // Called after suspension, when the reader has nothing left to push.
  reader.Finish();
}

TEST(VtReader, ReadsAFileListInOrderPassingOverEmptyFiles) {
  const std::vector<VtFramePtr> frames = SampleFrames();
  TempDir dir;
  WriteFrames(dir / "a.vt.bz2", {frames[0], frames[1]});
  // An empty file gives no frames and does not end the list. The mix of bz2 and plain shows that
  // each file is opened by its own extension.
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
  // Flipping one bit 10 bytes from the end damages only the last frame, index 4.
  damaged[damaged.size() - 10] ^= 1;
  WriteFile(dir / "damaged.vt", damaged);
  // This is where the last frame starts, given that its bytes at the end of the uncompressed file
  // are those SaveAll makes for it alone.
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
      // The system would open the file named by the text before the NUL.
      {"a NUL in Filename", bp::object((dir / "good.vt") + std::string("\0b.vt", 5)), bp::list(),
       "Module 'VtReader': Filename '" + (dir / "good.vt") +
           "\\x00b.vt' holds a NUL character, which no file name can hold."},
      {"a NUL in FilenameList", bp::object(""),
       List({dir / "good.vt", (dir / "good.vt") + std::string("\0", 1)}),
       "Module 'VtReader': FilenameList '" + (dir / "good.vt") + "\\x00' holds a NUL"},
  };
  ScopedLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleHarness reader("VtReader");
    // Both parameters are set in every case. An empty string and an empty list count as unset, as
    // the "neither" case shows.
    reader.Set("Filename", c.filename).Set("FilenameList", c.filenames);
    try {
      reader.Configure();
      // Some errors, such as a missing later file, come only while frames are read, so Drive is
      // called as well as Configure.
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
    // A None value leaves Streams at its default, which writes every stop.
    if (!c.streams.is_none()) writer.Set("Streams", c.streams);
    for (const VtFramePtr& frame : frames) {
      const std::vector<VtFramePtr> pushed = writer.Push(frame);
      ASSERT_EQ(pushed.size(), 1u);
      // Every frame goes on unchanged, the same pointer, whether it was written or not.
      EXPECT_EQ(pushed[0], frame);
    }
    // Finish closes out.vt before it is read. The next case overwrites the same file.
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
      {"a NUL", (dir / "a") + std::string("\0b.vt.gz", 8), bp::object(),
       "Module 'VtWriter': Filename '" + (dir / "a") +
           "\\x00b.vt.gz' holds a NUL character, which no file name can hold."},
  };
  ScopedLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleHarness writer("VtWriter");
    writer.Set("Filename", c.filename);
    if (!c.streams.is_none()) writer.Set("Streams", c.streams);
    try {
      // Every case must fail in Configure itself, before any frame is pushed.
      writer.Configure();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  // No file named by the text before the NUL may have been created.
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

// A writer dropped without Finish (a tray that goes out of scope after an
// error) leaves a file that reads back whole.
TEST(VtWriter, AWriterDroppedWithoutFinishLeavesAWholeFile) {
  const std::vector<VtFramePtr> frames = SampleFrames();
  TempDir dir;
  for (const char* extension : kExtensions) {
    SCOPED_TRACE(extension);
    const std::string path = dir / (std::string("dropped") + extension);
    {
      // The harness is destroyed at the end of the block without Finish. Its destruction alone
      // must leave a complete file.
      ModuleHarness writer("VtWriter");
      writer.Set("Filename", path).Configure();
      for (const VtFramePtr& frame : frames) writer.Push(frame);
    }
    const std::vector<VtFramePtr> written = LoadFrames(path);
    ASSERT_EQ(written.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) ExpectSameOwnObjects(*frames[i], *written[i]);
  }
}

// Frame number i of a run whose frames differ in size, up to a few hundred
// kilobytes, so that a kill finds the writer anywhere in its work.
VtFramePtr RunFrame(uint32_t seed, uint32_t i) {
  // Each seed and index gets its own generator, so the parent can rebuild frame i exactly to
  // compare it with what it reads back.
  std::mt19937 random(seed * 1000003u + i);
  VtMCPESeriesMapPtr pes(new VtMCPESeriesMap);
  // Up to 7999 PEs, so frame sizes vary widely from frame to frame.
  const uint32_t count = random() % 8000;
  for (uint32_t n = 0; n < count; ++n)
    (*pes)[OMKey(1 + n % 7, 1 + n % 11, n % 24)].push_back(
        VtMCPE(VtParticleID(i, n), double(random()) * 1e-3, 1 + random() % 3));
  VtFramePtr frame(new VtFrame(VtFrame::DAQ));
  frame->Put("MCPESeriesMap", pes);
  return frame;
}

// A writer process killed at a random moment: every frame that it finished
// (and some it may have finished since) reads back as written, in order,
// followed by a clean end or by the error about the frame that it was
// writing.
TEST(VtWriter, AWriterKilledAnywhereKeepsEveryFrameItFinished) {
  TempDir dir;
  ScopedLogCapture log;
  for (const char* extension : kExtensions) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(extension) + " seed " + std::to_string(seed));
      const std::string path = dir / ("killed" + std::to_string(seed) + extension);
      // The parent kills the child once it has reported this many finished frames, from 0 to 11.
      const uint32_t finished = std::mt19937(seed)() % 12;
      int report[2];
      ASSERT_EQ(pipe(report), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Writes until killed, telling the parent how many frames it has
        // finished once the file is open and after each frame.
        close(report[0]);
        try {
          ModuleHarness writer("VtWriter");
          writer.Set("Filename", path).Configure();
          for (uint32_t done = 0; done < 1000; ++done) {
            // The count is sent before frame done is pushed. A report of done means frames 0 to
            // done-1 are finished, and the first report, 0, means the file is open.
            if (write(report[1], &done, sizeof done) != sizeof done) _exit(3);
            writer.Push(RunFrame(seed, done));
          }
        } catch (...) {
          // Any exit other than by SIGKILL fails the assertion on the status below.
          _exit(2);
        }
        _exit(0);
      }
      close(report[1]);
      uint32_t reported = 0;
      // If the child exits early, read fails and the loop ends with reported below finished, which
      // the assertion below catches.
      while (read(report[0], &reported, sizeof reported) == sizeof reported && reported < finished) {
      }
      // SIGKILL leaves the writer no chance to flush or close, so only what already reached the
      // file remains.
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      close(report[0]);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      ASSERT_EQ(reported, finished);

      boost::iostreams::filtering_istream in;
      Vt::quarnel::open(in, path);
      uint32_t read = 0;
      try {
        // read counts the frames checked so far, so the catch below knows which frame index the
        // error must name.
        for (VtFrame frame; frame.load(in); frame = VtFrame(), ++read)
          ExpectSameOwnObjects(*RunFrame(seed, read), frame);
      } catch (const std::runtime_error& e) {
        // A torn last frame is allowed, but the error must name the frame index where reading
        // stopped and the file's path.
        EXPECT_TRUE(Contains(e.what(), "Cannot read frame index " + std::to_string(read) +
                                           " at byte offset"))
            << e.what();
        EXPECT_TRUE(Contains(e.what(), "'" + path + "'")) << e.what();
      }
      // More frames than reported are allowed, since the child may have finished others between
      // its report and the kill.
      EXPECT_GE(read, finished);
    }
  }
}

}  // namespace
