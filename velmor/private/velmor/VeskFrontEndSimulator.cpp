#include <velmor/VeskFrontEndSimulator.h>

#include <kerrow/VtFactory.h>
#include <velmor/utility.h>
#include <velmor/PulseShape.h>

#include <boost/make_shared.hpp>
#include <boost/python/object.hpp>

#include <algorithm>
#include <cmath>

namespace Vesk {

PulseWindow FindPulseWindow(const std::vector<VtMCPulse>& pulses, double resolution) {
  double earliest = pulses.front().time;
  double latest = pulses.front().time;
  for (size_t i = 1; i < pulses.size(); ++i) {
    if (pulses[i].time < earliest) earliest = pulses[i].time;
    if (pulses[i].time > latest) latest = pulses[i].time;
  }
  PulseWindow window;
  window.start_time = earliest - 20.0;
  window.bins = ((latest - earliest) + 120.0) / resolution;
  return window;
}

bool SampleCount(double bins, uint64_t& count) {
  if (!(bins > -1.0)) return false;
  // Converting a double outside the integer's range is undefined, hence the
  // test; a window longer than the integer holds is beyond every limit.
  count = TruncatesInto<uint64_t>(bins) ? static_cast<uint64_t>(bins) : UINT64_MAX;
  return true;
}

void RenderPulses(const std::vector<VtMCPulse>& pulses, VeskWaveform& waveform) {
  const double bin_width = waveform.bin_width;
  const double start_time = waveform.start_time;
  double* trace = waveform.trace.data();
  const size_t n_bins = waveform.trace.size();
  // Adding a zero changes a sample only if it is -0.0 (which becomes +0.0)
  // or a signalling NaN (which becomes quiet).  The sums make no -0.0 and
  // only quiet NaNs, so for a trace that starts without a -0.0 or a NaN the
  // pairs where the shape is exactly 0 can be left out, for a finite charge.
  // Every other pair is added.  The trace is looked at only once a pulse
  // would leave some out.
  enum { kUnknown, kYes, kNo } skip_zeros = kUnknown;
  for (const VtMCPulse& pulse : pulses) {
    const double c = static_cast<double>(pulse.charge) * 8e-18;
    size_t first = 0;
    size_t end = n_bins;
    if (skip_zeros != kNo && std::isfinite(c))
      PulseShapeSupport(n_bins, start_time, bin_width, pulse.time, first, end);
    if (skip_zeros == kUnknown && end - first < n_bins)
      skip_zeros = std::any_of(trace, trace + n_bins, [](double sample) {
                     return std::isnan(sample) || (sample == 0.0 && std::signbit(sample));
                   })
                       ? kNo
                       : kYes;
    if (skip_zeros == kNo) {
      first = 0;
      end = n_bins;
    }
    AddPulseShapeToRange(trace, first, end, start_time, bin_width, pulse.time, c);
  }
}

}  // namespace Vesk

VeskFrontEndSimulator::VeskFrontEndSimulator(const VtContext& context)
    : VtConditionalModule(context),
      input_("MCPulseSeriesMap"),
      output_("VeskPMTWaveforms"),
      resolution_(0.5) {
  GetConfiguration().Add("Input", "Name of the input pulses", boost::python::object(input_));
  GetConfiguration().Add("Output", "Name of the output waveforms",
                         boost::python::object(output_));
  GetConfiguration().Add("Resolution", "Time resolution of the generated waveforms",
                         boost::python::object(resolution_));
  AddOutBox("OutBox");
}

VeskFrontEndSimulator::~VeskFrontEndSimulator() {}

void VeskFrontEndSimulator::Configure() {
  GetParameter("Input", input_);
  GetParameter("Output", output_);
  GetParameter("Resolution", resolution_);
  if (!(resolution_ > 0.0 && std::isfinite(resolution_)))
    log_fatal("Module '%s': Resolution %g is not a positive finite number.", GetName().c_str(),
              resolution_);
}

void VeskFrontEndSimulator::DAQ(VtFramePtr frame) {
  VtMCPulseSeriesMapConstPtr pulses = frame->Get<VtMCPulseSeriesMap>(input_);
  if (!pulses) {
    PushFrame(frame);
    return;
  }
  VeskWaveformSeriesMapPtr waveforms = boost::make_shared<VeskWaveformSeriesMap>();
  for (const auto& entry : *pulses) {
    VeskWaveformSeries& series = (*waveforms)[entry.first];
    // Without pulses there is no window: the key stays, with no waveform.
    if (entry.second.empty()) continue;
    // Every pulse adds to every sample, so one time or charge that is not
    // finite would make the whole waveform NaN, or leave it no window.
    for (size_t i = 0; i < entry.second.size(); ++i) {
      const VtMCPulse& pulse = entry.second[i];
      if (!(std::isfinite(pulse.time) && std::isfinite(pulse.charge)))
        log_fatal(
            "Module '%s': pulse %zu of %s has time %g and charge %g; pulse times and charges "
            "must be finite.",
            GetName().c_str(), i, entry.first.str().c_str(), pulse.time,
            static_cast<double>(pulse.charge));
    }
    const Vesk::PulseWindow window = Vesk::FindPulseWindow(entry.second, resolution_);
    uint64_t count = 0;
    if (!Vesk::SampleCount(window.bins, count))
      log_fatal("The pulses of %s give no valid sample count: their window spans %g bins.",
                entry.first.str().c_str(), window.bins);
    // The whole bins of the window as a double: the same digits as the count
    // wherever the count holds them, and the true length where it cannot.
    if (count > Vesk::kMaxWaveformSamples)
      log_fatal("The waveform of %s would hold %.0f samples, more than the limit of %llu.",
                entry.first.str().c_str(), std::trunc(window.bins),
                static_cast<unsigned long long>(Vesk::kMaxWaveformSamples));
    VeskWaveform waveform;
    waveform.bin_width = resolution_;
    waveform.start_time = window.start_time;
    waveform.trace.assign(count, 0.0);
    Vesk::RenderPulses(entry.second, waveform);
    series.push_back(waveform);
  }
  if (!waveforms->empty()) frame->Put(output_, waveforms);
  PushFrame(frame);
}

VT_MODULE(VeskFrontEndSimulator)
