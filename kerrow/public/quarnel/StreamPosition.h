#ifndef QUARNEL_STREAMPOSITION_H_INCLUDED
#define QUARNEL_STREAMPOSITION_H_INCLUDED

#include <ios>
#include <stdint.h>
#include <string>

namespace Vt {
namespace quarnel {

// How far frame reading has come on one stream.  It lives on the stream
// itself (an ios_base word), so whoever reads frames from a stream, a reader
// module or a module replaying a prefix file, gets errors that say where the
// damaged frame is.  Offsets count the bytes of frame data, which for a
// compressed file are the decompressed bytes.
struct StreamPosition {
  std::string name;     // the file, when an opener of this library opened it
  uint64_t frames = 0;  // frames read so far
  uint64_t offset = 0;  // bytes of frame data read so far
  // Why the frame at the position could not be read through: once it is
  // set, where the next frame starts is unknown.
  std::string damage;
};

// The stream's record, created empty on first use.
StreamPosition& GetStreamPosition(std::ios_base& stream);
// Starts the record afresh, as for a newly opened file.
void ResetStreamPosition(std::ios_base& stream, const std::string& name);

}  // namespace quarnel
}  // namespace Vt

#endif
