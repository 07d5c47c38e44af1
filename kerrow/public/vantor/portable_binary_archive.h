#ifndef VANTOR_PORTABLE_BINARY_ARCHIVE_H_INCLUDED
#define VANTOR_PORTABLE_BINARY_ARCHIVE_H_INCLUDED

// The portable binary archives: every number is written as the bytes that
// hold it in memory (little-endian on every machine we build for), fields
// follow one another with nothing between them, and there is no archive
// header.  Class information (tracking flag, class version, object ids) is
// Boost's binary encoding; strings and collections carry 32-bit counts.
// Include <vantor/serialization.h> rather than this header.

#include <vantor/fixed_layout.h>
#include <vantor/input_guard.h>

#include <boost/archive/binary_iarchive_impl.hpp>
#include <boost/archive/binary_oarchive_impl.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/predef/other/endian.h>

#include <algorithm>
#include <cstdint>
#include <ios>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <type_traits>

#if !BOOST_ENDIAN_LITTLE_BYTE
#error "the portable binary archives copy numbers byte for byte and need a little-endian machine"
#endif

namespace vantor {
namespace archive {

// Archive flag: every element of a vector goes through Boost's machinery,
// also where <vantor/fixed_layout.h> allows the bulk form that gives the same
// bytes.  The reference that tests and benchmarks compare the bulk form with.
const unsigned int element_by_element = boost::archive::flags_last << 1;
// Archive flag for input: a map that holds one key twice is invalid input,
// rather than reading back with the first of the two entries.  Frame files
// read their objects so: a saved map holds each key once.
const unsigned int unique_keys = boost::archive::flags_last << 2;

class portable_binary_oarchive
    : public boost::archive::binary_oarchive_impl<portable_binary_oarchive, char,
                                                  std::char_traits<char> > {
  typedef boost::archive::binary_oarchive_impl<portable_binary_oarchive, char,
                                               std::char_traits<char> >
      base;
  friend class boost::archive::detail::interface_oarchive<portable_binary_oarchive>;
  friend class boost::archive::basic_binary_oarchive<portable_binary_oarchive>;
  friend class boost::archive::basic_binary_oprimitive<portable_binary_oarchive, char,
                                                       std::char_traits<char> >;
  friend class boost::archive::save_access;

 public:
  explicit portable_binary_oarchive(std::ostream& os, unsigned int flags = 0);
  explicit portable_binary_oarchive(std::streambuf& sb, unsigned int flags = 0);

  // How many object ids the archive has written: Boost gives one to every
  // object of a tracked class.
  std::uint64_t object_ids() const { return object_ids_; }
  detail::bare_classes& bare_classes() { return bare_; }

 protected:
  using base::save;
  // A 32-bit length, then the characters.
  void save(const std::string& s);
  void save(const boost::archive::object_id_type& id);
  void save(const boost::archive::object_reference_type& id);

 private:
  std::uint64_t object_ids_ = 0;
  detail::bare_classes bare_;
};

class portable_binary_iarchive
    : public boost::archive::binary_iarchive_impl<portable_binary_iarchive, char,
                                                  std::char_traits<char> > {
  typedef boost::archive::binary_iarchive_impl<portable_binary_iarchive, char,
                                               std::char_traits<char> >
      base;
  friend class boost::archive::detail::interface_iarchive<portable_binary_iarchive>;
  friend class boost::archive::basic_binary_iarchive<portable_binary_iarchive>;
  friend class boost::archive::basic_binary_iprimitive<portable_binary_iarchive, char,
                                                       std::char_traits<char> >;
  friend class boost::archive::load_access;

 public:
  explicit portable_binary_iarchive(std::istream& is, unsigned int flags = 0);
  explicit portable_binary_iarchive(std::streambuf& sb, unsigned int flags = 0);

  // The bytes that the input still holds, or -1 when the stream cannot tell
  // (it cannot seek, like a decompressing stream).  A memory buffer or a
  // file can tell.
  std::streamsize bytes_left();

  // Sets c (a vector of numbers or a string) to n elements read with one
  // read of n * sizeof(element) bytes.  A count that the input cannot hold
  // fails before anything is allocated; on a stream of unknown length c
  // grows a bounded chunk at a time, so a damaged count never allocates more
  // than the input actually delivers.
  template <class Container>
  void load_contiguous(Container& c, std::uint32_t n);

  // How many object ids the archive has read: Boost reads one for every
  // object of a class that the input declares tracked.
  std::uint64_t object_ids() const { return object_ids_; }
  detail::bare_classes& bare_classes() { return bare_; }

  // The first pointer read must point to an object of this class: a frame
  // names each object's class before its payload.
  void expect_pointer_class(const boost::serialization::extended_type_info& type) {
    guard_.expect_pointer_class(type);
  }

  // Boost's serializers call these through the archive's own type.
  void register_basic_serializer(const detail::basic_iserializer& serializer) {
    guard_.register_basic_serializer(*this, serializer);
  }
  void load_object(void* t, const detail::basic_iserializer& serializer) {
    guard_.load_object(*this, t, serializer);
  }
  const detail::basic_pointer_iserializer* load_pointer(
      void*& t, const detail::basic_pointer_iserializer* declared, detail::pointer_finder finder) {
    return guard_.load_pointer(*this, t, declared, finder);
  }
  template <class Helper>
  Helper& get_helper(void* const id = 0) {
    guard_.helper_requested();
    return base::template get_helper<Helper>(id);
  }

 protected:
  using base::load;
  void load(std::string& s);
  // A damaged byte must not become a bool that is neither true nor false.
  void load(bool& b);
  void load(boost::archive::tracking_type& t);
  void load(boost::archive::object_id_type& id);

  using base::load_override;
  void load_override(boost::archive::class_id_type& t);
  void load_override(boost::archive::class_name_type& t);
  void load_override(boost::archive::object_id_type& t);

 private:
  void init_end();
  [[noreturn]] static void throw_input_error();

  std::streamoff end_;  // where the input ends, or -1 when unknown
  std::uint64_t object_ids_ = 0;
  detail::bare_classes bare_;
  detail::input_guard guard_;
};

// Archives whose numbers and arrays of numbers are raw bytes.
template <class Archive>
struct is_portable_binary : std::false_type {};
template <>
struct is_portable_binary<portable_binary_oarchive> : std::true_type {};
template <>
struct is_portable_binary<portable_binary_iarchive> : std::true_type {};

template <class Container>
void portable_binary_iarchive::load_contiguous(Container& c, std::uint32_t n) {
  typedef typename Container::value_type value_type;
  static_assert(std::is_arithmetic<value_type>::value, "only numbers are copied as bytes");
  const std::uint64_t bytes = std::uint64_t(n) * sizeof(value_type);
  const std::streamsize left = bytes_left();
  if (left >= 0) {
    if (bytes > std::uint64_t(left)) throw_input_error();
    c.resize(n);
    if (n) load_binary(&c[0], bytes);
    return;
  }
  const std::size_t chunk = std::max<std::size_t>(1, (std::size_t(1) << 20) / sizeof(value_type));
  c.clear();
  while (c.size() < n) {
    const std::size_t old = c.size();
    const std::size_t add = std::min<std::size_t>(chunk, n - old);
    c.resize(old + add);
    load_binary(&c[old], add * sizeof(value_type));
  }
}

}  // namespace archive
}  // namespace vantor

BOOST_SERIALIZATION_REGISTER_ARCHIVE(vantor::archive::portable_binary_oarchive)
BOOST_SERIALIZATION_REGISTER_ARCHIVE(vantor::archive::portable_binary_iarchive)

#endif
