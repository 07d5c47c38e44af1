#include <quarnel/UnitWriter.h>

#include "Compression.h"
#include "OutputFile.h"

#include <kerrow/VtLogging.h>

#include <bzlib.h>
#include <new>
#include <stdexcept>
#include <zlib.h>
#include <zstd.h>

namespace Vt {
namespace quarnel {

// Turns one unit's bytes into a self-contained compressed unit.  The
// settings are those of the Boost.Iostreams compressors that wrote whole
// files as one unit, so a unit compresses as well as such a file did.
class UnitWriter::Encoder {
 public:
  virtual ~Encoder() {}
  // Replaces out with the unit; a failure throws with the library's reason.
  virtual void Encode(const char* data, size_t size, std::vector<char>& out) = 0;
};

namespace {

class GzipEncoder : public UnitWriter::Encoder {
 public:
  GzipEncoder() : stream_() {
    // 15 window bits + 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();  // the only way it can fail here
  }
  ~GzipEncoder() override { deflateEnd(&stream_); }

  void Encode(const char* data, size_t size, std::vector<char>& out) override {
    deflateReset(&stream_);
    out.resize(deflateBound(&stream_, size));
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    size_t in_left = size, out_left = out.size();
    int result = Z_OK;
    while (result == Z_OK) {
      stream_.avail_in = Piece(in_left);
      stream_.avail_out = Piece(out_left);
      const unsigned in = stream_.avail_in, given = stream_.avail_out;
      result = deflate(&stream_, in == in_left ? Z_FINISH : Z_NO_FLUSH);
      in_left -= in - stream_.avail_in;
      out_left -= given - stream_.avail_out;
    }
    if (result != Z_STREAM_END)
      throw std::runtime_error(std::string("zlib error: ") + (stream_.msg ? stream_.msg : "unknown"));
    out.resize(out.size() - out_left);
  }

 private:
  z_stream stream_;
};

class Bzip2Encoder : public UnitWriter::Encoder {
 public:
  void Encode(const char* data, size_t size, std::vector<char>& out) override {
    // bzip2 has no reset: each stream needs a compressor of its own.
    bz_stream stream = {};
    if (BZ2_bzCompressInit(&stream, 9, 0, 30) != BZ_OK) throw std::bad_alloc();
    out.resize(size + size / 100 + 600);  // bzip2's documented bound
    stream.next_in = const_cast<char*>(data);
    stream.next_out = out.data();
    size_t in_left = size, out_left = out.size();
    int result = BZ_RUN_OK;
    while (result == BZ_RUN_OK || result == BZ_FINISH_OK) {
      stream.avail_in = Piece(in_left);
      stream.avail_out = Piece(out_left);
      const unsigned in = stream.avail_in, given = stream.avail_out;
      result = BZ2_bzCompress(&stream, in == in_left ? BZ_FINISH : BZ_RUN);
      in_left -= in - stream.avail_in;
      out_left -= given - stream.avail_out;
      if (out_left == 0 && result != BZ_STREAM_END) break;
    }
    BZ2_bzCompressEnd(&stream);
    if (result != BZ_STREAM_END)
      throw std::runtime_error("libbz2 error " + std::to_string(result));
    out.resize(out.size() - out_left);
  }
};

class ZstdEncoder : public UnitWriter::Encoder {
 public:
  ZstdEncoder() : context_(ZSTD_createCCtx()) {
    if (!context_) throw std::bad_alloc();
    ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, 3);
  }
  ~ZstdEncoder() override { ZSTD_freeCCtx(context_); }

  void Encode(const char* data, size_t size, std::vector<char>& out) override {
    out.resize(ZSTD_compressBound(size));
    const size_t result = ZSTD_compress2(context_, out.data(), out.size(), data, size);
    if (ZSTD_isError(result))
      throw std::runtime_error(std::string("zstd error: ") + ZSTD_getErrorName(result));
    out.resize(result);
  }

 private:
  ZSTD_CCtx* context_;
};

}  // namespace

UnitWriter::UnitWriter(const std::string& path) : file_(new OutputFile(path)), empty_(true) {
  switch (CompressionOf(path)) {
    case GZIP: encoder_.reset(new GzipEncoder); break;
    case BZIP2: encoder_.reset(new Bzip2Encoder); break;
    case ZSTD: encoder_.reset(new ZstdEncoder); break;
    case NONE: break;
  }
}

UnitWriter::~UnitWriter() {}

void UnitWriter::Write(const char* data, size_t size) {
  if (encoder_) {
    try {
      encoder_->Encode(data, size, encoded_);
    } catch (const std::exception& e) {
      log_fatal("Cannot compress data for '%s': %s", GetPath().c_str(), e.what());
    }
    data = encoded_.data();
    size = encoded_.size();
  }
  empty_ = false;  // also when the write fails: Close then adds nothing
  file_->Write(data, size);
}

void UnitWriter::Close() {
  if (empty_ && encoder_) Write(nullptr, 0);
  file_->Close();
}

const std::string& UnitWriter::GetPath() const { return file_->GetPath(); }

}  // namespace quarnel
}  // namespace Vt
