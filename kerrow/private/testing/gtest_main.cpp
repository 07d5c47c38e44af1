// Main of the C++ test programs: module parameters are Python objects, so the
// interpreter runs for the whole program.
#include <Python.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  Py_InitializeEx(0);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // The interpreter is left running: objects that tests keep in static
  // registries must not outlive it.
  return result;
}
