#include <dataclasses/VtParticle.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <random>

#include <unistd.h>

namespace {

// Unique to this process (and, with overwhelming odds, to every other one
// whose particles could meet ours in a file); never 0, which is the major
// number of an unset identifier.
uint64_t ProcessMajorID() {
  static const uint64_t id = [] {
    std::random_device device;
    uint64_t v = (uint64_t(device()) << 32) ^ uint64_t(device());
    v ^= uint64_t(::getpid()) << 20;
    v ^= uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    return v ? v : 1;
  }();
  return id;
}

std::atomic<int32_t> nextMinorID(0);

}  // namespace

VtParticle::VtParticle(ParticleShape shape, ParticleType type)
    : ID_(ProcessMajorID(), nextMinorID++),
      shape_(shape),
      type_(type),
      time_(std::numeric_limits<double>::quiet_NaN()),
      energy_(std::numeric_limits<double>::quiet_NaN()),
      length_(std::numeric_limits<double>::quiet_NaN()),
      speed_(std::numeric_limits<double>::quiet_NaN()) {}
