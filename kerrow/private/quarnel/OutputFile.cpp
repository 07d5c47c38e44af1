#include "OutputFile.h"

#include <kerrow/VtLogging.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Vt {
namespace quarnel {

OutputFile::OutputFile(const std::string& path) : path_(path) {
  do {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0)
    log_fatal("Cannot open file '%s' for writing: %s", path.c_str(), std::strerror(errno));
}

OutputFile::~OutputFile() {
  const std::string error = Release();
  if (!error.empty()) VT_LOG_AT_(VT_LOG_FATAL, "%s", error.c_str());
}

void OutputFile::Write(const char* data, size_t size) {
  if (!failure_.empty()) log_fatal("%s", failure_.c_str());
  if (fd_ < 0) log_fatal("Cannot write to '%s': the file is closed.", path_.c_str());
  while (size > 0) {
    const ssize_t done = ::write(fd_, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A write that takes nothing would take nothing again.
      failure_ = VtLoggingStringF("Cannot write to '%s': %s", path_.c_str(),
                                  std::strerror(done < 0 ? errno : ENOSPC));
      // The file is cut short and takes no more; closing it has nothing left
      // to report.
      ::close(fd_);
      fd_ = -1;
      log_fatal("%s", failure_.c_str());
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
}

void OutputFile::Close() {
  const std::string error = Release();
  if (!error.empty()) log_fatal("%s", error.c_str());
}

std::string OutputFile::Release() {
  if (fd_ < 0) return std::string();
  const int fd = fd_;
  fd_ = -1;
  // Linux frees the descriptor even when close fails, so it is not retried.
  if (::close(fd) == 0) return std::string();
  return VtLoggingStringF("Cannot finish writing '%s': %s", path_.c_str(), std::strerror(errno));
}

}  // namespace quarnel
}  // namespace Vt
