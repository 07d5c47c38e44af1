/*
 * Reads frames from a file opened through quarnel, one at a time, and mixes each with the latest
 * earlier frames of other streams. NextListing reads only a frame's listing and wraps each entry
 * as a placeholder object, so the same mixer rules decide which entries are foreign. It then
 * rebuilds the listing from every key the mixed frame holds, in key order.
 */
#include <kerrow/VtFrameFile.h>
#include <quarnel/open.h>

namespace {

// Stands in a frame for a listed object, so that listings mix exactly as
// frames do.
struct ListedObject : VtFrameObject {
  explicit ListedObject(const VtFrameListing::Entry& e) : entry(e) {}
  VtFrameListing::Entry entry;
};

}  // namespace

VtFrameFile::VtFrameFile(const std::string& path) { Vt::quarnel::open(stream_, path); }

VtFramePtr VtFrameFile::Next() {
  VtFramePtr frame(new VtFrame);
  if (!frame->load(stream_)) return VtFramePtr();
  frames_.Mix(frame);
  return frame;
}

bool VtFrameFile::NextListing(VtFrameListing& listing) {
  if (!ListFrame(stream_, listing)) return false;
  VtFramePtr frame(new VtFrame(listing.stop));
  for (const VtFrameListing::Entry& entry : listing.entries)
    frame->Put(entry.key, VtFrameObjectConstPtr(new ListedObject(entry)));
  listings_.Mix(frame);
  listing.entries.clear();
  for (const std::string& key : frame->keys()) {
    VtFrameListing::Entry entry = frame->Get<ListedObject>(key)->entry;
    entry.foreign = frame->IsForeign(key);
    listing.entries.push_back(entry);
  }
  return true;
}
