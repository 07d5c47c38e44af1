// What the input archives refuse before Boost acts on it: class ids and
// object ids that the writer never produces, and malformed XML,
// each a clear exception (the process neither crashes nor terminates).  The
// binary archive runs the same checks (input_guard); the frame files that
// exercise them are in tests/fuzz.
#include <dataclasses/VtFrameObject.h>
#include <vantor/serialization.h>

#include <kerrow/testing/Archives.h>

#include <boost/serialization/weak_ptr.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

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

// An object that holds a pointer to itself, which the writer stores as a
// reference back to the object that holds it: the shared pointers' helper
// owns the object from then on, while it is still read.  The weak pointer is
// the usual form; a shared one keeps the object alive until it lets go of
// itself.  Live() lists the objects not yet freed.
template <template <class> class Pointer>
struct SelfHeld {
  SelfHeld() { Live().insert(this); }
  ~SelfHeld() { Live().erase(this); }
  static std::set<SelfHeld*>& Live() {
    static std::set<SelfHeld*> live;
    return live;
  }
  Pointer<SelfHeld> self;
  int32_t n = 0;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar & vantor::serialization::make_nvp("self", self);
    ar & vantor::serialization::make_nvp("n", n);
  }
};

namespace {

using kerrow::testing::BinaryOf;
using kerrow::testing::ReadBinary;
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

// Reads the binary and XML forms of an object that holds itself, and every
// prefix of them: each prefix is an exception, and the object is freed once
// (by the helper once a pointer inside it took it, else by the archive).
template <template <class> class Pointer>
void ExpectCutsOfSelfHeldFreedOnce() {
  typedef SelfHeld<Pointer> Knot;
  boost::shared_ptr<Knot> knot(new Knot);
  knot->self = knot;
  knot->n = 5;
  const std::string forms[] = {BinaryOf(knot), XmlOf(knot)};
  knot->self = Pointer<Knot>();
  knot.reset();
  for (int xml = 0; xml < 2; ++xml) {
    const std::string& whole = forms[xml];
    auto read = [xml](const std::string& input, boost::shared_ptr<Knot>& value) {
      if (xml)
        ReadXml(input, value);
      else
        ReadBinary(input, value);
    };
    {
      boost::shared_ptr<Knot> whole_read;
      read(whole, whole_read);
      ASSERT_TRUE(whole_read);
      EXPECT_EQ(boost::shared_ptr<Knot>(whole_read->self), whole_read);
      EXPECT_EQ(whole_read->n, 5);
      whole_read->self = Pointer<Knot>();
    }
    // A cut in the line breaks after the closing root tag leaves a whole document.
    const size_t end = xml ? whole.rfind('>') + 1 : whole.size();
    for (size_t size = 0; size < end; ++size) {
      SCOPED_TRACE((xml ? "XML cut at " : "binary cut at ") + std::to_string(size));
      {
        boost::shared_ptr<Knot> cut;
        EXPECT_THROW(read(whole.substr(0, size), cut), boost::archive::archive_exception);
      }
      // An object that holds itself through a shared pointer outlives a cut
      // read as it outlives a whole one: held by that pointer alone.
      for (Knot* left : std::set<Knot*>(Knot::Live())) {
        if constexpr (std::is_same<Pointer<Knot>, boost::shared_ptr<Knot> >::value) {
          EXPECT_EQ(left->self.get(), left);
          EXPECT_EQ(left->self.use_count(), 1);
          left->self.reset();
        }
      }
      EXPECT_TRUE(Knot::Live().empty());
    }
  }
}

TEST(InputChecks, CutObjectThatHoldsItselfIsFreedOnce) {
  {
    SCOPED_TRACE("weak pointer");
    ExpectCutsOfSelfHeldFreedOnce<boost::weak_ptr>();
  }
  {
    SCOPED_TRACE("shared pointer");
    ExpectCutsOfSelfHeldFreedOnce<boost::shared_ptr>();
  }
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
