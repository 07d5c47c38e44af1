#ifndef KERROW_VTRANDOMSERVICE_H_INCLUDED
#define KERROW_VTRANDOMSERVICE_H_INCLUDED

#include <boost/random/mersenne_twister.hpp>
#include <boost/shared_ptr.hpp>
#include <stdint.h>
#include <vector>

// Random numbers for modules.
class VtRandomService {
 public:
  virtual ~VtRandomService();
  // A uniform draw in [0, upper).
  virtual double UniformDeviate(double upper) = 0;
  // A Gaussian draw.
  virtual double GaussianDeviate(double mean, double sigma) = 0;
};
typedef boost::shared_ptr<VtRandomService> VtRandomServicePtr;

// Mersenne twister; the same seed gives the same draws everywhere.
class VtMT19937RandomService : public VtRandomService {
 public:
  explicit VtMT19937RandomService(uint32_t seed = 5489u);
  double UniformDeviate(double upper) override;
  double GaussianDeviate(double mean, double sigma) override;

 private:
  double Unit();  // [0, 1) with 53 random bits
  boost::random::mt19937 engine_;
  bool has_spare_;
  double spare_;
};

// Returns the values it was given, in order, for tests.  It ignores the bound,
// mean and sigma of each call but records them; running out is a fatal error.
class VtScriptedRandomService : public VtRandomService {
 public:
  VtScriptedRandomService(const std::vector<double>& uniform,
                          const std::vector<double>& gaussian);
  double UniformDeviate(double upper) override;
  double GaussianDeviate(double mean, double sigma) override;

  size_t UniformCalls() const { return uniform_args_.size(); }
  size_t GaussianCalls() const { return gaussian_args_.size(); }
  const std::vector<double>& UniformArguments() const { return uniform_args_; }
  // (mean, sigma) of each Gaussian call.
  const std::vector<std::pair<double, double> >& GaussianArguments() const {
    return gaussian_args_;
  }

 private:
  std::vector<double> uniform_;
  std::vector<double> gaussian_;
  std::vector<double> uniform_args_;
  std::vector<std::pair<double, double> > gaussian_args_;
};

#endif
