// The polling thread's input path: one poll of a unit moves the samples the
// unit has ready from its input FIFO into the unit's input ring in the host
// buffer (transfer-size write, FIFO read in blocks of at most 16384 bytes,
// ring bookkeeping). The unit file here answers from memory at memcpy speed,
// so the figure is the driver's own cost; the reference is a memcpy of the
// same bytes in the same run.
//
// Counters: items_per_second is samples per second of the poll;
// "poll/memcpy" is the poll's time per sample divided by memcpy's (target: 3
// or less).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "acquisition/devices/mdk88/Mdk88DeviceSession.h"
#include "acquisition/devices/mdk88/Mdk88GlobalContext.h"
#include "acquisition/devices/mdk88/Mdk88Unit.h"
#include "acquisition/devices/mdk88/Mdk88UnitCommand.h"
#include "acquisition/devices/mdk88/Mdk88UnitSession.h"
#include "platform/HostUnitFile.h"

namespace {

constexpr int32_t kFramesPerPoll = 32768;  // two slots: 128 KB per poll
constexpr int32_t kSlots = 2;

std::vector<uint8_t> Source(1 << 20);
uint64_t Sequence = 0;
int64_t SourceOffset = 0;

int32_t Open(const char*, int32_t* handle) {
  *handle = 1000;  // never a real descriptor
  return 0;
}
int32_t Ok(int32_t) { return 0; }
int64_t Read(int32_t, int64_t position, void* data, int64_t size, int32_t*) {
  if (position == Mdk88Register::kRecording) {
    Sequence += kFramesPerPoll;
    std::memset(data, 0, 16);
    std::memcpy(data, &Sequence, 8);  // little-endian host
    return size;
  }
  if (SourceOffset + size > static_cast<int64_t>(Source.size())) SourceOffset = 0;
  std::memcpy(data, Source.data() + SourceOffset, static_cast<size_t>(size));
  SourceOffset += size;
  return size;
}
int64_t Write(int32_t, int64_t, const void*, int64_t size, int32_t*) { return size; }
void Close(int32_t) {}
const HostUnitFile::Ops kOps = {&Open, &Ok, &Ok, &Read, &Write, &Ok, &Close};

void PollInputVersusMemcpy(benchmark::State& state) {
  Mdk88GlobalContext context;
  Mdk88Unit unit(&context);
  unit.GetUnitCommand()->Open("bench");
  Mdk88UnitStatus* status = unit.GetUnitStatus();
  status->input_fifo_size = 262144;
  status->output_fifo_size = 262144;
  status->sequence_counter_delay = 0;
  Mdk88UnitSession session;
  int64_t offset = Mdk88DeviceSession::DescriptorSize();
  session.SetupOffsets(&unit, &offset, 0, 0);
  std::vector<uint8_t> host(static_cast<size_t>(offset));
  session.SetupPointers(host.data());
  const int32_t in1[1] = {1}, in2[1] = {2}, none[1] = {0};
  if (session.SetupAcquisition(1, in1, in2, none, none, 1, 0) != 0) std::abort();
  Mdk88UnitDescriptor* d = session.GetBuffer()->GetDescriptor();
  std::vector<uint8_t> target(static_cast<size_t>(kFramesPerPoll) * kSlots * 2);

  double pollSeconds = 0, copySeconds = 0;
  int64_t polls = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int32_t clipping = 0;
    if (session.ContinuousPoll(-1, &clipping) != 0) std::abort();
    pollSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    d->input_read_frame = d->input_write_frame;  // the client has taken the frames
    start = std::chrono::steady_clock::now();
    std::memcpy(target.data(), Source.data(), target.size());
    benchmark::DoNotOptimize(target.data());
    copySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++polls;
  }
  const double samples = static_cast<double>(polls) * kFramesPerPoll * kSlots;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["poll_samples_per_s"] = samples / pollSeconds;
  state.counters["memcpy_samples_per_s"] = samples / copySeconds;
  state.counters["poll/memcpy"] = pollSeconds / copySeconds;
}

void BM_PollInputVersusMemcpy(benchmark::State& state) {
  HostUnitFile::Install(&kOps);
  PollInputVersusMemcpy(state);  // the unit and its file are gone before the host's calls return
  HostUnitFile::Install(nullptr);
}

BENCHMARK(BM_PollInputVersusMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
