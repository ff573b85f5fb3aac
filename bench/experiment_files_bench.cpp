// Experiment files: recording sweeps of 4 traces of int16 samples into an
// open experiment (samples converted and written, tree files grown after
// every sweep or once after the series), against plain sequential write()
// calls of the same sample bytes; and reopening the closed bundle read-only
// against one plain read of the bundle file.
//
// Counters: "append/plain" is the recording throughput (sample bytes per
// second) divided by the plain writes'; "open/plain" the reopening
// throughput (bundle bytes per second) divided by the plain read's. The
// arguments of the recording are the number of sweeps, the samples per
// trace (10,000 sweeps of 10,000 samples write 800 MB) and when the trees
// grow ("FileFlush": 2 after every sweep, 1 after the series); comparing
// the two modes' ratios gives the cost of growing the trees after each
// sweep. The reopening records with 10,000 samples after every sweep.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "base/IOBase.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "config/Setup.h"

namespace {

constexpr int32_t kTraces = 4, kSamples = 10000;  // kSamples: the most per trace

struct Env {
  std::string dir;
  std::vector<uint8_t> scratch = std::vector<uint8_t>(kSamples * 16);
  std::vector<float> values = std::vector<float>(kSamples);
  Env() {
    Buffer::DefBufferHeap = 16000;
    Buffer::DefBufferHeapMin = 3600;
    Buffer::DefAllocHeapMin = 400;
    FileIO::ModuleInit();
    IOBase::Initialize();
    char templ[] = "/tmp/tvnbenchfilesXXXXXX";
    if (::mkdtemp(templ) == nullptr) std::abort();
    dir = templ;
    IOBase::SetDirectory(Strings::CStr::Of(dir + "/"));
    StimBase::State.ScratchVector = scratch.data();
    StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size());
    StimBase::State.ShowAlerts = false;
    StimBase::State.StoreData = true;
    for (int32_t i = 0; i < kSamples; ++i) values[static_cast<size_t>(i)] = static_cast<float>(i % 2000 - 1000);
  }
  ~Env() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Env& E() {
  static Env env;
  return env;
}

// Records the sweeps of `samples` per trace into a new experiment
// "bench.dat", the trees grown after every sweep (flush 2) or after the
// last (flush 1), as the sweep cycle does; seconds taken.
double Record(int32_t sweeps, int32_t samples = kSamples, int32_t flush = 2) {
  Env& e = E();
  Setup::Settings.UseBundle = true;
  Setup::Settings.FileFlush = static_cast<int8_t>(flush);
  Strings::AssignStd(Setup::Settings.DataFile, e.dir + "/bench.dat");
  if (!FileIO::OpenFiles(true, false, 2, false)) std::abort();
  TreeHandle& h = StimBase::State.DataFile;
  const auto start = std::chrono::steady_clock::now();
  SeriesRecord* series = nullptr;
  TreeTools::AddSeries(h.ViveroTree, h.Group, series, 0);
  Tree::Create(h.StimTree, h.StimRoot);
  for (int32_t w = 1; w <= sweeps; ++w) {
    SweepRecord* sweep = nullptr;
    TreeTools::AddSweep(h.ViveroTree, series, sweep, w);
    sweep->StimIndex = 1;
    for (int32_t t = 1; t <= kTraces; ++t) {
      TraceRecord* trace = nullptr;
      TreeTools::AddTrace(h.ViveroTree, sweep, trace, t);
      trace->DataFormat = DataFile::FormatInt16;
      trace->DataFactor = 1.0;
      trace->LoadedFactor = 1.0;
      trace->DataPoints = samples;
      trace->DataPtr = e.values.data();
      trace->DataCount = samples;
      if (!DataFile::StoreTrace(trace, false, false, true)) std::abort();
      trace->DataPtr = nullptr;
    }
    if ((flush == 2 || w == sweeps) && !FileIO::AppendSweep(h.Group, series, sweep, false)) std::abort();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same sample bytes by plain write() calls, one per trace.
double PlainWrite(int32_t sweeps, int32_t samples = kSamples) {
  Env& e = E();
  std::vector<int16_t> block(static_cast<size_t>(samples));
  for (int32_t i = 0; i < samples; ++i) block[static_cast<size_t>(i)] = static_cast<int16_t>(e.values[static_cast<size_t>(i)]);
  const std::string path = e.dir + "/plain.bin";
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  for (int64_t n = 0; n < static_cast<int64_t>(sweeps) * kTraces; ++n) {
    if (::write(fd, block.data(), sizeof(int16_t) * block.size()) != static_cast<ssize_t>(sizeof(int16_t) * block.size())) {
      std::abort();
    }
  }
  ::close(fd);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::remove(path);
  return seconds;
}

double PlainRead(const std::string& path, int64_t bytes) {
  std::vector<char> buffer(static_cast<size_t>(bytes), 1);
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - total);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(fd);
  benchmark::DoNotOptimize(buffer.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RecordSweeps(benchmark::State& state) {
  const int32_t sweeps = static_cast<int32_t>(state.range(0));
  const int32_t samples = static_cast<int32_t>(state.range(1));
  const int32_t flush = static_cast<int32_t>(state.range(2));
  const double bytes = static_cast<double>(sweeps) * kTraces * samples * sizeof(int16_t);
  double recordSeconds = 0.0, plainSeconds = 0.0;
  for (auto _ : state) {
    // The plain writes go first: each side then writes behind the other's
    // deleted file, so neither meets the page cache differently.
    state.PauseTiming();
    plainSeconds += PlainWrite(sweeps, samples);
    state.ResumeTiming();
    const double r = Record(sweeps, samples, flush);
    state.SetIterationTime(r);
    recordSeconds += r;
    state.PauseTiming();
    FileIO::CloseFiles(false);
    FileIO::DeleteAllFiles(Strings::CStr::Of(E().dir + "/bench.dat"), true);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * static_cast<double>(state.iterations())));
  state.counters["append/plain"] = plainSeconds / recordSeconds;
}

void BM_ReopenBundle(benchmark::State& state) {
  const int32_t sweeps = static_cast<int32_t>(state.range(0));
  Record(sweeps);
  FileIO::CloseFiles(true);
  const std::string path = E().dir + "/bench.dat";
  const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  double openSeconds = 0.0, plainSeconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Strings::AssignStd(Setup::Settings.DataFile, path);
    if (!FileIO::OpenFiles(true, false, 5, false)) state.SkipWithError("open failed");
    const double o = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(o);
    openSeconds += o;
    state.PauseTiming();
    FileIO::CloseFiles(false);
    plainSeconds += PlainRead(path, bytes);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["open/plain"] = plainSeconds / openSeconds;
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  FileIO::DeleteAllFiles(Strings::CStr::Of(path), true);
}

}  // namespace

// Long sweeps and short ones (300 samples: the tree records weigh most),
// each with the trees grown after every sweep and after the series.
BENCHMARK(BM_RecordSweeps)
    ->ArgNames({"sweeps", "samples", "flush"})
    ->Args({1000, 10000, 2})
    ->Args({1000, 10000, 1})
    ->Args({10000, 10000, 2})
    ->Args({10000, 300, 2})
    ->Args({10000, 300, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReopenBundle)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
