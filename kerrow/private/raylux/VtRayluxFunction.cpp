/*
 * Evaluates one-variable functions. A polynomial is evaluated by Horner's rule, and a table by
 * linear interpolation, clamped at its ends. A wrapper for code that exists only as OpenCL device
 * code fails fatally when it is evaluated natively.
 */
#include <raylux/VtRayluxFunction.h>

#include <kerrow/VtLogging.h>

#include <algorithm>
#include <cmath>
#include <limits>

VtRayluxFunction::~VtRayluxFunction() {}

double VtRayluxPolynomial::Evaluate(double x) const {
  double result = 0.0;
  // Coefficients are stored lowest power first, and Horner's rule starts from the highest; {1,2,3}
  // at x=2 gives (3*2+2)*2+1 = 17.
  for (auto c = coefficients_.rbegin(); c != coefficients_.rend(); ++c) result = result * x + *c;
  return result;
}

VtRayluxTable::VtRayluxTable(const std::vector<double>& xs, const std::vector<double>& ys)
    : xs_(xs), ys_(ys) {
  if (xs_.size() != ys_.size())
    log_fatal("A table needs as many ys as xs (got %zu xs and %zu ys)", xs_.size(), ys_.size());
  if (xs_.empty()) log_fatal("A table needs at least one point");
  for (size_t i = 0; i + 1 < xs_.size(); ++i)
    if (!(xs_[i] < xs_[i + 1]))
      log_fatal("The xs of a table must increase strictly (xs[%zu]=%g, xs[%zu]=%g)", i, xs_[i],
                i + 1, xs_[i + 1]);
}

double VtRayluxTable::Evaluate(double x) const {
  if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  if (x <= xs_.front()) return ys_.front();
  if (x >= xs_.back()) return ys_.back();
  // upper_bound finds the first x strictly greater; with xs {0,1,3} and x=2, hi=2 and lo=1, so the
  // result is ys[1]+(ys[2]-ys[1])*0.5.
  const size_t hi = std::upper_bound(xs_.begin(), xs_.end(), x) - xs_.begin();
  const size_t lo = hi - 1;
  return ys_[lo] + (ys_[hi] - ys_[lo]) * (x - xs_[lo]) / (xs_[hi] - xs_[lo]);
}

VtRayluxOpenCLOnly::VtRayluxOpenCLOnly(VtRayluxFunctionConstPtr wrapped)
    : wrapped_(std::move(wrapped)) {
  if (!wrapped_) log_fatal("VtRayluxOpenCLOnly needs a function to wrap");
}

double VtRayluxOpenCLOnly::Evaluate(double x) const {
  log_fatal("This function exists only as OpenCL device code and has no native evaluation "
            "(called with x=%g)",
            x);
}
