/*
 * Gathers log messages in memory for tests: ScopedLogCapture installs a VtCapturingLogSink through
 * SetKerrowLogger when built and reinstalls the logger it displaced when destroyed, so records()
 * lists each message logged meanwhile, oldest first.
 */
#ifndef KERROW_TESTING_LOGCAPTURE_H_INCLUDED
#define KERROW_TESTING_LOGCAPTURE_H_INCLUDED

#include <kerrow/VtLogging.h>

#include <string>
#include <vector>

struct VtLogRecord {
  int level;
  std::string unit;
  std::string file;
  int line;
  std::string function;
  std::string text;
};

// Keeps every message it receives.
class VtCapturingLogSink : public VtLogSink {
 public:
  void LogMessage(int level, const std::string& unit, const std::string& file, int line,
                  const std::string& function, const std::string& text) override {
    records.push_back(VtLogRecord{level, unit, file, line, function, text});
  }
  std::vector<VtLogRecord> records;
};

namespace kerrow {
namespace testing {

// Captures the process's log messages while it lives.
class ScopedLogCapture {
 public:
  ScopedLogCapture()
      : sink_(new VtCapturingLogSink), previous_(SetKerrowLogger(sink_)) {}
  ~ScopedLogCapture() { SetKerrowLogger(previous_); }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

  const std::vector<VtLogRecord>& records() const { return sink_->records; }

 private:
  boost::shared_ptr<VtCapturingLogSink> sink_;
  VtLogSinkPtr previous_;
};

}  // namespace testing
}  // namespace kerrow

#endif
