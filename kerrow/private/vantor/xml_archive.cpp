// The XML archives: Boost's XML archive implementation, instantiated for our
// classes.
#include <vantor/xml_archive.h>

#include "stream_extent.h"

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_xml_iarchive.ipp>
#include <boost/archive/impl/basic_xml_oarchive.ipp>
#include <boost/archive/impl/xml_iarchive_impl.ipp>
#include <boost/archive/impl/xml_oarchive_impl.ipp>

#include <boost/archive/xml_archive_exception.hpp>

#include <exception>
#include <iomanip>

namespace boost {
namespace archive {
template class basic_xml_oarchive<vantor::archive::xml_oarchive>;
template class xml_oarchive_impl<vantor::archive::xml_oarchive>;
template class basic_xml_iarchive<vantor::archive::xml_iarchive>;
template class xml_iarchive_impl<vantor::archive::xml_iarchive>;
namespace detail {
template class archive_serializer_map<vantor::archive::xml_oarchive>;
template class archive_serializer_map<vantor::archive::xml_iarchive>;
}  // namespace detail
}  // namespace archive
}  // namespace boost

namespace vantor {
namespace archive {

// Boost's destructor closes the root element through the archive's own
// type, which is gone by then; this one closes it while it still exists.
xml_oarchive::xml_oarchive(std::ostream& os, unsigned int flags)
    : base(os, flags | boost::archive::no_header),
      has_root_(0 == (flags & boost::archive::no_header)) {
  if (has_root_) init();
}

xml_oarchive::~xml_oarchive() {
  if (has_root_ && std::uncaught_exceptions() == 0) windup();
}

template <class T>
void xml_oarchive::save_scientific(const T& t, int digits) {
  if (os.fail())
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::output_stream_error));
  const std::ios_base::fmtflags flags = os.flags();
  const std::streamsize precision = os.precision();
  os << std::scientific << std::setprecision(digits) << t;
  os.flags(flags);
  os.precision(precision);
}

void xml_oarchive::save(const double& t) { save_scientific(t, 17); }
void xml_oarchive::save(const float& t) { save_scientific(t, 9); }

// Boost's destructor reads the closing root tag and throws if it is missing,
// which ends the process; so Boost is told there is no root element, and this
// archive reads the root's tags itself.
xml_iarchive::xml_iarchive(std::istream& is, unsigned int flags)
    : base(is, flags | boost::archive::no_header),
      end_(-1),
      has_root_(0 == (flags & boost::archive::no_header)),
      depth_(0),
      end_tag_read_(false) {
  end_ = detail::stream_end(*is.rdbuf());
  if (has_root_) init();
}

xml_iarchive::~xml_iarchive() {}

void xml_iarchive::load_override(boost::archive::class_id_type& t) {
  base::load_override(t);
  guard_.check(t);
}

void xml_iarchive::load_override(boost::archive::class_name_type& t) {
  base::load_override(t);
  guard_.check(t);
}

void xml_iarchive::load_override(boost::archive::object_id_type& t) {
  base::load_override(t);
  guard_.check(t);
}

void xml_iarchive::load_start(const char* name) {
  base::load_start(name);
  names_.push_back(name);
  if (name) ++depth_;
}

void xml_iarchive::load_end(const char* name) {
  const bool read = end_tag_read_;
  end_tag_read_ = false;
  if (!names_.empty()) names_.pop_back();
  if (name && !read) end_element(name);
}

void xml_iarchive::read_pointer_end_tag(detail::basic_iarchive& ar) {
  xml_iarchive& self = static_cast<xml_iarchive&>(ar);
  self.end_element(self.names_.back());
  self.end_tag_read_ = true;
}

// Boost's own version compares the end tag with name by reading name at the
// end tag's length, past the end of a shorter name.
void xml_iarchive::end_element(const char* name) {
  if (!gimpl->parse_end_tag(is))
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
  if (--depth_ == 0) {
    check_document_end();  // the outermost element is not checked by name
    return;
  }
  if (0 == (get_flags() & boost::archive::no_xml_tag_checking) && gimpl->rv.object_name != name)
    boost::serialization::throw_exception(boost::archive::xml_archive_exception(
        boost::archive::xml_archive_exception::xml_archive_tag_mismatch, name));
}

void xml_iarchive::check_document_end() {
  if (!has_root_) return;
  const char* const missing = "the XML document ends without its closing root tag";
  is >> std::ws;
  if (is.peek() == std::char_traits<char>::eof())
    boost::serialization::throw_exception(invalid_input(missing));
  if (is.peek() != '<')
    boost::serialization::throw_exception(
        invalid_input("the XML document holds text where an element or its closing root tag belongs"));
  // Another element may follow; an end tag can only be the root's.
  is.get();
  const int next = is.peek();
  is.unget();
  if (!is)
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
  if (next == std::char_traits<char>::eof())
    boost::serialization::throw_exception(invalid_input(missing));
  if (next != '/') return;
  bool closed = false;
  try {
    closed = gimpl->windup(is) && gimpl->rv.object_name == "boost_serialization";
  } catch (const boost::archive::archive_exception&) {
    // the input ends inside the tag
  }
  if (!closed)
    boost::serialization::throw_exception(
        invalid_input("the XML document's closing root tag is malformed"));
}

std::streamsize xml_iarchive::bytes_left() { return detail::stream_bytes_left(*is.rdbuf(), end_); }

}  // namespace archive
}  // namespace vantor
