// The yardstick of the frame-file benchmarks: the same photoelectrons in a
// raw Boost binary archive, through Boost's own map and vector serializers,
// element by element, to and from a plain file opened as frame files are, and
// to and from memory.
// Types of the same fields stand in for the framework's, whose serializers
// are made for the framework's archives only.
#include "photoelectrons.h"

#include <quarnel/open.h>

#include <benchmark/benchmark.h>
#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/vector.hpp>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// serialize writes the fields in this order, and the same function reads them back, so the order
// fixes the byte layout of the archive.
struct ParticleID {
  uint64_t major = 0;
  int32_t minor = -1;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar & major & minor;
  }
};

struct PE {
  ParticleID id;
  double time = 0.0;
  uint32_t npe = 0;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar & id & time & npe;
  }
};

// Map key. operator< compares string, then om, then pmt, through std::tie; for example, {1,2,5}
// sorts before {1,10,0}.
struct Key {
  int32_t string = 0;
  uint32_t om = 0;
  uint8_t pmt = 0;
  bool operator<(const Key& o) const {
    return std::tie(string, om, pmt) < std::tie(o.string, o.om, o.pmt);
  }
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar & string & om & pmt;
  }
};

typedef std::map<Key, std::vector<PE> > PEMap;

// Built once. ForEachPhotoelectron calls the PMT callback before that PMT's photoelectrons, so
// series is set before the first push_back. The pointer stays valid while later keys are inserted,
// because std::map does not move its nodes.
const PEMap& Photoelectrons() {
  static const PEMap map = [] {
    PEMap m;
    std::vector<PE>* series = nullptr;
    frame_io_bench::ForEachPhotoelectron(
        [&](int string, unsigned om, unsigned pmt) {
          series = &m[Key{string, om, uint8_t(pmt)}];
        },
        [&](uint64_t major, int32_t minor, double time, uint32_t npe) {
          series->push_back(PE{ParticleID{major, minor}, time, npe});
        });
    return m;
  }();
  return map;
}

// The process id in the name keeps concurrent runs from sharing a file.
std::string PathFor() {
  return (std::filesystem::temp_directory_path() /
          ("frame_io_boost_bench_" + std::to_string(getpid()) + ".vt"))
      .string();
}

// The archive lives in an inner scope, so it is destroyed and done writing before out.reset()
// closes the stream chain.
void Write(const std::string& path) {
  boost::iostreams::filtering_ostream out;
  Vt::quarnel::open(out, path);
  {
    // With no_header the archive writes no signature, only the data, so every reader of these
    // bytes must also pass no_header.
    boost::archive::binary_oarchive archive(out, boost::archive::no_header);
    archive << Photoelectrons();
  }
  out.reset();
}

void BM_BoostBinaryWrite(benchmark::State& state) {
  const std::string path = PathFor();
  for (auto _ : state) Write(path);
  state.counters["file_bytes"] = double(std::filesystem::file_size(path));
  std::remove(path.c_str());
}
BENCHMARK(BM_BoostBinaryWrite)->Name("BM_BoostBinaryWrite/plain")->Unit(benchmark::kMillisecond);

void BM_BoostBinaryRead(benchmark::State& state) {
  const std::string path = PathFor();
  // The file is written once before timing, so each iteration times only opening and reading it.
  Write(path);
  for (auto _ : state) {
    boost::iostreams::filtering_istream in;
    Vt::quarnel::open(in, path);
    PEMap map;
    boost::archive::binary_iarchive archive(in, boost::archive::no_header);
    archive >> map;
    // Only the number of PMT keys is checked, 5000 here, not the photoelectrons themselves.
    if (map.size() != Photoelectrons().size()) state.SkipWithError("wrong map");
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_BoostBinaryRead)->Name("BM_BoostBinaryRead/plain")->Unit(benchmark::kMillisecond);

// The same in memory, where only the serialization counts.
void BM_BoostBinaryWriteMemory(benchmark::State& state) {
  std::ostringstream out;
  for (auto _ : state) {
    // Rewinding instead of making a new stream overwrites the same buffer each time, so the timed
    // work is serialization, not the buffer growing.
    out.seekp(0);
    boost::archive::binary_oarchive archive(out, boost::archive::no_header);
    archive << Photoelectrons();
  }
}
BENCHMARK(BM_BoostBinaryWriteMemory)->Name("BM_BoostBinaryWrite/memory")->Unit(benchmark::kMillisecond);

void BM_BoostBinaryReadMemory(benchmark::State& state) {
  std::ostringstream out;
  {
    boost::archive::binary_oarchive archive(out, boost::archive::no_header);
    archive << Photoelectrons();
  }
  // The archive bytes are copied once into an input stream, and seekg(0) rewinds it for each read.
  std::istringstream in(out.str());
  for (auto _ : state) {
    in.seekg(0);
    PEMap map;
    boost::archive::binary_iarchive archive(in, boost::archive::no_header);
    archive >> map;
    if (map.size() != Photoelectrons().size()) state.SkipWithError("wrong map");
  }
}
BENCHMARK(BM_BoostBinaryReadMemory)->Name("BM_BoostBinaryRead/memory")->Unit(benchmark::kMillisecond);

}  // namespace
