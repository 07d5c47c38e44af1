#include <quarnel/open.h>
#include <quarnel/StreamPosition.h>

#include <kerrow/VtLogging.h>

#include <boost/iostreams/device/file.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filter/zstd.hpp>
#include <boost/iostreams/operations.hpp>
#include <boost/shared_ptr.hpp>
#include <cerrno>
#include <cstring>
#include <vector>
#include <zstd.h>

namespace Vt {
namespace quarnel {

namespace {

enum Compression { NONE, GZIP, BZIP2, ZSTD };

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

Compression CompressionOf(const std::string& path) {
  if (EndsWith(path, ".gz")) return GZIP;
  if (EndsWith(path, ".bz2")) return BZIP2;
  if (EndsWith(path, ".zst")) return ZSTD;
  return NONE;
}

// Boost's zstd decompressor takes input that ends inside a compressed frame
// for a clean end, so a file cut short would just lose its last frames.  This
// one fails there.
class ZstdDecompressor {
 public:
  typedef char char_type;
  struct category : boost::iostreams::multichar_input_filter_tag,
                    boost::iostreams::closable_tag {};

  ZstdDecompressor() : state_(new State) {}

  template <class Source>
  std::streamsize read(Source& source, char* s, std::streamsize n) {
    State& st = *state_;
    ZSTD_outBuffer out = {s, static_cast<size_t>(n), 0};
    while (out.pos == 0) {
      if (st.in.pos == st.in.size && !st.output_pending) {
        const std::streamsize got =
            boost::iostreams::read(source, st.buffer.data(), st.buffer.size());
        if (got <= 0) {
          if (st.inside_frame) throw std::ios_base::failure("zstd data ends inside a frame");
          return -1;
        }
        st.in = ZSTD_inBuffer{st.buffer.data(), static_cast<size_t>(got), 0};
      }
      const size_t result = ZSTD_decompressStream(st.stream, &out, &st.in);
      if (ZSTD_isError(result))
        throw std::ios_base::failure(std::string("zstd error: ") + ZSTD_getErrorName(result));
      st.inside_frame = result != 0;  // 0: a frame is complete and flushed
      st.output_pending = out.pos == out.size;  // a full buffer may leave output behind
    }
    return static_cast<std::streamsize>(out.pos);
  }

  template <class Source>
  void close(Source&) {
    ZSTD_DCtx_reset(state_->stream, ZSTD_reset_session_only);
    state_->in = ZSTD_inBuffer{nullptr, 0, 0};
    state_->inside_frame = state_->output_pending = false;
  }

 private:
  struct State {
    State()
        : stream(ZSTD_createDStream()), buffer(ZSTD_DStreamInSize()), in{nullptr, 0, 0},
          inside_frame(false), output_pending(false) {
      if (!stream) throw std::bad_alloc();
    }
    ~State() { ZSTD_freeDStream(stream); }
    ZSTD_DStream* stream;
    std::vector<char> buffer;
    ZSTD_inBuffer in;
    bool inside_frame;
    bool output_pending;
  };
  boost::shared_ptr<State> state_;  // the stream keeps a copy of the filter
};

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
  switch (CompressionOf(path)) {
    case GZIP: stream.push(boost::iostreams::gzip_decompressor()); break;
    case BZIP2: stream.push(boost::iostreams::bzip2_decompressor()); break;
    case ZSTD: stream.push(ZstdDecompressor()); break;
    case NONE: break;
  }
  stream.push(file);
  ResetStreamPosition(stream, path);
}

void open(boost::iostreams::filtering_ostream& stream, const std::string& path) {
  stream.reset();
  stream.clear();
  errno = 0;
  boost::iostreams::file_sink file(path, std::ios_base::out | std::ios_base::trunc |
                                             std::ios_base::binary);
  if (!file.is_open()) {
    log_fatal("Cannot open file '%s' for writing: %s", path.c_str(),
              errno ? std::strerror(errno) : "unknown error");
  }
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
