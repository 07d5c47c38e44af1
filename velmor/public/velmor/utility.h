#ifndef VELMOR_UTILITY_H_INCLUDED
#define VELMOR_UTILITY_H_INCLUDED

#include <dataclasses/ModuleKey.h>
#include <dataclasses/OMKey.h>

namespace Vesk {

// Snaps t onto the grid of whole multiples of r, toward zero: t / r is
// truncated to a signed 32-bit integer and multiplied by r again.  Where the
// quotient leaves that integer's range, or is NaN or infinite, the integer is
// -2^31, so the result is -2^31 * r.
double ApplyResolution(double t, double r);

// Whether ApplyResolution(t, r) is a true grid snap: -(2^31 + 1) < t / r < 2^31.
bool IsOnResolutionGrid(double t, double r);

// The module that holds the PMT: its string and OM numbers.
ModuleKey GetModule(const OMKey& key);

}  // namespace Vesk

#endif
