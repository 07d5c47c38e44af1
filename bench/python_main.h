#ifndef BENCH_PYTHON_MAIN_H_INCLUDED
#define BENCH_PYTHON_MAIN_H_INCLUDED

// The main of a benchmark program whose modules are configured: module
// parameters are Python objects, so the interpreter starts first.
#include <Python.h>
#include <benchmark/benchmark.h>

#define VT_BENCHMARK_MAIN_WITH_PYTHON()                                   \
  int main(int argc, char** argv) {                                       \
    Py_InitializeEx(0);                                                   \
    benchmark::Initialize(&argc, argv);                                   \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;     \
    benchmark::RunSpecifiedBenchmarks();                                  \
    benchmark::Shutdown();                                                \
    return 0;                                                             \
  }

#endif
