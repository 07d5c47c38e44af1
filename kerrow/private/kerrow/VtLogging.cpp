#include <kerrow/VtLogging.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

VtLogSink::~VtLogSink() {}

bool VtLogSink::WillLog(int, const std::string&) const { return true; }

namespace {

const char* const kLevelNames[] = {"TRACE", "DEBUG", "INFO", "NOTICE", "WARN", "ERROR", "FATAL"};

const char* LevelName(int level) {
  return level >= 0 && level <= VT_LOG_FATAL ? kLevelNames[level] : "?";
}

boost::shared_ptr<VtStderrLogSink>& DefaultSink() {
  static boost::shared_ptr<VtStderrLogSink> sink(new VtStderrLogSink);
  return sink;
}

VtLogSinkPtr& CurrentSink() {
  static VtLogSinkPtr sink = DefaultSink();
  return sink;
}

}  // namespace

bool VtStderrLogSink::WillLog(int level, const std::string& unit) const {
  std::map<std::string, int>::const_iterator it = unit_thresholds_.find(unit);
  return level >= (it == unit_thresholds_.end() ? threshold_ : it->second);
}

void VtStderrLogSink::LogMessage(int level, const std::string& unit, const std::string& file,
                                 int line, const std::string& function, const std::string& text) {
  if (!WillLog(level, unit)) return;
  std::ostringstream os;
  os << LevelName(level) << " (" << unit << "): " << text << " (" << file << ':' << line << " in "
     << function << ")\n";
  std::cerr << os.str() << std::flush;
}

VtLogSinkPtr GetKerrowLogger() { return CurrentSink(); }

VtLogSinkPtr SetKerrowLogger(VtLogSinkPtr sink) {
  VtLogSinkPtr previous = CurrentSink();
  CurrentSink() = sink ? sink : VtLogSinkPtr(DefaultSink());
  return previous;
}

void SetKerrowLogThreshold(int level) { DefaultSink()->SetThreshold(level); }
int GetKerrowLogThreshold() { return DefaultSink()->GetThreshold(); }

void SetKerrowLogThresholdForUnit(const std::string& unit, int level) {
  DefaultSink()->SetUnitThreshold(unit, level);
}

int VtLogLevelFromName(const std::string& name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int level = VT_LOG_TRACE; level <= VT_LOG_FATAL; ++level)
    if (upper == kLevelNames[level]) return level;
  return -1;
}

std::string VtLoggingStringF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (size > 0) {
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    text.assign(buffer.data(), static_cast<size_t>(size));
  }
  va_end(args);
  return text;
}

namespace kerrow {
namespace detail {

void Log(int level, const char* unit, const char* file, int line, const char* function,
         const std::string& text) {
  GetKerrowLogger()->LogMessage(level, unit, file, line, function, text);
}

void LogFatal(const char* unit, const char* file, int line, const char* function,
              const std::string& text) {
  Log(VT_LOG_FATAL, unit, file, line, function, text);
  throw std::runtime_error(text + " (in " + function + ")");
}

}  // namespace detail
}  // namespace kerrow
