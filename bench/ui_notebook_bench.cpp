// Notebook writers: 100,000 Notebook lines, each a text, an integer, a
// fixed-point and an engineering number written with TermIO, into the
// Notebook buffer "List" with its 20,000-line limit (so it rolls over),
// next to the same count of snprintf calls with the same fields into a
// memory buffer.
//
// Counters: "snprintf_ms" is the reference, "ratio_to_snprintf" the Notebook
// time divided by it (target below 5). BM_NotebookWithTerminal also draws
// every line into an open Notebook terminal on the headless screen
// (informational: the drawing, not the writers, dominates there).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/Buffer.h"
#include "base/BufferText.h"
#include "ui/windows/Shell.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditState.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/TermIO.h"

namespace {

constexpr int32_t kLines = 100'000;

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  ToolkitScreen::ScreenConfig config;
  if (ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless) != 0) std::abort();
  Buffer::InitModule();
  TermIO::ModuleInit();
  if (!Graphics::Initialize() || !ANSITerm::Initialize()) std::abort();
  Shell::List = Buffer::Create("List", Buffer::OrgText);
  if (Shell::List == nullptr) std::abort();
  BufferText::SetMaxRecords(Shell::List, Shell::kListMaxLines);
}

void WriteNotebook() {
  for (int32_t i = 0; i < kLines; ++i) {
    TermIO::WriteString("Sweep ");
    TermIO::WriteInt(i, 6);
    TermIO::WriteString(" Rs=");
    TermIO::WriteRealFixed(i * 0.125, 10, 3);
    TermIO::WriteString(" I=");
    TermIO::WriteEngineering(i * 1.5E-12, 10, 10);
    TermIO::WriteLn();
  }
}

std::vector<char>& Memory() {
  static std::vector<char> memory(static_cast<size_t>(kLines) * 64);
  return memory;
}

void WriteSnprintf() {
  std::vector<char>& memory = Memory();
  size_t at = 0;
  for (int32_t i = 0; i < kLines; ++i) {
    const int n = std::snprintf(memory.data() + at, memory.size() - at, "Sweep %6d Rs=%10.3f I=%10.3e\n",
                                static_cast<int>(i), i * 0.125, i * 1.5E-12);
    if (n > 0) at += static_cast<size_t>(n);
  }
  benchmark::DoNotOptimize(memory.data());
}

template <typename F>
double Seconds(F&& f) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Report(benchmark::State& state, double notebook) {
  WriteSnprintf();  // the memory is touched once before it is timed
  const double reference = Seconds(WriteSnprintf);
  state.counters["notebook_ms"] = notebook * 1e3;
  state.counters["snprintf_ms"] = reference * 1e3;
  state.counters["ratio_to_snprintf"] = notebook / reference;
  state.counters["lines_kept"] = BufferText::RecordCount(Shell::List);
}

void BM_NotebookLines(benchmark::State& state) {
  Prepare();
  EditState::ListConsole = nullptr;
  double seconds = 0;
  for (auto _ : state) seconds = Seconds(WriteNotebook);
  Report(state, seconds);
}

void BM_SnprintfLines(benchmark::State& state) {
  for (auto _ : state) WriteSnprintf();
}

void BM_NotebookWithTerminal(benchmark::State& state) {
  Prepare();
  ToolkitWindows::WindowRef macWindow =
      ToolkitWindows::NewCWindow(ToolkitTypes::MakeRect(20, 40, 620, 440), "List", true,
                                 ToolkitTypes::zoomDocProc, ToolkitWindows::InFront, false, 0);
  Graphics::ProgramWindow* program = macWindow ? Graphics::NewProgramWindow(macWindow, nullptr, 1) : nullptr;
  if (program == nullptr) std::abort();
  ANSITerm::Terminal* term = ANSITerm::Create(true, program->root);
  if (term == nullptr) std::abort();
  EditState::ListConsole = term;
  double seconds = 0;
  for (auto _ : state) seconds = Seconds(WriteNotebook);
  Report(state, seconds);
  EditState::ListConsole = nullptr;
  ANSITerm::Close(term);
}

}  // namespace

BENCHMARK(BM_NotebookLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SnprintfLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotebookWithTerminal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
