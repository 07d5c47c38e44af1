#ifndef DATACLASSES_VTDIRECTION_H_INCLUDED
#define DATACLASSES_VTDIRECTION_H_INCLUDED

#include <vantor/serialization.h>

#include <ostream>

// A direction of travel, as a unit vector and as the angles it comes from:
// VtDirection(zenith, azimuth) travels towards
// (-sin(zenith) cos(azimuth), -sin(zenith) sin(azimuth), -cos(zenith)), so a
// zenith of 0 travels straight down.  Angles are in radians, the zenith in
// [0, pi] and the azimuth, when computed from components, in [0, 2 pi).  A new
// direction is unset: everything NaN.
class VtDirection {
 public:
  VtDirection();
  VtDirection(double zenith, double azimuth);
  // Normalised; a zero or non-finite vector leaves everything NaN.
  VtDirection(double x, double y, double z);

  void SetDirection(double zenith, double azimuth);
  void SetDirection(double x, double y, double z);

  double GetZenith() const { return zenith_; }
  double GetAzimuth() const { return azimuth_; }
  double GetX() const { return x_; }
  double GetY() const { return y_; }
  double GetZ() const { return z_; }

  // Recomputes the components from the angles, and the angles from the
  // components.
  void CalcCarFromSph();
  void CalcSphFromCar();

  bool operator==(const VtDirection& o) const {
    return zenith_ == o.zenith_ && azimuth_ == o.azimuth_ && x_ == o.x_ && y_ == o.y_ &&
           z_ == o.z_;
  }
  bool operator!=(const VtDirection& o) const { return !(*this == o); }

  // Stores angles and components, so a direction reads back exactly.
  template <class Archive>
  void serialize(Archive& ar, unsigned int version);

 private:
  double zenith_, azimuth_;
  double x_, y_, z_;
};

// Stored as a fixed list of numbers: its vectors read and write in bulk.
VT_FIXED_LAYOUT(VtDirection)

// "VtDirection(zenith,azimuth)"
std::ostream& operator<<(std::ostream& os, const VtDirection& d);

#endif
