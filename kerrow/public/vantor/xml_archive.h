#ifndef VANTOR_XML_ARCHIVE_H_INCLUDED
#define VANTOR_XML_ARCHIVE_H_INCLUDED

// The XML archives: Boost's XML archives under our own class names, except
// that a double is written in scientific notation with 17 digits after the
// decimal point (a float with 9), and the stream's earlier precision and
// format flags are restored after each value.
// Include <vantor/serialization.h> rather than this header.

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

 private:
  std::streamoff end_;  // where the input ends, or -1 when unknown
};

}  // namespace archive
}  // namespace vantor

BOOST_SERIALIZATION_REGISTER_ARCHIVE(vantor::archive::xml_oarchive)
BOOST_SERIALIZATION_REGISTER_ARCHIVE(vantor::archive::xml_iarchive)

#endif
