#ifndef VANTOR_PRIVATE_STREAM_EXTENT_H_INCLUDED
#define VANTOR_PRIVATE_STREAM_EXTENT_H_INCLUDED

#include <ios>
#include <streambuf>

namespace vantor {
namespace detail {

// Where a readable stream buffer ends, or -1 when it cannot seek.  The read
// position is left where it was.
inline std::streamoff stream_end(std::streambuf& sb) {
  const std::streampos here = sb.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  if (here == std::streampos(std::streamoff(-1))) return -1;
  const std::streampos end = sb.pubseekoff(0, std::ios_base::end, std::ios_base::in);
  const std::streampos back = sb.pubseekpos(here, std::ios_base::in);
  if (end == std::streampos(std::streamoff(-1)) || back != here) return -1;
  return std::streamoff(end);
}

// The bytes between the read position and end (-1 when end is unknown).
inline std::streamsize stream_bytes_left(std::streambuf& sb, std::streamoff end) {
  if (end < 0) return -1;
  const std::streamoff here = sb.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  if (here < 0) return -1;
  return here < end ? std::streamsize(end - here) : 0;
}

}  // namespace detail
}  // namespace vantor

#endif
