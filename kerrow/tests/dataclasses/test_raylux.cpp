// The raylux function objects.
#include <raylux/VtRayluxFunction.h>

#include <kerrow/testing/LogCapture.h>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Polynomial coefficients go in ascending powers: 1 + 2x + 3x^2 gives 17 at 2 and 2 at -1, and no
// coefficients give 0. The table interpolates linearly: at 2.5 it is 10 + (1.5/2)*40 = 40. Outside
// its range it holds the end values.
TEST(Raylux, Evaluate) {
  const VtRayluxConstant constant(0.25);
  const VtRayluxPolynomial polynomial({1.0, 2.0, 3.0});
  const VtRayluxPolynomial none(std::vector<double>{});
  const VtRayluxTable table({0.0, 1.0, 3.0}, {0.0, 10.0, 50.0});
  struct Case {
    const VtRayluxFunction* f;
    double x, expected;
  };
  const Case cases[] = {
      {&constant, -7.0, 0.25},
      {&polynomial, 0.0, 1.0},
      {&polynomial, 2.0, 17.0},
      {&polynomial, -1.0, 2.0},
      {&none, 5.0, 0.0},
      {&table, -1.0, 0.0},  // clamped to the end values
      {&table, 0.0, 0.0},
      {&table, 0.5, 5.0},
      {&table, 1.0, 10.0},
      {&table, 2.5, 40.0},
      {&table, 3.0, 50.0},
      {&table, 1e9, 50.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(c.f->Evaluate(c.x), c.expected) << c.x;
    EXPECT_TRUE(c.f->HasNativeEvaluation());
  }
  // A NaN input is not clamped but gives NaN, and a one-point table is constant.
  EXPECT_TRUE(std::isnan(table.Evaluate(kNaN)));
  EXPECT_DOUBLE_EQ(VtRayluxTable({2.0}, {7.0}).Evaluate(-3.0), 7.0);
}

TEST(Raylux, BadTableIsFatal) {
  // The inputs are, in order, empty, of unequal lengths, with x repeated, with x decreasing, and
  // with x NaN. Each must throw and log exactly one record, at level 6.
  const std::vector<std::vector<double> > xs = {{}, {0.0, 1.0}, {0.0, 0.0}, {1.0, 0.5}, {0.0, kNaN}};
  const std::vector<std::vector<double> > ys = {{}, {1.0}, {1.0, 2.0}, {1.0, 2.0}, {1.0, 2.0}};
  for (size_t i = 0; i < xs.size(); ++i) {
    kerrow::testing::ScopedLogCapture log;
    EXPECT_THROW(VtRayluxTable(xs[i], ys[i]), std::runtime_error) << i;
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].level, 6);
  }
}

TEST(Raylux, OpenCLOnlyHasNoNativeEvaluation) {
  // The wrapped constant can be evaluated natively, but the wrapper reports no native evaluation,
  // and its Evaluate throws after one level-6 log record.
  const VtRayluxOpenCLOnly f(boost::make_shared<VtRayluxConstant>(1.0));
  EXPECT_FALSE(f.HasNativeEvaluation());
  kerrow::testing::ScopedLogCapture log;
  EXPECT_THROW(f.Evaluate(0.5), std::runtime_error);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].level, 6);
  // Wrapping a null function pointer is refused at construction.
  EXPECT_THROW(VtRayluxOpenCLOnly{VtRayluxFunctionConstPtr()}, std::runtime_error);
}

}  // namespace
