/*
 * Routes log messages to one process-wide sink, by default a stderr sink that filters by a global
 * threshold or a per-unit one and escapes non-UTF-8 bytes before writing. SetKerrowLogger swaps
 * the current sink and returns the old one. The threshold setters always act on the default stderr
 * sink, even while another sink is installed. VtLoggingStringF formats printf-style text for the
 * callers, and LogFatal logs before throwing std::runtime_error.
 */
#include <kerrow/VtLogging.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

VtLogSink::~VtLogSink() {}

// The base sink accepts every level and unit; sinks filter by overriding this.
bool VtLogSink::WillLog(int, const std::string&) const { return true; }

namespace {

const char* const kLevelNames[] = {"TRACE", "DEBUG", "INFO", "NOTICE", "WARN", "ERROR", "FATAL"};

const char* LevelName(int level) {
  // Out-of-range levels print "?" instead of reading past the table, whose index is the level
  // value.
  return level >= 0 && level <= VT_LOG_FATAL ? kLevelNames[level] : "?";
}

boost::shared_ptr<VtStderrLogSink>& DefaultSink() {
  // Created on first use, so no file's static initialisation can reach it before it exists.
  static boost::shared_ptr<VtStderrLogSink> sink(new VtStderrLogSink);
  return sink;
}

VtLogSinkPtr& CurrentSink() {
  // Shares ownership with DefaultSink, so the default stays alive after another sink replaces it.
  static VtLogSinkPtr sink = DefaultSink();
  return sink;
}

// The length of the UTF-8 sequence that starts at s[i], or 0 where none
// does: Python's decoder's rules (no overlong forms, no surrogates, nothing
// above U+10FFFF).
size_t Utf8SequenceAt(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // Lead E0 needs a second byte of at least A0, which rules out overlong 3-byte forms; ED stops
    // at 9F, which rules out surrogates (ED A0 80 would be U+D800).
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    // F0 needs at least 90 to rule out overlong 4-byte forms; F4 stops at 8F, which keeps code
    // points at or below U+10FFFF.
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes 80..BF, the overlong leads C0 and C1, and F5..FF start no sequence.
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so only its lead byte is escaped
  // and the bytes after it are checked afresh.
  if (s.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char b = static_cast<unsigned char>(s[i + k]);
    // Only the second byte has a narrowed range; the later bytes need only be continuation bytes
    // 80..BF.
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
  }
  return n;
}

// The text with each byte that is not UTF-8 as \xNN, as Python shows it
// (errors="backslashreplace"): a message may quote bytes from a file, which
// must not reach the terminal as they are.
std::string EscapeNonUtf8(const std::string& text) {
  std::string escaped;
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceAt(text, i);
    if (n) {
      escaped.append(text, i, n);
      i += n;
    } else {
      char byte[5];
      std::snprintf(byte, sizeof byte, "\\x%02x", static_cast<unsigned char>(text[i++]));
      escaped += byte;
    }
  }
  return escaped;
}

}  // namespace

bool VtStderrLogSink::WillLog(int level, const std::string& unit) const {
  std::map<std::string, int>::const_iterator it = unit_thresholds_.find(unit);
  // A unit's own threshold wins even when it is lower, so one unit can be more verbose than the
  // rest.
  return level >= (it == unit_thresholds_.end() ? threshold_ : it->second);
}

void VtStderrLogSink::LogMessage(int level, const std::string& unit, const std::string& file,
                                 int line, const std::string& function, const std::string& text) {
  if (!WillLog(level, unit)) return;
  std::ostringstream os;
  os << LevelName(level) << " (" << unit << "): " << text << " (" << file << ':' << line << " in "
     << function << ")\n";
  // The whole line is escaped, unit, file and function included, and stderr is flushed after each
  // message.
  std::cerr << EscapeNonUtf8(os.str()) << std::flush;
}

VtLogSinkPtr GetKerrowLogger() { return CurrentSink(); }

VtLogSinkPtr SetKerrowLogger(VtLogSinkPtr sink) {
  VtLogSinkPtr previous = CurrentSink();
  // A null argument restores the default sink; the previous sink is returned so a caller can put
  // it back.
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
  // The match ignores case, so "warn" gives the level of WARN; an unknown name gives -1.
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int level = VT_LOG_TRACE; level <= VT_LOG_FATAL; ++level)
    if (upper == kLevelNames[level]) return level;
  return -1;
}

std::string VtLoggingStringF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf only measures the length and consumes its va_list, so it works on a copy
  // and the original stays usable for the real write.
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  // A length of zero or a negative result (an encoding error) leaves the text empty.
  if (size > 0) {
    // The extra byte holds the NUL that vsnprintf writes; only size characters are copied out.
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
  // The throw happens even when the current sink filtered out the FATAL message; the exception
  // text also names the function.
  throw std::runtime_error(text + " (in " + function + ")");
}

}  // namespace detail
}  // namespace kerrow
