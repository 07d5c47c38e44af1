// The multi-PMT converter on one module of 24 PMTs with 100 000 photons, in
// full and compact form: the module as it runs in a chain, beside the
// straightforward conversion it replaced (every photon looks every PMT up and
// rotates its facing).  per_photon is the time per photon of each.
#include <Python.h>

#include <kerrow/testing/ModuleHarness.h>

#include "vesk_converter_reference.h"

#include "python_main.h"

#include <benchmark/benchmark.h>

namespace {

namespace ref = vesk_converter_reference;

const size_t kPhotons = 100000;

// Holds the detector and the same photons in both forms. compact is built from full, so every
// benchmark sees one set of photons.
struct Event {
  ref::Detector detector;
  VtPhotonSeriesMapPtr full;
  VtCompressedPhotonSeriesMapPtr compact;
};

const Event& TheEvent() {
  // Built once on first use with a fixed seed and shared by all four benchmarks. Each benchmark
  // calls TheEvent before its timed loop, so the build is never timed.
  static const Event event = [] {
    boost::random::mt19937 rng(15);
    Event e;
    e.detector = ref::MakeDetector(rng, 1, 24, ref::Spread());
    e.full = ref::MakePhotons(rng, e.detector, kPhotons, ref::Spread());
    e.compact = ref::Compress(*e.full);
    return e;
  }();
  return event;
}

void PerPhoton(benchmark::State& state, size_t detected) {
  // kInvert turns the photon rate into seconds per photon. detected is the hit count of the last
  // iteration, so the module and the reference can be checked against each other.
  state.counters["per_photon"] = benchmark::Counter(
      static_cast<double>(kPhotons),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["detected"] = static_cast<double>(detected);
}

size_t Count(const VtMCPESeriesMap& hits) {
  size_t n = 0;
  // Hits summed over every PMT in the map.
  for (const auto& entry : hits) n += entry.second.size();
  return n;
}

template <class PhotonMapPtr>
void Module(benchmark::State& state, const PhotonMapPtr& photons) {
  const Event& e = TheEvent();
  const ref::Settings s = ref::StandardSettings();
  kerrow::testing::ModuleHarness h("VtPhotonToMCHitConverterForVESKs");
  ref::Configure(h, s, 1);
  size_t detected = 0;
  for (auto _ : state) {
    // A fresh frame per iteration, so building and filling it are timed along with the module.
    // out.at(0) throws if the harness returns no frame.
    VtFramePtr frame = boost::make_shared<VtFrame>(VtFrame::DAQ);
    frame->Put("VtModuleGeoMap", e.detector.modules);
    frame->Put("VtOMGeoMap", e.detector.pmts);
    frame->Put("PropagatedPhotons", photons);
    const std::vector<VtFramePtr> out = h.Push(frame);
    detected = Count(*out.at(0)->Get<VtMCPESeriesMap>("MCHitSeriesMap"));
  }
  PerPhoton(state, detected);
}

template <class PhotonMapPtr>
void Reference(benchmark::State& state, const PhotonMapPtr& photons) {
  const Event& e = TheEvent();
  const ref::Settings s = ref::StandardSettings();
  // Created once, so its random sequence continues across iterations rather than restarting.
  VtMT19937RandomService random(1);
  uint32_t undersize = 0;
  size_t detected = 0;
  for (auto _ : state) {
    const VtMCPESeriesMap hits =
        ref::Convert(*e.detector.modules, *e.detector.pmts, *photons, s, random, undersize);
    detected = Count(hits);
  }
  PerPhoton(state, detected);
}

// Each photon map type gets its own instantiation of Module and Reference.
void BM_ConverterFull(benchmark::State& state) { Module(state, TheEvent().full); }
void BM_ConverterFullReference(benchmark::State& state) { Reference(state, TheEvent().full); }
void BM_ConverterCompact(benchmark::State& state) { Module(state, TheEvent().compact); }
void BM_ConverterCompactReference(benchmark::State& state) {
  Reference(state, TheEvent().compact);
}
BENCHMARK(BM_ConverterFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConverterFullReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConverterCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConverterCompactReference)->Unit(benchmark::kMillisecond);

}  // namespace

VT_BENCHMARK_MAIN_WITH_PYTHON()
