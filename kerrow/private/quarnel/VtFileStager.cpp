/*
 * The trivial stager stages nothing: WillReadLater is ignored, and each readable path is the given
 * path, wrapped as it is.
 */
#include <quarnel/VtFileStager.h>

VtStagedFile::~VtStagedFile() {}

VtFileStager::~VtFileStager() {}

VtFileStagerPtr VtTrivialFileStager::create() {
  return VtFileStagerPtr(new VtTrivialFileStager);
}

void VtTrivialFileStager::WillReadLater(const std::string&) {}

VtStagedFilePtr VtTrivialFileStager::GetReadablePath(const std::string& path) {
  return VtStagedFilePtr(new VtStagedFile(path));
}
