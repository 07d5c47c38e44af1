// Small builders shared by the electronics tests.
#ifndef VELMOR_TESTS_TEST_ELECTRONICS_FIXTURES_H_INCLUDED
#define VELMOR_TESTS_TEST_ELECTRONICS_FIXTURES_H_INCLUDED

#include <kerrow/VtFrame.h>
#include <kerrow/testing/LogCapture.h>
#include <velmor/VeskToTRecord.h>
#include <velmor/VeskWaveform.h>

#include <boost/make_shared.hpp>
#include <boost/python/list.hpp>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace electronics_test {

// Non-finite values shared by the traces, thresholds, times and charges in these tests.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

inline VtFramePtr DAQFrame() { return boost::make_shared<VtFrame>(VtFrame::DAQ); }

// Sets the time grid as given with no checks, so tests can build waveforms with unusable grids.
inline VeskWaveform Waveform(double start_time, double bin_width, std::vector<double> trace) {
  VeskWaveform w;
  w.start_time = start_time;
  w.bin_width = bin_width;
  w.trace = trace;
  return w;
}

inline VeskToTRecord Record(VeskToTRecord::Discriminator code, double leading, double trailing) {
  VeskToTRecord r;
  r.discriminator = code;
  r.leading_edge = leading;
  r.trailing_edge = trailing;
  return r;
}

// Builds the Python list that list parameters such as Thresholds take.
inline boost::python::list PyList(const std::vector<double>& values) {
  boost::python::list list;
  for (double v : values) list.append(v);
  return list;
}

// The one fatal message of a failed call, and the text of what it threw.
struct Fatal {
  // Stays -1 when no fatal record was captured.
  int level;
  std::string unit;
  std::string function;
  std::string text;
  // The what() of the caught runtime_error, or a marker when nothing was thrown.
  std::string thrown;
};

// Runs f, which must fail fatally, and describes the failure.
template <class F>
Fatal ExpectFatal(F f) {
  Fatal fatal{-1, "", "", "", ""};
  // Collects log records only for as long as this scope lasts, which covers f and the loop below.
  kerrow::testing::ScopedLogCapture capture;
  // Only std::runtime_error is caught; any other exception leaves the test.
  try {
    f();
    fatal.thrown = "<nothing thrown>";
  } catch (const std::runtime_error& e) {
    fatal.thrown = e.what();
  }
  // If several fatal records are logged, the last one fills the fields.
  for (const VtLogRecord& r : capture.records())
    if (r.level == VT_LOG_FATAL) {
      fatal.level = r.level;
      fatal.unit = r.unit;
      fatal.function = r.function;
      fatal.text = r.text;
    }
  return fatal;
}

}  // namespace electronics_test

#endif
