/*
 * Table-driven checks of the Vesk utility helpers. ApplyResolution(t, r) is expected to truncate t
 * / r toward zero to a 32-bit integer and multiply it back by r. When the quotient is NaN or its
 * truncation falls outside [-2^31, 2^31 - 1], it is expected to return -2^31 * r instead.
 * IsOnResolutionGrid reports which side of that range a pair falls on. GetModule keeps the first
 * two numbers of an OMKey and drops the PMT number.
 */
#include <velmor/utility.h>

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kTwo31 = 2147483648.0;

TEST(ApplyResolution, SnapsTowardZeroAndFallsBackOutsideTheGrid) {
  struct Case {
    double t, r, expected;
    bool negative_zero;
  } cases[] = {
      {2.7, 1.0, 2.0, false},
      {-2.7, 1.0, -2.0, false},
      {7.3, 0.5, 7.0, false},
      {0.3, 0.1, 0.2, false},  // 0.3 / 0.1 comes out just below 3
      {-0.3, 1.0, 0.0, false},  // positive zero, not negative
      {2.7, -1.0, 2.0, false},
      {5.0, 0.0, 0.0, true},
      {-5.0, 0.0, 0.0, true},
      {0.0, 0.0, 0.0, true},
      {kNaN, 1.0, -kTwo31, false},
      {kTwo31, 1.0, -kTwo31, false},
      {3e9, 1.0, -kTwo31, false},
      {-3e9, 1.0, -kTwo31, false},
      {kInf, 1.0, -kTwo31, false},
      {-kInf, 1.0, -kTwo31, false},
      {kTwo31 - 0.1, 1.0, kTwo31 - 1.0, false},
      {-kTwo31 - 0.9, 1.0, -kTwo31, false},
      {3e9, 2.0, 3e9, false},
      {1e10, 4.0, -kTwo31 * 4.0, false},
  };
  for (const Case& c : cases) {
    const double got = Vesk::ApplyResolution(c.t, c.r);
    EXPECT_EQ(c.expected, got) << "t=" << c.t << " r=" << c.r;
    // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign of a zero result is checked here
    // separately.
    EXPECT_EQ(c.negative_zero, std::signbit(got) && got == 0.0) << "t=" << c.t << " r=" << c.r;
  }
}

TEST(ApplyResolution, GridRangeMatchesTheSnap) {
  struct Case {
    double t, r;
    bool on_grid;
  } cases[] = {
      {kTwo31 - 0.1, 1.0, true}, {kTwo31, 1.0, false},     {-kTwo31 - 0.9, 1.0, true},
      {-kTwo31 - 1.0, 1.0, false}, {kNaN, 1.0, false},     {1.0, 0.0, false},
      {1e10, 4.0, false},        {1e9, 4.0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.on_grid, Vesk::IsOnResolutionGrid(c.t, c.r)) << "t=" << c.t << " r=" << c.r;
}

TEST(GetModule, DropsThePMTNumber) {
  EXPECT_EQ(ModuleKey(-3, 12), Vesk::GetModule(OMKey(-3, 12, 7)));
  EXPECT_EQ(ModuleKey(-3, 12), Vesk::GetModule(OMKey(-3, 12, 0)));
  // The largest int and unsigned values pass through unchanged.
  EXPECT_EQ(ModuleKey(2147483647, 4294967295u),
            Vesk::GetModule(OMKey(2147483647, 4294967295u, 255)));
}

}  // namespace
