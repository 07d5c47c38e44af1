// The front end's pulse-shape sum: the plain loop against the vectorised
// kernel in every variant this processor runs, on a typical module and on a
// bright PMT.  After the usual table it prints the time per (pulse, sample)
// pair of each, and how many times faster the chosen variant is.

#include <velmor/PulseShape.h>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// One PMT's pulses on the front end's grid: from 20 before the earliest
// pulse to about 100 after the latest.
struct Pmt {
  double start_time;
  // Number of samples in the trace; with start_time and the event's bin width it fixes the grid.
  size_t count;
  std::vector<double> times;
  // Per-pulse amplitudes, parallel to times: the drawn charge times 8e-18.
  std::vector<double> cs;
};

struct Event {
  const char* key;
  const char* name;
  double bin_width;
  std::vector<Pmt> pmts;
  // Pulse-sample pairs one render touches, since each pulse is added over the whole of its PMT's
  // trace. For 24 PMTs of 5 pulses and about 420 samples each, that is about 50,400.
  size_t Pairs() const {
    size_t pairs = 0;
    for (const Pmt& pmt : pmts) pairs += pmt.count * pmt.times.size();
    return pairs;
  }
};

// Pulse times are uniform in [1000, 1000 + spread), and charges are drawn in [2.5e6, 7.5e6),
// rounded through float and then scaled. The trace starts 20 before the earliest pulse and its
// length truncates to whole bins: earliest 1003, latest 1095 and width 0.5 give start 983 and (92
// + 120) / 0.5 = 424 samples, ending 100 after the latest.
Pmt MakePmt(std::mt19937_64& rng, size_t n_pulses, double spread, double bin_width) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  Pmt pmt;
  for (size_t p = 0; p < n_pulses; ++p) {
    pmt.times.push_back(1000.0 + spread * uniform(rng));
    const float charge = static_cast<float>(5000000.0 * (0.5 + uniform(rng)));
    pmt.cs.push_back(static_cast<double>(charge) * 8e-18);
  }
  const double earliest = *std::min_element(pmt.times.begin(), pmt.times.end());
  const double latest = *std::max_element(pmt.times.begin(), pmt.times.end());
  pmt.start_time = earliest - 20.0;
  pmt.count = static_cast<size_t>(((latest - earliest) + 120.0) / bin_width);
  return pmt;
}

std::vector<Event> Events() {
  // A fixed seed keeps both events identical across runs. The bright PMT draws after the module's
  // 24, so changing the module changes it too.
  std::mt19937_64 rng(7);
  Event module{"TypicalModule", "typical module (24 PMTs, 5 pulses in 100 ns each)", 0.5, {}};
  for (int pmt = 0; pmt < 24; ++pmt) module.pmts.push_back(MakePmt(rng, 5, 100.0, 0.5));
  Event bright{"BrightPmt", "bright PMT (10000 pulses in 5 us)", 0.5,
               {MakePmt(rng, 10000, 5000.0, 0.5)}};
  return {module, bright};
}

// Variant -1 is the plain loop.
const int kPlain = -1;
const Vesk::SimdLevel kLevels[] = {Vesk::SimdLevel::SSE2, Vesk::SimdLevel::AVX2,
                                   Vesk::SimdLevel::AVX512F};

std::string VariantName(int variant) {
  return variant == kPlain ? "plain loop" : Vesk::SimdLevelName(kLevels[variant]);
}

std::string BenchmarkName(const Event& event, int variant) {
  // The plain loop is named Plain here but "plain loop" in the printout. main finds each result
  // again by this name.
  return std::string(event.key) + (variant == kPlain ? "/Plain" : "/" + VariantName(variant));
}

void Render(benchmark::State& state, const Event& event, int variant) {
  std::vector<std::vector<double> > traces;
  // Traces are allocated once outside the timed loop. Each iteration zeroes them and re-adds every
  // pulse, so the clearing is timed as well.
  for (const Pmt& pmt : event.pmts) traces.push_back(std::vector<double>(pmt.count));
  for (auto _ : state) {
    for (size_t k = 0; k < event.pmts.size(); ++k) {
      const Pmt& pmt = event.pmts[k];
      std::vector<double>& trace = traces[k];
      std::fill(trace.begin(), trace.end(), 0.0);
      for (size_t p = 0; p < pmt.times.size(); ++p) {
        if (variant == kPlain)
          Vesk::AddPulseShapeReference(trace.data(), pmt.count, pmt.start_time, event.bin_width,
                                       pmt.times[p], pmt.cs[p]);
        else
          Vesk::AddPulseShape(kLevels[variant], trace.data(), pmt.count, pmt.start_time,
                              event.bin_width, pmt.times[p], pmt.cs[p]);
      }
      // Keeps the summed trace observable so the adds cannot be dropped as dead stores.
      benchmark::DoNotOptimize(trace.data());
      benchmark::ClobberMemory();
    }
  }
  // Read back by PairTimeReporter, whose at() throws if a run lacks it.
  state.counters["pairs"] = static_cast<double>(event.Pairs());
}

// Keeps the time per pair of every run besides printing the usual table.
class PairTimeReporter : public benchmark::ConsoleReporter {
 public:
  PairTimeReporter() : ConsoleReporter(OO_Tabular) {}

  std::map<std::string, double> ns_per_pair;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Skipping runs with zero iterations avoids a division by zero below.
      if (run.error_occurred || run.iterations == 0) continue;
      const double pairs = run.counters.at("pairs");
      // Total real time over all iterations, divided by iterations times pairs: 0.5 s over 100
      // iterations of 50,000 pairs gives 100 ns.
      ns_per_pair[run.benchmark_name()] = run.real_accumulated_time * 1e9 /
                                          (static_cast<double>(run.iterations) * pairs);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Event> events = Events();
  std::vector<int> variants = {kPlain};
  // The plain loop always runs, but a vectorised variant runs only if this processor supports it.
  for (int v = 0; v < 3; ++v)
    if (Vesk::SimdLevelSupported(kLevels[v])) variants.push_back(v);
  const std::string chosen = Vesk::SimdLevelName(Vesk::ChosenSimdLevel());

  for (size_t e = 0; e < events.size(); ++e)
    for (int variant : variants)
      benchmark::RegisterBenchmark(
          BenchmarkName(events[e], variant).c_str(),
          [&events, e, variant](benchmark::State& state) { Render(state, events[e], variant); })
          ->Unit(benchmark::kMicrosecond);

  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("pulse shape instruction set", chosen);
  PairTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nns per (pulse, sample) pair; chosen instruction set: %s\n", chosen.c_str());
  for (size_t e = 0; e < events.size(); ++e) {
    std::printf("%s, %zu pairs:\n", events[e].name, events[e].Pairs());
    // The plain result can be absent, for instance when a filter excludes it, and then no speed-up
    // is printed.
    const auto plain = reporter.ns_per_pair.find(BenchmarkName(events[e], kPlain));
    for (int variant : variants) {
      const auto found = reporter.ns_per_pair.find(BenchmarkName(events[e], variant));
      // Variants filtered out at run time leave no entry and are skipped.
      if (found == reporter.ns_per_pair.end()) continue;
      std::printf("  %-12s %8.3f ns", VariantName(variant).c_str(), found->second);
      if (variant != kPlain && plain != reporter.ns_per_pair.end())
        std::printf("   %5.1f times faster than the plain loop%s", plain->second / found->second,
                    VariantName(variant) == chosen ? " (chosen)" : "");
      std::printf("\n");
    }
  }
  return 0;
}
