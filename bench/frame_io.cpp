// Writing and reading a frame file of one photoelectron map with 100000
// entries, plain and compressed.  Throughput counts the uncompressed frame
// bytes.
#include <dataclasses/VtMCPE.h>
#include <kerrow/VtFrame.h>
#include <quarnel/open.h>

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

// 5000 PMTs with 20 photoelectrons each, at times spread over a few
// microseconds as a bright event would give.
VtFramePtr MakeFrame() {
  VtMCPESeriesMapPtr pes(new VtMCPESeriesMap);
  uint64_t state = 12345;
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

const VtFramePtr& Frame() {
  static const VtFramePtr frame = MakeFrame();
  return frame;
}

int64_t FrameBytes() {
  static const int64_t bytes = [] {
    std::ostringstream out;
    Frame()->save(out);
    return int64_t(out.str().size());
  }();
  return bytes;
}

std::string PathFor(const std::string& extension) {
  return (std::filesystem::temp_directory_path() /
          ("frame_io_bench_" + std::to_string(getpid()) + extension))
      .string();
}

void Write(const std::string& path) {
  boost::iostreams::filtering_ostream out;
  Vt::quarnel::open(out, path);
  Frame()->save(out);
  out.reset();
}

void BM_WriteFrameFile(benchmark::State& state, const std::string& extension) {
  const std::string path = PathFor(extension);
  for (auto _ : state) Write(path);
  state.SetBytesProcessed(state.iterations() * FrameBytes());
  state.counters["file_bytes"] = double(std::filesystem::file_size(path));
  std::remove(path.c_str());
}

void BM_ReadFrameFile(benchmark::State& state, const std::string& extension) {
  const std::string path = PathFor(extension);
  Write(path);
  for (auto _ : state) {
    boost::iostreams::filtering_istream in;
    Vt::quarnel::open(in, path);
    VtFrame frame;
    if (!frame.load(in)) state.SkipWithError("no frame");
    benchmark::DoNotOptimize(frame.Get<VtMCPESeriesMap>("MCPESeriesMap"));
  }
  state.SetBytesProcessed(state.iterations() * FrameBytes());
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK_CAPTURE(BM_WriteFrameFile, plain, std::string(".vt"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteFrameFile, gz, std::string(".vt.gz"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteFrameFile, zst, std::string(".vt.zst"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadFrameFile, plain, std::string(".vt"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadFrameFile, gz, std::string(".vt.gz"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadFrameFile, zst, std::string(".vt.zst"))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
