// Continuous: see Continuous.h.
#include "acquisition/sweeps/Continuous.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "shell/ControlDialog.h"
#include "standins/MainMenus.h"
#include "standins/SweepCycle.h"
#include "stimulus/CheckStim.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace Continuous {

namespace {

RunRecord C;
bool running = false;
bool stopped = false;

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
  C.Remaining = -1;
  SweepCycle::Halt();
  StimBase::State.ProgramStatus = StimBase::StatusBreak;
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

// Raw-sample zero offset of the trace over the part [pos, pos + piece) of
// its channel's zero segment.
void ComputeAdcZeroChunkwise(TraceRecord* t, int32_t segment, const ChannelRecord* a, const void* source,
                             double factor, double offset, int32_t segStart, int32_t segLength, int32_t pos,
                             int32_t piece) {
  if (a == nullptr || a->ZeroSegment != segment || segLength <= 0) return;
  StimulationRecord* stim = C.Stimulation;
  const double si = stim->SampleInterval;
  int32_t from = 0, length = 0;
  if (segment == stim->DataStartSegment && stim->DataStartTime > 0.5 * si) {
    const int32_t skip = Nearest(stim->DataStartTime / si);
    from = segStart + skip;
    length = segLength - skip;
  } else if (segment > stim->DataStartSegment && stim->DataStartTime == 0.0) {
    from = segStart + segLength / 2;
    length = segLength / 2;
  } else {
    return;
  }
  if (length <= 0) return;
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

bool CheckFileLimit(int64_t end) {
  if (end <= FileLimit) return true;
  C.Remaining = -1;
  SweepCycle::Halt();
  StimBase::State.ProgramStatus = StimBase::StatusBreak;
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
bool WritePoints(TraceRecord* t, const float* points, int32_t n, int64_t at) {
  IOBase::ByteFile& file = StimBase::State.DataFile.DataFileRec;
  StimBase::StateRecord& state = StimBase::State;
  const int32_t bpp = BytesPerPoint(t);
  const int64_t end = at + static_cast<int64_t>(n) * bpp;
  int32_t length = 0;
  if (!IOBytes::GetLength(file, length)) return false;
  if (length < end && !IOBytes::SetLength(file, static_cast<int32_t>(end))) return false;
  if (!IOBytes::SetPosition(file, IOBytes::FromStart, static_cast<int32_t>(at))) return false;
  const int32_t chunk = state.ScratchSize / bpp;
  if (state.ScratchVector == nullptr || chunk < 1) return false;
  while (n > 0) {
    const int32_t m = std::min(n, chunk);
    if (!DataFile::ConvertFormat(t, DataFile::FormatReal32, t->DataFormat,
                                 points, state.ScratchVector, m, false)) {
      return false;
    }
    int32_t bytes = m * bpp;
    const int32_t asked = bytes;
    if (!IOBytes::Write(file, bytes, state.ScratchVector) || bytes != asked) return false;
    if (state.GlpMode) {
      t->DataChecksum += DataFile::SampleChecksum(t->DataFormat, state.ScratchVector, asked);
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
  if (!CheckFileLimit(end)) return;
  SizeWarning(end);
  if (!WritePoints(t, points, n, at)) {
    StopAcquisition(StoreFailed);
    return;
  }
  C.PointsDone[slot] += n;
}

bool FixedLength(const TraceRecord* t) {
  // Lock-in and chirp averages and imaging traces are written by their owners.
  (void)t;
  return false;
}

void StoreInterleaved(TraceRecord* t, const float* points, int32_t n, int32_t slot) {
  if (FixedLength(t)) return;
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
    if (!CheckFileLimit(end)) return;
    SizeWarning(end);
    const int32_t count = static_cast<int32_t>(piece / bpp);
    if (!WritePoints(t, points, count, at)) {
      StopAcquisition(StoreFailed);
      return;
    }
    C.PointsDone[slot] += count;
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
  int32_t k = 1, first = 0, count = 0;
  for (; k <= segments; ++k) {
    StimDecode::SegmentSamples(s, C.Stimulation, d, k, first, count);
    if (first + count > pos) break;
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
    int32_t end = first + count;
    int32_t piece = end - pos;
    if (piece < c && k == segments) {
      end = t->DataPoints * c + C.SkippedSamples[slot];
      piece = end - pos;
    }
    piece = std::min(piece, raw);
    const int32_t rest = piece % c;
    piece -= rest;
    if (piece <= 0) break;
    ComputeAdcZeroChunkwise(t, k, a, source, factor, offset, first, count, pos, piece);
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
      Qor9n::FixupAdcFactor(input, factor, offset);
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
    if (chunk > 0) {
      CheckTraceYrange(t, C.ChunkStart[slot], chunk);
      StoreTraceChunk(t, C.ChunkStart[slot], chunk);
    }
  }
  C.ChunkPoints[slot] = chunk;
  return true;
}

bool ProcessAndStore() {
  C.LimitReached = false;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    const bool ad = !IsNoContinuous(t) && !Computed(t) && !Finished(t);
    if (ad) {
      if (!ProcessAdTrace(p, t)) return false;
    } else {
      C.ChunkStart[t->TraceCount] = t->DataPtr + TargetOffset(t);
      C.ChunkPoints[t->TraceCount] =
          C.PacingTrace != nullptr ? C.ChunkPoints[C.PacingTrace->TraceCount] : 0;
    }
  }
  C.FirstChunk = false;
  if (StimBase::State.ProgramStatus == StimBase::StatusNext && C.Stimulation->BreakOnNext) C.BreakSeen = true;
  return true;
}

// ---- paging ----

void KeepLastPoint(TraceRecord* t, int32_t i) {
  if (C.FirstPage && !C.WrapPending) return;
  if (C.WrapPending) i += t->DataFirst;
  if (i >= 0 && i < t->DataCapacity / 4) t->DataPtr[-1] = t->DataPtr[i];
}

void ForceDisplayWrap() {
  if (C.PacingTrace == nullptr || Finished(C.PacingTrace)) return;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    TraceRecord* t = C.Traces[p];
    const int32_t page = std::max(1, C.PagePointsOf[t->TraceCount]);
    KeepLastPoint(t, t->DataCount - 1);
    const int32_t held = C.FirstPage ? t->DataFirst + t->DataCount : t->DataCount;
    const int32_t rest = held % page;
    const int32_t whole = held - rest;
    if (rest == 0) continue;
    if (C.WrapPending || !C.FirstPage) {
      std::memmove(t->DataPtr, t->DataPtr + whole, static_cast<size_t>(rest) * sizeof(float));
    }
    t->DataFirst = C.WrapPending || C.FirstPage ? whole : 0;
    t->DataCount = rest;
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

void AdvancePage() {
  if (C.PacingTrace == nullptr || Finished(C.PacingTrace)) return;
  ++C.Page;
}

void DisplayTraceChunk() {
  if (C.PacingTrace == nullptr) return;
  if (!C.WrapPending && ChunkNotFull()) return;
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
    C.AnalysisPending = false;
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
  if (SweepCycle::ReadStimAndSample(count, last, pointers, channels)) return true;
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
  if (!C.LimitReached) {
    if (!C.StopReached) C.StopReached = !C.FirstChunk && available >= C.Remaining;
    if (C.StopReached) {
      C.AnalysisAllowed = true;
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
  if (!ProcessAndStore()) return true;
  if (C.Remaining >= 0) C.Remaining = C.SweepSamples - d.SamplesRead;
  TriggerTraceBuffWrap();
  CallOnlineAnalysis();
  DisplayTraceChunk();
  AdjustLoadedPoints();
  bool done;
  if (C.BreakSeen) {
    done = true;
    if (BreakKeeps()) {
      stopped = true;
      C.StopReached = true;
    }
    if (StimBase::State.ProgramStatus < StimBase::StatusNext) StimBase::State.ProgramStatus = StimBase::StatusNext;
  } else {
    done = C.Remaining <= 0 && !C.LimitReached && C.AnalysisAllowed;
  }
  if (done && C.AnalysisPending && Setup::Settings.BreakStore) C.AnalysisPending = false;
  return done;
}

// ---- finishing ----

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

bool IsNoContinuous(const TraceRecord* t) { return t != nullptr && t->TraceBool66; }
void SetNoContinuous(TraceRecord* t, bool set) {
  if (t != nullptr) t->TraceBool66 = set;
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
  longSweep = redraw && !contSegment && ControlDialog::RunningAverage <= 1 && maxLength >= 1.0 && !leaks;
  Setup::SettingsRecord& s = Setup::Settings;
  if (s.SubRefSeries) {
    longSweep = false;
    if (contSegment) {
      s.SubRefSeries = false;
      AlertLine("## Subtraction of Reference Series disabled for continuous acquisition! ##");
      MainMenus::Update();
    }
  } else if (s.SubTBuffers) {
    longSweep = false;
    if (contSegment) {
      s.SubTBuffers = false;
      AlertLine("## Subtraction of Trace Buffers disabled for continuous acquisition! ##");
      MainMenus::Update();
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
  return true;
}

bool SetupSweep(SeriesRecord* series, SweepRecord* sweep) {
  ModuleInit();
  stopped = false;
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
  C.AnalysisAllowed = true;
  C.AnalysisPending = true;
  C.PageFull = C.RingWrapped = C.LimitReached = C.WrapPending = false;
  C.FirstPage = true;
  C.ChunkCount = 0;
  for (int32_t i = 0; i < Counts; ++i) {
    C.PointsDone[i] = C.SkippedSamples[i] = C.ChunkPoints[i] = C.PendingZero[i] = 0;
    C.ChunkStart[i] = nullptr;
    C.Traces[i] = nullptr;
    C.AdSources[i] = C.DaSources[i] = nullptr;
  }
  if (sweep == nullptr || !ComputeTraceSequence()) return false;
  if (s <= 1) SetDisplayLimits(C.PagePoints);
  C.BreakSeen = C.DataBreak = false;
  C.FirstChunk = true;
  C.Page = 1;
  if (C.DemoMode) CopyDemoData();
  CalculateTraceParameter();
  CalculateInterleaveParameter();
  ClearVirtualTraces();
  return true;
}

bool ReadNow(int32_t available) {
  if (!running) return true;
  C.BreakSeen = StimBase::State.ProgramStatus == StimBase::StatusBreak || C.BreakSeen;
  if (C.BreakSeen && C.StopReached) return true;
  if (!C.BreakSeen && available < 1 && !C.LimitReached) return C.Remaining < C.CompressionMultiple;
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
  const bool discard = broken && C.Storing && !stopped;
  int64_t total = 0;
  SweepRecord* sweep = C.Sweep;
  const int32_t children = sweep == nullptr ? 0 : std::min(Tree::Entries(sweep), 32);
  TreeDefs::TreeHandle& h = StimBase::State.DataFile;
  for (int32_t n = 1; n <= children; ++n) {
    TraceRecord* t = ChildTrace(sweep, n);
    if (discard && Tree::GetStore(t)) MarkNotStored(t, t->Label, sizeof(t->Label));
    if (t->DataPtr == nullptr || t->DataPoints <= 0 || t->TraceCount < 1 || t->TraceCount > 32) continue;
    if (IsNoContinuous(t)) StoreTraceChunk(t, t->DataPtr, t->DataPoints);
    if (broken) {
      t->DataPoints = C.PointsDone[t->TraceCount];
      if (!C.Interleaved && !CompactFileTrace(t, total)) CompactionFailed(t);
      if (!discard) {
        const int32_t p = PositionOf(t);
        if (p >= 0) AdjustContinuousSegment(t, C.AdSources[p], C.DaSources[p]);
      }
    } else {
      if (C.PointsDone[t->TraceCount] < t->DataPoints) t->DataPoints = C.PointsDone[t->TraceCount];
      total += static_cast<int64_t>(t->DataPoints) * BytesPerPoint(t);
    }
  }
  if (!C.Interleaved) {
    h.WritePos = LongMath::ToInt32Sat(static_cast<double>(h.WritePos + total));
  } else if (broken) {
    total = 0;
    for (int32_t n = 1; n <= children; ++n) {
      TraceRecord* t = ChildTrace(sweep, n);
      if (t->TraceCount < 1 || t->TraceCount > 32) continue;
      if (!CompactInterleaveTrace(t, total) || (t->InterleaveSize < 1 && !CompactFileTrace(t, total))) {
        CompactionFailed(t);
      }
    }
    h.WritePos = LongMath::ToInt32Sat(static_cast<double>(h.WritePos + total));
  }
  if (discard && sweep != nullptr) {
    MarkNotStored(sweep, sweep->Label, sizeof(sweep->Label));
    if (StimRun::AqDescr.SweepNumber <= 1 && C.Series != nullptr) {
      MarkNotStored(C.Series, C.Series->Label, sizeof(C.Series->Label));
      if (C.Stimulation != nullptr) Tree::SetStore(C.Stimulation, false);
    }
  }
  DataFile::ResetCurrWritePos();
  if (!discard) SweepCycle::FlushSweep();
  return true;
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
  if (!C.Storing) return true;
  for (int32_t p = 0; p < MaxOrder && C.Traces[p] != nullptr; ++p) {
    if (IsNoContinuous(C.Traces[p])) return false;
  }
  return true;
}

void FinishedSequence() {
  if (!running) return;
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
