#ifndef VELMOR_PHOTONCHECKS_H_INCLUDED
#define VELMOR_PHOTONCHECKS_H_INCLUDED

// What both converters test before a photon's detection is decided, and the
// words of their errors.  Every comparison with a value that is not a number
// is false, so without these tests such a value would pass each threshold
// and decide a detection by itself.

#include <dataclasses/ModuleKey.h>
#include <dataclasses/VtDirection.h>
#include <dataclasses/VtPosition.h>
#include <kerrow/VtLogging.h>

#include <cmath>
#include <initializer_list>
#include <string>

namespace Vesk {

// Whether the three components of a position or direction are finite.
template <class Vector>
inline bool IsFinite(const Vector& v) {
  return std::isfinite(v.GetX()) && std::isfinite(v.GetY()) && std::isfinite(v.GetZ());
}

// The same as a number: 0 when the three components are finite, NaN
// otherwise (x - x is 0 for a finite x), so that a sum of these tests
// several values at once.
template <class Vector>
inline double FiniteZero(const Vector& v) {
  return (v.GetX() - v.GetX()) + (v.GetY() - v.GetY()) + (v.GetZ() - v.GetZ());
}

// Whether the photon's position, direction and wavelength are all finite:
// one test for all seven.
inline bool PhotonIsFinite(const VtPosition& p, const VtDirection& d, double wavelength) {
  return FiniteZero(p) + FiniteZero(d) + (wavelength - wavelength) == 0.0;
}

// A value as an error shows it.  printf writes a NaN whose sign bit is set,
// as arithmetic may leave it, as "-nan"; that sign means nothing.
inline double Shown(double v) { return std::isnan(v) ? std::fabs(v) : v; }

// The start of an error about one photon: the module instance, the photon's
// module key and its wavelength.
inline std::string PhotonErrorStart(const std::string& instance, const ModuleKey& module,
                                    double wavelength) {
  return VtLoggingStringF("Module '%s': a photon on ModuleKey(%i,%u) (wavelength %gnm)",
                          instance.c_str(), module.GetString(), module.GetOM(),
                          Shown(wavelength / 1e-9));
}

// The error for a photon that fails PhotonIsFinite: the first value that is
// not finite.
inline std::string NonFinitePhoton(const std::string& instance, const ModuleKey& module,
                                   const VtPosition& p, const VtDirection& d,
                                   double wavelength) {
  const std::string start = PhotonErrorStart(instance, module, wavelength);
  if (!IsFinite(p))
    return VtLoggingStringF("%s has a position that is not finite: (%g, %g, %g) m.",
                            start.c_str(), Shown(p.GetX()), Shown(p.GetY()),
                            Shown(p.GetZ()));
  if (!IsFinite(d))
    return VtLoggingStringF("%s has a direction that is not finite: (%g, %g, %g).",
                            start.c_str(), Shown(d.GetX()), Shown(d.GetY()),
                            Shown(d.GetZ()));
  return VtLoggingStringF("%s has a wavelength that is not finite.", start.c_str());
}

// The error for an absorption length that is not a positive number.
inline std::string BadAbsorptionLength(const std::string& instance, const ModuleKey& module,
                                       double wavelength, const char* which, double length) {
  return VtLoggingStringF("%s meets a %s absorption length of %g m, which is not a positive "
                          "number.",
                          PhotonErrorStart(instance, module, wavelength).c_str(), which,
                          Shown(length));
}

// The error for a module whose geometry holds a value that is not finite:
// `which` names the value, `unit` follows its components (" m" for a
// position, empty for a direction).
template <class Vector>
inline std::string NonFiniteGeometry(const std::string& instance, const ModuleKey& module,
                                     const char* which, const Vector& v, const char* unit) {
  return VtLoggingStringF("Module '%s': ModuleKey(%i,%u) has a %s that is not finite: "
                          "(%g, %g, %g)%s.",
                          instance.c_str(), module.GetString(), module.GetOM(), which,
                          Shown(v.GetX()), Shown(v.GetY()), Shown(v.GetZ()), unit);
}

struct NamedFactor {
  const char* name;
  double value;
};

// The error for a detection probability that is not a number: the first of
// its factors that is not a number, or all of them when each is a number and
// only their product is not (0 times infinity).
inline std::string NaNProbability(const std::string& instance, const ModuleKey& module,
                                  double wavelength, std::initializer_list<NamedFactor> factors) {
  std::string cause;
  for (const NamedFactor& f : factors)
    if (std::isnan(f.value)) {
      cause = VtLoggingStringF("its %s is %g", f.name, Shown(f.value));
      break;
    }
  if (cause.empty()) {
    cause = "each factor is a number, their product is not:";
    const char* separator = " ";
    for (const NamedFactor& f : factors) {
      cause += VtLoggingStringF("%s%s %g", separator, f.name, f.value);
      separator = ", ";
    }
  }
  return VtLoggingStringF("%s has a detection probability that is not a number: %s.",
                          PhotonErrorStart(instance, module, wavelength).c_str(), cause.c_str());
}

}  // namespace Vesk

#endif
