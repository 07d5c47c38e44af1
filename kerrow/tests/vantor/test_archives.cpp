// The archives: stored class versions, objects behind base pointers, the XML
// number form and AsXML.
#include <dataclasses/VtFrameObject.h>
#include <vantor/serialization.h>

#include <kerrow/testing/Archives.h>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <ios>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using vantor::archive::xml_oarchive;
using vantor::serialization::make_nvp;

}  // namespace

// Refuses data newer than itself inside serialize, as the framework's
// classes do; the archives must let it see the stored number.
struct Versioned {
  int32_t value = 0;
  // Starts at 99 so a test can tell whether serialize ran at all.
  unsigned int seen = 99;
  template <class Archive>
  void serialize(Archive& ar, unsigned int version) {
    seen = version;
    // The refusal comes before the value is read, so a refused object keeps value 0, while seen
    // already holds the stored version.
    if (version > 1)
      throw std::runtime_error("Versioned got version " + std::to_string(version));
    ar & make_nvp("value", value);
  }
};
// Stored version 1 is what the test looks for as version="1" in the XML and as the version field
// in the binary.
VT_CLASS_VERSION(Versioned, 1)

// A frame object that the test exports.
class TestThing : public VtFrameObject {
 public:
  int32_t n = 0;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar & make_nvp("VtFrameObject", vantor::serialization::base_object<VtFrameObject>(*this));
    ar & make_nvp("n", n);
  }
};
// The export key "TestThing" is written into archives of base pointers, where the tests search for
// it and alter it.
VT_CLASS_EXPORT_KEY(TestThing)
VT_CLASS_EXPORT_IMPLEMENT(TestThing)
VT_FRAMEOBJECT_CAST(TestThing)

namespace {

using kerrow::testing::BinaryOf;
using kerrow::testing::ReadBinary;
using kerrow::testing::ReadXml;
using kerrow::testing::XmlOf;

// Replaces only the first match. ASSERT_NE fails fatally only inside Replace, so the calling test
// carries on after a failed match.
void Replace(std::string& s, const std::string& from, const std::string& to) {
  const std::string::size_type at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << s;
  s.replace(at, from.size(), to);
}

TEST(Archives, StoredClassVersionReachesSerialize) {
  Versioned stored;
  stored.value = 7;
  // Binary: the preamble is the tracking flag, then the 32-bit version.
  const std::string bytes = BinaryOf(stored);
  // One tracking byte, a 32-bit version and the 32-bit value: 1 + 4 + 4 = 9 bytes.
  ASSERT_EQ(bytes.size(), 1u + 4u + 4u);
  const std::string text = XmlOf(stored);
  for (unsigned int version : {0u, 1u, 2u, 300u}) {
    SCOPED_TRACE(version);
    std::string b = bytes;
    // The version is stored little-endian; only its low two bytes change, since every tested
    // version fits in 16 bits. For 300 = 0x012C, b[1] is 0x2C and b[2] is 0x01.
    b[1] = char(version & 0xFF);
    b[2] = char(version >> 8);
    std::string t = text;
    Replace(t, "version=\"1\"", "version=\"" + std::to_string(version) + "\"");
    Versioned fromBinary, fromXml;
    if (version <= 1) {
      ReadBinary(b, fromBinary);
      ReadXml(t, fromXml);
      EXPECT_EQ(fromBinary.value, 7);
      EXPECT_EQ(fromXml.value, 7);
    } else {
      // serialize's own refusal, not the library's unsupported_class_version.
      const std::string expected = "Versioned got version " + std::to_string(version);
      try {
        ReadBinary(b, fromBinary);
        ADD_FAILURE() << "binary accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
      }
      try {
        ReadXml(t, fromXml);
        ADD_FAILURE() << "XML accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
      }
    }
    // Checked on both branches, since serialize sets seen before any refusal.
    EXPECT_EQ(fromBinary.seen, version);
    EXPECT_EQ(fromXml.seen, version);
  }
}

TEST(Archives, FrameObjectThroughBasePointer) {
  boost::shared_ptr<TestThing> thing = boost::make_shared<TestThing>();
  thing->n = 42;
  const VtFrameObjectConstPtr stored = thing;

  const std::string bytes = BinaryOf(stored);
  // A pointer to the base is written with its export key, so the class name shows up in the bytes.
  EXPECT_NE(bytes.find("TestThing"), std::string::npos);
  VtFrameObjectPtr fromBinary, fromXml;
  ReadBinary(bytes, fromBinary);
  ReadXml(XmlOf(stored), fromXml);
  for (const VtFrameObjectPtr& read : {fromBinary, fromXml}) {
    boost::shared_ptr<TestThing> back = boost::dynamic_pointer_cast<TestThing>(read);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->n, 42);
  }
}

TEST(Archives, UnknownExportKeyIsUnregisteredClass) {
  std::string bytes = BinaryOf(VtFrameObjectConstPtr(boost::make_shared<TestThing>()));
  // Swapping a single letter keeps the key's length, so any length stored before it still matches.
  Replace(bytes, "TestThing", "TestThinq");
  VtFrameObjectPtr read;
  try {
    ReadBinary(bytes, read);
    ADD_FAILURE() << "an unknown key was accepted";
  } catch (const boost::archive::archive_exception& e) {
    EXPECT_EQ(e.code, boost::archive::archive_exception::unregistered_class);
  }
}

TEST(Archives, XmlDoubleIsScientificAndLeavesTheStreamAsItWas) {
  std::ostringstream out;
  xml_oarchive oa(out, boost::archive::no_header);
  // The fixed format and precision 3 are set after the archive is made, so the expected text shows
  // that doubles are written in scientific form whatever the stream's settings.
  out.precision(3);
  out.setf(std::ios_base::fixed, std::ios_base::floatfield);
  const std::ios_base::fmtflags flags = out.flags();
  const double values[] = {0.1, -1234.5, 0.0};
  oa << make_nvp("a", values[0]);
  // After a single write, the stream's flags and precision are unchanged.
  EXPECT_EQ(out.flags(), flags);
  EXPECT_EQ(out.precision(), 3);
  oa << make_nvp("b", values[1]) << make_nvp("c", values[2]);
  const std::string text = out.str();
  for (const char* expected : {"<a>1.00000000000000006e-01</a>", "<b>-1.23450000000000000e+03</b>",
                               "<c>0.00000000000000000e+00</c>"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in " << text;
}

TEST(Archives, AsXMLHasRootElementObj) {
  boost::shared_ptr<TestThing> thing = boost::make_shared<TestThing>();
  thing->n = 5;
  const boost::shared_ptr<const TestThing> constThing = thing;
  // AsXML is tried on an object, a shared_ptr and a shared_ptr to const; all three must give the
  // same layout.
  for (const std::string& text : {AsXML(*thing), AsXML(thing), AsXML(constThing)}) {
    const std::string::size_type root = text.find("<boost_serialization");
    ASSERT_NE(root, std::string::npos);
    // The line right after the root element's opening tag must begin with the obj element.
    EXPECT_EQ(text.compare(text.find('\n', root) + 1, 4, "<obj"), 0) << text;
    EXPECT_NE(text.find("</obj>\n</boost_serialization>"), std::string::npos) << text;
    EXPECT_NE(text.find("<n>5</n>"), std::string::npos) << text;
  }
}

}  // namespace
