#include <quarnel/UnitWriter.h>

#include "Compression.h"
#include "OutputFile.h"

#include <kerrow/VtLogging.h>

#include <algorithm>
#include <bzlib.h>
#include <new>
#include <stdexcept>
#include <zlib.h>
#include <zstd.h>

namespace Vt {
namespace quarnel {

// Turns one unit's bytes, given in pieces, into a self-contained compressed
// unit.  The settings are those of the Boost.Iostreams compressors that wrote
// whole files as one unit, so a unit compresses as well as such a file did.
class UnitWriter::Encoder {
 public:
  virtual ~Encoder() {}
  // Starts a unit, dropping what is left of one not finished.
  virtual void Begin() = 0;
  // Compresses from [data, data + size) into [out, out + room), advancing
  // all four, until the input is taken (with finish: and the unit ended,
  // which it returns true for) or out is full.  A failure throws with the
  // library's reason.
  virtual bool Compress(const char*& data, size_t& size, char*& out, size_t& room,
                        bool finish) = 0;
};

namespace {

// The unit goes to the file in chunks of this size.
const size_t kChunk = 1u << 16;

// The loop of zlib's and bzip2's compressors, whose streams have the same
// fields: call(last) compresses what the stream is given (last: the rest of
// the unit's input) and returns the library's result; ended(result) tells
// whether the unit has ended, and throws on a failure.
template <class Stream, class Call, class Ended>
bool Run(Stream& stream, const char*& data, size_t& size, char*& out, size_t& room, bool finish,
         Call call, Ended ended) {
  while (finish || size > 0) {
    stream.next_in = reinterpret_cast<decltype(stream.next_in)>(const_cast<char*>(data));
    stream.next_out = reinterpret_cast<decltype(stream.next_out)>(out);
    stream.avail_in = Piece(size);
    stream.avail_out = Piece(room);
    const unsigned in = stream.avail_in, given = stream.avail_out;
    const int result = call(finish && in == size);
    data += in - stream.avail_in;
    size -= in - stream.avail_in;
    out += given - stream.avail_out;
    room -= given - stream.avail_out;
    if (ended(result)) return true;
    if (room == 0) break;
  }
  return false;
}

class GzipEncoder : public UnitWriter::Encoder {
 public:
  GzipEncoder() : stream_() {
    // 15 window bits + 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();  // the only way it can fail here
  }
  ~GzipEncoder() override { deflateEnd(&stream_); }

  void Begin() override { deflateReset(&stream_); }

  bool Compress(const char*& data, size_t& size, char*& out, size_t& room, bool finish) override {
    return Run(
        stream_, data, size, out, room, finish,
        [this](bool last) { return deflate(&stream_, last ? Z_FINISH : Z_NO_FLUSH); },
        [this](int result) {
          if (result != Z_OK && result != Z_STREAM_END)
            throw std::runtime_error(std::string("zlib error: ") +
                                     (stream_.msg ? stream_.msg : "unknown"));
          return result == Z_STREAM_END;
        });
  }

 private:
  z_stream stream_;
};

class Bzip2Encoder : public UnitWriter::Encoder {
 public:
  ~Bzip2Encoder() override { BZ2_bzCompressEnd(&stream_); }

  void Begin() override {
    // bzip2 has no reset: each stream needs a compressor of its own.
    BZ2_bzCompressEnd(&stream_);
    stream_ = bz_stream();
    if (BZ2_bzCompressInit(&stream_, 9, 0, 30) != BZ_OK) throw std::bad_alloc();
  }

  bool Compress(const char*& data, size_t& size, char*& out, size_t& room, bool finish) override {
    return Run(
        stream_, data, size, out, room, finish,
        [this](bool last) { return BZ2_bzCompress(&stream_, last ? BZ_FINISH : BZ_RUN); },
        [this](int result) {
          if (result == BZ_STREAM_END) {
            BZ2_bzCompressEnd(&stream_);
            return true;
          }
          if (result != BZ_RUN_OK && result != BZ_FINISH_OK)
            throw std::runtime_error("libbz2 error " + std::to_string(result));
          return false;
        });
  }

 private:
  bz_stream stream_ = {};  // ending a stream never begun, or ended, does nothing
};

class ZstdEncoder : public UnitWriter::Encoder {
 public:
  ZstdEncoder() : context_(ZSTD_createCCtx()) {
    if (!context_) throw std::bad_alloc();
    ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, 3);
  }
  ~ZstdEncoder() override { ZSTD_freeCCtx(context_); }

  void Begin() override { ZSTD_CCtx_reset(context_, ZSTD_reset_session_only); }

  bool Compress(const char*& data, size_t& size, char*& out, size_t& room, bool finish) override {
    ZSTD_inBuffer input = {data, size, 0};
    ZSTD_outBuffer output = {out, room, 0};
    bool ended = false;
    while (finish || input.pos < input.size) {
      const size_t left = ZSTD_compressStream2(context_, &output, &input,
                                               finish ? ZSTD_e_end : ZSTD_e_continue);
      if (ZSTD_isError(left))
        throw std::runtime_error(std::string("zstd error: ") + ZSTD_getErrorName(left));
      ended = finish && left == 0;
      if (ended || output.pos == output.size) break;
    }
    data += input.pos;
    size -= input.pos;
    out += output.pos;
    room -= output.pos;
    return ended;
  }

 private:
  ZSTD_CCtx* context_;
};

}  // namespace

UnitWriter::UnitWriter(const std::string& path)
    : file_(new OutputFile(path)), chunk_(new char[kChunk]), used_(0), empty_(true) {
  switch (CompressionOf(path)) {
    case GZIP: encoder_.reset(new GzipEncoder); break;
    case BZIP2: encoder_.reset(new Bzip2Encoder); break;
    case ZSTD: encoder_.reset(new ZstdEncoder); break;
    case NONE: break;
  }
}

UnitWriter::~UnitWriter() {}

void UnitWriter::Write(const char* data, size_t size) {
  BeginUnit();
  Append(data, size);
  EndUnit();
}

void UnitWriter::BeginUnit() {
  used_ = 0;
  if (encoder_) {
    try {
      encoder_->Begin();
    } catch (const std::exception& e) {
      log_fatal("Cannot compress data for '%s': %s", GetPath().c_str(), e.what());
    }
  }
}

void UnitWriter::Append(const char* data, size_t size) {
  if (encoder_) return Encode(data, size, false);
  // Gathered into whole chunks: fewer writes than pieces, which come small too.
  while (size > 0) {
    if (used_ == kChunk) Flush();
    const size_t n = std::min(size, kChunk - used_);
    std::copy(data, data + n, chunk_.get() + used_);
    used_ += n;
    data += n;
    size -= n;
  }
}

void UnitWriter::EndUnit() {
  if (encoder_) Encode(nullptr, 0, true);
  // Written even when empty, so that a unit on a failed or closed file fails.
  Flush();
}

void UnitWriter::Encode(const char* data, size_t size, bool finish) {
  for (;;) {
    if (used_ == kChunk) Flush();
    char* out = chunk_.get() + used_;
    size_t room = kChunk - used_;
    bool ended = false;
    try {
      ended = encoder_->Compress(data, size, out, room, finish);
    } catch (const std::exception& e) {
      log_fatal("Cannot compress data for '%s': %s", GetPath().c_str(), e.what());
    }
    used_ = kChunk - room;
    if (finish ? ended : size == 0) return;
  }
}

void UnitWriter::Flush() {
  const size_t size = used_;
  used_ = 0;
  empty_ = false;  // also when the write fails: Close then adds nothing
  file_->Write(chunk_.get(), size);
}

void UnitWriter::Close() {
  if (empty_ && encoder_) Write(nullptr, 0);
  file_->Close();
}

const std::string& UnitWriter::GetPath() const { return file_->GetPath(); }

}  // namespace quarnel
}  // namespace Vt
