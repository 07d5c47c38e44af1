/*
 * A direction is kept both as zenith and azimuth and as a unit vector, and each setter fills in
 * the other form. The vector points the opposite way to the angles, so zenith 0 gives (0,0,-1).
 */
#include <dataclasses/VtDirection.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}

VtDirection::VtDirection() : zenith_(kNaN), azimuth_(kNaN), x_(kNaN), y_(kNaN), z_(kNaN) {}

VtDirection::VtDirection(double zenith, double azimuth) { SetDirection(zenith, azimuth); }

VtDirection::VtDirection(double x, double y, double z) { SetDirection(x, y, z); }

void VtDirection::SetDirection(double zenith, double azimuth) {
  zenith_ = zenith;
  azimuth_ = azimuth;
  CalcCarFromSph();
}

void VtDirection::SetDirection(double x, double y, double z) {
  const double r = std::sqrt(x * x + y * y + z * z);
  // !(r > 0) also catches NaN, so zero, NaN or infinite input resets every field to NaN.
  if (!(r > 0.0) || !std::isfinite(r)) {
    *this = VtDirection();
    return;
  }
  x_ = x / r;
  y_ = y / r;
  z_ = z / r;
  CalcSphFromCar();
}

// The direction of travel points away from where it comes from.
void VtDirection::CalcCarFromSph() {
  const double s = std::sin(zenith_);
  x_ = -s * std::cos(azimuth_);
  y_ = -s * std::sin(azimuth_);
  z_ = -std::cos(zenith_);
}

void VtDirection::CalcSphFromCar() {
  // Clamping keeps rounding past ±1 from turning acos into NaN. Azimuth is moved into [0, 2π), so
  // (1,0,0) gives zenith π/2 and azimuth π.
  zenith_ = std::acos(std::max(-1.0, std::min(1.0, -z_)));
  azimuth_ = std::atan2(-y_, -x_);
  if (azimuth_ < 0.0) azimuth_ += 2.0 * M_PI;
}

std::ostream& operator<<(std::ostream& os, const VtDirection& d) {
  return os << "VtDirection(" << d.GetZenith() << "," << d.GetAzimuth() << ")";
}
