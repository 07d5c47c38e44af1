// Writes the seed corpus of the framework's harnesses: seeds DIR gives
// DIR/<harness>/<seed>.
#include "harnesses.h"

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " DIR\n";
    return 2;
  }
  kerrow::fuzz::WriteSeeds(kerrow::fuzz::FrameworkSeeds(), argv[1]);
  return 0;
}
