/*
 * Describes one module's geometry (sphere centre, orientation, radius) and the frame-object map
 * from ModuleKey to it. The direction is never stored: GetDir asks the orientation each time, so
 * it always follows SetOrientation.
 */
#ifndef DATACLASSES_VTMODULEGEO_H_INCLUDED
#define DATACLASSES_VTMODULEGEO_H_INCLUDED

#include <dataclasses/ModuleKey.h>
#include <dataclasses/VtMap.h>
#include <dataclasses/VtOrientation.h>
#include <dataclasses/VtPosition.h>

#include <vantor/serialization.h>

#include <limits>

// The geometry of one module: the centre of its sphere, its orientation and
// its radius (metres).
class VtModuleGeo {
 public:
  // The radius starts NaN, the position is NaN too and the orientation is the identity. Since NaN
  // never equals NaN, a default geometry compares unequal even to itself.
  VtModuleGeo() : radius_(std::numeric_limits<double>::quiet_NaN()) {}
  VtModuleGeo(const VtPosition& pos, const VtOrientation& orientation, double radius)
      : pos_(pos), orientation_(orientation), radius_(radius) {}

  const VtPosition& GetPos() const { return pos_; }
  void SetPos(const VtPosition& pos) { pos_ = pos; }
  const VtOrientation& GetOrientation() const { return orientation_; }
  void SetOrientation(const VtOrientation& orientation) { orientation_ = orientation; }
  VtDirection GetDir() const { return orientation_.GetDir(); }
  double GetRadius() const { return radius_; }
  void SetRadius(double radius) { radius_ = radius; }

  // Exact floating comparison of every field, with no tolerance.
  bool operator==(const VtModuleGeo& o) const {
    return pos_ == o.pos_ && orientation_ == o.orientation_ && radius_ == o.radius_;
  }
  bool operator!=(const VtModuleGeo& o) const { return !(*this == o); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 private:
  VtPosition pos_;
  VtOrientation orientation_;
  double radius_;
};

typedef VtMap<ModuleKey, VtModuleGeo> VtModuleGeoMap;
VT_POINTER_TYPEDEFS(VtModuleGeoMap);
VT_CLASS_EXPORT_KEY(VtModuleGeoMap)

#endif
