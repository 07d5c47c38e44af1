// The data classes in the archives: round trips of every class, the byte
// form of a map, export keys and stored class versions.
#include <dataclasses/ModuleKey.h>
#include <dataclasses/OMKey.h>
#include <dataclasses/VtCalibration.h>
#include <dataclasses/VtCompressedPhoton.h>
#include <dataclasses/VtDetectorStatus.h>
#include <dataclasses/VtDirection.h>
#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtMCPulse.h>
#include <dataclasses/VtMCTree.h>
#include <dataclasses/VtMapModuleKeyString.h>
#include <dataclasses/VtModuleGeo.h>
#include <dataclasses/VtOMGeo.h>
#include <dataclasses/VtOrientation.h>
#include <dataclasses/VtParticle.h>
#include <dataclasses/VtParticleID.h>
#include <dataclasses/VtPhoton.h>
#include <dataclasses/VtPosition.h>
#include <vantor/serialization.h>

#include <kerrow/testing/Archives.h>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {


using kerrow::testing::BinaryOf;
using kerrow::testing::ReadBinary;
using kerrow::testing::ReadXml;
using kerrow::testing::XmlOf;

// Finite values everywhere, so that the XML form can read them back too.
VtPhoton SamplePhoton(uint32_t id) {
  VtPhoton p;
  p.SetID(id);
  // The time depends on id, so SamplePhoton(0) and SamplePhoton(1) differ and a swapped or dropped
  // series element fails the comparison.
  p.SetTime(1234.5 + id);
  p.SetWeight(0.75);
  p.SetWavelength(405e-9);
  p.SetPos(VtPosition(0.1, -0.2, 0.3));
  p.SetDir(VtDirection(2.1, 0.4));
  p.SetSpeed(0.2198);
  // The major number 987654321012345 is above 2^32, so a round trip that kept only 32 bits of it
  // would fail.
  p.SetParticleID(VtParticleID(987654321012345ull, 17));
  return p;
}

// Every field is given a value, so that a round trip losing any one of them makes the equality
// check fail.
VtParticle SampleParticle() {
  VtParticle p(VtParticle::Primary, VtParticle::MuMinus);
  p.SetPos(VtPosition(-5.0, 6.0, 7.5));
  p.SetDir(VtDirection(0.5, 1.5));
  p.SetTime(10.0);
  p.SetEnergy(1e3);
  p.SetLength(250.0);
  p.SetSpeed(0.299792458);
  return p;
}

// Neither dir nor up is a unit vector, and up is not perpendicular to dir, so the stored
// orientation is a derived one. It is shared by the orientation and both geometry cases.
const VtOrientation kTilted(VtDirection(0.2, 0.3, -0.9), VtDirection(1.0, 0.0, 0.0));

// One populated object of each class, and the export key of the frame
// objects (null for the others).
template <class T>
struct Case;

// Specialises Case for T. The body is taken through __VA_ARGS__ so that it may contain commas. KEY
// is used only for VtFrameObject types, so nullptr is never searched for.
#define VT_CASE(T, KEY, ...)                 \
  template <>                                \
  struct Case<T> {                           \
    static const char* key() { return KEY; } \
    static T sample() { __VA_ARGS__ }        \
  };

// Several samples hold an empty series or an empty string (OMKey(1,3,1), ModuleKey(3,4),
// ModuleKey(91,1)), so empty values must round trip too. The tree has two primaries, the first
// with a chain of two descendants.
VT_CASE(OMKey, nullptr, return OMKey(-3, 60, 200);)
VT_CASE(ModuleKey, nullptr, return ModuleKey(86, 7);)
VT_CASE(VtPosition, nullptr, return VtPosition(1.5, -2.25, 3e-3);)
VT_CASE(VtDirection, nullptr, return VtDirection(0.3, 5.9);)
VT_CASE(VtOrientation, nullptr, return kTilted;)
VT_CASE(VtOMGeo, nullptr, return VtOMGeo(VtPosition(1, 2, 3), kTilted, 0.0044);)
VT_CASE(VtModuleGeo, nullptr, return VtModuleGeo(VtPosition(4, 5, 6), kTilted, 0.1651);)
VT_CASE(VtParticleID, nullptr, return VtParticleID(123456789012345ull, -7);)
VT_CASE(VtMCPE, nullptr, return VtMCPE(VtParticleID(1, 2), 12.5, 3);)
VT_CASE(VtMCPulse, nullptr, return VtMCPulse(5.5, 1.25f, VtMCPulse::AFTER_PULSE);)
VT_CASE(VtPhoton, nullptr, return SamplePhoton(3);)
VT_CASE(VtCompressedPhoton, nullptr, return VtCompressedPhoton(SamplePhoton(4));)
VT_CASE(VtParticle, nullptr, return SampleParticle();)
VT_CASE(VtOMGeoMap, "VtOMGeoMap", VtOMGeoMap m; m[OMKey(1, 2, 0)] = Case<VtOMGeo>::sample();
        m[OMKey(1, 2, 1)] = VtOMGeo(VtPosition(0, 0, 0), VtOrientation(), 0.01); return m;)
VT_CASE(VtModuleGeoMap, "VtModuleGeoMap", VtModuleGeoMap m;
        m[ModuleKey(1, 2)] = Case<VtModuleGeo>::sample(); return m;)
VT_CASE(VtMapModuleKeyString, "VtMapModuleKeyString", VtMapModuleKeyString m;
        m[ModuleKey(1, 2)] = "Gen1"; m[ModuleKey(90, 1)] = "Vesk"; m[ModuleKey(91, 1)] = "";
        return m;)
VT_CASE(VtCalibration, "VtCalibration", VtCalibration c; c.domCal[OMKey(1, 2)].relativeDomEff = 1.35;
        c.domCal[OMKey(1, 2)].domNoiseRate = 7e-7; return c;)
VT_CASE(VtDetectorStatus, "VtDetectorStatus", VtDetectorStatus s; s.domStatus[OMKey(1, 2, 0)].pmtHV = 1350;
        s.domStatus[OMKey(1, 2, 0)].speThreshold = 0.25; s.domStatus[OMKey(1, 2, 1)].pmtHV = 0;
        s.domStatus[OMKey(1, 2, 1)].speThreshold = 0.25; return s;)
VT_CASE(VtMCPESeriesMap, "VtMCPESeriesMap", VtMCPESeriesMap m;
        m[OMKey(1, 2, 0)] = {VtMCPE(VtParticleID(1, 2), 3.0, 1), VtMCPE(VtParticleID(1, 3), 4.0, 2)};
        m[OMKey(1, 3, 1)]; return m;)
VT_CASE(VtMCPulseSeriesMap, "VtMCPulseSeriesMap", VtMCPulseSeriesMap m;
        m[OMKey(4, 5, 6)] = {VtMCPulse(1.0, 0.5f), VtMCPulse(2.0, 1.5f, VtMCPulse::RANDOM)}; return m;)
VT_CASE(VtPhotonSeriesMap, "VtPhotonSeriesMap", VtPhotonSeriesMap m;
        m[ModuleKey(1, 2)] = VtPhotonSeries{SamplePhoton(0), SamplePhoton(1)}; m[ModuleKey(3, 4)];
        return m;)
VT_CASE(VtCompressedPhotonSeriesMap, "VtCompressedPhotonSeriesMap", VtCompressedPhotonSeriesMap m;
        m[ModuleKey(1, 2)] = VtCompressedPhotonSeries{VtCompressedPhoton(SamplePhoton(0))}; return m;)
VT_CASE(VtMCTree, "VtMCTree", VtMCTree t; const VtParticle a = SampleParticle();
        const VtParticle b = SampleParticle(); const VtParticle c = SampleParticle();
        VtMCTreeUtils::AddPrimary(t, a); VtMCTreeUtils::AppendChild(t, a.GetID(), b);
        VtMCTreeUtils::AppendChild(t, b.GetID(), c); VtMCTreeUtils::AddPrimary(t, SampleParticle());
        return t;)
#undef VT_CASE

template <class T>
class RoundTrip : public ::testing::Test {};

// Each listed type needs a Case specialisation: the primary template is only declared, so a type
// without one does not compile.
typedef ::testing::Types<OMKey, ModuleKey, VtPosition, VtDirection, VtOrientation, VtOMGeo,
                         VtModuleGeo, VtParticleID, VtMCPE, VtMCPulse, VtPhoton,
                         VtCompressedPhoton, VtParticle, VtOMGeoMap, VtModuleGeoMap,
                         VtMapModuleKeyString, VtCalibration, VtDetectorStatus, VtMCPESeriesMap,
                         VtMCPulseSeriesMap, VtPhotonSeriesMap, VtCompressedPhotonSeriesMap,
                         VtMCTree>
    DataClasses;
TYPED_TEST_SUITE(RoundTrip, DataClasses);

// Both archive kinds read into default-constructed objects. The samples hold only finite values so
// that the XML form compares equal as well.
TYPED_TEST(RoundTrip, ThroughBothArchiveKinds) {
  const TypeParam stored = Case<TypeParam>::sample();
  TypeParam fromBinary, fromXml;
  ReadBinary(BinaryOf(stored), fromBinary);
  ReadXml(XmlOf(stored), fromXml);
  EXPECT_TRUE(fromBinary == stored);
  EXPECT_TRUE(fromXml == stored);

  // The branch is discarded at compile time for types that are not frame objects, so their null
  // key() is never passed to find.
  if constexpr (std::is_base_of<VtFrameObject, TypeParam>::value) {
    // As the frame stores it: through a pointer to the base, by export key.
    const VtFrameObjectConstPtr object = boost::make_shared<TypeParam>(stored);
    const std::string bytes = BinaryOf(object);
    // The binary form of a polymorphic pointer carries the export key as plain bytes, which lets
    // the reader pick the class.
    EXPECT_NE(bytes.find(Case<TypeParam>::key()), std::string::npos) << Case<TypeParam>::key();
    VtFrameObjectPtr binaryObject, xmlObject;
    ReadBinary(bytes, binaryObject);
    ReadXml(XmlOf(object), xmlObject);
    for (const VtFrameObjectPtr& read : {binaryObject, xmlObject}) {
      // The cast succeeds only if reading through the base pointer recreated the exact registered
      // class.
      const boost::shared_ptr<TypeParam> back = boost::dynamic_pointer_cast<TypeParam>(read);
      ASSERT_TRUE(back);
      EXPECT_TRUE(*back == stored);
    }
  }
}

typedef std::vector<unsigned char> Bytes;
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
template <class T>
Bytes LE(T value) {
  // Copies the value's bytes as they lie in memory, so the expected form uses the host's byte
  // order.
  Bytes b(sizeof(T));
  std::memcpy(b.data(), &value, sizeof(T));
  return b;
}
// Class information at a class's first occurrence: tracking flag, version;
// a tracked object then has its 32-bit object number.
Bytes Preamble(bool tracked, uint32_t version) { return LE<uint8_t>(tracked) + LE(version); }
// Turns archive output into the Bytes that the expectations are built from.
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Class information comes only at a class's first occurrence. The OMKey carries version 2 with its
// int32 string, uint32 OM and uint8 PMT. Only the first VtMCPE and its VtParticleID get preambles,
// and the second element is bare numbers: 8, 9, -1.0, 1.
TEST(BinaryForm, MCPESeriesMapIsNumbersAndCountsAfterPreambles) {
  VtMCPESeriesMap m;
  m[OMKey(1, 2, 3)] = {VtMCPE(VtParticleID(5, -6), 7.5, 2), VtMCPE(VtParticleID(8, 9), -1.0, 1)};
  // The map and its base part are tracked: frames store them through
  // pointers.  Nothing else is.
  const Bytes expected = Preamble(true, 0) + LE<uint32_t>(0)       // VtMap, object 0
                         + Preamble(true, 0) + LE<uint32_t>(1)     // VtFrameObject, object 1
                         + Preamble(false, 0) + LE<uint32_t>(1)    // std::map, 1 entry
                         + Preamble(false, 0)                      // the entry
                         + Preamble(false, 2) + LE<int32_t>(1) + LE<uint32_t>(2) + LE<uint8_t>(3)
                         + Preamble(false, 0) + LE<uint32_t>(2)    // the series, 2 elements
                         + Preamble(false, 0)                      // VtMCPE
                         + Preamble(false, 0) + LE<uint64_t>(5) + LE<int32_t>(-6)  // its ID
                         + LE(7.5) + LE<uint32_t>(2)
                         + LE<uint64_t>(8) + LE<int32_t>(9) + LE(-1.0) + LE<uint32_t>(1);
  EXPECT_EQ(AsBytes(BinaryOf(m)), expected);
}

TEST(BinaryForm, StoredVersionsOfFrameworkClasses) {
  using boost::archive::archive_exception;
  auto bytes = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  // OMKey before version 2 had no PMT number.
  OMKey old(9, 9, 9);
  // Version-1 bytes hold only the string and OM. The target starts at PMT 9, so reading back PMT 0
  // shows that the reader sets the PMT rather than leaving it.
  ReadBinary(bytes(Preamble(false, 1) + LE<int32_t>(-4) + LE<uint32_t>(12)), old);
  EXPECT_EQ(old, OMKey(-4, 12, 0));

  struct Newer {
    const char* what;
    std::string bytes;
    void (*read)(const std::string&);
  };
  // Each case claims a version above the one the code writes. The zero bytes after it give a
  // reader that ignored the version something to read, so the version check alone must make it
  // throw.
  const Newer cases[] = {
      {"OMKey 3", bytes(Preamble(false, 3) + LE<int32_t>(1) + LE<uint32_t>(2) + LE<uint8_t>(0)),
       [](const std::string& s) { OMKey k; ReadBinary(s, k); }},
      {"VtMap 1", bytes(Preamble(true, 1) + LE<uint32_t>(0) + Bytes(40, 0)),
       [](const std::string& s) { VtMCPESeriesMap m; ReadBinary(s, m); }},
      {"VtPhoton 1", bytes(Preamble(false, 1) + Bytes(120, 0)),
       [](const std::string& s) { VtPhoton p; ReadBinary(s, p); }},
  };
  for (const Newer& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.read(c.bytes);
      // Reached only if reading did not throw.
      ADD_FAILURE() << "newer data accepted";
    } catch (const archive_exception& e) {
      // A failure of another kind, such as running out of input, would carry a different code.
      EXPECT_EQ(e.code, archive_exception::unsupported_class_version);
    }
  }
}

}  // namespace
