#ifndef KERROW_VTFRAME_H_INCLUDED
#define KERROW_VTFRAME_H_INCLUDED

#include <dataclasses/VtFrameObject.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

// A frame: the objects of one stop of the data stream, by key.  Objects are
// held read-only.  "Foreign" objects are those that the framework carried in
// from the latest frames of other stops; they are visible to Get but belong to
// the frame they came from, so a writer does not store them again.
class VtFrame {
 public:
  // A stop of the data stream, named by one character.
  class Stream {
   public:
    Stream() : id_('N') {}
    explicit Stream(char id) : id_(id) {}
    char id() const { return id_; }
    std::string str() const;  // "DAQ", "Geometry", ... or the character itself
    bool operator==(const Stream& other) const { return id_ == other.id_; }
    bool operator!=(const Stream& other) const { return id_ != other.id_; }
    bool operator<(const Stream& other) const { return id_ < other.id_; }

   private:
    char id_;
  };

  static const Stream None;            // 'N'
  static const Stream DAQ;             // 'Q'
  static const Stream Physics;         // 'P'
  static const Stream Geometry;        // 'G'
  static const Stream Calibration;     // 'C'
  static const Stream DetectorStatus;  // 'D'
  static const Stream Simulation;      // 'S'
  static const Stream TrayInfo;        // 'I'

  explicit VtFrame(Stream stop = VtFrame::None);
  // A copy shares the objects (they are read-only) but not the key table.
  VtFrame(const VtFrame&) = default;
  VtFrame& operator=(const VtFrame&) = default;

  Stream GetStop() const { return stop_; }
  void SetStop(Stream stop) { stop_ = stop; }

  // Hands an object to the frame.  A key that the frame already holds, an
  // empty key or a null object is an error that names the key.
  void Put(const std::string& key, VtFrameObjectConstPtr object);
  // The object under key as a T, or null when the key is absent or holds
  // another type.
  template <class T>
  boost::shared_ptr<const T> Get(const std::string& key) const {
    return boost::dynamic_pointer_cast<const T>(Get(key));
  }
  VtFrameObjectConstPtr Get(const std::string& key) const;
  bool Has(const std::string& key) const;
  // Removes the key; an absent key is no error.
  void Delete(const std::string& key);
  // Every key, own and foreign, in sorted order.
  std::vector<std::string> keys() const;
  size_t size() const { return objects_.size(); }

  bool IsForeign(const std::string& key) const;
  // The stop of the frame the object under key belongs to.
  Stream GetStop(const std::string& key) const;
  // Adds every own object of other that this frame lacks, as foreign objects.
  void Merge(const VtFrame& other);
  // Drops every foreign object.
  void Purge();

  // Frame files: see VtFrameIO.cpp.  save writes the stop, the own objects
  // and a checksum; load reads the next frame, skipping the objects whose keys
  // are in skip, and returns false at a clean end of stream.  A damaged or
  // truncated frame is an error.
  void save(std::ostream& os, const std::vector<std::string>& skip = {}) const;
  bool load(std::istream& is, const std::vector<std::string>& skip = {},
            bool verify_checksums = true);

 private:
  struct Entry {
    VtFrameObjectConstPtr object;
    Stream stop;
    bool foreign;
  };
  const Entry* Find(const std::string& key) const;

  Stream stop_;
  std::map<std::string, Entry> objects_;
};

typedef boost::shared_ptr<VtFrame> VtFramePtr;
typedef boost::shared_ptr<const VtFrame> VtFrameConstPtr;

// Carries the objects of the latest frame of each stop into later frames, as
// the framework does for frames that a driving module emits.  Event stops
// (DAQ, Physics) are not carried; every other stop is.
class VtFrameMixer {
 public:
  // Adds the carried objects to frame, then remembers frame for its stop.
  void Mix(const VtFramePtr& frame);
  void Reset() { latest_.clear(); }

 private:
  std::map<VtFrame::Stream, VtFramePtr> latest_;
};

#endif
