#include <quarnel/open.h>
#include <quarnel/StreamPosition.h>

#include "Compression.h"
#include "OutputFile.h"

#include <kerrow/VtLogging.h>

#include <boost/iostreams/device/file.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filter/zstd.hpp>
#include <boost/iostreams/operations.hpp>
#include <boost/shared_ptr.hpp>
#include <bzlib.h>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>
#include <zlib.h>
#include <zstd.h>

namespace Vt {
namespace quarnel {

namespace {

// The decoders of one kind of unit for UnitDecompressor.  Decode decodes what
// it can of [in, in_end) into [out, out_end), moves both on, and throws with
// the library's reason when the data is damaged; BetweenUnits says whether
// the input taken so far ends with a whole unit (or nothing).
class GzipDecoder {
 public:
  static const char* Unit() { return "gzip data ends inside a member"; }
  GzipDecoder() : stream_(), between_units_(true) {
    if (inflateInit2(&stream_, 15 + 16) != Z_OK) throw std::bad_alloc();  // 16: gzip only
  }
  ~GzipDecoder() { inflateEnd(&stream_); }
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  void Decode(const char*& in, const char* in_end, char*& out, char* out_end) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    stream_.avail_in = Piece(in_end - in);
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = Piece(out_end - out);
    const int result = inflate(&stream_, Z_NO_FLUSH);
    if (reinterpret_cast<const char*>(stream_.next_in) != in) between_units_ = false;
    in = reinterpret_cast<const char*>(stream_.next_in);
    out = reinterpret_cast<char*>(stream_.next_out);
    if (result == Z_STREAM_END) {
      inflateReset(&stream_);  // a next member may follow
      between_units_ = true;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {  // Z_BUF_ERROR: needs more input
      throw std::ios_base::failure(std::string("gzip error: ") +
                                   (stream_.msg ? stream_.msg : "damaged data"));
    }
  }
  bool BetweenUnits() const { return between_units_; }
  void Reset() {
    inflateReset(&stream_);
    between_units_ = true;
  }

 private:
  z_stream stream_;
  bool between_units_;
};

class Bzip2Decoder {
 public:
  static const char* Unit() { return "bzip2 data ends inside a stream"; }
  Bzip2Decoder() : stream_(), between_units_(true) { Start(); }
  ~Bzip2Decoder() { BZ2_bzDecompressEnd(&stream_); }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  void Decode(const char*& in, const char* in_end, char*& out, char* out_end) {
    stream_.next_in = const_cast<char*>(in);
    stream_.avail_in = Piece(in_end - in);
    stream_.next_out = out;
    stream_.avail_out = Piece(out_end - out);
    const int result = BZ2_bzDecompress(&stream_);
    if (stream_.next_in != in) between_units_ = false;
    in = stream_.next_in;
    out = stream_.next_out;
    if (result == BZ_STREAM_END) {
      Reset();  // a next stream may follow
    } else if (result != BZ_OK) {
      throw std::ios_base::failure("bzip2 error " + std::to_string(result) +
                                   (result == BZ_DATA_ERROR || result == BZ_DATA_ERROR_MAGIC
                                        ? ": damaged data"
                                        : ""));
    }
  }
  bool BetweenUnits() const { return between_units_; }
  void Reset() {
    // bzip2 has no reset: a decompressor of its own for each stream.
    BZ2_bzDecompressEnd(&stream_);
    Start();
    between_units_ = true;
  }

 private:
  void Start() {
    stream_ = bz_stream();
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  bz_stream stream_;
  bool between_units_;
};

class ZstdDecoder {
 public:
  static const char* Unit() { return "zstd data ends inside a frame"; }
  ZstdDecoder() : stream_(ZSTD_createDStream()), between_units_(true) {
    if (!stream_) throw std::bad_alloc();
  }
  ~ZstdDecoder() { ZSTD_freeDStream(stream_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  void Decode(const char*& in, const char* in_end, char*& out, char* out_end) {
    ZSTD_inBuffer input = {in, static_cast<size_t>(in_end - in), 0};
    ZSTD_outBuffer output = {out, static_cast<size_t>(out_end - out), 0};
    const size_t result = ZSTD_decompressStream(stream_, &output, &input);
    in += input.pos;
    out += output.pos;
    if (ZSTD_isError(result))
      throw std::ios_base::failure(std::string("zstd error: ") + ZSTD_getErrorName(result));
    if (input.pos || output.pos) between_units_ = result == 0;  // 0: a frame is complete and flushed
  }
  bool BetweenUnits() const { return between_units_; }
  void Reset() {
    ZSTD_DCtx_reset(stream_, ZSTD_reset_session_only);
    between_units_ = true;
  }

 private:
  ZSTD_DStream* stream_;
  bool between_units_;
};

// Decodes a file of units one after the other (gzip members, bzip2 streams,
// zstd frames).  Boost's decompressors are no use here: its zstd one takes
// input that ends inside a frame for a clean end, and its gzip and bzip2 ones
// drop what they decoded in the call that meets damage, so a frame whole on
// disk before a unit cut short would be lost.  This one hands out everything
// decoded before it reports damage, and fails when the input ends inside a
// unit.
template <class Decoder>
class UnitDecompressor {
 public:
  typedef char char_type;
  struct category : boost::iostreams::multichar_input_filter_tag,
                    boost::iostreams::closable_tag {};

  UnitDecompressor() : state_(new State) {}

  template <class Source>
  std::streamsize read(Source& source, char* s, std::streamsize n) {
    State& st = *state_;
    if (st.damage) std::rethrow_exception(st.damage);
    char* out = s;
    while (out == s) {
      if (st.in == st.in_end && !st.output_pending) {
        const std::streamsize got =
            boost::iostreams::read(source, st.buffer.data(), st.buffer.size());
        if (got <= 0) {
          if (!st.decoder.BetweenUnits()) throw std::ios_base::failure(Decoder::Unit());
          return -1;
        }
        st.in = st.buffer.data();
        st.in_end = st.in + got;
      }
      try {
        st.decoder.Decode(st.in, st.in_end, out, s + n);
      } catch (...) {
        if (out == s) throw;
        st.damage = std::current_exception();  // reported at the next read
      }
      st.output_pending = out == s + n;  // a full buffer may leave output behind
    }
    return static_cast<std::streamsize>(out - s);
  }

  template <class Source>
  void close(Source&) {
    state_->decoder.Reset();
    state_->in = state_->in_end = nullptr;
    state_->output_pending = false;
    state_->damage = nullptr;
  }

 private:
  struct State {
    State() : buffer(1 << 17), in(nullptr), in_end(nullptr), output_pending(false) {}
    Decoder decoder;
    std::vector<char> buffer;
    const char* in;
    const char* in_end;
    bool output_pending;
    std::exception_ptr damage;
  };
  boost::shared_ptr<State> state_;  // the stream keeps a copy of the filter
};

// Writes through OutputFile, whose failures throw, where Boost's file_sink
// would let a compressor's close retry a failed write for ever.
class CheckedFileSink {
 public:
  typedef char char_type;
  struct category : boost::iostreams::sink_tag, boost::iostreams::closable_tag {};

  explicit CheckedFileSink(const std::string& path) : file_(new OutputFile(path)) {}
  std::streamsize write(const char* s, std::streamsize n) {
    file_->Write(s, static_cast<size_t>(n));
    return n;
  }
  void close() { file_->Close(); }

 private:
  boost::shared_ptr<OutputFile> file_;  // the stream keeps a copy of the sink
};

// A writer killed before its first unit leaves an empty file, which holds no
// frames rather than a damaged compressed stream.
bool IsEmptyFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::file_size(path, error) == 0 && !error;
}

}  // namespace

void open(boost::iostreams::filtering_istream& stream, const std::string& path) {
  stream.reset();
  stream.clear();
  errno = 0;
  boost::iostreams::file_source file(path, std::ios_base::in | std::ios_base::binary);
  if (!file.is_open()) {
    log_fatal("Cannot open file '%s' for reading: %s", path.c_str(),
              errno ? std::strerror(errno) : "unknown error");
  }
  // Boost's default buffers (128 bytes after a filter) make reading a
  // compressed file a string of tiny reads.
  const std::streamsize buffer = 1 << 16;
  switch (IsEmptyFile(path) ? NONE : CompressionOf(path)) {
    case GZIP: stream.push(UnitDecompressor<GzipDecoder>(), buffer); break;
    case BZIP2: stream.push(UnitDecompressor<Bzip2Decoder>(), buffer); break;
    case ZSTD: stream.push(UnitDecompressor<ZstdDecoder>(), buffer); break;
    case NONE: break;
  }
  stream.push(file, buffer);
  ResetStreamPosition(stream, path);
}

void open(boost::iostreams::filtering_ostream& stream, const std::string& path) {
  stream.reset();
  stream.clear();
  CheckedFileSink file(path);
  switch (CompressionOf(path)) {
    case GZIP: stream.push(boost::iostreams::gzip_compressor()); break;
    case BZIP2: stream.push(boost::iostreams::bzip2_compressor()); break;
    case ZSTD: stream.push(boost::iostreams::zstd_compressor()); break;
    case NONE: break;
  }
  stream.push(file);
  ResetStreamPosition(stream, path);
}

}  // namespace quarnel
}  // namespace Vt
