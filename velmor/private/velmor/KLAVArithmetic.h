#ifndef VELMOR_KLAVARITHMETIC_H_INCLUDED
#define VELMOR_KLAVARITHMETIC_H_INCLUDED

// The arithmetic of the dual-PMT conversion, for the converter and its
// tests; inline, as the converter calls most of it for every photon.  PMT 1
// looks down, along the module's orientation direction; PMT 0 looks up.

#include <dataclasses/OMKey.h>
#include <dataclasses/VtDetectorStatus.h>
#include <dataclasses/VtDirection.h>
#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtPosition.h>
#include <velmor/utility.h>

#include <stdint.h>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace KLAV {

// Cosine of a photon's arrival angle against the module direction m, for a
// photon travelling along d: 1 for a photon that comes from the side PMT 1
// looks at.  Rounding beyond [-1, 1] is clamped; NaN becomes 1.
inline double ArrivalCosine(const VtDirection& m, const VtDirection& d) {
  const double c = -(m.GetX() * d.GetX() + m.GetY() * d.GetY() + m.GetZ() * d.GetZ());
  if (c < 1.0) return std::max(c, -1.0);
  return 1.0;
}

// A photon's detection probability and its split between the two PMTs.
struct HitProbability {
  double beforeSplit;  // weight x wavelength acceptance x efficiency
  double down;         // PMT 1's share
  double up;           // PMT 0's share
  double total;        // up + down
};

// Split by the angular acceptance at c (down) and at -c (up).
inline HitProbability SplitProbability(double weight, double wavelengthAcceptance,
                                       double efficiency, double angularDown,
                                       double angularUp) {
  HitProbability p;
  p.beforeSplit = (weight * wavelengthAcceptance) * efficiency;
  p.down = p.beforeSplit * angularDown;
  p.up = p.beforeSplit * angularUp;
  p.total = p.up + p.down;
  return p;
}

// The PMT that a draw u selects: 1 (down) below the down share, 0 (up) below
// the total, otherwise none (-1).  A NaN total never rejects; a NaN down
// share selects PMT 0.
inline int ChoosePMT(double u, const HitProbability& p) {
  if (u >= p.total) return -1;
  return u < p.down ? 1 : 0;
}

// The arrival time on the real module for a photon recorded on a sphere
// scaled by `oversize` and shrunk again by `pancake` along the photon's
// path: toCentre is the module centre minus the photon position, d its
// direction of travel, v its speed.
inline double CorrectedTime(double time, double speed, const VtPosition& toCentre,
                            const VtDirection& d, double oversize, double pancake) {
  const double along =
      toCentre.GetX() * d.GetX() + toCentre.GetY() * d.GetY() + toCentre.GetZ() * d.GetZ();
  return ((1.0 - pancake / oversize) * along) / speed + time;
}

// Whether PMT 1 sits on the module's axis (delta: PMT minus module
// position); it may sit anywhere up to 247 mm along z.  NaN passes.
inline bool PMTOnModuleAxis(const VtPosition& delta) {
  return !(std::abs(delta.GetX()) > 1e-5 || std::abs(delta.GetY()) > 1e-5 ||
           std::abs(delta.GetZ()) - 0.247 > 1e-5);
}

// Whether PMT 1 looks along the module direction m; the z test compares
// magnitudes only, one-sided.  NaN passes.
inline bool PMTAlignedWithModule(const VtDirection& pmt, const VtDirection& m) {
  return !(std::abs(pmt.GetX() - m.GetX()) > 1e-5 || std::abs(pmt.GetY() - m.GetY()) > 1e-5 ||
           std::abs(pmt.GetZ()) - std::abs(m.GetZ()) > 1e-5);
}

// Whether both PMTs of module (string, om) have a status entry with a high
// voltage that is not exactly zero (NaN counts as switched on).
inline bool BothPMTsSwitchedOn(const std::map<OMKey, VtDOMStatus>& status, int32_t string,
                               uint32_t om) {
  const uint8_t pmts[] = {1, 0};  // PMT 1 first: a failure there ends the test
  for (uint8_t pmt : pmts) {
    const std::map<OMKey, VtDOMStatus>::const_iterator it = status.find(OMKey(string, om, pmt));
    if (it == status.end() || it->second.pmtHV == 0.0) return false;
  }
  return true;
}

// Sorts a series by ascending time.  Photoelectrons whose time is NaN have no
// place in that order: they go last, in the order they came.
inline void SortByTime(std::vector<VtMCPE>& series) {
  Vesk::SortByTime(series, [](const VtMCPE& a, const VtMCPE& b) { return a.time < b.time; });
}

}  // namespace KLAV

#endif
