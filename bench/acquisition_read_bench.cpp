// Reading a running acquisition: 8 input channels of the simulated Vrl18 at
// the shortest sampling interval (8 slots of 5 us), read in chunks of 4096
// samples per channel through the front (availability query, FIFO read,
// de-interleaving into 8 buffers), next to a plain loop that de-interleaves
// the same number of words from one buffer into 8 buffers.
//
// Counters: samples_per_second of the read (all channels), "plain_us" and
// "read_us" per chunk, and "ratio_to_plain" = read / plain (target below 2).
// The simulator fills its FIFO outside the timed part: the board does that
// work, not the program.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlFramework.h"
#include "platform/HostLibrary.h"
#include "sim/vrl/VrlSimControl.h"
#include "ui/windows/TermIO.h"

namespace {

constexpr int32_t kChannels = 8;
constexpr int32_t kChunk = 4096;  // samples per channel and read

struct Setup {
  VrlSim_SetVirtualClock_t setClock = nullptr;
  VrlSim_Advance_t advance = nullptr;
  VrlSim_Output_t output = nullptr;
  std::vector<std::vector<int16_t>> buffers;
  std::vector<int16_t*> pointers;
  std::vector<int16_t> interleaved;
  double frame = 0.0;

  Setup() {
    HostLibrary::Library* lib = HostLibrary::Load(VRL_SIM_LIBRARY);
    if (lib == nullptr) std::abort();
    setClock = reinterpret_cast<VrlSim_SetVirtualClock_t>(HostLibrary::Find(lib, "VrlSim_SetVirtualClock"));
    advance = reinterpret_cast<VrlSim_Advance_t>(HostLibrary::Find(lib, "VrlSim_Advance"));
    output = reinterpret_cast<VrlSim_Output_t>(HostLibrary::Find(lib, "VrlSim_Output"));
    if (setClock == nullptr || advance == nullptr || output == nullptr) std::abort();
    Vrl::InitModule();
    VrlFramework::SetLibraryPath(VRL_SIM_LIBRARY);
    setClock(1, 1e-3);
    if (!Vrl::InitInterface(VrlBase::kVrl18)) std::abort();
    setClock(1, 0.0);
    Vrl::AllowTimerTask = false;  // the sweep fits the board FIFO: the front reads it directly
    buffers.assign(kChannels, std::vector<int16_t>(kChunk));
    for (auto& b : buffers) pointers.push_back(b.data());
    interleaved.resize(static_cast<size_t>(kChannels) * kChunk);
    for (size_t i = 0; i < interleaved.size(); ++i) interleaved[i] = static_cast<int16_t>(i);
    int16_t codes[kChannels] = {0, 1, 2, 3, 4, 5, 6, 7};
    double interval = VrlBase::MinSamplingTime * kChannels;
    bool immediate = false;
    if (!Vrl::StartStimAndSample(0, kChannels, 0, 30000, 0, codes, kChannels, codes, kChannels, interval, nullptr, 0,
                                 pointers.data(), kChannels, immediate, true, false))
      std::abort();
    frame = interval;
  }

  // The board samples one more chunk (untimed).
  void Produce() {
    advance(kChunk * frame);
    (void)output(VrlBase::kVrl18, 0);
  }
  // Reads what arrived, at most one chunk; answers the samples per channel.
  int32_t Read() {
    int32_t count = 0;
    bool running = false, timeout = false;
    if (!Vrl::AvailableStimAndSample(count, running, timeout) || !running || count < kChunk - 1) std::abort();
    count = std::min(count, kChunk);
    if (!Vrl::ReadStimAndSample(kChannels, count, false, pointers.data())) std::abort();
    return count;
  }
  void Plain() {
    const int16_t* src = interleaved.data();
    for (int32_t k = 0; k < kChunk; ++k)
      for (int32_t c = 0; c < kChannels; ++c) buffers[c][k] = src[k * kChannels + c];
  }
};

Setup& Env() {
  static Setup setup;
  return setup;
}

template <typename F>
double Seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadRunningAcquisition(benchmark::State& state) {
  Setup& env = Env();
  double read = 0.0, plain = 0.0;
  int64_t samples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    env.Produce();
    state.ResumeTiming();
    samples += env.Read();
    benchmark::ClobberMemory();
  }
  for (int i = 0; i < 200; ++i) {
    env.Produce();
    read += Seconds([&] { env.Read(); });
    plain += Seconds([&] {
      env.Plain();
      benchmark::ClobberMemory();
    });
  }
  state.SetItemsProcessed(samples * kChannels);
  state.counters["read_us"] = read / 200 * 1e6;
  state.counters["plain_us"] = plain / 200 * 1e6;
  state.counters["ratio_to_plain"] = read / plain;
}

void BM_PlainDeinterleave(benchmark::State& state) {
  Setup& env = Env();
  for (auto _ : state) {
    env.Plain();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kChannels * kChunk);
}

}  // namespace

BENCHMARK(BM_ReadRunningAcquisition)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainDeinterleave)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
