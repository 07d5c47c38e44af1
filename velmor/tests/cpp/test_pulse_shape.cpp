#include <velmor/PulseShape.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using Vesk::SimdLevel;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const SimdLevel kAllLevels[] = {SimdLevel::SSE2, SimdLevel::AVX2, SimdLevel::AVX512F};

std::vector<SimdLevel> SupportedLevels() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : kAllLevels)
    if (Vesk::SimdLevelSupported(level)) levels.push_back(level);
  return levels;
}

// A sample of the kernel agrees with the plain loop's when both are NaN, or
// both the same infinity or zero, or else within 4e-15 of it relative, or
// four of the smallest subnormal absolute for samples that underflow.  The
// power -8 turns one last-place difference of an exponential into eight,
// and the squarings add their own roundings: so a relative bound, not a few
// units in the last place.
::testing::AssertionResult Agree(double expected, double actual) {
  const bool same =
      std::isnan(expected) || std::isnan(actual) ? std::isnan(expected) && std::isnan(actual)
      : std::isinf(expected) || std::isinf(actual) ? expected == actual
      : expected == 0.0 && actual == 0.0 ? std::signbit(expected) == std::signbit(actual)
      : std::fabs(actual - expected) <=
            std::max(4e-15 * std::fabs(expected), 4 * std::numeric_limits<double>::denorm_min());
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual
                                       << " (relative " << (actual - expected) / expected << ")";
}

// One PMT's pulses on the front end's grid: from 20 before the earliest to
// about 100 after the latest.
struct Event {
  double start_time;
  double bin_width;
  size_t count;
  std::vector<double> times;
  std::vector<double> cs;
};

Event MakeEvent(const std::vector<double>& times, const std::vector<double>& cs,
                double bin_width) {
  const double earliest = *std::min_element(times.begin(), times.end());
  const double latest = *std::max_element(times.begin(), times.end());
  return Event{earliest - 20.0, bin_width,
               static_cast<size_t>(((latest - earliest) + 120.0) / bin_width), times, cs};
}

std::vector<double> Reference(const Event& e) {
  std::vector<double> trace(e.count, 0.0);
  for (size_t p = 0; p < e.times.size(); ++p)
    Vesk::AddPulseShapeReference(trace.data(), e.count, e.start_time, e.bin_width, e.times[p],
                                 e.cs[p]);
  return trace;
}

std::vector<double> Kernel(SimdLevel level, const Event& e) {
  std::vector<double> trace(e.count, 0.0);
  for (size_t p = 0; p < e.times.size(); ++p)
    Vesk::AddPulseShape(level, trace.data(), e.count, e.start_time, e.bin_width, e.times[p],
                        e.cs[p]);
  return trace;
}

// Counts the samples that disagree, reporting the first few.
size_t CountDisagreements(const std::vector<double>& expected,
                          const std::vector<double>& actual) {
  size_t bad = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    ::testing::AssertionResult agree = Agree(expected[i], actual[i]);
    if (!agree && ++bad <= 3) ADD_FAILURE() << "sample " << i << ": " << agree.message();
  }
  return bad;
}

TEST(PulseShape, ChoosesTheWidestSupportedLevel) {
  const SimdLevel chosen = Vesk::ChosenSimdLevel();
  EXPECT_TRUE(Vesk::SimdLevelSupported(SimdLevel::SSE2));
  EXPECT_TRUE(Vesk::SimdLevelSupported(chosen));
  for (SimdLevel level : kAllLevels) {
    if (level > chosen) {
      EXPECT_FALSE(Vesk::SimdLevelSupported(level)) << Vesk::SimdLevelName(level);
    }
    if (Vesk::SimdLevelSupported(level)) continue;
    double sample = 0.0;
    try {
      Vesk::AddPulseShape(level, &sample, 1, 0.0, 1.0, 0.0, 1.0);
      ADD_FAILURE() << "no error for " << Vesk::SimdLevelName(level);
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(0, std::string(e.what()).find(std::string("This processor does not support ") +
                                              Vesk::SimdLevelName(level) + "."));
    }
  }
}

TEST(PulseShape, RendersTheFrontEndsWorkedExample) {
  const Event e = MakeEvent({100.0}, {5000000.0 * 8e-18}, 0.5);
  ASSERT_EQ(80.0, e.start_time);
  ASSERT_EQ(240u, e.count);
  const std::vector<double> reference = Reference(e);
  for (SimdLevel level : SupportedLevels()) {
    SCOPED_TRACE(Vesk::SimdLevelName(level));
    const std::vector<double> trace = Kernel(level, e);
    EXPECT_NEAR(2.2564e-12, trace[40], 0.0001e-12);
    EXPECT_EQ(41, std::max_element(trace.begin(), trace.end()) - trace.begin());
    EXPECT_NEAR(2.2725e-12, trace[41], 0.0001e-12);
    EXPECT_EQ(0u, CountDisagreements(reference, trace));
  }
}

// Pulse times, charges and resolutions as the PMT simulator makes them,
// over windows from a few tens to thousands of nanoseconds, so that the
// exponentials also run into overflow and underflow.
TEST(PulseShape, RandomEventsAgreeWithThePlainLoopInEveryVariant) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double spans[] = {5.0, 100.0, 1000.0, 9000.0};
  const std::vector<SimdLevel> levels = SupportedLevels();
  size_t samples = 0;
  size_t beyond_1e15 = 0;
  for (int event = 0; event < 1000; ++event) {
    const double span = spans[event % 4];
    const double t0 = 20000.0 * uniform(rng) - 10000.0;
    const size_t n_pulses = 1 + static_cast<size_t>(uniform(rng) * (event % 4 == 3 ? 4 : 25));
    std::vector<double> times, cs;
    for (size_t p = 0; p < n_pulses; ++p) {
      times.push_back(t0 + span * uniform(rng));
      const float charge = static_cast<float>(2e7 * uniform(rng) * uniform(rng));
      cs.push_back(static_cast<double>(charge) * 8e-18);
    }
    const Event e = MakeEvent(times, cs, 0.1 + 3.9 * uniform(rng));
    samples += e.count;
    const std::vector<double> reference = Reference(e);
    std::vector<double> first;
    for (SimdLevel level : levels) {
      SCOPED_TRACE(::testing::Message() << Vesk::SimdLevelName(level) << ", event " << event);
      const std::vector<double> trace = Kernel(level, e);
      ASSERT_EQ(0u, CountDisagreements(reference, trace));
      // Every variant rounds alike, so they give the same bits.
      if (!first.empty()) {
        ASSERT_EQ(0, std::memcmp(first.data(), trace.data(), e.count * sizeof(double)));
        continue;
      }
      first = trace;
      for (size_t i = 0; i < e.count; ++i)
        if (std::fabs(trace[i] - reference[i]) > 1e-15 * reference[i]) ++beyond_1e15;
    }
  }
  ASSERT_GT(samples, 1000000u);
  // All but a few samples are within 1e-15: those where the C library's
  // exponential and ours round apart.  A coarser exponential (a lower
  // degree, a table without its tail) fails here long before the bound.
  EXPECT_LT(beyond_1e15, samples / 1000);
}

TEST(PulseShape, NonFiniteAndZeroInputsGiveWhatThePlainLoopGives) {
  struct Case {
    const char* what;
    double start_time, bin_width, pulse_time, c, initial;
  } cases[] = {
      {"NaN pulse time", 80.0, 0.5, kNaN, 4e-11, 0.0},
      {"NaN start time", kNaN, 0.5, 100.0, 4e-11, 0.0},
      {"pulse at +inf adds 0", 80.0, 0.5, kInf, 4e-11, 1.0},
      {"pulse at -inf adds 0", 80.0, 0.5, -kInf, 4e-11, 1.0},
      {"start at +inf adds 0", kInf, 0.5, 100.0, 4e-11, 1.0},
      {"infinite bin width", 80.0, kInf, 100.0, 4e-11, 0.0},
      {"charge 0 adds 0", 80.0, 0.5, 100.0, 0.0, 0.0},
      {"charge 0 onto -0", 80.0, 0.5, 100.0, 0.0, -0.0},
      {"bin width 0", 80.0, 0.0, 100.0, 4e-11, 0.0},
      {"t from 0 up in its smallest steps", -9.24, 0x1p-49, 0.0, 4e-11, 0.0},
      {"infinite charge: inf, and NaN where the shape is 0", -800.0, 1.0, 0.0, kInf, 0.0},
      {"charge -inf", -800.0, 1.0, 0.0, -kInf, 0.0},
      {"NaN samples stay NaN", 80.0, 0.5, 100.0, 4e-11, kNaN},
      {"infinite samples stay infinite", 80.0, 0.5, 100.0, 4e-11, -kInf},
      {"samples that underflow", 0.0, 0.5, 9000.0, 4e-11, 0.0},
  };
  const size_t count = 5000;
  for (const Case& c : cases) {
    std::vector<double> reference(count, c.initial);
    Vesk::AddPulseShapeReference(reference.data(), count, c.start_time, c.bin_width,
                                 c.pulse_time, c.c);
    for (SimdLevel level : SupportedLevels()) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << Vesk::SimdLevelName(level));
      std::vector<double> trace(count, c.initial);
      Vesk::AddPulseShape(level, trace.data(), count, c.start_time, c.bin_width, c.pulse_time,
                          c.c);
      EXPECT_EQ(0u, CountDisagreements(reference, trace));
    }
  }
  // What the cases above rely on, seen in the plain loop.
  std::vector<double> trace(count, 0.0);
  Vesk::AddPulseShapeReference(trace.data(), count, -800.0, 1.0, 0.0, kInf);
  EXPECT_TRUE(std::isnan(trace[0]));
  EXPECT_EQ(kInf, trace[800]);
  EXPECT_TRUE(std::isnan(trace[count - 1]));
}

// Counts around multiples of every width: the last samples go through a
// buffer, and nothing past the end may change.
TEST(PulseShape, TouchesExactlyTheGivenSamples) {
  const double kGuard = 12345.0;
  for (size_t count = 0; count <= 19; ++count) {
    std::vector<double> reference(count, 1e-12);
    Vesk::AddPulseShapeReference(reference.data(), count, 95.0, 0.5, 100.0, 4e-11);
    for (SimdLevel level : SupportedLevels()) {
      SCOPED_TRACE(::testing::Message() << count << " samples, " << Vesk::SimdLevelName(level));
      std::vector<double> trace(count + 8, kGuard);
      std::fill(trace.begin(), trace.begin() + count, 1e-12);
      Vesk::AddPulseShape(level, trace.data(), count, 95.0, 0.5, 100.0, 4e-11);
      EXPECT_EQ(0u, CountDisagreements(reference,
                                       std::vector<double>(trace.begin(), trace.begin() + count)));
      for (size_t i = count; i < trace.size(); ++i) EXPECT_EQ(kGuard, trace[i]) << i;
    }
  }
}

}  // namespace
