// The arithmetic of the dual-PMT conversion, without frames.
#include <velmor/KLAVArithmetic.h>

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// Quiet NaN used across the tests to check whether each function passes NaN through, rejects it or
// treats it as a pass.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Flips every component. Pairing skew with its negation pushes the raw cosine above 1, so the case
// exercises the upper clamp.
VtDirection Negated(const VtDirection& d) { return VtDirection(-d.GetX(), -d.GetY(), -d.GetZ()); }

TEST(KLAVMath, ArrivalCosineIsClampedAndNaNBecomesOne) {
  const VtDirection down(0.0, 0.0, -1.0);
  // From these angles the components' squares sum to just above 1.
  const VtDirection skew(0.08, 0.3);
  // The squared length of skew. If rounding on this platform did not push it above 1, the two
  // rounding cases would not test clamping, so the assertion stops the test first.
  const double skewDot =
      skew.GetX() * skew.GetX() + skew.GetY() * skew.GetY() + skew.GetZ() * skew.GetZ();
  ASSERT_GT(skewDot, 1.0);
  struct Case {
    const char* what;
    VtDirection m, d;
    double expected;
  } cases[] = {
      {"travelling against m", down, VtDirection(0.0, 0.0, 1.0), 1.0},
      {"travelling along m", down, down, -1.0},
      {"sideways", down, VtDirection(1.0, 0.0, 0.0), 0.0},
      {"rounding above 1", skew, Negated(skew), 1.0},
      {"rounding below -1", skew, skew, -1.0},
      {"unset direction", down, VtDirection(), 1.0},
  };
  // The expected values fit the negated dot product of m and d: down against an upward d gives 1
  // and down against down gives −1.
  for (const Case& c : cases) EXPECT_EQ(c.expected, KLAV::ArrivalCosine(c.m, c.d)) << c.what;
}

TEST(KLAVMath, ProbabilityIsFormedThenSplit) {
  // The expectations fit beforeSplit = 0.5·0.5·2.0 = 0.5, down = 0.5·0.5 = 0.25, up = 0.5·0.25 =
  // 0.125 and total = 0.25 + 0.125 = 0.375.
  const KLAV::HitProbability p = KLAV::SplitProbability(0.5, 0.5, 2.0, 0.5, 0.25);
  EXPECT_EQ(0.5, p.beforeSplit);
  EXPECT_EQ(0.25, p.down);
  EXPECT_EQ(0.125, p.up);
  EXPECT_EQ(0.375, p.total);
  // A NaN weight spreads to every share.
  const KLAV::HitProbability n = KLAV::SplitProbability(kNaN, 1.0, 1.0, 0.5, 0.5);
  EXPECT_TRUE(std::isnan(n.down) && std::isnan(n.up) && std::isnan(n.total));
}

// Expected picks: u below down gives 1, down ≤ u < total gives 0, and u ≥ total gives −1. So u =
// 0.25 with down 0.25 gives 0, and u = 0.5 with total 0.5 gives −1.
TEST(KLAVMath, DrawPicksDownThenUpThenNothing) {
  struct Case {
    double u, down, total;
    int expected;
  } cases[] = {
      {0.1, 0.25, 0.5, 1},   {0.25, 0.25, 0.5, 0}, {0.3, 0.25, 0.5, 0},
      {0.5, 0.25, 0.5, -1},  {0.7, 0.25, 0.5, -1}, {0.0, 0.0, 0.0, -1},
      {0.0, 0.0, 1.0, 0},    {0.999, 1.0, 1.0, 1},
      // NaN never rejects, and a NaN down share means the up PMT.
      {0.9, kNaN, kNaN, 0},  {0.1, kNaN, 0.5, 0},
  };
  for (const Case& c : cases) {
    // Only down and total are set, because the draw cases read no other share.
    KLAV::HitProbability p{0.0, c.down, 0.0, c.total};
    EXPECT_EQ(c.expected, KLAV::ChoosePMT(c.u, p))
        << "u=" << c.u << " down=" << c.down << " total=" << c.total;
  }
}

TEST(KLAVMath, TimeIsCorrectedForTheOversizedSphere) {
  const VtPosition toCentre(0.0, 0.0, 0.33);
  const VtDirection inwards(0.0, 0.0, 1.0);
  struct Case {
    const char* what;
    double speed, oversize, pancake, expected;
  } cases[] = {
      {"equal factors", 0.3, 1.0, 1.0, 10.0},
      {"equal large factors", 0.3, 5.0, 5.0, 10.0},
      {"oversize 2, pancake 1", 0.3, 2.0, 1.0, 0.165 / 0.3 + 10.0},
      {"pancake beyond oversize", 0.3, 1.0, 2.0, (-1.0 * 0.33) / 0.3 + 10.0},
      {"NaN speed", kNaN, 1.0, 1.0, kNaN},
      {"NaN speed, oversize 2", kNaN, 2.0, 1.0, kNaN},
      {"zero speed", 0.0, 1.0, 1.0, kNaN},
  };
  for (const Case& c : cases) {
    // A NaN or zero speed still gives NaN even when the factors are equal, so such a time is not
    // returned unchanged.
    const double t = KLAV::CorrectedTime(10.0, c.speed, toCentre, inwards, c.oversize, c.pancake);
    // NaN never compares equal, so NaN expectations are checked with isnan instead of EXPECT_EQ.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(t)) << c.what;
    else
      EXPECT_EQ(c.expected, t) << c.what;
  }
}

// Accepted limits shown: |z| up to 0.247 and |x|, |y| of 1e-5. A z of 0.2471 or an x or y of 2e-5
// fails, and an all-NaN position passes.
TEST(KLAVMath, PMTMustSitOnTheAxisWithinTheSphere) {
  struct Case {
    double x, y, z;
    bool ok;
  } cases[] = {
      {0, 0, 0, true},        {0, 0, 0.247, true},     {0, 0, -0.247, true},
      {1e-5, -1e-5, 0, true}, {0, 0, 0.2471, false},   {0, 0, -0.2471, false},
      {2e-5, 0, 0, false},    {0, -2e-5, 0, false},    {kNaN, kNaN, kNaN, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.ok, KLAV::PMTOnModuleAxis(VtPosition(c.x, c.y, c.z)))
        << c.x << "," << c.y << "," << c.z;
}

// A tilt of 0.001 in x or y is enough to fail, while a default-constructed direction passes.
TEST(KLAVMath, PMTMustLookAlongTheModule) {
  const VtDirection down(0.0, 0.0, -1.0);
  struct Case {
    const char* what;
    VtDirection pmt;
    bool ok;
  } cases[] = {
      {"same direction", down, true},
      // The z test compares magnitudes only.
      {"opposite direction", VtDirection(0.0, 0.0, 1.0), true},
      {"tilted in x", VtDirection(0.001, 0.0, -1.0), false},
      {"tilted in y", VtDirection(0.0, -0.001, -1.0), false},
      {"unset", VtDirection(), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ok, KLAV::PMTAlignedWithModule(c.pmt, down)) << c.what;
}

TEST(KLAVMath, StatusFilterNeedsBothPMTsSwitchedOn) {
  // Builds a status map for module 7/3 in which a negative voltage leaves that PMT's key out
  // entirely.
  auto status = [](double hv1, double hv0) {
    std::map<OMKey, VtDOMStatus> s;
    // A negative voltage here stands for "no entry".
    if (!(hv1 < 0)) s[OMKey(7, 3, 1)].pmtHV = hv1;
    if (!(hv0 < 0)) s[OMKey(7, 3, 0)].pmtHV = hv0;
    // A switched-on entry under a different key must not make up for a missing one.
    s[OMKey(7, 4, 0)].pmtHV = 1000.0;  // a neighbour's entry does not count
    return s;
  };
  struct Case {
    const char* what;
    double hv1, hv0;
    bool ok;
  } cases[] = {
      {"both on", 1200.0, 1100.0, true},
      {"NaN voltage counts as on", kNaN, kNaN, true},
      {"PMT 1 missing", -1.0, 1100.0, false},
      {"PMT 0 missing", 1200.0, -1.0, false},
      {"PMT 1 off", 0.0, 1100.0, false},
      {"PMT 0 off", 1200.0, 0.0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.ok, KLAV::BothPMTsSwitchedOn(status(c.hv1, c.hv0), 7, 3)) << c.what;
  // Negative zero counts as off, just like 0.0.
  std::map<OMKey, VtDOMStatus> negativeZero;
  negativeZero[OMKey(7, 3, 1)].pmtHV = 1.0;
  negativeZero[OMKey(7, 3, 0)].pmtHV = -0.0;
  EXPECT_FALSE(KLAV::BothPMTsSwitchedOn(negativeZero, 7, 3));
}

// Finite times come out ascending (ids 3, 5, 1). The NaN entries follow in their original order
// (ids 2, 4).
TEST(KLAVMath, SortPutsNaNTimesLastInArrivalOrder) {
  auto pe = [](double t, uint64_t id) { return VtMCPE(VtParticleID(id, 0), t, 1); };
  std::vector<VtMCPE> series = {pe(3, 1), pe(kNaN, 2), pe(1, 3), pe(kNaN, 4), pe(2, 5)};
  KLAV::SortByTime(series);
  ASSERT_EQ(5u, series.size());
  std::vector<uint64_t> ids;
  for (const VtMCPE& p : series) ids.push_back(p.ID.majorID);
  EXPECT_EQ((std::vector<uint64_t>{3, 5, 1, 2, 4}), ids);

  // Many NaN times among finite ones: the sort stays inside the series.
  std::vector<VtMCPE> many;
  // Every third time is NaN and the rest run downward, so the sort has real reordering to do.
  for (int i = 0; i < 200; ++i) many.push_back(pe(i % 3 == 0 ? kNaN : 200 - i, i));
  KLAV::SortByTime(many);
  ASSERT_EQ(200u, many.size());
  size_t firstNaN = 0;
  while (firstNaN < many.size() && !std::isnan(many[firstNaN].time)) ++firstNaN;
  for (size_t i = 1; i < firstNaN; ++i) EXPECT_LE(many[i - 1].time, many[i].time);
  for (size_t i = firstNaN; i < many.size(); ++i) EXPECT_TRUE(std::isnan(many[i].time));
}

}  // namespace
