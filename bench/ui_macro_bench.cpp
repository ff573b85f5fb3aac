// Macro lines: 10,000 dialog-item lines ("Bench  Gain  <value>mV") executed
// with MacrosTools::ExecuteString against an open dialog on the headless
// screen, next to the same number of direct item stores: the same values
// handed to the dialog as ready macro steps (ModDialog::PlaybackItem), which
// sets the item, runs its procedure and redraws it without any text.
//
// Counters: "stores_ms" is the reference, "ratio_to_stores" the macro-line
// time divided by it (target below 20).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "ui/windows/MacEnv.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Graphics.h"

namespace {

constexpr int32_t kLines = 10'000;
constexpr int32_t kGain = 1;

DialogTypes::DialogRecord gDialog{};
DialogTypes::ItemVector gItems[2] = {};
double gValue = 0;
int64_t gRuns = 0;

void GainProc() { ++gRuns; }

void Fill() {
  ModDialogUt::FillTextField(gDialog, kGain, DialogTypes::KindDrag, "Gain", true, "", 10, 40, 120, 18);
  ModDialogUt::FillDragField(gDialog, kGain, "mV", 1, DialogTypes::ValueReal, 8, 2, 0.001, -1, 1, 1000, true, 0);
}

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  ToolkitScreen::ScreenConfig config;
  if (ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless) != 0) std::abort();
  Buffer::InitModule();
  ANSITerm::ModuleInit();
  Graphics::InitModule();
  if (!Graphics::Initialize() || !ANSITerm::Initialize()) std::abort();
  MacEnv::CombinedNames = false;
  ModDialogLoop::InitAllModules();
  if (!ModDialogUt::InitializeRecord(gDialog, gItems, false, false, "Bench", "Bench", 0, 12, 1, 100, 400, 300, 200,
                                     0) ||
      !ModDialog::Initialize(gDialog, 0, &Fill, nullptr, false, true, true, true, false, "Bench")) {
    std::abort();
  }
  ModDialogUt::FillProcField(gDialog, kGain, &gValue, &GainProc, nullptr);
}

std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  if (lines.empty()) {
    for (int32_t i = 0; i < kLines; ++i) lines.push_back("Bench  Gain  " + std::to_string(i % 1000 - 500) + "mV");
  }
  return lines;
}

void ExecuteLines() {
  char line[256];
  for (const std::string& text : Lines()) {
    Strings::AssignStd(line, text);
    if (MacrosTools::ExecuteString(line) != MacrosTools::ExecResult::Done) std::abort();
  }
}

void StoreDirectly() {
  DialogTypes::MacroItem step;
  for (int32_t i = 0; i < kLines; ++i) {
    DialogTypes::ClearMacroItem(step);
    Strings::Assign(step.name, "Bench");
    step.item = kGain;
    step.value.real = (i % 1000 - 500) * 0.001;
    ModDialog::PlaybackItem(gDialog, step, true);
  }
}

template <typename F>
double Seconds(F&& f) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_MacroLines(benchmark::State& state) {
  Prepare();
  Lines();
  double seconds = 0;
  for (auto _ : state) seconds = Seconds(ExecuteLines);
  const double reference = Seconds(StoreDirectly);
  state.counters["macro_ms"] = seconds * 1e3;
  state.counters["stores_ms"] = reference * 1e3;
  state.counters["ratio_to_stores"] = seconds / reference;
  if (gRuns == 0) std::abort();
}

void BM_DirectStores(benchmark::State& state) {
  Prepare();
  for (auto _ : state) StoreDirectly();
}

}  // namespace

BENCHMARK(BM_MacroLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectStores)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
