// One 10261-sample HF acquisition of the self-test through the board model
// (the mux input answered by BoardSim: channel 15, the HF-compensation path
// of a healthy board at its largest switch setting, with the current path's
// sections stepped per sample, gain, offset and noise) against the same acquisition
// of an input that only reads back its DAC, in the same run on the board
// simulator's virtual clock: counter "ratio_to_loopback" = model / loop-back.
// The same for the HF compensation measurement on channel 14 of a board with
// its true constants (the test capacitor's current through the HF stage,
// HfSim).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstdint>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/VrlFramework.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Set.h"
#include "bench/BenchTiming.h"
#include "platform/HostLibrary.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/amplifier/BoardSim.h"
#include "sim/amplifier/BoardTruth.h"
#include "sim/vrl/VrlSimControl.h"

namespace {

constexpr int32_t kSamples = 10261;
constexpr int32_t kTestDac = 2, kMuxAdc = 7, kLoopbackAdc = 6;  // input 6 reads back output 2

template <typename F>
F Bind(HostLibrary::Library* library, const char* name) {
  return reinterpret_cast<F>(HostLibrary::Find(library, name));
}

// A Vrl18 on the virtual clock with the boards and their model attached.
bool OpenBoards() {
  static HostLibrary::Library* library = HostLibrary::Load(VRL_SIM_LIBRARY);
  if (library == nullptr) return false;
  auto reset = Bind<VrlSim_Reset_t>(library, "VrlSim_Reset");
  auto clock = Bind<VrlSim_SetVirtualClock_t>(library, "VrlSim_SetVirtualClock");
  auto digital = Bind<VrlSim_SetDigitalListener_t>(library, "VrlSim_SetDigitalListener");
  auto inputs = Bind<VrlSim_SetInputSource_t>(library, "VrlSim_SetInputSource");
  auto analog = Bind<VrlSim_SetAnalogListener_t>(library, "VrlSim_SetAnalogListener");
  if (reset == nullptr || clock == nullptr || digital == nullptr || inputs == nullptr || analog == nullptr) return false;
  reset();
  clock(1, 1e-4);
  AmplSim::Reset();
  BoardSim::Reset();
  BoardSim::Wiring wiring;
  wiring.testDac = kTestDac;
  wiring.muxInput = kMuxAdc;
  BoardSim::Configure(wiring);
  BoardSim::Of(0, 0) = BoardSim::Healthy(1);
  BoardSim::Attach();
  digital(&AmplSim::Listener, nullptr);
  inputs(&AmplSim::InputSource, nullptr);
  analog(&BoardSim::AnalogOutput, nullptr);
  VrlFramework::SetLibraryPath(VRL_SIM_LIBRARY);
  return Vrl::InitInterface(VrlBase::kVrl18);
}

// The acquisition of the mux input against the loop-back input, after
// `setup` has set the latched board's registers.
void Measure(benchmark::State& state, void (*setup)(), double sampleInterval) {
  Q9Base::ModuleInit();
  Q9Set::ModuleInit();
  Q9Panel::ModuleInit();
  KdrlBoards::ModuleInit();
  if (!OpenBoards()) {
    state.SkipWithError("the board simulator cannot be opened");
    return;
  }
  Q9Set::SendToHardware = true;
  KdrlBoards::SetProperties(true, false);
  Q9Set::Q9BoardLatch(0);
  setup();
  std::vector<int16_t> out(kSamples + 1), in(kSamples + 1);
  for (int32_t i = 0; i < kSamples; ++i) out[static_cast<size_t>(i)] = static_cast<int16_t>((i / 513) % 2 ? 320 : -320);
  auto acquire = [&](int32_t adc) {
    double interval = sampleInterval;
    if (!Q9AD::StimAndSample(kTestDac, adc, interval, out.data(), kSamples, in.data(), kSamples, kSamples, false, 0))
      std::abort();  // the simulated rig failed: no figure to measure
    benchmark::DoNotOptimize(in[kSamples / 2]);
  };
  for (auto _ : state) acquire(kMuxAdc);
  const double model = bench::SecondsPerCall([&] { acquire(kMuxAdc); });
  const double loopback = bench::SecondsPerCall([&] { acquire(kLoopbackAdc); });
  state.counters["model_ms"] = model * 1e3;
  state.counters["loopback_ms"] = loopback * 1e3;
  state.counters["ratio_to_loopback"] = model / loopback;
  KdrlBoards::SetProperties(false, false);
  Q9Set::SendToHardware = false;
  Vrl::Shutdown();
}

void BM_AcquisitionThroughBoardModel(benchmark::State& state) {
  Measure(
      state,
      [] {
        Q9Set::MuxChannel(15);
        Q9Set::HFCompSwitches(2);
        Q9Set::GainTrimDac(1024);
        Q9Set::Filter1(2);
      },
      1e-5);
}
BENCHMARK(BM_AcquisitionThroughBoardModel)->Unit(benchmark::kMillisecond);

// The HF compensation measurement: mux 14 with the test integrator fed from
// the test DAC into the 1 pF capacitor, the medium range's probe and HF
// compensation (HfSim) of a board with its true constants, at the
// calibration's 20 us.
void BM_HFMeasurementThroughBoardModel(benchmark::State& state) {
  Measure(
      state,
      [] {
        BoardTruth::Apply(0, 0, BoardTruth::Nominal());
        Q9Set::MuxChannel(14);
        Q9Set::TestIntegratorSource(1);
        Q9Set::TestIntInjCaps(1);
        Q9Set::ProbeResistor(2);
        Q9Set::HFCompSwitches(1);
        Q9Set::HFCompDac(475);
        Q9Set::GainTrimDac(619);
        Q9Set::TFastDacs(90, 42);
        Q9Set::TSlowDacs(51, 102);
        Q9Set::TRangeSwitches(2);
      },
      20e-6);
}
BENCHMARK(BM_HFMeasurementThroughBoardModel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
