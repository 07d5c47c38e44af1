/*
 * Frames hold const objects by key. Each entry is tagged with the stream that put it and with
 * whether it is foreign, that is, merged in from another frame. Put refuses empty keys, null
 * objects and duplicates. Merge adds another frame's own objects only under keys not yet taken,
 * and Purge removes them again. VtFrameMixer keeps the latest frame of each stream other than DAQ
 * and Physics and merges those into every frame it sees.
 */
#include <kerrow/VtFrame.h>
#include <kerrow/VtLogging.h>

const VtFrame::Stream VtFrame::None('N');
const VtFrame::Stream VtFrame::DAQ('Q');
const VtFrame::Stream VtFrame::Physics('P');
const VtFrame::Stream VtFrame::Geometry('G');
const VtFrame::Stream VtFrame::Calibration('C');
const VtFrame::Stream VtFrame::DetectorStatus('D');
const VtFrame::Stream VtFrame::Simulation('S');
const VtFrame::Stream VtFrame::TrayInfo('I');

std::string VtFrame::Stream::str() const {
  switch (id_) {
    case 'N': return "None";
    case 'Q': return "DAQ";
    case 'P': return "Physics";
    case 'G': return "Geometry";
    case 'C': return "Calibration";
    case 'D': return "DetectorStatus";
    case 'S': return "Simulation";
    case 'I': return "TrayInfo";
    // An unknown stop prints as its single character.
    default: return std::string(1, id_);
  }
}

VtFrame::VtFrame(Stream stop) : stop_(stop) {}

void VtFrame::Put(const std::string& key, VtFrameObjectConstPtr object) {
  if (key.empty()) log_fatal("Cannot put an object under an empty key.");
  if (!object) log_fatal("Cannot put a null object under the key '%s'.", key.c_str());
  if (objects_.count(key))
    log_fatal("The frame already holds an object under the key '%s'.", key.c_str());
  // The entry records the frame's own stop at the time of Put.
  objects_[key] = Entry{object, stop_, false};
}

const VtFrame::Entry* VtFrame::Find(const std::string& key) const {
  std::map<std::string, Entry>::const_iterator it = objects_.find(key);
  return it == objects_.end() ? nullptr : &it->second;
}

VtFrameObjectConstPtr VtFrame::Get(const std::string& key) const {
  const Entry* entry = Find(key);
  return entry ? entry->object : VtFrameObjectConstPtr();
}

bool VtFrame::Has(const std::string& key) const { return Find(key) != nullptr; }

void VtFrame::Delete(const std::string& key) { objects_.erase(key); }

std::vector<std::string> VtFrame::keys() const {
  std::vector<std::string> result;
  result.reserve(objects_.size());
  for (const auto& item : objects_) result.push_back(item.first);
  return result;
}

bool VtFrame::IsForeign(const std::string& key) const {
  const Entry* entry = Find(key);
  return entry && entry->foreign;
}

VtFrame::Stream VtFrame::GetStop(const std::string& key) const {
  const Entry* entry = Find(key);
  if (!entry) log_fatal("The frame holds no object under the key '%s'.", key.c_str());
  return entry->stop;
}

void VtFrame::Merge(const VtFrame& other) {
  for (const auto& item : other.objects_) {
    // Foreign objects of other are skipped, so objects are only ever taken from the frame that
    // owns them, and keys already present win.
    if (item.second.foreign || objects_.count(item.first)) continue;
    objects_[item.first] = Entry{item.second.object, item.second.stop, true};
  }
}

void VtFrame::Purge() {
  for (std::map<std::string, Entry>::iterator it = objects_.begin(); it != objects_.end();) {
    if (it->second.foreign)
      it = objects_.erase(it);
    else
      ++it;
  }
}

void VtFrameMixer::Mix(const VtFramePtr& frame) {
  const VtFrame::Stream stop = frame->GetStop();
  for (const auto& item : latest_)
    if (item.first != stop) frame->Merge(*item.second);
  // DAQ and Physics frames are never kept, so their objects never reach other frames.
  if (stop != VtFrame::DAQ && stop != VtFrame::Physics) latest_[stop] = frame;
}
