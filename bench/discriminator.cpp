// The discriminator on a typical event: the waveforms that the front end
// makes of one module of 24 PMTs with 5 photoelectron pulses each, spread
// over 100 ns, at the example chain's four thresholds.  The whole module on
// that frame, then the pass over bit masks beside the straightforward loop
// over sample pairs; per_sample is the time per sample and threshold of each.
#include <Python.h>

#include <kerrow/testing/ModuleHarness.h>
#include <velmor/VeskDiscriminatorSimulator.h>
#include <velmor/VeskFrontEndSimulator.h>

#include <velmor/ThresholdCrossings.h>

#include "python_main.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <boost/python/list.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

namespace {

// The four thresholds, paired by index with kCodes below; Run walks both arrays with the same
// index t, so the two must keep the same length and order.
const std::vector<double> kThresholds = {0.5e-12, 1.0e-12, 2.0e-12, 4.0e-12};
const VeskToTRecord::Discriminator kCodes[] = {VeskToTRecord::DISC1, VeskToTRecord::DISC2,
                                               VeskToTRecord::DISC3, VeskToTRecord::DISC4};

// Built once on first call from a fixed seed, so every benchmark here sees the same 24 waveforms:
// five pulses per PMT at times drawn from [1000, 1100), laid on a zeroed trace sized from the
// pulse window, then rendered.
const std::vector<VeskWaveform>& TypicalWaveforms() {
  static const std::vector<VeskWaveform> waveforms = [] {
    boost::random::mt19937 engine(1);
    boost::random::uniform_real_distribution<double> time(1000.0, 1100.0);
    std::vector<VeskWaveform> result;
    for (int pmt = 0; pmt < 24; ++pmt) {
      std::vector<VtMCPulse> pulses;
      for (int i = 0; i < 5; ++i)
        pulses.push_back(VtMCPulse(time(engine), 5000000.0f, VtMCPulse::PE));
      // The 0.5 here is also the bin width set on the waveform below, so the trace length counted
      // from this window fits the grid that RenderPulses draws on.
      const Vesk::PulseWindow window = Vesk::FindPulseWindow(pulses, 0.5);
      uint64_t count = 0;
      Vesk::SampleCount(window.bins, count);
      VeskWaveform w;
      w.bin_width = 0.5;
      w.start_time = window.start_time;
      w.trace.assign(count, 0.0);
      Vesk::RenderPulses(pulses, w);
      result.push_back(w);
    }
    return result;
  }();
  return waveforms;
}

// The map is filled once outside the timed loop, so each iteration only wraps the same map pointer
// in a new DAQ frame and pushes it through the module.
void BM_DiscriminatorModule(benchmark::State& state) {
  VeskWaveformSeriesMapPtr map = boost::make_shared<VeskWaveformSeriesMap>();
  const std::vector<VeskWaveform>& waveforms = TypicalWaveforms();
  for (size_t pmt = 0; pmt < waveforms.size(); ++pmt)
    (*map)[OMKey(1, 1, static_cast<uint8_t>(pmt))].push_back(waveforms[pmt]);
  // The thresholds go to the module as a Python list, like the other module parameters here.
  boost::python::list thresholds;
  for (double t : kThresholds) thresholds.append(t);
  kerrow::testing::ModuleHarness harness("VeskDiscriminatorSimulator");
  harness.Set("Thresholds", thresholds);
  harness.Configure();
  for (auto _ : state) {
    // A new frame each iteration, so every Push starts from a frame that holds only the waveforms.
    VtFramePtr frame = boost::make_shared<VtFrame>(VtFrame::DAQ);
    frame->Put("VeskPMTWaveforms", map);
    std::vector<VtFramePtr> out = harness.Push(frame);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DiscriminatorModule);

// Runs one threshold-crossing pass over every waveform at each threshold. The records are cleared
// each iteration, so they hold one event's output, while off_grid is passed on across all calls.
template <class Pass>
void Run(benchmark::State& state, Pass pass) {
  const std::vector<VeskWaveform>& waveforms = TypicalWaveforms();
  std::vector<VeskToTRecord> records;
  double off_grid = 0.0;
  size_t samples = 0;
  // The sample total is counted once, outside the timed loop.
  for (const VeskWaveform& w : waveforms) samples += w.trace.size();
  for (auto _ : state) {
    records.clear();
    for (const VeskWaveform& w : waveforms)
      for (size_t t = 0; t < kThresholds.size(); ++t)
        pass(w, kThresholds[t], kCodes[t], 1.0, records, off_grid);
    benchmark::DoNotOptimize(records.data());
  }
  // kIsIterationInvariantRate multiplies by iterations and divides by time, and kInvert turns that
  // rate into time per item. For example, 4800 samples times 4 thresholds is 19200 items per
  // iteration, and 1 ms per iteration then shows as about 52 ns.
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(samples * kThresholds.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The record count left by the last iteration.
  state.counters["records"] = static_cast<double>(records.size());
}

void BM_DiscriminatorTypical(benchmark::State& state) {
  // Both passes go through the same Run, so their per_sample figures compare directly.
  Run(state, Vesk::FindThresholdCrossings);
}
void BM_DiscriminatorTypicalReference(benchmark::State& state) {
  Run(state, Vesk::FindThresholdCrossingsReference);
}
BENCHMARK(BM_DiscriminatorTypical);
BENCHMARK(BM_DiscriminatorTypicalReference);

}  // namespace

VT_BENCHMARK_MAIN_WITH_PYTHON()
