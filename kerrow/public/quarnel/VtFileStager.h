#ifndef QUARNEL_VTFILESTAGER_H_INCLUDED
#define QUARNEL_VTFILESTAGER_H_INCLUDED

#include <boost/shared_ptr.hpp>
#include <string>

// A file made readable on the local disk.  The stager may remove the local
// copy once the last handle is gone, so a reader keeps its handle while it
// reads.
class VtStagedFile {
 public:
  explicit VtStagedFile(const std::string& local_path) : local_path_(local_path) {}
  virtual ~VtStagedFile();
  const std::string& GetLocalPath() const { return local_path_; }

 private:
  std::string local_path_;
};
typedef boost::shared_ptr<VtStagedFile> VtStagedFilePtr;

// Maps the names of input files to readable local paths.  Modules find the
// stager in the context under "VtFileStager" and fall back on
// VtTrivialFileStager::create().
class VtFileStager {
 public:
  virtual ~VtFileStager();
  // Announces a file that will be read, so that copying can start early.
  virtual void WillReadLater(const std::string& path) = 0;
  // A handle whose local path can be opened and read.
  virtual VtStagedFilePtr GetReadablePath(const std::string& path) = 0;
};
typedef boost::shared_ptr<VtFileStager> VtFileStagerPtr;

// The default stager: every file is local already, so the local path is the
// path itself.
class VtTrivialFileStager : public VtFileStager {
 public:
  static VtFileStagerPtr create();
  void WillReadLater(const std::string& path) override;
  VtStagedFilePtr GetReadablePath(const std::string& path) override;
};

#endif
