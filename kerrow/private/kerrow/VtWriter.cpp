#include <kerrow/VtFactory.h>
#include <kerrow/VtModule.h>
#include <quarnel/UnitWriter.h>

#include <boost/python/extract.hpp>
#include <boost/python/stl_iterator.hpp>
#include <cinttypes>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <streambuf>
#include <string>
#include <utility>

namespace {

// Passes what is written to the file's current unit, with no buffer between
// (the unit has its own).
class UnitAppender : public std::streambuf {
 public:
  explicit UnitAppender(Vt::quarnel::UnitWriter& file) : file_(file) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    file_.Append(s, static_cast<size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char byte = traits_type::to_char_type(c);
      file_.Append(&byte, 1);
    }
    return traits_type::not_eof(c);
  }

 private:
  Vt::quarnel::UnitWriter& file_;
};

}  // namespace

// Writes the frames that pass it to a frame file and pushes them on.  Only a
// frame's own objects are written: a reader mixes the others in again.  Each
// frame goes to the file as a unit of its own (UnitWriter) before the frame
// is pushed on, so a job that fails or is killed keeps every frame written
// before.
class VtWriter : public VtModule {
  VT_LOG_UNIT("VtWriter");

 public:
  explicit VtWriter(const VtContext& context);
  void Configure() override;
  void DAQ(VtFramePtr frame) override { Write(std::move(frame)); }
  void Physics(VtFramePtr frame) override { Write(std::move(frame)); }
  void Geometry(VtFramePtr frame) override { Write(std::move(frame)); }
  void Calibration(VtFramePtr frame) override { Write(std::move(frame)); }
  void DetectorStatus(VtFramePtr frame) override { Write(std::move(frame)); }
  void Simulation(VtFramePtr frame) override { Write(std::move(frame)); }
  void OtherStops(VtFramePtr frame) override { Write(std::move(frame)); }
  void Finish() override;

 private:
  void RefuseInputFile() const;
  void RefuseAnotherWritersFile() const;
  VtFrame::Stream ToStop(const boost::python::object& item) const;
  void Write(VtFramePtr frame);

  std::string filename_;
  bool every_stop_;
  std::set<VtFrame::Stream> stops_;
  uint64_t frames_written_ = 0;
  std::unique_ptr<Vt::quarnel::UnitWriter> file_;  // destroyed, it closes the file
};

VT_MODULE(VtWriter)

VtWriter::VtWriter(const VtContext& context) : VtModule(context), every_stop_(true) {
  GetConfiguration().Add("Filename", "Frame file to write (.gz, .bz2, .zst compress)",
                         std::string());
  GetConfiguration().Add("Streams",
                         "Stops to write, as one-character codes or names such as 'DAQ'; "
                         "None writes every stop",
                         boost::python::object());
  AddOutBox("OutBox");
}

void VtWriter::Configure() {
  boost::python::object streams;
  GetParameter("Filename", filename_);
  GetParameter("Streams", streams);
  if (filename_.empty()) log_fatal("Module '%s': Filename is empty.", GetName().c_str());
  CheckFileName("Filename", filename_);
  RefuseInputFile();
  RefuseAnotherWritersFile();

  every_stop_ = streams.is_none();
  stops_.clear();
  if (!every_stop_) {
    // A lone stop counts as a list of one.
    if (PyUnicode_Check(streams.ptr()) || boost::python::extract<VtFrame::Stream>(streams).check()) {
      stops_.insert(ToStop(streams));
    } else if (PyObject_HasAttrString(streams.ptr(), "__iter__")) {
      for (boost::python::stl_input_iterator<boost::python::object> it(streams), end; it != end;
           ++it)
        stops_.insert(ToStop(*it));
    } else {
      log_fatal("Module '%s': Streams must be a list of stops, not %s.", GetName().c_str(),
                kerrow::parameter::Describe(streams).c_str());
    }
  }
  file_.reset();  // a second Configure starts the file afresh
  file_.reset(new Vt::quarnel::UnitWriter(filename_));
  GetContext().SetOutputFiles(GetName(), {filename_});
  log_info("Writing '%s'.", filename_.c_str());
}

// Opening the file truncates it: a file that a module of the tray reads
// would lose its frames before they are read.
void VtWriter::RefuseInputFile() const {
  const auto reader = VtContext::FindSameFile(GetContext().GetInputFiles(), filename_);
  if (!reader.first.empty())
    log_fatal("Module '%s': Filename '%s' is the file '%s' that the module '%s' reads; "
              "writing it would destroy that input.",
              GetName().c_str(), filename_.c_str(), reader.second.c_str(), reader.first.c_str());
}

// Frames of two writers in one file cut into each other.  Its own file, from
// an earlier Configure, is no other writer's.
void VtWriter::RefuseAnotherWritersFile() const {
  const auto writer =
      VtContext::FindSameFile(GetContext().GetOutputFiles(), filename_, GetName());
  if (!writer.first.empty())
    log_fatal("Module '%s': Filename '%s' is the file '%s' that the module '%s' writes; "
              "a second writer would damage it.",
              GetName().c_str(), filename_.c_str(), writer.second.c_str(), writer.first.c_str());
}

VtFrame::Stream VtWriter::ToStop(const boost::python::object& item) const {
  boost::python::extract<VtFrame::Stream> stop(item);
  if (stop.check()) return stop();
  std::string text;
  if (kerrow::parameter::Converter<std::string>::convert(item, text)) {
    if (text.size() == 1) return VtFrame::Stream(text[0]);
    for (const VtFrame::Stream& known :
         {VtFrame::None, VtFrame::DAQ, VtFrame::Physics, VtFrame::Geometry, VtFrame::Calibration,
          VtFrame::DetectorStatus, VtFrame::Simulation, VtFrame::TrayInfo})
      if (known.str() == text) return known;
  }
  log_fatal("Module '%s': %s in Streams is no stop; use one character or a name such as 'DAQ'.",
            GetName().c_str(), kerrow::parameter::Describe(item).c_str());
}

void VtWriter::Write(VtFramePtr frame) {
  if (every_stop_ || stops_.count(frame->GetStop())) {
    if (!file_)
      log_fatal("Module '%s' has no file open: frames come between Configure and Finish.",
                GetName().c_str());
    file_->BeginUnit();
    UnitAppender appender(*file_);
    std::ostream out(&appender);
    // A failed write throws its own error through the stream.
    out.exceptions(std::ios_base::badbit);
    frame->save(out);
    file_->EndUnit();
    ++frames_written_;
  }
  PushFrame(std::move(frame));
}

void VtWriter::Finish() {
  if (!file_) return;
  const std::unique_ptr<Vt::quarnel::UnitWriter> file = std::move(file_);
  GetContext().SetOutputFiles(GetName(), {});
  file->Close();
  std::error_code unknown;  // not a regular file: no size to tell
  const uintmax_t bytes = std::filesystem::file_size(filename_, unknown);
  log_info("Wrote %" PRIu64 " frames to '%s'%s.", frames_written_, filename_.c_str(),
           unknown ? "" : VtLoggingStringF(" (%ju bytes)", bytes).c_str());
}
