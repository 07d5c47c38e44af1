#include <dataclasses/VtOrientation.h>

#include <cmath>
#include <limits>

VtOrientation::VtOrientation(const VtDirection& dir, const VtDirection& up) : VtOrientation() {
  SetFromAxes(dir.GetX(), dir.GetY(), dir.GetZ(), up.GetX(), up.GetY(), up.GetZ());
}

VtOrientation::VtOrientation(double dirX, double dirY, double dirZ, double upX, double upY,
                             double upZ)
    : VtOrientation() {
  SetFromAxes(dirX, dirY, dirZ, upX, upY, upZ);
}

VtOrientation VtOrientation::FromQuaternion(double w, double x, double y, double z) {
  VtOrientation o;
  o.w_ = w;
  o.x_ = x;
  o.y_ = y;
  o.z_ = z;
  return o;
}

// The rotation R with R(0,0,-1) = d, R(1,0,0) = u and so R(0,-1,0) = d x u:
// its columns are u, -(d x u) and -d.  Converted to a quaternion by the
// numerically stable choice of the largest diagonal term.
void VtOrientation::SetFromAxes(double dx, double dy, double dz, double ux, double uy,
                                double uz) {
  const double dn = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double upNorm = std::sqrt(ux * ux + uy * uy + uz * uz);
  dx /= dn;
  dy /= dn;
  dz /= dn;
  const double along = ux * dx + uy * dy + uz * dz;
  ux -= along * dx;
  uy -= along * dy;
  uz -= along * dz;
  const double un = std::sqrt(ux * ux + uy * uy + uz * uz);
  // No direction, or an up (anti)parallel to it: no rotation is defined.
  if (!(dn > 0.0) || !(un > 1e-12 * upNorm)) {
    w_ = x_ = y_ = z_ = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  ux /= un;
  uy /= un;
  uz /= un;
  const double rx = dy * uz - dz * uy, ry = dz * ux - dx * uz, rz = dx * uy - dy * ux;
  // Matrix m[row][column].
  const double m00 = ux, m01 = -rx, m02 = -dx;
  const double m10 = uy, m11 = -ry, m12 = -dy;
  const double m20 = uz, m21 = -rz, m22 = -dz;
  const double trace = m00 + m11 + m22;
  if (trace > 0.0) {
    const double s = 2.0 * std::sqrt(1.0 + trace);
    w_ = 0.25 * s;
    x_ = (m21 - m12) / s;
    y_ = (m02 - m20) / s;
    z_ = (m10 - m01) / s;
  } else if (m00 > m11 && m00 > m22) {
    const double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
    w_ = (m21 - m12) / s;
    x_ = 0.25 * s;
    y_ = (m01 + m10) / s;
    z_ = (m02 + m20) / s;
  } else if (m11 > m22) {
    const double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
    w_ = (m02 - m20) / s;
    x_ = (m01 + m10) / s;
    y_ = 0.25 * s;
    z_ = (m12 + m21) / s;
  } else {
    const double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
    w_ = (m10 - m01) / s;
    x_ = (m02 + m20) / s;
    y_ = (m12 + m21) / s;
    z_ = 0.25 * s;
  }
}

// q v q* for q = (w; u): (w^2 - u.u) v + 2 (u.v) u + 2 w (u x v), which
// scales by |q|^2 when q is not normalised.
VtPosition VtOrientation::Rotate(const VtPosition& v) const {
  const double vx = v.GetX(), vy = v.GetY(), vz = v.GetZ();
  const double a = w_ * w_ - (x_ * x_ + y_ * y_ + z_ * z_);
  const double b = 2.0 * (x_ * vx + y_ * vy + z_ * vz);
  const double c = 2.0 * w_;
  return VtPosition(a * vx + b * x_ + c * (y_ * vz - z_ * vy),
                    a * vy + b * y_ + c * (z_ * vx - x_ * vz),
                    a * vz + b * z_ + c * (x_ * vy - y_ * vx));
}

namespace {
VtDirection AsDirection(const VtPosition& v) { return VtDirection(v.GetX(), v.GetY(), v.GetZ()); }
}  // namespace

VtDirection VtOrientation::DoCalcDir() const { return AsDirection(Rotate(VtPosition(0, 0, -1))); }
VtDirection VtOrientation::DoCalcUp() const { return AsDirection(Rotate(VtPosition(1, 0, 0))); }
VtDirection VtOrientation::DoCalcRight() const {
  return AsDirection(Rotate(VtPosition(0, -1, 0)));
}

std::ostream& operator<<(std::ostream& os, const VtOrientation& o) {
  return os << "VtOrientation(" << o.GetQuatW() << ";" << o.GetQuatX() << "," << o.GetQuatY()
            << "," << o.GetQuatZ() << ")";
}
