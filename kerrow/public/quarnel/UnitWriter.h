#ifndef QUARNEL_UNITWRITER_H_INCLUDED
#define QUARNEL_UNITWRITER_H_INCLUDED

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Vt {
namespace quarnel {

class OutputFile;

// Writes a frame file as a sequence of units, each compressed on its own as
// the extension chooses (".gz": a gzip member, ".bz2": a bzip2 stream,
// ".zst": a zstd frame, anything else: the bytes as they are).  Concatenated
// units are a standard file of each kind, and every unit decodes without
// anything that comes after it, so a writer that is killed leaves each unit
// that it finished readable.  open(filtering_istream&) reads such files.
//
// Every write and the close are checked: a failure is a fatal error naming
// the file.
class UnitWriter {
 public:
  // Creates or truncates the file; a file that cannot be opened is an error
  // that names it.
  explicit UnitWriter(const std::string& path);
  // Closes the file if Close has not (without adding an empty unit: a
  // reader takes an empty file for one without frames), reporting a failure
  // at the fatal level without throwing.
  ~UnitWriter();
  UnitWriter(const UnitWriter&) = delete;
  UnitWriter& operator=(const UnitWriter&) = delete;

  // Writes the bytes as one unit, handed to the system before it returns.
  void Write(const char* data, size_t size);
  // Closes the file.  A compressed file without a unit gets an empty one,
  // so that it is a well-formed file of its kind.
  void Close();
  const std::string& GetPath() const;

  class Encoder;  // compresses one unit; defined with the writer

 private:
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<Encoder> encoder_;  // null: stored as it is
  std::vector<char> encoded_;         // reused from unit to unit
  bool empty_;                        // no unit written yet
};

}  // namespace quarnel
}  // namespace Vt

#endif
