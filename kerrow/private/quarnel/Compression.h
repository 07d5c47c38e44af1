#ifndef QUARNEL_COMPRESSION_H_INCLUDED
#define QUARNEL_COMPRESSION_H_INCLUDED

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>

namespace Vt {
namespace quarnel {

enum Compression { NONE, GZIP, BZIP2, ZSTD };

// The compression of a frame file, by its extension: ".gz", ".bz2", ".zst";
// anything else is stored as it is.
inline Compression CompressionOf(const std::string& path) {
  struct Tail {
    const char* text;
    Compression compression;
  };
  for (const Tail& tail : {Tail{".gz", GZIP}, Tail{".bz2", BZIP2}, Tail{".zst", ZSTD}}) {
    const std::string end(tail.text);
    if (path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0)
      return tail.compression;
  }
  return NONE;
}

// The compression libraries count bytes in unsigned int; longer runs go to
// them in pieces of this size at most.
inline unsigned Piece(size_t size) {
  return static_cast<unsigned>(std::min<size_t>(size, UINT_MAX));
}

}  // namespace quarnel
}  // namespace Vt

#endif
