// The collection serializers: their byte form, duplicate map keys and
// damaged counts.
#include <vantor/serialization.h>

#include <kerrow/testing/Archives.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The largest single allocation while a test watches: a damaged count must
// not turn into a large allocation.
namespace {
std::atomic<bool> g_watching(false);
std::atomic<std::size_t> g_largest(0);

struct AllocationWatch {
  AllocationWatch() {
    g_largest = 0;
    g_watching = true;
  }
  ~AllocationWatch() { g_watching = false; }
  std::size_t largest() const { return g_largest; }
};
}  // namespace

// GCC pairs the replaced operator new with malloc only after seeing both.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (g_watching && n > g_largest) g_largest = n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// Classes of fixed layout: one of numbers, one that holds another, and one
// that this program also writes through a pointer, which makes Boost track
// it (its objects carry ids).
struct Sample {
  double time;
  int32_t channel;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar & vantor::serialization::make_nvp("time", time);
    ar & vantor::serialization::make_nvp("channel", channel);
  }
};
struct Hit {
  Sample sample;
  uint8_t flags;
  float charge;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar & vantor::serialization::make_nvp("sample", sample);
    ar & vantor::serialization::make_nvp("flags", flags);
    ar & vantor::serialization::make_nvp("charge", charge);
  }
};
struct Tracked {
  double x;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar & vantor::serialization::make_nvp("x", x);
  }
};
VT_FIXED_LAYOUT(Sample)
VT_FIXED_LAYOUT(Hit)
VT_FIXED_LAYOUT(Tracked)

namespace {

using vantor::archive::portable_binary_iarchive;
using vantor::archive::portable_binary_oarchive;

typedef std::vector<unsigned char> Bytes;

template <class T>
Bytes BinaryOf(const T& value, unsigned int flags = 0) {
  std::ostringstream out;
  {
    portable_binary_oarchive oa(out, flags);
    oa << value;
  }
  const std::string s = out.str();
  return Bytes(s.begin(), s.end());
}

using kerrow::testing::XmlOf;

template <class T>
void ReadBinary(const Bytes& bytes, T& value, unsigned int flags = 0) {
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  portable_binary_iarchive ia(in, flags);
  ia >> value;
}

using kerrow::testing::ReadXml;

// Little-endian pieces of an expected byte string.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
template <class T>
Bytes LE(T value) {
  Bytes b(sizeof(T));
  std::memcpy(b.data(), &value, sizeof(T));
  return b;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Class information at a class's first occurrence: tracking flag, version.
Bytes Preamble(bool tracked, uint32_t version) { return LE<uint8_t>(tracked) + LE(version); }

TEST(Collections, BinaryFormsAreCountsAndRawNumbers) {
  // A vector of numbers carries no class information at all.
  EXPECT_EQ(BinaryOf(std::vector<double>{1.5, -2.0}), LE<uint32_t>(2) + LE(1.5) + LE(-2.0));
  EXPECT_EQ(BinaryOf(std::vector<int32_t>{}), LE<uint32_t>(0));
  EXPECT_EQ(BinaryOf(std::string("abc")), LE<uint32_t>(3) + Text("abc"));
  // Maps, other vectors and entries carry class information once per class.
  const std::map<int32_t, std::string> m{{1, "a"}, {2, "bc"}};
  EXPECT_EQ(BinaryOf(m), Preamble(false, 0) + LE<uint32_t>(2) + Preamble(false, 0) + LE<int32_t>(1) +
                             LE<uint32_t>(1) + Text("a") + LE<int32_t>(2) + LE<uint32_t>(2) +
                             Text("bc"));
  const std::vector<std::pair<int16_t, double> > pairs{{3, 0.5}, {4, 0.25}};
  EXPECT_EQ(BinaryOf(pairs), Preamble(false, 0) + LE<uint32_t>(2) + Preamble(false, 0) +
                                 LE<int16_t>(3) + LE(0.5) + LE<int16_t>(4) + LE(0.25));
}

TEST(Collections, XmlFormsHaveCountAndItems) {
  const std::string numbers = XmlOf(std::vector<double>{0.1, 2.0});
  // No class attributes on a vector of numbers; 17 digits after the point.
  EXPECT_NE(numbers.find("<obj>\n\t<count>2</count>\n\t<item>1.00000000000000006e-01</item>\n"
                         "\t<item>2.00000000000000000e+00</item>\n</obj>"),
            std::string::npos)
      << numbers;
  const std::string map = XmlOf(std::map<int32_t, std::string>{{7, "x"}});
  EXPECT_NE(map.find("<count>1</count>"), std::string::npos) << map;
  EXPECT_NE(map.find("<first>7</first>"), std::string::npos) << map;
  EXPECT_NE(map.find("<second>x</second>"), std::string::npos) << map;
}

TEST(Collections, RoundTripsAndLoadingReplacesOldContents) {
  const std::map<int32_t, std::vector<double> > m{{-1, {}}, {4, {1.0, 2.5}}};
  const std::vector<std::string> strings{"", "one", std::string(300, 'z')};
  std::map<int32_t, std::vector<double> > m1{{9, {9.0}}}, m2 = m1;
  std::vector<std::string> s1{"old"}, s2 = s1;
  std::vector<double> longer1(5, 7.0), longer2 = longer1;
  ReadBinary(BinaryOf(m), m1);
  ReadXml(XmlOf(m), m2);
  ReadBinary(BinaryOf(strings), s1);
  ReadXml(XmlOf(strings), s2);
  ReadBinary(BinaryOf(std::vector<double>{3.0}), longer1);
  ReadXml(XmlOf(std::vector<double>{3.0}), longer2);
  EXPECT_EQ(m1, m);
  EXPECT_EQ(m2, m);
  EXPECT_EQ(s1, strings);
  EXPECT_EQ(s2, strings);
  EXPECT_EQ(longer1, std::vector<double>{3.0});
  EXPECT_EQ(longer2, std::vector<double>{3.0});
}

TEST(Collections, MapKeepsTheFirstOfTwoEqualKeysUnlessKeysMustBeUnique) {
  const std::map<int32_t, std::string> stored{{1, "first"}, {2, "second"}};

  // Binary: the second entry's key 2 becomes 1.
  Bytes bytes = BinaryOf(stored);
  const Bytes second = LE<int32_t>(2) + LE<uint32_t>(6) + Text("second");
  auto at = std::search(bytes.begin(), bytes.end(), second.begin(), second.end());
  ASSERT_NE(at, bytes.end());
  *at = 1;
  std::map<int32_t, std::string> fromBinary;
  ReadBinary(bytes, fromBinary);

  std::string text = XmlOf(stored);
  const std::string::size_type key = text.find("<first>2</first>");
  ASSERT_NE(key, std::string::npos);
  text.replace(key, 16, "<first>1</first>");
  std::map<int32_t, std::string> fromXml;
  ReadXml(text, fromXml);

  const std::map<int32_t, std::string> expected{{1, "first"}};
  EXPECT_EQ(fromBinary, expected);
  EXPECT_EQ(fromXml, expected);

  // Input whose keys must be unique (a frame file's objects): damage that
  // names the entry.
  try {
    std::map<int32_t, std::string> unique;
    ReadBinary(bytes, unique, vantor::archive::unique_keys);
    ADD_FAILURE() << "no error";
  } catch (const vantor::archive::invalid_input& e) {
    EXPECT_STREQ(e.what(), "entry 1 of 2 in a map repeats the key of an earlier entry");
  }
}

// A stream buffer that cannot seek, like a decompressing stream: the input
// archive cannot know how much is left.
class OneWayBuffer : public std::streambuf {
 public:
  explicit OneWayBuffer(const Bytes& bytes) : data_(bytes.begin(), bytes.end()) {
    setg(&data_[0], &data_[0], &data_[0] + data_.size());
  }

 private:
  std::string data_;
};

TEST(Collections, DamagedCountFailsWithoutLargeAllocation) {
  const Bytes huge = LE<uint32_t>(0xFFFFFFFFu);
  auto pad = [](Bytes b) {  // a 40-byte input
    b.resize(40, 0);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    std::function<void(portable_binary_iarchive&)> read;
  };
  const std::vector<Case> cases = {
      {"vector<double>", pad(huge), [](portable_binary_iarchive& ia) { std::vector<double> v; ia >> v; }},
      {"string", pad(huge), [](portable_binary_iarchive& ia) { std::string s; ia >> s; }},
      {"map", pad(Preamble(false, 0) + huge),
       [](portable_binary_iarchive& ia) { std::map<int32_t, double> m; ia >> m; }},
      {"vector<pair>", pad(Preamble(false, 0) + huge),
       [](portable_binary_iarchive& ia) { std::vector<std::pair<double, double> > v; ia >> v; }},
      {"vector of fixed layout", pad(Preamble(false, 0) + huge + Preamble(false, 0) + LE(1.0) +
                                     LE<int32_t>(2)),
       [](portable_binary_iarchive& ia) { std::vector<Sample> v; ia >> v; }},
  };
  for (const Case& c : cases) {
    for (bool seekable : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (seekable ? " from memory" : " from a one-way stream"));
      std::istringstream memory(std::string(c.bytes.begin(), c.bytes.end()));
      OneWayBuffer oneWay(c.bytes);
      AllocationWatch watch;
      try {
        if (seekable) {
          portable_binary_iarchive ia(memory);
          c.read(ia);
        } else {
          portable_binary_iarchive ia(oneWay);
          c.read(ia);
        }
        ADD_FAILURE() << "a count of 4294967295 in 40 bytes was accepted";
      } catch (const boost::archive::archive_exception& e) {
        EXPECT_EQ(e.code, boost::archive::archive_exception::input_stream_error);
      }
      // From memory the count is refused before anything is allocated; from a
      // one-way stream at most one bounded chunk is.
      EXPECT_LE(watch.largest(), seekable ? 1024u : (2u << 20));
    }
  }
}

TEST(Collections, XmlCountAboveTheInputFailsWithoutLargeAllocation) {
  std::string text = XmlOf(std::vector<std::string>{"a"});
  const std::string::size_type count = text.find("<count>1</count>");
  ASSERT_NE(count, std::string::npos);
  text.replace(count, 16, "<count>4294967295</count>");
  AllocationWatch watch;
  std::vector<std::string> v;
  EXPECT_THROW(ReadXml(text, v), boost::archive::archive_exception);
  EXPECT_LE(watch.largest(), 64u << 10);
}

// The bulk form of fixed-layout vectors is the element-by-element form
// (the archive flag element_by_element), and each reader reads it.
template <class T>
void ExpectElementByElementBytes(const T& value) {
  const Bytes reference = BinaryOf(value, vantor::archive::element_by_element);
  EXPECT_EQ(BinaryOf(value), reference);
  for (unsigned int flags : {0u, vantor::archive::element_by_element}) {
    T read;
    ReadBinary(reference, read, flags);
    EXPECT_EQ(BinaryOf(read, vantor::archive::element_by_element), reference) << flags;
  }
}

std::vector<Sample> Samples(int n) {
  const double odd[] = {std::numeric_limits<double>::quiet_NaN(), -0.0,
                        -std::numeric_limits<double>::infinity(), 1e-310};
  std::vector<Sample> v;
  for (int i = 0; i < n; ++i) v.push_back(Sample{i % 7 ? 0.25 * i : odd[(i / 7) % 4], -i});
  return v;
}

TEST(Collections, FixedLayoutVectorsHaveTheElementByElementBytes) {
  for (int n : {0, 1, 2, 3, 5000}) {  // 5000 elements take more than one buffer
    SCOPED_TRACE(n);
    ExpectElementByElementBytes(Samples(n));
    std::vector<Hit> hits;
    for (const Sample& s : Samples(n)) hits.push_back(Hit{s, uint8_t(s.channel), float(s.time)});
    ExpectElementByElementBytes(hits);
  }
  // Class information once per class, whichever vector holds the first object.
  ExpectElementByElementBytes(std::map<int32_t, std::vector<Sample> >{
      {1, {}}, {2, Samples(1)}, {3, Samples(4)}, {4, Samples(2)}});
  ExpectElementByElementBytes(std::make_pair(std::vector<Hit>{Hit{Sample{1.0, 2}, 3, 4.0f}},
                                             Samples(3)));
}

TEST(Collections, TrackedClassesKeepTheirObjectIds) {
  // Writing through a pointer makes Boost track Tracked in this program.
  const Tracked one{1.0};
  const Tracked* pointer = &one;
  BinaryOf(pointer);
  const std::vector<Tracked> tracked{{0.5}, {1.5}, {2.5}};
  EXPECT_EQ(BinaryOf(tracked), Preamble(false, 0) + LE<uint32_t>(3) + Preamble(true, 0) +
                                  LE<uint32_t>(0) + LE(0.5) + LE<uint32_t>(1) + LE(1.5) +
                                  LE<uint32_t>(2) + LE(2.5));
  ExpectElementByElementBytes(tracked);
  // Once a tracked class is in an archive, fixed-layout vectors after it go
  // element by element as well.
  ExpectElementByElementBytes(std::make_pair(tracked, Samples(3)));
}

TEST(Collections, FixedLayoutVectorCutShortIsAnInputError) {
  std::vector<Hit> hits;
  for (const Sample& s : Samples(5)) hits.push_back(Hit{s, 1, 2.0f});
  const Bytes bytes = BinaryOf(hits);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(bytes.begin(), bytes.begin() + cut);
    for (unsigned int flags : {0u, vantor::archive::element_by_element}) {
      std::istringstream memory(std::string(part.begin(), part.end()));
      OneWayBuffer oneWay(part);
      for (std::streambuf* in : {static_cast<std::streambuf*>(memory.rdbuf()),
                                 static_cast<std::streambuf*>(&oneWay)}) {
        std::vector<Hit> read;
        try {
          portable_binary_iarchive ia(*in, flags);
          ia >> read;
          ADD_FAILURE() << "a cut vector was read";
        } catch (const boost::archive::archive_exception& e) {
          EXPECT_EQ(e.code, boost::archive::archive_exception::input_stream_error);
        }
      }
    }
  }
}

}  // namespace
