#ifndef KERROW_TESTING_FRAMEREFERENCE_H_INCLUDED
#define KERROW_TESTING_FRAMEREFERENCE_H_INCLUDED

// The straightforward frame writer that VtFrame::save must match byte for
// byte: every payload serialised element by element into a string of its
// own, the frame assembled in one growing string, then written.  Tests
// compare the two; benchmarks time them side by side.

#include <kerrow/VtFrame.h>
#include <vantor/serialization.h>

#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/serialization/extended_type_info_typeid.hpp>
#include <boost/serialization/singleton.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <zlib.h>

namespace kerrow {
namespace testing {

// The bytes of obj as the frame stores them, element by element.
inline std::string ReferencePayload(const VtFrameObjectConstPtr& obj) {
  std::string payload;
  {
    boost::iostreams::stream<boost::iostreams::back_insert_device<std::string> > out(payload);
    {
      vantor::archive::portable_binary_oarchive archive(out, vantor::archive::element_by_element);
      archive << obj;
    }
    out.flush();
  }
  return payload;
}

// The frame's bytes: its stop, its own objects, and the checksum.
inline std::string ReferenceFrameBytes(const VtFrame& frame) {
  const auto put = [](std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  };
  std::string bytes("VtFr");
  put(bytes, 1, 2);
  bytes.push_back(frame.GetStop().id());
  const size_t count_at = bytes.size();
  put(bytes, 0, 4);
  uint32_t count = 0;
  for (const std::string& key : frame.keys()) {
    if (frame.IsForeign(key)) continue;
    const VtFrameObjectConstPtr obj = frame.Get(key);
    const boost::serialization::extended_type_info* type =
        boost::serialization::singleton<
            boost::serialization::extended_type_info_typeid<VtFrameObject> >::get_const_instance()
            .get_derived_extended_type_info(*obj);
    if (!type || !type->get_key()) throw std::logic_error("no export key for " + key);
    const std::string export_key = type->get_key();
    const std::string payload = ReferencePayload(obj);
    put(bytes, key.size(), 4);
    bytes += key;
    put(bytes, export_key.size(), 4);
    bytes += export_key;
    put(bytes, payload.size(), 8);
    bytes += payload;
    ++count;
  }
  for (int i = 0; i < 4; ++i) bytes[count_at + i] = static_cast<char>((count >> (8 * i)) & 0xff);
  put(bytes, crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                     bytes.size()),
      4);
  return bytes;
}

}  // namespace testing
}  // namespace kerrow

#endif
