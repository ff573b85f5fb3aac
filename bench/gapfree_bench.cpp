// Gap-free recording: a series of 8 channels at the fastest sampling
// interval streamed through the temporary stream file with the interface
// closed (the stream's clock jumps one block per pass, so only the program's
// own work is timed): building the stream, the periodic transfer and the
// reading of every dovur. The reference is three plain sequential transfers
// of the same bytes (write, read back, overwrite), which is what the stream
// file undergoes at the least.
//
// Counters: "stream/plain" is the recording throughput (stream bytes per
// second) divided by that of the three plain transfers (target at least
// 0.8); "realtime" is the recorded duration divided by the time it took.
// The argument is the number of sweeps of 10,000 samples per channel.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/GapFree.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/Buffer.h"
#include "base/IOBase.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"

namespace {

constexpr int32_t kChannels = 8, kSamples = 10000;

double virtualNow = 0.0;
double VirtualClock() { return virtualNow; }

struct Env {
  std::string dir;
  StimulationRecord* stim = nullptr;
  Env() {
    Buffer::DefBufferHeap = 16000;
    Buffer::DefBufferHeapMin = 3600;
    Buffer::DefAllocHeapMin = 400;
    StimRun::ModuleInit();
    GapFree::ModuleInit();
    IOBase::Initialize();
    char templ[] = "/tmp/tvnbenchgapXXXXXX";
    if (::mkdtemp(templ) == nullptr) std::abort();
    dir = templ;
    IOBase::SetDirectory(Strings::CStr::Of(dir + "/"));
    Strings::AssignStd(Setup::Settings.TempPath, dir + "/");
    StimBase::StateRecord& s = StimBase::State;
    s.MaxSamplePoints = s.MaxStimPoints = kSamples;
    s.DacsAllocated = 9;
    s.ScratchHeap = Buffer::Create("GapBench.KD", Buffer::OrgHeap);
    if (s.ScratchHeap == nullptr) std::abort();
    for (double& f : VrlBase::DacUnitsPerVolt) f = 3200.0;
    VrlBase::NumberDacChannels = kChannels;  // an interface with eight outputs
    Setup::Settings.HoldOut = -1;
    Q9Types::State.StimDac = -1;
    if (!TreeTools::CreateTrees(s.DataFile)) std::abort();
    TreeDefs::TreeHandle& h = s.DataFile;
    stim = static_cast<StimulationRecord*>(Tree::Create(h.StimTree, h.StimRoot));
    Strings::Assign(stim->EntryName, "Stream");
    stim->SampleInterval = VrlBase::MinSamplingTime;
    stim->SlowSampling = true;  // gap-free
    stim->Checking = true;
    for (int16_t n = 0; n < kChannels; ++n) {
      auto* ch = static_cast<ChannelRecord*>(Tree::Create(h.StimTree, stim));
      ch->DacKind = 1;
      ch->DacChannel = n;
      ch->AdcKind = 1;
      ch->AdcChannel = n;
      ch->DoWrite = true;
      ch->CompressionFactor = 1;
      ch->OwnSegTime = true;
      ch->LeakSize = 1.0;
      ch->LinkedChannel = Tree::GetEntry(ch);
      StimGen::SameInEverySweep(ch) = 1;  // as the validator marks it: generated once
      auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(h.StimTree, ch));
      seg->SegmentClass = Stim::Constant;
      seg->StoreKind = Stim::Stored;
      seg->Voltage = 0.001 * n;
      seg->Duration = kSamples * stim->SampleInterval;
      seg->DeltaVFactor = seg->DeltaTFactor = 1.0;
    }
    StimRun::AqDescrRecord& d = StimRun::AqDescr;
    d.SourceStim = d.Stim = stim;
    d.RunningAverage = 1;
    d.DovurKind = StimRun::MainDovur;
    GapFree::Clock = VirtualClock;
  }
  ~Env() {
    GapFree::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Env& E() {
  static Env env;
  return env;
}

// Streams the series; seconds taken.
double Stream(int32_t sweeps) {
  Env& e = E();
  e.stim->NumberSweeps = sweeps;
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  std::vector<std::vector<int16_t>> input(kChannels, std::vector<int16_t>(kSamples));
  int16_t* buffers[kChannels];
  virtualNow = 0.0;
  const auto start = std::chrono::steady_clock::now();
  if (!GapFree::BuildStimulus()) std::abort();
  const double pass = GapFree::ChannelBlockSize() * e.stim->SampleInterval;
  for (int32_t s = 1; s <= sweeps; ++s) {
    d.SweepNumber = s;
    double t = 0.0;
    if (!GapFree::StartStimulus(t)) std::abort();
    int32_t got = 0;
    while (got < kSamples) {
      virtualNow += pass;
      int32_t available = 0;
      bool running = false, timeout = false;
      if (!GapFree::AvailableSamples(available, running, timeout)) std::abort();
      available = std::min(available, kSamples - got);
      for (int32_t c = 0; c < kChannels; ++c) buffers[c] = input[static_cast<size_t>(c)].data() + got;
      if (!GapFree::ReadSamples(available, buffers, kChannels)) std::abort();
      got += available;
    }
  }
  GapFree::EndOfSeries();
  benchmark::DoNotOptimize(input[0].data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes, reads back and overwrites the same number of bytes in blocks.
double PlainTransfers(int64_t bytes) {
  Env& e = E();
  std::vector<char> block(static_cast<size_t>(kSamples) * 2, 7);
  const std::string path = e.dir + "/plain.bin";
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  for (int pass = 0; pass < 3; ++pass) {
    if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    for (int64_t done = 0; done < bytes; done += static_cast<int64_t>(block.size())) {
      const ssize_t n = pass == 1 ? ::read(fd, block.data(), block.size()) : ::write(fd, block.data(), block.size());
      if (n != static_cast<ssize_t>(block.size())) std::abort();
    }
  }
  ::close(fd);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::remove(path);
  return seconds;
}

void BM_GapFreeStream(benchmark::State& state) {
  const int32_t sweeps = static_cast<int32_t>(state.range(0));
  const int64_t bytes = static_cast<int64_t>(sweeps) * kSamples * kChannels * 2;
  double streamSeconds = 0.0, plainSeconds = 0.0;
  for (auto _ : state) {
    plainSeconds += PlainTransfers(bytes);
    const double s = Stream(sweeps);
    streamSeconds += s;
    state.SetIterationTime(s);
  }
  state.counters["stream/plain"] = plainSeconds / streamSeconds;
  state.counters["realtime"] =
      static_cast<double>(sweeps) * kSamples * E().stim->SampleInterval * state.iterations() / streamSeconds;
  state.counters["stream_MB"] = static_cast<double>(bytes) / 1e6;
}

}  // namespace

BENCHMARK(BM_GapFreeStream)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
