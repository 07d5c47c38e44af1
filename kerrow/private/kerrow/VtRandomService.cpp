/*
 * Implements two random services: one draws from an MT19937 engine with its own fixed formulas, so
 * a seed always gives the same draws, and the other replays given values in order and records the
 * arguments of each request.
 */
#include <kerrow/VtLogging.h>
#include <kerrow/VtRandomService.h>

#include <cmath>

VT_FILE_LOG_UNIT("VtRandomService");

VtRandomService::~VtRandomService() {}

VtMT19937RandomService::VtMT19937RandomService(uint32_t seed)
    : engine_(seed), has_spare_(false), spare_(0.0) {}

double VtMT19937RandomService::Unit() {
  // 27 bits and 26 bits form a 53-bit integer in [0, 2^53), and scaling by 2^-53 gives a double in
  // [0, 1) that uses the full mantissa.
  const uint64_t high = engine_() >> 5;  // 27 bits
  const uint64_t low = engine_() >> 6;   // 26 bits
  return static_cast<double>((high << 26) | low) * (1.0 / 9007199254740992.0);
}

// The result lies in [0, upper).
double VtMT19937RandomService::UniformDeviate(double upper) { return Unit() * upper; }

// Marsaglia's polar method: our own, so the draws of a seed never change with
// a library's version.
double VtMT19937RandomService::GaussianDeviate(double mean, double sigma) {
  // Each polar draw yields two independent normals; the second is cached and later scaled by that
  // call's mean and sigma.
  if (has_spare_) {
    has_spare_ = false;
    return mean + sigma * spare_;
  }
  double u, v, s;
  do {
    u = 2.0 * Unit() - 1.0;
    v = 2.0 * Unit() - 1.0;
    s = u * u + v * v;
  } while (s >= 1.0 || s == 0.0);
  const double factor = std::sqrt(-2.0 * std::log(s) / s);
  spare_ = v * factor;
  has_spare_ = true;
  return mean + sigma * u * factor;
}

VtScriptedRandomService::VtScriptedRandomService(const std::vector<double>& uniform,
                                                 const std::vector<double>& gaussian)
    : uniform_(uniform), gaussian_(gaussian) {}

double VtScriptedRandomService::UniformDeviate(double upper) {
  // Asking for more draws than there are values is fatal; the number of recorded arguments is the
  // number of draws made.
  if (uniform_args_.size() >= uniform_.size())
    log_fatal("VtScriptedRandomService: uniform draw %zu requested, but only %zu values were given.",
              uniform_args_.size() + 1, uniform_.size());
  uniform_args_.push_back(upper);
  // upper is recorded but does not scale the value, which is returned as given.
  return uniform_[uniform_args_.size() - 1];
}

double VtScriptedRandomService::GaussianDeviate(double mean, double sigma) {
  if (gaussian_args_.size() >= gaussian_.size())
    log_fatal(
        "VtScriptedRandomService: Gaussian draw %zu requested, but only %zu values were given.",
        gaussian_args_.size() + 1, gaussian_.size());
  gaussian_args_.push_back(std::make_pair(mean, sigma));
  return gaussian_[gaussian_args_.size() - 1];
}
