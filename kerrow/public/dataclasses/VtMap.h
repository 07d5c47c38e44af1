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
  using std::map<Key, Value>::map;

  // The base part "VtFrameObject", then the map "map".
  template <class Archive>
  void serialize(Archive& ar, unsigned int version) {
    vantor::check_class_version(version, 0, "VtMap");
    ar & vantor::serialization::make_nvp(
             "VtFrameObject", vantor::serialization::base_object<VtFrameObject>(*this));
    ar & vantor::serialization::make_nvp("map",
                                         vantor::serialization::base_object<map_type>(*this));
  }
};

#endif
