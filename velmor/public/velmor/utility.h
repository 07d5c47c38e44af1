#ifndef VELMOR_UTILITY_H_INCLUDED
#define VELMOR_UTILITY_H_INCLUDED

#include <dataclasses/ModuleKey.h>
#include <dataclasses/OMKey.h>
#include <dataclasses/VtMCPE.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace Vesk {

// Whether q truncates toward zero into the range of the integer type T;
// false for NaN.  Converting a double outside it is undefined behaviour.
template <class T>
bool TruncatesInto(double q) {
  // Both bounds are exact doubles for the 32- and 64-bit types used here.
  return q > static_cast<double>(std::numeric_limits<T>::min()) - 1.0 &&
         q < static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
}

// Whether t / r truncates into a signed 32-bit integer and, where it does,
// t snapped onto the grid of whole multiples of r toward zero in snapped:
// ApplyResolution and IsOnResolutionGrid from one division, inline for the
// loops that snap every edge.
inline bool SnapToResolution(double t, double r, double& snapped) {
  const double q = t / r;
  if (!TruncatesInto<int32_t>(q)) return false;
  snapped = static_cast<double>(static_cast<int32_t>(q)) * r;
  return true;
}

// Snaps t onto the grid of whole multiples of r, toward zero: t / r is
// truncated to a signed 32-bit integer and multiplied by r again.  Where the
// quotient leaves that integer's range, or is NaN or infinite, the integer is
// -2^31, so the result is -2^31 * r.
double ApplyResolution(double t, double r);

// Whether ApplyResolution(t, r) is a true grid snap: -(2^31 + 1) < t / r < 2^31.
bool IsOnResolutionGrid(double t, double r);

// The module that holds the PMT: its string and OM numbers.
ModuleKey GetModule(const OMKey& key);

// Sorts photoelectrons by time with less.  Entries whose time is not a
// number have no place in that order (and would break the sort's ordering
// contract), so they go last, in the order they came.
void SortByTime(std::vector<VtMCPE>& series, bool (*less)(const VtMCPE&, const VtMCPE&));

}  // namespace Vesk

#endif
