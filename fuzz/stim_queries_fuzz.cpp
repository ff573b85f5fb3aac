// The stimulus queries on a loaded stimulus tree. The input starts with a
// mode byte (bit 0: a version-8 tree; bit 1: SetLastSegVmemb on every
// channel), a sweep number, a sample index and a trace's DA and AD channel
// bytes; the rest is the tree file. Every query runs on every stimulation,
// channel and segment, for the sweeps 1, 2, N, N + 1 and the input's.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTrees.h"

namespace {

using namespace StimDecode;

// The queries over all sweeps cost about the sweeps times the square of the
// segments; a tree beyond this is valid but too slow for a fuzzing run.
constexpr double kMostWork = 2e6;
// Stimulation() counts this over all channels of a stimulation together, StimulationV8() over the
// stimulation's own segments. Above it the stimulation is left out entirely, its single-sweep
// queries included.
constexpr int32_t kMostSegments = 64;

// The input's header, in the order it is read. Nothing here is range-checked, so the queries meet
// sweep numbers and sample indices that are zero, negative or far past the end.
struct Params {
  uint8_t mode;
  int32_t sweep;
  int32_t index;
  uint8_t daChannel, adChannel;
};

// The cast is unchecked: T has to be the record type one level below the node. Children count from
// 1, so the loops run from 1 up to and including Tree::Entries.
template <typename T>
T* Child(const void* node, int32_t n) {
  return static_cast<T*>(Tree::Get(node, n));
}

// Runs the per-segment queries for one sweep of one channel. The results are dropped, since the
// test is only that each query returns without a fault, also for a sweep the stimulation doesn't
// have.
void Segments(int32_t s, StimulationRecord* st, ChannelRecord* ch) {
  const double si = st->SampleInterval;
  for (int32_t k = 1; k <= Tree::Entries(ch); ++k) {
    StimSegmentRecord* g = Child<StimSegmentRecord>(ch, k);
    SegmentVoltage(s, st, ch, g, ch->Holding);
    SegmentTemplateVoltage(s, st, ch, g, ch->Holding, false);
    SegmentBaseSign(s, st, g);
    SegmentInTemplate(s, st, g);
    SegmentDuration(s, st, ch, g);
    int32_t first = 0, count = 0;
    double duration = 0.0;
    SegmentSamples(s, st, ch, k, first, count);
    SegmentPoints(s, st, ch, si, k, first, count);
    SegmentLength(s, st, ch, si, k, first, duration);
  }
}

void Stimulation(StimulationRecord* st, const Params& p) {
  int32_t segments = 0;
  for (int32_t c = 1; c <= Tree::Entries(st); ++c) {
    ChannelRecord* ch = Child<ChannelRecord>(st, c);
    // Changes the loaded record itself, so it is done before the first query and all of them see
    // the same setting.
    if ((p.mode & 2) != 0) ch->SetLastSegVmemb = true;
    segments += Tree::Entries(ch);
  }
  if (segments > kMostSegments) return;
  // The sweep count comes from the file, so it is held between 1 and MostSweeps; a zero or
  // negative count would otherwise make the work estimate pass for nothing.
  const double sweeps = std::max(1, std::min(st->NumberSweeps, MostSweeps));
  // With 64 segments the factor is 65 * 65 = 4225, so 473 sweeps (1998425) still get the all-sweep
  // queries and 474 (2002650) do not.
  const bool allSweeps = sweeps * (segments + 1.0) * (segments + 1.0) <= kMostWork;
  if (allSweeps) {
    MaxDelaySamples(st);
    MaxSweepPoints(st);
    MaxSweepLength(st);
    PageWidth(st);
    MaxSweepTemplatePoints(st);
    MinSweepTemplatePoints(st);
    PGF_CartoonLength(st);
    TotalSeriesSamples(st);
    TotalSeriesDuration(st);
    MinSweepInterval(st);
  }
  DefPageWidth(st);
  VariableSweepDuration(st);
  const int32_t N = st->NumberSweeps;
  // N + 1 would overflow when the file holds INT32_MAX, so N is then used again. Repeated values,
  // such as N = 1 or 2, only repeat the queries.
  for (int32_t s : {1, 2, N, N < INT32_MAX ? N + 1 : N, p.sweep}) {
    double skipped = 0.0;
    DataDelay(s, st, skipped);
    DelaySamples(s, st);
    SweepLength(s, st);
    SweepTemplatePoints(s, st);
    TotalSweepSamples(s, st);
    MaxCondPoints(s, st);
    for (int32_t c = 1; c <= Tree::Entries(st); ++c) {
      ChannelRecord* ch = Child<ChannelRecord>(st, c);
      ChannelHolding(s, st, ch, ch->Holding);
      ChannelWidth(s, st, ch);
      ChannelPoints(s, st, ch, ch);
      Segments(s, st, ch);
    }
  }
  // These queries take no sweep number, so they stand outside the sweep loop; those that search
  // all sweeps also depend on the work limit.
  for (int32_t c = 1; c <= Tree::Entries(st); ++c) {
    ChannelRecord* ch = Child<ChannelRecord>(st, c);
    GetChannelDASource(ch, st);
    VariableChannelDuration(st, ch);
    if (allSweeps) {
      double low = 0.0, high = 0.0;
      GetVoltRange(st, ch, ch->Holding, low, high);
      GetScanrateRange(st, ch, ch->Holding, low, high);
      GetLeakRange(st, ch, low, high);
      MaxChannelPoints(st, ch, ch);
      MaxChannelTemplatePoints(st, ch);
      MinChannelTemplatePoints(st, ch);
    }
  }
  // The trace belongs to no data tree: only the channels and the sample interval are set and the
  // rest stays zero. The channel bytes may match no channel of the stimulation, hence the null
  // test on the DA source below.
  TraceRecord trace{};
  trace.DAChannel = p.daChannel;
  trace.SourceChannel = p.adChannel;
  trace.XInterval = st->SampleInterval;
  SweepRecord sweep{};
  // SegmentAmplitude takes no sweep number of its own; it gets the input's through this record.
  sweep.SweepCount = p.sweep;
  double value = 0.0;
  char unit[16] = {};
  IndexToAmplitude(&trace, st, 1, p.index, value, unit);
  IndexToAmplitude(&trace, st, p.sweep, p.index, value, unit);
  OldTraceHolding(&trace, p.sweep, st);
  GetTraceADSource(&trace, st);
  if (ChannelRecord* da = GetTraceDASource(&trace, st); da != nullptr) {
    for (int32_t k = 1; k <= Tree::Entries(da); ++k) {
      SegmentAmplitude(&sweep, &trace, st, Child<StimSegmentRecord>(da, k));
    }
  }
}

// In this tree the segments hang directly below the stimulation, with no channel level between, so
// one loop over the children is enough.
void StimulationV8(const StimV8::StimV8Stimulation* st, const Params& p) {
  if (Tree::Entries(st) > kMostSegments) return;
  ViveroV8::ViveroV8Series series{};
  // The upper four mode bits give 0 to 15: mode 0x35 chooses the version-8 tree by bit 0 and
  // recording mode 3.
  series.RecordingMode = static_cast<uint8_t>(p.mode >> 4);
  series.VHold = 0.01;
  const int32_t N = st->NumberSweeps;
  for (int32_t s : {1, 2, N, N < INT32_MAX ? N + 1 : N, p.sweep}) {
    for (int32_t k = 1; k <= Tree::Entries(st); ++k) {
      const auto* g = static_cast<const StimV8::StimV8Segment*>(Tree::Get(st, k));
      StimDecodeV8::SegmentDuration(s, st, g);
      StimDecodeV8::SegmentVoltage(&series, s, st, g);
      int32_t first = 0, count = 0;
      StimDecodeV8::GetSegmentIndex(s, st, k, first, count);
      StimDecodeV8::SegmentPoints(s, st, k, first, count);
    }
    StimDecodeV8::DataDelay(s, st);
    StimDecodeV8::SweepHolding(&series, s, st);
  }
  StimDecodeV8::SeriesHolding(&series);
  StimDecodeV8::GetAdcChannels(st);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzTrees::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  Params p{};
  // The order of these reads is the input's layout. The header takes 1 + 4 + 4 + 1 + 1 = 11 bytes,
  // and what remains in the input is written out as the tree file.
  p.mode = in.Byte();
  p.sweep = in.Int32();
  p.index = in.Int32();
  p.daChannel = in.Byte();
  p.adChannel = in.Byte();
  const bool v8 = (p.mode & 1) != 0;
  // Define and Load must get the same module, and the casts of the root's children below rely on
  // it too.
  const int32_t module = v8 ? FuzzTrees::StimV8 : FuzzTrees::Stim;
  FuzzSupport::Forget();
  FuzzTrees::ResetState(false, false);
  if (!FuzzSupport::WriteFile("stim.tree", in.data, in.size)) return 0;
  Tree::TreeDescriptor* tree = FuzzTrees::Define(module, "FuzzStim.KD", false);
  if (tree == nullptr) return 0;
  void* root = nullptr;
  if (FuzzTrees::Load(module, "stim.tree", tree, root) == 0 && root != nullptr) {
    for (int32_t i = 1; i <= Tree::Entries(root); ++i) {
      if (v8) {
        StimulationV8(static_cast<const StimV8::StimV8Stimulation*>(Tree::Get(root, i)), p);
      } else {
        Stimulation(static_cast<StimulationRecord*>(Tree::Get(root, i)), p);
      }
    }
  }
  // Also reached when the load failed, so the descriptor is released whether or not a root came
  // back.
  Tree::Shutdown(tree);
  return 0;
}
