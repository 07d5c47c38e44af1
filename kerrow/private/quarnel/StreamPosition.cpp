/*
 * Keeps one StreamPosition record per stream in an ios_base pword slot. GetStreamPosition creates
 * the record on first use and registers Manage, which frees it when the stream is destroyed and
 * copies it on copyfmt. ResetStreamPosition blanks the record and names it.
 */
#include <quarnel/StreamPosition.h>

namespace Vt {
namespace quarnel {

namespace {

int Slot() {
  // xalloc runs only once, so every stream uses the same slot index.
  static const int slot = std::ios_base::xalloc();
  return slot;
}

// The record is owned by the stream: freed with it, cloned by copyfmt.
void Manage(std::ios_base::event event, std::ios_base& stream, int slot) {
  void*& word = stream.pword(slot);
  if (event == std::ios_base::erase_event) {
    delete static_cast<StreamPosition*>(word);
    word = nullptr;
  } else if (event == std::ios_base::copyfmt_event && word) {
    word = new StreamPosition(*static_cast<StreamPosition*>(word));
  }
}

}  // namespace

StreamPosition& GetStreamPosition(std::ios_base& stream) {
  void*& word = stream.pword(Slot());
  if (!word) {
    word = new StreamPosition;
    stream.register_callback(&Manage, Slot());
  }
  return *static_cast<StreamPosition*>(word);
}

void ResetStreamPosition(std::ios_base& stream, const std::string& name) {
  StreamPosition& position = GetStreamPosition(stream);
  position = StreamPosition();
  position.name = name;
}

}  // namespace quarnel
}  // namespace Vt
