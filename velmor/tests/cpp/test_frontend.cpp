#include "test_electronics_fixtures.h"

#include <kerrow/testing/ModuleHarness.h>
#include <velmor/VeskFrontEndSimulator.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

using namespace electronics_test;
using kerrow::testing::ModuleHarness;

namespace {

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
  if (out.size() != 1) return {};
  VeskWaveformSeriesMapConstPtr waveforms = out[0]->Get<VeskWaveformSeriesMap>("VeskPMTWaveforms");
  if (!waveforms || waveforms->count(OMKey(1, 2, 3)) == 0) return {};
  return waveforms->at(OMKey(1, 2, 3));
}

TEST(FrontEnd, RendersOnePulseWithItsShape) {
  const std::vector<VeskWaveform> series = Digitise(Pulses({100.0}), 0.5);
  ASSERT_EQ(1u, series.size());
  const VeskWaveform& w = series[0];
  EXPECT_EQ(80.0, w.start_time);
  EXPECT_EQ(0.5, w.bin_width);
  ASSERT_EQ(240u, w.trace.size());
  EXPECT_NEAR(2.2564e-12, w.trace[40], 0.0001e-12);
  EXPECT_EQ(41, std::max_element(w.trace.begin(), w.trace.end()) - w.trace.begin());
  EXPECT_NEAR(2.2725e-12, w.trace[41], 0.0001e-12);
  // Every bin gets its share: the shape is never cut off.
  for (double sample : w.trace) EXPECT_GT(sample, 0.0);
}

TEST(FrontEnd, WindowAndSampleCount) {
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
      {"resolution 0", {100.0}, 0.0, 80.0, 0},
      {"NaN after the first pulse moves nothing", {100.0, kNaN}, 0.5, 80.0, 240},
      {"negative resolution above -1 bins", {100.0}, -200.0, 80.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<VeskWaveform> series = Digitise(Pulses(c.times), c.resolution);
    ASSERT_EQ(1u, series.size());
    EXPECT_EQ(c.start_time, series[0].start_time);
    EXPECT_EQ(c.resolution, series[0].bin_width);
    EXPECT_EQ(c.samples, series[0].trace.size());
  }
}

TEST(FrontEnd, SumsPulsesSampleBySample) {
  VeskWaveform w = Waveform(80.0, 0.5, std::vector<double>(240, 0.0));
  Vesk::RenderPulses(Pulses({100.0}, 2.0f), w);
  VeskWaveform sum = Waveform(80.0, 0.5, std::vector<double>(240, 0.0));
  Vesk::RenderPulses({VtMCPulse(100.0, 2.0f), VtMCPulse(120.0, 0.0f), VtMCPulse(100.0, 1.0f)},
                     sum);
  VeskWaveform once = Waveform(80.0, 0.5, std::vector<double>(240, 0.0));
  Vesk::RenderPulses(Pulses({100.0}, 1.0f), once);
  // A pulse of charge 0 adds nothing; contributions add in pulse order.
  for (size_t i = 0; i < 240; ++i) EXPECT_EQ(w.trace[i] + once.trace[i], sum.trace[i]) << i;

  VeskWaveform poisoned = Waveform(80.0, 0.5, std::vector<double>(240, 0.0));
  Vesk::RenderPulses(Pulses({100.0, kNaN}), poisoned);
  for (double sample : poisoned.trace) EXPECT_TRUE(std::isnan(sample));
}

TEST(FrontEnd, SampleCountOfAWindow) {
  struct Case {
    double bins;
    bool valid;
    uint64_t count;
  } cases[] = {
      {240.0, true, 240},  {171.43, true, 171}, {0.99, true, 0},
      {-0.5, true, 0},     {-1.0, false, 0},    {-kInf, false, 0},
      {kNaN, false, 0},    {18446744073709551616.0, true, 0},
      {kInf, true, 0},     {1.8e19, true, 18000000000000000000ull},
  };
  for (const Case& c : cases) {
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
  EXPECT_EQ((std::vector<OMKey>{OMKey(1, 1, 0), OMKey(1, 1, 1), OMKey(2, 1, 0)}), keys);
  ASSERT_EQ(1u, waveforms->at(OMKey(1, 1, 0)).size());
  EXPECT_EQ(0.0, waveforms->at(OMKey(1, 1, 0))[0].start_time);
  EXPECT_EQ(32u, waveforms->at(OMKey(1, 1, 0))[0].trace.size());
  EXPECT_TRUE(waveforms->at(OMKey(1, 1, 1)).empty());
  ASSERT_EQ(1u, waveforms->at(OMKey(2, 1, 0)).size());
  EXPECT_EQ(-10.0, waveforms->at(OMKey(2, 1, 0))[0].start_time);
}

TEST(FrontEnd, WindowWithoutAValidSampleCountIsFatal) {
  struct Case {
    const char* what;
    std::vector<double> times;
    double resolution;
    std::string text;
  } cases[] = {
      {"negative resolution", {100.0}, -0.5,
       "The pulses of OMKey(1,2,3) give no valid sample count: their window spans -240 bins."},
      {"NaN first pulse", {kNaN, 100.0}, 0.5,
       "The pulses of OMKey(1,2,3) give no valid sample count: their window spans nan bins."},
      {"window beyond the sample limit", {100.0}, 1e-6,
       "The waveform of OMKey(1,2,3) would hold 120000000 samples, more than the limit of "
       "100000000."},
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
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(frame->Has("VeskPMTWaveforms"));
  }
}

}  // namespace
