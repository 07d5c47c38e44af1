#ifndef QUARNEL_OPEN_H_INCLUDED
#define QUARNEL_OPEN_H_INCLUDED

#include <boost/iostreams/filtering_stream.hpp>
#include <string>

namespace Vt {
namespace quarnel {

// Opens a frame file for reading into stream, which is emptied first.  The
// extension chooses the decompressor: ".gz", ".bz2", ".zst", anything else is
// read as it is.  A compressed file may hold one unit or many one after the
// other (concatenated gzip members, bzip2 streams or zstd frames, as
// UnitWriter writes them); an empty file holds no frames.  The stream then holds at least one component, and its
// position record (StreamPosition.h) names path, so that errors of
// VtFrame::load say which file is damaged.  A file that cannot be opened is
// an error that names it.
void open(boost::iostreams::filtering_istream& stream, const std::string& path);

// Opens (creates or truncates) a frame file for writing, compressing by the
// same extensions the whole stream as one unit (the form of frame files
// before each frame became a unit of its own).  Resetting the stream flushes
// and closes the file.  A failed write is logged at the fatal level and ends
// writing, but only one before closing leaves the stream bad: Boost.Iostreams
// swallows errors while it closes a chain.  Frame writers use UnitWriter,
// which reports every failure and keeps the frames of a killed writer.
void open(boost::iostreams::filtering_ostream& stream, const std::string& path);

}  // namespace quarnel
}  // namespace Vt

#endif
