// LockInCalc: the result traces of a computation and the chunk-wise
// computation of gap-free recording (see LockInCalc.h).
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "acquisition/sweeps/VectorUt.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Qor9n.h"
#include "config/Setup.h"
#include "files/DataFile.h"
#include "files/DataTempFile.h"
#include "lockin/LockInCalc.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "records/Vivero.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace LockInCalc {

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

LockInSettings& S() { return *LockInPtr; }

Vivero::TraceRecord* TraceAt(Vivero::SweepRecord* sweep, int32_t n) {
  return static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, n));
}

// Points of a trace that its sample buffer holds room for.
int32_t Room(const Vivero::TraceRecord* t) {
  int32_t n = t->DataPoints;
  if (t->DataCapacity > 0) n = std::min(n, t->DataCapacity / 4);
  return std::max(n, 0);
}

bool IsResultOf(const LockInContextRecord& c, const Vivero::TraceRecord* t) {
  return t != nullptr && LockIn::IsLockInTrace(t) && t->DAChannel == c.RecEntry;
}

// The mean cycle into n samples.
void MeanCycle(const LockInContextRecord& c, float* target, int32_t n) {
  const float scale = c.CyclesDone > 0 ? 1.0f / static_cast<float>(c.CyclesDone) : kNaNf;
  for (int32_t j = 0; j < n; ++j) target[j] = c.AvgWave[j] * scale;
}

bool CreateAndStoreTrace(LockInContextRecord& c, Vivero::TraceRecord* trace, float* data, int32_t kind) {
  // Never more points than the result vectors hold.
  const int32_t n =
      kind == LockIn::KindAvg ? c.PointsPerCycle : std::clamp(c.ResultCount, 0, std::max(c.VectorLength, 0));
  bool temp = false;
  if (!DataTempFile::UseIt(temp)) return false;
  bool inPlace = true;
  if (temp && (trace == nullptr || !trace->InTempFile)) inPlace = false;
  if (trace != nullptr) {
    // A trace stored with fewer bytes than the new samples take (fewer
    // points or a narrower format) is appended anew, so that the samples
    // after it in the file stay intact.
    const int64_t oldBytes = static_cast<int64_t>(trace->DataPoints) * DataFile::BytesPerPoint(trace->DataFormat);
    if (oldBytes < static_cast<int64_t>(n) * 4) inPlace = false;
    DataFile::DeallocateTrace(trace);
  } else {
    inPlace = false;
    Vivero::TraceRecord* added = nullptr;
    // The new trace's ID is one above the highest of the sweep.
    if (!TreeTools::AddTrace(StimBase::State.DataFile.ViveroTree, c.Sweep, added, 0) || added == nullptr) {
      TermIO::WriteAlertLine("LockIn: could not create Trace");
      return false;
    }
    trace = added;
    DialogUt::Fill_TcKind(trace);
    Tree::SetMark(trace, Tree::GetMark(c.Sweep));
  }
  CopyTraceFields(c, trace, kind);
  LockIn::GetLabel(trace, kind);
  trace->DataPoints = n;
  trace->DataCount = n;
  trace->DataFirst = 0;
  trace->DataPtr = data;
  trace->DataCapacity = n * 4;
  trace->InTempFile = temp;
  SetYrange(trace);
  ComputeYrange(trace);
  if (kind != LockIn::KindAvg) ComputeZero(c, trace);
  const bool ok = DataFile::StoreTrace(trace, inPlace, true, true);
  if (!ok) TermIO::WriteAlertLine("LockIn: could not store Trace");
  trace->DataPtr = nullptr;
  trace->DataCapacity = 0;
  DataFile::DeallocateTrace(trace);
  return ok;
}

bool FindCreateAndStoreTrace(LockInContextRecord& c, float* data, int32_t kind, bool create) {
  const int32_t count = Tree::Entries(c.Sweep);
  for (int32_t n = 1; n <= count; ++n) {
    Vivero::TraceRecord* t = TraceAt(c.Sweep, n);
    if (IsResultOf(c, t) && t->SourceNumber == kind) return CreateAndStoreTrace(c, t, data, kind);
  }
  return create ? CreateAndStoreTrace(c, nullptr, data, kind) : true;
}

}  // namespace

bool CreateResultTraces(LockInContextRecord& c) {
  if (c.Sweep == nullptr) return false;
  const LockInSettings& s = S();
  const struct {
    int32_t kind;
    bool create;
  } kOrder[14] = {{LockIn::KindRealY, s.CreateRealY},   {LockIn::KindImagY, s.CreateImagY},
                  {LockIn::KindAdmitY, s.CreateAdmitY}, {LockIn::KindPhase, s.CreatePhase},
                  {LockIn::KindRealZ, s.CreateRealZ},   {LockIn::KindImagZ, s.CreateImagZ},
                  {LockIn::KindImpZ, s.CreateImpZ},     {LockIn::KindCM, s.CreateCM},
                  {LockIn::KindGM, s.CreateGM},         {LockIn::KindGS, s.CreateGS},
                  {LockIn::KindDC, s.CreateDC},         {LockIn::KindAvg, s.CreateAvg},
                  {LockIn::KindCV, s.CreateCV},         {LockIn::KindGP, s.CreateGP}};
  static float mean[kMaxPointsPerCycle];
  for (const auto& k : kOrder) {
    float* data = nullptr;
    if (k.kind == LockIn::KindAvg) {
      MeanCycle(c, mean, c.PointsPerCycle);
      data = mean;
    } else {
      data = c.Vectors[KindSlot(k.kind)];
    }
    if (!FindCreateAndStoreTrace(c, data, k.kind, k.create)) return false;
  }
  return true;
}

void CopyTraceFields(LockInContextRecord& c, Vivero::TraceRecord* trace, int32_t kind) {
  const Vivero::TraceRecord* p = c.ParentTrace;
  if (trace == nullptr || p == nullptr) return;
  trace->SourceKind = 4;
  trace->SourceNumber = static_cast<int16_t>(kind);
  trace->DataKind = static_cast<uint16_t>(trace->DataKind | 4u);
  trace->DAChannel = c.RecEntry;
  trace->SourceChannel = c.RecEntry;
  trace->DataFormat = 2;
  trace->RecordingMode = p->RecordingMode;
  trace->AmplIndex = p->AmplIndex;
  trace->XStart = p->XStart;
  trace->Holding = p->Holding;
  trace->Bandwidth = p->Bandwidth;
  trace->PipetteResistance = p->PipetteResistance;
  trace->CellPotential = p->CellPotential;
  trace->SealResistance = p->SealResistance;
  trace->CSlow = p->CSlow;
  trace->GSeries = p->GSeries;
  trace->RsValue = p->RsValue;
  trace->LeakComp = p->LeakComp;
  trace->MConductance = p->MConductance;
  trace->LockInCM = p->LockInCM;
  trace->LockInGM = p->LockInGM;
  trace->LockInGS = p->LockInGS;
  if (kind == LockIn::KindAvg) {
    trace->AverageCount = c.CyclesDone * p->AverageCount;
    trace->XInterval = p->XInterval;
    trace->TimeOffset = p->TimeOffset;
    trace->DataFactor = 1.0;
    trace->IntDataOffset = 0.0;
    trace->ZeroOffset = p->ZeroOffset;
    trace->YRange = p->YRange;
    trace->YRangeKnown = p->YRangeKnown;
    trace->YOffset = p->YOffset;
    trace->YMin = p->YMin;
    trace->YMax = p->YMax;
    Amplifier::GetDataFactor(trace);
    trace->LoadedFactor = trace->DataFactor;
    trace->WorkReals[0] = 0.0;
  } else {
    trace->AverageCount = c.CyclesPerBlock * p->AverageCount;
    // One point per block of cycles as the wave played them.
    trace->XInterval = LockIn::GetPlayedLockInCycle(c.StimChannel, c.Stimulation->SampleInterval) * c.CyclesPerBlock;
    trace->TimeOffset = p->TimeOffset + trace->XInterval / 2.0;
  }
}

void ComputeZero(LockInContextRecord& c, Vivero::TraceRecord* trace) {
  Stim::ChannelRecord* self = LockIn::GetSelfChannel(trace, c.Stimulation);
  if (self == nullptr || self->ZeroSegment <= 0) return;
  VectorUt::ComputeZeroData(c.Sweep, trace, c.Stimulation, self->ZeroSegment, 0.0, 1.0);
}

void FixupCompressionFactor(LockInContextRecord& c) {
  if (c.Stimulation == nullptr) return;
  for (int32_t n = 1;; ++n) {
    auto* ch = static_cast<Stim::ChannelRecord*>(Tree::Get(c.Stimulation, n));
    if (ch == nullptr) return;
    if (LockIn::IsLockInChannel(ch) && ch->AdcChannel != LockIn::KindAvg) ch->CompressionFactor = c.BlockPoints;
  }
}

bool CopyResultToTraces(LockInContextRecord& c) {
  if (c.Sweep == nullptr) return true;
  const int32_t count = Tree::Entries(c.Sweep);
  for (int32_t n = 1; n <= count; ++n) {
    Vivero::TraceRecord* t = TraceAt(c.Sweep, n);
    if (!IsResultOf(c, t) || t->DataPtr == nullptr) continue;
    CopyTraceFields(c, t, t->SourceNumber);
    CopyToTargetTrace(c, t);
    SetYrange(t);
    ComputeYrange(t);
    if (t->SourceNumber != LockIn::KindAvg) ComputeZero(c, t);
  }
  return true;
}

void CopyToTargetTrace(LockInContextRecord& c, Vivero::TraceRecord* trace) {
  if (trace == nullptr || trace->DataPtr == nullptr) return;
  const int32_t kind = trace->SourceNumber;
  if (kind == LockIn::KindAvg) {
    // The mean cycle, within the trace's buffer.
    const int32_t room = trace->DataCapacity > 0 ? trace->DataCapacity / 4 : c.PointsPerCycle;
    const int32_t n = std::min(c.PointsPerCycle, room);
    trace->DataPoints = n;
    trace->DataCount = n;
    MeanCycle(c, trace->DataPtr, n);
    return;
  }
  const int32_t slot = KindSlot(kind);
  if (slot < 0) return;
  const int32_t room = Room(trace);
  const int32_t m = std::max(0, std::min({c.ResultCount, room, c.VectorLength}));
  const float* v = c.Vectors[slot];
  if (v != nullptr) {
    std::copy(v, v + m, trace->DataPtr);
  } else {
    std::fill(trace->DataPtr, trace->DataPtr + m, kNaNf);
  }
  // The trace's points past the results are set to 0.
  std::fill(trace->DataPtr + m, trace->DataPtr + room, 0.0f);
}

// ---- continuous recording ----

namespace {

LockInContextRecord* contexts = nullptr;
int32_t* nonStoredTable = nullptr;
int32_t nonStoredCount = 0;
bool fullReported = false;

void KillContexts() {
  while (contexts != nullptr) {
    LockInContextRecord* next = contexts->Next;
    delete contexts;
    contexts = next;
  }
}

Stim::ChannelRecord* ChannelAt(Stim::StimulationRecord* s, int32_t n) {
  return n >= 1 ? static_cast<Stim::ChannelRecord*>(Tree::Get(s, n)) : nullptr;
}

bool NewLockInParent(Stim::StimulationRecord* s, Stim::ChannelRecord* rec, Stim::ChannelRecord*& stim) {
  if (rec == nullptr || rec->AdcKind != 1) return false;
  stim = ChannelAt(s, rec->LinkedChannel);
  if (stim == nullptr || !LockIn::IsLockInStimulus(stim) || stim->DacKind != 1) return false;
  for (LockInContextRecord* c = contexts; c != nullptr; c = c->Next) {
    if (c->RecChannel == rec) return false;
  }
  return true;
}

bool NewContext(Stim::StimulationRecord* s, Stim::ChannelRecord* stim, Stim::ChannelRecord* rec) {
  if (stim == nullptr || rec == nullptr) return false;
  auto* c = new (std::nothrow) LockInContextRecord;
  if (c == nullptr) return false;
  c->Next = nullptr;
  InitContext(*c, true);
  c->Stimulation = s;
  c->StimChannel = stim;
  c->RecChannel = rec;
  c->RecEntry = Tree::GetEntry(rec);
  LockInContextRecord** tail = &contexts;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = c;
  return true;
}

void LinkVectors(LockInContextRecord& c) {
  c.RecEntry = Tree::GetEntry(c.RecChannel);
  c.VectorLength = 0;
  const int32_t count = Tree::Entries(c.Sweep);
  for (int32_t n = 1; n <= count; ++n) {
    Vivero::TraceRecord* t = TraceAt(c.Sweep, n);
    if (!IsResultOf(c, t) || t->DataPtr == nullptr) continue;
    const int32_t floats = t->DataCapacity / 4;
    // Whole blocks' worth of room; a buffer smaller than one block keeps
    // its own size.
    const int32_t rounded = c.BlockPoints > 0 ? floats - floats % c.BlockPoints : floats;
    c.VectorLength = rounded > 0 ? rounded : floats;
    const int32_t slot = KindSlot(t->SourceNumber);
    if (slot >= 0) {
      c.Vectors[slot] = t->DataPtr;
      c.LinkedTraces[slot] = t;
    }
    SetYrange(t);
  }
  // Every linked buffer must hold VectorLength points.
  for (int32_t k = 0; k < kResultSlots; ++k) {
    if (c.LinkedTraces[k] != nullptr) c.VectorLength = std::min(c.VectorLength, c.LinkedTraces[k]->DataCapacity / 4);
  }
}

bool AdjustSourcePoints(LockInContextRecord& c, int32_t& points, int32_t& offset) {
  int32_t avail = points + c.CarryPoints;
  const int32_t carried = c.CarryPoints;
  int32_t first = c.ChunkStart;
  if (c.SkipBlocks > 0) {
    const int64_t s = static_cast<int64_t>(c.SkipBlocks) * c.BlockPoints;
    if (avail > s) {
      avail -= static_cast<int32_t>(s);
      c.SkipBlocks = 0;
      first += static_cast<int32_t>(s);
    } else {
      points = 0;
      c.CarryPoints = avail % c.BlockPoints;
      c.SkipBlocks -= avail / c.BlockPoints;
      return false;
    }
  }
  c.CarryPoints = avail % c.BlockPoints;
  avail -= c.CarryPoints;
  if (avail <= 0) {
    points = 0;
    return false;
  }
  first -= carried;
  if (first < 0) {
    if (c.Segment != nullptr && StimDecode::SegmentStored(c.Segment)) {
      TermIO::WriteAlertLine("LockInCalc: illegal data address for LockIn trace!");
    }
    points = 0;
    return false;
  }
  const int32_t end = c.ParentTrace->DataCapacity > 0 ? c.ParentTrace->DataCapacity / 4 : first + avail;
  if (first + avail > end) avail = std::max(0, end - first);
  points = avail;
  offset = first - c.ChunkStart;
  return true;
}

void KeepNonStored(LockInContextRecord& c, int32_t n) {
  if (n <= 0 || nonStoredTable == nullptr) return;
  for (Vivero::TraceRecord* t : c.LinkedTraces) {
    if (t == nullptr) continue;
    if (t->TraceCount >= 0 && t->TraceCount < nonStoredCount) nonStoredTable[t->TraceCount] += n * c.BlockPoints;
  }
}

// The points of a result trace past the sweep's last block (the rest of a
// sweep that does not fill a block, a segment shorter than one) have no
// result: they become missing values, so that the trace holds, and its
// recorder stores, every point it claims.
void FillMissingTail(const LockInContextRecord& c, Vivero::TraceRecord* t) {
  // Chunk by chunk, the recorder places and stores the results and the
  // missing values after them itself.
  if (c.Continuous) return;
  const int32_t room = Room(t);
  const int32_t from = std::clamp(std::min(c.ResultCount, c.VectorLength), 0, room);
  std::fill(t->DataPtr + from, t->DataPtr + room, kNaNf);
  t->DataCount = std::max(t->DataCount, room);
}

void StoreTraces(LockInContextRecord& c) {
  if (c.ParentTrace == nullptr) {
    Alert::Beep();
    TermIO::WriteLine(
        "LockIn Error: The selected Parent Trace is not valid.Please check your settings in the LockIn Configuration "
        "dialog");
    return;
  }
  c.ParentTrace->LockInCM = c.SumCm;
  c.ParentTrace->LockInGM = c.SumGm;
  c.ParentTrace->LockInGS = c.SumGs;
  c.ParentTrace->LockInPhase = c.Phase;
  const int32_t count = Tree::Entries(c.Sweep);
  for (int32_t n = 1; n <= count; ++n) {
    Vivero::TraceRecord* t = TraceAt(c.Sweep, n);
    if (!IsResultOf(c, t) || t->DataPtr == nullptr) continue;
    CopyTraceFields(c, t, t->SourceNumber);
    if (t->SourceNumber == LockIn::KindAvg) {
      CopyToTargetTrace(c, t);
    } else {
      FillMissingTail(c, t);
    }
  }
}

// A block given up (its first samples are no longer in front of the piece):
// a block still to be skipped is skipped; in a segment not stored it counts
// as not stored; in a stored one it is a missing result.
void GiveUpBlock(LockInContextRecord& c, Stim::StimSegmentRecord* segment) {
  if (c.SkipBlocks > 0) {
    --c.SkipBlocks;
  } else if (!StimDecode::SegmentStored(segment)) {
    KeepNonStored(c, 1);
  } else {
    SkipNonCyclic(c, 1);
    ++c.ResultCount;
  }
}

}  // namespace

LockInContextRecord* ContinuousContexts() { return contexts; }

bool SetupContinuous(Stim::StimulationRecord* stimulation, int32_t* nonStored, int32_t counts) {
  KillContexts();
  if (S().LMode == ModeOff || stimulation == nullptr) return false;
  bool ok = true;
  for (int32_t n = 1; ok; ++n) {
    Stim::ChannelRecord* ch = ChannelAt(stimulation, n);
    if (ch == nullptr) break;
    Stim::ChannelRecord* linked = ChannelAt(stimulation, ch->LinkedChannel);
    if (linked == nullptr) {
      ok = false;
      break;
    }
    Stim::ChannelRecord* stim = nullptr;
    if (LockIn::IsLockInChannel(ch) && NewLockInParent(stimulation, linked, stim)) {
      ok = NewContext(stimulation, stim, linked);
    }
  }
  if (!ok || contexts == nullptr) {
    KillContexts();
    return false;
  }
  nonStoredTable = nonStored;
  nonStoredCount = counts + 1;
  return true;
}

bool InitContinuousSweep(Stim::StimulationRecord* /*stimulation*/, Vivero::SweepRecord* sweep,
                         Vivero::SeriesRecord* series) {
  fullReported = false;
  for (LockInContextRecord* c = contexts; c != nullptr; c = c->Next) {
    InitContext(*c, false);
    c->Series = series;
    c->Sweep = sweep;
    c->ParentTrace = nullptr;
    const int32_t count = Tree::Entries(sweep);
    for (int32_t n = 1; n <= count; ++n) {
      Vivero::TraceRecord* t = TraceAt(sweep, n);
      if (t != nullptr && StimDecode::GetTraceADSource(t, c->Stimulation) == c->RecChannel && t->SourceKind == 1 &&
          IsParentTrace(c->Stimulation, t)) {
        c->ParentTrace = t;
        break;
      }
    }
    if (c->ParentTrace == nullptr) continue;
    Qor9n::FillTraceParams(c->Stimulation, c->ParentTrace, c->RecChannel, c->RecChannel->AdcChannel);
    if (!(SetupParams(*c) && IsValidSeries(*c) && ValidCalibration(*c) && SetupPWLinear(*c))) {
      KillContexts();
      return false;
    }
    LinkVectors(*c);
    c->Continuous = true;
  }
  return true;
}

void ComputeChunk(Stim::StimulationRecord* /*stimulation*/, Stim::StimSegmentRecord* segment, int32_t chunkStart,
                  int32_t chunkPoints, Vivero::TraceRecord* trace) {
  if (trace == nullptr || segment == nullptr || chunkStart < 0 || chunkPoints < 0) return;
  LockInContextRecord* c = contexts;
  while (c != nullptr && c->ParentTrace != trace && c->VmonTrace != trace) c = c->Next;
  if (c == nullptr || c->ParentTrace == nullptr || c->BlockPoints <= 0) return;
  if (c->VmonTrace != nullptr) {
    if (chunkStart > c->LastChunkStart) {
      c->LastChunkStart = chunkStart;
      return;
    }
  }
  bool cyclic = c->SegCyclic;
  if (segment != c->Segment) {
    // Skipped blocks the last wave did not hold: the skip ends with the
    // wave, and the next segment's points begin where its blocks end.
    c->ResultCount -= c->SkipBlocks;
    c->Segment = segment;
    c->SegIndex = Tree::GetEntry(segment);
    c->SegClass = segment->SegmentClass;
    StimDecode::SegmentPoints(c->Sweep != nullptr && c->Sweep->SweepCount > 0 ? c->Sweep->SweepCount : 1,
                              c->Stimulation, c->StimChannel, c->ParentTrace->XInterval, c->SegIndex, c->SegStart,
                              c->SegPoints);
    // with the segment given, FALSE only for a zero membrane voltage in a calibration, which it says and marks
    (void)NextSegment(*c, segment, c->ParentTrace, cyclic);
    c->CarryPoints = 0;
    c->SkipBlocks = 0;
    if (cyclic) {
      CalculateCoeffs(*c);
      DoSkipAverages(*c);
    }
  }
  // Samples carried from the page before lie in the buffer's part that the
  // new page reuses, not in front of the piece: the block they began is given
  // up, with the piece's samples that would have completed it.
  if (c->CarryPoints > 0 && chunkStart < c->CarryPoints) {
    const int32_t over = std::min(c->BlockPoints - c->CarryPoints, chunkPoints);
    c->CarryPoints += over;
    chunkStart += over;
    chunkPoints -= over;
    if (c->CarryPoints >= c->BlockPoints) {
      c->CarryPoints = 0;
      GiveUpBlock(*c, segment);
    }
    if (chunkPoints <= 0) return;
  }
  // The chunk is demodulated at the second of its two traces, whichever
  // that is: the voltage trace's piece lies at the same index of its buffer
  // as the current's, so the measured reference is used as on the whole
  // sweep (with the current arriving last, the reference's own samples
  // arrived just before it).
  const float* second = c->VmonTrace != nullptr ? c->VmonTrace->DataPtr + chunkStart : nullptr;
  c->ChunkStart = chunkStart;
  const float* samples = c->ParentTrace->DataPtr + chunkStart;
  int32_t points = chunkPoints, offset = 0;
  if (!AdjustSourcePoints(*c, points, offset)) return;
  int32_t n = points / c->BlockPoints;
  if (!StimDecode::SegmentStored(segment)) {
    KeepNonStored(*c, n);
    n = 0;
  } else if (cyclic) {
    // The result traces' buffers bound the sweep's result points.
    const int32_t room = std::max(0, c->VectorLength - c->ResultCount);
    if (n > room) {
      if (!fullReported) TermIO::WriteAlertLine("LockIn: the result traces are full; later blocks are dropped.");
      fullReported = true;
      n = room;
    }
    if (n > 0) DemodulateBlocks(*c, samples, second, offset, c->ResultCount, n);
  } else {
    SkipNonCyclic(*c, n);
  }
  c->ResultCount += n;
}

int32_t ContinuousResultCount(const Vivero::TraceRecord* trace) {
  if (trace == nullptr) return -1;
  for (const LockInContextRecord* c = contexts; c != nullptr; c = c->Next) {
    for (const Vivero::TraceRecord* t : c->LinkedTraces) {
      if (t == trace) return std::min(c->ResultCount, c->VectorLength);
    }
  }
  return -1;
}

void ClearChunks() {
  if (contexts == nullptr || !contexts->Continuous) return;
  for (LockInContextRecord* c = contexts; c != nullptr; c = c->Next) {
    c->RecEntry = Tree::GetEntry(c->RecChannel);
    // The new page's pieces start again from the buffer's start.
    c->LastChunkStart = -1;
    if (c->Sweep == nullptr) continue;
    const int32_t count = Tree::Entries(c->Sweep);
    for (int32_t n = 1; n <= count; ++n) {
      Vivero::TraceRecord* t = TraceAt(c->Sweep, n);
      if (!IsResultOf(*c, t) || t->DataPtr == nullptr) continue;
      const int32_t room = t->DataCapacity > 0 ? t->DataCapacity / 4 : 0;
      std::fill(t->DataPtr, t->DataPtr + std::min(c->VectorLength, room), kNaNf);
    }
  }
}

void ComputeResults() {
  for (LockInContextRecord* c = contexts; c != nullptr; c = c->Next) {
    if (!c->ResultsPending) continue;
    ComputeResultsOnce(*c);
    StoreTraces(*c);
    c->ResultsPending = false;
  }
}

void ContinuousSweepDone() { ComputeResults(); }

void FinishContinuous() {
  KillContexts();
  nonStoredTable = nullptr;
  nonStoredCount = 0;
}

}  // namespace LockInCalc
