// The lock-in computation of one sweep, per sweep and chunk by chunk, on a
// sequence and a parent trace made from the input. The input starts with a
// flags byte (bit 0 square wave, bit 1 current clamp, bit 2 a second input,
// bit 3 phases in -90..90, bits 4-6 the mode), the cycle (us) and the sample
// interval (ns), cycles to skip and to average, the segments (a count byte,
// then per segment its class, a stored byte and its duration in us), the
// room of the result traces and the chunk size; the rest are the samples.
// Whatever the values, the computation refuses clearly or stays inside its
// tables and the trace buffers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/AmplTree.h"
#include "fuzz/FuzzSupport.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "records/ViveroFile.h"

namespace {

// Sweeps beyond this many samples are valid but too slow for a fuzzing run.
constexpr int64_t kMostSamples = 300000;

// The descriptors outlive a run: each input's trees stay defined until the next call of Trees()
// shuts them down, so they are null only before the first one.
Tree::TreeDescriptor* stimTree = nullptr;
Tree::TreeDescriptor* dataTree = nullptr;
Tree::TreeDescriptor* amplTree = nullptr;

// Gives each input fresh trees by shutting down those of the previous run, then defining them
// again. The data and amplifier trees also go into the shared state, with a new amplifier root;
// the stimulus tree stays here, and its records are handed to the computation as arguments.
void Trees() {
  if (stimTree != nullptr) Tree::Shutdown(stimTree);
  if (dataTree != nullptr) Tree::Shutdown(dataTree);
  if (amplTree != nullptr) Tree::Shutdown(amplTree);
  stimTree = Tree::Define("LockInStim.KD", Stim::Levels, std::span<const int32_t>(Stim::RamSizes, Stim::Levels),
                          std::span<const int32_t>(StimFile::FileSizes, Stim::Levels), StimFile::FileToRam,
                          StimFile::RamToFile, StimFile::RecordInit);
  dataTree = Tree::Define("LockInPul.KD", Vivero::Levels, std::span<const int32_t>(Vivero::RamSizes, Vivero::Levels),
                          std::span<const int32_t>(ViveroFile::FileSizes, Vivero::Levels), ViveroFile::FileToRam,
                          ViveroFile::RamToFile, ViveroFile::RecordInit);
  AmplTree::DefineTree(amplTree);
  StimBase::State.DataFile.ViveroTree = dataTree;
  StimBase::State.DataFile.AmplTree = amplTree;
  StimBase::State.DataFile.AmplRoot = Tree::Create(amplTree, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  Stim::InitModule();
  Vivero::InitModule();
  StimFile::InitModule();
  ViveroFile::InitModule();
  AmplTree::ModuleInit();
  LockIn::InitModules();
  return 0;
}

// Builds a stimulus sequence and a matching sweep, computes the whole sweep, then feeds the same
// samples in chunks. Nothing is compared at the end: a fault shows only as a crash or a sanitizer
// report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  FuzzSupport::Input in{data, size};
  const uint8_t flags = in.Byte();
  // The cycle, the skip and the average go on unchecked, zero and negative values included; of the
  // timing values only the interval is tested below.
  const double cycle = in.Int32() * 1e-6;
  const double interval = in.Int32() * 1e-9;
  const int32_t skip = in.Int32();
  const int32_t average = in.Int32();
  // The remainder is 0 to 8 and the clamp lifts 0 to 1, so the count fits segs: a byte of 17 gives
  // 8 segments, a byte of 9 gives 1.
  const int32_t segments = std::clamp<int32_t>(in.Byte() % 9, 1, 8);
  struct Segment {
    uint8_t cls, stored;
    double duration;
  } segs[8];
  double total = 0.0;
  for (int32_t k = 0; k < segments; ++k) {
    segs[k].cls = static_cast<uint8_t>(in.Byte() % 6);
    segs[k].stored = static_cast<uint8_t>(in.Byte() & 1);
    // The cast to unsigned comes before the remainder so that no duration is negative: -1 becomes
    // 4294967295, leaving 967295 us or about 0.97 s.
    segs[k].duration = (static_cast<uint32_t>(in.Int32()) % 2000000) * 1e-6;
    total += segs[k].duration;
  }
  const int32_t room = static_cast<int32_t>(static_cast<uint32_t>(in.Int32()) % 4096);
  // At least 1, since a chunk of 0 would keep the chunk loop below from advancing.
  const int32_t chunk = std::max<int32_t>(1, static_cast<int32_t>(static_cast<uint32_t>(in.Int32()) % 70000));
  // The interval is tested first, which keeps zero out of the division. At 50000 ns the limit of
  // 300000 samples is reached at 15 s. Leaving here also spares the building of the trees.
  if (!(interval > 0.0) || total / interval > static_cast<double>(kMostSamples)) return 0;

  Trees();
  LockIn::InitModules();
  LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
  // Three bits give 0 to 7, and the remainder folds 5, 6 and 7 back onto 0, 1 and 2.
  s.LMode = static_cast<uint8_t>(((flags >> 4) & 7) % 5);
  s.Calibration = LockInCalc::CalManual;
  s.PhaseRange180 = (flags & 8) != 0;

  void* pool = Tree::Create(stimTree, nullptr);
  auto* seq = static_cast<Stim::StimulationRecord*>(Tree::Create(stimTree, pool));
  seq->SampleInterval = interval;
  seq->NumberSweeps = 1;
  seq->LockInWaves = true;
  auto* ch = static_cast<Stim::ChannelRecord*>(Tree::Create(stimTree, seq));
  ch->DacKind = 1;
  ch->AdcKind = 1;
  ch->LinkedChannel = 1;
  ch->StimToDacFlags = 8;
  // Bit 1 also sets the parent trace's RecordingMode below; the two must change together, or
  // stimulus and trace disagree about the clamp mode.
  ch->AmplMode = (flags & 2) != 0 ? 2 : 1;
  ch->SineWave = (flags & 1) == 0;
  ch->SquareWave = (flags & 1) != 0;
  ch->SineKind = (flags & 1) == 0 ? 2 : 0;
  ch->SquareKind = 2;
  // Both wave shapes get the same cycle and amplitude, so bit 0 changes the shape alone.
  ch->SineCycle = ch->SquareCycle = cycle;
  ch->SineAmplitude = ch->SquarePosAmplitude = 0.01;
  ch->LockInSkip = skip;
  ch->LockInAverage = average;
  ch->LockInVChannel = (flags & 4) != 0 ? 2 : 0;
  ch->OwnSegTime = true;
  ch->Holding = -0.06;
  for (int32_t k = 0; k < segments; ++k) {
    auto* g = static_cast<Stim::StimSegmentRecord*>(Tree::Create(stimTree, ch));
    g->SegmentClass = segs[k].cls;
    g->StoreKind = segs[k].stored != 0 ? Stim::Stored : Stim::NotStored;
    g->Duration = segs[k].duration;
    g->Voltage = k % 2 == 0 ? -0.06 : -0.04;
    g->DeltaTFactor = 1.0;
    g->DeltaVFactor = 1.0;
  }
  auto* entry = static_cast<Stim::ChannelRecord*>(Tree::Create(stimTree, seq));
  entry->AdcKind = 4;
  entry->AdcChannel = LockIn::KindCM;
  entry->LinkedChannel = 1;

  // Segments may all last 0 s; one point is the least, so that the sample vectors are never empty.
  const int32_t points = std::max<int32_t>(1, StimDecode::MaxSweepPoints(seq));
  std::vector<float> samples(static_cast<size_t>(points)), second(static_cast<size_t>(points));
  for (int32_t i = 0; i < points; ++i) {
    // The remaining bytes repeat until the sweep is full. A byte of 0xFF reads as -1 and gives
    // -1e-9, and -1e-3 in the second trace. With no bytes left the samples are zero, which also
    // avoids a remainder by zero.
    const size_t at = in.size == 0 ? 0 : static_cast<size_t>(i) % in.size;
    samples[static_cast<size_t>(i)] = in.size == 0 ? 0.0f : static_cast<float>(static_cast<int8_t>(in.data[at])) * 1e-9f;
    second[static_cast<size_t>(i)] = samples[static_cast<size_t>(i)] * 1e6f;
  }
  void* root = Tree::Create(dataTree, nullptr);
  void* group = Tree::Create(dataTree, root);
  auto* series = static_cast<Vivero::SeriesRecord*>(Tree::Create(dataTree, group));
  // This number, and the parent's AmplIndex of 1, match the SeriesNumber and StateNumber of the
  // amplifier records made below.
  series->AmplStateSeries = 1;
  auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Create(dataTree, series));
  sweep->SweepCount = 1;
  auto* parent = static_cast<Vivero::TraceRecord*>(Tree::Create(dataTree, sweep));
  parent->TraceCount = 1;
  parent->SourceKind = 1;
  parent->SourceChannel = 1;
  parent->DAChannel = 1;
  parent->AmplIndex = 1;
  parent->XInterval = interval;
  parent->RecordingMode = (flags & 2) != 0 ? 4 : 3;
  // The trace borrows the vector's memory, so the vector must not be resized while the computation
  // runs. DataCapacity counts bytes, four per float.
  parent->DataPtr = samples.data();
  parent->DataPoints = parent->DataCount = points;
  parent->DataCapacity = points * 4;
  auto* vmon = static_cast<Vivero::TraceRecord*>(Tree::Create(dataTree, sweep));
  vmon->TraceCount = 2;
  vmon->SourceKind = 1;
  vmon->DataPtr = second.data();
  vmon->DataPoints = vmon->DataCount = points;
  vmon->DataCapacity = points * 4;
  std::vector<std::vector<float>> buffers;
  for (int32_t kind = 1; kind <= 14; ++kind) {
    auto* t = static_cast<Vivero::TraceRecord*>(Tree::Create(dataTree, sweep));
    t->TraceCount = kind + 2;
    t->DataKind = 4;
    t->SourceKind = 4;
    t->SourceNumber = static_cast<int16_t>(kind);
    t->DAChannel = 1;
    // Lengths vary between room and room + 2, so the result traces differ in size. With a room of
    // 0, kinds 3, 6, 9 and 12 get no buffer and a null pointer. Growth of the outer vector moves
    // the inner ones without moving their samples, so earlier DataPtr values stay valid.
    buffers.emplace_back(static_cast<size_t>(room + kind % 3));
    t->DataPtr = buffers.back().empty() ? nullptr : buffers.back().data();
    t->DataPoints = t->DataCount = static_cast<int32_t>(buffers.back().size());
    t->DataCapacity = t->DataPoints * 4;
  }
  auto* as = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(amplTree, StimBase::State.DataFile.AmplRoot));
  as->SeriesNumber = 1;
  auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(amplTree, as));
  state->StateNumber = 1;

  LockInCalc::Compute(seq, ch, ch, series, sweep, parent, false);

  int32_t nonStored[33] = {};
  // The sweep is started only after the setup succeeds, and ContinuousSweepDone runs only when
  // both did; FinishContinuous runs in either case.
  if (LockInCalc::SetupContinuous(seq, nonStored, 32) && LockInCalc::InitContinuousSweep(seq, sweep, series)) {
    for (int32_t k = 1; k <= segments; ++k) {
      int32_t first = 0, count = 0;
      StimDecode::SegmentPoints(1, seq, ch, interval, k, first, count);
      auto* g = static_cast<Stim::StimSegmentRecord*>(Tree::Get(ch, k));
      // The range is cut to the samples that exist, and the last chunk may be shorter. With first
      // 100, count 250, 300 points and a chunk of 120, the calls cover 100 to 219 and 220 to 299.
      for (int32_t a = std::max(first, 0); a < std::min(first + count, points); a += chunk) {
        const int32_t n = std::min({chunk, first + count - a, points - a});
        LockInCalc::ComputeChunk(seq, g, a, n, vmon);
        LockInCalc::ComputeChunk(seq, g, a, n, parent);
      }
      // Clearing in mid-sweep makes any later segments continue from the cleared state.
      if (k == 1) LockInCalc::ClearChunks();
    }
    LockInCalc::ContinuousSweepDone();
  }
  LockInCalc::FinishContinuous();
  // Only the shared state lets go of the trees here; the descriptors stay in the file's variables
  // for the next Trees() to shut down.
  StimBase::State.DataFile.ViveroTree = nullptr;
  StimBase::State.DataFile.AmplTree = nullptr;
  StimBase::State.DataFile.AmplRoot = nullptr;
  return 0;
}
