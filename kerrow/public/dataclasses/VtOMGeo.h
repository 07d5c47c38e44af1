#ifndef DATACLASSES_VTOMGEO_H_INCLUDED
#define DATACLASSES_VTOMGEO_H_INCLUDED

#include <dataclasses/OMKey.h>
#include <dataclasses/VtMap.h>
#include <dataclasses/VtOrientation.h>
#include <dataclasses/VtPosition.h>

#include <vantor/serialization.h>

#include <limits>

// The geometry of one PMT: where it sits, where it looks (the direction of
// its orientation) and its effective area (square metres).
struct VtOMGeo {
  VtPosition position;
  VtOrientation orientation;
  double area;

  VtOMGeo() : area(std::numeric_limits<double>::quiet_NaN()) {}
  VtOMGeo(const VtPosition& pos, const VtOrientation& orient, double a)
      : position(pos), orientation(orient), area(a) {}

  VtDirection GetDirection() const { return orientation.GetDir(); }

  bool operator==(const VtOMGeo& o) const {
    return position == o.position && orientation == o.orientation && area == o.area;
  }
  bool operator!=(const VtOMGeo& o) const { return !(*this == o); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);
};

typedef VtMap<OMKey, VtOMGeo> VtOMGeoMap;
VT_POINTER_TYPEDEFS(VtOMGeoMap);
VT_CLASS_EXPORT_KEY(VtOMGeoMap)

#endif
