// Main event filter: one pass with every periodic task idle (no acquisition,
// no protocol, no amplifier window, no remote link, no macro), the work the
// filter adds to every pass of every dialog loop and every time slice.
//
// Reference in the same run: the same number of indirect calls of an empty
// procedure, the least any scheduler of these tasks could cost.
// Counters: "us_per_pass" (target far below 1000), "ratio_to_calls" the
// filter's time per pass divided by the reference's.
//
// The same idle pass with the serial device's port open on a pseudo-terminal
// (nothing arriving) against the pass without it: "us_per_pass" and
// "ratio_to_closed", the pass with the open port over the pass without.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "config/Setup.h"
#include "lab/serial/SerialDialog.h"
#include "lab/serial/SerialPort.h"
#include "shell/Torvane.h"
#include "sim/serial/SimSerial.h"

namespace {

constexpr int32_t kPasses = 100'000;

__attribute__((noinline)) void Empty() { benchmark::ClobberMemory(); }
void (*volatile emptyProc)() = &Empty;

double ReferenceSeconds() {
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < kPasses; ++i) {
    for (int32_t t = 0; t < Torvane::TaskCount; ++t) emptyProc();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double FilterSeconds() {
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < kPasses; ++i) {
    uint8_t code = 0, character = 0, modifiers = 0;
    Torvane::MainEventFilter(nullptr, nullptr, code, character, modifiers, true);
    benchmark::DoNotOptimize(code);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MainEventFilterIdlePass(benchmark::State& state) {
  Torvane::ModuleInit();
  double filter = 0, reference = 0;
  for (auto _ : state) {
    filter += FilterSeconds();
    reference += ReferenceSeconds();
  }
  const double passes = static_cast<double>(state.iterations()) * kPasses;
  state.counters["us_per_pass"] = filter / passes * 1e6;
  state.counters["ratio_to_calls"] = reference > 0 ? filter / reference : 0;
}
BENCHMARK(BM_MainEventFilterIdlePass)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MainEventFilterIdlePassWithSerialPortOpen(benchmark::State& state) {
  Torvane::ModuleInit();
  SerialDialog::ModuleInit();
  SerialDialog::DefaultState();
  if (!SimSerial::Open()) {
    state.SkipWithError("no pseudo-terminals on this system");
    return;
  }
  SimSerial::Install();
  SerialDialog::InitSerialPort();
  Setup::Settings.SerialOn = 1;
  if (!SerialDialog::SwitchPort() || !SerialDialog::OpenPort()) {
    state.SkipWithError("the simulated port does not open");
    return;
  }
  double open = 0, closed = 0;
  for (auto _ : state) {
    open += FilterSeconds();
    SerialPort::Close(1);
    closed += FilterSeconds();
    if (!SerialDialog::OpenPort()) std::abort();
  }
  SerialPort::CloseAllPorts();
  SimSerial::Close();
  SimSerial::Remove();
  Setup::Settings.SerialOn = 0;
  const double passes = static_cast<double>(state.iterations()) * kPasses;
  state.counters["us_per_pass"] = open / passes * 1e6;
  state.counters["ratio_to_closed"] = closed > 0 ? open / closed : 0;
}
BENCHMARK(BM_MainEventFilterIdlePassWithSerialPortOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
