#include <velmor/utility.h>

#include <stdint.h>

namespace {

// The quotient's truncation fits a signed 32-bit integer; false for NaN.
bool FitsInt32(double q) { return q > -2147483649.0 && q < 2147483648.0; }

}  // namespace

namespace Vesk {

double ApplyResolution(double t, double r) {
  const double q = t / r;
  // Converting an out-of-range double to an integer is undefined, so the
  // fallback value is produced explicitly.
  const int32_t k = FitsInt32(q) ? static_cast<int32_t>(q) : INT32_MIN;
  return static_cast<double>(k) * r;
}

bool IsOnResolutionGrid(double t, double r) { return FitsInt32(t / r); }

ModuleKey GetModule(const OMKey& key) { return ModuleKey(key.GetString(), key.GetOM()); }

}  // namespace Vesk
