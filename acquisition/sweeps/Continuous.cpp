// Continuous: see Continuous.h.
#include "acquisition/sweeps/Continuous.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/ContAlloc.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/VectorUt.h"
#include "amplifier/control/Qor9n.h"
#include "base/Decode.h"
#include "base/IOBytes.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "base/Strings.h"
#include "base/SysLib.h"
#include "numerics/VectorReal.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "display/oscilloscope/OsciProcs.h"
#include "files/AmplTree.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "numerics/equations/ParserProcs.h"
#include "numerics/equations/TraceMath.h"
#include "hooks/RunControl.h"
#include "hooks/MenuBar.h"
#include "hooks/ChirpCalls.h"
#include "hooks/LockInCalls.h"
#include "lockin/LockInCalc.h"
#include "analysis/OnlineRun.h"
#include "hooks/PhotometryCalls.h"
#include "stimulus/CheckStim.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/GraphPoly.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/TermIO.h"

namespace Continuous {

namespace {

RunRecord C;
bool running = false;
bool stopped = false;
bool failed = false;  // the sweep was stopped by a failed read or store, or the file's size limit
// The amplifier layer's two flags of one poll, handed on between the traces:
// whether its read-outs are due, and whether they are shown.
bool passFirst = true;
bool passShow = false;

constexpr int32_t MaxOrder = 32;
constexpr int64_t FileLimit = 2147483647;  // signed 32-bit file positions
constexpr int32_t InterleaveThreshold = 500000;

int32_t Nearest(double x) { return LongMath::ToInt32Sat(std::round(x)); }

ChannelRecord* ChannelAt(StimulationRecord* s, int32_t n) { return static_cast<ChannelRecord*>(Tree::Get(s, n)); }

TraceRecord* ChildTrace(SweepRecord* sweep, int32_t n) { return static_cast<TraceRecord*>(Tree::Get(sweep, n)); }

bool Computed(const TraceRecord* t) { return (t->DataKind & 4u) != 0; }

int32_t Factor(const ChannelRecord* a) { return a != nullptr && a->CompressionFactor > 1 ? a->CompressionFactor : 1; }

int32_t BytesPerPoint(const TraceRecord* t) {
  return DataFile::BytesPerPoint(t->DataFormat);
}

// The trace count's slot, or -1 (with the alert line) outside 1..32.
int32_t Slot(const TraceRecord* t) {
  if (t == nullptr || t->TraceCount < 1 || t->TraceCount > 32) {
    TermIO::WriteAlertLine("illegal Trace or TraceCount");
    return -1;
  }
  return t->TraceCount;
}

bool Finished(const TraceRecord* t) {
  const int32_t s = Slot(t);
  return s < 0 || C.PointsDone[s] >= t->DataPoints;
}

int32_t SamplesProcessed(int32_t slot, const ChannelRecord* a) {
  return Factor(a) * C.PointsDone[slot] + C.SkippedSamples[slot];
}

int32_t TargetOffset(const TraceRecord* t) { return C.FirstPage ? C.PointsDone[t->TraceCount] : t->DataCount; }

int32_t DisplayLimit(const TraceRecord* t) {
  const int32_t page = C.PagePointsOf[t->TraceCount];
  return C.FirstPage ? page + t->DataFirst : page;
}

void AlertLine(const char* text) { TermIO::WriteAlertLine(Strings::CStr::Z(text)); }

// Ends the acquisition after a failed read or store: the interface halts and
// the program status becomes "break"; nothing further is counted.
void StopAcquisition(const char* text) {
  AlertLine(text);
  failed = true;
  C.Remaining = -1;
  StimRun::Halt();
  RunControl::SetBreak();
}

// ---- page width ----

void DisplayWidthFromIcons() {
  Setup::SettingsRecord& s = Setup::Settings;
  const double stimWidth = StimRun::GetPageWidth(C.Stimulation);
  if (C.LongSweepMode) {
    C.PageWidth = stimWidth;
  } else if (s.FixedXWidth) {
    C.PageWidth = std::fabs(s.FixedXmax - s.FixedXmin);
    s.FixedXmin = 0.0;
  } else {
    double w = s.EndTime - s.StartTime;
    if (w <= 0.0) {
      s.EndTime = 1.0;
      w = 1.0;
    }
    C.PageWidth = stimWidth * w;
    s.StartTime = 0.0;
  }
}

void SetDisplayLimits(int32_t& pagePoints) {
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    if ((C.RingMode || Setup::Settings.EndTime < 1.0) && pagePoints % C.CompressionMultiple != 0) {
      pagePoints = (pagePoints / C.CompressionMultiple + 1) * C.CompressionMultiple;
    }
    C.PagePointsOf[C.Traces[p]->TraceCount] = pagePoints / Factor(C.AdSources[p]);
  }
}

// ---- zero windows ----

bool Varies(const StimSegmentRecord* seg) { return seg->DeltaTFactor != 1.0 || seg->DeltaTIncrement != 0.0; }

bool HasValidZeroSegments() {
  StimulationRecord* stim = C.Stimulation;
  int32_t most = 0;
  bool any = false;
  for (int32_t n = 1; n <= Tree::Entries(stim); ++n) {
    ChannelRecord* c = ChannelAt(stim, n);
    if (c->AdcKind == 0 || c->ZeroSegment <= 0) continue;
    const int32_t z = c->ZeroSegment;
    ChannelRecord* da = StimDecode::GetChannelDASource(c, stim);
    if (da == nullptr || Tree::Entries(da) < z) return false;
    for (int32_t k = 1; k < z; ++k) {
      if (StimDecode::SegmentStored(static_cast<StimSegmentRecord*>(Tree::Get(da, k)))) return false;
    }
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(da, z));
    const int32_t sweeps = stim->NumberSweeps > 1 && Varies(seg) ? stim->NumberSweeps : 1;
    int32_t end = 0;
    for (int32_t s = 1; s <= sweeps; ++s) {
      int32_t first = 0, count = 0;
      StimDecode::SegmentSamples(s, stim, da, z, first, count);
      end = std::max(end, first + count);
    }
    if (StimDecode::SegmentStored(seg) && end > Nearest(0.1 / stim->SampleInterval)) return false;
    most = std::max(most, end);
    any = true;
  }
  C.ZeroSamples = most;
  return any && most >= 2;
}

// The zero window inside the zero segment (points of `interval` from
// `segStart`, `segLength` long): behind the data start time in the data
// start segment, the second half of a later segment when the data start at
// its beginning; FALSE when the segment has no window.
bool ZeroWindow(const StimulationRecord* stim, int32_t segment, double interval, int32_t segStart,
                int32_t segLength, int32_t& from, int32_t& length) {
  from = 0;
  length = 0;
  if (segment == stim->DataStartSegment && stim->DataStartTime > 0.5 * interval) {
    const int32_t skip = Nearest(stim->DataStartTime / interval);
    from = segStart + skip;
    length = segLength - skip;
  } else if (segment > stim->DataStartSegment && stim->DataStartTime == 0.0) {
    from = segStart + segLength / 2;
    length = segLength / 2;
  } else {
    return false;
  }
  return length > 0;
}

// Raw-sample zero offset of the trace over the part [pos, pos + piece) of
// its channel's zero segment.
void ComputeAdcZeroChunkwise(TraceRecord* t, int32_t segment, const ChannelRecord* a, const void* source,
                             double factor, double offset, int32_t segStart, int32_t segLength, int32_t pos,
                             int32_t piece) {
  if (a == nullptr || a->ZeroSegment != segment || segLength <= 0) return;
  int32_t from = 0, length = 0;
  if (!ZeroWindow(C.Stimulation, segment, C.Stimulation->SampleInterval, segStart, segLength, from, length)) return;
  const int32_t lo = std::max(pos, from);
  const int32_t hi = std::min(pos + piece, from + length);
  if (hi <= lo) return;
  double sum = 0.0;
  for (int32_t i = lo; i < hi; ++i) {
    if (C.AdcSampleBytes == 4) {
      sum += static_cast<const float*>(source)[i - pos];
    } else {
      sum += static_cast<const int16_t*>(source)[i - pos];
    }
  }
  const int32_t overlap = hi - lo;
  t->ZeroOffset += (sum / overlap * factor + offset) * overlap / length;
}

// Trace-level zero offset of a trace whose points are not made from raw
// samples here (lock-in, photometry and computed traces): the same window
// as for raw samples, in points of the trace's X interval, over the n new
// points that follow the trace's points done.
void ComputeTraceZeroChunkwise(TraceRecord* t, ChannelRecord* d, const ChannelRecord* a, const float* points,
                               int32_t n) {
  if (t == nullptr || a == nullptr || points == nullptr || n <= 0 || a->ZeroSegment <= 0) return;
  const int32_t slot = t->TraceCount;
  if (slot < 1 || slot > 32) return;
  StimulationRecord* stim = C.Stimulation;
  const double dx = t->XInterval;
  if (stim == nullptr || !(dx > 0.0)) return;
  const int32_t segment = a->ZeroSegment;
  int32_t segStart = 0, segLength = 0;
  StimDecode::SegmentPoints(StimRun::AqDescr.SweepNumber, stim, d != nullptr ? d : const_cast<ChannelRecord*>(a),
                            dx, segment, segStart, segLength);
  if (segLength <= 0) return;
  int32_t from = 0, length = 0;
  if (!ZeroWindow(stim, segment, dx, segStart, segLength, from, length)) return;
  const int32_t pos = C.PointsDone[slot];
  const int32_t lo = std::max(pos, from);
  const int32_t hi = std::min(pos + n, from + length);
  if (hi <= lo) return;
  double sum = 0.0;
  for (int32_t i = lo; i < hi; ++i) sum += points[i - pos];
  t->ZeroOffset += sum / length;
}

// ---- set-up ----

bool CheckCompression() {
  StimulationRecord* stim = C.Stimulation;
  for (int32_t n = 1; n <= Tree::Entries(stim); ++n) {
    ChannelRecord* c = ChannelAt(stim, n);
    if (c->AdcKind < 1 || c->AdcKind > 3) continue;
    const int32_t f = c->CompressionFactor;
    if (f <= 1) continue;
    if (c->CompressionSkip < 0 || c->CompressionSkip >= f) {
      AlertLine("## CompressionSkip must be >= 0 and < CompressionFactor! ##");
      return false;
    }
    if (c->CompressionOffset > 0 || c->CompressionOffset < -c->CompressionSkip) {
      AlertLine("## CompressionOffset must be <= 0 and >= -CompressionSkip! ##");
      return false;
    }
    if (C.CompressionMultiple % f != 0) C.CompressionMultiple *= f;
  }
  return true;
}

void ClearContext() {
  C = RunRecord{};
  C.PageWidth = InitialPageWidth;
  C.CompressionMultiple = 1;
  C.Page = 1;
}

bool ComputeTraceSequence() {
  SweepRecord* sweep = C.Sweep;
  const int32_t children = Tree::Entries(sweep);
  int32_t highest = 0;
  for (int32_t i = 1; i <= children; ++i) {
    const int32_t c = ChildTrace(sweep, i)->TraceCount;
    if (c < 1 || c > 32) {
      AlertLine("TraceCount out of range. ");
      return false;
    }
    highest = std::max(highest, c);
  }
  int32_t p = 0;
  for (int32_t c = 1; c <= highest; ++c) {
    for (int32_t i = 1; i <= children; ++i) {
      TraceRecord* t = ChildTrace(sweep, i);
      if (t->TraceCount != c) continue;
      if (p >= MaxOrder - 1) {
        AlertLine("This sweep has too many traces. ");
        return false;
      }
      ChannelRecord* a = StimDecode::GetTraceADSource(t, C.Stimulation);
      if (a == nullptr) {
        AlertLine("Parent AD-channel not found. ");
        return false;
      }
      ChannelRecord* d = StimDecode::GetTraceDASource(t, C.Stimulation);
      if (d == nullptr) {
        AlertLine("Parent DA-channel not found. ");
        return false;
      }
      C.Traces[p] = t;
      C.AdSources[p] = a;
      C.DaSources[p] = d;
      ++p;
      break;
    }
  }
  for (int32_t q = p; q < Counts; ++q) C.Traces[q] = nullptr;
  if (p == 0) {
    AlertLine("This sweep has no traces. ");
    return false;
  }
  return true;
}

int32_t PositionOf(const TraceRecord* t) {
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    if (C.Traces[p] == t) return p;
  }
  return -1;
}

void CalculateTraceParameter() {
  SweepRecord* sweep = C.Sweep;
  StimulationRecord* stim = C.Stimulation;
  const int32_t s = StimRun::AqDescr.SweepNumber;
  int64_t position = StimBase::State.DataFile.WritePos;
  int64_t best = 0;
  int32_t b = 1;
  int32_t c = 0;
  C.PacingTrace = nullptr;
  const int32_t children = std::min(Tree::Entries(sweep), 32);
  for (int32_t n = 1; n <= children; ++n) {
    TraceRecord* t = ChildTrace(sweep, n);
    ChannelRecord* a = StimDecode::GetTraceADSource(t, stim);
    const int32_t points = StimDecode::ChannelPoints(s, stim, a, a);
    t->DataCapacity = ContAlloc::AllocatedBytes(n);
    t->DataPtr = ContAlloc::TrcBufferAdr(n);
    t->DataOffset = LongMath::ToInt32Sat(static_cast<double>(position));
    t->DataPoints = points;
    t->DataOwned = nullptr;
    t->DataCount = 0;
    t->DataFirst = 0;
    const int32_t f = Factor(a);
    if (static_cast<int64_t>(points) * f > best && !Computed(t)) {
      best = static_cast<int64_t>(points) * f;
      C.PacingTrace = t;
      b = f;
      const int32_t samples = C.SweepSamples;
      // Whole compression blocks: the pacing trace's last point needs them.
      const int32_t whole = b > 1 ? b * ((samples + b - 1) / b) : samples;
      c = std::max(c, whole);
    }
    position += static_cast<int64_t>(points) * BytesPerPoint(t);
  }
  if (C.PacingTrace == nullptr) {
    C.PacingTrace = C.Traces[0];
    b = Factor(C.AdSources[0]);
    c = C.SweepSamples;
  }
  C.StepPoints = std::max(1, Nearest(1.0 / (stim->SampleInterval * b * UpdatesPerSecond)));
  if (C.MaxPagePoints / b < C.PacingTrace->DataPoints) {
    if (!C.RingMode) {
      C.MaxPagePoints = b * (C.MaxPagePoints / b + 1);
      if (C.MaxPagePoints > C.TracePoints) C.MaxPagePoints = b * (C.MaxPagePoints / b);
    }
    C.AnalysisPoints = C.MaxPagePoints / b;
  } else {
    C.AnalysisPoints = C.PacingTrace->DataPoints;
  }
  if (c > C.SweepSamples) C.SweepSamples = C.Remaining = c;
  C.RingSamples = C.RingMode ? C.MaxPagePoints : C.SweepSamples;
}

void CalculateInterleaveParameter() {
  if (C.LongSweepMode) return;
  SweepRecord* sweep = C.Sweep;
  const int32_t children = std::min(Tree::Entries(sweep), 32);
  int64_t maxB = 0, minB = INT64_MAX;
  int32_t needing = 0;
  for (int32_t n = 1; n <= children; ++n) {
    TraceRecord* t = ChildTrace(sweep, n);
    if (t->DataPoints <= InterleaveThreshold) continue;
    const int64_t bytes = static_cast<int64_t>(t->DataPoints) * BytesPerPoint(t);
    maxB = std::max(maxB, bytes);
    minB = std::min(minB, bytes);
    ++needing;
  }
  if (needing == 0) return;
  const int64_t k = std::max<int64_t>(1, ((maxB + 7999999) / 8000000 + (minB + 999999) / 1000000) / 2);
  const int64_t base = StimBase::State.DataFile.WritePos;
  int64_t placed = 0, sizes = 0;
  for (int32_t n = 1; n <= children; ++n) {
    TraceRecord* t = ChildTrace(sweep, n);
    const int32_t bpp = BytesPerPoint(t);
    const int64_t bytes = static_cast<int64_t>(t->DataPoints) * bpp;
    if (t->DataPoints > InterleaveThreshold) {
      const int64_t size = (bytes / k + bpp - 1) / bpp * bpp;
      t->InterleaveSize = static_cast<int32_t>(size);
      sizes += size;
    } else {
      t->InterleaveSize = t->InterleaveSkip = 0;
      t->DataOffset = LongMath::ToInt32Sat(static_cast<double>(base + placed));
      placed += bytes;
    }
  }
  for (int32_t n = 1; n <= children; ++n) {
    TraceRecord* t = ChildTrace(sweep, n);
    if (t->DataPoints <= InterleaveThreshold) continue;
    t->InterleaveSkip = LongMath::ToInt32Sat(static_cast<double>(sizes));
    t->DataOffset = LongMath::ToInt32Sat(static_cast<double>(base + placed));
    placed += t->InterleaveSize;
  }
  if (needing == 1) {
    for (int32_t n = 1; n <= children; ++n) {
      TraceRecord* t = ChildTrace(sweep, n);
      if (t->DataPoints > InterleaveThreshold) t->InterleaveSize = t->InterleaveSkip = 0;
    }
    C.Interleaved = false;
  } else {
    C.Interleaved = true;
  }
}

void ClearVirtualTraces() {
  for (int32_t n = 1; n <= std::min(Tree::Entries(C.Sweep), 32); ++n) {
    TraceRecord* t = ChildTrace(C.Sweep, n);
    if (!Computed(t) || t->DataPtr == nullptr) continue;
    const int32_t points = std::min(C.TracePoints, t->DataCapacity / 4);
    std::fill(t->DataPtr, t->DataPtr + points, static_cast<float>(LongMath::NaN));
  }
}

void CopyDemoData() {
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  const int32_t n = std::min(StimDecode::SweepTemplatePoints(d.SweepNumber, C.Stimulation), C.RingSamples);
  const int32_t channels = std::min(C.Stimulation->ActualAdcChannels, ContAlloc::AdcBuffers);
  for (int32_t i = 0; i < channels; ++i) {
    int16_t* target = ContAlloc::AdcBufferAdr(i);
    const int16_t* source = d.DacBuffers[i];
    if (target == nullptr || n <= 0) continue;
    const int32_t capacity = ContAlloc::AdcSizes[i];
    const int32_t count = std::min(n, capacity);
    if (source == nullptr) {
      std::memset(target, 0, static_cast<size_t>(count) * C.AdcSampleBytes);
    } else if (C.AdcSampleBytes == 4) {
      auto* f = reinterpret_cast<float*>(target);
      for (int32_t k = 0; k < count; ++k) f[k] = source[k];
    } else {
      std::memcpy(target, source, static_cast<size_t>(count) * 2);
    }
  }
}

// ---- storing ----

// A contiguous store only sets the status; an interleaved one breaks like the
// Break button (macro playback and the scanning probe stop too).
bool CheckFileLimit(int64_t end, bool asBreak) {
  if (end <= FileLimit) return true;
  failed = true;
  C.Remaining = -1;
  StimRun::Halt();
  if (asBreak) {
    RunControl::SetBreak();
  } else {
    RunControl::SetStatus(StimBase::StatusBreak);
  }
  Alert::OK("ATTENTION: file length is limited to 2 giga bytes ! -> Acquisition stopped.");
  return false;
}

void SizeWarning(int64_t end) {
  const int32_t limit = Setup::Settings.MaxFileBytes;
  if (limit <= 0 || end <= limit) return;
  const double now = RealTime::GetTime();
  if (now <= C.NextSizeWarning) return;
  C.NextSizeWarning = now + 5.0;
  const int64_t kb = (end + 1023) / 1024;
  Strings::Text<128> text;
  Strings::Assign(text, " ### Warning - file is getting too long: ");
  Strings::Text<24> number;
  const bool inKb = kb < 2049;
  Decode::Integer(static_cast<int32_t>(inKb ? kb : kb / 1024), number, 1);
  Strings::Concat(text, number);
  Strings::Concat(text, inKb ? " kb! ### " : " MB! ### ");
  TermIO::WriteAlertLine(text);
}

// Writes n points (converted to the trace's format) at file position `at`.
// The samples go first: the file grows only by what reached the disk, so a
// full disk or a crash leaves no length that claims samples never written.
// `written` gets the points that are whole on disk; when a write falls
// short, a point the disk took only in part is cut off again and the answer
// is FALSE.
bool WritePoints(TraceRecord* t, const float* points, int32_t n, int64_t at, int32_t& written) {
  IOBase::ByteFile& file = StimBase::State.DataFile.DataFileRec;
  StimBase::StateRecord& state = StimBase::State;
  written = 0;
  const int32_t bpp = BytesPerPoint(t);
  int32_t before = 0;
  if (!IOBytes::GetLength(file, before)) return false;
  const int32_t chunk = state.ScratchSize / bpp;
  if (state.ScratchVector == nullptr || chunk < 1) return false;
  int64_t position = at;
  while (n > 0) {
    const int32_t m = std::min(n, chunk);
    if (!DataFile::ConvertFormat(t, DataFile::FormatReal32, t->DataFormat,
                                 points, state.ScratchVector, m, false)) {
      return false;
    }
    int32_t bytes = m * bpp;
    const int32_t asked = bytes;
    const bool whole = IOBytes::WriteAt(file, position, bytes, state.ScratchVector) && bytes == asked;
    const int32_t done = std::clamp(bytes, 0, asked) / bpp;
    if (state.GlpMode && done > 0) {
      t->DataChecksum += DataFile::SampleChecksum(t->DataFormat, state.ScratchVector, done * bpp);
    }
    written += done;
    position += static_cast<int64_t>(done) * bpp;
    if (!whole) {
      // What this write added beyond its last whole point is no sample.
      int32_t length = 0;
      const int64_t keep = std::max<int64_t>(before, position);
      if (IOBytes::GetLength(file, length) && length > keep) {
        // The file is failing already; the stop that follows reports it.
        (void)IOBytes::SetLength(file, static_cast<int32_t>(keep));
      }
      return false;
    }
    points += m;
    n -= m;
  }
  return true;
}

const char* const StoreFailed = "## Writing data to the file failed ! -> Acquisition stopped. ##";

void StoreContiguous(TraceRecord* t, const float* points, int32_t n, int32_t slot) {
  const int32_t bpp = BytesPerPoint(t);
  const int64_t start = IsNoContinuous(t) ? 0 : static_cast<int64_t>(C.PointsDone[slot]) * bpp;
  const int64_t at = static_cast<int64_t>(t->DataOffset) + start;
  const int64_t end = at + static_cast<int64_t>(n) * bpp;
  if (!CheckFileLimit(end, false)) return;
  SizeWarning(end);
  int32_t written = 0;
  const bool stored = WritePoints(t, points, n, at, written);
  // A trace computed from the whole sweep is written whole, once; a write
  // that fell short keeps the points that reached the disk.
  C.PointsDone[slot] = IsNoContinuous(t) ? written : C.PointsDone[slot] + written;
  if (!stored) StopAcquisition(StoreFailed);
}

// Imaging traces, the lock-in average and the chirp average have a fixed
// length: their owners write their points after the sweep. The interleaved
// write leaves out only the imaging traces: the two averages are computed
// from the whole sweep and stored whole when it is finished.
bool FixedLength(const TraceRecord* t) {
  return PhotometryCalls::IsImagingTrace(t) || LockInCalls::IsLockInAverage(t) || ChirpCalls::IsChirpAverage(t);
}

void StoreInterleaved(TraceRecord* t, const float* points, int32_t n, int32_t slot) {
  if (PhotometryCalls::IsImagingTrace(t)) return;
  const int32_t bpp = BytesPerPoint(t);
  const int64_t size = t->InterleaveSize;
  const int64_t skip = t->InterleaveSkip;
  const int64_t b = static_cast<int64_t>(C.PointsDone[slot]) * bpp;
  int64_t block = b / size;
  int64_t offset = block * skip + b % size;
  int64_t left = static_cast<int64_t>(n) * bpp;
  int64_t piece = std::min(size - b % size, left);
  while (left > 0) {
    const int64_t at = t->DataOffset + offset;
    const int64_t end = at + piece;
    if (!CheckFileLimit(end, true)) return;
    SizeWarning(end);
    const int32_t count = static_cast<int32_t>(piece / bpp);
    int32_t written = 0;
    const bool stored = WritePoints(t, points, count, at, written);
    C.PointsDone[slot] += written;
    if (!stored) {
      StopAcquisition(StoreFailed);
      return;
    }
    points += count;
    left -= piece;
    ++block;
    offset = block * skip;
    piece = std::min(size, left);
  }
}

// ---- reading and processing ----

// Compresses raw samples of one chunk into the trace buffer, segment by
// segment of the trace's DA source; returns the raw samples stored.
int32_t CompressSegments(const uint8_t* source, float* target, double factor, double offset, int32_t raw,
                         int32_t position, TraceRecord* t) {
  const int32_t p = PositionOf(t);
  ChannelRecord* d = C.DaSources[p];
  ChannelRecord* a = C.AdSources[p];
  const int32_t slot = t->TraceCount;
  const int32_t c = Factor(a);
  const int32_t s = StimRun::AqDescr.SweepNumber;
  int32_t pos = SamplesProcessed(slot, a);
  (void)position;
  const int32_t segments = Tree::Entries(d);
  // Each segment is rounded to whole samples on its own, the sweep as a
  // whole (33.3 + 33.3 samples make 67, not 66): a stored last segment
  // reaches to the trace's end, which its rounded length may fall short of.
  const bool lastStored =
      segments > 0 && StimDecode::SegmentStored(static_cast<StimSegmentRecord*>(Tree::Get(d, segments)));
  auto segmentEnd = [&](int32_t segment, int32_t from, int32_t length) {
    if (segment < segments || !lastStored) return from + length;
    return std::max(from + length, t->DataPoints * c + C.SkippedSamples[slot]);
  };
  int32_t k = 1, first = 0, count = 0;
  for (; k <= segments; ++k) {
    StimDecode::SegmentSamples(s, C.Stimulation, d, k, first, count);
    if (segmentEnd(k, first, count) > pos) break;
  }
  int32_t total = 0;
  uint16_t mask = 0;
  if (a->AdcKind == 2) {
    mask = Setup::Settings.ADBoard == 0 ? 0x3FFF : 0xFFFF;
  } else if (a->AdcKind == 3) {
    mask = static_cast<uint16_t>(1u << (a->AdcChannel % 16));
  }
  const uint8_t format = C.AdcSampleBytes == 4 ? VectorUt::Real32 : VectorUt::Int16;
  const int32_t lead = (a->CompressionOffset + (c > 1 ? a->CompressionSkip : 0)) * C.AdcSampleBytes;
  while (k <= segments && raw > 0) {
    int32_t piece = segmentEnd(k, first, count) - pos;
    if (piece < c && k < segments && StimDecode::SegmentStored(static_cast<StimSegmentRecord*>(Tree::Get(d, k))) &&
               StimDecode::SegmentStored(static_cast<StimSegmentRecord*>(Tree::Get(d, k + 1)))) {
      // A compression block reaching into the next stored segment (a
      // photometry cycle spans its wavelength segments) is taken whole, as
      // the whole sweep's compression takes it; else it would never be.
      piece = c;
    }
    piece = std::min(piece, raw);
    const int32_t rest = piece % c;
    piece -= rest;
    if (piece <= 0) break;
    ComputeAdcZeroChunkwise(t, k, a, source, factor, offset, first, count, pos, piece);
    // The piece's place in the trace's buffer: where its points go (a piece
    // not stored has none, and the next stored points go there).
    const int32_t index = static_cast<int32_t>(target - t->DataPtr);
    if (StimDecode::SegmentStored(static_cast<StimSegmentRecord*>(Tree::Get(d, k)))) {
      if (piece >= c) {
        VectorUt::Compress(source + lead, target, piece, c, c > 1 ? a->CompressionSkip : 0, factor, offset, mask,
                           format, false, (a->CompressionMode & 2u) == 0, (a->CompressionMode & 4u) != 0);
      }
      total += piece;
      target += piece / c;
    } else {
      C.SkippedSamples[slot] += piece;
    }
    // The lock-in follows the trace on every page, reading the piece where
    // it lies in the buffer (which holds stored points only).
    if (C.LockInActive) {
      LockInCalc::ComputeChunk(C.Stimulation, static_cast<StimSegmentRecord*>(Tree::Get(d, k)), index, piece / c, t);
    }
    source += static_cast<int64_t>(piece) * C.AdcSampleBytes;
    raw -= piece;
    pos += piece;
    if (raw <= rest) break;
    ++k;
    if (k <= segments) StimDecode::SegmentSamples(s, C.Stimulation, d, k, first, count);
  }
  t->DataCount += total / c;
  return total;
}

// The ADC buffer index of an input, or -1 with the alert line.
int32_t AdcIndex(int32_t input) {
  const int32_t n = std::min(C.Stimulation->ActualAdcChannels, StimRun::ListEntries);
  for (int32_t i = 0; i < n; ++i) {
    if (StimRun::AqDescr.AdcList[i] == input) return i;
  }
  AlertLine("## AD-channel not found in input data! ##");
  return -1;
}

void CheckTraceYrange(TraceRecord* t, const float* points, int32_t n) {
  if (n <= 0) return;
  const double oldMin = t->YMin, oldMax = t->YMax;
  double lo = LongMath::Inf, hi = -LongMath::Inf;
  for (int32_t i = 0; i < n; ++i) {
    const double v = points[i];
    if (!LongMath::IsValidNumber(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (lo > hi) return;
  t->YRangeKnown = false;
  t->YMin = lo;
  t->YMax = hi;
  if (LongMath::IsValidNumber(oldMin) && oldMin != 0.0 && oldMin < lo) t->YMin = oldMin;
  if (LongMath::IsValidNumber(oldMax) && oldMax != 0.0 && oldMax > hi) t->YMax = oldMax;
}

// The amplifier layer updates its read-outs from the chunk and evaluates the
// channel's break condition; a met condition ends the sweep like a break.
void BreakOnData(ChannelRecord* a, TraceRecord* t, float* points, int32_t n) {
  if (a == nullptr || n <= 0) return;
  if (!Qor9n::ProcessData(a, t, points, n, true, C.FirstChunk, passFirst, passShow)) {
    C.DataBreak = C.BreakSeen = true;
  }
}

bool ProcessAdTrace(int32_t p, TraceRecord* t) {
  ChannelRecord* a = C.AdSources[p];
  const int32_t slot = t->TraceCount;
  const int32_t c = Factor(a);
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  int32_t n = (d.SamplesRead - SamplesProcessed(slot, a)) / c;
  const int32_t off = TargetOffset(t);
  C.ChunkStart[slot] = t->DataPtr + off;
  const int32_t cap = C.RingMode ? C.MaxPagePoints / c : t->DataPoints;
  if (C.RingMode && off + n > cap) {
    if (off < cap) {
      n = cap - off;
      C.LimitReached = true;
    } else {
      n = 0;
    }
  }
  const int32_t limit = DisplayLimit(t);
  if (off + n > limit) {
    if (off < limit) {
      n = limit - off;
      C.LimitReached = true;
    } else {
      n = 0;
    }
  }
  // Never past the trace's own buffer.
  n = std::max(0, std::min(n, t->DataCapacity / 4 - off));
  int32_t chunk = 0;
  if (n > 0 && a->AdcKind >= 1 && a->AdcKind <= 3) {
    double factor = 1.0, offset = 0.0;
    int32_t input = 16;
    if (a->AdcKind == 1) {
      input = a->AdcChannel;
      // Slow acquisition reads the inputs' values, not converter units.
      Qor9n::FixupAdcFactor(t, input, C.SlowAcquisition, factor, offset);
    }
    const int32_t index = AdcIndex(input);
    if (index < 0) return false;
    const auto* base = reinterpret_cast<const uint8_t*>(ContAlloc::AdcBufferAdr(index));
    if (base == nullptr || C.RingSamples <= 0) return false;
    int32_t raw = n * c;
    int32_t stored = 0;
    float* target = C.ChunkStart[slot];
    // A chunk that crosses the ring's end is taken in two pieces.
    while (raw > 0) {
      const int32_t from = SamplesProcessed(slot, a) % C.RingSamples;
      const int32_t piece = std::min(raw, C.RingSamples - from);
      const int32_t before = t->DataCount;
      const int32_t got = CompressSegments(base + static_cast<int64_t>(from) * C.AdcSampleBytes, target, factor,
                                           offset, piece, from, t);
      stored += got;
      target += t->DataCount - before;
      // The processed samples advance only with what was stored or skipped;
      // an unfinished compression block waits for the next chunk.
      raw -= piece;
      if (got == 0 && piece < c) break;
    }
    chunk = stored / c;
    // A photometry wavelength trace has its background taken off the new
    // points before they are checked and stored, as after a whole sweep: the
    // series records that background, and a recompute adds it back.
    if (chunk > 0 && PhotometryCalls::IsPhotoChannel(a)) {
      PhotometryCalls::ComputePhotoTraces(C.Stimulation, a, C.Series, C.Sweep, t, chunk, true);
    }
    if (chunk > 0) {
      BreakOnData(a, t, C.ChunkStart[slot], chunk);
      CheckTraceYrange(t, C.ChunkStart[slot], chunk);
      StoreTraceChunk(t, C.ChunkStart[slot], chunk);
    }
  }
  C.ChunkPoints[slot] = chunk;
  return true;
}

// Lock-in result traces exist only in a series that computes lock-in.
bool IsLockInResult(const TraceRecord* t) { return C.LockInActive && LockInCalls::IsLockInTrace(t); }

// A lock-in result trace: its points are written into its trace buffer by
// the lock-in computation of its channel, at their index in the sweep; here
// the new ones are moved to the running page's place (the same on the first
// page), checked and stored.
void ProcessLockInTrace(int32_t p, TraceRecord* t) {
  const int32_t slot = t->TraceCount;
  const int32_t off = TargetOffset(t);
  const int32_t done = C.PointsDone[slot];
  const int32_t room = t->DataCapacity / 4;
  C.ChunkStart[slot] = t->DataPtr + off;
  int32_t n = LockInCalc::ContinuousResultCount(t) - done;
  n = std::max(0, std::min({n, room - off, room - done}));
  if (n > 0 && done != off) std::memmove(t->DataPtr + off, t->DataPtr + done, static_cast<size_t>(n) * sizeof(float));
  t->DataCount += n;
  if (n > 0) {
    BreakOnData(C.AdSources[p], t, C.ChunkStart[slot], n);
    CheckTraceYrange(t, C.ChunkStart[slot], n);
    ComputeTraceZeroChunkwise(t, C.DaSources[p], C.AdSources[p], C.ChunkStart[slot], n);
    StoreTraceChunk(t, C.ChunkStart[slot], n);
  }
  C.ChunkPoints[slot] = n;
}

// After the lock-in's results of the sweep: the result traces' last results
// are stored, then the points a trace claims past its last result (a sweep
// that ends inside a block) as missing values, so that no result trace
// claims a point the file does not hold.
void StoreLockInResults(bool fillMissing) {
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    // The mean cycle is stored whole with the sweep.
    if (!IsLockInResult(t) || IsNoContinuous(t) || Finished(t)) continue;
    ProcessLockInTrace(p, t);
    if (!fillMissing) continue;
    const int32_t slot = t->TraceCount;
    const int32_t missing = t->DataPoints - C.PointsDone[slot];
    if (missing <= 0) continue;
    const std::vector<float> tail(static_cast<size_t>(missing), std::numeric_limits<float>::quiet_NaN());
    const int32_t off = TargetOffset(t);
    const int32_t held = std::max(0, std::min(missing, t->DataCapacity / 4 - off));
    if (held > 0) {
      std::copy(tail.begin(), tail.begin() + held, t->DataPtr + off);
      t->DataCount += held;
    }
    StoreTraceChunk(t, tail.data(), missing);
  }
}

// A photometry trace computed from the chunk's samples: with the count 0 the
// computation goes on from the trace's own points on, over the points its
// wavelength traces have gained, so the new points are the chunk's.
void ProcessPhotoTrace(int32_t p, TraceRecord* t) {
  const int32_t slot = t->TraceCount;
  C.ChunkStart[slot] = t->DataPtr + TargetOffset(t);
  int32_t n = 0;
  PhotometryCalls::ComputePhotoTraces(C.Stimulation, C.AdSources[p], C.Series, C.Sweep, t, n, true);
  n = std::max(0, std::min(n, t->DataCapacity / 4 - TargetOffset(t)));
  t->DataCount += n;
  if (n > 0) {
    BreakOnData(C.AdSources[p], t, C.ChunkStart[slot], n);
    CheckTraceYrange(t, C.ChunkStart[slot], n);
    ComputeTraceZeroChunkwise(t, C.DaSources[p], C.AdSources[p], C.ChunkStart[slot], n);
    StoreTraceChunk(t, C.ChunkStart[slot], n);
  }
  C.ChunkPoints[slot] = n;
}

bool ProcessAndStore() {
  C.LimitReached = false;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    const bool lockIn = IsLockInResult(t);
    const bool ad = !IsNoContinuous(t) && (!Computed(t) || lockIn) && !Finished(t);
    const bool photo = C.AdSources[p] != nullptr && PhotometryCalls::IsPhotoChannel(C.AdSources[p]);
    if (ad && lockIn) {
      continue;  // below, once the traces it is computed from have the chunk
    } else if (ad) {
      if (!ProcessAdTrace(p, t)) return false;
    } else if (photo) {
      ProcessPhotoTrace(p, t);
    } else {
      C.ChunkStart[t->TraceCount] = t->DataPtr + TargetOffset(t);
      C.ChunkPoints[t->TraceCount] =
          C.PacingTrace != nullptr ? C.ChunkPoints[C.PacingTrace->TraceCount] : 0;
    }
  }
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    if (IsLockInResult(t) && !IsNoContinuous(t) && !Finished(t)) ProcessLockInTrace(p, t);
  }
  C.FirstChunk = false;
  if (StimBase::State.ProgramStatus == StimBase::StatusNext && C.Stimulation->BreakOnNext) C.BreakSeen = true;
  return true;
}

// ---- trace math, imaging and the analysis of the sweep ----

bool HasMath(const TraceRecord* t, const ChannelRecord* a) {
  return t != nullptr && Computed(t) && a != nullptr && a->BuildInstruction[0] != 0 && !IsLockInResult(t);
}

// The operands of a computed trace's chunk: the points of each trace from
// MathOffset on, as many as its chunk has.
bool ChunkOperandResolver(int32_t traceCount, const void* context, TraceRecord*& trace, float*& data,
                          int32_t& count, Strings::Str error) {
  trace = nullptr;
  data = nullptr;
  count = 0;
  TraceRecord* t = nullptr;
  if (!Display::TraceCountToTrace(context, traceCount, t) || t == nullptr || t->DataPtr == nullptr) {
    Strings::Assign(error, "Trace-");
    Decode::Integer(traceCount, error, 0);
    Strings::Concat(error, " not found");
    return false;
  }
  trace = t;
  data = t->DataPtr;
  const int32_t off = C.MathOffset;
  if (traceCount > 32) {
    // A trace buffer: its samples at the same place.
    if (off < t->DataCount) {
      data = t->DataPtr + off;
      count = std::min(t->DataCount - off, C.PacingTrace != nullptr ? C.ChunkPoints[C.PacingTrace->TraceCount] : 0);
    }
  } else if (off < DisplayLimit(t) && off < t->DataCapacity / 4) {
    data = t->DataPtr + off;
    const TraceRecord* source = Computed(t) && C.PacingTrace != nullptr ? C.PacingTrace : t;
    count = std::min(C.ChunkPoints[source->TraceCount], t->DataCapacity / 4 - off);
  }
  count = std::max(count, 0);
  C.MathPoints = count;
  return true;
}

bool ProcessTraceMathChunkwise() {
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    const ChannelRecord* a = C.AdSources[p];
    if (!HasMath(t, a) || IsNoContinuous(t)) continue;
    const int32_t slot = t->TraceCount;
    C.MathPoints = 0;
    C.MathOffset = TargetOffset(t);
    char message[256] = {};
    if (!TraceMath::Compute(Strings::CStr(a->BuildInstruction), ChunkOperandResolver, slot, C.Sweep,
                            C.MathFirstChunk, message)) {
      if (message[0] == 0) Strings::Assign(message, "Math. Error");
      AlertLine(message);
      return false;
    }
    int32_t n = std::min(C.MathPoints, t->DataPoints - C.PointsDone[slot]);
    n = std::max(0, std::min(n, t->DataCapacity / 4 - C.MathOffset));
    t->DataCount += n;
    C.ChunkStart[slot] = t->DataPtr + C.MathOffset;
    C.ChunkPoints[slot] = n;
    if (n > 0) {
      BreakOnData(C.AdSources[p], t, C.ChunkStart[slot], n);
      CheckTraceYrange(t, C.ChunkStart[slot], n);
      ComputeTraceZeroChunkwise(t, C.DaSources[p], a, C.ChunkStart[slot], n);
      StoreTraceChunk(t, C.ChunkStart[slot], n);
    }
  }
  C.MathFirstChunk = false;
  return true;
}

// The trace buffers show the traces less their zero offsets once those are
// known; the file keeps the values as recorded. Chunks that arrive before
// the zero window is complete wait for it.
void SubtractZero() {
  if (!C.HasZeroWindows) return;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    const int32_t c = t->TraceCount;
    if (!ZeroAvailable(t, C.AdSources[p])) {
      C.PendingZero[c] += C.ChunkPoints[c];
      continue;
    }
    if (Setup::Settings.SubtractZero && C.ChunkStart[c] != nullptr) {
      float* const data = t->DataPtr;
      const int32_t count = t->DataCount;
      // Pending points lie in front of the chunk, never before the buffer.
      const int32_t before = static_cast<int32_t>(std::min<int64_t>(C.PendingZero[c], C.ChunkStart[c] - data));
      t->DataPtr = C.ChunkStart[c] - before;
      t->DataCount = C.ChunkPoints[c] + before;
      DataFile::SubtractZeroData(t);
      t->DataPtr = data;
      t->DataCount = count;
    }
    C.PendingZero[c] = 0;
  }
}

// Imaging traces take the frames that arrived since the last chunk.
bool ProcessImaging() {
  if (C.StopReached) return true;
  float* targets[Counts] = {};
  bool any = false;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    if (C.AdSources[p] == nullptr || !PhotometryCalls::IsImagingChannel(C.AdSources[p])) continue;
    C.ChunkStart[t->TraceCount] = t->DataPtr + TargetOffset(t);
    targets[t->TraceCount] = C.ChunkStart[t->TraceCount];
    any = true;
  }
  if (!any) return true;
  const int32_t n = PhotometryCalls::ImagingProcessChunk(targets, Counts - 1);
  if (n <= 0) return true;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    if (C.AdSources[p] == nullptr || !PhotometryCalls::IsImagingChannel(C.AdSources[p])) continue;
    const int32_t m = std::max(0, std::min(n, t->DataCapacity / 4 - TargetOffset(t)));
    CheckTraceYrange(t, C.ChunkStart[t->TraceCount], m);
    StoreTraceChunk(t, C.ChunkStart[t->TraceCount], m);
    t->DataCount += m;
  }
  return true;
}

// The display table points at the trace buffers while the analysis reads
// the sweep, and back afterwards.
struct LinkedEntry {
  float* samples;
  TraceRecord* trace;
  int32_t firstPoint;
  int32_t dataCount, dataFirst;
};
LinkedEntry linked[Counts];

void LinkDisplayState() {
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    const int32_t c = t->TraceCount;
    StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[c];
    linked[c] = LinkedEntry{e.Samples, e.Trace, e.FirstPoint, t->DataCount, t->DataFirst};
    e.Samples = t->DataPtr;
    e.Trace = t;
    e.FirstPoint = t->DataFirst;
    if (!IsNoContinuous(t)) {
      t->DataCount = std::min(C.PointsDone[c], t->DataCapacity / 4);
      t->DataFirst = 0;
      e.FirstPoint = 0;
    }
  }
}

void UnlinkDisplayState() {
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    const int32_t c = t->TraceCount;
    StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[c];
    e.Samples = linked[c].samples;
    e.Trace = nullptr;
    e.FirstPoint = -1;
    if (IsNoContinuous(t)) continue;  // keeps what was computed for it
    t->DataCount = linked[c].dataCount;
    t->DataFirst = linked[c].dataFirst;
  }
}

// Once per sweep: the traces that need the whole sweep, then the analysis.
// A sweep the user's Break cut keeps the lock-in results its blocks gave,
// the last ones computed now included: its result traces end where the
// recording ended (when the sweep is finished), not filled up to the planned
// sweep with missing values for blocks never recorded. A sweep its data or
// "Next" ended keeps the full length its readers (the methods' tables) index.
void DoOnlineAnalysis() {
  if (C.LockInActive) {
    LockInCalc::ComputeResults();
    // The user's Break cuts the sweep where the recording ended; a sweep
    // its data or "Next" ended keeps its full length.
    StoreLockInResults(!(C.BreakSeen && StimBase::State.ProgramStatus == StimBase::StatusBreak));
  }
  if (C.ChirpActive) {
    if (!ChirpCalls::ComputeSweep(C.Series, C.Sweep, C.Stimulation, false)) {
      TermIO::WriteAlertLine("Chirp traces of this sweep could not be computed.");
    }
    for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
      TraceRecord* t = C.Traces[p];
      if (ChirpCalls::IsChirpTrace(t)) C.PointsDone[t->TraceCount] += t->DataCount;
    }
  }
  // The whole traces are read through the display table.
  LinkDisplayState();
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    const ChannelRecord* a = C.AdSources[p];
    if (!HasMath(t, a) || !IsNoContinuous(t)) continue;
    t->DataCount = std::min({t->DataPoints, C.AnalysisPoints, t->DataCapacity / 4});
    t->DataFirst = 0;
    char message[256] = {};
    if (!TraceMath::Compute(Strings::CStr(a->BuildInstruction), ParserProcs::OnlineVivero_TraceCountToDataAdr,
                            t->TraceCount, C.Sweep, true, message)) {
      t->DataCount = 0;
      if (message[0] != 0) AlertLine(message);
    }
    C.PointsDone[t->TraceCount] += t->DataCount;
  }
  const StimulationRecord* s = C.Stimulation;
  const int32_t sweep = StimRun::AqDescr.SweepNumber;
  OnlineRun::OnlineAnalysis(C.Series, C.Sweep, s, sweep <= 1, s != nullptr && sweep >= s->NumberSweeps);
  UnlinkDisplayState();
  C.AnalysisPending = false;
}

// ---- paging and the live display ----

// The Oscilloscope panel's "Auto Ser" button (item 26): off while a
// chunk-wise series runs.
void EnableAutoSeries(bool on) {
  DialogTypes::DialogRecord& dialog = OsciDialog::Dialog;
  if (dialog.window == nullptr || dialog.items == nullptr) return;
  if (dialog.items[26] == nullptr) return;
  dialog.items[26]->enabled = on;
  ModDialog::UpdateItem(dialog, 26);
}

Graphics::GraphicsWindow* Surface() { return Display::GetOffScreenSurface(); }

void RedrawPanelItem(int32_t item) {
  if (OsciDialog::Dialog.window != nullptr) ModDialog::UpdateItem(OsciDialog::Dialog, item);
}

// The page number shown, and the oscilloscope's X settings from the page.
void IconsFromDisplayWidth() {
  if (C.LongSweepMode) return;
  Setup::SettingsRecord& s = Setup::Settings;
  if (s.FixedXWidth) {
    s.FixedXmax = C.PageWidth;
    s.FixedXmin = 0.0;
  } else {
    const double width = StimRun::GetPageWidth(C.Stimulation);
    if (width > 0.0) s.EndTime = C.PageWidth / width;
    s.StartTime = 0.0;
  }
}

void SetPage() {
  if (ModDialog::GetSelectionMode() == 1) return;
  StimBase::State.PageNumber = C.Page;
  IconsFromDisplayWidth();
  Display::UpdatePageNumber();
}

void WrapFilters(int32_t c) {
  const int32_t page = std::max(1, C.PagePointsOf[c]);
  C.Filters[c].Position %= page;
}

void ShiftFilters(int32_t c, int32_t by) { C.Filters[c].Position -= by; }

void KeepLastPoint(TraceRecord* t, int32_t i) {
  if (C.FirstPage && !C.WrapPending) return;
  if (C.WrapPending) i += t->DataFirst;
  if (i >= 0 && i < t->DataCapacity / 4) t->DataPtr[-1] = t->DataPtr[i];
}

void ForceDisplayWrap() {
  if (C.PacingTrace == nullptr || Finished(C.PacingTrace)) return;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    const int32_t c = t->TraceCount;
    const int32_t page = std::max(1, C.PagePointsOf[c]);
    KeepLastPoint(t, t->DataCount - 1);
    const int32_t held = C.FirstPage ? t->DataFirst + t->DataCount : t->DataCount;
    const int32_t rest = held % page;
    const int32_t whole = held - rest;
    if (rest == 0) {
      WrapFilters(c);
      continue;
    }
    const int32_t old = t->DataCount;
    if (C.WrapPending || !C.FirstPage) {
      std::memmove(t->DataPtr, t->DataPtr + whole, static_cast<size_t>(rest) * sizeof(float));
    }
    // The page's first point keeps its index in the trace: after the first
    // wrap the buffer holds the current page only, and what the display
    // table takes over at the end of the sweep is addressed by this index.
    t->DataFirst = C.WrapPending || C.FirstPage ? whole : t->DataFirst + whole;
    t->DataCount = rest;
    if (C.WrapPending || C.FirstPage) {
      ShiftFilters(c, old - rest);
    } else {
      WrapFilters(c);
    }
  }
  C.PageFull = true;
  C.DisplaySteps = 0;
}

bool ChunkNotFull() {
  TraceRecord* t = C.PacingTrace;
  C.PageFull = t->DataCount == C.PagePointsOf[t->TraceCount];
  if (C.PageFull) {
    C.DisplaySteps = 0;
    return false;
  }
  const int32_t steps = t->DataCount / C.StepPoints;
  const bool finished = Finished(t);
  if (steps <= C.DisplaySteps && !finished) return true;
  const bool draw = steps > C.DisplaySteps + 1 ? C.StepPoints <= 4 : (steps > 0 || finished);
  C.DisplaySteps = steps;
  return !draw;
}

// The page width changed in the oscilloscope while the sweep runs.
bool NewPageSize() {
  if (ModDialog::GetSelectionMode() == 1 || C.Stimulation == nullptr) return false;
  const double si = C.Stimulation->SampleInterval;
  const int32_t old = Nearest(C.PageWidth / si);
  const double kept = C.PageWidth;
  DisplayWidthFromIcons();
  int32_t now = Nearest(C.PageWidth / si);
  if (C.RingMode) now -= now % C.CompressionMultiple;
  // A page never exceeds what the trace buffers hold.
  if (C.RingMode || !Setup::Settings.FixedXWidth) now = std::min(now, C.MaxPagePoints);
  if (now < C.MinPagePoints) {
    now = C.MinPagePoints;
    if (now != old && !C.RingMode) {
      Strings::Text<128> text;
      Strings::Assign(text, "# Minimal possible display width is ");
      char number[24] = {};
      Decode::Fixed(C.MinPagePoints * si, number, 12, 3);
      const char* digits = number;
      while (*digits == ' ') ++digits;
      Strings::Concat(text, Strings::CStr::Z(digits));
      Strings::Concat(text, " seconds (internal limit for continuous display) !");
      TermIO::WriteLine(text);
    }
  }
  if (now == old) {
    C.PageWidth = kept;
    return false;
  }
  SetDisplayLimits(now);
  TraceRecord* pace = C.PacingTrace;
  if (pace != nullptr && static_cast<int64_t>(now) <
                             static_cast<int64_t>(pace->DataCount) * Factor(C.AdSources[PositionOf(pace)])) {
    ForceDisplayWrap();
    // The partial page left is the one shown now: it is not full.
    C.PageFull = false;
    C.DisplaySteps = pace->DataCount / C.StepPoints;
  }
  C.PagePoints = now;
  C.PageWidth = now * si;
  if (pace != nullptr) {
    C.Page = C.PointsDone[pace->TraceCount] / std::max(1, C.PagePointsOf[pace->TraceCount]) + 1;
  }
  SetPage();
  Display::Erase(false, true);
  return true;
}

// The previous page's lines again, dimmed.
void DrawGreyVectors() {
  Graphics::GraphicsWindow* surface = Surface();
  if (surface == nullptr) return;
  const Setup::SettingsRecord& s = Setup::Settings;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    const TraceRecord* t = C.Traces[p];
    if (IsNoContinuous(t)) continue;
    const int32_t c = t->TraceCount;
    const Setup::RGB& rgb = s.GrayBackTrace ? s.DimmedTraceRGB[c] : s.TraceRGB[c];
    Graphics::SetRGBForeColor(surface, ToolkitTypes::RGBColor{rgb.red, rgb.green, rgb.blue});
    GraphPoly::Draw(surface, c);
  }
}

void AdvancePage() {
  if (C.PacingTrace == nullptr || Finished(C.PacingTrace)) return;
  ++C.Page;
  SetPage();
  const Setup::SettingsRecord& s = Setup::Settings;
  if (s.OverlayPages || s.OverlayAll || s.OverlaySweeps) {
    DrawGreyVectors();
  } else {
    Display::Erase(false, true);
  }
  LockInCalc::ClearChunks();
}

// The drawing area of a trace: its X window, Y scaling and labels.
void SetupDisplay(TraceRecord* t, bool withX, Graphics::GraphicsWindow* surface) {
  const Setup::SettingsRecord& s = Setup::Settings;
  const int32_t c = t->TraceCount;
  StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[c];
  if (!C.LongSweepMode) {
    e.XLeft = t->DataFirst * t->XInterval;
    e.XRight = e.XLeft + C.PageWidth;
  } else if (s.FixedXWidth) {
    // The fixed window is in seconds here as everywhere else.
    e.XLeft = s.FixedXmin;
    e.XRight = s.FixedXmax > s.FixedXmin ? s.FixedXmax : s.FixedXmin + C.PageWidth;
  } else {
    e.XLeft = s.StartTime * C.PageWidth;
    e.XRight = s.EndTime * C.PageWidth;
  }
  Display::SetYScaling(C.Series, t, false, true);
  Graphics::SetScaling(surface, e.XLeft, e.YBottom, e.XRight, e.YTop);
  if (!e.LabelsDrawn || Display::DisplayWiped) {
    auto colour = [](const Setup::RGB& rgb) { return ToolkitTypes::RGBColor{rgb.red, rgb.green, rgb.blue}; };
    Display::DrawLabels(C.Sweep, surface, Strings::CStr(t->XUnit), Strings::CStr(t->YUnit), c, withX, s.GridMode,
                        colour(s.TraceRGB[1]), colour(s.TraceRGB[c]), colour(s.GridRGB), s.ZeroLine,
                        s.MultiChannels);
  }
  e.LabelsDrawn = true;
  Display::DisplayWiped = false;
}

// Makes the filter's kernel for the trace's display bandwidth; a corner too
// low for the kernel is raised, reported once and kept as the bandwidth.
void SetupFilters(TraceRecord* t) {
  const int32_t c = t->TraceCount;
  ChunkFilter& f = C.Filters[c];
  Setup::SettingsRecord& s = Setup::Settings;
  const double bandwidth = s.DigBandwidth[c];
  if (!(bandwidth > 0.0) || !(t->XInterval > 0.0)) {
    f.Params.HalfWidth = 0;
    f.Corner = 0.0;
    f.PrevWidth = 0;
    return;
  }
  double v = bandwidth * t->XInterval;
  if (v != f.Corner) {
    const double asked = v;
    f.Corner = v;
    f.PrevWidth = f.Params.HalfWidth;
    Filter::SetGaussFilterParam(f.Params, v, 0.0, false);
    if (f.PrevWidth == 0) f.PrevWidth = f.Params.HalfWidth;
    if (v != asked) {
      Alert::Beep();
      f.Corner = v;
      Strings::Text<96> text;
      Strings::Assign(text, "Filter: lowest corner frequency = ");
      Strings::Text<24> number;
      Decode::Fixed(v / t->XInterval, number, 12, 3);
      Strings::Concat(text, number);
      Strings::Concat(text, " Hz");
      TermIO::WriteLine(text);
      s.DigBandwidth[c] = v / t->XInterval;
      RedrawPanelItem(19);
    }
  }
  f.Params.UseDelay = false;
  f.Params.DataBeforeStart = true;
  f.Params.MirrorAtEnd = false;
  f.Params.OpenEnd = !C.StopReached;
}

// Filters the new points of the page in place (DataPtr as set for drawing;
// base is the trace buffer's own start) and leaves DataCount at the
// filtered part; UndoFilterTweaks restores it.
void FilterTraceChunk(TraceRecord* t, const float* base) {
  const int32_t c = t->TraceCount;
  ChunkFilter& f = C.Filters[c];
  f.SavedCount = t->DataCount;
  SetupFilters(t);
  const int32_t n = f.Params.HalfWidth;
  if (n <= 0) return;
  const int32_t previous = f.PrevWidth;
  f.PrevWidth = n;
  const int32_t d = t->DataCount;
  const int32_t page = std::max(1, C.PagePointsOf[c]);
  bool fresh = f.Position == 0 && C.Page == 1;
  if (f.Position > d) f.Position -= page;  // the page wrapped
  // A page shift can leave the filtered part in front of the buffer: the
  // page is filtered afresh.
  if (f.Position < 0 || t->DataPtr + f.Position < base) {
    f.Position = 0;
    fresh = true;
  }
  // After a change of the half-width the raw points left for the right
  // context of the old kernel are filtered with the new one.
  int32_t k = d - f.Position;
  (void)previous;
  const bool full = d == C.PagePointsOf[c] && !C.StopReached;
  const bool run = k > 2 * n || C.StopReached || full;
  StimBase::StateRecord& state = StimBase::State;
  auto* scratch = static_cast<float*>(state.ScratchVector);
  constexpr int32_t H = Filter::MaxHalfWidth;
  if (run && k > 0 && scratch != nullptr && H + k + 1 <= state.ScratchSize / 4) {
    const float* from = t->DataPtr + f.Position;
    if (fresh) {
      std::fill(scratch, scratch + H, t->DataPtr[0]);
    } else {
      std::memcpy(scratch, f.History, sizeof(f.History));
    }
    std::memcpy(scratch + H, from, static_cast<size_t>(k) * sizeof(float));
    scratch[H + k] = from[k - 1];  // never read: the open end stops short of it
    const bool toEnd = full || C.StopReached;
    f.Params.OpenEnd = !toEnd;
    const int32_t count = toEnd ? k : k + 1;
    if (k >= n && Filter::RealParam(f.Params, scratch + H, t->DataPtr + f.Position, count)) {
      const int32_t advance = toEnd ? k : k - n;
      std::memcpy(f.History, scratch + advance, sizeof(f.History));
      f.Position += advance;
    } else if (toEnd) {
      // Too few points for the kernel: the rest is shown unfiltered.
      std::memcpy(f.History, scratch + k, sizeof(f.History));
      f.Position = d;
    }
  }
  t->DataCount = std::clamp(f.Position, 0, d);
  if (full && f.Position >= d) f.Position = 0;
}

void UndoFilterTweaks(TraceRecord* t) { t->DataCount = C.Filters[t->TraceCount].SavedCount; }

// The points of a trace shown so far; never outside its trace buffer.
bool TracePointsAvailable(const TraceRecord* t, const float*& points, int32_t& n) {
  points = nullptr;
  n = 0;
  if (t == nullptr || t->DataPtr == nullptr || !Display::IsVisible(t)) return false;
  const int32_t c = t->TraceCount;
  const int32_t capacity = t->DataCapacity / 4;
  const int32_t done = C.PointsDone[c];
  const int32_t page = C.PagePointsOf[c];
  if (C.FirstPage && t->DataFirst == 0) {
    points = t->DataPtr;
    n = std::min(done, capacity);
  } else if (C.FirstPage && done > page && done <= capacity) {
    points = t->DataPtr + (done - page);
    n = page;
  } else {
    // After a wrap only the current page is held at the buffer start.
    const int32_t start = C.FirstPage ? t->DataFirst : 0;
    if (start >= capacity) return false;
    points = t->DataPtr + start;
    n = std::min(t->DataCount, capacity - start);
  }
  return n > 9;
}

double MeanOf(const float* points, int32_t n) {
  double sum = 0.0;
  int32_t valid = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!LongMath::IsValidNumber(points[i])) continue;
    sum += points[i];
    ++valid;
  }
  return valid > 0 ? sum / valid : 0.0;
}

void SelfCenter() {
  bool any = false;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    if (C.CentrePoints[p] <= 0) continue;
    TraceRecord* t = C.Traces[p];
    const float* points = nullptr;
    int32_t n = 0;
    if (!TracePointsAvailable(t, points, n) || n < C.CentrePoints[p]) continue;
    OsciProcs::SetTraceCenter(t, MeanOf(points, C.CentrePoints[p]), t->TraceCount);
    C.CentrePoints[p] = 0;
    any = true;
  }
  if (!any) return;
  RedrawPanelItem(21);
  RedrawPanelItem(23);
  Display::Erase(false, true);
}

// Series Y scaling: the traces' ranges widen the series ranges.
void CheckYScaling() {
  if (!Setup::Settings.AutoYScaling) return;
  bool changed = false;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    if (t->SeriesYmin == t->SeriesYmax) Display::FindSeriesYrange(C.Series, t);
    if (t->SeriesYmin == t->SeriesYmax) continue;
    if (LongMath::IsValidNumber(t->YMin) && t->YMin != 0.0 && t->YMin < t->SeriesYmin) t->SeriesYmin = t->YMin;
    if (LongMath::IsValidNumber(t->YMax) && t->YMax != 0.0 && t->YMax > t->SeriesYmax) t->SeriesYmax = t->YMax;
    if (Display::NewSeriesYrange(t)) changed = true;
  }
  if (changed && !Display::DisplayWiped) Display::Erase(false, true);
}

void DisplayTraceChunk() {
  TraceRecord* pace = C.PacingTrace;
  if (pace == nullptr) return;
  bool draw = C.WrapPending;
  if (!draw) draw = NewPageSize();
  if (!draw) draw = !ChunkNotFull();
  if (!draw) return;
  Graphics::GraphicsWindow* surface = Surface();
  SelfCenter();
  if (surface != nullptr) {
    int32_t last = 0;
    while (last < MaxOrder && C.Traces[last] != nullptr) ++last;
    for (int32_t p = last - 1; p >= 0; --p) {
      TraceRecord* t = C.Traces[p];
      if (IsNoContinuous(t) || !Display::IsVisible(t) || !ZeroAvailable(t, C.AdSources[p])) continue;
      SetupDisplay(t, p == 0, surface);
      float* const base = t->DataPtr;
      if (C.FirstPage || C.WrapPending) t->DataPtr += t->DataFirst;
      FilterTraceChunk(t, base);
      // A later page starts with the last point of the page before (the
      // float in front of the page), so the line goes on across the change.
      const int32_t first = t->DataFirst;
      const bool joined = first > 0 && t->DataCount > 0;
      if (joined) {
        --t->DataPtr;
        --t->DataFirst;
        ++t->DataCount;
      }
      // The display entry shows the page straight from the trace buffer.
      StimBase::TraceDisplayEntry& e = StimBase::State.TraceDisplay[t->TraceCount];
      const StimBase::TraceDisplayEntry kept = e;
      e.Samples = t->DataPtr;
      e.Trace = t;
      e.FirstPoint = t->DataFirst;
      Display::DrawTrace(C.Group, C.Series, C.Sweep, t, surface, false, false);
      e.Samples = kept.Samples;
      e.Trace = kept.Trace;
      e.FirstPoint = kept.FirstPoint;
      if (joined) --t->DataCount;
      t->DataFirst = first;
      t->DataPtr = base;
      UndoFilterTweaks(t);
    }
    Display::DrawEventMarkers(C.Sweep, surface, ToolkitTypes::RGBColor{0, 0, 0xFFFF});
    FastGraph::Update(surface);
    Display::MarkForUpdate();
  }
  ++C.ChunkCount;
  if (C.WrapPending) {
    ForceDisplayWrap();
    C.FirstPage = false;
    C.PageFull = false;
  }
  if (C.PageFull) AdvancePage();
}

void AdjustLoadedPoints() {
  TraceRecord* pace = C.PacingTrace;
  if (pace == nullptr || Finished(pace)) {
    C.WrapPending = false;
    return;
  }
  if (pace->DataCount >= C.PagePointsOf[pace->TraceCount]) {
    for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
      TraceRecord* t = C.Traces[p];
      if (IsNoContinuous(t) || Finished(t)) continue;
      KeepLastPoint(t, t->DataCount - 1);
      t->DataFirst += t->DataCount;
      t->DataCount = 0;
    }
  }
  C.WrapPending = false;
}

// Samples that may still be read without overwriting ring samples that a
// trace has not consumed yet.
int32_t RingRoom() {
  int32_t oldest = StimRun::AqDescr.SamplesRead;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    if (IsNoContinuous(t) || Computed(t) || Finished(t)) continue;
    oldest = std::min(oldest, SamplesProcessed(t->TraceCount, C.AdSources[p]));
  }
  return C.RingSamples - (StimRun::AqDescr.SamplesRead - oldest);
}

void TriggerTraceBuffWrap() {
  if (C.FirstPage && C.PacingTrace != nullptr) {
    C.WrapPending = C.PointsDone[C.PacingTrace->TraceCount] >= C.AnalysisPoints;
  }
}

void CallOnlineAnalysis() {
  if (!C.AnalysisAllowed || !C.AnalysisPending || C.PacingTrace == nullptr) return;
  if (C.PointsDone[C.PacingTrace->TraceCount] >= C.AnalysisPoints ||
      (StimBase::State.ProgramStatus == StimBase::StatusNext && C.Stimulation->BreakOnNext)) {
    DoOnlineAnalysis();
  } else if (C.HasParametric && C.PointsDone[C.PacingTrace->TraceCount] > 1 && C.ChunkCount >= C.PlotCount) {
    LinkDisplayState();
    OnlineRun::OnlinePlot(C.Series, C.Sweep, C.Stimulation, C.FirstPlot);
    UnlinkDisplayState();
    ++C.PlotCount;
    C.FirstPlot = false;
  }
}

bool ReadSamples(int32_t count, bool last, int32_t ringOffset) {
  int16_t* pointers[StimRun::ListEntries] = {};
  for (int32_t i = 0; i < ContAlloc::AdcBuffers && i < StimRun::ListEntries; ++i) {
    auto* base = reinterpret_cast<uint8_t*>(ContAlloc::AdcBufferAdr(i));
    pointers[i] = base == nullptr ? nullptr
                                  : reinterpret_cast<int16_t*>(base + static_cast<int64_t>(ringOffset) *
                                                                          C.AdcSampleBytes);
  }
  const int32_t channels = std::min(C.Stimulation->ActualAdcChannels, ContAlloc::AdcBuffers);
  if (StimRun::ReadStimAndSample(count, last, pointers, channels)) return true;
  StopAcquisition("## Reading data from the interface failed ! -> Acquisition stopped. ##");
  return false;
}

bool BreakKeeps() {
  return Setup::Settings.BreakStore ||
         StimRun::AqDescr.SamplesRead * C.Stimulation->SampleInterval >= StimRun::GetPageWidth(C.Stimulation);
}

bool DoReadNow(int32_t available) {
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  int32_t n = 0;
  passFirst = true;
  passShow = false;
  if (!C.LimitReached) {
    if (!C.StopReached && !C.FirstChunk && available >= C.Remaining) {
      // The last samples are here; an imaging sweep also waits for its frames.
      C.StopReached = C.AnalysisAllowed = PhotometryCalls::ImagingSweepAcquired(true);
    }
    if (C.StopReached) {
      if (C.Remaining < 0) C.Remaining = 0;
      available = C.Remaining;
    }
    if (d.SamplesRead <= 0) {
      if (available <= C.DelaySamples) return C.BreakSeen;
      if (C.DelaySamples > 0 && !ReadSamples(C.DelaySamples, false, 0)) return true;
      n = available - C.DelaySamples;
      C.RingWrapped = n > C.RingSamples;
      n = std::min(n, C.RingSamples);
      if (!ReadSamples(n, C.StopReached && !C.RingWrapped, 0)) return true;
    } else {
      n = std::min(available, std::max(0, RingRoom()));
      const int32_t ringOffset = d.SamplesRead % C.RingSamples;
      C.RingWrapped = ringOffset + n > C.RingSamples;
      if (C.RingWrapped) n = C.RingSamples - ringOffset;
      if (n > 0 && !ReadSamples(n, C.StopReached && n == available, ringOffset)) return true;
    }
    d.SamplesRead += n;
  }
  if (!ProcessAndStore() || !ProcessTraceMathChunkwise() || !ProcessImaging()) return true;
  SubtractZero();
  if (C.Remaining >= 0) C.Remaining = C.SweepSamples - d.SamplesRead;
  TriggerTraceBuffWrap();
  CallOnlineAnalysis();
  CheckYScaling();
  DisplayTraceChunk();
  AdjustLoadedPoints();
  bool done;
  if (C.BreakSeen) {
    done = true;
    if (BreakKeeps()) {
      stopped = true;
      C.StopReached = true;
    }
    if (StimBase::State.ProgramStatus < StimBase::StatusNext) RunControl::SetStatus(StimBase::StatusNext);
  } else {
    done = C.Remaining <= 0 && !C.LimitReached && C.AnalysisAllowed;
  }
  if (done && C.AnalysisPending && Setup::Settings.BreakStore) DoOnlineAnalysis();
  return done;
}

// ---- finishing ----

bool AnyPointsDone() {
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    const int32_t slot = C.Traces[p]->TraceCount;
    if (slot >= 1 && slot <= 32 && C.PointsDone[slot] > 0) return true;
  }
  return false;
}

void MarkNotStored(void* node, char* name, int32_t capacity) {
  Tree::SetStore(node, false);
  if (name[0] != '#') Strings::Insert(Strings::Str{name, capacity}, Strings::CStr::Z("#"), 0);
}

bool MoveBytes(int64_t from, int64_t to, int64_t bytes) {
  if (from == to || bytes <= 0) return true;
  IOBase::ByteFile& file = StimBase::State.DataFile.DataFileRec;
  StimBase::StateRecord& state = StimBase::State;
  if (state.ScratchVector == nullptr || state.ScratchSize <= 0) return false;
  while (bytes > 0) {
    int32_t piece = static_cast<int32_t>(std::min<int64_t>(bytes, state.ScratchSize));
    const int32_t asked = piece;
    if (!IOBytes::SetPosition(file, IOBytes::FromStart, static_cast<int32_t>(from))) return false;
    if (!IOBytes::Read(file, piece, state.ScratchVector) || piece != asked) return false;
    if (!IOBytes::SetPosition(file, IOBytes::FromStart, static_cast<int32_t>(to))) return false;
    if (!IOBytes::Write(file, piece, state.ScratchVector) || piece != asked) return false;
    from += asked;
    to += asked;
    bytes -= asked;
  }
  return true;
}

bool CompactFileTrace(TraceRecord* t, int64_t& total) {
  if (!C.Storing || t->InterleaveSize >= 1) return true;
  const int64_t bytes = static_cast<int64_t>(C.PointsDone[t->TraceCount]) * BytesPerPoint(t);
  const int64_t old = t->DataOffset;
  const int64_t target = StimBase::State.DataFile.WritePos + total;
  t->DataOffset = static_cast<int32_t>(target);
  total += bytes;
  return MoveBytes(old, target, bytes);
}

bool CompactInterleaveTrace(TraceRecord* t, int64_t& total) {
  if (!C.Storing || t->InterleaveSize <= 0) return true;
  const int64_t bytes = static_cast<int64_t>(C.PointsDone[t->TraceCount]) * BytesPerPoint(t);
  if (bytes >= t->InterleaveSize) return true;
  const int64_t old = t->DataOffset;
  const int64_t target = StimBase::State.DataFile.WritePos + total;
  t->DataOffset = static_cast<int32_t>(target);
  total += bytes;
  t->InterleaveSize = t->InterleaveSkip = 0;
  return MoveBytes(old, target, bytes);
}

void CompactionFailed(const TraceRecord* t) {
  AlertLine("## ATTENTION: compacting data file failed after break ! ##");
  Strings::Text<80> text;
  Strings::Assign(text, "##            Message in trace \"");
  Strings::Concat(text, Strings::CStr::Z(t->Label));
  Strings::Concat(text, "\" ##");
  TermIO::WriteLine(text);
}

void AdjustContinuousSegment(TraceRecord* t, ChannelRecord* a, ChannelRecord* d) {
  if (a == nullptr || d == nullptr) return;
  const int32_t last = Tree::Entries(d);
  auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(d, last));
  if (seg == nullptr || seg->SegmentClass != Stim::Continuous) return;
  int32_t first = 0, count = 0;
  StimDecode::SegmentPoints(StimRun::AqDescr.SweepNumber, C.Stimulation, d, t->XInterval, last, first, count);
  seg->Duration = std::max(0, t->DataPoints - first) * t->XInterval;
}

}  // namespace

const RunRecord& Context() { return C; }
bool Running() { return running; }
bool Stopped() { return stopped; }

bool IsNoContinuous(const TraceRecord* t) { return t != nullptr && t->WorkBytes[TraceMath::NoContinuousByte] != 0; }
void SetNoContinuous(TraceRecord* t, bool set) {
  if (t != nullptr) t->WorkBytes[TraceMath::NoContinuousByte] = set ? 1 : 0;
}

void WillBeContinuous(StimulationRecord* stimulation, double& maxLength, bool& longSweep, bool& contSegment) {
  ModuleInit();
  maxLength = 0.0;
  longSweep = contSegment = false;
  if (stimulation == nullptr) return;
  maxLength = StimDecode::MaxSweepLength(stimulation);
  const bool redraw = !stimulation->NoContinuousRedraw;
  contSegment = redraw && CheckStim::ContinuousSegmentInSequence(stimulation);
  bool leaks = false;
  if (stimulation->NumberLeaks > 0) {
    for (int32_t n = 1; n <= Tree::Entries(stimulation); ++n) leaks = leaks || ChannelAt(stimulation, n)->LeakDovurOn;
  }
  longSweep = redraw && !contSegment && RunControl::RunningAverage <= 1 && maxLength >= 1.0 && !leaks;
  Setup::SettingsRecord& s = Setup::Settings;
  if (s.SubRefSeries) {
    longSweep = false;
    if (contSegment) {
      s.SubRefSeries = false;
      AlertLine("## Subtraction of Reference Series disabled for continuous acquisition! ##");
      MenuBar::Update();
    }
  } else if (s.SubTBuffers) {
    longSweep = false;
    if (contSegment) {
      s.SubTBuffers = false;
      AlertLine("## Subtraction of Trace Buffers disabled for continuous acquisition! ##");
      MenuBar::Update();
    }
  }
}

bool SetupSequence() {
  ModuleInit();
  InitModule();
  StimRun::AqDescrRecord& d = StimRun::AqDescr;
  C.Group = d.Group;
  C.Stimulation = d.Stim;
  if (C.Stimulation == nullptr || !(C.Stimulation->SampleInterval > 0.0)) return false;
  C.DemoMode = d.Simulated;
  C.Storing = d.StoreSeries;
  C.SlowAcquisition = d.SlowMode;
  C.AdcSampleBytes = d.SlowMode ? 4 : 2;
  double maxLength = 0.0;
  bool contSegment = false;
  WillBeContinuous(C.Stimulation, maxLength, C.LongSweepMode, contSegment);
  if (!C.LongSweepMode && !contSegment) return false;
  C.HasZeroWindows = HasValidZeroSegments();
  if (!CheckCompression()) return false;
  DisplayWidthFromIcons();
  const double si = C.Stimulation->SampleInterval;
  const int32_t maxSamples = StimBase::State.MaxSamplePoints;
  const double minWidth = std::min(0.4, maxSamples * si);
  if (C.PageWidth < minWidth - 0.001) {
    C.PageWidth = minWidth;
    Strings::Text<96> text;
    Strings::Assign(text, "## Page width increased to minimum of ");
    Strings::Text<24> number;
    Decode::Fixed(minWidth, number, 5, 3);  // at most "0.400"
    Strings::Concat(text, number);
    Strings::Concat(text, " s! ##");
    TermIO::WriteAlertLine(text);
  }
  if (C.PageWidth > maxLength && !Setup::Settings.FixedXWidth) C.PageWidth = maxLength;
  C.SweepSamples = StimDecode::TotalSeriesSamples(C.Stimulation);
  if (contSegment) C.RingMode = C.SweepSamples > maxSamples;
  if (C.RingMode) {
    C.TracePoints = C.MaxPagePoints = maxSamples;
  } else {
    C.TracePoints = StimDecode::MaxSweepPoints(C.Stimulation);
    C.MaxPagePoints = C.SweepSamples;
  }
  C.MinPagePoints = Nearest(minWidth / si);
  if (C.MinPagePoints < C.CompressionMultiple) {
    C.MinPagePoints = C.CompressionMultiple;
    if (C.MinPagePoints > C.MaxPagePoints) {
      AlertLine("## Channel compression(s) too extreme for continuous operation! ##");
      return false;
    }
  }
  if (C.RingMode) {
    C.MaxPagePoints -= C.MaxPagePoints % C.CompressionMultiple;
    C.MinPagePoints -= C.MinPagePoints % C.CompressionMultiple;
  }
  C.PagePoints = Nearest(C.PageWidth / si);
  // A page never exceeds what the trace buffers hold: in ring mode they are
  // reused page by page, so a longer page would stall the sweep.
  if (C.RingMode || !Setup::Settings.FixedXWidth) {
    C.PagePoints = std::clamp(C.PagePoints, C.MinPagePoints, std::max(C.MinPagePoints, C.MaxPagePoints));
  }
  if (C.RingMode) {
    C.RingSamples = maxSamples;
    if (C.RingSamples / C.CompressionMultiple < 1) {
      AlertLine("## Channel compression(s) too extreme for continuous operation! ##");
      bool changed = false;
      FileIO::RemoveNonStored(C.Group, changed, true);
      return true;
    }
    C.RingSamples = (C.RingSamples / C.CompressionMultiple + 1) * C.CompressionMultiple;
  } else {
    C.RingSamples = C.SweepSamples + C.CompressionMultiple;
  }
  int32_t traces = 0, adcBuffers = 0;
  bool digital = false;
  for (int32_t n = 1; n <= Tree::Entries(C.Stimulation); ++n) {
    const uint8_t kind = ChannelAt(C.Stimulation, n)->AdcKind;
    if (kind >= 1 && kind <= 4) ++traces;
    if (kind == 1) ++adcBuffers;
    if (kind == 2 || kind == 3) digital = true;
  }
  if (digital) ++adcBuffers;
  running = ContAlloc::AllocateBuffers(traces, adcBuffers, C.TracePoints, C.RingSamples, C.AdcSampleBytes);
  C.PageWidth = C.PagePoints * si;
  if (d.HasLockIn) C.LockInActive = LockInCalc::SetupContinuous(C.Stimulation, C.SkippedSamples, Counts - 1);
  C.ChirpActive = d.HasChirp;
  C.HasParametric = OnlineRun::HasParametric();
  if (!Setup::Settings.OverlayAll) Display::Erase(false, true);
  // Only a series that runs chunk-wise gives the button back at its end
  // (FinishedSequence): one refused here leaves it as it was.
  if (running) EnableAutoSeries(false);
  return true;
}

bool SetupSweep(SeriesRecord* series, SweepRecord* sweep) {
  ModuleInit();
  stopped = false;
  failed = false;
  if (!running) return true;
  C.Sweep = sweep;
  C.Series = series;
  C.Interleaved = false;
  C.NextSizeWarning = 0.0;
  const int32_t s = StimRun::AqDescr.SweepNumber;
  C.DelaySamples = StimDecode::DelaySamples(s, C.Stimulation);
  C.SweepSamples = C.Remaining = StimDecode::TotalSweepSamples(s, C.Stimulation) - C.DelaySamples;
  StimRun::AqDescr.SamplesRead = 0;
  C.DisplaySteps = 0;
  C.StopReached = false;
  C.AnalysisAllowed = C.RingMode || !PhotometryCalls::UseForImaging(C.Stimulation);
  C.AnalysisPending = true;
  C.PageFull = C.RingWrapped = C.LimitReached = C.WrapPending = false;
  C.FirstPage = true;
  C.ChunkCount = 0;
  C.PlotCount = 0;
  for (int32_t i = 0; i < Counts; ++i) {
    C.PointsDone[i] = C.SkippedSamples[i] = C.ChunkPoints[i] = C.PendingZero[i] = 0;
    C.ChunkStart[i] = nullptr;
    C.Traces[i] = nullptr;
    C.AdSources[i] = C.DaSources[i] = nullptr;
    ChunkFilter& f = C.Filters[i];
    f.Position = f.SavedCount = 0;
    std::fill(std::begin(f.History), std::end(f.History), 0.0F);
    f.Params.UseDelay = false;
    f.Params.DataBeforeStart = true;
  }
  if (sweep == nullptr) return false;
  // Traces that can only be computed from the whole sweep: trace math
  // marked NOCONT, the chirp traces and the lock-in's mean cycle.
  for (int32_t n = 1; n <= std::min(Tree::Entries(sweep), 32); ++n) {
    TraceRecord* t = ChildTrace(sweep, n);
    SetNoContinuous(t, (Computed(t) && t->WorkBytes[TraceMath::DelayedMarkByte] != 0) || ChirpCalls::IsChirpTrace(t) ||
                           LockInCalls::IsLockInAverage(t));
  }
  if (!ComputeTraceSequence()) return false;
  const double si = C.Stimulation->SampleInterval;
  for (int32_t p = 0; p < Counts; ++p) {
    C.CentrePoints[p] = 0;
    const TraceRecord* t = p < MaxOrder ? C.Traces[p] : nullptr;
    if (t == nullptr || (Setup::Settings.DrawKind[t->TraceCount] & 8u) == 0) continue;
    const double seconds = std::min(0.1 * C.PageWidth, 0.2);
    C.CentrePoints[p] = std::max(4, Nearest(seconds / si / Factor(C.AdSources[p])));
  }
  if (s <= 1) SetDisplayLimits(C.PagePoints);
  C.MathOffset = C.MathPoints = 0;
  C.MathFirstChunk = true;
  C.BreakSeen = C.DataBreak = false;
  C.FirstPlot = true;
  C.FirstChunk = true;
  C.Page = 1;
  SetPage();
  if (!Setup::Settings.OverlayAll && !Setup::Settings.OverlaySweeps) Display::Erase(false, true);
  if (Setup::Settings.SubtractZero && !C.HasZeroWindows) {
    for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
      if (C.AdSources[p] != nullptr && C.AdSources[p]->ZeroSegment > 0) {
        AlertLine("## Conditions not met for continuous acquisition ! ##");
        MenuBar::Update();
        break;
      }
    }
  }
  if (C.DemoMode) CopyDemoData();
  CalculateTraceParameter();
  CalculateInterleaveParameter();
  ClearVirtualTraces();
  if (C.LockInActive) C.LockInActive = LockInCalc::InitContinuousSweep(C.Stimulation, sweep, series);
  OsciDialog::SetTitle(series, false);
  return true;
}

namespace {

// A recorded trace still short of points: its last compression block waits
// for samples that have not arrived yet.
bool PointsOutstanding() {
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    const TraceRecord* t = C.Traces[p];
    if (IsNoContinuous(t) || Computed(t) || Finished(t)) continue;
    if (C.AdSources[p] != nullptr && C.AdSources[p]->AdcKind >= 1 && C.AdSources[p]->AdcKind <= 3) return true;
  }
  return false;
}

}  // namespace

bool ReadNow(int32_t available) {
  if (!running) return true;
  C.BreakSeen = StimBase::State.ProgramStatus == StimBase::StatusBreak || C.BreakSeen;
  if (C.BreakSeen && C.StopReached) return true;
  // A poll that finds no new samples ends the sweep when fewer samples remain
  // than make a compressed point, unless a trace still waits for them: the
  // interface delivers the samples at its own pace, and a poll can come
  // between two of the last block's samples.
  if (!C.BreakSeen && available < 1 && !C.LimitReached) {
    return C.Remaining <= 0 || (C.Remaining < C.CompressionMultiple && !PointsOutstanding());
  }
  return DoReadNow(std::max(available, 0));
}

void StoreTraceChunk(TraceRecord* t, const float* points, int32_t n) {
  const int32_t slot = Slot(t);
  if (slot < 0 || n <= 0 || points == nullptr) return;
  if (!C.Storing) {
    C.PointsDone[slot] += n;
    return;
  }
  if (IsNoContinuous(t)) {
    n = t->DataCount;
  } else if (static_cast<int64_t>(C.PointsDone[slot]) + n > t->DataPoints) {
    const int32_t cut = C.PointsDone[slot] + n - t->DataPoints;
    n -= cut;
    t->DataCount -= cut;
    if (n <= 0) return;
  }
  if (SysLib::IsLittleEndian()) {
    t->DataKind = static_cast<uint16_t>(t->DataKind | 1u);
  } else {
    t->DataKind = static_cast<uint16_t>(t->DataKind & ~1u);
  }
  if (t->InterleaveSize < 1) {
    StoreContiguous(t, points, n, slot);
  } else {
    StoreInterleaved(t, points, n, slot);
  }
}

bool Stored() {
  if (!running) return false;
  const bool broken = StimBase::State.ProgramStatus == StimBase::StatusBreak || C.BreakSeen;
  if (C.LockInActive) {
    LockInCalc::ContinuousSweepDone();
    // A broken-off sweep keeps the results its blocks gave.
    if (!broken) StoreLockInResults(true);
  }
  // A sweep stopped by a failure, not by the user, keeps the points that
  // reached the file, however short it is; one that stored nothing goes as
  // a short broken-off sweep does.
  if (failed && (Setup::Settings.BreakStore || AnyPointsDone())) stopped = true;
  const bool discard = broken && C.Storing && !stopped;
  int64_t total = 0;
  SweepRecord* sweep = C.Sweep;
  const int32_t children = sweep == nullptr ? 0 : std::min(Tree::Entries(sweep), 32);
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  const TraceRecord* last = nullptr;  // the last trace handled
  bool compacted = true;
  for (int32_t n = 1; n <= children; ++n) {
    TraceRecord* t = ChildTrace(sweep, n);
    if (discard && Tree::GetStore(t)) MarkNotStored(t, t->Label, sizeof(t->Label));
    if (t->DataPtr == nullptr || t->DataPoints <= 0 || t->TraceCount < 1 || t->TraceCount > 32) continue;
    last = t;
    if (IsNoContinuous(t)) StoreTraceChunk(t, t->DataPtr, t->DataPoints);
    if (broken) {
      t->DataPoints = C.PointsDone[t->TraceCount];
      if (!C.Interleaved && !CompactFileTrace(t, total)) {
        CompactionFailed(t);
        compacted = false;
      }
      if (!discard) {
        const int32_t p = PositionOf(t);
        if (p >= 0) AdjustContinuousSegment(t, C.AdSources[p], C.DaSources[p]);
      }
    } else {
      // A trace of fixed length keeps its points: its owner writes them.
      const int32_t done = C.PointsDone[t->TraceCount];
      if (!FixedLength(t) && done < t->DataPoints) t->DataPoints = done;
      total += static_cast<int64_t>(t->DataPoints) * BytesPerPoint(t);
    }
  }
  // The file reaches to the end of a last trace of fixed length, so that the
  // next sweep starts behind the place its owner writes to.
  if (last != nullptr && FixedLength(last) && h.DataFileRec.isOpen) {
    const int64_t end = static_cast<int64_t>(h.WritePos) + total;
    int32_t length = 0;
    if (end <= FileLimit && IOBytes::GetLength(h.DataFileRec, length) && length < end) {
      // only room reserved ahead: the writes that follow lengthen the file themselves
      (void)IOBytes::SetLength(h.DataFileRec, static_cast<int32_t>(end));
    }
  }
  if (!C.Interleaved) {
    h.WritePos = LongMath::ToInt32Sat(static_cast<double>(h.WritePos + total));
  } else if (broken) {
    // Each trace is compacted once, in the order of its place in the file
    // (the short contiguous traces lie in front of the interleaved ones), so
    // a move never reaches a trace that has not moved yet. A trace that fills
    // a block stays where it is; what moves later goes behind its first block.
    TraceRecord* order[32] = {};
    int32_t count = 0;
    for (int32_t n = 1; n <= children; ++n) {
      TraceRecord* t = ChildTrace(sweep, n);
      if (t->TraceCount >= 1 && t->TraceCount <= 32) order[count++] = t;
    }
    std::stable_sort(order, order + count,
                     [](const TraceRecord* a, const TraceRecord* b) { return a->DataOffset < b->DataOffset; });
    total = 0;
    for (int32_t i = 0; i < count; ++i) {
      TraceRecord* t = order[i];
      const bool interleaved = t->InterleaveSize > 0;
      if (!(interleaved ? CompactInterleaveTrace(t, total) : CompactFileTrace(t, total))) {
        CompactionFailed(t);
        compacted = false;
      } else if (C.Storing && t->InterleaveSize > 0) {
        total = std::max<int64_t>(total, static_cast<int64_t>(t->DataOffset) + t->InterleaveSize - h.WritePos);
      }
    }
    h.WritePos = LongMath::ToInt32Sat(static_cast<double>(h.WritePos + total));
  }
  // A sweep whose data could not be compacted points at bytes that are not
  // its own: it is kept out of the file like a discarded one.
  if ((discard || !compacted) && sweep != nullptr) {
    MarkNotStored(sweep, sweep->Label, sizeof(sweep->Label));
    if (StimRun::AqDescr.SweepNumber <= 1 && C.Series != nullptr) {
      MarkNotStored(C.Series, C.Series->Label, sizeof(C.Series->Label));
      if (C.Stimulation != nullptr) Tree::SetStore(C.Stimulation, false);
      // The series' amplifier states go with it: the amplifier-state file
      // keeps no series the data tree does not have.
      AmplTree::AmplSeriesRecord* ampl = AmplTree::GetSeries(C.Series->AmplStateSeries);
      if (ampl != nullptr) Tree::SetStore(ampl, false);
    }
  }
  DataFile::ResetCurrWritePos();
  // A sweep the tree files did not take (a full disk) is not stored: the
  // series stops here rather than record sweeps that no file would hold.
  if (!discard && compacted && !StimRun::FlushSweep()) {
    TermIO::WriteAlertLine("Storing traces failed.");
    return false;
  }
  return compacted;
}

bool Displayed() {
  if (!running) return false;
  if (C.BreakSeen && C.FirstChunk) return true;
  // The display table takes over the last page of every trace.
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    float* buffer = nullptr;
    int32_t bytes = 0;
    if (t->DataPtr == nullptr || !Display::AllocateTempBuffer(t->TraceCount, buffer, bytes) || buffer == nullptr) {
      continue;
    }
    const float* page = C.FirstPage ? t->DataPtr + t->DataFirst : t->DataPtr;
    const int32_t n = std::clamp(t->DataCount, 0, std::min(bytes / 4, t->DataCapacity / 4));
    std::memcpy(buffer, page, static_cast<size_t>(n) * sizeof(float));
    StimBase::TraceDisplayEntry& entry = StimBase::State.TraceDisplay[t->TraceCount];
    entry.Trace = t;
    entry.FirstPoint = t->DataFirst;
  }
  Display::Last.Group = C.Group;
  Display::Last.Series = C.Series;
  Display::Last.Sweep = C.Sweep;
  Display::Last.Trace = C.PacingTrace;
  Display::Last.Valid = Display::Last.SweepComplete = true;
  if (!C.Storing) return true;
  if (Setup::Settings.OverlayAll || Setup::Settings.OverlaySweeps) DrawGreyVectors();
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    if (IsNoContinuous(C.Traces[p])) return false;
  }
  return true;
}

bool AutoCenter(bool all) {
  if (!running) return false;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    if (!all && t->TraceCount != OsciDialog::SelectedTrace) continue;
    const float* points = nullptr;
    int32_t n = 0;
    if (!TracePointsAvailable(t, points, n)) continue;
    OsciProcs::SetTraceCenter(t, MeanOf(points, n), t->TraceCount);
  }
  if (OsciDialog::Dialog.window != nullptr) OsciDialog::Dialog.editItem = 23;
  RedrawPanelItem(21);
  RedrawPanelItem(23);
  Display::Erase(false, true);
  return true;
}

bool AutoYScaleSweep() {
  if (!running) return false;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    if (t->TraceCount != OsciDialog::SelectedTrace) continue;
    const float* points = nullptr;
    int32_t n = 0;
    if (!TracePointsAvailable(t, points, n)) break;
    double lo = 0.0, hi = 0.0;
    int32_t loIndex = -1, hiIndex = -1;
    VectorReal::Limits(points, n, lo, hi, loIndex, hiIndex, true);
    if (loIndex >= 0 && hiIndex >= 0 && loIndex != hiIndex) {
      OsciProcs::SetTraceMinMax(t, hi, lo, t->TraceCount);
      Display::Erase(false, true);
    }
    break;
  }
  return true;
}

void FinishedSequence() {
  if (!running) return;
  if (C.LockInActive) LockInCalc::FinishContinuous();
  EnableAutoSeries(true);
  running = false;
}

bool DataBreak() { return C.DataBreak; }
bool Aborted() { return C.BreakSeen; }

bool ZeroAvailable(const TraceRecord* trace, const ChannelRecord* adSource) {
  if (!C.HasZeroWindows) return true;
  const int32_t slot = trace == nullptr ? -1 : trace->TraceCount;
  if (slot < 1 || slot > 32) return false;
  return Factor(adSource) * C.PointsDone[slot] + C.SkippedSamples[slot] > C.ZeroSamples;
}

bool NextTraceByTraceCount(int32_t position, TraceRecord*& trace) {
  trace = nullptr;
  if (position < 0 || position > 31) return false;
  trace = C.Traces[position];
  return trace != nullptr;
}

bool PreviousTraceByTraceCount(int32_t& position, TraceRecord*& trace) {
  trace = nullptr;
  if (position < 0 || position > 32) return false;
  while (position >= 0 && C.Traces[position] == nullptr) --position;
  if (position < 0) return false;
  trace = C.Traces[position];
  return true;
}

bool NextTraceByTraceIndex(int32_t index, TraceRecord*& trace) {
  trace = nullptr;
  if (index < 1 || index > 32 || C.Sweep == nullptr || index > Tree::Entries(C.Sweep)) return false;
  trace = ChildTrace(C.Sweep, index);
  return trace != nullptr;
}

void InitModule() {
  ModuleInit();
  running = false;
  stopped = false;
  failed = false;
  ClearContext();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ClearContext();
  StimRun::ModuleInit();
  ContAlloc::ModuleInit();
  VectorUt::ModuleInit();
}

}  // namespace Continuous
