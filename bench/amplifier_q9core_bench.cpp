// The command words of a whole panel load for 8 boards, encoded and cached,
// against writing the same number of 16-bit words to memory; and one second
// of the simulated cell at 100 kHz, against real time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Set.h"
#include "sim/amplifier/AmplCell.h"

namespace {

// Every DAC and switch group of one board, as a whole state load sends them.
void LoadBoard(int32_t board) {
  Q9Set::Q9BoardLatch(board);
  Q9Set::TFastDacs(128, 255);
  Q9Set::TSlowDacs(128, 255);
  Q9Set::StimScaleDacs(100, 28);
  Q9Set::F2OffsetDac(26);
  Q9Set::CSlowFractionDac(0);
  Q9Set::CFastAmp2Dac(0);
  Q9Set::CFastAmp1Dac(0);
  Q9Set::F2Part1Dacs(30);
  Q9Set::F2Part2Dacs(30);
  Q9Set::CCTrackDac(2047);
  Q9Set::CCOffsetDac(2048);
  Q9Set::VpOffsetDac(2048);
  Q9Set::ProbeOffsetDac(2048);
  Q9Set::HFCompDac(475);
  Q9Set::GainTrimDac(619);
  Q9Set::CSlowDac(4080);
  Q9Set::GSeriesDac(1367);
  Q9Set::GLeakDac(0);
  Q9Set::RsCompDac(0);
  Q9Set::ProbeResistor(2);
  Q9Set::ProbeSpeed(false);
  Q9Set::BathSense(false);
  Q9Set::TRangeSwitches(0);
  Q9Set::HFCompSwitches(1);
  Q9Set::TestDacToOutputAmp(false);
  Q9Set::TestDacToProbeOut(false);
  Q9Set::Filter1(2);
  Q9Set::OutputFilter(1);
  Q9Set::OutputAmpGain(2);
  Q9Set::Filter2Source(true, false, false);
  Q9Set::StimSource(0);
  Q9Set::StimFilter(true);
  Q9Set::VmonX100(false);
  Q9Set::CCMode(false);
  Q9Set::CCTrackTau(0);
  Q9Set::CSlowSwitches(0);
  Q9Set::GSeriesSwitches(7);
  Q9Set::CFastTau2Switches(0);
  Q9Set::CFastAmp2Switches(0);
  Q9Set::CFastAmp1Switches(0);
  Q9Set::GLeakSwitch(false);
  Q9Set::RsCompOn(false);
  Q9Set::RsCompSwitch(false);
  Q9Set::RsCompSlow(false);
  Q9Set::Filter2HighQ(false);
  Q9Set::MuxGainx64(false);
  Q9Set::TestIntegratorSource(0);
  Q9Set::MuxChannel(5);
  Q9Set::CSlowInjCaps(0);
  Q9Set::TestIntInjCaps(0);
  Q9Set::LowGainCClamp(true);
  Q9Set::GentleSwitch(false);
  Q9Set::TestDacOut(false);
  Q9Set::QMuxAdc(false);
}

int32_t gSamplesPerLoad = 0;

// The words are collected as for an open interface and dropped after each
// board (one board's words stay below the cache's 2047 samples).
void BM_LoadTheStateEightBoards(benchmark::State& state) {
  Q9Set::ModuleInit();
  Q9Base::InitModule();
  Q9Set::InitModule();
  Vrl::SetBoardType(VrlBase::kVrl18);
  Vrl::VrlState = 1;
  Q9Set::SendToHardware = true;
  KdrlBoards::SetProperties(true, false);
  for (auto _ : state) {
    int32_t samples = 0;
    for (int32_t b = 0; b < 8; ++b) {
      LoadBoard(b & 3);
      samples += KdrlBoards::CachedSamples;
      benchmark::DoNotOptimize(KdrlBoards::TheCache[KdrlBoards::CachedSamples - 1]);
      KdrlBoards::ClearCache();
    }
    gSamplesPerLoad = samples;
  }
  KdrlBoards::SetProperties(false, false);
  Q9Set::SendToHardware = false;
  Vrl::VrlState = 0;
  state.counters["samples"] = gSamplesPerLoad;
}
BENCHMARK(BM_LoadTheStateEightBoards);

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
BENCHMARK(BM_ReferenceWordWrites);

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
