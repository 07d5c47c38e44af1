#include <velmor/utility.h>

#include <algorithm>
#include <cmath>

#include <stdint.h>

namespace Vesk {

double ApplyResolution(double t, double r) {
  // Converting an out-of-range double to an integer is undefined, so the
  // fallback value is produced explicitly.
  double snapped;
  return SnapToResolution(t, r, snapped) ? snapped : static_cast<double>(INT32_MIN) * r;
}

bool IsOnResolutionGrid(double t, double r) { return TruncatesInto<int32_t>(t / r); }

ModuleKey GetModule(const OMKey& key) { return ModuleKey(key.GetString(), key.GetOM()); }

void SortByTime(std::vector<VtMCPE>& series, bool (*less)(const VtMCPE&, const VtMCPE&)) {
  const std::vector<VtMCPE>::iterator timed = std::stable_partition(
      series.begin(), series.end(), [](const VtMCPE& pe) { return !std::isnan(pe.time); });
  std::sort(series.begin(), timed, less);
}

}  // namespace Vesk
