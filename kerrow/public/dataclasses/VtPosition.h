/*
 * Defines a 3-vector of doubles for points and displacements, with length, dot product,
 * component-wise arithmetic and exact comparison. A fixed layout lets its vectors serialize in
 * bulk, and a free operator* allows products with the scalar first.
 */
#ifndef DATACLASSES_VTPOSITION_H_INCLUDED
#define DATACLASSES_VTPOSITION_H_INCLUDED

#include <vantor/serialization.h>

#include <cmath>
#include <limits>
#include <ostream>

// A point (or a displacement) in the detector's frame, in metres.  A new
// position is unset: all three coordinates NaN.
class VtPosition {
 public:
  VtPosition()
      : x_(std::numeric_limits<double>::quiet_NaN()),
        y_(std::numeric_limits<double>::quiet_NaN()),
        z_(std::numeric_limits<double>::quiet_NaN()) {}
  VtPosition(double x, double y, double z) : x_(x), y_(y), z_(z) {}

  double GetX() const { return x_; }
  double GetY() const { return y_; }
  double GetZ() const { return z_; }
  void SetX(double x) { x_ = x; }
  void SetY(double y) { y_ = y; }
  void SetZ(double z) { z_ = z; }
  void SetPosition(double x, double y, double z) {
    x_ = x;
    y_ = y;
    z_ = z;
  }

  // Euclidean length: (3, 4, 0) gives 5, and an unset position gives NaN.
  double Magnitude() const { return std::sqrt(x_ * x_ + y_ * y_ + z_ * z_); }
  double Dot(const VtPosition& o) const { return x_ * o.x_ + y_ * o.y_ + z_ * o.z_; }

  VtPosition operator+(const VtPosition& o) const { return VtPosition(x_ + o.x_, y_ + o.y_, z_ + o.z_); }
  VtPosition operator-(const VtPosition& o) const { return VtPosition(x_ - o.x_, y_ - o.y_, z_ - o.z_); }
  VtPosition operator-() const { return VtPosition(-x_, -y_, -z_); }
  VtPosition operator*(double s) const { return VtPosition(x_ * s, y_ * s, z_ * s); }
  // Divides each coordinate as it stands: (1, 0, -1) / 0 gives (inf, NaN, -inf).
  VtPosition operator/(double s) const { return VtPosition(x_ / s, y_ / s, z_ / s); }
  // Built on + and -, and returns *this so compound updates can chain.
  VtPosition& operator+=(const VtPosition& o) { return *this = *this + o; }
  VtPosition& operator-=(const VtPosition& o) { return *this = *this - o; }

  // Exact comparison with no tolerance. Because NaN differs from NaN, an unset position is not
  // equal to itself.
  bool operator==(const VtPosition& o) const { return x_ == o.x_ && y_ == o.y_ && z_ == o.z_; }
  bool operator!=(const VtPosition& o) const { return !(*this == o); }

  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 private:
  double x_, y_, z_;
};

// Stored as a fixed list of numbers: its vectors read and write in bulk.
VT_FIXED_LAYOUT(VtPosition)

inline VtPosition operator*(double s, const VtPosition& p) { return p * s; }

// "VtPosition(x,y,z)"
std::ostream& operator<<(std::ostream& os, const VtPosition& p);

#endif
