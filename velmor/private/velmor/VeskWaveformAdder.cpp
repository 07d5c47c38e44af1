/*
 * Sums the per-PMT waveforms of each module into one waveform per module at the configured time
 * resolution. DAQ reads the input map, GroupByModule gathers pointers to each PMT's waveforms
 * under its module key, and AddWaveforms checks the group, sizes a zero-filled trace from the
 * earliest start to the latest end, rebins each waveform with Rebin and adds it at its bin offset.
 * AddWaveforms does not log: it reports failures and trimmed overhangs in the returned ModuleSum,
 * and DAQ warns for each cut and fails on an error. The groups point into the input map, so they
 * must not outlive it.
 */
#include <velmor/VeskWaveformAdder.h>

#include <kerrow/VtFactory.h>
#include <velmor/utility.h>

#include <boost/make_shared.hpp>
#include <boost/python/object.hpp>
#include <algorithm>
#include <cmath>

namespace {

// Strict less-than, so in AddWaveforms a tie keeps the waveform met first, here and for end times.
bool compare_VeskWaveforms_by_start_time(const VeskWaveform& a, const VeskWaveform& b) {
  return a.start_time < b.start_time;
}

// End of the last bin: 10 samples of width 4 starting at 100 end at 140.
double EndTime(const VeskWaveform& w) {
  return static_cast<double>(w.trace.size()) * w.bin_width + w.start_time;
}

bool compare_VeskWaveforms_by_end_time(const VeskWaveform& a, const VeskWaveform& b) {
  return EndTime(a) < EndTime(b);
}

// Absolute tolerance of the test that the resolution is k bin widths.
const double kCompatibilityTolerance = 2.220446049250313e-16;  // 2^-52
// Above this the tolerance cannot pass with k = 0, so k is the true ratio.
const double kSmallestResolution = 4.440892098500626e-16;  // 2^-51

}  // namespace

namespace Vesk {

// Each PMT key creates its module's entry even when its series is empty, so a module can map to an
// empty vector; DAQ skips those.
ModuleWaveformGroups GroupByModule(const VeskWaveformSeriesMap& waveforms) {
  ModuleWaveformGroups groups;
  for (const auto& entry : waveforms) {
    std::vector<PMTWaveform>& group = groups[GetModule(entry.first)];
    for (const VeskWaveform& waveform : entry.second)
      group.push_back(PMTWaveform{entry.first, &waveform});
  }
  return groups;
}

// Each output bin is the mean of k consecutive samples, and the last bin takes whatever is left.
// For example, 10 samples with k = 4 give m = 3 bins: the means of samples 0-3, 4-7 and 8-9. The
// bin width becomes resolution, and the start time passes through ApplyResolution.
VeskWaveform Rebin(const VeskWaveform& waveform, uint32_t k, double resolution) {
  if (k == 0) log_fatal("Cannot rebin a waveform by a ratio of 0.");
  const size_t n = waveform.trace.size();
  const size_t m = n / k + (n % k != 0 ? 1 : 0);
  VeskWaveform rebinned;
  rebinned.bin_width = resolution;
  rebinned.start_time = ApplyResolution(waveform.start_time, resolution);
  rebinned.trace.resize(m);
  for (size_t i = 0; i < m; ++i) {
    const size_t begin = i * k;
    const size_t end = std::min(n, begin + k);
    double total = 0.0;
    for (size_t j = begin; j < end; ++j) total += waveform.trace[j];
    // A mean, not a sum: the amplitude scale does not change with the binning.
    rebinned.trace[i] = total / static_cast<double>(end - begin);
  }
  return rebinned;
}

// The group must be non-empty, since front() is read. The first failed check fills sum.error and
// returns at once with the waveform half set; cuts gathered before it stay in sum.cuts.
ModuleSum AddWaveforms(const std::vector<PMTWaveform>& group, double resolution) {
  ModuleSum sum;
  // The module's name, for error texts only.
  auto module = [&group] { return GetModule(group.front().pmt).str(); };

  const VeskWaveform* earliest = group.front().waveform;
  const VeskWaveform* latest = earliest;
  for (const PMTWaveform& entry : group) {
    const VeskWaveform& w = *entry.waveform;
    if (!std::isfinite(w.start_time)) {
      sum.error = VtLoggingStringF("The waveform of %s starts at %g; start times must be finite.",
                                   entry.pmt.str().c_str(), w.start_time);
      return sum;
    }
    if (!std::isfinite(w.bin_width)) {
      sum.error =
          VtLoggingStringF("The waveform of %s has bin width %g; bin widths must be finite.",
                           entry.pmt.str().c_str(), w.bin_width);
      return sum;
    }
    if (compare_VeskWaveforms_by_start_time(w, *earliest)) earliest = &w;
    if (compare_VeskWaveforms_by_end_time(*latest, w)) latest = &w;
  }
  const double first = earliest->start_time;
  const double last = EndTime(*latest);

  if (!(resolution > kSmallestResolution && std::isfinite(resolution))) {
    sum.error = VtLoggingStringF("Resolution %g is not a finite number above 2^-51.", resolution);
    return sum;
  }
  if (!IsOnResolutionGrid(first, resolution)) {
    sum.error = VtLoggingStringF(
        "The waveforms of %s start at %g, 2^31 or more steps of Resolution %g from zero.",
        module().c_str(), first, resolution);
    return sum;
  }
  VeskWaveform& s = sum.waveform;
  s.bin_width = resolution;
  s.start_time = ApplyResolution(first, resolution);
  // The unsnapped first start, and one bin more than the span holds.
  const double span = (last - first) / resolution;
  if (!Vesk::TruncatesInto<uint64_t>(span)) {
    sum.error = VtLoggingStringF("The waveforms of %s span %g steps of Resolution: no bin count.",
                                 module().c_str(), span);
    return sum;
  }
  // For example, first = 0, last = 100 and resolution 4 give span 25 and 26 bins; a span of 25.5
  // also gives 26, because the cast drops the fraction.
  const uint64_t n_bins = static_cast<uint64_t>(span) + 1;
  if (n_bins > kMaxModuleWaveformBins) {
    sum.error = VtLoggingStringF(
        "The summed waveform of %s would hold %llu bins, more than the limit of %llu.",
        module().c_str(), static_cast<unsigned long long>(n_bins),
        static_cast<unsigned long long>(kMaxModuleWaveformBins));
    return sum;
  }
  s.trace.assign(n_bins, 0.0);

  for (const PMTWaveform& entry : group) {
    const VeskWaveform& w = *entry.waveform;
    // For example, bin width 1 at resolution 4 gives k = 4 and mismatch 0. Bin width 3 gives ratio
    // 1.33, k = 1 and mismatch 1, which fails. Any bin width above the resolution gives k = 0,
    // whose mismatch is the resolution itself.
    const double ratio = resolution / w.bin_width;
    // A ratio that a 32-bit k cannot hold leaves k at 0, which fails the test.
    const uint32_t k = TruncatesInto<uint32_t>(ratio) ? static_cast<uint32_t>(ratio) : 0;
    const double mismatch = std::fabs(resolution - static_cast<double>(k) * w.bin_width);
    if (!(mismatch <= kCompatibilityTolerance)) {
      sum.error = "Waveform resolutions are not compatible with each other.";
      return sum;
    }
    if (!IsOnResolutionGrid(w.start_time, resolution)) {
      sum.error = VtLoggingStringF(
          "The waveform of %s starts at %g, 2^31 or more steps of Resolution %g from zero.",
          entry.pmt.str().c_str(), w.start_time, resolution);
      return sum;
    }
    const VeskWaveform r = Rebin(w, k, resolution);
    const double place = (r.start_time - s.start_time) / resolution;
    // place may equal n_bins; the whole rebinned trace is then trimmed below and recorded as a
    // single cut.
    if (!Vesk::TruncatesInto<uint64_t>(place) || static_cast<uint64_t>(place) > n_bins) {
      sum.error = VtLoggingStringF(
          "The waveform of %s would be placed at bin %g of the summed waveform of %s, which has "
          "%llu bins.",
          entry.pmt.str().c_str(), place, module().c_str(), static_cast<unsigned long long>(n_bins));
      return sum;
    }
    const uint64_t offset = static_cast<uint64_t>(place);
    uint64_t added = r.trace.size();
    // The overhang is dropped and its length kept: offset 20, 10 samples and 26 bins give a cut of
    // 4 and add 6 samples.
    if (offset + added > n_bins) {
      sum.cuts.push_back(offset + added - n_bins);
      added = n_bins - offset;
    }
    for (uint64_t i = 0; i < added; ++i) s.trace[offset + i] = s.trace[offset + i] + r.trace[i];
  }
  return sum;
}

}  // namespace Vesk

VeskWaveformAdder::VeskWaveformAdder(const VtContext& context)
    : VtConditionalModule(context),
      input_("VeskPMTWaveforms"),
      output_("VeskModuleWaveforms"),
      resolution_(4.0) {
  GetConfiguration().Add("Input", "Name of the input PMT waveforms",
                         boost::python::object(input_));
  GetConfiguration().Add("Output", "Name of the output module waveforms",
                         boost::python::object(output_));
  GetConfiguration().Add("Resolution", "Time resolution of the generated waveforms",
                         boost::python::object(resolution_));
  AddOutBox("OutBox");
}

VeskWaveformAdder::~VeskWaveformAdder() {}

void VeskWaveformAdder::Configure() {
  GetParameter("Input", input_);
  GetParameter("Output", output_);
  GetParameter("Resolution", resolution_);
  // No frame can be summed at such a Resolution: refused before the first.
  if (!(resolution_ > kSmallestResolution && std::isfinite(resolution_)))
    log_fatal("Module '%s': Resolution %g is not a finite number above 2^-51.", GetName().c_str(),
              resolution_);
}

// Frames without the input map pass through unchanged. The output is put whenever some module key
// was seen, so a module whose PMT series were all empty appears with an empty series.
void VeskWaveformAdder::DAQ(VtFramePtr frame) {
  VeskWaveformSeriesMapConstPtr waveforms = frame->Get<VeskWaveformSeriesMap>(input_);
  if (!waveforms) {
    PushFrame(frame);
    return;
  }
  VeskWaveformSeriesModuleMapPtr sums = boost::make_shared<VeskWaveformSeriesModuleMap>();
  for (const auto& group : Vesk::GroupByModule(*waveforms)) {
    VeskWaveformSeries& series = (*sums)[group.first];
    // A module whose PMTs hold no waveform has no span: it keeps an empty entry.
    if (group.second.empty()) continue;
    const Vesk::ModuleSum sum = Vesk::AddWaveforms(group.second, resolution_);
    // Cuts are warned before the error check, so cuts from waveforms added before a failure are
    // still reported.
    for (size_t cut : sum.cuts) log_warn("Cutting waveform by %zu bins.", cut);
    if (!sum.error.empty()) log_fatal("%s", sum.error.c_str());
    series.push_back(sum.waveform);
  }
  if (!sums->empty()) frame->Put(output_, sums);
  PushFrame(frame);
}

VT_MODULE(VeskWaveformAdder)
