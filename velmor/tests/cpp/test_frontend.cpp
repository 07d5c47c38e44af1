/*
 * Tests the front end, which turns each PMT's pulses into one sampled waveform. The window and
 * sample count come from the pulse times, and the pulse shape is summed into the trace. Support
 * bounds let rendering skip pulse-bin pairs that add nothing. The file also covers the fatal
 * errors for oversized windows and for non-finite pulses. Most checks push an MCPulseSeriesMap
 * through a ModuleHarness, while FindPulseWindow, RenderPulses, AddPulseShape, PulseShapeSupport
 * and SampleCount are also called directly. The rendering checks compare bits with a pair-by-pair
 * reference.
 */
#include "test_electronics_fixtures.h"

#include <kerrow/testing/ModuleHarness.h>
#include <velmor/PulseShape.h>
#include <velmor/VeskFrontEndSimulator.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace electronics_test;
using kerrow::testing::ModuleHarness;

namespace {

// One pulse per time, all with the same charge.
std::vector<VtMCPulse> Pulses(const std::vector<double>& times, float charge = 5000000.0f) {
  std::vector<VtMCPulse> pulses;
  for (double t : times) pulses.push_back(VtMCPulse(t, charge));
  return pulses;
}

// Runs the front end on one PMT's pulses.
std::vector<VeskWaveform> Digitise(const std::vector<VtMCPulse>& pulses, double resolution) {
  ModuleHarness h("VeskFrontEndSimulator");
  h.Set("Resolution", resolution);
  VtMCPulseSeriesMapPtr map = boost::make_shared<VtMCPulseSeriesMap>();
  (*map)[OMKey(1, 2, 3)] = pulses;
  VtFramePtr frame = DAQFrame();
  frame->Put("MCPulseSeriesMap", map);
  std::vector<VtFramePtr> out = h.Push(frame);
  // Returns an empty series on any failure, so the callers' size assertions report it instead of
  // reading a missing key.
  if (out.size() != 1) return {};
  VeskWaveformSeriesMapConstPtr waveforms = out[0]->Get<VeskWaveformSeriesMap>("VeskPMTWaveforms");
  if (!waveforms || waveforms->count(OMKey(1, 2, 3)) == 0) return {};
  return waveforms->at(OMKey(1, 2, 3));
}

TEST(FrontEnd, RendersOnePulseWithItsShape) {
  // One pulse at 100 with Resolution 0.5 gives a window from 80, 20 before the pulse, to 200, 100
  // after it: 120 / 0.5 = 240 samples.
  const std::vector<VeskWaveform> series = Digitise(Pulses({100.0}), 0.5);
  ASSERT_EQ(1u, series.size());
  const VeskWaveform& w = series[0];
  EXPECT_EQ(80.0, w.start_time);
  EXPECT_EQ(0.5, w.bin_width);
  ASSERT_EQ(240u, w.trace.size());
  EXPECT_NEAR(2.2564e-12, w.trace[40], 0.0001e-12);
  // The peak is bin 41, at time 80 + 41 * 0.5 = 100.5.
  EXPECT_EQ(41, std::max_element(w.trace.begin(), w.trace.end()) - w.trace.begin());
  EXPECT_NEAR(2.2725e-12, w.trace[41], 0.0001e-12);
  // Every bin gets its share: the shape is never cut off.
  for (double sample : w.trace) EXPECT_GT(sample, 0.0);
}

TEST(FrontEnd, WindowAndSampleCount) {
  // The window runs from 20 before the earliest pulse to 100 after the latest, whatever their
  // order, so 100 and 150 give 170 / 0.5 = 340 samples. A count that is not whole is cut down: 120
  // / 0.7 = 171.43 gives 171, and 120 / 200 = 0.6 gives 0.
  struct Case {
    const char* what;
    std::vector<double> times;
    double resolution;
    double start_time;
    size_t samples;
  } cases[] = {
      {"one pulse", {100.0}, 0.5, 80.0, 240},
      {"unsorted pulses", {150.0, 100.0}, 0.5, 80.0, 340},
      {"resolution that does not divide the window", {100.0}, 0.7, 80.0, 171},
      {"a window shorter than one bin", {100.0}, 200.0, 80.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<VeskWaveform> series = Digitise(Pulses(c.times), c.resolution);
    ASSERT_EQ(1u, series.size());
    EXPECT_EQ(c.start_time, series[0].start_time);
    EXPECT_EQ(c.resolution, series[0].bin_width);
    EXPECT_EQ(c.samples, series[0].trace.size());
  }
  // The module refuses such a pulse; the window itself is not moved by it.
  const Vesk::PulseWindow window = Vesk::FindPulseWindow(Pulses({100.0, kNaN}), 0.5);
  EXPECT_EQ(80.0, window.start_time);
  EXPECT_EQ(240.0, window.bins);
}

TEST(FrontEnd, SumsPulsesSampleBySample) {
  VeskWaveform w = Waveform(80.0, 0.5, std::vector<double>(240, 0.0));
  // Rendering adds into the trace, so all three traces start from the same zeros.
  Vesk::RenderPulses(Pulses({100.0}, 2.0f), w);
  VeskWaveform sum = Waveform(80.0, 0.5, std::vector<double>(240, 0.0));
  Vesk::RenderPulses({VtMCPulse(100.0, 2.0f), VtMCPulse(120.0, 0.0f), VtMCPulse(100.0, 1.0f)},
                     sum);
  VeskWaveform once = Waveform(80.0, 0.5, std::vector<double>(240, 0.0));
  Vesk::RenderPulses(Pulses({100.0}, 1.0f), once);
  // A pulse of charge 0 adds nothing; contributions add in pulse order.
  for (size_t i = 0; i < 240; ++i) EXPECT_EQ(w.trace[i] + once.trace[i], sum.trace[i]) << i;

  VeskWaveform poisoned = Waveform(80.0, 0.5, std::vector<double>(240, 0.0));
  // With a NaN time among the pulses, every sample is expected to be NaN.
  Vesk::RenderPulses(Pulses({100.0, kNaN}), poisoned);
  for (double sample : poisoned.trace) EXPECT_TRUE(std::isnan(sample));
}

// The straightforward form of RenderPulses: every pulse over every bin.
void RenderEveryPair(const std::vector<VtMCPulse>& pulses, VeskWaveform& waveform) {
  // Passes the trace's full length, so AddPulseShape alone decides what each bin receives.
  for (const VtMCPulse& pulse : pulses)
    Vesk::AddPulseShape(waveform.trace.data(), waveform.trace.size(), waveform.start_time,
                        waveform.bin_width, pulse.time, static_cast<double>(pulse.charge) * 8e-18);
}

// Pulses inside the window and far before and after it (where the shape is 0
// over most or all of it), with NaN and infinite times and charges, on
// traces that start at +0.0, -0.0, a NaN or other values: every sample keeps
// the bits that adding every pair gives it.
TEST(FrontEnd, LeavesOutOnlyPairsThatChangeNothing) {
  // A fixed seed means a failing waveform number can be replayed.
  std::mt19937_64 rng(104);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const float kFloatInf = std::numeric_limits<float>::infinity();
  const float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
  const double starts[] = {0.0, -0.0, kNaN, 1e-12, -kInf};
  size_t skipped = 0;
  for (int w = 0; w < 400; ++w) {
    // Every seventh waveform uses bin width 0.5; the rest draw from [0.1, 2.1).
    const double bin_width = w % 7 ? 0.1 + 2.0 * unit(rng) : 0.5;
    const double start_time = 20000.0 * unit(rng) - 10000.0;
    // Up to 2999 samples, possibly none.
    const size_t count = static_cast<size_t>(3000.0 * unit(rng));
    std::vector<VtMCPulse> pulses;
    for (int p = 0; p < 1 + w % 9; ++p) {
      // Anywhere from 8000 before the window to 8000 after its end.
      double time = start_time - 8000.0 + (16000.0 + count * bin_width) * unit(rng);
      // About one charge in ten is negative.
      float charge = static_cast<float>(1e7 * unit(rng)) * (unit(rng) < 0.1 ? -1.0f : 1.0f);
      const double odd = unit(rng);
      // About 2% each get a NaN time, an infinite time, a NaN charge, an infinite charge or a zero
      // charge.
      if (odd < 0.02) {
        time = kNaN;
      } else if (odd < 0.04) {
        time = unit(rng) < 0.5 ? kInf : -kInf;
      } else if (odd < 0.06) {
        charge = kFloatNaN;
      } else if (odd < 0.08) {
        charge = unit(rng) < 0.5 ? kFloatInf : -kFloatInf;
      } else if (odd < 0.1) {
        charge = 0.0f;
      }
      pulses.push_back(VtMCPulse(time, charge));
      size_t first, end;
      Vesk::PulseShapeSupport(count, start_time, bin_width, time, first, end);
      // Counts the bins outside [first, end) for this pulse, which the rendering may leave out.
      skipped += count - (end - first);
    }
    // The first 300 traces start from +0.0; the rest cycle through +0.0, -0.0, NaN, 1e-12 and
    // -inf.
    const double initial = w < 300 ? 0.0 : starts[w % 5];
    VeskWaveform expected = Waveform(start_time, bin_width, std::vector<double>(count, initial));
    // A -0.0 sample would reveal a skipped pair that should have added +0.0, since -0.0 + 0.0 is
    // +0.0.
    if (count > 2 && w % 11 == 0) expected.trace[count / 2] = -0.0;
    VeskWaveform actual = expected;
    RenderEveryPair(pulses, expected);
    Vesk::RenderPulses(pulses, actual);
    // memcmp compares bits, so signed zeros and NaNs must match exactly.
    ASSERT_EQ(0, std::memcmp(expected.trace.data(), actual.trace.data(), count * sizeof(double)))
        << "waveform " << w;
  }
  // Most pulses miss much of their window.
  EXPECT_GT(skipped, 1000000u);
}

// Outside the support the shape itself, at any charge, is exactly 0.
TEST(FrontEnd, PulseShapeIsZeroOutsideItsSupport) {
  // A pulse at 1000 on a 0.5 grid keeps bins 948 up to 9878. A pulse far after or far before the
  // window gives an empty range at the trace's end or start. Bin width 0, a negative width, a NaN
  // pulse time or an infinite start give the whole trace.
  struct Case {
    const char* what;
    double start_time, bin_width, pulse_time;
    size_t count, first, end;
  } cases[] = {
      {"pulse inside a long window", 0.0, 0.5, 1000.0, 12000, 948, 9878},
      {"pulse long after the window", 0.0, 1.0, 9000.0, 4000, 4000, 4000},
      {"pulse long before the window", 0.0, 1.0, -9000.0, 4000, 0, 0},
      {"bin width 0", 0.0, 0.0, 1000.0, 100, 0, 100},
      {"negative bin width", 0.0, -1.0, 1000.0, 100, 0, 100},
      {"NaN pulse time", 0.0, 1.0, kNaN, 100, 0, 100},
      {"infinite start", -kInf, 1.0, 0.0, 100, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t first, end;
    Vesk::PulseShapeSupport(c.count, c.start_time, c.bin_width, c.pulse_time, first, end);
    EXPECT_EQ(c.first, first);
    EXPECT_EQ(c.end, end);
    std::vector<double> trace(c.count, 0.0);
    // Charge 1e300 would lift even the smallest nonzero shape value well above 0, so only an exact
    // zero passes below.
    Vesk::AddPulseShape(trace.data(), c.count, c.start_time, c.bin_width, c.pulse_time, 1e300);
    for (size_t i = 0; i < c.count; ++i) {
      if (i < first || i >= end) {
        // signbit rules out -0.0 as well.
        ASSERT_TRUE(trace[i] == 0.0 && !std::signbit(trace[i])) << i;
      }
    }
  }
  // Each bound lies a little beyond where the shape underflows.
  size_t first, end;
  Vesk::PulseShapeSupport(12000, 0.0, 0.5, 1000.0, first, end);
  std::vector<double> trace(12000, 0.0);
  Vesk::AddPulseShape(trace.data(), 12000, 0.0, 0.5, 1000.0, 1.0);
  const auto nonzero = [](double v) { return v != 0.0; };
  const size_t nonzero_first = std::find_if(trace.begin(), trace.end(), nonzero) - trace.begin();
  const size_t nonzero_end = trace.rend() - std::find_if(trace.rbegin(), trace.rend(), nonzero);
  // first must lie fewer than 20 bins before the first nonzero sample, and end fewer than 100 bins
  // past the last.
  EXPECT_LT(first, nonzero_first);
  EXPECT_GT(first + 20, nonzero_first);
  EXPECT_GT(end, nonzero_end);
  EXPECT_LT(end, nonzero_end + 100);
}

// Counts are cut toward zero: 171.43 gives 171, and 0.99 and -0.5 give 0. -1.0, -inf and NaN are
// refused. 2^64 and +inf saturate at UINT64_MAX, while 1.8e19 still fits.
TEST(FrontEnd, SampleCountOfAWindow) {
  struct Case {
    double bins;
    bool valid;
    uint64_t count;
  } cases[] = {
      {240.0, true, 240},  {171.43, true, 171}, {0.99, true, 0},
      {-0.5, true, 0},     {-1.0, false, 0},    {-kInf, false, 0},
      {kNaN, false, 0},    {18446744073709551616.0, true, UINT64_MAX},
      {kInf, true, UINT64_MAX}, {1.8e19, true, 18000000000000000000ull},
  };
  for (const Case& c : cases) {
    // Pre-filled with 12345 so that a count left unwritten would show; the count is only checked
    // when SampleCount succeeds.
    uint64_t count = 12345;
    EXPECT_EQ(c.valid, Vesk::SampleCount(c.bins, count)) << c.bins;
    if (c.valid) {
      EXPECT_EQ(c.count, count) << c.bins;
    }
  }
}

TEST(FrontEnd, KeepsEveryKeyInOrder) {
  ModuleHarness h("VeskFrontEndSimulator");
  h.Set("Input", std::string("in")).Set("Output", std::string("out")).Set("Resolution", 4.0);
  VtMCPulseSeriesMapPtr map = boost::make_shared<VtMCPulseSeriesMap>();
  (*map)[OMKey(2, 1, 0)] = Pulses({10.0});
  (*map)[OMKey(1, 1, 0)] = Pulses({20.0, 30.0});
  (*map)[OMKey(1, 1, 1)];  // no pulses: no window, so no waveform
  VtFramePtr frame = DAQFrame();
  frame->Put("in", map);
  std::vector<VtFramePtr> out = h.Push(frame);
  ASSERT_EQ(1u, out.size());
  VeskWaveformSeriesMapConstPtr waveforms = out[0]->Get<VeskWaveformSeriesMap>("out");
  ASSERT_TRUE(waveforms);
  std::vector<OMKey> keys;
  for (const auto& entry : *waveforms) keys.push_back(entry.first);
  // Pulses 20 and 30 on a grid of 4 give a window from 0 to 130, and 130 / 4 = 32.5 gives 32
  // samples; the pulse at 10 starts its window at -10.
  EXPECT_EQ((std::vector<OMKey>{OMKey(1, 1, 0), OMKey(1, 1, 1), OMKey(2, 1, 0)}), keys);
  ASSERT_EQ(1u, waveforms->at(OMKey(1, 1, 0)).size());
  EXPECT_EQ(0.0, waveforms->at(OMKey(1, 1, 0))[0].start_time);
  EXPECT_EQ(32u, waveforms->at(OMKey(1, 1, 0))[0].trace.size());
  EXPECT_TRUE(waveforms->at(OMKey(1, 1, 1)).empty());
  ASSERT_EQ(1u, waveforms->at(OMKey(2, 1, 0)).size());
  EXPECT_EQ(-10.0, waveforms->at(OMKey(2, 1, 0))[0].start_time);
}

TEST(FrontEnd, WindowBeyondTheSampleLimitIsFatal) {
  // 120 / 1e-6 = 1.2e8 samples passes the limit of 1e8. 1e-20 gives 1.2e22, beyond any 64-bit
  // count, yet the message prints it in full. Pulses at 0 and 1e19 give about 2e19.
  struct Case {
    const char* what;
    std::vector<double> times;
    double resolution;
    std::string text;
  } cases[] = {
      {"window beyond the sample limit", {100.0}, 1e-6,
       "The waveform of OMKey(1,2,3) would hold 120000000 samples, more than the limit of "
       "100000000."},
      // Counts beyond what a 64-bit integer holds are beyond the limit too.
      {"resolution far too fine", {100.0}, 1e-20,
       "The waveform of OMKey(1,2,3) would hold 12000000000000000000000 samples, more than the "
       "limit of 100000000."},
      {"pulses 1e19 apart", {0.0, 1e19}, 0.5,
       "The waveform of OMKey(1,2,3) would hold 20000000000000000000 samples, more than the "
       "limit of 100000000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleHarness h("VeskFrontEndSimulator");
    h.Set("Resolution", c.resolution);
    VtMCPulseSeriesMapPtr map = boost::make_shared<VtMCPulseSeriesMap>();
    (*map)[OMKey(1, 2, 3)] = Pulses(c.times);
    VtFramePtr frame = DAQFrame();
    frame->Put("MCPulseSeriesMap", map);
    std::vector<VtFramePtr> out;
    const Fatal fatal = ExpectFatal([&] { out = h.Push(frame); });
    EXPECT_EQ(c.text, fatal.text);
    EXPECT_EQ("VtConditionalModule", fatal.unit);
    EXPECT_EQ(c.text + " (in virtual void VeskFrontEndSimulator::DAQ(VtFramePtr))", fatal.thrown);
    // Nothing is pushed and no waveform map is put on the frame.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(frame->Has("VeskPMTWaveforms"));
  }
}

// Every pulse adds to every sample, so one pulse whose time or charge is not
// finite would leave the whole waveform NaN (and the discriminator silent):
// it stops the frame wherever it stands in its series.
TEST(FrontEnd, RefusesAPulseWhoseTimeOrChargeIsNotFinite) {
  const float kNaNf = std::numeric_limits<float>::quiet_NaN();
  const float kInff = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::vector<VtMCPulse> pulses;
    std::string pulse;  // how the message names the pulse
  } cases[] = {
      {"NaN time after the first", Pulses({0.0, 50.0, kNaN}),
       "pulse 2 of OMKey(1,2,3) has time nan and charge 5e+06"},
      {"NaN time first", Pulses({kNaN, 100.0}),
       "pulse 0 of OMKey(1,2,3) has time nan and charge 5e+06"},
      {"infinite time", Pulses({100.0, kInf}),
       "pulse 1 of OMKey(1,2,3) has time inf and charge 5e+06"},
      {"time -inf", Pulses({100.0, -kInf}),
       "pulse 1 of OMKey(1,2,3) has time -inf and charge 5e+06"},
      {"NaN charge", {VtMCPulse(0.0, 5e6f), VtMCPulse(50.0, kNaNf)},
       "pulse 1 of OMKey(1,2,3) has time 50 and charge nan"},
      {"infinite charge", {VtMCPulse(0.0, kInff), VtMCPulse(50.0, 5e6f)},
       "pulse 0 of OMKey(1,2,3) has time 0 and charge inf"},
      {"charge -inf", {VtMCPulse(0.0, 5e6f), VtMCPulse(50.0, -kInff)},
       "pulse 1 of OMKey(1,2,3) has time 50 and charge -inf"},
  };
  // The bad pulse sits at a different index in each case. The message gives that index, the time
  // and the charge in default stream formatting, so a charge of 5e6 shows as 5e+06.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 'frontend' is the instance name that opens the expected message.
    ModuleHarness h("VeskFrontEndSimulator", "frontend");
    VtMCPulseSeriesMapPtr map = boost::make_shared<VtMCPulseSeriesMap>();
    (*map)[OMKey(1, 1, 0)] = Pulses({10.0});  // a waveform that is never put
    (*map)[OMKey(1, 2, 3)] = c.pulses;
    VtFramePtr frame = DAQFrame();
    frame->Put("MCPulseSeriesMap", map);
    std::vector<VtFramePtr> out;
    const Fatal fatal = ExpectFatal([&] { out = h.Push(frame); });
    const std::string text =
        "Module 'frontend': " + c.pulse + "; pulse times and charges must be finite.";
    EXPECT_EQ(6, fatal.level);
    EXPECT_EQ("VtConditionalModule", fatal.unit);
    EXPECT_EQ(text, fatal.text);
    EXPECT_EQ(text + " (in virtual void VeskFrontEndSimulator::DAQ(VtFramePtr))", fatal.thrown);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(frame->Has("VeskPMTWaveforms"));
  }
}

}  // namespace
