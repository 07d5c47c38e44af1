#include <kerrow/VtFactory.h>
#include <kerrow/VtModule.h>
#include <quarnel/StreamPosition.h>
#include <quarnel/VtFileStager.h>
#include <quarnel/open.h>

#include <boost/iostreams/filtering_stream.hpp>
#include <boost/python/list.hpp>
#include <cinttypes>
#include <string>
#include <vector>

// Reads the frames of one file, or of several one after the other: each
// Process call pushes one frame, and the call after the last frame of the
// last file requests suspension.  Files hold only their frames' own objects;
// the tray mixes what a driving module pushes, so the objects of earlier
// Geometry, Calibration ... frames reach the later frames again.
class VtReader : public VtModule {
  VT_LOG_UNIT("VtReader");

 public:
  explicit VtReader(const VtContext& context);
  void Configure() override;
  void Process() override;
  void Finish() override;

 private:
  bool OpenNextFile();
  void CloseFile();
  void RefuseOutputFile(const std::string& file, const std::string& local) const;

  std::string parameter_;  // the one that names the files
  std::vector<std::string> files_;
  size_t next_file_;
  VtFileStagerPtr stager_;
  VtStagedFilePtr staged_;  // kept while its file is read
  boost::iostreams::filtering_istream stream_;
};

VT_MODULE(VtReader)

VtReader::VtReader(const VtContext& context) : VtModule(context), next_file_(0) {
  GetConfiguration().Add("Filename", "Frame file to read", std::string());
  GetConfiguration().Add("FilenameList", "Frame files to read, one after the other",
                         boost::python::list());
  AddOutBox("OutBox");
}

void VtReader::Configure() {
  std::string filename;
  std::vector<std::string> filenames;
  GetParameter("Filename", filename);
  GetParameter("FilenameList", filenames);
  CheckFileName("Filename", filename);
  for (const std::string& file : filenames) CheckFileName("FilenameList", file);
  if (!filename.empty() && !filenames.empty())
    log_fatal("Module '%s': set Filename or FilenameList, not both.", GetName().c_str());
  files_ = filename.empty() ? filenames : std::vector<std::string>(1, filename);
  parameter_ = filename.empty() ? "FilenameList" : "Filename";
  if (files_.empty())
    log_fatal("Module '%s': no file to read; set Filename or FilenameList.", GetName().c_str());

  stager_ = GetContext().Get<VtFileStagerPtr>("VtFileStager");
  if (!stager_) stager_ = VtTrivialFileStager::create();
  for (const std::string& file : files_) stager_->WillReadLater(file);
  GetContext().SetInputFiles(GetName(), files_);
  // A first file that cannot be opened fails here, before any frame runs.
  OpenNextFile();
}

void VtReader::Process() {
  for (;;) {
    if (stream_.empty() && !OpenNextFile()) {
      RequestSuspension();
      return;
    }
    VtFramePtr frame(new VtFrame);
    if (frame->load(stream_)) {
      PushFrame(frame);
      return;
    }
    CloseFile();
  }
}

void VtReader::Finish() { CloseFile(); }

bool VtReader::OpenNextFile() {
  if (next_file_ >= files_.size()) return false;
  staged_ = stager_->GetReadablePath(files_[next_file_++]);
  RefuseOutputFile(files_[next_file_ - 1], staged_->GetLocalPath());
  Vt::quarnel::open(stream_, staged_->GetLocalPath());
  log_info("Reading '%s'.", files_[next_file_ - 1].c_str());
  return true;
}

// A file that a writer of the tray writes would feed the run its own frames
// without end.  It may not have existed when the run began, so each file is
// compared as it is opened.
void VtReader::RefuseOutputFile(const std::string& file, const std::string& local) const {
  const auto writer = VtContext::FindSameFile(GetContext().GetOutputFiles(), local);
  if (!writer.first.empty())
    log_fatal("Module '%s': %s '%s' is the file '%s' that the module '%s' writes; reading "
              "it would feed the run its own output without end.",
              GetName().c_str(), parameter_.c_str(), file.c_str(), writer.second.c_str(),
              writer.first.c_str());
}

void VtReader::CloseFile() {
  if (!stream_.empty()) {
    const Vt::quarnel::StreamPosition& read = Vt::quarnel::GetStreamPosition(stream_);
    log_info("Read %" PRIu64 " frames from '%s' (%" PRIu64 " bytes of frame data).", read.frames,
             files_[next_file_ - 1].c_str(), read.offset);
  }
  stream_.reset();
  staged_.reset();
}
