/*
 * A new photon has identifier 0 and NaN time, weight, wavelength and speed until they are set.
 */
#include <dataclasses/VtPhoton.h>

#include <limits>

VtPhoton::VtPhoton()
    : ID_(0),
      time_(std::numeric_limits<double>::quiet_NaN()),
      weight_(std::numeric_limits<double>::quiet_NaN()),
      wavelength_(std::numeric_limits<double>::quiet_NaN()),
      speed_(std::numeric_limits<double>::quiet_NaN()) {}
