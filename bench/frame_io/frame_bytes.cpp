// Frame files, plain, beside their references in one run:
// - a frame of 100000 photoelectrons written and read as a frame file, beside
//   the same numbers in a raw Boost binary archive (boost_binary.cpp) and
//   beside the straightforward writer that VtFrame::save reproduces byte for
//   byte (kerrow/testing/FrameReference.h); peak_over_frame is the most
//   memory that writing holds at once, over the frame's size;
// - the photoelectron map's payload read in bulk and element by element;
// - the typical electronics chain (24 PMTs x 5 photoelectrons over 100 ns)
//   in a tray that ends in a writer of a plain file: writer_over_chain is the
//   writer's time over the rest of the chain's;
// - one frame, small (160 PMTs) or large, written as VtWriter writes it to a
//   fresh file of each kind: peak_over_frame counts the writer's own heap too
//   (the compression libraries' fixed state is theirs, not counted).
#include "photoelectrons.h"

#include <Python.h>

#include <dataclasses/VtMCPE.h>
#include <kerrow/VtFrame.h>
#include <kerrow/VtModule.h>
#include <kerrow/VtRandomService.h>
#include <kerrow/VtTray.h>
#include <kerrow/load_project.h>
#include <kerrow/testing/FrameReference.h>
#include <kerrow/testing/ModuleHarness.h>
#include <quarnel/UnitWriter.h>
#include <quarnel/open.h>

#include <benchmark/benchmark.h>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/iostreams/stream_buffer.hpp>
#include <boost/make_shared.hpp>
#include <boost/python/list.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <malloc.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Counts the heap that operator new hands out while counting is on.
namespace {
bool counting = false;
long long held = 0, peak = 0;
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (counting) {
    held += static_cast<long long>(malloc_usable_size(p));
    peak = std::max(peak, held);
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p && counting) held -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// The most heap that f holds at once beyond what was held before, run on a
// thread of its own so that nothing that an earlier call kept counts as free.
template <class F>
long long PeakHeap(F f) {
  held = peak = 0;
  std::thread run([&] {
    counting = true;
    f();
    counting = false;
  });
  run.join();
  return peak;
}

VtFramePtr MakeFrame() {
  VtMCPESeriesMapPtr pes(new VtMCPESeriesMap);
  std::vector<VtMCPE>* series = nullptr;
  frame_io_bench::ForEachPhotoelectron(
      [&](int string, unsigned om, unsigned pmt) { series = &(*pes)[OMKey(string, om, pmt)]; },
      [&](uint64_t major, int32_t minor, double time, uint32_t npe) {
        series->push_back(VtMCPE(VtParticleID(major, minor), time, npe));
      });
  VtFramePtr frame(new VtFrame(VtFrame::DAQ));
  frame->Put("MCPESeriesMap", pes);
  return frame;
}

const VtFrame& Frame() {
  static const VtFramePtr frame = MakeFrame();
  return *frame;
}

std::string PathFor(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("frame_bytes_bench_" + std::to_string(getpid()) + name))
      .string();
}

void SaveNew(const VtFrame& frame, std::ostream& os) { frame.save(os); }
void SaveReference(const VtFrame& frame, std::ostream& os) {
  const std::string bytes = kerrow::testing::ReferenceFrameBytes(frame);
  os.write(bytes.data(), bytes.size());
}

template <class Save>
void BM_FrameWrite(benchmark::State& state, Save save) {
  const std::string path = PathFor(".vt");
  for (auto _ : state) {
    boost::iostreams::filtering_ostream out;
    Vt::quarnel::open(out, path);
    save(Frame(), out);
    out.reset();
  }
  const double frame_bytes = double(std::filesystem::file_size(path));
  std::ostringstream sink;
  sink.str(std::string(size_t(frame_bytes), '\0'));  // the stream's own memory is not the writer's
  state.counters["peak_over_frame"] =
      double(PeakHeap([&] { save(Frame(), sink); })) / frame_bytes;
  state.SetBytesProcessed(int64_t(state.iterations() * frame_bytes));
  std::remove(path.c_str());
}
BENCHMARK_CAPTURE(BM_FrameWrite, plain, SaveNew)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameWrite, plain_reference, SaveReference)->Unit(benchmark::kMillisecond);

void BM_FrameRead(benchmark::State& state) {
  const std::string path = PathFor(".vt");
  {
    boost::iostreams::filtering_ostream out;
    Vt::quarnel::open(out, path);
    Frame().save(out);
  }
  for (auto _ : state) {
    boost::iostreams::filtering_istream in;
    Vt::quarnel::open(in, path);
    VtFrame frame;
    if (!frame.load(in)) state.SkipWithError("no frame");
    benchmark::DoNotOptimize(frame.Get<VtMCPESeriesMap>("MCPESeriesMap"));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * std::filesystem::file_size(path)));
  std::remove(path.c_str());
}
BENCHMARK(BM_FrameRead)->Name("BM_FrameRead/plain")->Unit(benchmark::kMillisecond);

// The same frame to and from memory, where only the serialization counts.
template <class Save>
void BM_FrameWriteMemory(benchmark::State& state, Save save) {
  std::ostringstream out;
  for (auto _ : state) {
    out.seekp(0);
    save(Frame(), out);
  }
}
BENCHMARK_CAPTURE(BM_FrameWriteMemory, memory, SaveNew)->Name("BM_FrameWrite/memory")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameWriteMemory, memory_reference, SaveReference)
    ->Name("BM_FrameWrite/memory_reference")
    ->Unit(benchmark::kMillisecond);

void BM_FrameReadMemory(benchmark::State& state) {
  std::ostringstream out;
  Frame().save(out);
  std::istringstream in(out.str());
  for (auto _ : state) {
    in.seekg(0);
    VtFrame frame;
    if (!frame.load(in)) state.SkipWithError("no frame");
  }
}
BENCHMARK(BM_FrameReadMemory)->Name("BM_FrameRead/memory")->Unit(benchmark::kMillisecond);

// The map alone, from its payload bytes in memory.
void BM_PayloadRead(benchmark::State& state, unsigned int flags) {
  const std::string payload = kerrow::testing::ReferencePayload(Frame().Get("MCPESeriesMap"));
  for (auto _ : state) {
    boost::iostreams::stream_buffer<boost::iostreams::array_source> in(payload.data(),
                                                                       payload.size());
    vantor::archive::portable_binary_iarchive archive(in, flags);
    VtFrameObjectPtr object;
    archive >> object;
    benchmark::DoNotOptimize(object);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * payload.size()));
}
BENCHMARK_CAPTURE(BM_PayloadRead, bulk, 0u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PayloadRead, element_by_element, vantor::archive::element_by_element)
    ->Unit(benchmark::kMillisecond);

// The large frame's first 160 PMTs: about the size of a typical DAQ frame.
const VtFrame& SmallFrame() {
  static const VtFramePtr frame = [] {
    VtMCPESeriesMapPtr pes(new VtMCPESeriesMap);
    const VtMCPESeriesMap& all = *Frame().Get<VtMCPESeriesMap>("MCPESeriesMap");
    for (auto it = all.begin(); pes->size() < 160; ++it) pes->insert(*it);
    VtFramePtr small(new VtFrame(VtFrame::DAQ));
    small->Put("MCPESeriesMap", pes);
    return small;
  }();
  return *frame;
}

// As VtWriter wrote a frame before: saved into a string, written as one unit.
void WriteThroughString(const std::string& path, const VtFrame& frame) {
  Vt::quarnel::UnitWriter file(path);
  std::string bytes;
  {
    boost::iostreams::stream<boost::iostreams::back_insert_device<std::string> > out(bytes);
    frame.save(out);
  }
  file.Write(bytes.data(), bytes.size());
  file.Close();
}

template <class WriteFrame>
void BM_WriterFrame(benchmark::State& state, const VtFrame& (*frame)(), const char* extension,
                    WriteFrame write) {
  const std::string path = PathFor(extension);
  const auto once = [&] {
    std::remove(path.c_str());  // ext4 writes a truncated file out to disk on close
    write(path, frame());
  };
  std::ostringstream sink;
  frame().save(sink);
  const double frame_bytes = double(sink.str().size());
  for (auto _ : state) once();
  state.counters["peak_over_frame"] = double(PeakHeap(once)) / frame_bytes;
  state.counters["frame_bytes"] = frame_bytes;
  state.SetBytesProcessed(int64_t(double(state.iterations()) * frame_bytes));
  std::remove(path.c_str());
}
#define FRAME_IO_WRITER_FRAME(size, frame, kind, extension, form, write) \
  BENCHMARK_CAPTURE(BM_WriterFrame, size##_##kind##_##form, frame, extension, write) \
      ->Name("BM_WriterFrame/" #size "/" #kind "/" #form)->Unit(benchmark::kMillisecond)
#define FRAME_IO_WRITER_FRAMES(form, write)                                      \
  FRAME_IO_WRITER_FRAME(small, SmallFrame, plain, ".vt", form, write);          \
  FRAME_IO_WRITER_FRAME(small, SmallFrame, gz, ".vt.gz", form, write);          \
  FRAME_IO_WRITER_FRAME(small, SmallFrame, bz2, ".vt.bz2", form, write);        \
  FRAME_IO_WRITER_FRAME(small, SmallFrame, zst, ".vt.zst", form, write);        \
  FRAME_IO_WRITER_FRAME(large, Frame, plain, ".vt", form, write);               \
  FRAME_IO_WRITER_FRAME(large, Frame, gz, ".vt.gz", form, write);               \
  FRAME_IO_WRITER_FRAME(large, Frame, bz2, ".vt.bz2", form, write);             \
  FRAME_IO_WRITER_FRAME(large, Frame, zst, ".vt.zst", form, write)
FRAME_IO_WRITER_FRAMES(through_string, WriteThroughString);

// As VtWriter writes a frame now, by VtWriter itself on the file's name.
void WriteByVtWriter(const std::string& path, const VtFrame& frame) {
  kerrow::testing::ModuleHarness writer("VtWriter");
  writer.Set("Filename", path).Configure();
  writer.Push(boost::make_shared<VtFrame>(frame));
  writer.Finish();
}
FRAME_IO_WRITER_FRAMES(vt_writer, WriteByVtWriter);

// --- the typical electronics chain ---

class FrameSource : public VtModule {
 public:
  FrameSource(const VtContext& context, std::vector<VtFramePtr> frames)
      : VtModule(context), frames_(std::move(frames)) {
    AddOutBox("OutBox");
  }
  void Process() override {
    if (next_ == frames_.size()) return RequestSuspension();
    PushFrame(frames_[next_++]);
  }

 private:
  std::vector<VtFramePtr> frames_;
  size_t next_ = 0;
};

// What VtWriter does with a frame (save it into a reused string, write that
// to a plain file as one unit, push the frame on), timing its own part.
template <class Save>
class TimedWriter : public VtModule {
 public:
  TimedWriter(const VtContext& context, const std::string& path, Save save, double& seconds)
      : VtModule(context), file_(path), save_(save), seconds_(seconds) {
    AddOutBox("OutBox");
  }
  void DAQ(VtFramePtr frame) override {
    const auto start = std::chrono::steady_clock::now();
    bytes_.clear();
    {
      boost::iostreams::stream<boost::iostreams::back_insert_device<std::string> > out(bytes_);
      save_(*frame, out);
    }
    file_.Write(bytes_.data(), bytes_.size());
    seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PushFrame(std::move(frame));
  }
  void Finish() override { file_.Close(); }

 private:
  Vt::quarnel::UnitWriter file_;
  std::string bytes_;
  Save save_;
  double& seconds_;
};

// One module of 24 PMTs, 5 photoelectrons each within 100 ns.
std::vector<VtFramePtr> TypicalFrames(int n, boost::random::mt19937& engine) {
  boost::random::uniform_real_distribution<double> time(1000.0, 1100.0);
  std::vector<VtFramePtr> frames;
  for (int f = 0; f < n; ++f) {
    VtMCPESeriesMapPtr pes = boost::make_shared<VtMCPESeriesMap>();
    for (int pmt = 0; pmt < 24; ++pmt) {
      std::vector<VtMCPE>& series = (*pes)[OMKey(1, 1, static_cast<uint8_t>(pmt))];
      for (int i = 0; i < 5; ++i) series.push_back(VtMCPE(time(engine), 1));
      std::sort(series.begin(), series.end(),
                [](const VtMCPE& a, const VtMCPE& b) { return a.time < b.time; });
    }
    frames.push_back(boost::make_shared<VtFrame>(VtFrame::DAQ));
    frames.back()->Put("MCPESeriesMap", pes);
  }
  return frames;
}

// The chain up to the adder, on the frames.
void AddChain(VtTray& tray, std::vector<VtFramePtr> input) {
  tray.context().Put<VtRandomService>("VtRandomService",
                                      boost::make_shared<VtMT19937RandomService>(1));
  tray.AddModule(boost::make_shared<FrameSource>(tray.context(), std::move(input)), "source");
  tray.AddModule("VeskPMTSimulator", "pmt");
  tray.AddModule("VeskFrontEndSimulator", "frontend");
  tray.AddModule("VeskDiscriminatorSimulator", "discriminator");
  boost::python::list thresholds;
  for (double t : {0.5e-12, 1.0e-12, 2.0e-12, 4.0e-12}) thresholds.append(t);
  tray.SetParameter("discriminator", "Thresholds", thresholds);
  tray.AddModule("VeskWaveformAdder", "adder");
}

double Seconds(VtTray& tray) {
  const auto start = std::chrono::steady_clock::now();
  tray.Execute();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds that the chain takes with the straightforward writer at its end,
// which times itself.
double RunChainWithReference(std::vector<VtFramePtr> input, const std::string& path,
                             double& writer_seconds) {
  VtTray tray;
  AddChain(tray, std::move(input));
  tray.AddModule(boost::make_shared<TimedWriter<decltype(&SaveReference)> >(
                     tray.context(), path, &SaveReference, writer_seconds),
                 "writer");
  return Seconds(tray);
}

// Seconds that the chain takes with VtWriter at its end, or with no writer
// when path is empty.
double RunChain(std::vector<VtFramePtr> input, const std::string& path) {
  VtTray tray;
  AddChain(tray, std::move(input));
  if (!path.empty()) {
    tray.AddModule("VtWriter", "writer");
    tray.SetParameter("writer", "Filename", boost::python::object(path));
  }
  return Seconds(tray);
}

std::vector<VtFramePtr> Copies(const std::vector<VtFramePtr>& frames) {
  std::vector<VtFramePtr> copies;
  for (const VtFramePtr& frame : frames) copies.push_back(boost::make_shared<VtFrame>(*frame));
  return copies;
}

// The chain ending in VtWriter, in no writer, and in the straightforward
// writer, on copies of the same frames: each writer's time over the rest of
// the chain's.  VtWriter's time is the difference it makes to the chain.
void BM_ElectronicsChainWithPlainWriter(benchmark::State& state) {
  if (!Py_IsInitialized()) Py_InitializeEx(0);  // module parameters are Python objects
  load_project("libvelmor", false);
  const int kFrames = 200;
  const std::string path = PathFor("_chain.vt");
  boost::random::mt19937 engine(1);
  double with_writer = 0.0, without = 0.0, reference_total = 0.0, reference = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<VtFramePtr> input = TypicalFrames(kFrames, engine);
    std::vector<VtFramePtr> bare = Copies(input), for_reference = Copies(input);
    state.ResumeTiming();
    with_writer += RunChain(std::move(input), path);
    without += RunChain(std::move(bare), "");
    reference_total += RunChainWithReference(std::move(for_reference), path, reference);
  }
  state.counters["writer_over_chain"] = (with_writer - without) / without;
  state.counters["reference_writer_over_chain"] = reference / (reference_total - reference);
  state.counters["frame_bytes"] = double(std::filesystem::file_size(path)) / kFrames;
  std::remove(path.c_str());
}
BENCHMARK(BM_ElectronicsChainWithPlainWriter)->Unit(benchmark::kMillisecond);

}  // namespace
