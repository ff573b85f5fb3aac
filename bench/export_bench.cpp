// The exports of a large recorded series: 20 sweeps of 4 traces of 500,000
// samples (the environment variable TORVANE_EXPORT_BENCH_SAMPLES sets
// another trace length), their samples stored as 16-bit integers in a data
// file on disk as a recording stores them, exported through
// Export::DoExport as ASCII, as a MAT file, as an Igor text file with text
// waves and as an Igor text file with binary waves (the ".itx" and its
// "_Waves" folder); and the 80 traces written directly as Igor binary waves.
// Each is measured next to a write of the same number of bytes, in as many
// files and as durable as the export's (written beside, flushed, renamed,
// the folder flushed), in the same run.
//
// Each format runs in rounds (5, or TORVANE_EXPORT_BENCH_ROUNDS): the
// export, then the durable write of as many bytes, each after the same
// warm-up. Counters per format: "export_s" and "write_s" (the fastest round
// of each), "ratio_to_write" (their quotient; the aim is at most 1.2 for
// every format), "ratio_median" (the median over the rounds of the ratio
// within one round), "mb" (the output's size), "files" (the output's files);
// "export_user_s", "export_sys_s", "write_user_s" and "write_sys_s" are
// the processor times of the fastest rounds in the program and in the
// system. With the environment variable
// TORVANE_EXPORT_BENCH_KEEP naming a folder, the outputs are moved there
// instead of deleted, to compare the bytes two versions write.
// The export reads the samples through the program's own data file reader
// (from the page cache: the file was just written). A benchmark whose export
// skipped a sweep or wrote far less than the series' samples need stops
// with an error: it would measure an empty export. Each output is deleted
// after its round.
//
// The oscilloscope's trace buffers are allocated (and their pages first
// touched) when the setup is made, not by whichever export runs first: a
// program allocates them once, at its first sweep shown.
//
// A write right after a large file was deleted reuses the freed page cache
// and runs several times faster than one that must first reclaim it, so the
// reference write (which follows the deletion of the export's output) would look
// faster than it is. Each export therefore also starts right after a file of
// about its output's size was written and deleted (the warm-up, not timed):
// both writes find the same conditions.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "base/Buffer.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "export/base/ExpBase.h"
#include "export/Export.h"
#include "export/base/IgorBinary.h"
#include "files/DataFile.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "replay/TreeProcs.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/MacEnv.h"

namespace {

constexpr int32_t kSweeps = 20;
constexpr int32_t kTraces = 4;
constexpr double kInterval = 1e-4;

int32_t Samples() {
  const char* text = std::getenv("TORVANE_EXPORT_BENCH_SAMPLES");
  const int32_t n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 500'000;
}

// The samples of trace c of every sweep (before their storage as 16-bit
// integers); the binary wave benchmark writes them directly.
std::vector<float> source[kTraces];

// The scaling of the stored 16-bit samples: full scale is 1.5 A.
constexpr double kFactor = 1.5 / 32768.0;

struct Bench {
  std::string dir;
  SeriesRecord* series = nullptr;

  Bench() {
    const int32_t n = Samples();
    ToolkitScreen::ScreenConfig config;
    config.width = 1440;
    config.height = 900;
    if (ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless) != 0) std::abort();
    Buffer::InitModule();
    ANSITerm::ModuleInit();
    Graphics::InitModule();
    if (!Graphics::Initialize() || !ANSITerm::Initialize()) std::abort();
    MacEnv::ScreenFactor = 1.0;
    MacEnv::FontFactor = 1.0;
    ModDialogLoop::InitAllModules();
    auto* window = ToolkitWindows::NewCWindow(ToolkitTypes::MakeRect(20, 440, 1040, 860), "Bench", true,
                                              ToolkitTypes::noGrowDocProc, ToolkitWindows::InFront, false, 0);
    auto* program = window ? Graphics::NewProgramWindow(window, nullptr, 1) : nullptr;
    if (!program) std::abort();
    auto* area = Graphics::CreateWindowInt(program->root, 10, 10, 1011, 409);
    auto* offscreen = area ? FastGraph::CreateOffscreenWindow(area) : nullptr;
    if (!offscreen) std::abort();
    Display::ModuleInit();
    TraceBuffer::InitModule();
    Display::SetDrawingArea(area, offscreen);
    StimBase::StateRecord& st = StimBase::State;
    st.MaxSamplePoints = n;
    st.PageNumber = 1;
    st.ShowAlerts = false;
    static std::vector<uint8_t> scratch(static_cast<size_t>(n) * 16 + 16);
    st.ScratchVector = scratch.data();
    st.ScratchSize = static_cast<int32_t>(scratch.size());
    for (int32_t c = 1; c <= kTraces; ++c) {
      float* buffer = nullptr;
      int32_t bytes = 0;
      if (!Display::AllocateTempBuffer(c, buffer, bytes)) std::abort();
    }
    Setup::SettingsRecord& s = Setup::Settings;
    s.DialogFontSize = 12;
    s.TreeFontSize = 9;
    s.TreeShow = true;
    s.TreeLeft = 20;
    s.TreeTop = 40;
    s.TreeWidth = 400;
    s.TreeHeight = 360;
    s.HighShow = 4;
    s.Tracing = 3;
    s.FixedXWidth = true;
    s.FixedXmin = 0;
    s.FixedXmax = n * kInterval;  // the whole sweep on one page
    s.FixedYScale = true;
    Strings::Assign(s.ASCIISeparator, ", ");
    s.ASCIIHeaders = true;
    s.ScientUnits = true;
    s.ExportSweep = true;
    s.ExportOnline = 0;
    for (int32_t c = 1; c <= kTraces; ++c) {
      s.FixedYmin[c] = -1.5;
      s.FixedYmax[c] = 1.5;
      s.DrawKind[c] = 1;
    }
    TreeProcs::ModuleInit();
    if (!TreeProcs::Initialize()) std::abort();
    Export::ModuleInit();
    ExpBase::InitModule();
    dir = (std::filesystem::temp_directory_path() / ("export_bench_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    TreeHandle& h = st.DataFile;
    if (!IOBytes::Open(Strings::CStr::Of(dir + "/experiment.dat"), nullptr,
                       IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, h.DataFileRec)) {
      std::abort();
    }
    DataFileHeader header{};
    if (!DataFile::WriteHeader(header, h.DataFileRec, true, false)) std::abort();
    h.WritePos = 256;
    GroupRecord* group = nullptr;
    if (!TreeTools::AddGroup(h.ViveroTree, h.ViveroRoot, group, 1, 1) ||
        !TreeTools::AddSeries(h.ViveroTree, group, series, 1)) {
      std::abort();
    }
    auto* stimulation = static_cast<StimulationRecord*>(Tree::Create(h.StimTree, h.StimRoot));
    if (stimulation == nullptr) std::abort();
    uint32_t seed = 12345;
    for (int32_t c = 0; c < kTraces; ++c) {
      source[c].resize(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.2;
        source[c][static_cast<size_t>(i)] = static_cast<float>(std::sin(i * 2e-4 + c) + noise);
      }
    }
    for (int32_t w = 1; w <= kSweeps; ++w) {
      SweepRecord* sweep = nullptr;
      if (!TreeTools::AddSweep(h.ViveroTree, series, sweep, w)) std::abort();
      sweep->StimIndex = 1;
      for (int32_t c = 0; c < kTraces; ++c) {
        TraceRecord* t = nullptr;
        if (!TreeTools::AddTrace(h.ViveroTree, sweep, t, c + 1)) std::abort();
        t->TraceCount = c + 1;
        t->DataPoints = n;
        t->XInterval = kInterval;
        Strings::Assign(t->XUnit, "s");
        Strings::Assign(t->YUnit, "A");
        t->YRange = 32768.0 * kFactor;
        // Stored as a recording stores it: the Y range found over the
        // samples, the samples in the data file as 16-bit integers and the
        // trace keeping none in memory.
        DataFile::GetTraceYrange(t, source[c].data(), n);
        t->DataFormat = DataFile::FormatInt16;
        t->DataFactor = kFactor;
        t->LoadedFactor = kFactor;
        t->DataPtr = source[c].data();
        t->DataCount = n;
        t->DataCapacity = n * 4;
        if (!DataFile::StoreTrace(t, false, false, true)) std::abort();
        t->DataPtr = nullptr;
        t->DataOwned = nullptr;
        t->DataCount = 0;
        t->DataCapacity = 0;
        t->DataFirst = 0;
      }
      if (!DataFile::SweepInFile(sweep)) std::abort();
    }
    series->NumberSweeps = kSweeps;
  }
  ~Bench() {
    TreeHandle& h = StimBase::State.DataFile;
    if (h.DataFileRec.isOpen) (void)IOBytes::Close(h.DataFileRec);  // the bench folder is removed next
    std::filesystem::remove_all(dir);
  }

  // The series exported in the format; the output file's path.
  // Empty when the export failed.
  std::string Export(int32_t format, const char* extension) {
    Setup::Settings.ExportTarget = static_cast<int8_t>(format);
    TreeProcs::NewSelection(series, false);
    Strings::AssignStd(ExpBase::FileName, dir + "/series");
    ExpBase::IsProtExport = true;
    ExpBase::AutoOverwrite = true;
    if (!Export::DoExport()) return {};
    return dir + "/series" + extension;
  }
};

Bench& Env() {
  static Bench bench;
  return bench;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's processor time so far, in the program (user) and in the
// system (the page copies of its writes, the file system's work).
struct Cpu {
  double user = 0.0;
  double system = 0.0;
  static Cpu Now() {
    rusage u{};
    (void)getrusage(RUSAGE_SELF, &u);
    return Cpu{static_cast<double>(u.ru_utime.tv_sec) + 1e-6 * static_cast<double>(u.ru_utime.tv_usec),
               static_cast<double>(u.ru_stime.tv_sec) + 1e-6 * static_cast<double>(u.ru_stime.tv_usec)};
  }
  Cpu Since() const {
    const Cpu now = Now();
    return Cpu{now.user - user, now.system - system};
  }
};

// The reference an export is measured against: the same bytes written as
// durably as the export writes them. An export replaces an earlier file only
// once the new one is whole: it writes beside the target, flushes the file to
// the disk, renames it over the target and flushes the folder. The reference
// does the same, in blocks of 1 MB, for the same number of files (the bytes
// shared among them), so that the ratio measures the export's own work and
// not the disk's flushes. Plain system calls: the reference does not go
// through the program's file layer it is compared with.
double DurableWrite(const std::string& dir, int64_t bytes, int32_t files) {
  static std::vector<uint8_t> block(1 << 20, 0x5A);
  if (files < 1) files = 1;
  const auto start = std::chrono::steady_clock::now();
  for (int32_t f = 0; f < files; ++f) {
    const int64_t share = bytes / files + (f < bytes % files ? 1 : 0);
    const std::string target = dir + "/reference" + std::to_string(f) + ".bin";
    const std::string beside = target + ".new";
    const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    for (int64_t done = 0; done < share;) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(share - done, static_cast<int64_t>(block.size())));
      const ssize_t w = ::write(fd, block.data(), n);
      if (w <= 0) std::abort();
      done += w;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
    if (::rename(beside.c_str(), target.c_str()) != 0) std::abort();
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) std::abort();
    (void)::fsync(folder);  // as the export's own folder flush, whose failure it does not report
    ::close(folder);
  }
  const double s = Seconds(start);
  for (int32_t f = 0; f < files; ++f) std::filesystem::remove(dir + "/reference" + std::to_string(f) + ".bin");
  return s;
}

// An export's output, deleted; or, when the environment variable
// TORVANE_EXPORT_BENCH_KEEP names a folder, moved there under the name given
// (to compare the bytes of two versions of the program).
void Discard(const std::string& path, const std::string& name) {
  const char* keep = std::getenv("TORVANE_EXPORT_BENCH_KEEP");
  if (keep != nullptr && keep[0] != 0) {
    const std::filesystem::path target = std::filesystem::path(keep) / name;
    std::filesystem::remove_all(target);
    std::filesystem::rename(path, target);
  } else {
    std::filesystem::remove_all(path);
  }
}

// Writes and deletes a file of about the output's size: bytesPerSample
// times every sample of the series.
void WarmUp(const std::string& dir, double bytesPerSample) {
  (void)DurableWrite(dir, static_cast<int64_t>(bytesPerSample * kSweeps * kTraces * Samples()), 1);  // not timed
}

// One export's measurement: its time and processor times, the bytes and
// files it wrote (empty path when it failed).
struct Measured {
  bool ok = false;
  double seconds = 0.0;
  Cpu cpu;
  int64_t bytes = 0;
  int32_t files = 1;
};

// How many rounds of export and reference each benchmark runs
// (TORVANE_EXPORT_BENCH_ROUNDS, 5 unless set).
int32_t Rounds() {
  const char* text = std::getenv("TORVANE_EXPORT_BENCH_ROUNDS");
  const int32_t n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 5;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Runs the export and its reference write in turn, round after round, each
// after the same warm-up, and reports the fastest of each: a disk's flush
// that others' writes delay only adds time, so the fastest round of each is
// what it costs when the device is free, and both are taken from the same
// stretch of the run ("ratio_to_write"); "ratio_median" is the median over
// the rounds of the ratio within one round. An error when an export failed,
// skipped a sweep or wrote less than half of minBytesPerSample for each
// sample of the series.
void MeasureRounds(benchmark::State& state, double minBytesPerSample, const std::function<Measured()>& exportOnce) {
  Bench& env = Env();
  const double expected = minBytesPerSample * kSweeps * kTraces * Samples();
  for (auto _ : state) {
    std::vector<double> ratios;
    Measured best;
    double bestWrite = std::numeric_limits<double>::infinity();
    Cpu bestWriteCpu;
    for (int32_t r = 0; r < Rounds(); ++r) {
      WarmUp(env.dir, minBytesPerSample);
      const Measured m = exportOnce();
      if (!m.ok) {
        state.SkipWithError("the export failed");
        return;
      }
      if (ExpBase::SkippedSweeps > 0) {
        state.SkipWithError("the export skipped sweeps");
        return;
      }
      if (static_cast<double>(m.bytes) < 0.5 * expected) {
        state.SkipWithError(("the export wrote " + std::to_string(m.bytes) + " bytes, expected about " +
                             std::to_string(static_cast<int64_t>(expected)))
                                .c_str());
        return;
      }
      const Cpu start = Cpu::Now();
      const double plain = DurableWrite(env.dir, m.bytes, m.files);
      const Cpu writeCpu = start.Since();
      ratios.push_back(m.seconds / plain);
      if (!best.ok || m.seconds < best.seconds) best = m;
      if (plain < bestWrite) {
        bestWrite = plain;
        bestWriteCpu = writeCpu;
      }
    }
    state.counters["rounds"] = static_cast<double>(ratios.size());
    state.counters["export_s"] = best.seconds;
    state.counters["write_s"] = bestWrite;
    state.counters["files"] = best.files;
    state.counters["mb"] = static_cast<double>(best.bytes) / 1e6;
    state.counters["ratio_to_write"] = best.seconds / bestWrite;
    state.counters["ratio_median"] = Median(ratios);
    state.counters["export_user_s"] = best.cpu.user;
    state.counters["export_sys_s"] = best.cpu.system;
    state.counters["write_user_s"] = bestWriteCpu.user;
    state.counters["write_sys_s"] = bestWriteCpu.system;
  }
}

// One export of the series in the format, measured.
Measured ExportOnce(int32_t format, const char* extension) {
  Bench& env = Env();
  Measured m;
  const Cpu cpu = Cpu::Now();
  const auto start = std::chrono::steady_clock::now();
  const std::string path = env.Export(format, extension);
  m.seconds = Seconds(start);
  m.cpu = cpu.Since();
  if (path.empty()) return m;
  m.ok = true;
  m.bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  Discard(path, "series" + std::string(extension));
  return m;
}

void BM_ExportASCII(benchmark::State& state) {
  MeasureRounds(state, 38, [] { return ExportOnce(0, ".asc"); });
}
void BM_ExportMAT(benchmark::State& state) {
  MeasureRounds(state, 16, [] { return ExportOnce(2, ".mat"); });
}

// The Igor export: text waves ("IgorMode" 2) or binary waves (1); the
// output is the ".itx" file and, for binary waves, its "_Waves" folder.
void ExportIgor(benchmark::State& state, int8_t mode) {
  Setup::Settings.IgorMode = mode;
  Setup::Settings.IgorOS = 2;
  Setup::Settings.IgorGraph = false;
  Setup::Settings.IgorLayout = false;
  MeasureRounds(state, mode == 2 ? 17 : 4, [mode] {
    Bench& env = Env();
    Measured m;
    const Cpu cpu = Cpu::Now();
    const auto start = std::chrono::steady_clock::now();
    const std::string path = env.Export(1, ".itx");
    m.seconds = Seconds(start);
    m.cpu = cpu.Since();
    if (path.empty()) return m;
    m.ok = true;
    m.bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    Discard(path, mode == 2 ? "series_text.itx" : "series_binary.itx");
    const std::string waves = env.dir + "/series_Waves";
    if (std::filesystem::exists(waves)) {
      for (const auto& f : std::filesystem::directory_iterator(waves)) {
        m.bytes += static_cast<int64_t>(std::filesystem::file_size(f.path()));
        ++m.files;
      }
      Discard(waves, "series_Waves");
    }
    return m;
  });
}

void BM_ExportIgorText(benchmark::State& state) { ExportIgor(state, 2); }
void BM_ExportIgorBinary(benchmark::State& state) { ExportIgor(state, 1); }

void BM_IgorBinaryWaves(benchmark::State& state) {
  MeasureRounds(state, 4, [] {
    Bench& env = Env();
    const int32_t n = Samples();
    Measured m;
    m.files = kSweeps * kTraces;
    const Cpu cpu = Cpu::Now();
    const auto start = std::chrono::steady_clock::now();
    for (int32_t w = 1; w <= kSweeps; ++w) {
      for (int32_t c = 0; c < kTraces; ++c) {
        const std::string path = env.dir + "/w" + std::to_string(w) + "_" + std::to_string(c + 1) + ".ibw";
        if (!IgorBinary::WriteWave(source[c].data(), n, IgorBinary::FormatReal32, IgorBinary::FormatReal32, false,
                                   false, kInterval, "s", "A", "wave", Strings::CStr::Of(path), false)) {
          return m;
        }
        m.bytes += static_cast<int64_t>(std::filesystem::file_size(path));
      }
    }
    m.seconds = Seconds(start);
    m.cpu = cpu.Since();
    m.ok = true;
    for (const auto& f : std::filesystem::directory_iterator(env.dir)) {
      if (f.path().extension() == ".ibw") Discard(f.path().string(), f.path().filename().string());
    }
    return m;
  });
}

}  // namespace

BENCHMARK(BM_ExportASCII)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExportMAT)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExportIgorText)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExportIgorBinary)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_IgorBinaryWaves)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
