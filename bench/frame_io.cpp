// Writing and reading frame files, plain and compressed, in the form VtWriter
// writes (each frame a unit of its own) and in the form of one unit for the
// whole file that it wrote before.  Two kinds of frame: typical DAQ frames of
// the electronics chain (pulses, waveforms, time-over-threshold records;
// about 80 kB), 64 to a file, and large ones (100000 photoelectrons), 4 to a
// file, each frame of a file an event of its own.  Throughput counts the
// uncompressed frame bytes; file_bytes is the size of one file, frame_bytes
// the mean size of a frame.
#include <Python.h>

#include <dataclasses/VtMCPE.h>
#include <dataclasses/VtMCPulse.h>
#include <kerrow/VtFrame.h>
#include <kerrow/load_project.h>
#include <kerrow/testing/ModuleHarness.h>
#include <quarnel/open.h>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <boost/python/list.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

// One module of 24 PMTs with 5 photoelectron pulses each, through the front
// end and the discriminator with the example chain's settings.
VtFramePtr MakeElectronicsFrame(uint32_t seed) {
  boost::random::mt19937 engine(seed);
  boost::random::uniform_real_distribution<double> time(1000.0, 1100.0);
  VtMCPulseSeriesMapPtr pulses = boost::make_shared<VtMCPulseSeriesMap>();
  for (int pmt = 0; pmt < 24; ++pmt) {
    std::vector<VtMCPulse>& series = (*pulses)[OMKey(1, 1, static_cast<uint8_t>(pmt))];
    for (int i = 0; i < 5; ++i)
      series.push_back(VtMCPulse(time(engine), 5000000.0f, VtMCPulse::PE));
  }
  VtFramePtr frame = boost::make_shared<VtFrame>(VtFrame::DAQ);
  frame->Put("MCPulseSeriesMap", pulses);
  kerrow::testing::ModuleHarness front_end("VeskFrontEndSimulator");
  front_end.Configure();
  frame = front_end.Push(frame).at(0);
  kerrow::testing::ModuleHarness discriminator("VeskDiscriminatorSimulator");
  boost::python::list thresholds;
  for (double threshold : {0.5e-12, 1.0e-12, 2.0e-12, 4.0e-12}) thresholds.append(threshold);
  discriminator.Set("Thresholds", thresholds).Configure();
  return discriminator.Push(frame).at(0);
}

// 5000 PMTs with 20 photoelectrons each, at times spread over a few
// microseconds as a bright event would give.
VtFramePtr MakeLargeFrame(uint64_t seed) {
  VtMCPESeriesMapPtr pes(new VtMCPESeriesMap);
  uint64_t state = seed;
  for (int pmt = 0; pmt < 5000; ++pmt) {
    std::vector<VtMCPE>& series = (*pes)[OMKey(1 + pmt / 240, 1 + (pmt / 24) % 10, pmt % 24)];
    for (int i = 0; i < 20; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      series.push_back(VtMCPE(VtParticleID(state >> 40, i % 3), double(state >> 11) * 0x1p-53 * 5000.0,
                              1 + (state >> 60) % 3));
    }
  }
  VtFramePtr frame(new VtFrame(VtFrame::DAQ));
  frame->Put("MCPESeriesMap", pes);
  return frame;
}

// The frames of one file.
struct Sample {
  std::vector<VtFramePtr> frames;
  int64_t bytes;  // of all frames, uncompressed
};

template <class Make>
Sample MakeSample(Make make, int frames) {
  Sample sample{{}, 0};
  for (int i = 0; i < frames; ++i) {
    sample.frames.push_back(make(12345 + i));
    std::ostringstream out;
    sample.frames.back()->save(out);
    sample.bytes += int64_t(out.str().size());
  }
  return sample;
}

enum Form { kUnitPerFrame, kSingleUnit };

std::string PathFor(const std::string& extension) {
  return (std::filesystem::temp_directory_path() /
          ("frame_io_bench_" + std::to_string(getpid()) + extension))
      .string();
}

void WriteFile(const std::string& path, const Sample& sample, Form form) {
  // A new file each time: ext4 writes a truncated file out to disk on close.
  std::remove(path.c_str());
  if (form == kUnitPerFrame) {
    kerrow::testing::ModuleHarness writer("VtWriter");
    writer.Set("Filename", path).Configure();
    for (const VtFramePtr& frame : sample.frames) writer.Push(frame);
    writer.Finish();
  } else {
    boost::iostreams::filtering_ostream out;
    Vt::quarnel::open(out, path);
    for (const VtFramePtr& frame : sample.frames) frame->save(out);
    out.reset();
  }
}

void SetCounters(benchmark::State& state, const Sample& sample, const std::string& path) {
  state.SetBytesProcessed(state.iterations() * sample.bytes);
  state.counters["frame_bytes"] = double(sample.bytes) / double(sample.frames.size());
  state.counters["file_bytes"] = double(std::filesystem::file_size(path));
}

void BM_Write(benchmark::State& state, const Sample* sample, std::string extension, Form form) {
  const std::string path = PathFor(extension);
  for (auto _ : state) WriteFile(path, *sample, form);
  SetCounters(state, *sample, path);
  std::remove(path.c_str());
}

void BM_Read(benchmark::State& state, const Sample* sample, std::string extension, Form form) {
  const std::string path = PathFor(extension);
  WriteFile(path, *sample, form);
  for (auto _ : state) {
    boost::iostreams::filtering_istream in;
    Vt::quarnel::open(in, path);
    int frames = 0;
    for (VtFrame frame; frame.load(in); frame = VtFrame()) ++frames;
    if (frames != int(sample->frames.size())) state.SkipWithError("frames lost");
  }
  SetCounters(state, *sample, path);
  std::remove(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Module parameters are Python objects.
  Py_InitializeEx(0);
  load_project("libvelmor", false);
  const Sample small = MakeSample(MakeElectronicsFrame, 64);
  const Sample large = MakeSample(MakeLargeFrame, 4);
  for (const auto& size : {std::make_pair("small", &small), std::make_pair("large", &large)}) {
    for (const char* extension : {".vt", ".vt.gz", ".vt.bz2", ".vt.zst"}) {
      for (Form form : {kUnitPerFrame, kSingleUnit}) {
        const std::string name = std::string(size.first) + "/" +
                                 (extension[3] ? extension + 4 : "plain") + "/" +
                                 (form == kUnitPerFrame ? "unit_per_frame" : "single_unit");
        benchmark::RegisterBenchmark(("BM_Write/" + name).c_str(), BM_Write, size.second,
                                     std::string(extension), form)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Read/" + name).c_str(), BM_Read, size.second,
                                     std::string(extension), form)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
