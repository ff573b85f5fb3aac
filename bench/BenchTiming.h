// Timing shared by the benchmarks that report a ratio of two measurements
// made in the same run: the mean seconds per call of a procedure, called
// once to warm up and then repeatedly for at least `least` (0.2 s).
#pragma once

#include <chrono>
#include <cstdint>

namespace bench {

template <typename F>
double SecondsPerCall(F&& f, std::chrono::milliseconds least = std::chrono::milliseconds(200)) {
  using Clock = std::chrono::steady_clock;
  f();
  int64_t calls = 0;
  const auto start = Clock::now();
  auto now = start;
  do {
    f();
    ++calls;
    now = Clock::now();
  } while (now - start < least);
  return std::chrono::duration<double>(now - start).count() / static_cast<double>(calls);
}

}  // namespace bench
