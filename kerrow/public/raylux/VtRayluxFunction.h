#ifndef RAYLUX_VTRAYLUXFUNCTION_H_INCLUDED
#define RAYLUX_VTRAYLUXFUNCTION_H_INCLUDED

#include <boost/shared_ptr.hpp>

#include <vector>

// A function of one variable, such as an acceptance against wavelength or an
// absorption length.  Some functions exist only as device code for the
// photon propagation; they report no native evaluation and cannot be
// evaluated here.
class VtRayluxFunction {
 public:
  virtual ~VtRayluxFunction();
  virtual double Evaluate(double x) const = 0;
  virtual bool HasNativeEvaluation() const { return true; }
};

typedef boost::shared_ptr<VtRayluxFunction> VtRayluxFunctionPtr;
typedef boost::shared_ptr<const VtRayluxFunction> VtRayluxFunctionConstPtr;

class VtRayluxConstant : public VtRayluxFunction {
 public:
  explicit VtRayluxConstant(double value) : value_(value) {}
  double GetValue() const { return value_; }
  double Evaluate(double) const override { return value_; }

 private:
  double value_;
};

// c0 + c1 x + c2 x^2 + ...; no coefficients is the zero function.
class VtRayluxPolynomial : public VtRayluxFunction {
 public:
  explicit VtRayluxPolynomial(const std::vector<double>& coefficients)
      : coefficients_(coefficients) {}
  const std::vector<double>& GetCoefficients() const { return coefficients_; }
  double Evaluate(double x) const override;

 private:
  std::vector<double> coefficients_;
};

// Linear interpolation between the points (xs[i], ys[i]); below the first
// and above the last point the end values hold.  The xs must increase
// strictly, and there must be as many ys, at least one.
class VtRayluxTable : public VtRayluxFunction {
 public:
  VtRayluxTable(const std::vector<double>& xs, const std::vector<double>& ys);
  const std::vector<double>& GetXs() const { return xs_; }
  const std::vector<double>& GetYs() const { return ys_; }
  double Evaluate(double x) const override;

 private:
  std::vector<double> xs_, ys_;
};

// Stands for a function that exists only as device code: it reports no
// native evaluation, and evaluating it is a fatal error.
class VtRayluxOpenCLOnly : public VtRayluxFunction {
 public:
  explicit VtRayluxOpenCLOnly(VtRayluxFunctionConstPtr wrapped);
  const VtRayluxFunctionConstPtr& GetWrapped() const { return wrapped_; }
  bool HasNativeEvaluation() const override { return false; }
  double Evaluate(double x) const override;

 private:
  VtRayluxFunctionConstPtr wrapped_;
};

#endif
