#ifndef QUARNEL_OUTPUTFILE_H_INCLUDED
#define QUARNEL_OUTPUTFILE_H_INCLUDED

#include <cstddef>
#include <string>

namespace Vt {
namespace quarnel {

// A file written with write(2) and closed with close(2), each call checked:
// a failure is a fatal error that names the file and gives the system's
// reason ("No space left on device").  Nothing is buffered here, so what
// Write has returned from is the kernel's, even if the process is killed.
class OutputFile {
 public:
  // Creates or truncates the file.
  explicit OutputFile(const std::string& path);
  // Closes a file still open, logging a failure at the fatal level without
  // throwing.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // After a failed write the file is closed, and every later Write fails
  // with the same error.
  void Write(const char* data, size_t size);
  // Closes the file; once closed, Close does nothing.
  void Close();
  const std::string& GetPath() const { return path_; }

 private:
  // Closes the descriptor; the error text, or empty.
  std::string Release();

  std::string path_;
  int fd_;
  std::string failure_;  // why a write failed
};

}  // namespace quarnel
}  // namespace Vt

#endif
