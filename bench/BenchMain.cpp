// The main of bench/torvane_benchmarks, the checked build's one program
// holding every benchmark (see bench/CMakeLists.txt): runs them all, or
// those that --benchmark_filter names.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
