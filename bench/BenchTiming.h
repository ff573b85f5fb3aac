// Timing shared by the benchmarks that report a ratio of two measurements
// made in the same run: the mean seconds per call of a procedure, called
// once to warm up and then repeatedly for at least `least` (0.2 s); and the
// same for several procedures measured in alternation (Alternated).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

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

// One procedure of an alternated measurement: prepare (not timed) runs
// before each of its slices, call is the procedure timed.
struct Alternate {
  std::function<void()> prepare;
  std::function<void()> call;
};

// Several procedures measured in turns: each round gives every procedure a
// slice of `slice` (its mean seconds per call over the slice), one after the
// other, until `least` has passed in all. A swing of the machine's load then
// falls on the procedures alike instead of on the one measured at that
// moment. Each procedure is called once first to warm up. Rounds holds the
// per-round means, procedure by procedure; Best the least of each.
struct AlternatedTimes {
  std::vector<std::vector<double>> rounds;
  double Best(size_t procedure) const {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& r : rounds) best = std::min(best, r[procedure]);
    return best;
  }
  // The median over the rounds of the ratio of procedure a's time to b's
  // measured in the same round.
  double MedianRatio(size_t a, size_t b) const {
    std::vector<double> ratios;
    for (const auto& r : rounds) ratios.push_back(r[a] / r[b]);
    if (ratios.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
  }
};

inline AlternatedTimes Alternated(const std::vector<Alternate>& procedures,
                                  std::chrono::milliseconds slice = std::chrono::milliseconds(10),
                                  std::chrono::milliseconds least = std::chrono::milliseconds(900)) {
  using Clock = std::chrono::steady_clock;
  AlternatedTimes times;
  for (const Alternate& p : procedures) {
    if (p.prepare) p.prepare();
    p.call();
  }
  const auto begin = Clock::now();
  do {
    std::vector<double> round;
    for (const Alternate& p : procedures) {
      if (p.prepare) p.prepare();
      int64_t calls = 0;
      const auto start = Clock::now();
      auto now = start;
      do {
        p.call();
        ++calls;
        now = Clock::now();
      } while (now - start < slice);
      round.push_back(std::chrono::duration<double>(now - start).count() / static_cast<double>(calls));
    }
    times.rounds.push_back(std::move(round));
  } while (Clock::now() - begin < least);
  return times;
}

}  // namespace bench
