#ifndef DATACLASSES_VTORIENTATION_H_INCLUDED
#define DATACLASSES_VTORIENTATION_H_INCLUDED

#include <dataclasses/VtDirection.h>
#include <dataclasses/VtPosition.h>

#include <vantor/serialization.h>

#include <ostream>

// An orientation: the rotation, held as a quaternion (w; x, y, z), that takes
// the reference axes to the object's axes.  The reference direction is
// (0, 0, -1) (looking down) and the reference up is (1, 0, 0), so the
// identity rotation looks down with up along x.  The rotation is applied as
// it stands: a quaternion that is not normalised scales what it rotates by
// its squared norm (GetDir and GetUp are directions and come out normalised).
class VtOrientation {
 public:
  // The identity.
  VtOrientation() : w_(1.0), x_(0.0), y_(0.0), z_(0.0) {}
  // Looking along dir with up as close to up as dir allows (up is made
  // perpendicular to dir).  An up parallel to dir leaves the rotation NaN.
  VtOrientation(const VtDirection& dir, const VtDirection& up);
  VtOrientation(double dirX, double dirY, double dirZ, double upX, double upY, double upZ);
  static VtOrientation FromQuaternion(double w, double x, double y, double z);

  double GetQuatW() const { return w_; }
  double GetQuatX() const { return x_; }
  double GetQuatY() const { return y_; }
  double GetQuatZ() const { return z_; }

  // The rotated reference direction, up and right (right = dir x up).
  VtDirection DoCalcDir() const;
  VtDirection DoCalcUp() const;
  VtDirection DoCalcRight() const;
  VtDirection GetDir() const { return DoCalcDir(); }
  VtDirection GetUp() const { return DoCalcUp(); }
  VtDirection GetRight() const { return DoCalcRight(); }

  // v rotated (and scaled, for a quaternion that is not normalised).
  VtPosition Rotate(const VtPosition& v) const;

  bool operator==(const VtOrientation& o) const {
    return w_ == o.w_ && x_ == o.x_ && y_ == o.y_ && z_ == o.z_;
  }
  bool operator!=(const VtOrientation& o) const { return !(*this == o); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 private:
  void SetFromAxes(double dx, double dy, double dz, double ux, double uy, double uz);

  double w_, x_, y_, z_;
};

std::ostream& operator<<(std::ostream& os, const VtOrientation& o);

#endif
