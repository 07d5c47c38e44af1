// The front end on a typical event: one module of 24 PMTs, 5 photoelectron
// pulses each spread over 100 ns, default parameters, and on a bright one
// (10 000 pulses per PMT over 5 us).  Beside it, a bare loop that computes
// the same two exponentials and power on the same numbers, so the cost of
// everything around the pulse shape shows as the difference.  Then the
// pulses' rendering on both events, beside the straightforward form that adds
// every pulse to every bin, also where the shape is exactly 0.
#include <Python.h>

#include <dataclasses/VtMCPulse.h>
#include <kerrow/testing/ModuleHarness.h>
#include <velmor/PulseShape.h>
#include <velmor/VeskFrontEndSimulator.h>

#include "python_main.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cmath>

namespace {

const int kPMTs = 24;
const int kPulsesPerPMT = 5;
const double kResolution = 0.5;  // the front end's default

VtMCPulseSeriesMapConstPtr Event(int pulses_per_pmt, double spread) {
  boost::random::mt19937 engine(1);
  boost::random::uniform_real_distribution<double> time(1000.0, 1000.0 + spread);
  VtMCPulseSeriesMapPtr pulses = boost::make_shared<VtMCPulseSeriesMap>();
  for (int pmt = 0; pmt < kPMTs; ++pmt) {
    std::vector<VtMCPulse>& series = (*pulses)[OMKey(1, 1, static_cast<uint8_t>(pmt))];
    for (int i = 0; i < pulses_per_pmt; ++i)
      series.push_back(VtMCPulse(time(engine), 5000000.0f, VtMCPulse::PE));
  }
  return pulses;
}

VtMCPulseSeriesMapConstPtr TypicalEvent() { return Event(kPulsesPerPMT, 100.0); }

// The empty waveforms of the event, as the front end lays them out.
std::vector<VeskWaveform> EmptyWaveforms(const VtMCPulseSeriesMap& pulses) {
  std::vector<VeskWaveform> waveforms;
  for (const auto& entry : pulses) {
    const Vesk::PulseWindow window = Vesk::FindPulseWindow(entry.second, kResolution);
    uint64_t count = 0;
    Vesk::SampleCount(window.bins, count);
    VeskWaveform w;
    w.bin_width = kResolution;
    w.start_time = window.start_time;
    w.trace.assign(count, 0.0);
    waveforms.push_back(w);
  }
  return waveforms;
}

double PairsPerEvent(const VtMCPulseSeriesMap& pulses) {
  double pairs = 0.0;
  const std::vector<VeskWaveform> waveforms = EmptyWaveforms(pulses);
  size_t k = 0;
  for (const auto& entry : pulses)
    pairs += static_cast<double>(entry.second.size()) *
             static_cast<double>(waveforms[k++].trace.size());
  return pairs;
}

// Time per (pulse, bin) pair: the pair rate inverted, shown as e.g. "26.5ns".
void CountPairs(benchmark::State& state, double pairs_per_iteration) {
  state.counters["per_pair"] = benchmark::Counter(
      pairs_per_iteration,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["pairs"] = pairs_per_iteration;
}

VtMCPulseSeriesMapConstPtr BrightEvent() {
  static const VtMCPulseSeriesMapConstPtr pulses = Event(10000, 5000.0);
  return pulses;
}

void RunModule(benchmark::State& state, const VtMCPulseSeriesMapConstPtr& pulses) {
  kerrow::testing::ModuleHarness harness("VeskFrontEndSimulator");
  harness.Configure();
  for (auto _ : state) {
    VtFramePtr frame = boost::make_shared<VtFrame>(VtFrame::DAQ);
    frame->Put("MCPulseSeriesMap", pulses);
    std::vector<VtFramePtr> out = harness.Push(frame);
    benchmark::DoNotOptimize(out);
  }
  CountPairs(state, PairsPerEvent(*pulses));
}

void BM_FrontEndModule(benchmark::State& state) { RunModule(state, TypicalEvent()); }
void BM_FrontEndModuleBright(benchmark::State& state) { RunModule(state, BrightEvent()); }
BENCHMARK(BM_FrontEndModule);
BENCHMARK(BM_FrontEndModuleBright)->Unit(benchmark::kMillisecond);

// The straightforward form of RenderPulses: every pulse over every bin.
void RenderEveryPair(const std::vector<VtMCPulse>& pulses, VeskWaveform& waveform) {
  for (const VtMCPulse& pulse : pulses)
    Vesk::AddPulseShape(waveform.trace.data(), waveform.trace.size(), waveform.start_time,
                        waveform.bin_width, pulse.time, static_cast<double>(pulse.charge) * 8e-18);
}

template <class Render>
void RenderEvent(benchmark::State& state, const VtMCPulseSeriesMapConstPtr& pulses,
                 Render render) {
  const std::vector<VeskWaveform> empty = EmptyWaveforms(*pulses);
  std::vector<VeskWaveform> waveforms = empty;
  for (auto _ : state) {
    size_t i = 0;
    for (const auto& entry : *pulses) {
      waveforms[i].trace = empty[i].trace;
      render(entry.second, waveforms[i]);
      benchmark::DoNotOptimize(waveforms[i].trace.data());
      ++i;
    }
    benchmark::ClobberMemory();
  }
  CountPairs(state, PairsPerEvent(*pulses));
}

void BM_RenderPulses(benchmark::State& state) {
  RenderEvent(state, TypicalEvent(), Vesk::RenderPulses);
}
void BM_RenderPulsesReference(benchmark::State& state) {
  RenderEvent(state, TypicalEvent(), RenderEveryPair);
}
void BM_RenderPulsesBright(benchmark::State& state) {
  RenderEvent(state, BrightEvent(), Vesk::RenderPulses);
}
void BM_RenderPulsesBrightReference(benchmark::State& state) {
  RenderEvent(state, BrightEvent(), RenderEveryPair);
}
BENCHMARK(BM_RenderPulses);
BENCHMARK(BM_RenderPulsesReference);
BENCHMARK(BM_RenderPulsesBright)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPulsesBrightReference)->Unit(benchmark::kMillisecond);

// Only the shape: the same t, exponentials and power, summed into one number.
void BM_BareShapeLoop(benchmark::State& state) {
  const VtMCPulseSeriesMapConstPtr pulses = TypicalEvent();
  const std::vector<VeskWaveform> empty = EmptyWaveforms(*pulses);
  for (auto _ : state) {
    double total = 0.0;
    size_t k = 0;
    for (const auto& entry : *pulses) {
      const VeskWaveform& w = empty[k++];
      const size_t n = w.trace.size();
      for (const VtMCPulse& pulse : entry.second)
        for (size_t i = 0; i < n; ++i) {
          const double t =
              ((static_cast<double>(i) * w.bin_width + w.start_time) - pulse.time) + 9.24;
          total += std::pow(std::exp(-t / 5.5) + std::exp(t / 42.0), -8.0);
        }
    }
    benchmark::DoNotOptimize(total);
  }
  CountPairs(state, PairsPerEvent(*pulses));
}
BENCHMARK(BM_BareShapeLoop);

}  // namespace

VT_BENCHMARK_MAIN_WITH_PYTHON()
