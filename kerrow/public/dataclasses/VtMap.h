#ifndef DATACLASSES_VTMAP_H_INCLUDED
#define DATACLASSES_VTMAP_H_INCLUDED

#include <dataclasses/VtFrameObject.h>

#include <map>

// A frame object that is an ordered map.
template <class Key, class Value>
class VtMap : public VtFrameObject, public std::map<Key, Value> {
 public:
  typedef std::map<Key, Value> map_type;
  VtMap() = default;

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

#endif
