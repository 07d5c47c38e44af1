#include <velmor/VeskDiscriminatorSimulator.h>

#include <kerrow/VtFactory.h>
#include <velmor/PulseShape.h>
#include <velmor/utility.h>

#include <boost/make_shared.hpp>
#include <boost/python/list.hpp>
#include <boost/python/object.hpp>

#include <immintrin.h>
#include <stdint.h>
#include <algorithm>
#include <cmath>

#include "ThresholdCrossings.h"

namespace Vesk {

namespace {

// Bit j of le (gt): whether sample j of the count <= 64 at s is at or below
// (above) the threshold.  Both are false for a NaN, as in the plain
// comparisons (the ordered, quiet predicates).  One variant per instruction
// set, chosen as the front end's pulse shape is.
void CompareRest(const double* s, size_t j, size_t count, double threshold, uint64_t& le,
                 uint64_t& gt) {
  for (; j < count; ++j) {
    le |= static_cast<uint64_t>(s[j] <= threshold) << j;
    gt |= static_cast<uint64_t>(s[j] > threshold) << j;
  }
}

void CompareSse2(const double* s, size_t count, double threshold, uint64_t& le, uint64_t& gt) {
  const __m128d t = _mm_set1_pd(threshold);
  le = 0;
  gt = 0;
  size_t j = 0;
  for (; j + 2 <= count; j += 2) {
    const __m128d v = _mm_loadu_pd(s + j);
    le |= static_cast<uint64_t>(_mm_movemask_pd(_mm_cmple_pd(v, t))) << j;
    gt |= static_cast<uint64_t>(_mm_movemask_pd(_mm_cmpgt_pd(v, t))) << j;
  }
  CompareRest(s, j, count, threshold, le, gt);
}

__attribute__((target("avx2"))) void CompareAvx2(const double* s, size_t count,
                                                 double threshold, uint64_t& le, uint64_t& gt) {
  const __m256d t = _mm256_set1_pd(threshold);
  le = 0;
  gt = 0;
  size_t j = 0;
  for (; j + 4 <= count; j += 4) {
    const __m256d v = _mm256_loadu_pd(s + j);
    le |= static_cast<uint64_t>(_mm256_movemask_pd(_mm256_cmp_pd(v, t, _CMP_LE_OQ))) << j;
    gt |= static_cast<uint64_t>(_mm256_movemask_pd(_mm256_cmp_pd(v, t, _CMP_GT_OQ))) << j;
  }
  CompareRest(s, j, count, threshold, le, gt);
}

__attribute__((target("avx512f"))) void CompareAvx512(const double* s, size_t count,
                                                      double threshold, uint64_t& le,
                                                      uint64_t& gt) {
  const __m512d t = _mm512_set1_pd(threshold);
  le = 0;
  gt = 0;
  size_t j = 0;
  for (; j + 8 <= count; j += 8) {
    const __m512d v = _mm512_loadu_pd(s + j);
    le |= static_cast<uint64_t>(_mm512_cmp_pd_mask(v, t, _CMP_LE_OQ)) << j;
    gt |= static_cast<uint64_t>(_mm512_cmp_pd_mask(v, t, _CMP_GT_OQ)) << j;
  }
  CompareRest(s, j, count, threshold, le, gt);
}

typedef void (*CompareFunction)(const double*, size_t, double, uint64_t&, uint64_t&);

CompareFunction ChosenCompare() {
  switch (ChosenSimdLevel()) {
    case SimdLevel::AVX512F:
      return CompareAvx512;
    case SimdLevel::AVX2:
      return CompareAvx2;
    case SimdLevel::SSE2:
      break;
  }
  return CompareSse2;
}

// Appends the record of one crossing, both edges snapped onto the grid.  An
// edge that the snap cannot place (2^31 or more steps from zero, or NaN) would
// come out as -2^31 steps: no record then, and false with that edge's time.
// The straightforward form, for the reference pass.
bool AppendRecordReference(VeskToTRecord::Discriminator code, double leading_edge,
                           double trailing_edge, double resolution,
                           std::vector<VeskToTRecord>& records, double& off_grid) {
  for (double edge : {leading_edge, trailing_edge})
    if (!IsOnResolutionGrid(edge, resolution)) {
      off_grid = edge;
      return false;
    }
  VeskToTRecord record;
  record.discriminator = code;
  record.leading_edge = ApplyResolution(leading_edge, resolution);
  record.trailing_edge = ApplyResolution(trailing_edge, resolution);
  records.push_back(record);
  return true;
}

// AppendRecordReference with one division per edge: the quotient that tells
// whether the edge is on the grid is the one that the snap truncates.
bool AppendRecord(VeskToTRecord::Discriminator code, double leading_edge, double trailing_edge,
                  double resolution, std::vector<VeskToTRecord>& records, double& off_grid) {
  VeskToTRecord record;
  record.discriminator = code;
  if (!SnapToResolution(leading_edge, resolution, record.leading_edge)) {
    off_grid = leading_edge;
    return false;
  }
  if (!SnapToResolution(trailing_edge, resolution, record.trailing_edge)) {
    off_grid = trailing_edge;
    return false;
  }
  records.push_back(record);
  return true;
}

}  // namespace

// Sixty-four samples at a time: their comparisons with the threshold become
// bit masks, and only the few samples where a rise or a fall happens are
// visited, in order, by the same steps as the plain pass.
bool FindThresholdCrossings(const VeskWaveform& waveform, double threshold,
                            VeskToTRecord::Discriminator code, double resolution,
                            std::vector<VeskToTRecord>& records, double& off_grid) {
  static const CompareFunction compare = ChosenCompare();
  const std::vector<double>& s = waveform.trace;
  bool rising = false;
  double leading_edge = 0.0;
  // The previous sample's comparisons; none before the first sample.
  uint64_t le_before = 0;
  uint64_t gt_before = 0;
  for (size_t base = 0; base < s.size(); base += 64) {
    const size_t count = std::min<size_t>(64, s.size() - base);
    uint64_t le, gt;
    compare(s.data() + base, count, threshold, le, gt);
    const uint64_t rises = ((le << 1) | le_before) & gt;
    const uint64_t falls = ((gt << 1) | gt_before) & le;
    for (uint64_t events = rises | falls; events != 0; events &= events - 1) {
      const int j = __builtin_ctzll(events);
      const size_t i = base + static_cast<size_t>(j);
      const double time = static_cast<double>(i) * waveform.bin_width + waveform.start_time;
      if ((rises >> j) & 1) {
        rising = true;
        leading_edge = time;
      } else if (rising) {
        if (!AppendRecord(code, leading_edge, time, resolution, records, off_grid)) return false;
        rising = false;
      }
    }
    le_before = le >> 63;
    gt_before = gt >> 63;
  }
  return true;
}

bool FindThresholdCrossingsReference(const VeskWaveform& waveform, double threshold,
                                     VeskToTRecord::Discriminator code, double resolution,
                                     std::vector<VeskToTRecord>& records, double& off_grid) {
  const std::vector<double>& s = waveform.trace;
  // Plain comparisons throughout: a pair that holds a NaN is neither a rise
  // nor a fall.
  bool rising = false;
  double leading_edge = 0.0;
  for (size_t i = 1; i < s.size(); ++i) {
    const double time = static_cast<double>(i) * waveform.bin_width + waveform.start_time;
    if (s[i - 1] <= threshold && s[i] > threshold) {
      rising = true;
      leading_edge = time;
    } else if (s[i - 1] > threshold && s[i] <= threshold && rising) {
      if (!AppendRecordReference(code, leading_edge, time, resolution, records, off_grid))
        return false;
      rising = false;
    }
  }
  return true;
}

bool Discriminate(const VeskWaveform& waveform, const std::vector<double>& thresholds,
                  double resolution, std::vector<VeskToTRecord>& records, double& off_grid) {
  static const VeskToTRecord::Discriminator codes[] = {
      VeskToTRecord::DISC1, VeskToTRecord::DISC2, VeskToTRecord::DISC3, VeskToTRecord::DISC4};
  for (size_t i = 0; i < thresholds.size() && i < 4; ++i)
    if (!FindThresholdCrossings(waveform, thresholds[i], codes[i], resolution, records, off_grid))
      return false;
  return true;
}

}  // namespace Vesk

VeskDiscriminatorSimulator::VeskDiscriminatorSimulator(const VtContext& context)
    : VtConditionalModule(context),
      input_("VeskPMTWaveforms"),
      output_("VeskToTRecords"),
      resolution_(1.0) {
  GetConfiguration().Add("Input", "Name of the input PMT waveforms",
                         boost::python::object(input_));
  GetConfiguration().Add("Output", "Name of the output ToT records",
                         boost::python::object(output_));
  GetConfiguration().Add("Resolution", "Time resolution of the generated leading edges and ToTs",
                         boost::python::object(resolution_));
  GetConfiguration().Add("Thresholds", "A list of different threshold levels",
                         boost::python::list());
  AddOutBox("OutBox");
}

VeskDiscriminatorSimulator::~VeskDiscriminatorSimulator() {}

void VeskDiscriminatorSimulator::Configure() {
  GetParameter("Input", input_);
  GetParameter("Output", output_);
  GetParameter("Resolution", resolution_);
  if (!(resolution_ > 0.0 && std::isfinite(resolution_)))
    log_fatal("Module '%s': Resolution %g is not a positive finite number.", GetName().c_str(),
              resolution_);
  GetParameter("Thresholds", thresholds_);
  if (thresholds_.size() != 4)
    log_fatal("VeskDiscriminatorSimulator expects exactly four threshold values for now.");
  // Every comparison with a NaN is false, so such a discriminator would never
  // fire; one at an infinity never fires either.
  for (double threshold : thresholds_)
    if (!std::isfinite(threshold))
      log_fatal("Module '%s': Thresholds holds %g, which is not a finite number.",
                GetName().c_str(), threshold);
}

void VeskDiscriminatorSimulator::DAQ(VtFramePtr frame) {
  VeskWaveformSeriesMapConstPtr waveforms = frame->Get<VeskWaveformSeriesMap>(input_);
  if (!waveforms) {
    PushFrame(frame);
    return;
  }
  VeskToTRecordSeriesMapPtr records = boost::make_shared<VeskToTRecordSeriesMap>();
  for (const auto& entry : *waveforms) {
    VeskToTRecordSeries& series = (*records)[entry.first];
    for (const VeskWaveform& waveform : entry.second) {
      // Each edge is the start time plus a whole number of bin widths: on any
      // other grid a record would carry an impossible time.
      if (!std::isfinite(waveform.start_time))
        log_fatal("Module '%s': the waveform of %s starts at %g; start times must be finite.",
                  GetName().c_str(), entry.first.str().c_str(), waveform.start_time);
      if (!(waveform.bin_width > 0.0 && std::isfinite(waveform.bin_width)))
        log_fatal(
            "Module '%s': the waveform of %s has bin width %g; bin widths must be positive "
            "finite numbers.",
            GetName().c_str(), entry.first.str().c_str(), waveform.bin_width);
      double off_grid = 0.0;
      if (!Vesk::Discriminate(waveform, thresholds_, resolution_, series, off_grid))
        log_fatal(
            "The waveform of %s crosses a threshold at %g, 2^31 or more steps of Resolution %g "
            "from zero.",
            entry.first.str().c_str(), off_grid, resolution_);
    }
  }
  if (!records->empty()) frame->Put(output_, records);
  PushFrame(frame);
}

VT_MODULE(VeskDiscriminatorSimulator)
