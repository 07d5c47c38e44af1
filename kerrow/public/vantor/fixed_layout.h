#ifndef VANTOR_FIXED_LAYOUT_H_INCLUDED
#define VANTOR_FIXED_LAYOUT_H_INCLUDED

// Classes of fixed layout: a class whose stored form is the same list of
// numbers for every object and every class version that it reads (numbers,
// and members that are themselves of fixed layout; no strings, collections,
// pointers, bools or enums written as such).  In a binary archive an object
// of such a class is, after the class's first object, nothing but those
// numbers: Boost writes a class's information once, at its first object, and
// an untracked object carries no id.  So the vectors of <vantor/collections.h>
// send the first object of the class in an archive through Boost, which
// writes or reads and checks the class information, and copy the numbers of
// all later ones through a buffer with the writer and reader below, which
// run the class's own serialize (with the running class version).  Where
// the first object took an object id (a tracked class), every object goes
// through Boost.
// Opting in, header (beside the class, at global scope):
//   VT_FIXED_LAYOUT(VtThing)
// source, instead of VT_SERIALIZABLE(VtThing):
//   VT_FIXED_LAYOUT_SERIALIZABLE(VtThing)
// Members of class type must have opted in as well.
// Include <vantor/serialization.h> rather than this header.

#include <boost/archive/archive_exception.hpp>
#include <boost/mpl/bool.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/serialization.hpp>
#include <boost/serialization/throw_exception.hpp>
#include <boost/serialization/version.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace vantor {

template <class T>
struct is_fixed_layout : std::false_type {};

namespace archive {
class portable_binary_oarchive;
}

namespace detail {

// The fixed-layout classes that an archive writes or reads as bare numbers
// from now on: their class information has passed, and they carry no ids.
class bare_classes {
 public:
  bool has(const std::type_info& type) const {
    return std::find(types_.begin(), types_.end(), &type) != types_.end();
  }
  void add(const std::type_info& type) { types_.push_back(&type); }

 private:
  std::vector<const std::type_info*> types_;
};

template <class T>
constexpr bool is_fixed_layout_number() {
  typedef typename std::remove_cv<T>::type U;
  static_assert(!std::is_same<U, bool>::value && !std::is_enum<U>::value,
                "a class of fixed layout writes bools and enums through a plain integer");
  static_assert(std::is_arithmetic<U>::value || is_fixed_layout<U>::value,
                "a member of a class of fixed layout must be a number or of fixed layout");
  return std::is_arithmetic<U>::value;
}

// Writes the numbers of fixed-layout objects into a buffer that it hands to
// a portable binary archive when full and at flush.
class fixed_layout_writer {
 public:
  typedef boost::mpl::bool_<true> is_saving;
  typedef boost::mpl::bool_<false> is_loading;

  // To flush into: an archive, or null to only count (buffer overruns throw).
  explicit fixed_layout_writer(archive::portable_binary_oarchive* archive) : archive_(archive), size_(0) {}
  ~fixed_layout_writer() = default;  // flush explicitly: flushing can throw
  fixed_layout_writer(const fixed_layout_writer&) = delete;
  fixed_layout_writer& operator=(const fixed_layout_writer&) = delete;

  template <class T>
  void write(const T& object) {
    *this & object;
  }
  void flush();
  std::size_t buffered() const { return size_; }

  template <class T>
  fixed_layout_writer& operator&(const boost::serialization::nvp<T>& item) {
    return *this & item.value();
  }
  template <class T>
  fixed_layout_writer& operator&(T& value) {
    if constexpr (is_fixed_layout_number<T>()) {
      if (size_ + sizeof(T) > sizeof buffer_) flush();
      std::memcpy(buffer_ + size_, &value, sizeof(T));
      size_ += sizeof(T);
    } else {
      typedef typename std::remove_cv<T>::type U;
      boost::serialization::serialize_adl(*this, const_cast<U&>(value),
                                          boost::serialization::version<U>::value);
    }
    return *this;
  }
  template <class T>
  fixed_layout_writer& operator<<(const T& value) {
    return *this & value;
  }

 private:
  archive::portable_binary_oarchive* archive_;
  std::size_t size_;
  char buffer_[16384];
};

// Reads the numbers of fixed-layout objects from a block of bytes.  Running
// past its end is an input error.
class fixed_layout_reader {
 public:
  typedef boost::mpl::bool_<false> is_saving;
  typedef boost::mpl::bool_<true> is_loading;

  fixed_layout_reader(const char* data, std::size_t size) : data_(data), size_(size), at_(0) {}

  template <class T>
  void read(T& object) {
    *this & object;
  }
  std::size_t consumed() const { return at_; }

  template <class T>
  fixed_layout_reader& operator&(const boost::serialization::nvp<T>& item) {
    return *this & item.value();
  }
  template <class T>
  fixed_layout_reader& operator&(T& value) {
    if constexpr (is_fixed_layout_number<T>()) {
      if (sizeof(T) > size_ - at_)
        boost::serialization::throw_exception(boost::archive::archive_exception(
            boost::archive::archive_exception::input_stream_error));
      std::memcpy(&value, data_ + at_, sizeof(T));
      at_ += sizeof(T);
    } else {
      boost::serialization::serialize_adl(*this, value, boost::serialization::version<T>::value);
    }
    return *this;
  }
  template <class T>
  fixed_layout_reader& operator>>(T& value) {
    return *this & value;
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t at_;
};

}  // namespace detail
}  // namespace vantor

#define VT_FIXED_LAYOUT(T) \
  namespace vantor {       \
  template <>              \
  struct is_fixed_layout<T> : std::true_type {}; \
  }

#endif
