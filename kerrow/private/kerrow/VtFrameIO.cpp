// Frame files.
//
// A frame file is a sequence of frames and nothing else: the end of the last
// frame is the end of the file, so files can be concatenated and a reader can
// tell a clean end by peeking.  One frame, every number little-endian:
//
//   4 bytes         start marker "VtFr"
//   uint16          format version (1)
//   1 byte          stop character
//   uint32          number of objects
//   per object, in key order:
//     uint32, bytes   key
//     uint32, bytes   export key: the key under which the object's type is registered
//     uint64, bytes   payload: the object written as boost::shared_ptr<const VtFrameObject>
//                     into a portable binary archive of its own
//   uint32          CRC-32 of every byte of the frame before it
//
// Only a frame's own objects are written; foreign ones belong to the frame
// they came from and are mixed in again on reading.
//
// Loading reads the whole frame and checks the checksum before it
// deserialises anything, so damage is reported as damage rather than as
// whatever a damaged payload would make of itself.  Payloads arrive in bounded
// chunks: a damaged length costs no more memory than the stream really holds.

#include <kerrow/VtFrame.h>
#include <kerrow/VtFrameFile.h>
#include <kerrow/VtLogging.h>
#include <kerrow/VtParameter.h>
#include <quarnel/StreamPosition.h>
#include <vantor/serialization.h>

#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/stream_buffer.hpp>
#include <boost/serialization/extended_type_info.hpp>
#include <boost/serialization/extended_type_info_typeid.hpp>
#include <boost/serialization/singleton.hpp>
#include <algorithm>
#include <memory>
#include <streambuf>
#include <cinttypes>
#include <cstring>
#include <set>
#include <zlib.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <stdexcept>

namespace {

const char kStartMarker[4] = {'V', 't', 'F', 'r'};
const uint16_t kFormatVersion = 1;
// Keys and export keys are names; anything longer is damage.
const uint32_t kMaxKeyLength = 1u << 16;
// Each payload names its class by the export key, and Boost's archives
// refuse longer class names.
const size_t kMaxExportKeyLength = BOOST_SERIALIZATION_MAX_KEY_SIZE - 1;
const uint64_t kMaxObjects = UINT32_MAX;  // the count is a uint32
const size_t kChunk = 1u << 20;

// Why a frame cannot be read; load adds where.
struct FrameError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void PutNumber(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void PutText(std::string& out, const std::string& text) {
  PutNumber(out, text.size(), 4);
  out += text;
}

// CRC-32 (the common one: reflected, polynomial 0xEDB88320), by zlib's table
// code, and where the processor multiplies without carries, by folding 64
// bytes at a time with such multiplications and a final Barrett reduction:
// about three times faster again.  Reading and writing a frame otherwise
// spend a good part of their time here.
#if defined(__x86_64__)
// Folds len >= 64 bytes (a multiple of 16) into crc, the register as the
// algorithm keeps it (zlib's value inverted).
__attribute__((target("pclmul,sse4.1")))
uint32_t FoldCrc32(const unsigned char* buf, size_t len, uint32_t crc) {
  alignas(16) static const uint64_t k1k2[2] = {0x0154442bd4ull, 0x01c6e41596ull};
  alignas(16) static const uint64_t k3k4[2] = {0x01751997d0ull, 0x00ccaa009eull};
  alignas(16) static const uint64_t k5k0[2] = {0x0163cd6124ull, 0x0000000000ull};
  alignas(16) static const uint64_t poly[2] = {0x01db710641ull, 0x01f7011641ull};
  __m128i x0, x1, x2, x3, x4, x5, x6, x7, x8, y5, y6, y7, y8;
  x1 = _mm_loadu_si128((const __m128i*)(buf + 0x00));
  x2 = _mm_loadu_si128((const __m128i*)(buf + 0x10));
  x3 = _mm_loadu_si128((const __m128i*)(buf + 0x20));
  x4 = _mm_loadu_si128((const __m128i*)(buf + 0x30));
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
  x0 = _mm_load_si128((const __m128i*)k1k2);
  buf += 64;
  len -= 64;
  while (len >= 64) {
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
    x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
    x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
    x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
    y5 = _mm_loadu_si128((const __m128i*)(buf + 0x00));
    y6 = _mm_loadu_si128((const __m128i*)(buf + 0x10));
    y7 = _mm_loadu_si128((const __m128i*)(buf + 0x20));
    y8 = _mm_loadu_si128((const __m128i*)(buf + 0x30));
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), y5);
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), y6);
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), y7);
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), y8);
    buf += 64;
    len -= 64;
  }
  x0 = _mm_load_si128((const __m128i*)k3k4);
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);
  while (len >= 16) {
    x2 = _mm_loadu_si128((const __m128i*)buf);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    buf += 16;
    len -= 16;
  }
  x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  x3 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_srli_si128(x1, 8);
  x1 = _mm_xor_si128(x1, x2);
  x0 = _mm_loadl_epi64((const __m128i*)k5k0);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, x3);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  x0 = _mm_load_si128((const __m128i*)poly);
  x2 = _mm_and_si128(x1, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
  x2 = _mm_and_si128(x2, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return uint32_t(_mm_extract_epi32(x1, 1));
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

class Crc32 {
 public:
  void process_bytes(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
    if (size >= 64 && HasCarrylessMultiply()) {
      const size_t folded = size & ~size_t(15);
      value_ = ~FoldCrc32(bytes, folded, ~uint32_t(value_));
      bytes += folded;
      size -= folded;
    }
#endif
    value_ = crc32_z(value_, bytes, size);
  }
  uint32_t checksum() const { return static_cast<uint32_t>(value_); }

 private:
  uLong value_ = crc32_z(0L, Z_NULL, 0);
};

// A key short enough for a message: its first 60 bytes, cut between
// characters, and "..." when that is not all of it.
std::string Abbreviated(const std::string& key) {
  if (key.size() <= 64) return key;
  size_t n = 60;
  while (n > 0 && (static_cast<unsigned char>(key[n]) & 0xc0) == 0x80) --n;
  return key.substr(0, n) + "...";
}

// The registered export key of the object's own type, or null.
const char* ExportKeyOf(const VtFrameObject& object) {
  const boost::serialization::extended_type_info* type =
      boost::serialization::singleton<
          boost::serialization::extended_type_info_typeid<VtFrameObject> >::get_const_instance()
          .get_derived_extended_type_info(object);
  return type ? type->get_key() : nullptr;
}

// Where a frame's payloads are serialised before the frame is written: blocks
// of a fixed size, so that the bytes are never copied to grow and the memory
// stays within a block of what the payloads hold.  Up to a megabyte of blocks
// stays with the thread for the next frame, so that writing frame after frame
// does not fetch fresh memory from the system each time.
class PayloadBuffer : public std::streambuf {
 public:
  static const size_t kBlock = 1u << 16;

  ~PayloadBuffer() override {
    std::vector<std::unique_ptr<char[]> >& spare = Spare();
    for (std::unique_ptr<char[]>& block : blocks_)
      if (spare.size() < kSpareBlocks) spare.push_back(std::move(block));
  }

  size_t size() const { return full_blocks_ * kBlock + (pptr() - pbase()); }

  // Calls emit(data, size) on every piece of the bytes [from, to), in order.
  template <class Emit>
  void ForEach(size_t from, size_t to, Emit emit) const {
    while (from < to) {
      const size_t block = from / kBlock, offset = from % kBlock;
      const size_t n = std::min(to - from, kBlock - offset);
      emit(blocks_[block].get() + offset, n);
      from += n;
    }
  }

 protected:
  int_type overflow(int_type c) override {
    if (pptr() == epptr()) {
      if (pbase()) ++full_blocks_;
      std::vector<std::unique_ptr<char[]> >& spare = Spare();
      if (spare.empty()) {
        blocks_.emplace_back(new char[kBlock]);
      } else {
        blocks_.push_back(std::move(spare.back()));
        spare.pop_back();
      }
      setp(blocks_.back().get(), blocks_.back().get() + kBlock);
    }
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

 private:
  static const size_t kSpareBlocks = 16;
  static std::vector<std::unique_ptr<char[]> >& Spare() {
    thread_local std::vector<std::unique_ptr<char[]> > spare;
    return spare;
  }

  std::vector<std::unique_ptr<char[]> > blocks_;
  size_t full_blocks_ = 0;
};

// Serialises the object into buffer as boost::shared_ptr<const VtFrameObject>
// in a portable binary archive of its own.
void Serialise(const VtFrameObjectConstPtr& object, PayloadBuffer& buffer) {
  vantor::archive::portable_binary_oarchive archive(buffer);
  archive << object;
}

// Reads one frame's bytes, keeping count and checksum of what it consumed.
class FrameInput {
 public:
  explicit FrameInput(std::istream& is) : is_(is), consumed_(0) {}

  void Read(char* out, size_t n, const std::string& what) {
    is_.read(out, n);
    const size_t got = static_cast<size_t>(is_.gcount());
    crc_.process_bytes(out, got);
    consumed_ += got;
    if (got != n) throw FrameError("the stream ends inside " + what);
  }

  uint64_t Number(int bytes, const std::string& what) {
    unsigned char raw[8];
    Read(reinterpret_cast<char*>(raw), bytes, what);
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | raw[i];
    return value;
  }

  std::string Text(const std::string& what) {
    const uint64_t length = Number(4, "the length of " + what);
    if (length > kMaxKeyLength)
      throw FrameError(what + " claims a length of " + std::to_string(length) + " bytes");
    std::string text(length, '\0');
    if (length) Read(&text[0], length, what);
    return text;
  }

  // Reads a payload of the given length into out, or past it when out is null.
  void Payload(uint64_t length, std::string* out, const std::string& what) {
    char scratch[4096];
    for (uint64_t done = 0; done < length;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(length - done, out ? kChunk : sizeof scratch));
      if (out) {
        const size_t old = out->size();
        out->resize(old + n);
        Read(&(*out)[old], n, what);
      } else {
        Read(scratch, n, what);
      }
      done += n;
    }
  }

  uint32_t checksum() const { return crc_.checksum(); }
  uint64_t consumed() const { return consumed_; }

 private:
  std::istream& is_;
  uint64_t consumed_;
  Crc32 crc_;
};

// Lets errors of the stream's own devices (a decompressor finding corrupt
// data) surface as exceptions with their text instead of a silent bad state.
class BadBitThrows {
 public:
  explicit BadBitThrows(std::istream& is) : is_(is), saved_(is.exceptions()) {
    is_.exceptions(saved_ | std::ios_base::badbit);
  }
  ~BadBitThrows() {
    try {
      is_.exceptions(saved_);
    } catch (...) {
    }
  }

 private:
  std::istream& is_;
  std::ios_base::iostate saved_;
};

struct LoadedObject {
  std::string key;
  std::string export_key;
  uint64_t length = 0;  // of the payload
  bool kept = false;    // the payload was read in (not skipped)
  std::string payload;
};

VtFrameObjectConstPtr Deserialise(const LoadedObject& item) {
  const boost::serialization::extended_type_info* type =
      boost::serialization::extended_type_info::find(item.export_key.c_str());
  if (!type)
    throw FrameError("object '" + item.key + "' has the unknown export key '" +
                     item.export_key + "'; load the project that defines its class first " +
                     "(import its Python extension, or load_project)");
  // A seekable memory buffer: the archive can tell how much input is left
  // and refuses counts that it cannot hold.
  boost::iostreams::stream_buffer<boost::iostreams::array_source> in(item.payload.data(),
                                                                     item.payload.size());
  VtFrameObjectPtr object;
  try {
    // A saved map holds each key once: a repeat is damage.
    vantor::archive::portable_binary_iarchive archive(in, vantor::archive::unique_keys);
    // The export key, not the payload, chooses the class that is read.
    archive.expect_pointer_class(*type);
    archive >> object;
  } catch (const std::exception& e) {
    throw FrameError("object '" + item.key + "' (" + item.export_key +
                     ") cannot be deserialised: " + e.what());
  }
  if (!object) throw FrameError("object '" + item.key + "' is null");
  if (in.sgetc() != std::char_traits<char>::eof())
    throw FrameError("object '" + item.key + "' (" + item.export_key +
                     ") leaves bytes of its payload unread");
  return object;
}

}  // namespace

void VtFrame::save(std::ostream& os, const std::vector<std::string>& skip) const {
  // Every payload is serialised before the first byte is written, so that a
  // failure leaves the stream as it was.
  struct Written {
    const std::string* key;
    const char* export_key;
    size_t end;  // where its payload ends in the buffer
  };
  std::vector<Written> written;
  PayloadBuffer payloads;
  for (const auto& item : objects_) {
    if (item.second.foreign) continue;
    if (std::find(skip.begin(), skip.end(), item.first) != skip.end()) continue;
    const VtFrameObject& object = *item.second.object;
    const char* export_key = ExportKeyOf(object);
    if (!export_key)
      log_fatal("Cannot write the object under '%s': its type %s has no registered export key.",
                item.first.c_str(), kerrow::parameter::TypeName(typeid(object)).c_str());
    // What the reader would refuse is not written.
    if (item.first.size() > kMaxKeyLength)
      log_fatal("Cannot write the object under '%s': its key is %zu bytes long, and a frame "
                "file holds keys of at most %" PRIu32 " bytes.",
                Abbreviated(item.first).c_str(), item.first.size(), kMaxKeyLength);
    const size_t export_key_length = std::strlen(export_key);
    if (export_key_length > kMaxExportKeyLength)
      log_fatal("Cannot write the object under '%s': the export key of its type %s is %zu bytes "
                "long, and a frame file holds export keys of at most %zu bytes.",
                Abbreviated(item.first).c_str(),
                kerrow::parameter::TypeName(typeid(object)).c_str(), export_key_length,
                kMaxExportKeyLength);
    Serialise(item.second.object, payloads);
    written.push_back(Written{&item.first, export_key, payloads.size()});
  }
  if (written.size() > kMaxObjects)
    log_fatal("Cannot write a %s frame of %zu objects: a frame file holds at most %" PRIu64
              " objects in a frame.",
              stop_.str().c_str(), written.size(), kMaxObjects);

  Crc32 crc;
  const auto emit = [&os, &crc](const char* data, size_t size) {
    crc.process_bytes(data, size);
    os.write(data, size);
  };
  std::string bytes(kStartMarker, sizeof kStartMarker);
  PutNumber(bytes, kFormatVersion, 2);
  bytes.push_back(stop_.id());
  PutNumber(bytes, written.size(), 4);
  size_t begin = 0;
  for (const Written& object : written) {
    PutText(bytes, *object.key);
    PutText(bytes, object.export_key);
    PutNumber(bytes, object.end - begin, 8);
    emit(bytes.data(), bytes.size());
    bytes.clear();
    payloads.ForEach(begin, object.end, emit);
    begin = object.end;
  }
  emit(bytes.data(), bytes.size());  // the start of a frame without objects
  bytes.clear();
  PutNumber(bytes, crc.checksum(), 4);
  os.write(bytes.data(), bytes.size());
  if (!os) {
    const std::string& name = Vt::quarnel::GetStreamPosition(os).name;
    log_fatal("Cannot write a %s frame to %s: the stream failed.", stop_.str().c_str(),
              name.empty() ? "a frame stream" : ("'" + name + "'").c_str());
  }
}

namespace {

// One frame as its bytes give it, checked: each object is listed, and its
// payload is kept where the reader asked for it.
struct RawFrame {
  char stop = 0;
  std::vector<LoadedObject> objects;
};

// Reads the frame that starts here into raw; bytes that are not a frame
// throw FrameError.  Returns the frame's length in bytes.
uint64_t ReadRawFrame(std::istream& is, const std::vector<std::string>& skip, bool keep_payloads,
                      bool verify_checksum, RawFrame& raw) {
  FrameInput input(is);
  char marker[sizeof kStartMarker];
  input.Read(marker, sizeof marker, "the start marker");
  if (!std::equal(marker, marker + sizeof marker, kStartMarker))
    throw FrameError("no frame starts here (wrong start marker)");
  const uint64_t version = input.Number(2, "the format version");
  if (version != kFormatVersion)
    throw FrameError("format version " + std::to_string(version) + " is not supported");
  input.Read(&raw.stop, 1, "the stop");
  const uint64_t count = input.Number(4, "the object count");

  for (uint64_t i = 0; i < count; ++i) {
    LoadedObject item;
    item.key = input.Text("the key of object " + std::to_string(i));
    item.export_key = input.Text("the export key of '" + item.key + "'");
    item.length = input.Number(8, "the payload length of '" + item.key + "'");
    item.kept = keep_payloads && std::find(skip.begin(), skip.end(), item.key) == skip.end();
    input.Payload(item.length, item.kept ? &item.payload : nullptr,
                  "the payload of '" + item.key + "'");
    raw.objects.push_back(std::move(item));
  }
  const uint32_t computed = input.checksum();
  const uint64_t stored = input.Number(4, "the checksum");
  if (verify_checksum && stored != computed)
    throw FrameError(VtLoggingStringF("checksum mismatch (stored %08" PRIx64 ", computed %08x)",
                                      stored, computed));
  return input.consumed();
}

// The keys of a frame whose bytes are whole, checked.
void CheckKeys(const RawFrame& raw) {
  std::set<std::string> seen;
  for (size_t i = 0; i < raw.objects.size(); ++i) {
    const std::string& key = raw.objects[i].key;
    if (key.empty()) throw FrameError("object " + std::to_string(i) + " has an empty key");
    if (!seen.insert(key).second) throw FrameError("the key '" + key + "' appears twice");
  }
}

// Where a frame is in its stream, and its length.
struct FrameAt {
  uint64_t index;
  uint64_t offset;
  uint64_t bytes;
};

// Reads the frame that starts at the stream's position (ReadRawFrame's
// arguments) and runs use(raw, at) on it, unless the stream ends
// cleanly there (false).  Whatever either throws becomes the fatal error that
// names the file, the frame index and the byte offset.  Once the frame's
// bytes are read whole, the position moves past them whatever their contents
// are.  Damage before that loses the position: every later read repeats its
// error rather than read on from inside the damage.
template <class Use>
bool ReadFrameAt(std::istream& is, const std::vector<std::string>& skip, bool keep_payloads,
                 bool verify_checksum, Use use) {
  Vt::quarnel::StreamPosition& position = Vt::quarnel::GetStreamPosition(is);
  FrameAt at{position.frames, position.offset, 0};
  try {
    if (!position.damage.empty()) throw FrameError(position.damage);
    if (is.bad()) throw FrameError("the stream has failed before");
    RawFrame raw;
    try {
      BadBitThrows throws(is);
      if (is.peek() == std::char_traits<char>::eof()) return false;
      at.bytes = ReadRawFrame(is, skip, keep_payloads, verify_checksum, raw);
      position.offset += at.bytes;
      ++position.frames;
    } catch (const std::exception& e) {
      position.damage = e.what();
      throw;
    }
    CheckKeys(raw);
    use(raw, at);
  } catch (const std::exception& e) {
    const std::string where =
        position.name.empty() ? std::string("a frame stream") : "'" + position.name + "'";
    log_fatal("Cannot read frame index %" PRIu64 " at byte offset %" PRIu64 " of %s: %s",
              at.index, at.offset, where.c_str(), e.what());
  }
  return true;
}

}  // namespace

bool VtFrame::load(std::istream& is, const std::vector<std::string>& skip,
                   bool verify_checksums) {
  VtFrame loaded;
  const bool read = ReadFrameAt(is, skip, true, verify_checksums,
                                [&](const RawFrame& raw, const FrameAt&) {
    loaded.SetStop(Stream(raw.stop));
    for (const LoadedObject& item : raw.objects)
      if (item.kept) loaded.Put(item.key, Deserialise(item));
  });
  if (!read) return false;
  stop_ = loaded.stop_;
  objects_.swap(loaded.objects_);
  return true;
}

bool ListFrame(std::istream& is, VtFrameListing& listing) {
  VtFrameListing listed;
  const bool read = ReadFrameAt(is, {}, false, true,
                                [&](const RawFrame& raw, const FrameAt& at) {
    listed.stop = VtFrame::Stream(raw.stop);
    listed.index = at.index;
    listed.offset = at.offset;
    listed.bytes = at.bytes;
    for (const LoadedObject& item : raw.objects) {
      VtFrameListing::Entry entry;
      entry.key = item.key;
      entry.export_key = item.export_key;
      entry.bytes = item.length;
      entry.stop = listed.stop;
      listed.entries.push_back(std::move(entry));
    }
  });
  if (!read) return false;
  listing = std::move(listed);
  return true;
}
