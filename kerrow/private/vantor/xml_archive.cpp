// The XML archives: Boost's XML archive implementation, instantiated for our
// classes.
#include <vantor/xml_archive.h>

#include "stream_extent.h"

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_xml_iarchive.ipp>
#include <boost/archive/impl/basic_xml_oarchive.ipp>
#include <boost/archive/impl/xml_iarchive_impl.ipp>
#include <boost/archive/impl/xml_oarchive_impl.ipp>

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

xml_oarchive::xml_oarchive(std::ostream& os, unsigned int flags) : base(os, flags) {
  if (0 == (flags & boost::archive::no_header)) init();
}

xml_oarchive::~xml_oarchive() {}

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

xml_iarchive::xml_iarchive(std::istream& is, unsigned int flags) : base(is, flags), end_(-1) {
  end_ = detail::stream_end(*is.rdbuf());
  if (0 == (flags & boost::archive::no_header)) init();
}

xml_iarchive::~xml_iarchive() {}

std::streamsize xml_iarchive::bytes_left() { return detail::stream_bytes_left(*is.rdbuf(), end_); }

}  // namespace archive
}  // namespace vantor
