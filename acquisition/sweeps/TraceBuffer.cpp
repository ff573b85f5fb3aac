// TraceBuffer: see TraceBuffer.h.
#include "acquisition/sweeps/TraceBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "acquisition/sweeps/StimRun.h"
#include "base/Encode.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "files/FileIO.h"
#include "numerics/equations/ParserProcs.h"
#include "records/TreeTools.h"
#include "numerics/equations/ParserDialog.h"
#include "records/ForAll.h"
#include "export/base/IgorBinary.h"
#include "hooks/ReplayRoute.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/GraphPoly.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModMenus.h"
#include "analysis/OnlineFit.h"
#include "analysis/OnlineRun.h"
#include "ui/dialogs/InputDialog.h"
#include "base/Buffer.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "base/Strings.h"
#include "numerics/VectorReal.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "files/DataFile.h"
#include "display/oscilloscope/Display.h"
#include "config/Setup.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace TraceBuffer {

// Keeps a fixed set of sample buffers that behave like extra oscilloscope traces, and a running
// mean over the repetitions of a series. Menu commands and events pick a target buffer, pull
// samples from a recorded trace or file, combine them in the buffer's raw block, then refresh its
// limits and display copy through Recalculate. Hide normally comes before a change and Show after
// it, so that drawing is blocked in between. Samples live either in a block allocated here or in
// one lent by a caller, and only the former may be freed. InitModule or ModuleInit must run before
// the buffers are used.
TraceBufferRecord Current[Count] = {};
// Current[b].Samples points at this slot and not at the block itself, so a block that is
// allocated, lent or dropped is seen through Current without updating a second pointer.
float* BufferInstance[Count] = {};
AverageRecord Average{};
bool AverageInitialized = false;
bool BuffersInitialized = false;
// Raised by Hide and lowered by Show or Clear. While it is set, SetupDrawing refuses to prepare a
// buffer, so a half-changed buffer is not drawn through that path.
bool gBlockDrawing = false;
// The selected buffer counted from 0, or -1 for none. ValidTarget turns any other out-of-range
// value into -1, and the commands rely on that check before indexing Current.
int32_t g_Target = -1;
int32_t BufferMenu = 0, ImportMenu = 0, ExportMenu = 0, SourceMenu = 0;
int32_t gFullTraceItem = 0, gClearAllItem = 0, gClearItem = 0, gShowItem = 0, gScaleItem = 0, gEquationItem = 0,
        gImportItem = 0, gExportItem = 0, gAddItem = 0, gSubtractItem = 0, gAccumItem = 0, gDeaccuItem = 0,
        gWith_Marked = 0, gUse_Marked = 0, gAdd_Marked = 0, gSubtr_Marked = 0, gAccum_Marked = 0,
        gDeaccu_Marked = 0, gReplaceTrgItem = 0;
char gMessage[80] = {};

namespace {

// Blocks this module allocated (and must return), per buffer and per
// average entry, with their sizes.
int32_t ownedBytes[Count] = {};
// Average.Entries[i].Block points at slot i, so a block that InitAverage replaces with a larger
// one is picked up by the entry at once.
float* averageBlock[Count] = {};
int32_t averageBytes[Count] = {};

// One sample takes 4 bytes, so a maximum of 1000 samples gives 4000 bytes. A negative maximum
// counts as 0.
int32_t BlockBytes() { return std::max(StimBase::State.MaxSamplePoints, 0) * 4; }

// Gives a block back only when ownedBytes says it was allocated here. A lent block has ownedBytes
// 0, so its pointer is merely dropped and its owner still has to free it.
void ReleaseOwned(int32_t b) {
  if (ownedBytes[b] > 0 && BufferInstance[b] != nullptr) {
    Buffer::Deallocate(StimBase::State.ScratchHeap, ownedBytes[b], BufferInstance[b]);
  }
  BufferInstance[b] = nullptr;
  ownedBytes[b] = 0;
}

// The series is being stopped while the current repetition is read out.
bool seriesStopping = false;

// The samples of a trace: its attached array.
float* SamplesOf(TraceRecord* trace) { return trace == nullptr ? nullptr : trace->DataPtr; }

// The running mean of an entry into its trace: samples, point count and
// zero offset of the repetitions averaged so far.
void ShowMean(TraceRecord* trace, const AverageEntry& entry) {
  float* samples = SamplesOf(trace);
  const float* block = entry.Block == nullptr ? nullptr : *entry.Block;
  int32_t points = entry.MaxEntryPoints;
  // A positive DataCapacity caps the copy: an average of 1500 points shown in a trace with 4000
  // bytes writes 1000 points. Without this the copy could run past the trace's array.
  if (trace->DataCapacity > 0) points = std::min(points, trace->DataCapacity / 4);
  if (samples != nullptr && block != nullptr) {
    VectorReal::Copy(block, samples, points);
    trace->ZeroOffset = entry.Zero;
  }
  // The counts follow the mean even when there was no array or block to copy from, so DataPoints
  // and DataCount stay equal.
  trace->DataPoints = points;
  trace->DataCount = points;
}

// One repetition's contribution of one trace. The entry is the trace's
// position in its sweep (its trace count is a display choice that may be
// anything, "TCOUNT=" of a build instruction); every pass over the sweep's
// traces starts at position 1, which counts the repetition.
void AverageNow(TraceRecord* trace) {
  if (trace == nullptr) return;
  const int32_t position = Tree::GetEntry(trace);
  if (position < 1 || position > Average.Traces) return;
  AverageEntry& entry = Average.Entries[position - 1];
  // Counted before it is known whether the repetition takes part, and only at position 1, so a
  // pass over a sweep with several traces raises Done by one. Callers must therefore pass the
  // sweep's traces from the first one on.
  if (position == 1) ++Average.Done;

  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  bool takesPart = true;
  // Either a break or a stopping series can leave a trace shorter than planned. Only then is its
  // length compared with the points the stimulus calls for; in normal running the trace takes part
  // without this test.
  const bool interrupted = StimBase::State.ProgramStatus == StimBase::StatusBreak || seriesStopping;
  if (interrupted && d.Stim != nullptr) {
    ChannelRecord* da = StimDecode::GetTraceDASource(trace, d.Stim);
    ChannelRecord* ad = StimDecode::GetTraceADSource(trace, d.Stim);
    takesPart = trace->DataPoints == StimDecode::ChannelPoints(d.SweepNumber, d.Stim, da, ad);
  }
  float* samples = SamplesOf(trace);
  float* block = entry.Block == nullptr ? nullptr : *entry.Block;
  // Limits the work to what the average block can hold, and turns a negative point count into 0.
  const int32_t points = std::clamp(trace->DataPoints, 0, entry.Capacity / 4);
  if (!takesPart || samples == nullptr || block == nullptr) {
    // A repetition cut short stays out of the mean, and the trace shows the
    // mean of the repetitions before it: its samples, which the file is
    // about to receive in place of the stored mean, are that mean again.
    // Before any repetition was averaged the trace keeps what arrived.
    if (entry.MaxEntryPoints > 0) {
      ShowMean(trace, entry);
    }
    return;
  }
  // The longest repetition so far sets how much of the mean ShowMean writes back. A value of 0
  // also means that nothing has been averaged yet, which the branch for a skipped repetition
  // depends on.
  entry.MaxEntryPoints = std::max(entry.MaxEntryPoints, points);
  entry.Points = points;
  // The first repetition is the mean by itself: it is copied into the block, and the trace and its
  // AverageCount stay as they are.
  if (Average.Done <= 1) {
    VectorReal::Copy(samples, block, points);
    entry.Zero = trace->ZeroOffset;
    return;
  }
  // With Done = 4, the old mean gets weight 0.75 and the new samples 0.25: an old mean of 2.0 and
  // a new sample of 6.0 give 1.5 + 1.5 = 3.0. The zero offset is weighted in the same way, so it
  // stays in step with the samples.
  const double done = Average.Done;
  const double f = (done - 1.0) / done;
  entry.Zero = entry.Zero * f + trace->ZeroOffset / done;
  VectorReal::Scale(block, block, points, f, 0.0);
  VectorReal::ScaleAndAdd(samples, block, block, points, 1.0 / done);
  // The mean goes back into the trace, so whatever stores or shows the trace after this gets the
  // average and not the single repetition.
  VectorReal::Copy(block, samples, points);
  trace->ZeroOffset = entry.Zero;
  // Raised only when a repetition was merged into an existing mean. FinishedAverage reads this
  // count to decide whether a broken series left a usable average.
  ++trace->AverageCount;
}

// Positions count from 1, as in the loops that call this. The result is null when there is no
// current sweep, and callers stop at the first null.
TraceRecord* SweepTrace(int32_t position) {
  SweepRecord* sweep = StimRun::AqDescr.Sweep;
  return sweep == nullptr ? nullptr : static_cast<TraceRecord*>(Tree::Get(sweep, position));
}

// Does nothing while the series is stored, because StoreAveraged then averages each trace as it is
// handed over. Doing both would count every repetition twice.
void AverageInRAM() {
  if (StimRun::AqDescr.StoreSeries) return;
  for (int32_t i = 1; i <= Average.Traces; ++i) {
    TraceRecord* trace = SweepTrace(i);
    if (trace == nullptr) break;
    AverageNow(trace);
  }
}

}  // namespace

// ---- lookups ----

bool Invalid(int32_t b) { return static_cast<uint32_t>(b) >= static_cast<uint32_t>(Count); }
// An invalid buffer maps to 0, below the trace numbers that DisplayPoints accepts, so a bad index
// does not land on another buffer's display entry.
int32_t Index(int32_t b) { return Invalid(b) ? 0 : b + FirstTraceCount; }
// The reverse of Index. It gives -1 for a trace number that belongs to no buffer, which NoData and
// Invalid then reject, so callers can chain them without a check of their own.
int32_t Target(int32_t t) { return t >= FirstTraceCount && t < FirstTraceCount + Count ? t - FirstTraceCount : -1; }

bool NoData(int32_t b) {
  // The range test has to come first: the later terms index Current and follow two pointers, and
  // are reached only when the terms before them passed.
  return Invalid(b) || Current[b].Points <= 0 || Current[b].Samples == nullptr || *Current[b].Samples == nullptr;
}

TraceRecord* Trace(int32_t b) { return NoData(b) ? nullptr : &Current[b].Trace; }
float* Data(int32_t b) { return NoData(b) ? nullptr : *Current[b].Samples; }

StimBase::TraceDisplayEntry& MyDisplay(int32_t b) { return StimBase::State.TraceDisplay[Index(b)]; }

bool Visible(int32_t t) {
  if (t < 0 || t >= StimBase::TraceDisplaySlots) return false;
  // An ordinary trace number becomes -1 in Target and so counts as having no data. A buffer needs
  // both samples and the lowest DrawKind bit to be visible.
  return !NoData(Target(t)) && (Setup::Settings.DrawKind[t] & 1) != 0;
}

int32_t VisibleTBuffers() {
  int32_t n = 0;
  for (int32_t b = 0; b < Count; ++b) n += Visible(Index(b)) ? 1 : 0;
  return n;
}

// Returns how many held samples to use and where they start. With an interval of 0.001, a window
// from 0.010 to 0.020 and FirstPoint 0, start is 10 and end is 21, giving 11 samples from index
// 10. If only 15 samples are held, the result is 5 from index 10.
int32_t DisplayPoints(int32_t t, int32_t& first) {
  first = 0;
  if (t < 1 || t > 36) return 0;
  const StimBase::TraceDisplayEntry& entry = StimBase::State.TraceDisplay[t];
  const TraceRecord* held = entry.Trace;
  if (held == nullptr) return 0;
  const int32_t offset = std::max(entry.FirstPoint, 0);
  if (Setup::Settings.TBufFullTrace) {
    first = offset;
    return held->DataCount;
  }
  const double dx = held->XInterval;
  // Written as a negated comparison so that a NaN interval is refused along with zero and negative
  // ones, before it is used as a divisor.
  if (!(dx > 0.0)) return 0;
  // The samples inside the window and inside the trace: a window that
  // starts before the trace or runs past its end gives only what it holds.
  const int64_t start = static_cast<int64_t>(LongMath::ToInt32Sat(std::round(entry.XLeft / dx))) - offset;
  const int64_t end = start + LongMath::ToInt32Sat(std::round((entry.XRight - entry.XLeft) / dx)) + 1;
  const int64_t from = std::max<int64_t>(start, 0);
  const int64_t to = std::min<int64_t>(end, held->DataCount);
  if (from >= to) return 0;
  first = static_cast<int32_t>(from);
  return static_cast<int32_t>(to - from);
}

bool InDisplay(int32_t b, int32_t& first, int32_t& count) {
  first = 0;
  count = 0;
  if (!Visible(Index(b))) return false;
  count = DisplayPoints(Index(b), first);
  return true;
}

// The raw block is copied into the display block and the filter runs on that copy only, so the
// buffer's own samples stay unfiltered for later arithmetic. The copy is limited to the smaller of
// the buffer's points and the display block's capacity.
void FilterTraceBuffer(int32_t b) {
  if (Invalid(b)) return;
  TraceBufferRecord& buffer = Current[b];
  float* source = buffer.Samples == nullptr ? nullptr : *buffer.Samples;
  if (source == nullptr || buffer.Trace.DataPtr == nullptr) return;
  const int32_t points = std::clamp(buffer.Points, 0, buffer.Trace.DataCapacity / 4);
  VectorReal::Copy(source, buffer.Trace.DataPtr, points);
  buffer.Trace.DataCount = points;
  (void)DataFile::ApplyFilterToTrace(&buffer.Trace);  // fails only for a nil trace
}

// Makes a fresh, filtered display copy of the buffer and ties it to the display slot. It is false
// for an empty buffer or when the display block could not be had. Each call copies the samples
// again, so calling it after a change is what makes the change visible.
bool Loaded(int32_t t) {
  const int32_t b = Target(t);
  if (NoData(b)) return false;
  TraceBufferRecord& buffer = Current[b];
  int32_t bytes = 0;
  if (!Display::AllocateTempBuffer(t, bytes)) return false;
  StimBase::TraceDisplayEntry& entry = StimBase::State.TraceDisplay[t];
  if (entry.Samples != nullptr) {
    entry.Trace = &buffer.Trace;
    entry.FirstPoint = 0;
  }
  // This may still be null although the function returns true. FilterTraceBuffer then does
  // nothing, and DisplaySamples tests DataPtr for this reason.
  buffer.Trace.DataPtr = entry.Samples;
  buffer.Trace.DataCapacity = bytes;
  buffer.Trace.DataFirst = 0;  // the copy starts at the buffer's first sample
  buffer.Trace.TraceCount = t;
  FilterTraceBuffer(b);
  return true;
}

bool SetupDrawing(int32_t b) { return !gBlockDrawing && Loaded(Index(b)); }

// Finds a sample by its offset from the left edge of the window. With XLeft 0.010, an interval of
// 0.001 and offset 5, the index is 15 and the time 0.015. The time is set before the range check,
// so it is available even when the result is null because the point lies outside the data.
float* Data(int32_t b, int32_t offset, double& time) {
  time = 0.0;
  if (NoData(b)) return nullptr;
  const TraceBufferRecord& buffer = Current[b];
  const double dx = buffer.Trace.XInterval;
  if (!(dx > 0.0) || buffer.Trace.DataPtr == nullptr) return nullptr;
  const int64_t i = static_cast<int64_t>(LongMath::ToInt32Sat(std::round(MyDisplay(b).XLeft / dx))) + offset;
  time = static_cast<double>(i) * dx;
  const int32_t held = std::min(buffer.Points, buffer.Trace.DataCapacity / 4);
  if (i < 0 || i >= held) return nullptr;
  return buffer.Trace.DataPtr + i;
}

double Value(int32_t b, int32_t offset, double& time) {
  const float* p = Data(b, offset, time);
  return p == nullptr ? LongMath::NaN : static_cast<double>(*p);
}

// ---- contents ----

void Set(int32_t n, TraceRecord* trace, float* data) {
  if (Invalid(n)) return;
  ReleaseOwned(n);
  TraceBufferRecord& buffer = Current[n];
  buffer.Samples = &BufferInstance[n];
  if (trace == nullptr || data == nullptr) {
    buffer.Points = 0;
    buffer.Trace = TraceRecord{};
    return;
  }
  buffer.Trace = *trace;
  buffer.Trace.TraceCount = Index(n);
  buffer.Points = trace->DataPoints;
  buffer.Capacity = std::max(trace->DataPoints, 0) * 4;
  BufferInstance[n] = data;
}

// Returns a block that this module owns and that fits the current maximum trace length. A block
// that is too small, or one that was lent, is replaced and its contents are not carried over. The
// new block is not zeroed here; AllocTarget does that.
float* OwnBlock(int32_t n) {
  if (Invalid(n)) return nullptr;
  const int32_t bytes = BlockBytes();
  if (ownedBytes[n] < bytes) {
    ReleaseOwned(n);
    Buffer::Allocate(StimBase::State.ScratchHeap, bytes, BufferInstance[n]);
    if (BufferInstance[n] == nullptr) return nullptr;
    ownedBytes[n] = bytes;
  }
  Current[n].Samples = &BufferInstance[n];
  Current[n].Capacity = ownedBytes[n];
  return BufferInstance[n];
}

// ---- trace menus ----

uint8_t TraceSelectionToTraceCount(uint8_t entry) {
  const int32_t shown = Setup::Settings.ShownTraces;
  int32_t t = entry + 1;
  if (t > shown) t = 32 - shown + entry;
  return static_cast<uint8_t>(std::clamp(t, 0, 255));
}

// The way back from a trace number to a menu entry: with 16 shown traces, trace 33 gives 33 - 32 +
// 16 = 17. An ordinary trace beyond the shown ones has no entry and falls back to entry 0.
uint8_t TraceCountToTraceSelection(int32_t t) {
  const int32_t shown = Setup::Settings.ShownTraces;
  int32_t entry = 0;
  if (t >= 1 && t <= shown) {
    entry = t - 1;
  } else if (t > 32) {
    entry = t - 32 + shown;
  }
  return static_cast<uint8_t>(std::clamp(entry, 0, 255));
}

// ---- running average ----

bool InitAverage(int32_t count, bool continuous) {
  // Averaging is switched off first and on again only at the very end, so a refused sweep or a
  // failed allocation leaves it off.
  Average.Active = false;
  Average.Target = 0;
  Average.Traces = 0;
  Average.MaxPoints = 0;
  // The entries are tied to their block slots once. Shutdown and InitModule clear the entries and
  // this flag together, so that the pointers are set again on the next call.
  if (!AverageInitialized) {
    for (int32_t i = 0; i < Count; ++i) {
      AverageEntry& entry = Average.Entries[i];
      entry.Capacity = BlockBytes();
      entry.Points = 0;
      entry.MaxEntryPoints = 0;
      entry.Zero = 0.0;
      entry.Block = &averageBlock[i];
    }
    AverageInitialized = true;
  }
  const StimRun::AqDescrRecord& d = StimRun::AqDescr;
  // A single repetition, a continuous run or an irregular series needs no averaging. That is a
  // success, with Active left false.
  if (continuous || !d.RegularSeries || count <= 1) return true;

  Average.Traces = d.Sweep == nullptr ? 0 : Tree::Entries(d.Sweep);
  if (Average.Traces < 1 || Average.Traces > Count) {
    Strings::Assign(gMessage, "Running Average cannot handle more than ");
    Decode::Integer(Count, gMessage, 0);
    Strings::Concat(gMessage, " traces and leaks!");
    Alert::OK(gMessage);
    return false;
  }
  Average.MaxPoints = StimDecode::MaxSweepPoints(d.SourceStim);
  Average.Target = count;
  Average.Done = 0;
  const int32_t bytes = BlockBytes();
  for (int32_t i = 0; i < Average.Traces; ++i) {
    AverageEntry& entry = Average.Entries[i];
    // Blocks are kept from one series to the next and replaced only when the maximum trace length
    // has grown.
    if (averageBytes[i] < bytes) {
      if (averageBlock[i] != nullptr) Buffer::Deallocate(StimBase::State.ScratchHeap, averageBytes[i], averageBlock[i]);
      averageBytes[i] = 0;
      Buffer::Allocate(StimBase::State.ScratchHeap, bytes, averageBlock[i]);
      if (averageBlock[i] == nullptr) {
        TermIO::WriteAlertLine("## Average buffer could not be allocated! ##");
        return false;
      }
      averageBytes[i] = bytes;
    }
    entry.Capacity = bytes;
    entry.Points = 0;
    entry.MaxEntryPoints = 0;
    entry.Zero = 0.0;
    // The whole block is zeroed, not just the points in use, because a later repetition may be
    // longer than the first and is then mixed with whatever lies behind it.
    VectorReal::Set(averageBlock[i], bytes / 4, 0.0);
  }
  Average.Active = true;
  return true;
}

// While the series is stored, this call does the averaging itself and must be made once for each
// trace, in sweep order. It is true from the second repetition on. Otherwise the averaging
// happened in StillAveraging, and the result only says whether there has been a repetition.
bool StoreAveraged(TraceRecord* trace) {
  if (!Average.Active) return false;
  if (StimRun::AqDescr.StoreSeries) {
    AverageNow(trace);
    return Average.Done > 1;
  }
  return Average.Done > 0;
}

// Not a plain query: when the series is not stored, each call merges the current sweep into the
// mean. Call it once per repetition. With a target of 3 it returns true after the first and second
// repetition and false after the third.
bool StillAveraging() {
  if (!Average.Active) return false;
  AverageInRAM();
  return Average.Done < Average.Target;
}

int32_t AverageCount() { return Average.Done; }

void SetSeriesStopping(bool stopping) { seriesStopping = stopping; }

// Settles what a broken series leaves behind. The sweep counts as complete only if each of its
// traces holds the mean of at least two repetitions, with extra conditions for leak traces. It
// acts only after a break, with averaging active and beyond the first sweep.
void FinishedAverage() {
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  if (!Average.Active || StimBase::State.ProgramStatus != StimBase::StatusBreak || d.SweepNumber <= 1) return;
  bool complete = true;
  bool leaksBefore = false;
  bool anyLeak = false;
  if (d.Stim != nullptr && d.Stim->NumberLeaks > 0) {
    leaksBefore = d.DovurKind == StimRun::LeakBeforeMain;
    anyLeak = d.DovurKind == StimRun::LeakBeforeMain || d.DovurKind == StimRun::LeakAfterMain;
  }
  for (int32_t i = 1; i <= Average.Traces; ++i) {
    TraceRecord* trace = SweepTrace(i);
    if (trace == nullptr) break;
    if (trace->AverageCount < 2) {
      complete = false;
    } else if ((trace->DataKind & 2) != 0) {
      TraceRecord* main = nullptr;
      // Evaluated only while complete is still true, since the assignment below would otherwise
      // overwrite a failure found on an earlier trace.
      if (leaksBefore && complete && Display::GetLeakToMainTrace(trace, main) && main != nullptr) {
        complete = main->AverageCount > 1;
      }
      if (anyLeak) complete = complete && d.LeakIndex > 1;
    }
  }
  d.SweepComplete = complete;
  if (complete) {
    // The sweep holds the mean of the repetitions that ran in full, whatever
    // the repetition cut short by the break left in its traces.
    for (int32_t i = 1; i <= Average.Traces; ++i) {
      TraceRecord* trace = SweepTrace(i);
      if (trace == nullptr) break;
      ShowMean(trace, Average.Entries[i - 1]);
    }
  }
  // From here on StoreAveraged and StillAveraging return false until InitAverage starts a new
  // average.
  Average.Active = false;
}

// ---- lifecycle ----

// ---- commands ----

namespace {

bool ValidTarget() {
  if (Invalid(g_Target)) {
    g_Target = -1;
    return false;
  }
  return true;
}

// True for a lent block as well. Commands that write into a buffer therefore also test ownedBytes
// for 0 and then have AllocTarget put an own block in its place.
bool Allocated(int32_t b) { return !Invalid(b) && BufferInstance[b] != nullptr; }

// The buffer's own sample block without reallocating (nil when none).
float* Block(int32_t b) { return Allocated(b) ? BufferInstance[b] : nullptr; }

// The usable points, never more than the block holds: 1500 points with a capacity of 4000 bytes
// give 1000. The buffer number is not checked here, so callers must have validated it.
int32_t Points(int32_t b) {
  return std::clamp(Current[b].Points, 0, std::max(Current[b].Capacity, 0) / 4);
}

void AlertLine(const char* text) { TermIO::WriteAlertLine(Strings::CStr::Z(text)); }

void NumberedText(char* text, int32_t capacity, const char* head, int32_t n, const char* tail) {
  Strings::Str t(text, capacity);
  Strings::Assign(t, Strings::CStr::Z(head));
  Decode::Integer(n, t, 0);
  Strings::Concat(t, Strings::CStr::Z(tail));
}

TreeDefs::TreeHandle& Replay() { return StimBase::State.DataFile; }

TraceRecord* SelectedTrace() {
  TreeDefs::TreeHandle& h = Replay();
  return h.TargetLevel == 4 ? h.Trace : nullptr;
}

// The samples of a trace taken whole when the display holds only a part.
std::vector<float> wholeTrace;

// The samples of the trace to use and their count.
const float* GotTraceData(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, int32_t& n) {
  n = 0;
  float* samples = Display::GetTraceData(series, sweep, trace, true);
  if (samples == nullptr) return nullptr;
  int32_t first = 0;
  const int32_t t = trace->TraceCount;
  // The window applies only if the display slot holds this very trace and these very samples.
  // Otherwise its edges would belong to another trace, and the whole trace is taken.
  const bool shown = t >= 1 && t < StimBase::TraceDisplaySlots && StimBase::State.TraceDisplay[t].Trace == trace &&
                     StimBase::State.TraceDisplay[t].Samples == samples;
  if (Setup::Settings.TBufFullTrace || !shown) {
    // The whole trace from its first sample, as far as the buffer holds it.
    // The display may hold another page of a long trace (or only a part):
    // then the samples are read as the display would show them.
    n = std::min(std::max(trace->DataPoints, 0), Current[g_Target].Capacity / 4);
    // The samples at hand serve directly if they start at the trace's first point and reach far
    // enough. This spares a second read of a trace that is already loaded in full.
    if (trace->DataFirst == 0 && trace->DataCount >= n) return samples;
    wholeTrace.assign(static_cast<size_t>(std::max(n, 0)), 0.0F);
    if (n < 1 || !Display::ReadSamples(sweep, trace, 0, n, wholeTrace.data())) {
      n = 0;
      return nullptr;
    }
    return wholeTrace.data();
  }
  // A window that misses the trace gives 0 points, which Process reports as an error.
  n = std::min(DisplayPoints(t, first), Current[g_Target].Capacity / 4);
  return samples + first;
}

// Keeps the buffer as the mean of k traces. With k = 3, a mean of 2.0 and a sample of 6.0, the
// buffer becomes 2.0 x 0.75 + 6.0 x 0.25 = 3.0 and k becomes 4. With k = 0 the source is added to
// what the buffer holds, so it should have been zeroed.
void AccumulateRealData(float* buffer, const float* source, int32_t n, int32_t& k) {
  const int32_t before = k;
  ++k;
  if (before == 0) {
    VectorReal::Add(buffer, source, buffer, n);
  } else {
    VectorReal::Scale(buffer, buffer, n, static_cast<double>(before) / (before + 1), 0.0);
    VectorReal::ScaleAndAdd(source, buffer, buffer, n, 1.0 / (before + 1));
  }
}

void DeaccumulateRealData(float* buffer, const float* source, int32_t n, int32_t& k) {
  if (k == 0) return;
  if (k == 1) {
    VectorReal::Subtract(source, buffer, buffer, n);
  } else {
    VectorReal::ScaleAndAdd(source, buffer, buffer, n, -1.0 / k);
    VectorReal::Scale(buffer, buffer, n, static_cast<double>(k) / (k - 1), 0.0);
  }
  --k;
}

void FileName(Strings::CStr path, Strings::Str name) {
  Strings::Text<256> base;
  IOBase::ExtractNameFromPath(path, base);
  IOBase::StripExtension(base);
  Strings::Assign(name, base);
}

// The folder of the data file ("" when hidden or none).
void GetPath(Strings::Str path) {
  Strings::Clear(path);
  TreeDefs::TreeHandle& h = Replay();
  if (!h.DataFileRec.isOpen || h.DataFileName[0] == 0 || FileIO::IsHidden(h.DataFileName, false)) return;
  IOBase::ExtractPath(h.DataFileName, path);
}

// Reads one number per line until an empty line, the end of the file or a full array. It returns
// the number of values, or -1 after an alert, in which case the values already read must not be
// used.
int32_t ReadAscii(IOBase::ByteFile& file, float* values, int32_t capacity) {
  int32_t n = 0;
  while (n < capacity) {
    char line[256] = {};
    int32_t count = sizeof(line) - 1;
    if (!IOBytes::ReadLine(file, count, line)) {
      // Reaching the end with characters in hand is not the end yet: the last line may lack a line
      // break and is still converted.
      if (IOBase::Result == IOBase::EndOfFile && count == 0) break;
      if (IOBase::Result != IOBase::EndOfFile) {
        DataFile::IOError("Error reading file", true);
        return -1;
      }
    }
    line[std::clamp(count, 0, 255)] = 0;
    if (line[0] == 0) break;
    double v = 0.0;
    // The text reader takes "NaN" and "Inf", and numbers beyond the range of
    // a 32-bit sample: none of them is a sample the buffer can add up.
    if (Encode::Engineering(Strings::CStr::Z(line), v) != -1 || !std::isfinite(static_cast<float>(v))) {
      char text[64] = {};
      NumberedText(text, sizeof(text), "Conversion error in line ", n, "");
      Alert::OK(text);
      return -1;
    }
    values[n++] = static_cast<float>(v);
  }
  return n;
}

// A file shorter than the array is normal, so reaching its end is no error. Bytes that do not fill
// a whole sample are dropped: 10 bytes give 2 values.
int32_t ReadBinary(IOBase::ByteFile& file, float* values, int32_t capacity) {
  int32_t count = capacity * 4;
  if (!IOBytes::Read(file, count, values) && IOBase::Result != IOBase::EndOfFile) {
    DataFile::IOError("Error reading file", true);
    return -1;
  }
  return std::max(count, 0) / 4;
}

// Only waves of 4-byte reals are accepted, as they go into the sample array without conversion.
// Each failure has its own message, and all of them return -1 like the other readers.
int32_t ReadIgor(IOBase::ByteFile& file, float* values, int32_t capacity) {
  int32_t points = 0;
  const int32_t result = IgorBinary::ReadIgorData(file, values, IgorBinary::TypeReal4, capacity, points);
  switch (result) {
    case 0: return points;
    case -1: Alert::OK("This IGOR-wave has an unknown format"); break;
    case -2: Alert::OK("This IGOR-wave has an unknown data format"); break;
    case -3: Alert::OK("This IGOR-wave is not of type 4-byte real (float)"); break;
    case -4: Alert::OK("Parameter error reading IGOR-wave"); break;
    default: DataFile::IOError("Error reading wave", true); break;
  }
  return -1;
}

bool ExportAscii(Strings::CStr path, const float* samples, int32_t n) {
  return FileIO::WriteChosenFile(path, [&](IOBase::ByteFile& file) {
    for (int32_t i = 0; i < n; ++i) {
      char text[32] = {};
      Decode::Scientific(samples[i], text, 20);  // 14 significant digits
      const char* start = text;
      while (*start == ' ') ++start;
      int32_t count = static_cast<int32_t>(std::strlen(start));
      if (!IOBytes::WriteLine(file, count, start)) return false;
    }
    return true;
  });
}

bool ExportBinary(Strings::CStr path, const float* samples, int32_t n, double factor) {
  // Scaling goes into a separate array so that the export leaves the buffer's own samples alone.
  std::vector<float> scaled(static_cast<size_t>(n));
  VectorReal::Scale(samples, scaled.data(), n, factor, 0.0);
  return FileIO::WriteChosenFile(path, [&](IOBase::ByteFile& file) {
    int32_t bytes = n * 4;
    const int32_t asked = bytes;
    // An empty export succeeds without a write. Otherwise a write that reports success but fewer
    // bytes than asked still counts as a failure.
    return n == 0 || (IOBytes::Write(file, bytes, scaled.data()) && bytes == asked);
  });
}

// The samples the binary, template and Igor exports write: the display copy
// (filtered) when it can be had, else the raw samples.
const float* DisplaySamples(int32_t b) {
  // Loaded rebuilds the display copy, so an export carries the buffer's present contents even if
  // it has not been drawn since the last change.
  if (Loaded(Index(b)) && Current[b].Trace.DataPtr != nullptr) return Current[b].Trace.DataPtr;
  return Data(b);
}

// Data traces are loaded with the trace buffer of their row subtracted
// (while "Subtract Trace Buffers" is on): when buffer n changes, the display
// forgets the loaded traces that subtract it, so their next draw loads them
// again with the buffer as it is now.
void ForgetSubtractingTraces(int32_t n) {
  if (!Setup::Settings.SubTBuffers) return;
  for (int32_t c = 1; c <= 32; ++c) {
    // Bits 11 to 13 of DrawKind hold the buffer number plus one, with 0 for none. A DrawKind of
    // 2048 gives 2048 >> 11 = 1, so that trace subtracts buffer 0.
    if (static_cast<int32_t>((Setup::Settings.DrawKind[c] >> 11) & 7u) == n + 1) Display::FlushTrace(c);
  }
}

}  // namespace

// Empties a buffer but keeps its own block for reuse. Without full, the name, the source choice
// and the last import name survive, so clearing a buffer does not lose the user's settings.
void Init(int32_t n, bool full) {
  if (Invalid(n)) return;
  ForgetSubtractingTraces(n);
  TraceBufferRecord& b = Current[n];
  b.Samples = &BufferInstance[n];
  if (ownedBytes[n] == 0) BufferInstance[n] = nullptr;  // a lent block is given back
  b.Capacity = ownedBytes[n] > 0 ? ownedBytes[n] : BlockBytes();
  b.Points = 0;
  b.AccumulationCount = 0;
  b.EventBusy = b.ScaleSource = false;
  b.Trace = TraceRecord{};
  TreeTools::InitializeTrace(&b.Trace, 0);
  b.Operation = OpNone;
  b.Error = false;
  // Zeroing is needed because Add, Accumulate and Import sum onto what is in the block; old
  // samples would turn up in the next result.
  if (BufferInstance[n] != nullptr) std::fill(BufferInstance[n], BufferInstance[n] + b.Capacity / 4, 0.0F);
  if (full) {
    b.SourceItem = 1;
    NumberedText(b.Name, sizeof(b.Name), "TraceBuffer_", n + 1, "");
    b.ImportName[0] = 0;
  }
}

bool AllocTarget(int32_t n) {
  if (Invalid(n)) return false;
  float* block = OwnBlock(n);
  if (block == nullptr) {
    AlertLine("## TraceBuffer could not be allocated! ##");
    return false;
  }
  std::fill(block, block + Current[n].Capacity / 4, 0.0F);
  return true;
}

void InitContext() {
  // The guard keeps a second call from wiping buffers already in use. Only the first buffer gets
  // its block here; the others get theirs when they are selected or written to.
  if (BuffersInitialized) return;
  for (int32_t n = 0; n < Count; ++n) Init(n, true);
  BuffersInitialized = true;
  g_Target = 0;
  (void)AllocTarget(0);  // a buffer that cannot be allocated is said in the Notebook; the others stay usable
}

void DoSelectTarget(int32_t t, bool activate) {
  g_Target = Invalid(t) ? -1 : t;
  if (!activate || g_Target < 0) return;
  // a buffer that cannot be allocated is said in the Notebook; its data then stays empty
  if (!Allocated(t) || ownedBytes[t] == 0) (void)AllocTarget(t);
  if (Current[t].Points <= 0) Init(t, false);
}

void SelectTarget(int32_t item) {
  // Menu items count from 1 and buffers from 0. Picking the buffer that is already selected leaves
  // its block and contents untouched.
  const bool checked = item - 1 == g_Target;
  DoSelectTarget(item - 1, !checked);
  UpdateMenu();
}

// Must run before the samples change, while the display still has the old ones to draw with. The
// block on drawing stays until Show or Clear lifts it.
void Hide() {
  if (ValidTarget() && !NoData(g_Target)) {
    TreeDefs::TreeHandle& h = Replay();
    Display::DrawTBuffer(h.Series, h.Sweep, Index(g_Target), true);
  }
  gBlockDrawing = true;
  Display::MarkForUpdate();
}

void Show() {
  // Lifted before the redraw below, since SetupDrawing refuses as long as the flag is set.
  gBlockDrawing = false;
  if (ValidTarget() && !NoData(g_Target)) {
    (void)Loaded(Index(g_Target));  // FALSE for an empty buffer or no display memory: nothing is then shown from it
    TreeDefs::TreeHandle& h = Replay();
    Display::DrawTBuffer(h.Series, h.Sweep, Index(g_Target), false);
  }
  Display::MarkForUpdate();
}

void Clear() {
  if (!ValidTarget()) return;
  Hide();
  // An emptied buffer has nothing to show, so there is no Show call here to lift the block that
  // Hide set.
  gBlockDrawing = false;
  Init(g_Target, false);
  StimBase::TraceDisplayEntry& entry = MyDisplay(g_Target);
  // The display entry still points at this buffer's trace record. Without this, DisplayPoints
  // would go on treating the cleared buffer as a loaded trace.
  entry.Trace = nullptr;
  entry.FirstPoint = -1;
  UpdateMenu();
}

void ClearAll() {
  const int32_t old = g_Target;
  for (int32_t b = 0; b < Count; ++b) {
    // Clear works on the target, so each buffer is selected in turn. Activating also allocates its
    // block if it has none. The earlier target is put back afterwards without activating it.
    DoSelectTarget(b, true);
    Clear();
  }
  DoSelectTarget(old, false);
  UpdateMenu();
}

// Changes the samples in place, so repeated calls build up: a factor of 2 applied twice gives 4.
// Factor and offset are remembered in the settings even if the buffer has no block, and Scale
// offers them the next time.
void ScaleTarget(double factor, double offset) {
  if (!ValidTarget()) return;
  const int32_t t = g_Target;
  Setup::Settings.TBufFactor[t] = factor;
  Setup::Settings.TBufOffset[t] = offset;
  float* data = Block(t);
  if (data == nullptr) return;
  Hide();
  VectorReal::Scale(data, data, Points(t), factor, offset);
  Recalculate();
  Show();
}

void Scale() {
  if (!ValidTarget()) return;
  const int32_t t = g_Target;
  char title[64] = {};
  NumberedText(title, sizeof(title), "Apply to Trace Buffer ", t + 1, ":");
  double factor = Setup::Settings.TBufFactor[t];
  double offset = Setup::Settings.TBufOffset[t];
  if (InputDialog::Two(Strings::CStr::Z(title), "Scale Factor:", &factor, InputDialog::KindReal64, "Offset:", &offset,
                       InputDialog::KindReal64)) {
    ScaleTarget(factor, offset);
  }
}

// Leaves the buffer hidden after the computation: the caller has to follow with Show, as
// DoEquation does. The modal flag only decides whether missing data is said in an alert box or in
// the Notebook.
void ApplyEquation(bool modal) {
  if (!ValidTarget()) return;
  const int32_t t = g_Target;
  if (NoData(t)) {
    char text[64] = {};
    NumberedText(text, sizeof(text), "No data available in Trace Buffer ", t + 1, ".");
    if (modal) {
      Alert::OK(text);
    } else {
      AlertLine(text);
    }
    return;
  }
  Hide();
  TraceBufferRecord& b = Current[t];
  char error[80] = {};
  OnlineFit::ComputeTraceEquation(Replay().Sweep, b.Trace.XStart, b.Trace.XInterval, Points(t), 0, Block(t),
                                  Strings::CStr::Z(Setup::Settings.TBufEquation[t]),
                                  ParserProcs::Offline_TraceCountToDataAdr, error);
  if (error[0] != 0) AlertLine(error);
  Recalculate();
}

// Takes over units, scaling and timing from a source trace, so the buffer can be shown and
// exported like it. The trace count becomes the buffer's own number, by which Process knows later
// that this has been done.
void Inherit(const TraceRecord* trace) {
  if (!ValidTarget() || trace == nullptr || !Allocated(g_Target)) return;
  const int32_t t = g_Target;
  TraceBufferRecord& b = Current[t];
  b.Trace = *trace;
  b.Trace.TraceCount = Index(t);
  b.Trace.DataOffset = 0;
  // The copied pointers belong to the source trace. Keeping them would let the display filter
  // write into that trace's samples; Loaded supplies the buffer's own display block.
  b.Trace.DataPtr = nullptr;
  b.Trace.DataOwned = nullptr;
  b.Trace.ParamLink = 0;
  b.Trace.DataPoints = b.Trace.DataCount = b.Points;
  if (b.Trace.SourceKind != 4) {
    b.Trace.SourceKind = 4;
    b.Trace.SourceNumber = 0;
    b.Trace.DataKind = static_cast<uint16_t>(b.Trace.DataKind | 4u);
  }
  b.Trace.DataKind = static_cast<uint16_t>(b.Trace.DataKind & ~2u);
  NumberedText(b.Trace.Label, sizeof(b.Trace.Label), "TrcBuf", t + 1, "");
}

// Merges one trace into the target with the operation set beforehand in the buffer. Failures are
// left in Error rather than reported. It does not refresh limits or the display copy, so a
// Recalculate has to follow, once after one trace or after a whole walk.
void Process(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace) {
  if (!ValidTarget() || !Allocated(g_Target)) return;
  const int32_t t = g_Target;
  TraceBufferRecord& b = Current[t];
  if (trace == nullptr) {
    b.Error = true;
    return;
  }
  // A trace taken by a menu command is drawn when it is shown (the user sees
  // what went into the buffer), else read into its display buffer.
  if (!b.EventBusy) {
    const bool brought = Display::IsVisible(trace) ? Display::Trace(group, series, sweep, trace, true)
                                                   : Display::LoadTrace(series, sweep, trace, true);
    if (!brought) {
      b.Error = true;
      return;
    }
  }
  int32_t n = 0;
  const float* source = GotTraceData(series, sweep, trace, n);
  if (source == nullptr || n < 1) {
    b.Error = true;
    return;
  }
  // The buffer grows to its longest source. A shorter trace changes only its first n samples and
  // leaves those behind them as they were.
  b.Points = std::max(b.Points, n);
  // Only the first trace after a reset sets the header. After that the trace count is above 32,
  // and later traces cannot change units or timing.
  if (b.Trace.TraceCount <= 32) Inherit(trace);
  StimBase::StateRecord& state = StimBase::State;
  if (b.EventBusy && b.ScaleSource && state.ScratchVector != nullptr) {
    n = std::min(n, state.ScratchSize / 4);
    // Scaled in the scratch area, since the source points at samples that the display or the trace
    // still uses.
    auto* scaled = static_cast<float*>(state.ScratchVector);
    VectorReal::Scale(source, scaled, n, Setup::Settings.TBufFactor[t], Setup::Settings.TBufOffset[t]);
    source = scaled;
  }
  float* buffer = Block(t);
  switch (b.Operation) {
    case OpAdd:
      VectorReal::Add(buffer, source, buffer, n);
      // A plain Add counts as the first accumulated trace, so an Accumulate that follows averages
      // with weight one half instead of adding on top.
      if (b.AccumulationCount == 0) b.AccumulationCount = 1;
      break;
    case OpSubtract:
      VectorReal::Subtract(buffer, source, buffer, n);
      if (b.AccumulationCount > 0) --b.AccumulationCount;
      break;
    case OpAccumulate: AccumulateRealData(buffer, source, n, b.AccumulationCount); break;
    case OpDeaccumulate: DeaccumulateRealData(buffer, source, n, b.AccumulationCount); break;
    default: b.Error = false; break;
  }
}

// Brings header, limits and display copy into line with changed samples, and ends the pending
// operation. Traces that subtract this buffer are forgotten even if it is now empty, as they were
// loaded with its earlier contents.
void Recalculate() {
  if (!ValidTarget()) return;
  const int32_t t = g_Target;
  ForgetSubtractingTraces(t);
  if (NoData(t) || !Allocated(t)) return;
  TraceBufferRecord& b = Current[t];
  // A file brings no header of its own. The selected trace lends its header if the buffer has none
  // yet; otherwise fixed defaults for interval and scaling are used.
  if (b.Operation == OpImport) {
    TraceRecord* selected = SelectedTrace();
    if (b.Trace.TraceCount > 32 || selected == nullptr) {
      b.Trace.TraceCount = Index(t);
      b.Trace.XInterval = 0.001;
      b.Trace.DataFactor = 1.0;
      b.Trace.ZeroOffset = 0.0;
      b.Trace.YRange = 1.0;
      b.Trace.YRangeKnown = true;
    } else {
      Inherit(selected);
    }
  }
  double lo = 0.0, hi = 0.0;
  int32_t loIndex = -1, hiIndex = -1;
  VectorReal::Limits(Block(t), Points(t), lo, hi, loIndex, hiIndex, true);
  if (loIndex >= 0 && hiIndex >= 0 && loIndex != hiIndex) {
    b.Trace.YMin = lo;
    b.Trace.YMax = hi;
    b.Trace.DataPoints = b.Trace.DataCount = b.Points;
  }
  b.Error = !Loaded(Index(t));
  b.Operation = OpNone;
}

void ProcessTrace(uint8_t operation) {
  if (!ValidTarget()) return;
  TreeDefs::TreeHandle& h = Replay();
  TraceRecord* trace = nullptr;
  if (h.TargetLevel == 4) {
    trace = h.Trace;
  } else if (h.TargetLevel == 3) {
    // With a sweep selected, the trace comes from the position chosen in the source list, counted
    // from 1. A sweep with fewer traces gives null and the command ends quietly.
    trace = h.Sweep == nullptr ? nullptr : static_cast<TraceRecord*>(Tree::Get(h.Sweep, Current[g_Target].SourceItem));
  } else {
    Alert::OK("The selection in the Replay window is neither a Trace nor a Sweep!");
    return;
  }
  if (trace == nullptr) return;
  // The order matters: hide while the old samples are there, set operation and error for Process,
  // refresh, and only then show.
  Hide();
  Current[g_Target].Operation = operation;
  Current[g_Target].Error = false;
  Process(h.Group, h.Series, h.Sweep, trace);
  Recalculate();
  Show();
  UpdateMenu();
}

namespace {

bool Overlaid() { return Setup::Settings.OverlayTraces || Setup::Settings.OverlaySweeps; }

// Over an overlaid picture the trace's old line is drawn over in the
// background colour, before the trace is flushed (a flush forgets the line).
void PaintOutReplaced(const TraceRecord* trace) {
  if (!Overlaid()) return;
  Graphics::GraphicsWindow* surface = Display::GetOffScreenSurface();
  const int32_t c = trace->TraceCount;
  if (surface != nullptr && c >= 0 && c < 40) {
    const Setup::RGB& back = Setup::Settings.OsciBackRGB;
    Graphics::SetRGBForeColor(surface, ToolkitTypes::RGBColor{back.red, back.green, back.blue});
    GraphPoly::Draw(surface, c);
  }
}

// Redraws a replaced trace from the file (its samples in memory are those
// it had before): over the overlaid picture it is drawn again; as the
// selected trace of a plain picture the oscilloscope is redrawn.
void UpdateReplaced(TreeDefs::TreeHandle& h, TraceRecord* trace) {
  Display::FlushTrace(trace->TraceCount);
  if (Overlaid()) {
    // drawing only: a trace that is not drawn changes nothing stored
    (void)Display::Trace(h.Group, h.Series, h.Sweep, trace, true);
  } else if (SelectedTrace() == trace) {
    Display::Erase(false, true);
    Display::LastTrace();
  }
  Display::MarkForUpdate();
}

}  // namespace

void ReplaceTarget() {
  if (!ValidTarget()) return;
  TraceRecord* trace = SelectedTrace();
  const int32_t t = g_Target;
  if (trace == nullptr || NoData(t)) return;
  TreeDefs::TreeHandle& h = Replay();
  if (!h.DataFileRec.isOpen || !h.Writable) {
    AlertLine("Trace cannot be replaced: data file is read-only.");
    return;
  }
  if (StimBase::State.GlpMode && (trace->DataKind & 4u) == 0) {
    AlertLine("Only \"virtual\" traces can be replaced.");
    return;
  }
  // The buffer's samples replace the trace's from its first sample on; the
  // samples behind them are read back as stored (not as displayed, nor from
  // whichever page the display holds), and the whole trace is written again
  // in one byte order.
  const int32_t total = std::max(trace->DataPoints, 0);
  const int32_t n = std::min(Points(t), total);
  if (n <= 0) return;
  // Computed in 64 bits because a long trace could exceed the 32-bit range: 1,000,000,000 points
  // of 4 bytes are 4,000,000,000 bytes, above 2,147,483,647.
  const int64_t bytes = static_cast<int64_t>(total) * DataFile::BytesPerPoint(trace->DataFormat);
  if (StimBase::State.ScratchVector == nullptr || bytes > StimBase::State.ScratchSize) {
    Alert::OK("Trace too long for the scratch area: not stored!");
    return;
  }
  std::vector<float> whole(static_cast<size_t>(total), 0.0F);
  VectorReal::Copy(Block(t), whole.data(), n);
  // With a trace of 1000 points and a buffer of 400, points 0 to 399 come from the buffer and the
  // 600 from index 400 on are read from the file.
  if (n < total && !Display::ReadSamples(h.Sweep, trace, n, total - n, whole.data() + n, true)) {
    AlertLine("Storing traces failed.");
    return;
  }
  // Storing works on a copy of the record, so a failed write leaves the trace's header as it was.
  TraceRecord stored = *trace;
  stored.DataPtr = whole.data();
  stored.DataOwned = nullptr;
  stored.DataCapacity = total * static_cast<int32_t>(sizeof(float));
  stored.DataCount = total;
  stored.DataFirst = 0;
  stored.LoadedFactor = stored.DataFactor;
  stored.WorkReals[0] = 0.0;
  if (!DataFile::StoreTrace(&stored, true, true, true)) {
    AlertLine("Storing traces failed.");
    return;
  }
  // Only these fields go back to the trace. The copy's DataPtr leads into a local array that is
  // gone when this function returns, and must not reach the tree.
  trace->DataKind = stored.DataKind;
  trace->DataChecksum = stored.DataChecksum;
  trace->InterleaveSize = stored.InterleaveSize;
  trace->InterleaveSkip = stored.InterleaveSkip;
  PaintOutReplaced(trace);
  Display::FlushTrace(trace->TraceCount);
  if (Setup::Settings.FileFlush == 2) FileIO::ReplaceTrace(trace);
  (void)DataFile::ApplyFilterToTrace(trace);  // fails only for a nil trace
  UpdateReplaced(h, trace);
}

// Runs the parts of one event in a fixed order: clear, combine, scale, equation, replace, redraw,
// analysis. Each part works on the result of the one before. The event uses its own target, and
// the user's selection is put back on return. The result is 0 on each path.
int32_t ExecuteEvent(double factor, double offset, Strings::CStr equation, int32_t source, int32_t target,
                     int32_t operation, int32_t replace, bool scaleTarget, int32_t kind, bool clear,
                     bool updateDisplay, bool updateAnalysis) {
  if (Invalid(target)) {
    AlertLine("Illegal target buffer in Trace Buffer event!");
    return 0;
  }
  const int32_t old = g_Target;
  g_Target = target;
  TraceBufferRecord& b = Current[target];
  TreeDefs::TreeHandle& h = Replay();
  if (clear) Init(target, false);
  if (updateDisplay) Hide();
  if (operation >= OpAdd && operation <= OpDeaccumulate) {
    TraceRecord* trace = nullptr;
    // The source counts from 0 and trace numbers from 1, so source 0 means trace 1.
    if (h.Sweep == nullptr || !Display::TraceCountToTrace(h.Sweep, source + 1, trace) || trace == nullptr) {
      AlertLine("Illegal/empty source trace/buffer in Trace Buffer event!");
      g_Target = old;
      return 0;
    }
    if (!Allocated(target) || ownedBytes[target] == 0) {
      if (!AllocTarget(target)) {
        g_Target = old;
        return 0;
      }
      // A new block comes without a valid point count or accumulation count, so both are reset
      // before the first trace goes in.
      Init(target, false);
    }
    b.Operation = static_cast<uint8_t>(operation);
    b.Error = false;
    b.EventBusy = true;
    // A scaling event applies either to the incoming trace, in Process, or to the buffer
    // afterwards. This flag selects the first, and the test for scaleTarget further down selects
    // the second, so scaling is not done twice.
    b.ScaleSource = kind == 1 && !scaleTarget;
    if (b.ScaleSource) {
      Setup::Settings.TBufFactor[target] = factor;
      Setup::Settings.TBufOffset[target] = offset;
    }
    // Makes the display load the trace again instead of using samples from an earlier pass.
    // Buffers used as a source have numbers above 32 and are left alone.
    if (trace->TraceCount >= 1 && trace->TraceCount <= 32) Display::FlushTrace(trace->TraceCount);
    Process(h.Group, h.Series, h.Sweep, trace);
    b.EventBusy = b.ScaleSource = false;
    // Tested before Recalculate, which sets Error afresh from its own result.
    if (b.Error) AlertLine("Error while processing TraceBuffer event !");
    Recalculate();
  }
  if (kind == 1 && scaleTarget) {
    Setup::Settings.TBufFactor[target] = factor;
    Setup::Settings.TBufOffset[target] = offset;
    if (Block(target) != nullptr) {
      VectorReal::Scale(Block(target), Block(target), Points(target), factor, offset);
      Recalculate();
    }
  }
  if (kind == 2) {
    Strings::Assign(Setup::Settings.TBufEquation[target], equation);
    ApplyEquation(false);
  }
  if (replace != 0 && h.Sweep != nullptr) {
    TraceRecord* trace = nullptr;
    if (Display::TraceCountToTrace(h.Sweep, replace, trace) && trace != nullptr) {
      // ReplaceTarget works on the trace selected in the Replay tree, so the selection is switched
      // to the wanted trace for this call and then restored. Level 4 is needed for SelectedTrace
      // to accept it.
      TraceRecord* kept = h.Trace;
      const int32_t level = h.TargetLevel;
      h.Trace = trace;
      h.TargetLevel = 4;
      ReplaceTarget();
      h.Trace = kept;
      h.TargetLevel = level;
    }
  }
  if (updateDisplay) Show();
  if (updateAnalysis && OnlineRun::HasParametric()) {
    OnlineRun::OnlinePlot(h.Series, h.Sweep, h.Stimulation, false);
  }
  g_Target = old;
  UpdateMenu();
  return 0;
}

void TraceSubtraction(TraceRecord* trace, int32_t n) {
  if (trace == nullptr || trace->DataPtr == nullptr || NoData(n)) return;
  // Only the common length is changed: with 2000 trace samples and 1500 buffer points, the last
  // 500 samples stay as they were. The subtraction is done in place with the raw buffer, so a
  // trace must be loaded afresh before it is subtracted again.
  const int32_t m = std::min(trace->DataCount, Points(n));
  VectorReal::Subtract(trace->DataPtr, Data(n), trace->DataPtr, m);
}

bool DeaccumulateEnabled() { return !Invalid(g_Target) && Current[g_Target].AccumulationCount > 0; }


// ---- the Buffer menu ----

namespace {

bool MenuBuilt() { return BufferMenu != 0; }

// Appends an item and returns its number.
int32_t Append(int32_t menu, const char* text) {
  ModMenus::AppendItem(menu, Strings::CStr::Z(text));
  return ModMenus::CountItems(menu);
}

int32_t AppendWithProc(int32_t menu, const char* text, ModMenus::ItemProc proc) {
  const int32_t item = Append(menu, text);
  if (proc != nullptr) ModMenus::SetItemProc(menu, item, proc);
  return item;
}

void SelectTargetItem() { SelectTarget(ModMenus::SelectedItem); }

void DoFullTrace() {
  Setup::Settings.TBufFullTrace = !Setup::Settings.TBufFullTrace;
  UpdateMenu();
}

void SelectSource() {
  if (!ValidTarget()) return;
  Current[g_Target].SourceItem = ModMenus::SelectedItem;
  UpdateMenu();
}

void AddItem() { ProcessTrace(OpAdd); }
void SubtractItem() { ProcessTrace(OpSubtract); }
void AccumulateItem() { ProcessTrace(OpAccumulate); }
void DeaccumulateItem() { ProcessTrace(OpDeaccumulate); }
void AddMarked() { ProcessMarked(OpAdd); }
void SubtractMarked() { ProcessMarked(OpSubtract); }
void AccumulateMarked() { ProcessMarked(OpAccumulate); }
void DeaccumulateMarked() { ProcessMarked(OpDeaccumulate); }
void ImportItem() { Import(ModMenus::SelectedItem); }
void ExportItem() { ExportFile(ModMenus::SelectedItem); }

void EditParseText() {
  if (!ValidTarget()) return;
  ParserDialog::Edit("Equation:", Setup::Settings.TBufEquation[g_Target], "", 0.0, nullptr,
                     ParserProcs::ParserExtension, DoEquation, false);
}

// ---- the marked walk ----

bool MarkedTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, void*) {
  // Returning true continues the walk, so unmarked traces and those of another number are just
  // skipped. Only an error in Process stops it.
  if (!Tree::GetMark(trace) || trace->TraceCount != Current[g_Target].SourceItem) return true;
  ReplayRoute::MoveSelection(series, sweep, 3);
  Process(group, series, sweep, trace);
  return !Current[g_Target].Error;
}
bool MarkedSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void* flag) {
  return ForAll::InSweep(group, series, sweep, MarkedTrace, flag, true);
}
bool MarkedSeries(GroupRecord* group, SeriesRecord* series, void* flag) {
  return ForAll::InSeries(group, series, MarkedSweep, flag);
}
bool MarkedGroup(GroupRecord* group, void* flag) { return ForAll::InGroup(group, MarkedSeries, flag); }

// Searches depth first, from the root at level 0 down to traces at level 4, and stops at the first
// mark. A mark on the root itself is not counted.
bool AnyMarked(void* node, int32_t level) {
  if (node == nullptr) return false;
  if (level > 0 && Tree::GetMark(node)) return true;
  if (level >= 4) return false;
  for (int32_t n = 1; n <= Tree::Entries(node); ++n) {
    if (AnyMarked(Tree::Get(node, n), level + 1)) return true;
  }
  return false;
}

}  // namespace

void AppendTraceMenuList(DialogTypes::DialogRecord& dialog, int32_t item, bool withBuffers, Strings::CStr prefix) {
  const int32_t shown = std::clamp<int32_t>(Setup::Settings.ShownTraces, 0, 32);
  // With 16 shown traces the list runs from entry 0 to 20 with buffers and from 0 to 15 without.
  // TraceSelectionToTraceCount turns entries 17 to 20 into trace numbers 33 to 36.
  const int32_t last = withBuffers ? shown + 4 : shown - 1;
  for (int32_t entry = 0; entry <= last; ++entry) {
    char name[80] = {};
    DialogUt::TraceMenuIndex_to_Name(entry, prefix, name);
    ModDialogUt::AddListItem(dialog, item, Strings::CStr::Z(name));
  }
}

void DoEquation() {
  if (!ValidTarget()) return;
  const int32_t t = g_Target;
  char message[256] = {};
  NumberedText(message, sizeof(message), "Apply Equation to Trace Buffer ", t + 1, ":");
  Strings::Str m(message, sizeof(message));
  Strings::Concat(m, Strings::CStr::Z(Alert::LF));
  Strings::Concat(m, Strings::CStr::Z(Alert::LF));
  Strings::Concat(m, Strings::CStr::Z(Alert::TAB));
  const bool has = Setup::Settings.TBufEquation[t][0] != 0;
  if (has) {
    Strings::Concat(m, "\"");
    Strings::Concat(m, Strings::CStr::Z(Setup::Settings.TBufEquation[t]));
    Strings::Concat(m, "\"");
  } else {
    Strings::Concat(m, "equation is empty");
  }
  // The default button is "Do It" when there is an equation and "Edit" when there is none.
  switch (Alert::Choice(m, "Cancel", "Edit", "Do It", has ? 3 : 2)) {
    case 3:
      ApplyEquation(true);
      Show();
      break;
    case 2: EditParseText(); break;
    default: break;
  }
  UpdateMenu();
}

// Applies one operation to the marked traces below the current tree selection. The operation is
// set once and the buffer refreshed once after the walk, not for each trace.
void ProcessMarked(uint8_t operation) {
  if (!ValidTarget()) return;
  TreeDefs::TreeHandle& h = Replay();
  ViveroRootRecord* root = h.Root != nullptr ? h.Root : h.ViveroRoot;
  if (!h.DataFileRec.isOpen || root == nullptr) return;
  if (!AnyMarked(root, 0)) {
    TermIO::WriteAlertLine("There are no Marked Targets in the Replay Tree! ");
    return;
  }
  const int32_t t = g_Target;
  TraceBufferRecord& b = Current[t];
  if ((!Allocated(t) || ownedBytes[t] == 0) && !AllocTarget(t)) return;
  b.Operation = operation;
  b.Error = false;
  bool savedAsync = false;
  DialogUt::BlockAsyncUpdates(savedAsync);
  Display::Erase(true, true);
  gBlockDrawing = true;
  StimBase::StateRecord& state = StimBase::State;
  // These switches change how the display behaves elsewhere, so they must be reset after the walk
  // whether it finished or not. Keep the stretch down to the resets free of early returns.
  state.OnlyMarked = true;
  state.MarkedIteration = true;
  const bool savedKeep = Display::KeepUnmarkedSweeps;
  Display::KeepUnmarkedSweeps = true;
  GroupRecord* group = h.Group;
  SeriesRecord* series = h.Series;
  SweepRecord* sweep = h.Sweep;
  TraceRecord* trace = h.Trace;
  bool finished = false;
  switch (h.TargetLevel) {
    case 0: finished = ForAll::InRoot(root, MarkedGroup, nullptr); break;
    case 1: finished = group != nullptr && MarkedGroup(group, nullptr); break;
    case 2: finished = series != nullptr && MarkedSeries(group, series, nullptr); break;
    case 3: finished = sweep != nullptr && MarkedSweep(group, series, sweep, nullptr); break;
    case 4: finished = trace != nullptr && MarkedTrace(group, series, sweep, trace, nullptr); break;
    default: AlertLine("illegal Tree level."); break;
  }
  b.Error = !finished;
  Recalculate();
  DialogUt::RestoreAsyncUpdates(savedAsync);
  state.OnlyMarked = false;
  state.MarkedIteration = false;
  Display::KeepUnmarkedSweeps = savedKeep;
  gBlockDrawing = false;
  if (!b.Error) {
    Show();
    UpdateMenu();
  }
}

bool InstallMenu() {
  ModuleInit();
  InitContext();
  if (MenuBuilt()) return true;
  ModMenus::CreateMenu(BufferMenu, "Buffer");
  if (BufferMenu == 0) return true;
  const int32_t m = BufferMenu;
  // The buffer items must stay first in the menu: SelectTarget and UpdateMenu take item n for
  // buffer n - 1.
  for (int32_t n = 1; n <= Count; ++n) {
    char text[16] = {};
    NumberedText(text, sizeof(text), "Buffer ", n, "");
    AppendWithProc(m, text, SelectTargetItem);
  }
  Append(m, "-");
  gFullTraceItem = AppendWithProc(m, "Use Full Trace", DoFullTrace);
  Append(m, "-");
  gClearAllItem = AppendWithProc(m, "Clear All", ClearAll);
  gClearItem = AppendWithProc(m, "Clear", Clear);
  // From here to "Replace Target Trace" the items form the range that UpdateMenu enables or
  // disables as a block. An item that should work without a target belongs before this one.
  gShowItem = AppendWithProc(m, "Show", Show);
  gScaleItem = AppendWithProc(m, "Scale", Scale);
  gEquationItem = AppendWithProc(m, "Equation", DoEquation);
  Append(m, "-");
  gImportItem = Append(m, "Import");
  ModMenus::CreateMenu(ImportMenu, "ImportBuffer");
  // The item number is passed to Import as the file kind, so this order has to match the kinds and
  // the prompts there. The same holds for the export list below and ExportFile.
  for (const char* text : {"Add ASCII file", "Add Binary file", "Add Igor Wave"}) {
    AppendWithProc(ImportMenu, text, ImportItem);
  }
  ModMenus::AttachMenu(ImportMenu, m, gImportItem);
  gExportItem = Append(m, "Export");
  ModMenus::CreateMenu(ExportMenu, "ExportBuffer");
  for (const char* text : {"as ASCII file", "as Binary file", "as Igor Wave", "as Stimulus Template file"}) {
    AppendWithProc(ExportMenu, text, ExportItem);
  }
  ModMenus::AttachMenu(ExportMenu, m, gExportItem);
  Append(m, "-");
  gAddItem = AppendWithProc(m, "Add Trace", AddItem);
  gSubtractItem = AppendWithProc(m, "Subtract Trace", SubtractItem);
  gAccumItem = AppendWithProc(m, "Accumulate Trace", AccumulateItem);
  gDeaccuItem = AppendWithProc(m, "Deaccumulate Trace", DeaccumulateItem);
  Append(m, "-");
  gWith_Marked = Append(m, "With Marked Target and Children");
  gUse_Marked = Append(m, "  Use");
  ModMenus::CreateMenu(SourceMenu, "TraceSource");
  const int32_t shown = std::clamp<int32_t>(Setup::Settings.ShownTraces, 0, ModMenus::kMaxItems);
  for (int32_t entry = 0; entry < shown; ++entry) {
    char name[80] = {};
    DialogUt::TraceMenuIndex_to_Name(entry, "", name);
    AppendWithProc(SourceMenu, name, SelectSource);
  }
  ModMenus::AttachMenu(SourceMenu, m, gUse_Marked);
  gAdd_Marked = AppendWithProc(m, "  Add", AddMarked);
  gSubtr_Marked = AppendWithProc(m, "  Subtract", SubtractMarked);
  gAccum_Marked = AppendWithProc(m, "  Accumulate", AccumulateMarked);
  gDeaccu_Marked = AppendWithProc(m, "  Deaccumulate", DeaccumulateMarked);
  Append(m, "-");
  gReplaceTrgItem = AppendWithProc(m, "Replace Target Trace", ReplaceTarget);
  ModMenus::AppendMenu(m);
  UpdateMenu();
  return true;
}

void UpdateMenu() {
  Strings::Assign(gMessage, "Accumulate Trace");
  const bool valid = !Invalid(g_Target);
  if (valid) {
    Strings::Concat(gMessage, " (");
    Decode::Integer(Current[g_Target].AccumulationCount, gMessage, 0);
    Strings::Concat(gMessage, ")");
  }
  if (!MenuBuilt()) return;
  const int32_t m = BufferMenu;
  for (int32_t n = 0; n < Count; ++n) ModMenus::CheckItem(m, n + 1, valid && n == g_Target);
  for (int32_t i = 1; i <= ModMenus::CountItems(SourceMenu); ++i) {
    ModMenus::CheckItem(SourceMenu, i, valid && i == Current[g_Target].SourceItem);
  }
  // Sets the whole range first. The exceptions for Export and Deaccumulate have to come after this
  // loop, or it would enable them again.
  for (int32_t i = gShowItem; i <= gReplaceTrgItem; ++i) ModMenus::EnableItem(m, i, valid);
  if (valid && NoData(g_Target)) ModMenus::EnableItem(m, gExportItem, false);
  ModMenus::SetItemText(m, gAccumItem, gMessage);
  const bool deaccumulate = DeaccumulateEnabled();
  ModMenus::EnableItem(m, gDeaccuItem, deaccumulate);
  ModMenus::EnableItem(m, gDeaccu_Marked, deaccumulate);
  ModMenus::CheckItem(m, gFullTraceItem, Setup::Settings.TBufFullTrace);
  for (int32_t n = 1; n <= Count; ++n) ModMenus::EnableItem(m, n, true);
  for (int32_t i : {gFullTraceItem, gClearAllItem, gClearItem}) ModMenus::EnableItem(m, i, true);
}

// ---- import and export ----

bool ImportFrom(int32_t kind, Strings::CStr path) {
  if (!ValidTarget()) {
    AlertLine("No TraceBuffer selected!");
    return false;
  }
  const int32_t t = g_Target;
  if ((!Allocated(t) || ownedBytes[t] == 0) && !AllocTarget(t)) return false;
  StimBase::StateRecord& state = StimBase::State;
  // Values are read into the scratch area first, so a file that fails halfway leaves the buffer as
  // it was. The count must fit both blocks: 4000 and 2000 bytes allow 500 values.
  const int32_t capacity = std::min(Current[t].Capacity, state.ScratchSize) / 4;
  auto* values = static_cast<float*>(state.ScratchVector);
  if (values == nullptr || capacity <= 0) return false;
  FileName(path, Current[t].ImportName);
  IOBase::ByteFile file{};
  if (!IOBytes::Open(path, nullptr, IOBase::OpenRead | IOBase::OpenShared, file)) {
    DataFile::IOError("Error opening file", true);
    return false;
  }
  int32_t n = -1;
  switch (kind) {
    case FileAscii: n = ReadAscii(file, values, capacity); break;
    case FileBinary: n = ReadBinary(file, values, capacity); break;
    case FileIgor: n = ReadIgor(file, values, capacity); break;
    default: break;
  }
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  if (n < 0) return false;
  // Binary files and waves hold 32-bit reals as they are, "NaN" and
  // infinities among them: the buffer cannot add those up, and nothing is
  // added from such a file (the number is of the values before it).
  for (int32_t i = 0; i < n; ++i) {
    if (std::isfinite(values[i])) continue;
    char text[64] = {};
    NumberedText(text, sizeof(text), "Conversion error in value ", i, "");
    Alert::OK(text);
    return false;
  }
  TraceBufferRecord& b = Current[t];
  b.Points = std::max(b.Points, n);
  // Sums onto the present contents, so importing two files gives their sum. Clear the buffer first
  // to get one file alone.
  VectorReal::Add(Block(t), values, Block(t), n);
  b.Operation = OpImport;
  return true;
}

bool ExportTo(int32_t kind, Strings::CStr path) {
  if (!ValidTarget()) return false;
  const int32_t t = g_Target;
  if (NoData(t)) {
    AlertLine("No data in TraceBuffer!");
    return false;
  }
  TraceBufferRecord& b = Current[t];
  const int32_t n = Points(t);
  switch (kind) {
    // ASCII files get the raw samples, while the other kinds get the filtered display copy where
    // there is one.
    case FileAscii: return ExportAscii(path, Data(t), n);
    case FileBinary: return ExportBinary(path, DisplaySamples(t), n, 1.0);
    case FileTemplate: {
      // Current traces are written in the template's units.
      const bool current = StimBase::ProgramKind <= StimBase::KindAnalysis && b.Trace.TraceCount > 32 &&
                           (b.Trace.DataKind & 8u) != 0;
      return ExportBinary(path, DisplaySamples(t), n, current ? 999999999.9999996 : 1.0);
    }
    case FileIgor: {
      char name[256] = {};
      FileName(path, name);
      IgorBinary::CheckWaveName(name);
      // The checked wave name becomes the buffer's name, which ExportFile suggests for the next
      // export.
      Strings::Assign(b.Name, Strings::CStr::Z(name));
      const float* samples = DisplaySamples(t);
      // The wave module puts the file in place whole or not at all, without
      // a word: a wave it could not write is said here, as the other files are.
      if (IgorBinary::WriteWave(samples, n, IgorBinary::FormatReal32, IgorBinary::FormatReal32, false,
                                Setup::Settings.IgorOS == 1, b.Trace.XInterval, "s",
                                Strings::CStr::Z(b.Trace.YUnit), Strings::CStr::Z(b.Name), path, false)) {
        return true;
      }
      Alert::IOError("Error writing file");
      return false;
    }
    default: return false;
  }
}

void Import(int32_t item) {
  if (!ValidTarget()) {
    AlertLine("No TraceBuffer selected!");
    return;
  }
  static const char* const prompts[] = {"ASCII-file", "binary file", "IGOR-wave"};
  if (item < FileAscii || item > FileIgor) return;
  char path[256] = {};
  GetPath(path);
  const TraceBufferRecord& b = Current[g_Target];
  Strings::Concat(path, Strings::CStr::Z(b.ImportName[0] != 0 ? b.ImportName : "trace"));
  char extension[8] = {};
  if (item == FileIgor) IgorBinary::AppendWaveExtension(extension, Setup::Settings.IgorOS == 1);
  // A cancelled choice ends here, before the buffer is hidden or changed.
  if (!FileIO::SelectFile(path, Strings::CStr::Z(prompts[item - 1]), Strings::CStr::Z(extension), 1, false)) return;
  Hide();
  // a file it cannot open or read is said in its own alert; the buffer keeps its data
  (void)ImportFrom(item, Strings::CStr::Z(path));
  Recalculate();
  Show();
  UpdateMenu();
}

void ExportFile(int32_t item) {
  if (!ValidTarget() || item < FileAscii || item > FileTemplate) return;
  if (NoData(g_Target)) {
    AlertLine("No data in TraceBuffer!");
    return;
  }
  static const char* const prompts[] = {"ASCII file", "binary file", "IGOR-wave", "template file"};
  char extension[8] = {};
  switch (item) {
    case FileAscii: Strings::Assign(extension, ".asc"); break;
    case FileBinary: Strings::Assign(extension, ".bin"); break;
    case FileIgor: IgorBinary::AppendWaveExtension(extension, Setup::Settings.IgorOS == 1); break;
    default: Strings::Assign(extension, ".tpl"); break;
  }
  char path[256] = {};
  GetPath(path);
  Strings::Concat(path, Strings::CStr::Z(Current[g_Target].Name));
  if (!FileIO::SelectFile(path, Strings::CStr::Z(prompts[item - 1]), Strings::CStr::Z(extension), 0, false)) return;
  // a file it cannot write is said in its own alert (or the "No data" line)
  (void)ExportTo(item, Strings::CStr::Z(path));
  UpdateMenu();
}

// Sets the starting state and drops the buffer pointers without freeing their blocks, so Shutdown
// must come first if blocks are still held.
void InitModule() {
  ModuleInit();
  gBlockDrawing = false;
  BuffersInitialized = false;
  AverageInitialized = false;
  seriesStopping = false;
  g_Target = -1;
  BufferMenu = ImportMenu = ExportMenu = SourceMenu = 0;
  for (int32_t b = 0; b < Count; ++b) {
    BufferInstance[b] = nullptr;
    ownedBytes[b] = 0;
    Current[b] = TraceBufferRecord{};
    // Resetting the record also cleared this pointer. It must lead to the slot again for a later
    // block to be found.
    Current[b].Samples = &BufferInstance[b];
  }
  Average = AverageRecord{};
}

void Shutdown() {
  for (int32_t b = 0; b < Count; ++b) {
    ReleaseOwned(b);
    if (averageBlock[b] != nullptr) Buffer::Deallocate(StimBase::State.ScratchHeap, averageBytes[b], averageBlock[b]);
    averageBytes[b] = 0;
    Current[b].Points = 0;
  }
  // Reset with the entries, whose block pointers are cleared on the next line. InitAverage would
  // otherwise skip setting them again.
  AverageInitialized = false;
  Average = AverageRecord{};
  // Swapping with an empty vector hands the memory back, while clear() would keep its capacity.
  std::vector<float>().swap(wholeTrace);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules are started, so a call that comes back here from one of them
  // returns at once instead of recursing.
  done = true;
  Buffer::ModuleInit();
  StimBase::ModuleInit();
  StimDecode::ModuleInit();
  Tree::ModuleInit();
  VectorReal::ModuleInit();
  Alert::ModuleInit();
  TermIO::ModuleInit();
  Display::ModuleInit();
  Setup::ModuleInit();
  for (int32_t b = 0; b < Count; ++b) Current[b].Samples = &BufferInstance[b];
}

}  // namespace TraceBuffer
