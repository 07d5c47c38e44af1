// The three readout maps: their persisted forms, export keys and frame files.
#include "test_readout_io.h"

#include <velmor/VeskToTRecord.h>
#include <velmor/VeskWaveform.h>

#include <kerrow/VtFrame.h>
#include <kerrow/testing/FrameReference.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace readout_test;

namespace {

VeskWaveform Waveform(double bin_width, double start_time, std::vector<double> trace) {
  VeskWaveform w;
  w.SetBinWidth(bin_width);
  w.SetStartTime(start_time);
  w.trace = trace;
  return w;
}

// Unlike the helper in the elements tests, this one takes the enumerator directly, since only
// named discriminators are used here.
VeskToTRecord Record(VeskToTRecord::Discriminator disc, double leading, double trailing) {
  VeskToTRecord r;
  r.SetDiscriminator(disc);
  r.SetLeadingEdgeTime(leading);
  r.SetTrailingEdgeTime(trailing);
  return r;
}

// One map of each type, each with an entry whose series is empty.
struct Maps {
  // Each map is built once here and then shared by the round-trip, export-key, XML and frame tests
  // below.
  VeskWaveformSeriesMapPtr pmt{new VeskWaveformSeriesMap};
  VeskWaveformSeriesModuleMapPtr module{new VeskWaveformSeriesModuleMap};
  VeskToTRecordSeriesMapPtr tot{new VeskToTRecordSeriesMap};

  // Using operator[] with no assignment creates an entry whose series is empty, for example
  // OMKey(-3, 4, 0) and ModuleKey(8, 1).
  Maps() {
    (*pmt)[OMKey(7, 1001, 2)] = {Waveform(0.5, 10, {1, 2}), Waveform(0.5, 20, {})};
    (*pmt)[OMKey(-3, 4, 0)];
    (*module)[ModuleKey(7, 1001)] = {Waveform(4, 8, {3, 0.25, -1})};
    (*module)[ModuleKey(8, 1)];
    (*tot)[OMKey(7, 1001, 2)] = {Record(VeskToTRecord::DISC1, 11, 19),
                                 Record(VeskToTRecord::DISC4, 12, 13)};
    (*tot)[OMKey(7, 1001, 3)];
  }
};

template <class Map>
bool SameEntries(const Map& a, const Map& b) {
  // Casting to the map_type base uses the base's == on the entries alone, comparing keys and
  // series element by element.
  return static_cast<const typename Map::map_type&>(a) == b;
}

template <class Map>
void ExpectRoundTrip(const Map& stored) {
  for (Form form : {Form::Binary, Form::XML}) {
    SCOPED_TRACE(Name(form));
    Map back;
    // Because of this pre-filled default-keyed entry, a load that merged into the existing
    // contents instead of replacing them would fail SameEntries.
    back[typename Map::key_type()].resize(1);  // reading drops what was there
    Read(form, Write(form, stored), back);
    EXPECT_TRUE(SameEntries(back, stored));
  }
}

TEST(ReadoutMapsTest, RoundTripKeepsEntriesWithEmptySeries) {
  const Maps maps;
  ExpectRoundTrip(*maps.pmt);
  ExpectRoundTrip(*maps.module);
  ExpectRoundTrip(*maps.tot);
}

TEST(ReadoutMapsTest, EmptyMapIsItsBasePartAndACountOfZero) {
  // A uint32 count of entries ends the archive, so the last four bytes of an empty map are that
  // zero, whatever its base part writes before it.
  const std::string zero = Bytes<uint32_t>(0);
  for (const std::string& bytes : {Write(Form::Binary, VeskWaveformSeriesMap()),
                                   Write(Form::Binary, VeskWaveformSeriesModuleMap()),
                                   Write(Form::Binary, VeskToTRecordSeriesMap())}) {
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), zero);
  }
  ExpectRoundTrip(VeskWaveformSeriesMap());
  ExpectRoundTrip(VeskWaveformSeriesModuleMap());
  ExpectRoundTrip(VeskToTRecordSeriesMap());

  // An entry with an empty series ends in that series' count of 0.
  VeskToTRecordSeriesMap one;
  one[OMKey(1, 2, 3)];
  const std::string bytes = Write(Form::Binary, one);
  // Here the final four bytes are the empty series' own count, not the map's count, which is 1.
  EXPECT_EQ(bytes.substr(bytes.size() - 4), zero);
}

TEST(ReadoutMapsTest, ArchiveHoldingAKeyTwiceKeepsTheFirstEntry) {
  VeskWaveformSeriesMap stored;
  stored[OMKey(7, 1001, 0)] = {Waveform(1, 1, {1})};
  stored[OMKey(7, 1002, 0)] = {Waveform(2, 2, {2, 2})};
  for (Form form : {Form::Binary, Form::XML}) {
    SCOPED_TRACE(Name(form));
    std::string bytes = Write(form, stored);
    // Rename the second key to the first.
    const std::string second = form == Form::Binary ? Bytes<uint32_t>(1002) : ">1002<";
    const std::string first = form == Form::Binary ? Bytes<uint32_t>(1001) : ">1001<";
    // The second key must occur exactly once, so the replace below changes only the second key and
    // not, for example, a sample that happens to match.
    const size_t at = bytes.find(second);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(second, at + 1), std::string::npos);
    bytes.replace(at, second.size(), first);

    VeskWaveformSeriesMap back;
    Read(form, bytes, back);
    // After the rename the archive holds OMKey(7, 1001, 0) twice; the load keeps one entry with
    // the first series, Waveform(1, 1, {1}), and the second is dropped.
    ASSERT_EQ(back.size(), 1u);
    ASSERT_EQ(back.count(OMKey(7, 1001, 0)), 1u);
    EXPECT_TRUE(back[OMKey(7, 1001, 0)] == stored[OMKey(7, 1001, 0)]);
  }
}

TEST(ReadoutMapsTest, ArchiveThroughTheFrameObjectBaseNamesTheExportKey) {
  const Maps maps;
  const struct {
    VtFrameObjectConstPtr map;
    const char* key;
    const char* not_key;
  } cases[] = {
      {maps.pmt, "VeskWaveformSeriesMap", "VeskWaveformSeriesModuleMap"},
      {maps.module, "VeskWaveformSeriesModuleMap", "VeskWaveformSeriesMap"},
      {maps.tot, "VeskToTRecordSeriesMap", "VeskWaveform"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Writing through the frame-object base pointer records the concrete class's export key.
    // not_key is a similar name that must be absent, which shows that the right key was written
    // and that no other matching name appears.
    const std::string bytes = Write(Form::Binary, c.map);
    EXPECT_NE(bytes.find(c.key), std::string::npos);
    EXPECT_EQ(bytes.find(c.not_key), std::string::npos);

    VtFrameObjectPtr back;
    Read(Form::Binary, bytes, back);
    ASSERT_TRUE(back);
    // Reading into the base pointer restores the concrete type named by the export key.
    EXPECT_EQ(typeid(*back), typeid(*c.map));
  }
}

TEST(ReadoutMapsTest, AsXMLWritesObjectsAndSharedPointersUnderObj) {
  const Maps maps;
  const std::string texts[] = {
      AsXML(*maps.tot),
      AsXML(maps.tot),
      AsXML(VeskToTRecordSeriesMapConstPtr(maps.tot)),
      AsXML(maps.module),
      AsXML(boost::shared_ptr<VeskWaveform>(new VeskWaveform(maps.module->begin()->second[0]))),
      AsXML(boost::shared_ptr<const VeskToTRecord>(new VeskToTRecord)),
  };
  for (const std::string& text : texts) {
    // Whether given an object, a shared pointer or a pointer to const, each result is wrapped in
    // an obj element.
    EXPECT_NE(text.find("<obj "), std::string::npos) << text;
    EXPECT_NE(text.find("</obj>"), std::string::npos) << text;
  }
  // This is the DISC1 record's leading edge of 11, showing that the contents are written through
  // the pointer and not just a reference.
  EXPECT_NE(texts[1].find("<leading_edge>1.10000000000000000e+01</leading_edge>"),
            std::string::npos);
}

TEST(ReadoutMapsTest, EachMapGoesThroughAFrameFile) {
  const Maps maps;
  VtFrame frame(VtFrame::DAQ);
  frame.Put("VeskPMTWaveforms", maps.pmt);
  frame.Put("VeskModuleWaveforms", maps.module);
  frame.Put("VeskToTRecords", maps.tot);
  std::stringstream file;
  frame.save(file);
  // The record series go in bulk, with the straightforward writer's bytes.
  EXPECT_EQ(file.str(), kerrow::testing::ReferenceFrameBytes(frame));

  VtFrame back;
  ASSERT_TRUE(back.load(file));
  const auto pmt = back.Get<VeskWaveformSeriesMap>("VeskPMTWaveforms");
  const auto module = back.Get<VeskWaveformSeriesModuleMap>("VeskModuleWaveforms");
  const auto tot = back.Get<VeskToTRecordSeriesMap>("VeskToTRecords");
  ASSERT_TRUE(pmt && module && tot);
  EXPECT_TRUE(SameEntries(*pmt, *maps.pmt));
  EXPECT_TRUE(SameEntries(*module, *maps.module));
  EXPECT_TRUE(SameEntries(*tot, *maps.tot));
  // The stream held one frame and the first load consumed it, so a second load returns false.
  EXPECT_FALSE(back.load(file));
}

}  // namespace
