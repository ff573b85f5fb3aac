// The Protocol Editor's refresh per executed event: the 30 list lines of a
// 1,000-event protocol rebuilt (ProtDialog::UpdateEventList) plus the pane
// update (ProtDialog::UpdateEvents), next to writing those 30 lines with
// ProtDecode::DecodeEvent alone, on the headless screen.
//
// Counter: "refresh/lines" is the time of one refresh divided by the time of
// writing the lines alone (measured in the same run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "base/Buffer.h"
#include "ui/windows/MacEnv.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtDecode.h"
#include "protocols/ProtTree.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Graphics.h"

namespace {

// Compares a full refresh of the protocol editor with the bare cost of decoding its lines. A
// single Editor, built on first use, brings up the headless screen and a protocol of kEvents
// events that both benchmarks share. BM_WriteLinesAlone leaves its time in lineSeconds, and
// BM_RefreshPerEvent divides by it, so the first has to run before the second for the ratio to
// appear.
constexpr int32_t kEvents = 1000, kLines = 30;

// The screen and window modules come up before the dialog, and the protocol is filled before
// ProtDialog::Initialize runs. A step that reports failure aborts, since no timing would mean
// anything after it.
struct Editor {
  Editor() {
    ToolkitScreen::ScreenConfig config;
    config.width = 1024;
    config.height = 768;
    if (ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless) != 0) std::abort();
    Buffer::InitModule();
    ANSITerm::ModuleInit();
    Graphics::InitModule();
    if (!Graphics::Initialize() || !ANSITerm::Initialize()) std::abort();
    MacEnv::ScreenFactor = 1.0;
    MacEnv::FontFactor = 1.0;
    ModDialogLoop::InitAllModules();
    IODialog::InitModule();
    SetupProcs::InitSettings(false);
    Setup::Settings.ProtShow = true;
    ProtDialog::ModuleInit();
    ProtTree::InitModule();
    if (!ProtProcs::AllocateProtocol()) std::abort();
    Strings::Assign(ProtBase::Protocol->Name, "Bench");
    const uint8_t kinds[] = {ProtBase::Beep, ProtBase::Wait, ProtBase::Value, ProtBase::Command, ProtBase::SetDAC};
    for (int32_t i = 0; i < kEvents; ++i) {
      int32_t count = 0;
      // The five kinds take turns, so the protocol holds 200 events of each and any 30
      // neighbouring lines contain six of each.
      if (!ProtProcs::AllocateEvent(kinds[i % 5], i, count)) std::abort();
    }
    if (!ProtDialog::Initialize()) std::abort();
  }
};

Editor& Env() {
  static Editor editor;
  return editor;
}

// Seconds for kLines lines; zero until BM_WriteLinesAlone has run.
double lineSeconds = 0.0;

void BM_WriteLinesAlone(benchmark::State& state) {
  Env();
  ProtBase::FirstEvent = kEvents / 2;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kLines; ++i) {
      // Covers events 500 to 529, from the middle of the protocol; the number handed to
      // DecodeEvent is one higher, 501 to 530.
      const int32_t n = ProtBase::FirstEvent + i;
      ProtBase::EventRecord* e = ProtProcs::EventAt(n);
      char line[256] = {};
      if (!ProtDecode::DecodeEvent(e, n + 1, e->Level, line, false)) state.SkipWithError("no event");
      benchmark::DoNotOptimize(line);
    }
    // Overwritten in each iteration, so the last pass is the one that counts.
    lineSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
}
BENCHMARK(BM_WriteLinesAlone);

void BM_RefreshPerEvent(benchmark::State& state) {
  Env();
  int32_t step = 0;
  double total = 0.0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The current event moves on with each refresh, from 500 to 599 and then back to 500, as it
    // would while a protocol executes.
    ProtBase::CurrentEvent = kEvents / 2 + (step++ % 100);
    ProtDialog::UpdateEventList();
    ProtDialog::UpdateEvents(true);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  // Reported so that it can be set against kLines, the number of lines behind the divisor.
  state.counters["lines"] = ProtBase::EventsInList;
  if (lineSeconds > 0 && runs > 0) state.counters["refresh/lines"] = total / runs / lineSeconds;
}
BENCHMARK(BM_RefreshPerEvent);

}  // namespace

BENCHMARK_MAIN();
