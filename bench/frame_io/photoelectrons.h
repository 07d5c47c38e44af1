// The photoelectrons of a bright event, as plain numbers, for the frame-file
// benchmarks: 5000 PMTs with 20 photoelectrons each, at times spread over a
// few microseconds.
#ifndef BENCH_FRAME_IO_PHOTOELECTRONS_H_INCLUDED
#define BENCH_FRAME_IO_PHOTOELECTRONS_H_INCLUDED

#include <cstdint>

namespace frame_io_bench {

// Calls pmt(string, om, pmt) for each PMT, then pe(major, minor, time, npe)
// for each of its photoelectrons.
template <class Pmt, class Pe>
void ForEachPhotoelectron(Pmt pmt, Pe pe) {
  uint64_t state = 12345;
  for (int p = 0; p < 5000; ++p) {
    pmt(1 + p / 240, 1 + (p / 24) % 10, p % 24);
    for (int i = 0; i < 20; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      pe(state >> 40, i % 3, double(state >> 11) * 0x1p-53 * 5000.0, uint32_t(1 + (state >> 60) % 3));
    }
  }
}

}  // namespace frame_io_bench

#endif
