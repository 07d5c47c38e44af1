#ifndef QUARNEL_UNITWRITER_H_INCLUDED
#define QUARNEL_UNITWRITER_H_INCLUDED

#include <cstddef>
#include <memory>
#include <string>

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
  // Writes one unit in pieces: BeginUnit, Append as often as needed, then
  // EndUnit, which hands the rest of the unit to the system before it
  // returns.  The unit goes to the file in chunks of at most 64 KiB as it
  // fills them, so only a chunk of it is held here.  A unit begun again
  // before it ended starts afresh, dropping what of it was not yet written.
  void BeginUnit();
  void Append(const char* data, size_t size);
  void EndUnit();
  // Closes the file.  A compressed file without a unit gets an empty one,
  // so that it is a well-formed file of its kind.
  void Close();
  const std::string& GetPath() const;

  class Encoder;  // compresses one unit; defined with the writer

 private:
  // Passes the bytes to the encoder (with finish, the last of the unit),
  // writing each chunk that it fills.
  void Encode(const char* data, size_t size, bool finish);
  // Writes the chunk's bytes.
  void Flush();

  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<Encoder> encoder_;  // null: stored as it is
  std::unique_ptr<char[]> chunk_;     // the unit's next bytes for the file
  size_t used_;                       // of the chunk
  bool empty_;                        // no unit written yet
};

}  // namespace quarnel
}  // namespace Vt

#endif
