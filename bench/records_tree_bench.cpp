// Data tree files: storing and loading a tree of 1,000 series x 100 sweeps x
// 4 traces, next to a plain read of the same file, and the cost of appending
// one sweep to a file that holds 10 or 100,000 sweeps. The plain read is one
// read() of the whole file into a buffer of its size.
//
// Counters: bytes_per_second for store, load and plain read; "load/plain" is
// the load throughput divided by the plain read's (measured in the same run);
// the append benchmarks report the time of one append.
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
#include "records/TreeFiles.h"
#include "records/TreeTools.h"
#include "records/Vivero.h"
#include "records/ViveroFile.h"
#include "ui/windows/TermIO.h"

namespace {

constexpr int32_t kSeries = 1000, kSweeps = 100, kTraces = 4;

struct Setup {
  std::string dir;
  Setup() {
    TreeTools::ModuleInit();
    ViveroFile::ModuleInit();
    Buffer::DefBufferHeap = 16000;
    Buffer::DefBufferHeapMin = 3600;
    Buffer::DefAllocHeapMin = 400;
    IOBase::Initialize();
    char templ[] = "/tmp/tvnbenchXXXXXX";
    if (::mkdtemp(templ) == nullptr) std::abort();
    dir = templ;
    IOBase::SetDirectory(Strings::CStr::Of(dir + "/"));
  }
  ~Setup() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Setup& Env() {
  static Setup setup;
  return setup;
}

// The data tree as the program defines it: records load straight from the
// loader's read area.
Tree::TreeDescriptor* DefineDataTree(const char* name) {
  Tree::TreeDescriptor* tree =
      Tree::Define(Strings::CStr::Z(name), Vivero::Levels, Vivero::RamSizes, ViveroFile::FileSizes,
                   ViveroFile::FileToRam, ViveroFile::RamToFile, ViveroFile::RecordInit);
  Tree::SetImageToRam(tree, ViveroFile::ImageToRam);
  return tree;
}

Tree::TreeDescriptor* BuildTree(const char* name, int32_t series, int32_t sweeps) {
  Tree::TreeDescriptor* tree = DefineDataTree(name);
  auto* root = static_cast<ViveroRootRecord*>(Tree::Create(tree, nullptr));
  root->Version = 1000;
  GroupRecord* group = nullptr;
  TreeTools::AddGroup(tree, root, group, 1, 0);
  for (int32_t s = 0; s < series; ++s) {
    SeriesRecord* sr = nullptr;
    TreeTools::AddSeries(tree, group, sr, 0);
    for (int32_t w = 0; w < sweeps; ++w) {
      SweepRecord* sw = nullptr;
      TreeTools::AddSweep(tree, sr, sw, 0);
      for (int32_t t = 0; t < kTraces; ++t) {
        TraceRecord* tr = nullptr;
        TreeTools::AddTrace(tree, sw, tr, 0);
        tr->DataPoints = 1000 + t;
        tr->XInterval = 2e-5;
      }
    }
  }
  return tree;
}

constexpr char kBigFile[] = "big.pul";
Tree::TreeDescriptor* BigTree = nullptr;

void EnsureBigFile() {
  Env();
  if (BigTree != nullptr) return;
  BigTree = BuildTree("BenchBig.KD", kSeries, kSweeps);
  if (TreeFiles::Store(kBigFile, nullptr, BigTree, true) != 0) std::abort();
  // Two untimed loads, so that the buffer heap holds the memory of a loaded
  // tree: the timed loads then measure the loader, not the system's first
  // touch of fresh pages (after a single load the first timed load still
  // took about 130 MB of new pages, as the heap settles only after the
  // second).
  for (int i = 0; i < 2; ++i) {
    Tree::TreeDescriptor* warm = DefineDataTree("BenchWarm.KD");
    int32_t levels = 0, sizes[Vivero::Levels] = {};
    void* root = nullptr;
    if (TreeFiles::Load(kBigFile, nullptr, warm, levels, sizes, root) != 0) std::abort();
    Tree::Shutdown(warm);
  }
}

int64_t FileBytes() { return BigTree->FileEnd; }

// The reference: one read() of the whole file into a buffer that holds all
// of it, as a loader that keeps the file's bytes would do. The buffer is
// allocated and touched once, so neither side pays for fresh pages (the
// loader's tree heap is warmed the same way by the untimed loads), and the
// page cache holds the file for both.
std::vector<char> WholeFile;

double PlainReadSeconds() {
  const std::string path = Env().dir + "/" + kBigFile;
  if (WholeFile.size() != static_cast<size_t>(FileBytes())) WholeFile.assign(static_cast<size_t>(FileBytes()), 1);
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  size_t total = 0;
  while (total < WholeFile.size()) {
    const ssize_t n = ::read(fd, WholeFile.data() + total, WholeFile.size() - total);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(fd);
  if (total != WholeFile.size()) std::abort();
  benchmark::DoNotOptimize(WholeFile.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BestPlainRead() {
  static double best = 0.0;
  if (best == 0.0) {
    best = 1e9;
    for (int i = 0; i < 5; ++i) best = std::min(best, PlainReadSeconds());
  }
  return best;
}

void BM_StoreDataTree(benchmark::State& state) {
  EnsureBigFile();
  for (auto _ : state) {
    if (TreeFiles::Store("store.pul", nullptr, BigTree, true) != 0) state.SkipWithError("store failed");
  }
  state.SetBytesProcessed(state.iterations() * FileBytes());
}

void BM_PlainRead(benchmark::State& state) {
  EnsureBigFile();
  PlainReadSeconds();  // allocates and touches the buffer
  for (auto _ : state) state.SetIterationTime(PlainReadSeconds());
  state.SetBytesProcessed(state.iterations() * FileBytes());
}

void BM_LoadDataTree(benchmark::State& state) {
  EnsureBigFile();
  double loadSeconds = 0.0;
  for (auto _ : state) {
    Tree::TreeDescriptor* tree = DefineDataTree("BenchLoad.KD");
    const auto start = std::chrono::steady_clock::now();
    int32_t levels = 0, sizes[Vivero::Levels] = {};
    void* root = nullptr;
    if (TreeFiles::Load(kBigFile, nullptr, tree, levels, sizes, root) != 0) state.SkipWithError(Tree::Error);
    loadSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    Tree::Shutdown(tree);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * FileBytes());
  const double loadRate = static_cast<double>(state.iterations()) * FileBytes() / loadSeconds;
  const double plainRate = static_cast<double>(FileBytes()) / BestPlainRead();
  state.counters["load/plain"] = loadRate / plainRate;
  state.counters["file_MB"] = static_cast<double>(FileBytes()) / 1e6;
}

// Appends one sweep of four traces to the last series of a stored file that
// holds state.range(0) sweeps.
void BM_AppendSweep(benchmark::State& state) {
  Env();
  const int32_t sweeps = static_cast<int32_t>(state.range(0));
  const int32_t series = sweeps >= kSweeps ? sweeps / kSweeps : 1;
  Tree::TreeDescriptor* tree = BuildTree("BenchAppend.KD", series, sweeps / series);
  if (TreeFiles::Store("append.pul", nullptr, tree, false) != 0) std::abort();
  auto* last = static_cast<SeriesRecord*>(Tree::SearchLast(Tree::GetRoot(tree), 2));
  for (auto _ : state) {
    SweepRecord* sweep = nullptr;
    TreeTools::AddSweep(tree, last, sweep, 0);
    for (int32_t t = 0; t < kTraces; ++t) {
      TraceRecord* trace = nullptr;
      TreeTools::AddTrace(tree, sweep, trace, 0);
    }
    if (TreeFiles::Append(tree, sweep) != 0) state.SkipWithError(Tree::Error);
  }
  state.counters["file_MB"] = tree->FileEnd / 1e6;
  Tree::Shutdown(tree);
}

BENCHMARK(BM_StoreDataTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadDataTree)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AppendSweep)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
