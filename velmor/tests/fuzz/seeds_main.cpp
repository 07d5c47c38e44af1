// Writes the seed corpus of the readout classes' harnesses: seeds DIR gives
// DIR/<harness>/<seed>.
#include "velmor_harnesses.h"

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " DIR\n";
    return 2;
  }
  kerrow::fuzz::WriteSeeds(velmor::fuzz::ReadoutSeeds(), argv[1]);
  return 0;
}
