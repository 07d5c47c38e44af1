#ifndef KERROW_VTFRAMEFILE_H_INCLUDED
#define KERROW_VTFRAMEFILE_H_INCLUDED

#include <kerrow/VtFrame.h>

#include <boost/iostreams/filtering_stream.hpp>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// One frame of a file as its bytes describe it: the stop, and each object's
// key, export key and payload size.  Reading it needs none of the objects'
// classes, so a file can be shown before the projects that define them are
// loaded.
struct VtFrameListing {
  struct Entry {
    std::string key;
    std::string export_key;
    uint64_t bytes = 0;    // of the payload
    VtFrame::Stream stop;  // of the frame that the object belongs to
    bool foreign = false;  // carried in from the latest frame of another stop
  };
  uint64_t index = 0;   // of the frame in its stream
  uint64_t offset = 0;  // bytes of frame data before it
  uint64_t bytes = 0;   // of the frame
  VtFrame::Stream stop;
  std::vector<Entry> entries;
};

// Lists the next frame of the stream, checking it as VtFrame::load does (with
// the same errors), but without deserialising its objects; false at a clean
// end of the stream.  The entries are the frame's own, in file order.
bool ListFrame(std::istream& is, VtFrameListing& listing);

// The frames of one frame file, read without a tray: any compression, the
// errors of VtReader, and each frame mixed with the latest frames of the
// other stops as the tray mixes what a reader emits.  Read a file by frames
// or by listings, not both.
class VtFrameFile {
 public:
  explicit VtFrameFile(const std::string& path);
  VtFrameFile(const VtFrameFile&) = delete;
  VtFrameFile& operator=(const VtFrameFile&) = delete;

  // The next frame, or null at the end of the file.
  VtFramePtr Next();
  // The next frame's listing, with the carried-in objects marked foreign, in
  // key order; false at the end of the file.
  bool NextListing(VtFrameListing& listing);

 private:
  boost::iostreams::filtering_istream stream_;
  VtFrameMixer frames_;
  VtFrameMixer listings_;
};

#endif
