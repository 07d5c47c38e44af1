/*
 * Checks the discriminator in two ways. The first calls Vesk::Discriminate and the two
 * threshold-crossing passes directly, using hand-traced traces and the records each must give. The
 * second pushes DAQ frames through a ModuleHarness running VeskDiscriminatorSimulator and reads
 * back the record map. A record holds a threshold's code plus a leading and a trailing edge time,
 * both snapped onto the Resolution grid. The module tests also fix the exact fatal messages for
 * bad parameters, for unusable time grids and for edges too far from zero, and they check that a
 * failing frame leaves no output at all.
 */
#include "test_electronics_fixtures.h"

#include <kerrow/testing/ModuleHarness.h>
#include <velmor/ThresholdCrossings.h>
#include <velmor/VeskDiscriminatorSimulator.h>

#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <sstream>

using namespace electronics_test;
using kerrow::testing::ModuleHarness;

namespace {

// Short names for the first three codes; the expected records show that the first listed threshold
// maps to DISC1, the second to DISC2, and so on.
const VeskToTRecord::Discriminator D1 = VeskToTRecord::DISC1, D2 = VeskToTRecord::DISC2,
                                   D3 = VeskToTRecord::DISC3;

// Prints records as (code, leading, trailing) triples, so whole vectors compare as one string and
// a failure shows every record rather than one differing field.
std::string Show(const std::vector<VeskToTRecord>& records) {
  std::ostringstream os;
  for (const VeskToTRecord& r : records)
    os << "(" << r.discriminator << ", " << r.leading_edge << ", " << r.trailing_edge << ") ";
  return os.str();
}

// Pushes a frame with a waveform whose records would be good on OMKey(1,1,0)
// and the waveform on OMKey(1,2,3): DAQ must stop with text, and the frame
// is neither pushed nor given records.
void ExpectFrameStops(ModuleHarness& h, const VeskWaveform& waveform, const std::string& text) {
  // The good key comes first in the map, so this checks that its records are not put on their own
  // when a later key fails.
  VeskWaveformSeriesMapPtr map = boost::make_shared<VeskWaveformSeriesMap>();
  (*map)[OMKey(1, 1, 0)] = {Waveform(0.0, 1.0, {0, 5, 0})};
  (*map)[OMKey(1, 2, 3)] = {waveform};
  VtFramePtr frame = DAQFrame();
  frame->Put("VeskPMTWaveforms", map);
  std::vector<VtFramePtr> out;
  // If Push throws, the assignment never happens and out stays empty.
  const Fatal fatal = ExpectFatal([&] { out = h.Push(frame); });
  // fatal.level is set only from a VT_LOG_FATAL record and stays -1 otherwise, so this also checks
  // that a fatal record was logged.
  EXPECT_EQ(6, fatal.level);
  EXPECT_EQ("VtConditionalModule", fatal.unit);
  EXPECT_EQ(text, fatal.text);
  // The thrown text is the logged text with the failing function appended in parentheses.
  EXPECT_EQ(text + " (in virtual void VeskDiscriminatorSimulator::DAQ(VtFramePtr))",
            fatal.thrown);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(frame->Has("VeskToTRecords"));
}

// A rise is where the trace goes above a threshold and a fall is where it comes back to or below
// it; a sample equal to the threshold counts as below. In the first case, start 100 and width 1
// put the rise at sample 1 (101.0) and the fall at sample 3 (103.0), and threshold 10 is never
// passed.
TEST(Discriminator, CrossingsOfOneWaveform) {
  const std::vector<double> standard = {1, 2, 3, 10};
  // One hand-traced waveform: four thresholds, the time grid, the snapping Resolution, and the
  // records in the order Discriminate must give them.
  struct Case {
    const char* what;
    std::vector<double> thresholds;
    double start_time, bin_width, resolution;
    std::vector<double> trace;
    std::vector<VeskToTRecord> expected;
  } cases[] = {
      {"one pulse over three thresholds", standard, 100.0, 1.0, 1.0, {0, 5, 5, 0},
       {Record(D1, 101.0, 103.0), Record(D2, 101.0, 103.0), Record(D3, 101.0, 103.0)}},
      {"equal to the threshold is below it", {1, 0.5, 3, 10}, 0.0, 1.0, 1.0, {1, 2, 1},
       {Record(D1, 1.0, 2.0)}},
      {"equal to the threshold is below it, second threshold", {1, 0.5, 3, 10}, 0.0, 1.0, 1.0,
       {0, 1, 0}, {Record(D2, 1.0, 2.0)}},
      {"two pulses in time order", {1, 6, 7, 8}, 0.0, 1.0, 1.0, {0, 5, 0, 5, 0},
       {Record(D1, 1.0, 2.0), Record(D1, 3.0, 4.0)}},
      {"unclosed rise", standard, 0.0, 1.0, 1.0, {0, 0, 5}, {}},
      {"NaN hides the fall", standard, 0.0, 1.0, 1.0, {0, 5, kNaN, 0}, {}},
      {"snapping from start 10.0", standard, 10.0, 0.5, 1.0, {0, 5, 0},
       {Record(D1, 10.0, 11.0), Record(D2, 10.0, 11.0), Record(D3, 10.0, 11.0)}},
      {"snapping from start 10.5", standard, 10.5, 0.5, 1.0, {0, 5, 0},
       {Record(D1, 11.0, 11.0), Record(D2, 11.0, 11.0), Record(D3, 11.0, 11.0)}},
      {"snapping toward zero from start -10.0", standard, -10.0, 0.5, 1.0, {0, 5, 0},
       {Record(D1, -9.0, -9.0), Record(D2, -9.0, -9.0), Record(D3, -9.0, -9.0)}},
      {"no samples", standard, 0.0, 1.0, 1.0, {}, {}},
      {"one sample", standard, 0.0, 1.0, 1.0, {5}, {}},
      {"first listed threshold is DISC1", {30, 20, 10, 5}, 0.0, 1.0, 1.0, {0, 35, 0},
       {Record(D1, 1.0, 2.0), Record(D2, 1.0, 2.0), Record(D3, 1.0, 2.0),
        Record(VeskToTRecord::DISC4, 1.0, 2.0)}},
      {"fall without a rise makes no record", {1, 6, 7, 8}, 0.0, 1.0, 1.0, {5, 0, 5, 0},
       {Record(D1, 2.0, 3.0)}},
      {"a rise replaces one that no fall closed", {1, 6, 7, 8}, 0.0, 1.0, 1.0,
       {0, 5, kNaN, 0, 5, 0}, {Record(D1, 4.0, 5.0)}},
      {"NaN threshold never crosses", {kNaN, 6, 7, 8}, 0.0, 1.0, 1.0, {0, 5, 0}, {}},
  };
  // Edges snap toward zero on the Resolution grid. From start 10.5 with width 0.5, the rise at
  // 11.0 and the fall at 11.5 both become 11.0. From -10.0, the rise at -9.5 becomes -9.0, not
  // -10.0. A NaN sample makes neither edge on either side of it, so a rise before it stays open
  // until a later rise replaces it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<VeskToTRecord> records;
    double off_grid = 0.0;
    // Every edge in these cases lies near zero, well on the grid, so each call must report
    // success.
    EXPECT_TRUE(Vesk::Discriminate(Waveform(c.start_time, c.bin_width, c.trace), c.thresholds,
                                   c.resolution, records, off_grid));
    EXPECT_EQ(Show(c.expected), Show(records));
  }
}

// Compares bit patterns, so +0.0 and -0.0 differ and two NaNs with the same bits are equal, which
// operator== would not allow.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Traces of every length around the 64-sample blocks, of values drawn from a
// few levels so that runs, samples equal to the threshold, NaN and both
// infinities all occur, against thresholds that include those levels.  On the
// second resolution's grid, which ends at +-30 within the traces' times, both
// passes stop at the same edge off it.
TEST(Discriminator, MaskedPassGivesTheRecordsOfThePlainLoop) {
  // A fixed seed keeps the 3000 waveforms the same on every run, so a mismatch can be replayed
  // from its waveform number.
  std::mt19937_64 rng(105);
  const double levels[] = {0.0, 1.0, 2.0, 2.5, 3.0, -1.0, kNaN, kInf, -kInf, -0.0};
  const double thresholds[] = {2.0, 0.0, 2.5, -0.0, kNaN, kInf, -kInf, 1e-300};
  std::uniform_int_distribution<size_t> level(0, 9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  size_t records = 0, stops = 0;
  for (int w = 0; w < 3000; ++w) {
    // The first 300 waveforms cover lengths 0 to 299. The rest sit one below, at, or one above a
    // multiple of 64: w = 300 gives 64 * 1 + 0 - 1 = 63, and w = 301 gives 64 * 2 + 1 - 1 = 128.
    const size_t n = w < 300 ? static_cast<size_t>(w) : 64 * (1 + w % 5) + w % 3 - 1;
    // Mostly long runs, sometimes noise: crossings both sparse and dense.
    const double change = w % 2 ? 0.05 : 0.6;
    std::vector<double> trace(n);
    double value = 0.0;
    for (double& sample : trace) {
      // A sample keeps the previous value unless a draw below change picks a new level, so a low
      // change gives long runs.
      if (unit(rng) < change) value = levels[level(rng)];
      sample = value;
    }
    // Start times fall in [-50, 50) and bin widths in [0.1, 1.1).
    const VeskWaveform waveform = Waveform(-50.0 + 100.0 * unit(rng), 0.1 + unit(rng), trace);
    // Waveforms whose number is divisible by 3 use 0.3, the others 1.0, and each is then run again
    // at the fine resolution.
    for (double resolution : {w % 3 ? 1.0 : 0.3, 30.0 / 2147483648.0}) {
      for (double threshold : thresholds) {
        std::vector<VeskToTRecord> expected, actual;
        double expected_off_grid = 0.0, actual_off_grid = 0.0;
        // Both passes record only into D2, and each says through its return value whether it
        // finished without stopping; off_grid is compared bit for bit whether or not they stopped.
        const bool expected_done = Vesk::FindThresholdCrossingsReference(
            waveform, threshold, D2, resolution, expected, expected_off_grid);
        const bool actual_done = Vesk::FindThresholdCrossings(waveform, threshold, D2, resolution,
                                                              actual, actual_off_grid);
        // ASSERT ends the test at the first disagreement in outcome or count, because the
        // per-record loop below would otherwise index past the shorter vector.
        ASSERT_EQ(expected_done, actual_done) << "waveform " << w << ", threshold " << threshold;
        EXPECT_TRUE(SameBits(expected_off_grid, actual_off_grid));
        stops += !expected_done;
        ASSERT_EQ(expected.size(), actual.size())
            << "waveform " << w << ", threshold " << threshold;
        for (size_t r = 0; r < expected.size(); ++r) {
          EXPECT_EQ(expected[r].discriminator, actual[r].discriminator);
          EXPECT_TRUE(SameBits(expected[r].leading_edge, actual[r].leading_edge));
          EXPECT_TRUE(SameBits(expected[r].trailing_edge, actual[r].trailing_edge));
        }
        records += expected.size();
      }
    }
  }
  // These floors check that the random data produce both many records and many off-grid stops, so
  // neither path goes unexercised.
  EXPECT_GT(records, 10000u);
  EXPECT_GT(stops, 1000u);
}

// With thresholds 1, 4, 6, 10, the first waveform of (1,1,1) peaks at 2 (DISC1 only) and then at 5
// (DISC1 and DISC2). The second rises at 10.25 and falls at 10.5, which snap to 10.0 and 10.5 on
// the 0.5 grid, and its peak of 7 passes three thresholds. Records come waveform by waveform, each
// in threshold order.
TEST(Discriminator, KeepsEveryKeyAndOrdersByWaveformThenThreshold) {
  ModuleHarness h("VeskDiscriminatorSimulator");
  h.Set("Thresholds", PyList({1, 4, 6, 10})).Set("Resolution", 0.5);
  h.Set("Input", std::string("in")).Set("Output", std::string("out"));
  VeskWaveformSeriesMapPtr map = boost::make_shared<VeskWaveformSeriesMap>();
  (*map)[OMKey(1, 1, 1)] = {Waveform(0.0, 1.0, {0, 2, 0, 5, 0}), Waveform(10.0, 0.25, {0, 7, 0})};
  (*map)[OMKey(1, 1, 0)] = {Waveform(0.0, 1.0, {5})};
  (*map)[OMKey(1, 1, 2)];
  VtFramePtr frame = DAQFrame();
  frame->Put("in", map);
  std::vector<VtFramePtr> out = h.Push(frame);
  ASSERT_EQ(1u, out.size());
  VeskToTRecordSeriesMapConstPtr records = out[0]->Get<VeskToTRecordSeriesMap>("out");
  ASSERT_TRUE(records);
  // Both the single-sample waveform and the empty series keep their keys, with no records.
  ASSERT_EQ(3u, records->size());
  EXPECT_TRUE(records->at(OMKey(1, 1, 0)).empty());
  EXPECT_TRUE(records->at(OMKey(1, 1, 2)).empty());
  const std::vector<VeskToTRecord> expected = {
      Record(D1, 1.0, 2.0), Record(D1, 3.0, 4.0), Record(D2, 3.0, 4.0),
      Record(D1, 10.0, 10.5), Record(D2, 10.0, 10.5), Record(D3, 10.0, 10.5)};
  EXPECT_EQ(Show(expected), Show(records->at(OMKey(1, 1, 1))));
}

// Where t / Resolution leaves the 32-bit range the snap gives -2^31 steps: such
// an edge stops the frame instead of becoming a record.
TEST(Discriminator, AnEdgeOffTheGridStopsTheFrame) {
  // Each case puts one edge 2^31 or more steps from zero. 101 / 1e-9 is about 1e11 steps. A start
  // of 2147483646 puts the rise at 2^31 - 1, still on the grid, but the fall at 2^31. Times print
  // with the stream's default six significant digits.
  struct Case {
    const char* what;
    double resolution;
    VeskWaveform waveform;
    std::string time;
  } cases[] = {
      {"resolution in seconds", 1e-9, Waveform(100.0, 1.0, {0, 5, 0}), "101"},
      {"pulse at 3e9", 1.0, Waveform(3e9, 0.5, {0, 5, 0}), "3e+09"},
      {"only the trailing edge beyond 2^31", 1.0, Waveform(2147483646.0, 1.0, {0, 5, 0}),
       "2.14748e+09"},
      {"leading edge at -(2^31 + 1)", 1.0, Waveform(-2147483650.0, 1.0, {0, 5, 0}),
       "-2.14748e+09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleHarness h("VeskDiscriminatorSimulator");
    h.Set("Thresholds", PyList({1, 2, 3, 4})).Set("Resolution", c.resolution);
    // The message prints Resolution the way a default ostream does, so the expected text is built
    // with one.
    std::ostringstream resolution;
    resolution << c.resolution;
    ExpectFrameStops(h, c.waveform,
                     "The waveform of OMKey(1,2,3) crosses a threshold at " + c.time +
                         ", 2^31 or more steps of Resolution " + resolution.str() +
                         " from zero.");
  }

  // Only edges that make a record count: far off the grid, a rise that no
  // fall closes, or a trace that never crosses, is no failure.
  ModuleHarness h("VeskDiscriminatorSimulator");
  // Resolution keeps its default here, so the times near ±3e9 are far off the grid. No record
  // arises, because the first waveform's rise is never closed and the second peaks at 0.5, below
  // every threshold.
  h.Set("Thresholds", PyList({1, 2, 3, 4}));
  VeskWaveformSeriesMapPtr map = boost::make_shared<VeskWaveformSeriesMap>();
  (*map)[OMKey(1, 2, 3)] = {Waveform(3e9, 1.0, {0, 0, 5}), Waveform(-3e9, 1.0, {0, 0.5, 0})};
  VtFramePtr frame = DAQFrame();
  frame->Put("VeskPMTWaveforms", map);
  std::vector<VtFramePtr> out = h.Push(frame);
  ASSERT_EQ(1u, out.size());
  VeskToTRecordSeriesMapConstPtr records = out[0]->Get<VeskToTRecordSeriesMap>("VeskToTRecords");
  ASSERT_TRUE(records);
  EXPECT_TRUE(records->at(OMKey(1, 2, 3)).empty());
}

// Edge times are the start time plus whole bin widths, so a waveform made in
// Python or read from a file without a finite start and a positive finite bin
// width would give records of impossible times (or of none): it stops the
// frame before any record, whether or not it crosses a threshold.
TEST(Discriminator, RefusesAWaveformWithoutAUsableTimeGrid) {
  const std::string start = "the waveform of OMKey(1,2,3) starts at ";
  const std::string width = "the waveform of OMKey(1,2,3) has bin width ";
  struct Case {
    const char* what;
    VeskWaveform waveform;
    std::string text;
  } cases[] = {
      {"bin width 0", Waveform(10.0, 0.0, {0, 5, 0}),
       width + "0; bin widths must be positive finite numbers."},
      {"bin width -0", Waveform(10.0, -0.0, {0, 5, 0}),
       width + "-0; bin widths must be positive finite numbers."},
      {"negative bin width", Waveform(10.0, -0.5, {0, 5, 0}),
       width + "-0.5; bin widths must be positive finite numbers."},
      {"NaN bin width", Waveform(10.0, kNaN, {0, 5, 0}),
       width + "nan; bin widths must be positive finite numbers."},
      {"infinite bin width", Waveform(10.0, kInf, {0, 5, 0}),
       width + "inf; bin widths must be positive finite numbers."},
      {"NaN start time", Waveform(kNaN, 1.0, {0, 5, 0}),
       start + "nan; start times must be finite."},
      {"infinite start time", Waveform(kInf, 1.0, {0, 5, 0}),
       start + "inf; start times must be finite."},
      {"start time -inf", Waveform(-kInf, 1.0, {0, 5, 0}),
       start + "-inf; start times must be finite."},
      {"NaN start time, no crossing", Waveform(kNaN, 1.0, {0, 0, 0}),
       start + "nan; start times must be finite."},
      {"a waveform left as constructed", VeskWaveform(),
       start + "nan; start times must be finite."},
  };
  // Each case is refused even without a crossing, as the flat NaN-start case shows, and a
  // default-constructed VeskWaveform is expected to report a NaN start. Unlike the off-grid
  // message, these messages open with the instance name 'disc'.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleHarness h("VeskDiscriminatorSimulator", "disc");
    h.Set("Thresholds", PyList({1, 2, 3, 4}));
    ExpectFrameStops(h, c.waveform, "Module 'disc': " + c.text);
  }
}

TEST(Discriminator, NeedsExactlyFourThresholds) {
  const std::string text =
      "VeskDiscriminatorSimulator expects exactly four threshold values for now.";
  for (const std::vector<double>& thresholds :
       std::vector<std::vector<double> >{{}, {1, 2, 3}, {1, 2, 3, 4, 5}}) {
    SCOPED_TRACE(thresholds.size());
    ModuleHarness h("VeskDiscriminatorSimulator");
    // An empty list leaves Thresholds unset, so Configure checks the default []; three and five
    // values cover both sides of four.
    if (!thresholds.empty()) h.Set("Thresholds", PyList(thresholds));
    // The count is checked in Configure, before any frame arrives, and the logged function names
    // Configure.
    const Fatal fatal = ExpectFatal([&] { h.Configure(); });
    EXPECT_EQ(6, fatal.level);
    EXPECT_EQ("VtConditionalModule", fatal.unit);
    EXPECT_EQ("virtual void VeskDiscriminatorSimulator::Configure()", fatal.function);
    EXPECT_EQ(text, fatal.text);
    EXPECT_EQ(text + " (in virtual void VeskDiscriminatorSimulator::Configure())", fatal.thrown);
  }
}

// A discriminator at a threshold that is not finite would never fire.
TEST(Discriminator, RefusesAThresholdThatIsNotFinite) {
  struct Case {
    std::vector<double> thresholds;
    const char* shown;
  } cases[] = {
      {{kNaN, 2, 3, 4}, "nan"},
      {{1, 2, kInf, 4}, "inf"},
      {{1, 2, 3, -kInf}, "-inf"},
  };
  // The non-finite value sits at a different position in each case, so the check is not confined
  // to the first entry.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ModuleHarness h("VeskDiscriminatorSimulator", "disc");
    h.Set("Thresholds", PyList(c.thresholds));
    const Fatal fatal = ExpectFatal([&] { h.Configure(); });
    const std::string text = std::string("Module 'disc': Thresholds holds ") + c.shown +
                             ", which is not a finite number.";
    EXPECT_EQ(6, fatal.level);
    EXPECT_EQ("VtConditionalModule", fatal.unit);
    EXPECT_EQ(text, fatal.text);
    EXPECT_EQ(text + " (in virtual void VeskDiscriminatorSimulator::Configure())", fatal.thrown);
  }
}

}  // namespace
