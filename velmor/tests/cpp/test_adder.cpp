/*
 * Tests of the waveform adder. AddWaveforms is checked on single module groups at resolution 4.0,
 * for the sums it gives and for the error text of each refused input. GroupByModule is checked for
 * its ordering, and the whole module is run through ModuleHarness frame by frame. There, one cut
 * bin must raise one log record, an incompatible bin width must be fatal, and so must a bad
 * Resolution at Configure.
 */
#include "test_electronics_fixtures.h"

#include <kerrow/testing/ModuleHarness.h>
#include <velmor/VeskWaveformAdder.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace electronics_test;
using kerrow::testing::ModuleHarness;

namespace {

// Samples 1..n make means easy to check. Ramp(10) at bin width 0.5 and resolution 4 gives k = 8,
// so bin 0 is the mean of 1..8, 4.5, and bin 1 is the mean of 9 and 10, 9.5.
std::vector<double> Ramp(int n) {
  std::vector<double> v;
  for (int i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

// Every key is OMKey(1,1,i), so all waveforms fall in ModuleKey(1,1), and the i-th waveform is
// named OMKey(1,1,i) in error messages. The group points into waveforms, which must outlive it;
// each test uses the group only within the full expression where it is built.
std::vector<Vesk::PMTWaveform> Group(const std::vector<VeskWaveform>& waveforms) {
  std::vector<Vesk::PMTWaveform> group;
  for (size_t i = 0; i < waveforms.size(); ++i)
    group.push_back(Vesk::PMTWaveform{OMKey(1, 1, static_cast<uint8_t>(i)), &waveforms[i]});
  return group;
}

TEST(WaveformAdder, SumsOneModule) {
  // start_time, trace and cuts are what the sum must hold. In the overhang case the second
  // waveform runs one bin past the sum's end, so cuts is {1}.
  struct Case {
    const char* what;
    std::vector<VeskWaveform> waveforms;
    double start_time;
    std::vector<double> trace;
    std::vector<size_t> cuts;
  } cases[] = {
      {"one waveform", {Waveform(2.0, 0.5, std::vector<double>(10, 1.0))}, 0.0, {1.0, 1.0}, {}},
      {"means, not sums", {Waveform(0.0, 0.5, Ramp(10))}, 0.0, {4.5, 9.5}, {}},
      {"two waveforms, trailing empty bin",
       {Waveform(0.0, 0.5, std::vector<double>(8, 2.0)),
        Waveform(4.0, 0.5, std::vector<double>(8, 1.0))},
       0.0, {2.0, 1.0, 0.0}, {}},
      {"overhang",
       {Waveform(3.9, 0.5, {1.0}), Waveform(4.0, 0.5, std::vector<double>(9, 1.0))},
       0.0, {1.0, 1.0}, {1}},
      {"bin width equal to the resolution", {Waveform(1.0, 4.0, {1, 2, 3})}, 0.0,
       {1.0, 2.0, 3.0, 0.0}, {}},
      {"empty waveform spans but adds nothing",
       {Waveform(-9.0, 0.5, {}), Waveform(0.0, 0.5, std::vector<double>(8, 3.0))},
       -8.0, {0.0, 0.0, 3.0, 0.0}, {}},
      {"negative times move toward zero", {Waveform(-6.0, 0.5, std::vector<double>(8, 1.0))},
       -4.0, {1.0, 0.0}, {}},
      {"finer bins", {Waveform(0.0, 0.1, std::vector<double>(40, 1.0))}, 0.0, {1.0, 0.0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case uses resolution 4.0. Starts snap toward zero, as ApplyResolution truncates: -6
    // becomes -4 and -9 becomes -8, which sets the starts expected for the negative cases.
    const Vesk::ModuleSum sum = Vesk::AddWaveforms(Group(c.waveforms), 4.0);
    EXPECT_EQ("", sum.error);
    EXPECT_EQ(c.start_time, sum.waveform.start_time);
    EXPECT_EQ(4.0, sum.waveform.bin_width);
    EXPECT_EQ(c.trace, sum.waveform.trace);
    EXPECT_EQ(c.cuts, sum.cuts);
  }
}

// Worked bounds: bin width 4 / 2^33 makes the ratio 2^33, which is beyond 32 bits. A start of 1e10
// is 2.5e9 steps of 4, at least 2^31. 8589934584 / 4 = 2147483646 stays on the grid, but
// 8589934600 / 4 = 2147483650 does not, so the second waveform is named. The span from -1e9 to 9e9
// is 2.5e9 steps, plus one bin, giving 2500000001. The resolution bound is exclusive, so 2^-51
// itself is refused.
TEST(WaveformAdder, RefusesWhatItCannotSum) {
  const std::string incompatible = "Waveform resolutions are not compatible with each other.";
  struct Case {
    const char* what;
    std::vector<VeskWaveform> waveforms;
    double resolution;
    std::string error;
  } cases[] = {
      {"bin width 0.3", {Waveform(0.0, 0.3, {1})}, 4.0, incompatible},
      {"coarser than the resolution", {Waveform(0.0, 8.0, {1})}, 4.0, incompatible},
      {"bin width 0", {Waveform(0.0, 0.0, {1})}, 4.0, incompatible},
      {"negative bin width", {Waveform(0.0, -0.5, {})}, 4.0, incompatible},
      {"ratio beyond 32 bits", {Waveform(0.0, 4.0 / 8589934592.0, {})}, 4.0, incompatible},
      {"second waveform incompatible",
       {Waveform(0.0, 0.5, {1}), Waveform(0.0, 0.3, {1})}, 4.0, incompatible},
      {"NaN start", {Waveform(0.0, 0.5, {1}), Waveform(kNaN, 0.5, {1})}, 4.0,
       "The waveform of OMKey(1,1,1) starts at nan; start times must be finite."},
      {"infinite bin width", {Waveform(0.0, kInf, {1})}, 4.0,
       "The waveform of OMKey(1,1,0) has bin width inf; bin widths must be finite."},
      {"resolution 0", {Waveform(0.0, 0.5, {1})}, 0.0,
       "Resolution 0 is not a finite number above 2^-51."},
      {"negative resolution", {Waveform(0.0, 0.5, {1})}, -4.0,
       "Resolution -4 is not a finite number above 2^-51."},
      {"NaN resolution", {Waveform(0.0, 0.5, {1})}, kNaN,
       "Resolution nan is not a finite number above 2^-51."},
      {"resolution 2^-51", {Waveform(0.0, 0.5, {1})}, 4.440892098500626e-16,
       "Resolution 4.44089e-16 is not a finite number above 2^-51."},
      {"start beyond the grid", {Waveform(1e10, 0.5, {1})}, 4.0,
       "The waveforms of ModuleKey(1,1) start at 1e+10, 2^31 or more steps of Resolution 4 "
       "from zero."},
      {"later start beyond the grid",
       {Waveform(8589934584.0, 0.5, {1}), Waveform(8589934600.0, 0.5, {1})}, 4.0,
       "The waveform of OMKey(1,1,1) starts at 8.58993e+09, 2^31 or more steps of Resolution 4 "
       "from zero."},
      {"span beyond the bin limit", {Waveform(-1e9, 0.5, {1}), Waveform(9e9, 0.5, {1})}, 4.0,
       "The summed waveform of ModuleKey(1,1) would hold 2500000001 bins, more than the limit "
       "of 100000000."},
      {"span beyond 64 bits", {Waveform(0.0, 1e300, {1, 1})}, 1.0,
       "The waveforms of ModuleKey(1,1) span 2e+300 steps of Resolution: no bin count."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.error, Vesk::AddWaveforms(Group(c.waveforms), c.resolution).error);
  }
}

// Groups come out in ModuleKey order and PMTs within a group in OMKey order, then series order;
// trace[0] identifies each waveform. OMKey(2,1,0) holds an empty series yet still makes the third
// group, which is empty.
TEST(WaveformAdder, GroupsPMTsByModule) {
  VeskWaveformSeriesMap map;
  map[OMKey(1, 2, 0)] = {Waveform(0.0, 0.5, {1})};
  map[OMKey(1, 1, 5)] = {Waveform(1.0, 0.5, {2}), Waveform(2.0, 0.5, {3})};
  map[OMKey(1, 1, 0)] = {Waveform(3.0, 0.5, {4})};
  map[OMKey(2, 1, 0)];
  const Vesk::ModuleWaveformGroups groups = Vesk::GroupByModule(map);
  ASSERT_EQ(3u, groups.size());
  std::vector<std::pair<std::string, double> > seen;
  for (const auto& g : groups)
    for (const Vesk::PMTWaveform& p : g.second)
      seen.push_back(std::make_pair(g.first.str() + " " + p.pmt.str(), p.waveform->trace[0]));
  const std::vector<std::pair<std::string, double> > expected = {
      {"ModuleKey(1,1) OMKey(1,1,0)", 4}, {"ModuleKey(1,1) OMKey(1,1,5)", 2},
      {"ModuleKey(1,1) OMKey(1,1,5)", 3}, {"ModuleKey(1,2) OMKey(1,2,0)", 1}};
  EXPECT_EQ(expected, seen);
  EXPECT_TRUE(groups.at(ModuleKey(2, 1)).empty());
}

// The module uses the overhang data of the unit test, so exactly one record must be captured, for
// the one bin cut from ModuleKey(1,1). Module (1,2) gets the Ramp means. The empty module keeps an
// empty entry in the output map.
TEST(WaveformAdder, PutsOneWaveformPerModuleAndWarnsOfOverhang) {
  ModuleHarness h("VeskWaveformAdder");
  h.Set("Input", std::string("in")).Set("Output", std::string("out"));
  VeskWaveformSeriesMapPtr map = boost::make_shared<VeskWaveformSeriesMap>();
  (*map)[OMKey(1, 1, 0)] = {Waveform(3.9, 0.5, {1.0})};
  (*map)[OMKey(1, 1, 5)] = {Waveform(4.0, 0.5, std::vector<double>(9, 1.0))};
  (*map)[OMKey(1, 2, 0)] = {Waveform(0.0, 0.5, Ramp(10))};
  (*map)[OMKey(2, 1, 0)];  // a module without waveforms keeps an empty entry
  VtFramePtr frame = DAQFrame();
  frame->Put("in", map);

  kerrow::testing::ScopedLogCapture capture;
  std::vector<VtFramePtr> out = h.Push(frame);
  ASSERT_EQ(1u, capture.records().size());
  const VtLogRecord& warning = capture.records()[0];
  EXPECT_EQ(4, warning.level);
  EXPECT_EQ("VtConditionalModule", warning.unit);
  EXPECT_EQ("virtual void VeskWaveformAdder::DAQ(VtFramePtr)", warning.function);
  EXPECT_EQ("Cutting waveform by 1 bins.", warning.text);

  ASSERT_EQ(1u, out.size());
  VeskWaveformSeriesModuleMapConstPtr sums = out[0]->Get<VeskWaveformSeriesModuleMap>("out");
  ASSERT_TRUE(sums);
  ASSERT_EQ(3u, sums->size());
  ASSERT_EQ(1u, sums->at(ModuleKey(1, 1)).size());
  EXPECT_EQ((std::vector<double>{1.0, 1.0}), sums->at(ModuleKey(1, 1))[0].trace);
  ASSERT_EQ(1u, sums->at(ModuleKey(1, 2)).size());
  EXPECT_EQ((std::vector<double>{4.5, 9.5}), sums->at(ModuleKey(1, 2))[0].trace);
  EXPECT_TRUE(sums->at(ModuleKey(2, 1)).empty());
}

// Input and Output are left unset, so the module reads the key this test fills and would write the
// key checked at the end. Module (1,1) would sum, but (1,2) mixes bin widths 0.5 and 0.3, so the
// frame yields nothing and no output is put.
TEST(WaveformAdder, IncompatibleBinWidthEndsTheFrame) {
  ModuleHarness h("VeskWaveformAdder");
  VeskWaveformSeriesMapPtr map = boost::make_shared<VeskWaveformSeriesMap>();
  (*map)[OMKey(1, 1, 0)] = {Waveform(3.9, 0.5, {1.0}),
                            Waveform(4.0, 0.5, std::vector<double>(9, 1.0))};
  (*map)[OMKey(1, 2, 0)] = {Waveform(0.0, 0.5, {1.0}), Waveform(0.0, 0.3, {1.0})};
  VtFramePtr frame = DAQFrame();
  frame->Put("VeskPMTWaveforms", map);
  std::vector<VtFramePtr> out;
  const Fatal fatal = ExpectFatal([&] { out = h.Push(frame); });
  EXPECT_EQ(6, fatal.level);
  EXPECT_EQ("VtConditionalModule", fatal.unit);
  EXPECT_EQ("virtual void VeskWaveformAdder::DAQ(VtFramePtr)", fatal.function);
  EXPECT_EQ("Waveform resolutions are not compatible with each other.", fatal.text);
  EXPECT_EQ("Waveform resolutions are not compatible with each other. (in virtual void "
            "VeskWaveformAdder::DAQ(VtFramePtr))",
            fatal.thrown);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(frame->Has("VeskModuleWaveforms"));
}

// Each bad Resolution must be fatal already at Configure, before any frame arrives. The message is
// prefixed with the module's name and shows the value as six significant digits, so 2^-51 is
// written 4.44089e-16.
TEST(WaveformAdder, RefusesAResolutionThatNoFrameCanUseAtConfigure) {
  const struct {
    double resolution;
    const char* shown;
  } cases[] = {{0.0, "0"}, {-4.0, "-4"}, {kNaN, "nan"}, {kInf, "inf"},
               {4.440892098500626e-16, "4.44089e-16"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ModuleHarness h("VeskWaveformAdder", "adder");
    h.Set("Resolution", c.resolution);
    const Fatal fatal = ExpectFatal([&] { h.Configure(); });
    const std::string text = std::string("Module 'adder': Resolution ") + c.shown +
                             " is not a finite number above 2^-51.";
    EXPECT_EQ(6, fatal.level);
    EXPECT_EQ(text, fatal.text);
    EXPECT_EQ(text + " (in virtual void VeskWaveformAdder::Configure())", fatal.thrown);
  }
  // The smallest Resolution above the line is taken.
  ModuleHarness h("VeskWaveformAdder");
  // The next double above 2^-51 passes, which shows the bound is exclusive.
  h.Set("Resolution", std::nextafter(4.440892098500626e-16, 1.0));
  h.Configure();
}

}  // namespace
