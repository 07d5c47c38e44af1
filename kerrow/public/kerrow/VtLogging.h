#ifndef KERROW_VTLOGGING_H_INCLUDED
#define KERROW_VTLOGGING_H_INCLUDED

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

// Log levels, from chattiest to fatal.
enum VtLogLevel {
  VT_LOG_TRACE = 0,
  VT_LOG_DEBUG = 1,
  VT_LOG_INFO = 2,
  VT_LOG_NOTICE = 3,
  VT_LOG_WARN = 4,
  VT_LOG_ERROR = 5,
  VT_LOG_FATAL = 6
};

// Receives every log message of the process.
class VtLogSink {
 public:
  virtual ~VtLogSink();
  virtual void LogMessage(int level, const std::string& unit, const std::string& file,
                          int line, const std::string& function,
                          const std::string& text) = 0;
  // Whether a message of this level and unit would be kept, so that work
  // done only for a message (timing a run) can be skipped.
  virtual bool WillLog(int level, const std::string& unit) const;
};
typedef boost::shared_ptr<VtLogSink> VtLogSinkPtr;

// Prints one line per message at or above its threshold to standard error.
// A unit may have a threshold of its own, which then replaces the general one
// for its messages.
class VtStderrLogSink : public VtLogSink {
 public:
  explicit VtStderrLogSink(int threshold = VT_LOG_NOTICE) : threshold_(threshold) {}
  void LogMessage(int level, const std::string& unit, const std::string& file, int line,
                  const std::string& function, const std::string& text) override;
  bool WillLog(int level, const std::string& unit) const override;
  int GetThreshold() const { return threshold_; }
  void SetThreshold(int threshold) { threshold_ = threshold; }
  void SetUnitThreshold(const std::string& unit, int threshold) { unit_thresholds_[unit] = threshold; }

 private:
  int threshold_;
  std::map<std::string, int> unit_thresholds_;
};

// The process-wide sink; never null.
VtLogSinkPtr GetKerrowLogger();
// Replaces the process-wide sink and returns the previous one; null restores
// the default standard-error sink.
VtLogSinkPtr SetKerrowLogger(VtLogSinkPtr sink);
// Threshold of the default standard-error sink.
void SetKerrowLogThreshold(int level);
int GetKerrowLogThreshold();
// Threshold of the default standard-error sink for one unit's messages.
void SetKerrowLogThresholdForUnit(const std::string& unit, int level);
// The level named "trace", "debug", "info", "notice", "warn", "error" or
// "fatal" (in any case), or -1 for any other text.
int VtLogLevelFromName(const std::string& name);

// printf-style formatting into a string.
std::string VtLoggingStringF(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace kerrow {
namespace detail {
void Log(int level, const char* unit, const char* file, int line, const char* function,
         const std::string& text);
// Logs at the fatal level, then throws std::runtime_error(text + " (in " + function + ")").
[[noreturn]] void LogFatal(const char* unit, const char* file, int line, const char* function,
                           const std::string& text);
}  // namespace detail
}  // namespace kerrow

// Log units.  A class declares its unit with VT_LOG_UNIT("name") inside its
// body (subclasses inherit it); a source file declares one with
// VT_FILE_LOG_UNIT("name") at namespace scope.  Anything else logs under the
// project's name, VT_PROJECT_NAME, which each library's build defines.
#ifndef VT_PROJECT_NAME
#define VT_PROJECT_NAME "kerrow"
#endif
struct vt_log_unit_tag_base {};
struct vt_log_unit_tag : vt_log_unit_tag_base {};
// Internal linkage: every library sees its own project name.
static inline const char* vt_log_unit_(vt_log_unit_tag_base) { return VT_PROJECT_NAME; }

#define VT_LOG_UNIT(name) \
 public:                  \
  static const char* vt_log_unit_(vt_log_unit_tag) { return name; }

#define VT_FILE_LOG_UNIT(name) \
  static inline const char* vt_log_unit_(vt_log_unit_tag) { return name; }

#define VT_LOG_AT_(level, ...)                                                              \
  ::kerrow::detail::Log(level, vt_log_unit_(vt_log_unit_tag()), __FILE__, __LINE__,         \
                        __PRETTY_FUNCTION__, VtLoggingStringF(__VA_ARGS__))

#define log_trace(...) VT_LOG_AT_(VT_LOG_TRACE, __VA_ARGS__)
#define log_debug(...) VT_LOG_AT_(VT_LOG_DEBUG, __VA_ARGS__)
#define log_info(...) VT_LOG_AT_(VT_LOG_INFO, __VA_ARGS__)
#define log_notice(...) VT_LOG_AT_(VT_LOG_NOTICE, __VA_ARGS__)
#define log_warn(...) VT_LOG_AT_(VT_LOG_WARN, __VA_ARGS__)
#define log_error(...) VT_LOG_AT_(VT_LOG_ERROR, __VA_ARGS__)
#define log_fatal(...)                                                                      \
  ::kerrow::detail::LogFatal(vt_log_unit_(vt_log_unit_tag()), __FILE__, __LINE__,          \
                             __PRETTY_FUNCTION__, VtLoggingStringF(__VA_ARGS__))

#endif
