#ifndef VANTOR_COLLECTIONS_H_INCLUDED
#define VANTOR_COLLECTIONS_H_INCLUDED

// The framework's serializers of std::vector, std::map and std::pair (and
// the level of std::string).  Do not combine them with Boost's own
// boost/serialization/{vector,map,utility}.hpp: the overloads would clash.
//
// A vector or a map is a 32-bit unsigned "count", then one "item" per
// element, and nothing else.  A map entry is "first" then "second".
// Vectors, maps and entries carry class information (class version 0),
// except a vector of numbers (the waveform trace, vector<double>), which
// carries none; the binary archives write its elements with one write of
// n * sizeof(T) bytes.  In the binary archives the elements of a vector of a
// fixed-layout class (<vantor/fixed_layout.h>) after the class's first object
// in the archive go as their bare numbers, the bytes that Boost gives them.  Loading empties the
// collection first (a vector of numbers in a binary archive is resized
// instead), a map keeps the first of two equal keys (invalid input instead
// for an input archive with the flag unique_keys), and a count is never
// trusted for an allocation.
// Include <vantor/serialization.h> rather than this header.

#include <vantor/class_version.h>
#include <vantor/fixed_layout.h>
#include <vantor/portable_binary_archive.h>
#include <vantor/xml_archive.h>

#include <boost/mpl/int.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace vantor {
namespace detail {

// Elements that a vector stores as plain bytes, without class information.
template <class T>
struct is_bulk_element
    : std::integral_constant<bool, std::is_arithmetic<T>::value && !std::is_same<T, bool>::value> {};

inline std::uint32_t checked_count(std::size_t n) {
  if (n > 0xFFFFFFFFu)
    throw std::length_error("a collection of 4294967296 or more elements cannot be stored: "
                            "archive counts are 32-bit");
  return static_cast<std::uint32_t>(n);
}

template <class Archive>
std::streamsize bytes_left(Archive&) {
  return -1;
}
inline std::streamsize bytes_left(archive::portable_binary_iarchive& ar) { return ar.bytes_left(); }
inline std::streamsize bytes_left(archive::xml_iarchive& ar) { return ar.bytes_left(); }

// Refuses a count that the rest of the input cannot hold (every stored
// element takes at least one byte), before anything is allocated.  Gives the
// bytes left, -1 when the input cannot tell.
template <class Archive>
std::streamsize check_count(Archive& ar, std::uint32_t count) {
  const std::streamsize left = bytes_left(ar);
  if (left >= 0 && std::streamsize(count) > left)
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
  return left;
}

// Room to reserve for count elements: no more bytes than the input holds,
// or about a megabyte when it cannot tell.  A reserve that turns out short
// only means that the vector grows as usual.
inline std::size_t reserve_size(std::uint32_t count, std::streamsize left,
                                std::size_t element_size) {
  const std::size_t budget = left >= 0 ? std::size_t(left) : std::size_t(1) << 20;
  return std::min<std::size_t>(count, budget / element_size + 1);
}

// Vectors whose elements after the first may go as bare numbers.
template <class Archive, class T>
struct has_fixed_layout_form
    : std::integral_constant<bool, is_fixed_layout<T>::value &&
                                       (std::is_same<Archive, archive::portable_binary_oarchive>::value ||
                                        std::is_same<Archive, archive::portable_binary_iarchive>::value)> {};

// The bytes of one element in its bare form.
template <class T>
std::size_t fixed_layout_size() {
  static const std::size_t size = [] {
    fixed_layout_writer counter(nullptr);
    counter.write(T());
    return counter.buffered();
  }();
  return size;
}

// One element read through Boost and appended.
template <class Archive, class T, class A>
void load_item(Archive& ar, std::vector<T, A>& v) {
  T item;
  ar >> boost::serialization::make_nvp("item", item);
  v.push_back(std::move(item));
  if constexpr (!std::is_arithmetic<T>::value) ar.reset_object_address(&v.back(), &item);
}

// Sends the first object of a fixed-layout class in an archive through
// Boost, which writes or checks its class information, and returns whether
// the class goes bare from now on: its first object took no object id (none
// of its classes is tracked, so no object of it has one), and the archive
// was not asked for element_by_element.
template <class Archive, class First>
bool through_boost_first(Archive& ar, const std::type_info& type, First first) {
  const std::uint64_t ids = ar.object_ids();
  first();
  if (ar.object_ids() != ids || (ar.get_flags() & archive::element_by_element)) return false;
  ar.bare_classes().add(type);
  return true;
}

// n > 0 elements of fixed layout.
template <class T>
void save_fixed_layout(archive::portable_binary_oarchive& ar, const T* items, std::size_t n) {
  std::size_t i = 0;
  if (!ar.bare_classes().has(typeid(T)) &&
      !through_boost_first(ar, typeid(T),
                           [&] { ar << boost::serialization::make_nvp("item", items[i++]); })) {
    for (; i < n; ++i) ar << boost::serialization::make_nvp("item", items[i]);
    return;
  }
  fixed_layout_writer out(&ar);
  for (; i < n; ++i) out.write(items[i]);
  out.flush();
}

// Appends n > 0 elements of fixed layout, read as save_fixed_layout writes
// them.  The bare numbers arrive in bounded batches, so memory grows only
// with what the input delivers.
template <class T, class A>
void load_fixed_layout(archive::portable_binary_iarchive& ar, std::vector<T, A>& v,
                       std::size_t n) {
  if (!ar.bare_classes().has(typeid(T)) &&
      !through_boost_first(ar, typeid(T), [&] { load_item(ar, v); --n; })) {
    for (; n; --n) load_item(ar, v);
    return;
  }
  const std::size_t size = fixed_layout_size<T>();
  char buffer[16384];
  if (size > sizeof buffer) throw std::logic_error("an element of fixed layout outgrows the buffer");
  const std::streamsize left = ar.bytes_left();
  if (left >= 0 && std::uint64_t(n) * size > std::uint64_t(left))
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
  while (n) {
    const std::size_t batch = std::min(n, sizeof buffer / size);
    ar.load_binary(buffer, batch * size);
    fixed_layout_reader in(buffer, batch * size);
    for (std::size_t i = 0; i < batch; ++i) {
      v.emplace_back();
      in.read(v.back());
    }
    if (in.consumed() != batch * size)
      throw std::logic_error("an element of fixed layout changed its size");
    n -= batch;
  }
}

}  // namespace detail
}  // namespace vantor

namespace boost {
namespace serialization {

// A vector of numbers: no class information, never tracked.
template <class T, class A>
struct implementation_level_impl<const std::vector<T, A> > {
  typedef mpl::integral_c_tag tag;
  typedef mpl::int_<vantor::detail::is_bulk_element<T>::value ? object_serializable
                                                              : object_class_info>
      type;
  BOOST_STATIC_CONSTANT(int, value = type::value);
};
template <class T, class A>
struct tracking_level_impl<const std::vector<T, A> > {
  typedef mpl::integral_c_tag tag;
  typedef mpl::int_<vantor::detail::is_bulk_element<T>::value ? track_never : track_selectively>
      type;
  BOOST_STATIC_CONSTANT(int, value = type::value);
};

template <class Archive, class T, class A>
void save(Archive& ar, const std::vector<T, A>& v, const unsigned int /*version*/) {
  static_assert(!std::is_same<T, bool>::value, "std::vector<bool> is not serializable");
  const std::uint32_t count = vantor::detail::checked_count(v.size());
  ar << make_nvp("count", count);
  if constexpr (vantor::detail::is_bulk_element<T>::value &&
                vantor::archive::is_portable_binary<Archive>::value) {
    if (count) ar.save_binary(v.data(), std::size_t(count) * sizeof(T));
  } else if constexpr (vantor::detail::has_fixed_layout_form<Archive, T>::value) {
    if (count) vantor::detail::save_fixed_layout(ar, v.data(), count);
  } else {
    for (const T& item : v) ar << make_nvp("item", item);
  }
}

template <class Archive, class T, class A>
void load(Archive& ar, std::vector<T, A>& v, const unsigned int version) {
  static_assert(!std::is_same<T, bool>::value, "std::vector<bool> is not serializable");
  std::uint32_t count = 0;
  if constexpr (vantor::detail::is_bulk_element<T>::value &&
                vantor::archive::is_portable_binary<Archive>::value) {
    ar >> make_nvp("count", count);
    ar.load_contiguous(v, count);
  } else {
    vantor::check_class_version(version, 0, "std::vector");
    v.clear();
    ar >> make_nvp("count", count);
    const std::streamsize left = vantor::detail::check_count(ar, count);
    v.reserve(vantor::detail::reserve_size(count, left, sizeof(T)));
    if constexpr (vantor::detail::has_fixed_layout_form<Archive, T>::value) {
      if (count) vantor::detail::load_fixed_layout(ar, v, count);
    } else {
      for (std::uint32_t i = 0; i < count; ++i) vantor::detail::load_item(ar, v);
    }
  }
}

template <class Archive, class T, class A>
inline void serialize(Archive& ar, std::vector<T, A>& v, const unsigned int version) {
  split_free(ar, v, version);
}

template <class Archive, class F, class S>
inline void serialize(Archive& ar, std::pair<F, S>& p, const unsigned int version) {
  vantor::check_class_version(version, 0, "std::pair");
  typedef typename std::remove_const<F>::type first_type;
  ar & make_nvp("first", const_cast<first_type&>(p.first));
  ar & make_nvp("second", p.second);
}

template <class Archive, class K, class V, class C, class A>
void save(Archive& ar, const std::map<K, V, C, A>& m, const unsigned int /*version*/) {
  const std::uint32_t count = vantor::detail::checked_count(m.size());
  ar << make_nvp("count", count);
  for (const typename std::map<K, V, C, A>::value_type& item : m) ar << make_nvp("item", item);
}

template <class Archive, class K, class V, class C, class A>
void load(Archive& ar, std::map<K, V, C, A>& m, const unsigned int version) {
  vantor::check_class_version(version, 0, "std::map");
  m.clear();
  std::uint32_t count = 0;
  ar >> make_nvp("count", count);
  vantor::detail::check_count(ar, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    typename std::map<K, V, C, A>::value_type item;
    ar >> make_nvp("item", item);
    // A key already present keeps its first entry, or is damage where keys
    // must be unique.  Stored keys come in order, so the end is the right
    // hint.
    const std::size_t before = m.size();
    const auto where = m.insert(m.end(), std::move(item));
    if (m.size() != before)
      ar.reset_object_address(&where->second, &item.second);
    else if (ar.get_flags() & vantor::archive::unique_keys)
      boost::serialization::throw_exception(vantor::archive::invalid_input(
          "entry " + std::to_string(i) + " of " + std::to_string(count) +
          " in a map repeats the key of an earlier entry"));
  }
}

template <class Archive, class K, class V, class C, class A>
inline void serialize(Archive& ar, std::map<K, V, C, A>& m, const unsigned int version) {
  split_free(ar, m, version);
}

}  // namespace serialization
}  // namespace boost

#endif
