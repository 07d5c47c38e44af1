#include <velmor/utility.h>

#include <algorithm>
#include <cmath>

#include <stdint.h>

namespace Vesk {

double ApplyResolution(double t, double r) {
  const double q = t / r;
  // Converting an out-of-range double to an integer is undefined, so the
  // fallback value is produced explicitly.
  const int32_t k = TruncatesInto<int32_t>(q) ? static_cast<int32_t>(q) : INT32_MIN;
  return static_cast<double>(k) * r;
}

bool IsOnResolutionGrid(double t, double r) { return TruncatesInto<int32_t>(t / r); }

ModuleKey GetModule(const OMKey& key) { return ModuleKey(key.GetString(), key.GetOM()); }

void SortByTime(std::vector<VtMCPE>& series, bool (*less)(const VtMCPE&, const VtMCPE&)) {
  const std::vector<VtMCPE>::iterator timed = std::stable_partition(
      series.begin(), series.end(), [](const VtMCPE& pe) { return !std::isnan(pe.time); });
  std::sort(series.begin(), timed, less);
}

}  // namespace Vesk
