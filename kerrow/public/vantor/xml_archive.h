#ifndef VANTOR_XML_ARCHIVE_H_INCLUDED
#define VANTOR_XML_ARCHIVE_H_INCLUDED

// The XML archives: Boost's XML archives under our own class names, except
// that a double is written in scientific notation with 17 digits after the
// decimal point (a float with 9), and the stream's earlier precision and
// format flags are restored after each value.  Reading checks the class
// information before Boost acts on it (<vantor/input_guard.h>), and a
// malformed document is an exception thrown by the read, never by the
// archive's destructor.
// Include <vantor/serialization.h> rather than this header.

#include <vantor/input_guard.h>

#include <boost/archive/detail/register_archive.hpp>

// Boost's XML archive headers also register Boost's own XML archives, and an
// exported class would then need its serialize instantiated for those too.
// Only our archives are registered.  (So include this header before any of
// Boost's XML archive headers.)
#pragma push_macro("BOOST_SERIALIZATION_REGISTER_ARCHIVE")
#undef BOOST_SERIALIZATION_REGISTER_ARCHIVE
#define BOOST_SERIALIZATION_REGISTER_ARCHIVE(Archive)
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#pragma pop_macro("BOOST_SERIALIZATION_REGISTER_ARCHIVE")

#include <ios>
#include <istream>
#include <ostream>
#include <vector>

namespace vantor {
namespace archive {

class xml_oarchive : public boost::archive::xml_oarchive_impl<xml_oarchive> {
  typedef boost::archive::xml_oarchive_impl<xml_oarchive> base;
  friend class boost::archive::detail::interface_oarchive<xml_oarchive>;
  friend class boost::archive::basic_xml_oarchive<xml_oarchive>;
  friend class boost::archive::save_access;

 public:
  explicit xml_oarchive(std::ostream& os, unsigned int flags = 0);
  ~xml_oarchive() override;

 protected:
  using base::save;
  void save(const double& t);
  void save(const float& t);

 private:
  template <class T>
  void save_scientific(const T& t, int digits);

  bool has_root_;  // the document has the root element (no no_header)
};

class xml_iarchive : public boost::archive::xml_iarchive_impl<xml_iarchive> {
  typedef boost::archive::xml_iarchive_impl<xml_iarchive> base;
  friend class boost::archive::detail::interface_iarchive<xml_iarchive>;
  friend class boost::archive::basic_xml_iarchive<xml_iarchive>;
  friend class boost::archive::load_access;

 public:
  explicit xml_iarchive(std::istream& is, unsigned int flags = 0);
  ~xml_iarchive() override;

  // The bytes that the input stream still holds (the parser may have read
  // ahead, so this bounds what is left to parse), or -1 when the stream
  // cannot tell.
  std::streamsize bytes_left();

  // Boost's serializers call these through the archive's own type.
  void register_basic_serializer(const detail::basic_iserializer& serializer) {
    guard_.register_basic_serializer(*this, serializer);
  }
  void load_object(void* t, const detail::basic_iserializer& serializer) {
    guard_.load_object(*this, t, serializer);
  }
  const detail::basic_pointer_iserializer* load_pointer(
      void*& t, const detail::basic_pointer_iserializer* declared, detail::pointer_finder finder) {
    // The end tag of the pointer's element is read before its object has an
    // owner, so that the object is freed when the tag is wrong.
    const bool named = !names_.empty() && names_.back();
    return guard_.load_pointer(*this, t, declared, finder, named ? &read_pointer_end_tag : nullptr);
  }
  template <class Helper>
  Helper& get_helper(void* const id = 0) {
    guard_.helper_requested();
    return base::template get_helper<Helper>(id);
  }

 protected:
  using base::load_override;
  void load_override(boost::archive::class_id_type& t);
  void load_override(boost::archive::class_name_type& t);
  void load_override(boost::archive::object_id_type& t);

  void load_start(const char* name);
  void load_end(const char* name);

 private:
  void end_element(const char* name);
  static void read_pointer_end_tag(detail::basic_iarchive& ar);
  // After the last element of the document, its closing root tag.
  void check_document_end();

  std::streamoff end_;  // where the input ends, or -1 when unknown
  detail::input_guard guard_;
  bool has_root_;       // the document has the root element (no no_header)
  unsigned int depth_;  // named elements open
  std::vector<const char*> names_;  // per element being read: its name, if it has tags
  bool end_tag_read_;  // the innermost element's end tag is read already
};

}  // namespace archive
}  // namespace vantor

BOOST_SERIALIZATION_REGISTER_ARCHIVE(vantor::archive::xml_oarchive)
BOOST_SERIALIZATION_REGISTER_ARCHIVE(vantor::archive::xml_iarchive)

#endif
