/*
 * A compact photon keeps time as double and narrows weight, wavelength, speed and position to
 * float, with direction kept only as zenith and azimuth. The default photon has every floating
 * field set to NaN.
 */
#include <dataclasses/VtCompressedPhoton.h>

#include <limits>

VtCompressedPhoton::VtCompressedPhoton()
    : time_(std::numeric_limits<double>::quiet_NaN()),
      weight_(std::numeric_limits<float>::quiet_NaN()),
      wavelength_(std::numeric_limits<float>::quiet_NaN()),
      speed_(std::numeric_limits<float>::quiet_NaN()),
      zenith_(std::numeric_limits<float>::quiet_NaN()),
      azimuth_(std::numeric_limits<float>::quiet_NaN()),
      x_(std::numeric_limits<float>::quiet_NaN()),
      y_(std::numeric_limits<float>::quiet_NaN()),
      z_(std::numeric_limits<float>::quiet_NaN()) {}

VtCompressedPhoton::VtCompressedPhoton(const VtPhoton& photon)
    : time_(photon.GetTime()),
      weight_(float(photon.GetWeight())),
      wavelength_(float(photon.GetWavelength())),
      speed_(float(photon.GetSpeed())),
      particleID_(photon.GetParticleID()) {
  // Position and direction go through the setters, which do the narrowing.
  SetPos(photon.GetPos());
  SetDir(photon.GetDir());
}

void VtCompressedPhoton::SetPos(const VtPosition& pos) {
  x_ = float(pos.GetX());
  y_ = float(pos.GetY());
  z_ = float(pos.GetZ());
}

void VtCompressedPhoton::SetDir(const VtDirection& dir) {
  zenith_ = float(dir.GetZenith());
  azimuth_ = float(dir.GetAzimuth());
}
