// What the input archives refuse before Boost acts on it: class ids and
// object ids that the writer never produces, and malformed XML,
// each a clear exception (the process neither crashes nor terminates).  The
// binary archive runs the same checks (input_guard); the frame files that
// exercise them are in tests/fuzz.
#include <dataclasses/VtFrameObject.h>
#include <vantor/serialization.h>

#include <kerrow/testing/Archives.h>

#include <gtest/gtest.h>

#include <string>

// A frame object, tracked like every exported class.
struct Leaf : public VtFrameObject {
  int32_t n = 0;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar & vantor::serialization::make_nvp("VtFrameObject",
                                         vantor::serialization::base_object<VtFrameObject>(*this));
    ar & vantor::serialization::make_nvp("n", n);
  }
};
VT_CLASS_EXPORT_KEY(Leaf)
VT_CLASS_EXPORT_IMPLEMENT(Leaf)
VT_FRAMEOBJECT_CAST(Leaf)

// Exported, but no frame object.
struct Stranger {
  virtual ~Stranger() {}
  template <class Archive>
  void serialize(Archive&, unsigned int) {}
};
VT_CLASS_EXPORT_KEY(Stranger)
VT_CLASS_EXPORT_IMPLEMENT(Stranger)

// A value and two pointers that share one object.
struct Holder {
  Leaf value;
  boost::shared_ptr<Leaf> first, second;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar & vantor::serialization::make_nvp("value", value);
    ar & vantor::serialization::make_nvp("first", first);
    ar & vantor::serialization::make_nvp("second", second);
  }
};

namespace {

using kerrow::testing::ReadXml;
using kerrow::testing::XmlOf;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string HolderXml() {
  Holder holder;
  holder.first.reset(new Leaf);
  holder.first->n = 3;
  holder.second = holder.first;
  return XmlOf(holder);
}

// The error that reading text gives, or "" when it reads.
template <class T>
std::string ErrorOf(const std::string& text) {
  try {
    T value;
    ReadXml(text, value);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(InputChecks, SharedPointersStayShared) {
  Holder holder;
  ReadXml(HolderXml(), holder);
  ASSERT_TRUE(holder.first);
  EXPECT_EQ(holder.first, holder.second);
  EXPECT_EQ(holder.first->n, 3);
}

TEST(InputChecks, ImpossibleClassInformationIsRefused) {
  const std::string good = HolderXml();
  const std::string through_base = XmlOf(VtFrameObjectPtr(new Leaf));
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"a pointer sharing a value", Replaced(good, "object_id_reference=\"_2\"", "object_id_reference=\"_0\""),
       "object id 0 refers back to an object that a 'Leaf' pointer cannot share"},
      {"a pointer sharing a base part", Replaced(good, "object_id_reference=\"_2\"", "object_id_reference=\"_1\""),
       "object id 1 refers back to an object that a 'Leaf' pointer cannot share"},
      {"an object id that skips ahead", Replaced(good, "object_id=\"_2\"", "object_id=\"_7\""),
       "object id 7 where the next new object, 2, must follow"},
      {"a class id beyond the classes read", Replaced(good, "class_id_reference=\"1\" object_id=",
                                                      "class_id_reference=\"9\" object_id="),
       "class id 9 names none of the 4 classes read so far nor the next new one"},
      {"a class that the pointer cannot hold", Replaced(through_base, "\"Leaf\"", "\"Stranger\""),
       "a 'Stranger' cannot be held by a pointer to 'VtFrameObject'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = c.name == std::string("a class that the pointer cannot hold")
                                  ? ErrorOf<VtFrameObjectPtr>(c.text)
                                  : ErrorOf<Holder>(c.text);
    EXPECT_EQ(error, c.error);
  }
}

TEST(InputChecks, MalformedXmlIsAnExceptionOfTheRead) {
  const std::string good = HolderXml();
  const std::string end = "</boost_serialization>";
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"no closing root tag", good.substr(0, good.find(end)),
       "the XML document ends without its closing root tag"},
      {"a closing root tag cut short", good.substr(0, good.find(end) + 5),
       "the XML document's closing root tag is malformed"},
      {"a closing root tag of another name", Replaced(good, end, "</boost_serializatio>"),
       "the XML document's closing root tag is malformed"},
      {"text after the last element", Replaced(good, end, "x" + end),
       "the XML document holds text where an element or its closing root tag belongs"},
      {"an end tag longer than its element's name",
       Replaced(good, "<n>3</n>", "<n>3</nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn>"),
       "XML start/end tag mismatch - n"},
      {"a pointer's end tag that does not match", Replaced(good, "</px>", "</py>"),
       "XML start/end tag mismatch - px"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf<Holder>(c.text), c.error);
  }
}

TEST(InputChecks, DocumentEndCheckLeavesFurtherElementsToRead) {
  std::ostringstream out;
  {
    vantor::archive::xml_oarchive oa(out);
    const int32_t a = 1, b = 2;
    oa << vantor::serialization::make_nvp("a", a) << vantor::serialization::make_nvp("b", b);
  }
  std::istringstream in(out.str());
  vantor::archive::xml_iarchive ia(in);
  int32_t a = 0, b = 0;
  ia >> vantor::serialization::make_nvp("a", a) >> vantor::serialization::make_nvp("b", b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

}  // namespace
