#include "frame_fixture.h"
#include "temp_dir.h"

#include <dataclasses/VtDetectorStatus.h>
#include <kerrow/VtFrameFile.h>
#include <kerrow/testing/LogCapture.h>
#include <quarnel/StreamPosition.h>
#include <quarnel/open.h>

#include <boost/crc.hpp>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>

// Frame objects whose types are registered under export keys of N bytes.
template <size_t N>
const char* ExportKeyOfLength() {
  static const std::string key(N, 'E');
  return key.c_str();
}
template <size_t N>
struct ExportedAsLongKey : VtFrameObject {
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar & vantor::serialization::make_nvp(
             "VtFrameObject", vantor::serialization::base_object<VtFrameObject>(*this));
  }
};
typedef ExportedAsLongKey<127> ExportedAs127Bytes;
typedef ExportedAsLongKey<128> ExportedAs128Bytes;
VT_CLASS_EXPORT_KEY2(ExportedAs127Bytes, ExportKeyOfLength<127>())
VT_CLASS_EXPORT_IMPLEMENT(ExportedAs127Bytes)
VT_FRAMEOBJECT_CAST(ExportedAs127Bytes)
VT_CLASS_EXPORT_KEY2(ExportedAs128Bytes, ExportKeyOfLength<128>())
VT_CLASS_EXPORT_IMPLEMENT(ExportedAs128Bytes)
VT_FRAMEOBJECT_CAST(ExportedAs128Bytes)

namespace {

using kerrow::testing::ScopedLogCapture;

std::string Number(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return out;
}

struct RawObject {
  std::string key;
  std::string export_key;
  std::string payload;
};

// A frame assembled byte by byte as the format lays it out, with a correct
// checksum.
std::string RawFrame(char stop, const std::vector<RawObject>& objects,
                     uint16_t version = 1) {
  std::string frame = "VtFr" + Number(version, 2) + stop + Number(objects.size(), 4);
  for (const RawObject& o : objects) {
    frame += Number(o.key.size(), 4) + o.key;
    frame += Number(o.export_key.size(), 4) + o.export_key;
    frame += Number(o.payload.size(), 8) + o.payload;
  }
  boost::crc_32_type crc;
  crc.process_bytes(frame.data(), frame.size());
  return frame + Number(crc.checksum(), 4);
}

// The payload of a detector status of 26 PMTs whose last entry repeats the
// key of the one before, as damage that keeps the checksum right makes it.
std::string StatusWithAKeyTwice() {
  VtDetectorStatusPtr status(new VtDetectorStatus);
  for (uint8_t pmt = 0; pmt < 25; ++pmt)
    status->domStatus[OMKey(1234567, 7654321, pmt)].pmtHV = 1e3;
  status->domStatus[OMKey(1234567, 7654321, 99)].pmtHV = 1e3;
  std::string payload = Bytes(status);
  const std::string last = Number(1234567, 4) + Number(7654321, 4) + "\x63";
  const std::string::size_type at = payload.find(last);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) payload[at + 8] = 24;
  return payload;
}

VtMCPESeriesMapPtr SomePEs() {
  VtMCPESeriesMapPtr pes(new VtMCPESeriesMap);
  (*pes)[OMKey(4, 2, 1)].push_back(VtMCPE(VtParticleID(7, 1), 3.5, 2));
  return pes;
}

// Everything that reading a stream to its end (or to its first error) gave.
struct ReadResult {
  std::vector<VtFramePtr> frames;
  std::string error;         // empty at a clean end
  bool failed_frame_intact;  // the frame handed to the failing load kept its contents
};

ReadResult ReadAll(std::istream& is, const std::vector<std::string>& skip = {},
                   bool verify = true) {
  ReadResult result{{}, "", true};
  for (;;) {
    VtFramePtr frame(new VtFrame(VtFrame::Physics));
    VtFrameObjectConstPtr sentinel(new VtMCPESeriesMap);
    frame->Put("sentinel", sentinel);
    try {
      if (!frame->load(is, skip, verify)) {
        EXPECT_EQ(frame->Get("sentinel"), sentinel);
        return result;
      }
      result.frames.push_back(frame);
    } catch (const std::runtime_error& e) {
      result.error = e.what();
      result.failed_frame_intact = frame->GetStop() == VtFrame::Physics &&
                                   frame->keys() == std::vector<std::string>{"sentinel"} &&
                                   frame->Get("sentinel") == sentinel;
      return result;
    }
  }
}

ReadResult ReadBytes(const std::string& bytes, const std::vector<std::string>& skip = {},
                     bool verify = true) {
  std::istringstream in(bytes);
  Vt::quarnel::ResetStreamPosition(in, "sample.vt");
  return ReadAll(in, skip, verify);
}

// Where each frame of SampleFrames starts, and where the last one ends.
std::vector<size_t> FrameStarts(const std::vector<VtFramePtr>& frames) {
  std::vector<size_t> starts(1, 0);
  for (const VtFramePtr& frame : frames) {
    std::ostringstream out;
    frame->save(out);
    starts.push_back(starts.back() + out.str().size());
  }
  return starts;
}

std::string Position(size_t index, size_t offset) {
  return "frame index " + std::to_string(index) + " at byte offset " + std::to_string(offset) +
         " of 'sample.vt'";
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(FrameFile, WritesTheDocumentedLayoutWithOwnObjectsOnly) {
  VtMCPESeriesMapPtr pes = SomePEs();
  VtFrame geometry(VtFrame::Geometry);
  geometry.Put("Subdetectors", VtMapModuleKeyStringPtr(new VtMapModuleKeyString));
  VtFrame daq(VtFrame::DAQ);
  daq.Put("MCPESeriesMap", pes);
  daq.Merge(geometry);
  ASSERT_TRUE(daq.IsForeign("Subdetectors"));

  std::ostringstream out;
  daq.save(out);
  EXPECT_EQ(out.str(), RawFrame('Q', {{"MCPESeriesMap", "VtMCPESeriesMap", Bytes(pes)}}));
}

// The files VtWriter writes, a unit per frame, and those of one unit for the
// whole file, as written before.
struct FileForm {
  const char* name;
  CleanEnds (*write)(const std::string& path, const std::vector<VtFramePtr>& frames);
};
const FileForm kFileForms[] = {{"unit per frame", WriteFrames}, {"single unit", WriteSingleUnit}};

TEST(FrameFile, RoundTripsThroughPlainAndCompressedFiles) {
  const std::vector<VtFramePtr> frames = SampleFrames();
  TempDir dir;
  for (const FileForm& form : kFileForms) {
    for (const char* name : {"run.vt", "run.vt.gz", "run.vt.bz2", "run.vt.zst"}) {
      SCOPED_TRACE(std::string(form.name) + ": " + name);
      form.write(dir / name, frames);
      boost::iostreams::filtering_istream in;
      Vt::quarnel::open(in, dir / name);
      const ReadResult read = ReadAll(in);
      EXPECT_EQ(read.error, "");
      ASSERT_EQ(read.frames.size(), frames.size());
      for (size_t i = 0; i < frames.size(); ++i) ExpectSameOwnObjects(*frames[i], *read.frames[i]);
      VtFrame after(VtFrame::DAQ);
      EXPECT_FALSE(after.load(in));  // the end stays the end
      EXPECT_EQ(Vt::quarnel::GetStreamPosition(in).frames, frames.size());
    }
  }
  EXPECT_TRUE(ReadBytes("").frames.empty());
}

// Either form of a file without frames reads as one, and so does an empty
// file of any extension (a writer killed before its first frame).
TEST(FrameFile, FilesWithoutFramesReadAsSuch) {
  TempDir dir;
  for (const FileForm& form : kFileForms) {
    for (const char* name : {"run.vt", "run.vt.gz", "run.vt.bz2", "run.vt.zst"}) {
      SCOPED_TRACE(std::string(form.name) + ": " + name);
      form.write(dir / name, {});
      for (bool empty : {false, true}) {
        if (empty) WriteFile(dir / name, "");
        boost::iostreams::filtering_istream in;
        Vt::quarnel::open(in, dir / name);
        const ReadResult read = ReadAll(in);
        EXPECT_EQ(read.error, "");
        EXPECT_TRUE(read.frames.empty());
      }
    }
  }
}

TEST(FrameFile, SkippedKeysAreNeitherWrittenNorDeserialised) {
  const std::vector<VtFramePtr> frames = SampleFrames();
  std::ostringstream out;
  frames[2]->save(out, {"MCPulseSeriesMap"});
  ReadResult read = ReadBytes(out.str());
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_EQ(read.frames[0]->keys(), (std::vector<std::string>{"MCPESeriesMap", "PropagatedPhotons"}));

  // An object that could not be read at all is fine when skipped.
  const std::string frame = RawFrame('Q', {{"Mystery", "NoSuchClass", "\x01\x02garbage"},
                                           {"MCPESeriesMap", "VtMCPESeriesMap", Bytes(SomePEs())}});
  read = ReadBytes(frame, {"Mystery", "PropagatedPhotons"});
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_EQ(read.frames[0]->keys(), std::vector<std::string>{"MCPESeriesMap"});
}

// Frames whose checksum is right but whose contents are not: the error names
// the object and what is wrong with it, and no frame comes out.
TEST(FrameFile, ConsistentFramesWithBadContentsAreErrors) {
  const std::string pes = Bytes(SomePEs());
  const std::string pulses = Bytes(VtMCPulseSeriesMapPtr(new VtMCPulseSeriesMap));
  std::string huge_count = Bytes(VtMCPESeriesMapPtr(new VtMCPESeriesMap));
  huge_count.replace(huge_count.size() - 4, 4, "\xff\xff\xff\x7f");
  struct Case {
    const char* name;
    std::string frame;
    std::vector<std::string> expected;
  } cases[] = {
      {"unknown export key", RawFrame('Q', {{"Mystery", "NoSuchClass", pes}}),
       {"unknown export key 'NoSuchClass'", "'Mystery'"}},
      {"payload of another type", RawFrame('Q', {{"PEs", "VtMCPESeriesMap", pulses}}),
       {"'PEs'", "VtMCPulseSeriesMap", "VtMCPESeriesMap"}},
      {"payload with bytes left over", RawFrame('Q', {{"PEs", "VtMCPESeriesMap", pes + "x"}}),
       {"'PEs'", "unread"}},
      {"garbage payload", RawFrame('Q', {{"PEs", "VtMCPESeriesMap", "\x05garbage"}}),
       {"'PEs'", "cannot be deserialised"}},
      {"count beyond the payload", RawFrame('Q', {{"PEs", "VtMCPESeriesMap", huge_count}}),
       {"'PEs'", "cannot be deserialised"}},
      {"empty key", RawFrame('Q', {{"", "VtMCPESeriesMap", pes}}), {"empty key"}},
      {"key twice",
       RawFrame('Q', {{"PEs", "VtMCPESeriesMap", pes}, {"PEs", "VtMCPESeriesMap", pes}}),
       {"'PEs' appears twice"}},
      {"map key twice",
       RawFrame('D', {{"VtDetectorStatus", "VtDetectorStatus", StatusWithAKeyTwice()}}),
       {"'VtDetectorStatus'", "entry 25 of 26 in a map repeats the key of an earlier entry"}},
      {"newer format", RawFrame('Q', {}, 2), {"format version 2"}},
  };
  ScopedLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string good = RawFrame('G', {{"PEs", "VtMCPESeriesMap", pes}});
    const ReadResult read = ReadBytes(good + c.frame);
    EXPECT_EQ(read.frames.size(), 1u);
    EXPECT_TRUE(read.failed_frame_intact);
    EXPECT_TRUE(Contains(read.error, Position(1, good.size()))) << read.error;
    for (const std::string& part : c.expected)
      EXPECT_TRUE(Contains(read.error, part)) << read.error;
  }
  ASSERT_FALSE(log.records().empty());
  EXPECT_EQ(log.records().back().level, VT_LOG_FATAL);
}

// A file cut short anywhere but between frames is an error that says which
// frame, and where; the frames before it come out whole.
TEST(FrameFile, TruncationAtAnyByteIsAnErrorNamingThePosition) {
  const std::vector<VtFramePtr> frames = SampleFrames();
  const std::string bytes = SaveAll(frames);
  const std::vector<size_t> starts = FrameStarts(frames);
  ASSERT_EQ(starts.back(), bytes.size());

  ScopedLogCapture log;
  size_t frame = 0;
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    while (starts[frame + 1] <= cut) ++frame;
    const ReadResult read = ReadBytes(bytes.substr(0, cut));
    ASSERT_EQ(read.frames.size(), frame) << "cut at " << cut;
    for (size_t i = 0; i < frame; ++i) ExpectSameOwnObjects(*frames[i], *read.frames[i]);
    if (cut == starts[frame]) {
      EXPECT_EQ(read.error, "") << "cut at " << cut;
    } else {
      EXPECT_TRUE(Contains(read.error, Position(frame, starts[frame]))) << read.error;
      EXPECT_TRUE(Contains(read.error, "the stream ends inside")) << read.error;
      EXPECT_TRUE(read.failed_frame_intact) << "cut at " << cut;
    }
  }
}

TEST(FrameFile, FlippedByteAnywhereIsAnErrorNamingThePosition) {
  const std::vector<VtFramePtr> frames = SampleFrames();
  const std::string bytes = SaveAll(frames);
  const std::vector<size_t> starts = FrameStarts(frames);

  ScopedLogCapture log;
  size_t frame = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    while (starts[frame + 1] <= at) ++frame;
    std::string damaged = bytes;
    damaged[at] ^= 0x5a;
    const ReadResult read = ReadBytes(damaged);
    ASSERT_EQ(read.frames.size(), frame) << "flip at " << at;
    EXPECT_TRUE(Contains(read.error, Position(frame, starts[frame]))) << read.error;
    if (at - starts[frame] < 4) {
      EXPECT_TRUE(Contains(read.error, "wrong start marker")) << read.error;
    }
    EXPECT_TRUE(read.failed_frame_intact) << "flip at " << at;
  }
}

TEST(FrameFile, ChecksumCheckCanBeTurnedOff) {
  std::string bytes = SaveAll({SampleFrames()[2]});
  bytes.back() ^= 1;
  ScopedLogCapture log;
  EXPECT_TRUE(Contains(ReadBytes(bytes).error, "checksum mismatch"));
  const ReadResult unchecked = ReadBytes(bytes, {}, false);
  EXPECT_EQ(unchecked.error, "");
  ASSERT_EQ(unchecked.frames.size(), 1u);
  ExpectSameOwnObjects(*SampleFrames()[2], *unchecked.frames[0]);
}

// A compressed file cut short gives back the frames of its whole units (and
// perhaps a frame whose unit lost only its trailer) and then, unless the cut
// falls between units, an error naming the file and the frame and where it
// starts; a clean end there would lose frames silently.  A flipped byte in
// the middle of the longest unit (compressed data, not a header field that
// no decoder checks) is an error too.
TEST(FrameFile, CutOrDamagedCompressedFilesGiveWholeUnitsThenAnErrorNamingThePosition) {
  const std::vector<VtFramePtr> frames = SampleFrames();
  const std::vector<size_t> starts = FrameStarts(frames);
  TempDir dir;
  ScopedLogCapture log;
  for (const FileForm& form : kFileForms) {
    for (const char* name : {"run.vt.gz", "run.vt.bz2", "run.vt.zst"}) {
      SCOPED_TRACE(std::string(form.name) + ": " + name);
      const std::string path = dir / name;
      const CleanEnds ends = form.write(path, frames);
      const std::string bytes = ReadFile(path);
      size_t longest_start = 0, longest = 0;
      for (CleanEnds::const_iterator it = ends.begin(); std::next(it) != ends.end(); ++it) {
        if (std::next(it)->first - it->first > longest) {
          longest_start = it->first;
          longest = std::next(it)->first - it->first;
        }
      }
      std::vector<std::string> files;
      for (size_t cut = 1; cut <= bytes.size(); ++cut) files.push_back(bytes.substr(0, cut));
      files.push_back(bytes);
      files.back()[longest_start + longest / 2] ^= 0x5a;

      for (size_t f = 0; f < files.size(); ++f) {
        const bool flipped = f + 1 == files.size();
        SCOPED_TRACE(flipped ? "flipped" : "cut at " + std::to_string(files[f].size()));
        WriteFile(path, files[f]);
        boost::iostreams::filtering_istream in;
        Vt::quarnel::open(in, path);
        const ReadResult read = ReadAll(in);
        for (size_t i = 0; i < read.frames.size(); ++i)
          ExpectSameOwnObjects(*frames[i], *read.frames[i]);
        const CleanEnds::const_iterator end = --ends.upper_bound(files[f].size());
        if (!flipped) {
          ASSERT_GE(read.frames.size(), end->second);
          if (end->first == files[f].size()) {
            EXPECT_EQ(read.error, "");
            continue;
          }
        }
        ASSERT_LE(read.frames.size(), frames.size());
        const size_t index = read.frames.size();
        EXPECT_TRUE(Contains(read.error, "frame index " + std::to_string(index) +
                                             " at byte offset " + std::to_string(starts[index]) +
                                             " of '" + path + "'"))
            << read.error;
        EXPECT_TRUE(read.failed_frame_intact);
      }
    }
  }
}

// What the reader refuses is never written: at each limit the frame reads
// back, one past it save fails, naming the object, before its first byte.
// (The other limit, 2^32 - 1 objects in a frame, takes too much memory to
// reach here.)
TEST(FrameFile, WritesOnlyFramesThatItsReaderReads) {
  struct Case {
    const char* name;
    std::string key;
    VtFrameObjectConstPtr object;
    std::vector<std::string> refused;  // parts of the error; none: it fits
  } cases[] = {
      {"key at the limit", std::string(65536, 'k'), SomePEs(), {}},
      {"key past the limit", std::string(65537, 'k'), SomePEs(),
       {"under '" + std::string(60, 'k') + "...'", "65537 bytes", "at most 65536 bytes"}},
      {"export key at the limit", "thing", VtFrameObjectConstPtr(new ExportedAs127Bytes), {}},
      {"export key past the limit", "thing", VtFrameObjectConstPtr(new ExportedAs128Bytes),
       {"under 'thing'", "ExportedAsLongKey<128", "128 bytes", "at most 127 bytes"}},
  };
  ScopedLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VtFrame frame(VtFrame::DAQ);
    frame.Put("PEs", SomePEs());
    frame.Put(c.key, c.object);
    std::ostringstream out;
    if (c.refused.empty()) {
      frame.save(out);
      const std::string next = RawFrame('G', {});
      const ReadResult read = ReadBytes(out.str() + next);
      EXPECT_EQ(read.error, "");
      ASSERT_EQ(read.frames.size(), 2u);
      ExpectSameOwnObjects(frame, *read.frames[0]);
      continue;
    }
    try {
      frame.save(out);
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
      for (const std::string& part : c.refused) EXPECT_TRUE(Contains(e.what(), part)) << e.what();
    }
    EXPECT_EQ(out.str().size(), 0u);
    ASSERT_FALSE(log.records().empty());
    EXPECT_EQ(log.records().back().level, VT_LOG_FATAL);
  }
}

// Reads the stream to its end, or for at most reads attempts, by load or by
// ListFrame: each frame as its index, each error as its text.
std::vector<std::string> ReadEach(const std::string& bytes, bool list, int reads) {
  std::istringstream in(bytes);
  Vt::quarnel::ResetStreamPosition(in, "sample.vt");
  std::vector<std::string> results;
  for (int i = 0; i < reads; ++i) {
    try {
      VtFrame frame;
      VtFrameListing listing;
      if (!(list ? ListFrame(in, listing) : frame.load(in))) break;
      results.push_back("frame " + std::to_string(i));
    } catch (const std::runtime_error& e) {
      results.push_back(e.what());
    }
  }
  return results;
}

// A frame whose bytes are whole but whose contents cannot be loaded is an
// error of its own: the frames after it are read, and named, where they are.
TEST(FrameFile, AfterAWholeFrameThatCannotBeLoadedTheNextFrameIsReadWhereItIs) {
  const std::string pes = Bytes(SomePEs());
  const std::vector<std::string> frames = {
      RawFrame('G', {{"PEs", "VtMCPESeriesMap", pes}}),
      RawFrame('Q', {{"Mystery", "NoSuchClass", pes}}),
      RawFrame('Q', {{"", "VtMCPESeriesMap", pes}}),
      RawFrame('Q', {{"PEs", "VtMCPESeriesMap", pes}, {"PEs", "VtMCPESeriesMap", pes}}),
      RawFrame('Q', {{"PEs", "VtMCPESeriesMap", pes}}),
  };
  std::string bytes;
  std::vector<size_t> starts;
  for (const std::string& frame : frames) {
    starts.push_back(bytes.size());
    bytes += frame;
  }
  ScopedLogCapture log;
  for (bool list : {false, true}) {
    SCOPED_TRACE(list ? "ListFrame" : "load");
    const std::vector<std::string> read = ReadEach(bytes, list, 10);
    ASSERT_EQ(read.size(), frames.size());
    EXPECT_EQ(read[0], "frame 0");
    if (list) {
      EXPECT_EQ(read[1], "frame 1");  // a listing needs no class
    } else {
      EXPECT_TRUE(Contains(read[1], Position(1, starts[1]) + ": object 'Mystery' has the unknown"))
          << read[1];
    }
    EXPECT_TRUE(Contains(read[2], Position(2, starts[2]) + ": object 0 has an empty key"))
        << read[2];
    EXPECT_TRUE(Contains(read[3], Position(3, starts[3]) + ": the key 'PEs' appears twice"))
        << read[3];
    EXPECT_EQ(read[4], "frame 4");
  }
}

// Damage that loses the frame's bounds is reported where the frame starts,
// and again on every later read: nothing is read from inside the damage.
TEST(FrameFile, DamageIsAnErrorThatEveryLaterReadRepeats) {
  const std::string pes = Bytes(SomePEs());
  const std::string good = RawFrame('G', {{"PEs", "VtMCPESeriesMap", pes}});
  std::string bad_checksum = RawFrame('Q', {{"PEs", "VtMCPESeriesMap", pes}});
  bad_checksum.back() ^= 1;
  const struct Case {
    const char* name;
    std::string damage;  // after a good frame
    std::string after;
    const char* reason;
  } cases[] = {
      {"a damaged tail", "garbage12345", "", "no frame starts here (wrong start marker)"},
      {"bytes that are no frame", "garbage12345", good,
       "no frame starts here (wrong start marker)"},
      {"a checksum", bad_checksum, good, "checksum mismatch"},
      {"a newer format", RawFrame('Q', {}, 2), good, "format version 2"},
      {"a key too long", "VtFr" + Number(1, 2) + "Q" + Number(1, 4) + Number(70000, 4), good,
       "the key of object 0 claims a length of 70000 bytes"},
      {"a cut", good.substr(0, good.size() - 1), "", "the stream ends inside the checksum"},
  };
  ScopedLogCapture log;
  for (const Case& c : cases) {
    for (bool list : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (list ? ", ListFrame" : ", load"));
      const std::vector<std::string> read = ReadEach(good + c.damage + c.after, list, 6);
      ASSERT_EQ(read.size(), 6u);
      EXPECT_EQ(read[0], "frame 0");
      EXPECT_TRUE(Contains(read[1], Position(1, good.size()) + ": " + c.reason)) << read[1];
      for (size_t i = 2; i < read.size(); ++i) EXPECT_EQ(read[i], read[1]);
    }
  }
}

struct DamagedInput {
  std::string bytes;
  const char* reason;
};

// Loads each input under an address-space limit 512 MiB above what the
// process uses now; returns how many did not fail with their own reason.
int LoadUnderMemoryLimit(const std::vector<DamagedInput>& inputs) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = rlim_t(pages) * sysconf(_SC_PAGESIZE) + (rlim_t(512) << 20);
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 100;
  ScopedLogCapture log;
  int failures = 0;
  for (const DamagedInput& input : inputs) {
    std::istringstream in(input.bytes);
    VtFrame frame;
    try {
      frame.load(in);
      std::fprintf(stderr, "no error, expected '%s'\n", input.reason);
      ++failures;
    } catch (const std::exception& e) {
      if (!Contains(e.what(), input.reason) || Contains(e.what(), "alloc")) {
        std::fprintf(stderr, "unexpected error: %s\n", e.what());
        ++failures;
      }
    }
  }
  return failures;
}

// Damaged lengths and counts in a 40-byte file must not make load allocate
// what they claim: far below the claims, each load fails with its own error,
// not with an allocation failure.
TEST(FrameFileDeathTest, DamagedLengthsDoNotExhaustMemory) {
  const std::string head = "VtFr" + Number(1, 2) + "Q";
  const std::string object = Number(1, 4) + "k" + Number(1, 4) + "X";
  const std::vector<DamagedInput> inputs = {
      {head + Number(1, 4) + object + Number(0xC0000000ull, 8) + std::string(11, 'p'),
       "the stream ends inside the payload of 'k'"},
      {head + Number(1, 4) + Number(0xFFFFFFF0ull, 4) + std::string(25, 'k'),
       "claims a length of"},
      {head + Number(0xFFFFFFFFull, 4) + object + Number(0, 8) + object + Number(0, 8).substr(0, 1),
       "the stream ends inside"},
  };
  for (const DamagedInput& input : inputs) ASSERT_EQ(input.bytes.size(), 40u);
  EXPECT_EXIT(_exit(LoadUnderMemoryLimit(inputs)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
