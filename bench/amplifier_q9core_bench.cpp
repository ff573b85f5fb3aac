// The command words of the whole state load (Q9Panel::LoadTheState) of 8
// boards in two racks, encoded, cached and played to the simulated interface,
// against writing the same number of 16-bit words to memory; and one second
// of the simulated cell at 100 kHz, against real time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/VrlFramework.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/others/QorInit.h"
#include "platform/HostLibrary.h"
#include "sim/amplifier/AmplCell.h"
#include "sim/vrl/VrlSimControl.h"

namespace {

int32_t gPlayed = 0;
// The words the simulated interface puts out on its digital ports.
void CountWord(void*, int32_t, int32_t, uint16_t, double) { ++gPlayed; }

// The simulated interface the state load talks to: a Vrl1600 with two racks
// on the board simulator's virtual clock.
bool OpenTwoRacks() {
  static HostLibrary::Library* library = HostLibrary::Load(VRL_SIM_LIBRARY);
  if (library == nullptr) return false;
  auto reset = reinterpret_cast<VrlSim_Reset_t>(HostLibrary::Find(library, "VrlSim_Reset"));
  auto clock = reinterpret_cast<VrlSim_SetVirtualClock_t>(HostLibrary::Find(library, "VrlSim_SetVirtualClock"));
  auto racks = reinterpret_cast<VrlSim_SetRacks_t>(HostLibrary::Find(library, "VrlSim_SetRacks"));
  auto listen =
      reinterpret_cast<VrlSim_SetDigitalListener_t>(HostLibrary::Find(library, "VrlSim_SetDigitalListener"));
  if (reset == nullptr || clock == nullptr || racks == nullptr || listen == nullptr) return false;
  reset();
  listen(&CountWord, nullptr);
  clock(1, 1e-3);
  racks(2, 1001, 1002);
  VrlFramework::SetLibraryPath(VRL_SIM_LIBRARY);
  return Vrl::InitInterface(VrlBase::kVrl1600);
}

int32_t gSamplesPerLoad = 0;

// Four boards in each of two racks, every board's whole state sent.
void LoadEightBoards() {
  for (int32_t b = 0; b < 8; ++b) {
    Q9Panel::SetQ9Board(b);
    Q9Panel::LoadTheState();
  }
}

void BM_LoadTheStateEightBoards(benchmark::State& state) {
  QorInit::ModuleInit();
  Q9Init::InitAllModules();
  if (!OpenTwoRacks()) {
    state.SkipWithError("the board simulator cannot be opened");
    return;
  }
  Q9Base::AmplKind = Q9Types::kModel10;
  Q9Base::BoardVersion = 'S';
  Q9Base::FirstRackBoards = Q9Base::SecondRackBoards = 4;
  Q9Base::Q9Boards = 8;
  Q9Base::QuadroRack1 = Q9Base::QuadroRack2 = true;
  Q9Base::IsQor9N = true;
  Q9Set::SendToHardware = true;
  KdrlBoards::SetProperties(true, false);
  LoadEightBoards();  // every board gets its working state
  for (auto _ : state) {
    gPlayed = 0;
    LoadEightBoards();
    gSamplesPerLoad = gPlayed;
  }
  KdrlBoards::SetProperties(false, false);
  Q9Set::SendToHardware = false;
  Vrl::Shutdown();
  state.counters["samples"] = gSamplesPerLoad;
}
BENCHMARK(BM_LoadTheStateEightBoards)->Unit(benchmark::kMicrosecond);

// The reference: the same number of 16-bit words written to memory.
void BM_ReferenceWordWrites(benchmark::State& state) {
  int32_t n = gSamplesPerLoad > 0 ? gSamplesPerLoad : 3000;
  std::vector<uint16_t> words(static_cast<size_t>(n));
  for (auto _ : state) {
    for (int32_t i = 0; i < n; ++i) words[static_cast<size_t>(i)] = static_cast<uint16_t>(i | 0x4000);
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  state.counters["samples"] = n;
}
BENCHMARK(BM_ReferenceWordWrites)->Unit(benchmark::kMicrosecond);

// One second of the cell at 100 kHz; "realtime" is simulated seconds per real second.
void BM_CellOneSecondAt100kHz(benchmark::State& state) {
  uint16_t r[48] = {};
  r[40] = 8;
  r[30] = 4;
  r[16] = 2048;
  r[20] = 4080;
  r[9] = 100;
  r[38] = 1;
  r[22] = 800;
  AmplCell::Params p;
  p.cSlow2 = 5e-12;
  p.noise = 1e-12;
  AmplCell::Reset(p);
  for (auto _ : state) {
    double sum = 0;
    for (int32_t i = 0; i < 100000; ++i) sum += AmplCell::Step((i / 1000) % 2 == 0 ? 0.0 : 0.01, 1e-5, r);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CellOneSecondAt100kHz)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
