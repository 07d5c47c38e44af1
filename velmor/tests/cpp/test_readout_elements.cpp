// The waveform and the time-over-threshold record: defaults, equality and
// their persisted forms.
#include "test_readout_io.h"

#include <velmor/VeskToTRecord.h>
#include <velmor/VeskWaveform.h>

#include <kerrow/testing/LogCapture.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace readout_test;

namespace {

// The tests compare raw bits against this pattern, so a default that is a negative NaN or a NaN
// with a payload fails even though std::isnan would accept it.
const uint64_t kQuietNaN = 0x7FF8000000000000ull;
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The trace is a public member and is assigned directly; only bin width and start time go through
// setters.
VeskWaveform Waveform(double bin_width, double start_time, std::vector<double> trace) {
  VeskWaveform w;
  w.SetBinWidth(bin_width);
  w.SetStartTime(start_time);
  w.trace = trace;
  return w;
}

// Taking a plain int and casting it lets tests store discriminators such as 7 or -1 that need not
// be named enumerators.
VeskToTRecord Record(int32_t disc, double leading, double trailing) {
  VeskToTRecord r;
  r.SetDiscriminator(static_cast<VeskToTRecord::Discriminator>(disc));
  r.SetLeadingEdgeTime(leading);
  r.SetTrailingEdgeTime(trailing);
  return r;
}

// The XML without the layout between elements.
std::string Compact(const std::string& xml) {
  // Only whitespace between a '>' and the next '<' is dropped, so ">\n  <" becomes "><" while
  // spaces inside element text or attributes stay.
  std::string out;
  for (size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] == '>') {
      size_t next = i + 1;
      while (next < xml.size() && std::isspace(static_cast<unsigned char>(xml[next]))) ++next;
      if (next < xml.size() && xml[next] == '<') {
        out += '>';
        // The loop's ++i then lands on the '<', which is copied on the next pass.
        i = next - 1;
        continue;
      }
    }
    out += xml[i];
  }
  return out;
}

// stored, an archive of one element, with its class version replaced.
std::string WithStoredVersion(Form form, std::string stored, uint32_t version) {
  // The binary layout expected here is the tracking flag at offset 0 and the 32-bit version at
  // offsets 1 to 4, checked to be 1 before it is overwritten.
  if (form == Form::Binary) {
    // The class information in front of the first element: the tracking
    // flag (one byte), then the class version (32 bits).
    EXPECT_EQ(stored.substr(1, 4), Bytes<uint32_t>(1));
    stored.replace(1, 4, Bytes(version));
  } else {
    const size_t tag = stored.find("<obj ");
    // The search starts at the first "<obj " tag, and the check below keeps the match inside that
    // tag rather than in a later element; 12 is the length of ` version="1"`.
    const size_t attribute = stored.find(" version=\"1\"", tag);
    EXPECT_LT(attribute, stored.find('>', tag));
    stored.replace(attribute, 12, " version=\"" + std::to_string(version) + "\"");
  }
  return stored;
}

// Version 0 loads like version 1; version 2 is fatal before any field is
// read, so target keeps what it held.
template <class T>
void CheckStoredVersions(const char* class_name, const T& original, const T& target) {
  // Both original and target must compare equal to themselves, so neither may hold a NaN field,
  // since equality fails on NaN.
  for (Form form : {Form::Binary, Form::XML}) {
    SCOPED_TRACE(Name(form));
    const std::string stored = Write(form, original);

    T old = target;
    Read(form, WithStoredVersion(form, stored, 0), old);
    EXPECT_TRUE(old == original);

    // newer starts as a copy of target, so the final check shows that the failed load left every
    // field untouched.
    T newer = target;
    const std::string signature =
        std::string("void ") + class_name +
        "::serialize(Archive&, unsigned int) [with Archive = vantor::archive::" +
        (form == Form::Binary ? "portable_binary_iarchive" : "xml_iarchive") + "]";
    const std::string text = std::string("Attempting to read version 2 from file but running "
                                         "version 1 of ") +
                             class_name + " class.";
    // The capture is opened just before the version-2 read, so the single expected record is the
    // one raised by that read.
    kerrow::testing::ScopedLogCapture log;
    try {
      Read(form, WithStoredVersion(form, stored, 2), newer);
      ADD_FAILURE() << "version 2 was loaded";
    } catch (const std::exception& e) {
      // The exception text is the log text followed by the serialize signature in parentheses,
      // matching the record's function field below.
      EXPECT_EQ(e.what(), text + " (in " + signature + ")");
    }
    ASSERT_EQ(log.records().size(), 1u);
    const VtLogRecord& record = log.records()[0];
    EXPECT_EQ(record.level, 6);
    EXPECT_EQ(record.unit, "velmor");
    EXPECT_EQ(record.function, signature);
    EXPECT_EQ(record.text, text);
    EXPECT_TRUE(newer == target);
  }
}

// Bin width and start time default to NaN, and equality compares them, so a default waveform is
// unequal even to itself and to its copy.
TEST(VeskWaveformTest, NewWaveformIsQuietNaNAndEmptyAndEqualToNothing) {
  const VeskWaveform w;
  EXPECT_EQ(Bits(w.GetBinWidth()), kQuietNaN);
  EXPECT_EQ(Bits(w.GetStartTime()), kQuietNaN);
  EXPECT_EQ(w.GetLength(), 0u);
  const VeskWaveform copy(w);
  EXPECT_FALSE(w == w);
  EXPECT_FALSE(w == copy);
}

// Fields are compared with ==, so +0 equals -0 and any NaN, in a sample or a time, makes two
// waveforms unequal; each case is checked in both orders.
TEST(VeskWaveformTest, Equality) {
  const struct {
    const char* name;
    VeskWaveform a, b;
    bool equal;
  } cases[] = {
      {"same fields", Waveform(4, 10, {1, 2}), Waveform(4, 10, {1, 2}), true},
      {"+0 and -0 bin widths", Waveform(0.0, 1, {3}), Waveform(-0.0, 1, {3}), true},
      {"two empty traces", Waveform(4, 10, {}), Waveform(4, 10, {}), true},
      {"other bin width", Waveform(4, 10, {1}), Waveform(2, 10, {1}), false},
      {"other start time", Waveform(4, 10, {1}), Waveform(4, 11, {1}), false},
      {"a longer trace", Waveform(4, 10, {1, 2}), Waveform(4, 10, {1, 2, 3}), false},
      {"a different sample", Waveform(4, 10, {1, 2}), Waveform(4, 10, {1, 5}), false},
      {"one NaN sample", Waveform(4, 10, {1, NaN}), Waveform(4, 10, {1, NaN}), false},
      {"NaN start times", Waveform(4, NaN, {}), Waveform(4, NaN, {}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    EXPECT_EQ(c.b == c.a, c.equal) << c.name;
  }
}

// GetToT is trailing minus leading, so NaN edges give NaN, and Record(10, 5, 3) gives 3 - 5 = -2.
TEST(VeskToTRecordTest, NewRecordIsUnknownWithQuietNaNEdges) {
  const VeskToTRecord r;
  EXPECT_EQ(r.GetDiscriminator(), VeskToTRecord::UNKNOWN);
  EXPECT_EQ(Bits(r.GetLeadingEdgeTime()), kQuietNaN);
  EXPECT_EQ(Bits(r.GetTrailingEdgeTime()), kQuietNaN);
  EXPECT_TRUE(std::isnan(r.GetToT()));
  const VeskToTRecord copy(r);
  EXPECT_FALSE(r == r);
  EXPECT_FALSE(r == copy);
  // Nothing refuses a trailing edge before the leading one.
  EXPECT_EQ(Record(10, 5, 3).GetToT(), -2.0);
}

TEST(VeskToTRecordTest, Equality) {
  const struct {
    const char* name;
    VeskToTRecord a, b;
    bool equal;
  } cases[] = {
      {"same fields", Record(20, 1, 2), Record(20, 1, 2), true},
      {"+0 and -0 edges", Record(20, 0.0, -0.0), Record(20, -0.0, 0.0), true},
      {"only the discriminator differs", Record(10, 1, 2), Record(20, 1, 2), false},
      {"other leading edge", Record(20, 1, 2), Record(20, 1.5, 2), false},
      {"other trailing edge", Record(20, 1, 2), Record(20, 1, 2.5), false},
      {"NaN leading edges", Record(20, NaN, 2), Record(20, NaN, 2), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    EXPECT_EQ(c.b == c.a, c.equal) << c.name;
  }
}

// Expected sizes: a waveform is 8 (bin width) + 8 (start time) + 4 (uint32 count) + 8 per sample,
// which gives 20 empty and 44 with three samples. A record is a 4-byte int32 discriminator plus
// two 8-byte edges, 20 in all, and Record(-1, 0, 0) checks that a negative discriminator is stored
// as is.
TEST(ReadoutBinaryFormTest, FieldsAreLittleEndianNumbersWithNothingBetween) {
  const std::string empty = FieldBytes(Waveform(4, -8, {}));
  EXPECT_EQ(empty.size(), 20u);
  EXPECT_EQ(empty, Bytes(4.0) + Bytes(-8.0) + Bytes<uint32_t>(0));

  const std::string three = FieldBytes(Waveform(0.5, 100, {1, -2, 0.25}));
  EXPECT_EQ(three.size(), 44u);
  EXPECT_EQ(three, Bytes(0.5) + Bytes(100.0) + Bytes<uint32_t>(3) + Bytes(1.0) + Bytes(-2.0) +
                       Bytes(0.25));

  for (const VeskToTRecord& r : {Record(30, 1.5, 2.5), VeskToTRecord(), Record(-1, 0, 0)}) {
    const std::string bytes = FieldBytes(r);
    EXPECT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes, Bytes<int32_t>(r.GetDiscriminator()) + Bytes(r.GetLeadingEdgeTime()) +
                         Bytes(r.GetTrailingEdgeTime()));
  }
}

// Records the size of every write and read that reaches the buffer.
class RecordingBuffer : public std::stringbuf {
 public:
  // Each entry is the size of one bulk call the stream makes into the buffer; byte-wise calls
  // through overflow or uflow are not recorded.
  std::vector<std::streamsize> writes, reads;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    writes.push_back(n);
    return std::stringbuf::xsputn(s, n);
  }
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    reads.push_back(n);
    return std::stringbuf::xsgetn(s, n);
  }
};

// The archive's header calls come first, so only the last four writes and reads are checked: 8, 8
// and 4 for the two times and the count, then all three samples in a single 24-byte call instead
// of three 8-byte ones.
TEST(ReadoutBinaryFormTest, SamplesGoInOneWriteAndOneRead) {
  const VeskWaveform w = Waveform(1, 2, {3, 4, 5});
  RecordingBuffer buffer;
  {
    vantor::archive::portable_binary_oarchive oa(buffer);
    oa << w;
  }
  VeskWaveform back;
  {
    vantor::archive::portable_binary_iarchive ia(buffer);
    ia >> back;
  }
  EXPECT_TRUE(back == w);
  const std::vector<std::streamsize> fields = {8, 8, 4, 24};
  ASSERT_GE(buffer.writes.size(), fields.size());
  ASSERT_GE(buffer.reads.size(), fields.size());
  EXPECT_EQ(std::vector<std::streamsize>(buffer.writes.end() - 4, buffer.writes.end()), fields);
  EXPECT_EQ(std::vector<std::streamsize>(buffer.reads.end() - 4, buffer.reads.end()), fields);
}

// Doubles appear in scientific form with 17 digits after the point, which shows 0.1 as ...06e-01
// and 1e-300 as ...03e-300, and an empty trace still writes its count of 0.
TEST(ReadoutXMLFormTest, ElementsAndScientificSamples) {
  EXPECT_NE(Compact(AsXML(Waveform(4, 10, {}))).find("<trace><count>0</count></trace>"),
            std::string::npos);
  const std::string waveform = Compact(AsXML(Waveform(0.5, -3, {0.1, -2})));
  EXPECT_NE(waveform.find("<bin_width>5.00000000000000000e-01</bin_width>"
                          "<start_time>-3.00000000000000000e+00</start_time>"
                          "<trace><count>2</count>"
                          "<item>1.00000000000000006e-01</item>"
                          "<item>-2.00000000000000000e+00</item></trace>"),
            std::string::npos)
      << waveform;
  const std::string record = Compact(AsXML(Record(30, 1.25, 1e-300)));
  EXPECT_NE(record.find("<discriminator>30</discriminator>"
                        "<leading_edge>1.25000000000000000e+00</leading_edge>"
                        "<trailing_edge>1.00000000000000003e-300</trailing_edge>"),
            std::string::npos)
      << record;
}

// The loads into w and shorter show that reading sets the trace length from the archive, shrinking
// four samples to two or growing one to two. The sign of -0.0 and the subnormal 1e-310 survive
// both forms.
TEST(ReadoutFormsTest, LoadingReplacesWhatTheObjectHeld) {
  const VeskWaveform stored = Waveform(2, -1, {0.1, 1e-310});
  const VeskToTRecord record = Record(40, -0.0, 7.5);
  for (Form form : {Form::Binary, Form::XML}) {
    SCOPED_TRACE(Name(form));
    VeskWaveform w = Waveform(9, 9, {9, 9, 9, 9});
    Read(form, Write(form, stored), w);
    EXPECT_TRUE(w == stored);
    EXPECT_EQ(w.GetLength(), 2u);

    VeskWaveform shorter = Waveform(9, 9, {9});
    Read(form, Write(form, stored), shorter);
    EXPECT_TRUE(shorter == stored);

    VeskToTRecord r = Record(10, 1, 2);
    Read(form, Write(form, record), r);
    EXPECT_TRUE(r == record);
    EXPECT_TRUE(std::signbit(r.GetLeadingEdgeTime()));
  }
}

// Loading does not check the discriminator against known values, so 7 comes back as 7 in both
// forms.
TEST(ReadoutFormsTest, AnyStoredDiscriminatorLoads) {
  const VeskToTRecord seven = Record(7, 1, 2);
  EXPECT_NE(AsXML(seven).find("<discriminator>7</discriminator>"), std::string::npos);
  for (Form form : {Form::Binary, Form::XML}) {
    SCOPED_TRACE(Name(form));
    VeskToTRecord r;
    Read(form, Write(form, seven), r);
    EXPECT_EQ(static_cast<int32_t>(r.GetDiscriminator()), 7);
    EXPECT_TRUE(r == seven);
  }
}

// The targets differ from the originals in every field and in trace length, so a partial load
// would show up as inequality.
TEST(ReadoutFormsTest, StoredVersionsZeroAndNewer) {
  CheckStoredVersions("VeskWaveform", Waveform(4, 10, {1, 2, 3}), Waveform(1, 1, {5, 6, 7, 8}));
  CheckStoredVersions("VeskToTRecord", Record(20, 3, 4), Record(10, 1, 2));
}

}  // namespace
