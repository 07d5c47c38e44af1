// The portable binary archives: Boost's binary archive implementation,
// instantiated for our classes.
#include <vantor/portable_binary_archive.h>

#include <vantor/collections.h>

#include "stream_extent.h"

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>
#include <boost/archive/impl/basic_binary_oarchive.ipp>
#include <boost/archive/impl/basic_binary_oprimitive.ipp>

#include <cstdint>
#include <stdexcept>

namespace boost {
namespace archive {
// These explicit instantiations compile the member bodies from the included Boost implementation
// files in this file, for these two archive types.
template class basic_binary_oprimitive<vantor::archive::portable_binary_oarchive, char,
                                       std::char_traits<char> >;
template class basic_binary_oarchive<vantor::archive::portable_binary_oarchive>;
template class basic_binary_iprimitive<vantor::archive::portable_binary_iarchive, char,
                                       std::char_traits<char> >;
template class basic_binary_iarchive<vantor::archive::portable_binary_iarchive>;
namespace detail {
template class archive_serializer_map<vantor::archive::portable_binary_oarchive>;
template class archive_serializer_map<vantor::archive::portable_binary_iarchive>;
}  // namespace detail
}  // namespace archive
}  // namespace boost

namespace vantor {
namespace archive {

namespace {
// No header, and the stream's locale stays as it is: bytes are bytes.
const unsigned int kFixedFlags = boost::archive::no_header | boost::archive::no_codecvt;
}  // namespace

// Both constructors OR kFixedFlags into the caller's flags, so a header or stream codecvt can
// never be switched on, while any other flag passed in is kept.
portable_binary_oarchive::portable_binary_oarchive(std::ostream& os, unsigned int flags)
    : base(os, flags | kFixedFlags) {}

portable_binary_oarchive::portable_binary_oarchive(std::streambuf& sb, unsigned int flags)
    : base(sb, flags | kFixedFlags) {}

// A string is written as a 32-bit count and then its raw bytes; the size goes through
// checked_count before it is narrowed, and an empty string writes only the count, with no
// save_binary call.
void portable_binary_oarchive::save(const std::string& s) {
  const std::uint32_t n = detail::checked_count(s.size());
  save(n);
  if (n) save_binary(s.data(), n);
}

// Object ids and object references both add to object_ids_, so the counter holds their total.
void portable_binary_oarchive::save(const boost::archive::object_id_type& id) {
  ++object_ids_;
  base::save(id);
}

void portable_binary_oarchive::save(const boost::archive::object_reference_type& id) {
  ++object_ids_;
  base::save(id);
}

// end_ is -1 until init_end asks stream_end for the stream's end, which stays -1 when the buffer
// cannot seek; bytes_left then reports -1 too.
portable_binary_iarchive::portable_binary_iarchive(std::istream& is, unsigned int flags)
    : base(is, flags | kFixedFlags), end_(-1) {
  init_end();
}

portable_binary_iarchive::portable_binary_iarchive(std::streambuf& sb, unsigned int flags)
    : base(sb, flags | kFixedFlags), end_(-1) {
  init_end();
}

void portable_binary_iarchive::init_end() { end_ = detail::stream_end(m_sb); }

std::streamsize portable_binary_iarchive::bytes_left() {
  return detail::stream_bytes_left(m_sb, end_);
}

void portable_binary_iarchive::throw_input_error() {
  boost::serialization::throw_exception(
      boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
}

// This mirrors save: a 32-bit count and then that many bytes, which load_contiguous puts into s.
void portable_binary_iarchive::load(std::string& s) {
  std::uint32_t n = 0;
  load(n);
  load_contiguous(s, n);
}

// A bool is one byte, and only 0 or 1 is accepted: a byte of 2 throws input_stream_error instead
// of reading as true.
void portable_binary_iarchive::load(bool& b) {
  std::uint8_t byte = 0;
  load(byte);
  if (byte > 1) throw_input_error();
  b = byte != 0;
}

// The tracking flag goes through the strict bool load, so the same 0-or-1 rule holds for it.
void portable_binary_iarchive::load(boost::archive::tracking_type& t) {
  bool tracked = false;
  load(tracked);
  t = boost::archive::tracking_type(tracked);
}

void portable_binary_iarchive::load(boost::archive::object_id_type& id) {
  ++object_ids_;
  base::load(id);
}

// Each class id, class name and object id is passed to guard_.check right after the base class has
// read it, before the load goes on.
void portable_binary_iarchive::load_override(boost::archive::class_id_type& t) {
  base::load_override(t);
  guard_.check(t);
}

void portable_binary_iarchive::load_override(boost::archive::class_name_type& t) {
  base::load_override(t);
  guard_.check(t);
}

void portable_binary_iarchive::load_override(boost::archive::object_id_type& t) {
  base::load_override(t);
  guard_.check(t);
}

}  // namespace archive

namespace detail {

// With nothing buffered this returns, even with no archive. Buffered bytes with no archive raise
// logic_error. Otherwise the bytes go out through save_binary, and size_ returns to 0 for the next
// object.
void fixed_layout_writer::flush() {
  if (!size_) return;
  if (!archive_) throw std::logic_error("an object of fixed layout overflows the counting buffer");
  archive_->save_binary(buffer_, size_);
  size_ = 0;
}

}  // namespace detail
}  // namespace vantor
