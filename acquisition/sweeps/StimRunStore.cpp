// StimRun: reading out finished dovurs, completing and storing a sweep, the
// display of a complete sweep and the end of a series (see StimRun.h).
//
// Every dovur is read out as soon as it ends: its samples are scaled and
// compressed into the trace buffer of each trace position (leak pulses
// summed into the averaged leak trace). After the last dovur of a sweep the
// after-sweep chain runs in a fixed order: lock-in, chirp, leak averaging
// and subtraction, external traces, imaging, trace math, zero offsets of
// computed traces, storing, restoring the leak, replay corrections, the
// test sequence's membrane resistance, FLUSH.
#include <algorithm>
#include <cmath>
#include <limits>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/sweeps/MethodHooks.h"
#include "acquisition/sweeps/ContAlloc.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "acquisition/sweeps/VectorUt.h"
#include "analysis/OnlineRun.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Qor9n.h"
#include "base/LongMath.h"
#include "base/SampleCount.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "numerics/equations/ParserProcs.h"
#include "numerics/equations/TraceMath.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "records/TreeTools.h"
#include "hooks/RunControl.h"
#include "hooks/ChirpCalls.h"
#include "acquisition/sweeps/Continuous.h"
#include "acquisition/sweeps/GapFree.h"
#include "hooks/LockInCalls.h"
#include "hooks/PhotometryCalls.h"
#include "lab/probes/ProbeSelector.h"
#include "hooks/ReplayRoute.h"
#include "hooks/RemoteLink.h"
#include "ui/windows/TermIO.h"

namespace StimRun {

namespace {

TreeDefs::TreeHandle& Data() { return StimBase::State.DataFile; }

ChannelRecord* ChannelAt(StimulationRecord* stimulation, int32_t n) {
  return static_cast<ChannelRecord*>(Tree::Get(stimulation, n));
}

TraceRecord* TraceAt(SweepRecord* sweep, int32_t n) { return static_cast<TraceRecord*>(Tree::Get(sweep, n)); }

bool IsLeak(const TraceRecord* trace) { return (trace->DataKind & (1u << 1)) != 0; }
bool IsComputed(const TraceRecord* trace) { return (trace->DataKind & (1u << 2)) != 0; }

ChannelRecord* ADSource(const TraceRecord* trace) { return StimDecode::GetTraceADSource(trace, AqDescr.Stim); }

ChannelRecord* DASource(const TraceRecord* trace) {
  ChannelRecord* c = ADSource(trace);
  return c == nullptr ? nullptr : StimDecode::GetChannelDASource(c, AqDescr.Stim);
}

bool Break() { return StimBase::State.ProgramStatus == StimBase::StatusBreak; }

int32_t RoundPoints(double x) { return LongMath::ToInt32Sat(std::round(x)); }

int16_t Saturate(double v) {
  return static_cast<int16_t>(std::clamp(v, static_cast<double>(std::numeric_limits<int16_t>::min()),
                                         static_cast<double>(std::numeric_limits<int16_t>::max())));
}

void ResetDac(int32_t dac) {
  if (dac < 0 || dac >= 8) return;
  double volts = Digitizer::IO.Dac[dac].Volts;
  Amplifier::OutputVoltage(dac, volts);
}

// Outputs after a sweep: continuous last segments go back to their holding,
// hold-last-level channels stay at their last level. When the series'
// stimulation copy went with a series left empty, the pool sequence it was
// made from gives the channels.
void SetEndPotential() {
  AqDescrRecord& d = AqDescr;
  StimulationRecord* const stim = d.Stim != nullptr ? d.Stim : d.SourceStim;
  const bool gapFree = GapFree::IsAcquiring();
  const bool enabled = Amplifier::EnableVrl();
  if (gapFree) Amplifier::SetEnableVrl(false);
  bool resetDigital = false;
  bool newWord = false;
  uint16_t word = 0;
  const int32_t channels = Tree::Entries(stim);
  for (int32_t n = 1; n <= channels; ++n) {
    ChannelRecord* c = ChannelAt(stim, n);
    if (c == nullptr) continue;
    const bool analog = c->DacKind == 1;
    const bool digital = c->DacKind == 2 || c->DacKind == 3;
    if (!c->SetLastSegVmemb) {
      const int32_t segments = Tree::Entries(c);
      const auto* last = segments > 0 ? static_cast<StimSegmentRecord*>(Tree::Get(c, segments)) : nullptr;
      if (last == nullptr || last->SegmentClass != Stim::Continuous) continue;
      if (analog) ResetDac(c->DacChannel);
      if (digital) resetDigital = true;
    } else if (analog && c->DacChannel >= 0 && c->DacChannel < StimGen::Slots) {
      Qor9n::SetLastSegAmpl(c, StimGen::LastAmplitudes[c->DacChannel], c->DacChannel);
    } else if (digital) {
      newWord = true;
      word = static_cast<uint16_t>(LongMath::ToUInt16Sat(StimGen::LastAmplitudes[8]));
    }
  }
  if (newWord) {
    IOControls::UpdateDigitals(word);
  } else if (resetDigital) {
    IOControls::ResetDigs();
  }
  if (gapFree) Amplifier::SetEnableVrl(enabled);
}

// No-board mode: every input echoes the stimulus of the DAC-list entry at
// its position (zeros when there is none), the current input amplified by
// the current-range index.
bool ReadDemoData(int32_t n, double now, int16_t* const* buffers) {
  AqDescrRecord& d = AqDescr;
  int32_t available = 0;
  bool ok = true;
  bool timeout = false;
  // without a board only the trigger wait can fail, which leaves available at 0: nothing read
  (void)GetAvailableData(available, now, ok, timeout);
  n = std::min(n, available);
  if (n < 0) n = 0;
  const int32_t adcs = std::min(d.Stim->ActualAdcChannels, ListEntries);
  const int32_t dacs = std::min(d.Stim->ActualDacChannels, ListEntries);
  const double gain = std::max(1, std::abs(Amplifier::EIS_GetCurrentRangeIndex(nullptr)));
  for (int32_t j = 0; j < adcs; ++j) {
    int16_t* target = buffers[j];
    if (target == nullptr) continue;
    const int16_t* stimulus = j < dacs ? d.DacBuffers[j] : nullptr;
    const bool current = d.AdcList[j] == Setup::Settings.CurrentIn;
    for (int32_t i = 0; i < n; ++i) {
      const int16_t v = stimulus == nullptr ? 0 : stimulus[i];
      target[i] = current ? Saturate(v * gain) : v;
    }
  }
  if (!Continuous::Running()) d.SamplesRead += n;
  return true;
}

// Reads n samples of the dovur; n becomes what arrived when the interface
// delivered fewer.
bool ReadViveroData(int32_t& n, double now) {
  AqDescrRecord& d = AqDescr;
  int16_t* const* buffers = ContAlloc::AdcBufArray();
  if (!d.Simulated) {
    int32_t delivered = n;
    if (!ReadStimAndSample(n, true, buffers, ListEntries, &delivered)) return false;
    n = std::clamp(delivered, 0, n);
    return true;
  }
  if (!GapFree::IsAcquiring()) return ReadDemoData(n, now, buffers);
  return GapFree::ReadSamples(n, buffers, ListEntries);
}

// Compresses n source samples into the destination (see the notes of
// VectorUt::Compress); points the channel offset pushes out of the window
// are cleared. Bit 1 of the channel's compression mode asks for the mean of
// each block, else its first sample is kept (as in chunk-wise acquisition).
void CopyAndCompress(ChannelRecord* c, TraceRecord* trace, const int16_t* source, float* destination, double factor,
                     double offset, int32_t n, int32_t compression, uint16_t mask, bool accumulate, bool& first,
                     bool& flag) {
  const int32_t skip = std::clamp(c->CompressionSkip, 0, compression - 1);
  const int32_t offsetPoints = std::max(c->CompressionOffset, 0);
  const int32_t blocks = n / compression;
  const int32_t pad = offsetPoints > 0 ? (offsetPoints + compression - 1) / compression : 0;
  const int32_t m = n - pad * compression;
  const uint16_t options = c->CompressionMode;
  if (m >= compression) {
    // A negative channel offset (down to -skip) moves the averaged window
    // earlier in each block, as in chunk-wise acquisition.
    const int32_t lead = std::max(skip + c->CompressionOffset, 0);
    VectorUt::Compress(source + lead, destination, m, compression, skip, factor, offset, mask, 0,
                       accumulate, (options & 2u) == 0, (options & 4u) != 0);
    // A met break condition of the channel ends the series after this sweep,
    // as it ends a chunk-wise sweep; a Stop or Break already given stays.
    if (!accumulate && !Qor9n::ProcessData(c, trace, destination, blocks, false, false, first, flag) &&
        StimBase::State.ProgramStatus < StimBase::StatusNext) {
      RunControl::SetStatus(StimBase::StatusNext);
    }
  }
  if (!accumulate) {
    const int32_t from = std::max(m, 0) / compression;
    std::fill(destination + from, destination + from + std::min(pad, blocks), 0.0f);
  }
}

// The zero offset from the raw samples of the window of the zero segment.
void ComputeUncompressedZeroOffset(int32_t n, double factor, double offset, const int16_t* source,
                                   ChannelRecord* c, ChannelRecord* da, TraceRecord* trace, bool accumulate,
                                   bool leakDovur) {
  AqDescrRecord& d = AqDescr;
  StimulationRecord* stim = d.Stim;
  const int32_t z = c->ZeroSegment;
  const double interval = stim->SampleInterval;
  double before = 0.0;
  for (int32_t k = 1; k < z; ++k) {
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(da, k));
    if (seg == nullptr) return;
    if (leakDovur && !StimDecode::SegmentStored(seg)) continue;
    before += StimDecode::SegmentDuration(d.SweepNumber, stim, da, seg);
  }
  auto* zero = static_cast<StimSegmentRecord*>(Tree::Get(da, z));
  if (zero == nullptr || (leakDovur && !StimDecode::SegmentStored(zero))) return;
  const double duration = StimDecode::SegmentDuration(d.SweepNumber, stim, da, zero);
  double start = before + duration / 2.0;
  double length = duration / 2.0;
  if (z == stim->DataStartSegment && stim->DataStartTime > interval / 2.0) {
    start = before + stim->DataStartTime;
    length = duration - stim->DataStartTime;
  }
  const int32_t first = LongMath::ToInt32Sat(SampleCount::Whole(start / interval));
  int32_t count = LongMath::ToInt32Sat(SampleCount::Whole(length / interval));
  if (first < 0 || count < 1) return;
  count = std::min(count, n - first);
  if (count < 1) return;
  double sum = 0.0;
  for (int32_t i = first; i < first + count; ++i) sum += source[i];
  const double value = sum / count * factor + offset;
  trace->ZeroOffset = accumulate ? trace->ZeroOffset + value : value;
}

// Copies the dovur's samples of one trace position into its trace buffer.
void CopyToTraceBuffer(int32_t n, double factor, double offset, const int16_t* source, ChannelRecord* c,
                       TraceRecord* target, int32_t p, uint16_t mask, bool accumulate, bool leakDovur, bool& first,
                       bool& flag) {
  AqDescrRecord& d = AqDescr;
  StimulationRecord* stim = d.Stim;
  ChannelRecord* da = StimDecode::GetChannelDASource(c, stim);
  float* buffer = ContAlloc::TrcBufferAdr(p);
  if (da == nullptr || buffer == nullptr) return;
  const double interval = stim->SampleInterval;
  const int32_t compression = std::max(c->CompressionFactor, 1);
  const int32_t capacity = ContAlloc::AllocatedBytes(p) / 4;
  int32_t start = RoundPoints(target->XStart / interval);
  int32_t pts = std::min({StimDecode::ChannelPoints(d.SweepNumber, stim, da, c), n / compression, capacity});
  // A dovur stopped before its first sample leaves a trace without samples,
  // not with the point count of the repetition before it (which would pass
  // for a full one); a sum of leak pulses keeps what it has.
  if (pts <= 0 && accumulate) return;
  if (pts <= 0) {
    pts = 0;
  } else if (source == nullptr) {
    std::fill(buffer, buffer + pts, 0.0f);
  } else {
    if (c->ZeroSegment > 0 && c->AdcKind < 4) {
      ComputeUncompressedZeroOffset(n, factor, offset, source, c, da, target, accumulate, leakDovur);
    }
    if (leakDovur && stim->LeakCompMode == 1) {
      const int32_t leakPoints = std::max(std::min(d.LeakPoints, n), 0);
      float* hardLeak = StimGen::GetHardLeakBuffer(leakPoints);
      if (hardLeak == nullptr) return;
      d.HardLeakZero = target->ZeroOffset;
      VectorUt::Compress(source, hardLeak, leakPoints, 1, 0, factor, offset, mask, 0, d.LeakIndex > 1, false,
                         false);
    }
    const bool whole = d.MainPoints == d.LeakPoints || leakDovur;
    if (leakDovur && d.MainPoints != d.LeakPoints) {
      // The leak dovur leaves out the segments that are not stored.
      double skipped = 0.0;
      const double delay = StimDecode::DataDelay(d.SweepNumber, stim, skipped);
      start = std::max(RoundPoints((delay - skipped) / interval), 0);
    }
    start = std::clamp(start, 0, n);
    if (whole) {
      pts = std::min(pts, (n - start) / compression);
      if (pts <= 0 && accumulate) return;
      pts = std::max(pts, 0);
      if (pts > 0) {
        CopyAndCompress(c, target, source + start, buffer, factor, offset, pts * compression, compression, mask,
                        accumulate, first, flag);
      }
    } else {
      // A main dovur longer than the leak dovur: copy its stored segments.
      int32_t position = 0;
      int32_t written = 0;
      int32_t carry = 0;
      const int32_t segments = Tree::Entries(da);
      for (int32_t k = 1; k <= segments; ++k) {
        auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(da, k));
        if (!StimDecode::SegmentInTemplate(d.SweepNumber, stim, seg)) continue;
        int32_t length = RoundPoints(StimDecode::SegmentDuration(d.SweepNumber, stim, da, seg) / interval) + carry;
        carry = 0;
        const bool stored = StimDecode::SegmentStored(seg);
        if (stored && compression > 1) {
          carry = length % compression;
          length -= carry;
        }
        if (stored) {
          const int32_t from = std::max(position, start);
          const int32_t to = std::min(position + length, n);
          const int32_t count = std::min(to - from, (capacity - written) * compression);
          if (count >= compression) {
            CopyAndCompress(c, target, source + from, buffer + written, factor, offset, count, compression, mask,
                            accumulate, first, flag);
            written += count / compression;
          }
        }
        position += length;
      }
      pts = written;
    }
  }
  target->DataPtr = buffer;
  target->DataOwned = nullptr;
  target->DataCapacity = ContAlloc::AllocatedBytes(p);
  target->DataFirst = 0;
  target->DataPoints = pts;
  target->DataCount = pts;
}

bool AdcToTraceBuffer(int32_t n) {
  AqDescrRecord& d = AqDescr;
  SweepRecord* sweep = d.Sweep;
  const int32_t traces = Tree::Entries(sweep);
  const int32_t adcs = std::min(d.Stim->ActualAdcChannels, ListEntries);
  bool first = true;
  bool flag = false;
  for (int32_t p = 1; p <= traces; ++p) {
    TraceRecord* trace = TraceAt(sweep, p);
    ChannelRecord* c = ADSource(trace);
    if (c == nullptr || c->AdcKind == 0) continue;
    bool accumulate = false;
    bool inverted = false;
    if (d.LeakIndex < 1) {
      if (IsLeak(trace)) continue;
    } else {
      if (!IsLeak(trace)) continue;
      if (trace->LeakTraces < 1) {
        accumulate = d.LeakIndex > 1;
      } else if (trace->LeakTraces != d.LeakIndex) {
        continue;
      }
      inverted = InvertedLeak(DASource(trace));
    }
    double factor = 1.0;
    double offset = 0.0;
    uint16_t mask = 0;
    int32_t adc = c->AdcChannel;
    if (c->AdcKind == 2 || c->AdcKind == 3) {
      adc = 16;
      mask = Setup::Settings.ADBoard == VrlBase::kVrl16 ? 0x3FFF : 0xFFFF;
      if (c->AdcKind == 3) mask = static_cast<uint16_t>(1u << std::clamp<int32_t>(c->AdcChannel, 0, 15));
    } else if (c->AdcKind == 1) {
      Qor9n::FixupAdcFactor(trace, adc, d.SlowMode, factor, offset);
      Amplifier::HardLeakComp_GetScaleFactor(&d, trace, adc, factor, offset);
      if (inverted) factor = -factor;
    }
    const int16_t* source = nullptr;
    if (c->AdcKind < 4) {
      const auto* at = std::find(d.AdcList, d.AdcList + adcs, static_cast<int16_t>(adc));
      if (at == d.AdcList + adcs) {
        TermIO::WriteAlertLine("AD-channel not found in input data!");
        return false;
      }
      source = ContAlloc::AdcBufferAdr(static_cast<int32_t>(at - d.AdcList));
    }
    CopyToTraceBuffer(n, factor, offset, source, c, trace, p, mask, accumulate, d.LeakIndex >= 1, first, flag);
  }
  return true;
}

// The averaged leak trace becomes the mean leak response less its zero
// offset, scaled back to the size of the main dovur.
void AverageLeaks() {
  AqDescrRecord& d = AqDescr;
  const int32_t leaks = d.Stim->NumberLeaks;
  if (leaks < 1) return;
  const int32_t traces = Tree::Entries(d.Sweep);
  for (int32_t p = 1; p <= traces; ++p) {
    TraceRecord* t = TraceAt(d.Sweep, p);
    ChannelRecord* da = DASource(t);
    if (!IsLeak(t) || t->LeakTraces != 0 || da == nullptr || t->DataPtr == nullptr) continue;
    const double f = da->LeakSize != 0.0 ? 1.0 / (da->LeakSize * leaks) : 1.0 / leaks;
    const double shift = t->ZeroOffset * f;
    for (int32_t i = 0; i < t->DataCount; ++i) t->DataPtr[i] = static_cast<float>(t->DataPtr[i] * f - shift);
    t->ZeroOffset = 0.0;
  }
}

// Adds sign x the leak trace's samples to each main trace with a leak trace.
[[nodiscard]] bool ApplyLeaks(double sign, bool reportMissing) {
  AqDescrRecord& d = AqDescr;
  const int32_t traces = Tree::Entries(d.Sweep);
  for (int32_t p = 1; p <= traces; ++p) {
    TraceRecord* t = TraceAt(d.Sweep, p);
    if (IsLeak(t) || t->LeakCount <= 0) continue;
    TraceRecord* leak = nullptr;
    if (!Display::GetLeakTrace(d.Sweep, t, leak) || leak == nullptr) {
      if (!reportMissing) continue;
      TermIO::WriteAlertLine("leak trace missing!");
      return false;
    }
    // A leak trace without samples (no leak pulses played) changes nothing.
    const int32_t count = leak->DataPtr == nullptr ? 0 : std::min(t->DataCount, leak->DataCount);
    for (int32_t i = 0; i < count; ++i) t->DataPtr[i] = static_cast<float>(t->DataPtr[i] + sign * leak->DataPtr[i]);
    if (reportMissing) {
      ChannelRecord* c = ADSource(t);
      if (c == nullptr || c->LeakStoreMode == 3) t->LeakCount = 0;
    }
  }
  return true;
}

bool SubtractLeaks() {
  if (AqDescr.Stim->LeakCompMode == 1) return true;
  return ApplyLeaks(-1.0, true);
}

void ComputeTraceMath() {
  AqDescrRecord& d = AqDescr;
  // NextTraceByTraceCount advances the count itself: from 0, every trace.
  int32_t count = 0;
  TraceRecord* trace = nullptr;
  char message[256] = {};
  while (Display::NextTraceByTraceCount(d.Sweep, count, trace)) {
    ChannelRecord* c = ADSource(trace);
    if (c != nullptr && PhotometryCalls::IsPhotoChannel(c)) {
      int32_t points = trace->DataCount;
      PhotometryCalls::ComputePhotoTraces(d.Stim, c, d.Series, d.Sweep, trace, points, true);
      trace->DataCount = points;
    }
    if (IsComputed(trace) && c != nullptr && c->BuildInstruction[0] != 0) {
      message[0] = 0;
      if (!TraceMath::Compute(c->BuildInstruction, ParserProcs::OnlineVivero_TraceCountToDataAdr, trace->TraceCount,
                              d.Sweep, true, message) &&
          message[0] != 0) {
        TermIO::WriteAlertLine(message);
      }
    }
    if (!LockInCalls::IsLockInTrace(trace) && trace->DataPtr != nullptr) {
      DataFile::GetTraceYrange(trace, trace->DataPtr, trace->DataCount);
    }
  }
}

void ComputeVirtualZeroOffset() {
  AqDescrRecord& d = AqDescr;
  const int32_t traces = Tree::Entries(d.Sweep);
  for (int32_t p = 1; p <= traces; ++p) {
    TraceRecord* t = TraceAt(d.Sweep, p);
    ChannelRecord* c = ADSource(t);
    if (t->SourceKind != 4 || c == nullptr || LockInCalls::IsLockInTrace(t) || ChirpCalls::IsChirpTrace(t)) continue;
    VectorUt::ComputeZeroData(d.Sweep, t, d.Stim, c->ZeroSegment, 0.0, 1.0);
  }
}

bool StoreTraces() {
  AqDescrRecord& d = AqDescr;
  TreeDefs::TreeHandle& data = Data();
  if (!data.DataFileRec.isOpen || !data.Writable) return true;
  bool remembered = false;
  int32_t position = 0;
  const int32_t traces = Tree::Entries(d.Sweep);
  for (int32_t p = 1; p <= traces; ++p) {
    TraceRecord* t = TraceAt(d.Sweep, p);
    if (!remembered && !(d.StoreSeries && Tree::GetStore(t))) {
      remembered = true;
      position = data.WritePos;
    }
    const bool replace = TraceBuffer::StoreAveraged(t);
    if (t->DataCount <= 0) {
      // Nothing was recorded into it: an empty trace at the write position.
      t->DataPoints = 0;
      if (!replace) t->DataOffset = data.WritePos;
      continue;
    }
    if (!DataFile::StoreTrace(t, replace, true, true)) {
      TermIO::WriteAlertLine("Storing traces failed.");
      Tree::Delete(data.ViveroTree, t);
      return false;
    }
  }
  // Traces not to be stored were written behind the stored data; the next
  // stored sweep overwrites them.
  if (remembered) data.WritePos = position;
  // A sweep the tree files did not take (a full disk) is not stored: the
  // series stops here rather than record sweeps that no file would hold.
  if (!FlushSweep()) {
    TermIO::WriteAlertLine("Storing traces failed.");
    return false;
  }
  return true;
}

void GetFlush() {
  AqDescrRecord& d = AqDescr;
  const int32_t traces = Tree::Entries(d.Sweep);
  bool flush = false;
  bool notStored = false;
  for (int32_t p = 1; p <= traces; ++p) {
    TraceRecord* t = TraceAt(d.Sweep, p);
    ChannelRecord* c = ADSource(t);
    flush = flush || (c != nullptr && TraceMath::GetFlush(c->BuildInstruction));
    notStored = notStored || !Tree::GetStore(t);
  }
  if (!flush || !notStored) return;
  for (int32_t p = traces; p >= 1; --p) {
    TraceRecord* t = TraceAt(d.Sweep, p);
    if (Tree::GetStore(t)) continue;
    DataFile::DeallocateTrace(t);
    Tree::Delete(Data().ViveroTree, t);
  }
  ResetTreeSelection();
}

// The after-sweep chain of the last dovur of a sweep. A slave program that
// fails to deliver its traces does not cost the sweep recorded here: its
// failure is already on the Notebook, the remaining steps run and the sweep
// is stored with its local traces; slavesRead tells the caller. Nor does a
// replay correction the display cannot apply (the reference series holds no
// sweep of this number): it corrects only the samples shown, and the sweep
// is stored before it; its alert line is on the Notebook and corrected
// tells the caller.
bool CompleteSweep(bool& slavesRead, bool& corrected) {
  AqDescrRecord& d = AqDescr;
  // Every trace points into the trace buffer of its position, also one that
  // got no samples (a leak trace of a stimulation without leak pulses).
  for (int32_t p = 1; p <= Tree::Entries(d.Sweep); ++p) {
    TraceRecord* t = TraceAt(d.Sweep, p);
    if (t->DataPtr != nullptr || ContAlloc::TrcBufferAdr(p) == nullptr) continue;
    t->DataPtr = ContAlloc::TrcBufferAdr(p);
    t->DataOwned = nullptr;
    t->DataCapacity = ContAlloc::AllocatedBytes(p);
    t->DataFirst = 0;
    t->DataPoints = 0;
    t->DataCount = 0;
  }
  // The recorded traces are stored either way; computed ones that could not
  // be filled are said, so that empty traces are not taken for results.
  if (d.HasLockIn && !LockInCalls::ComputeSweep(d.Series, d.Sweep, d.Stim, false, false)) {
    TermIO::WriteAlertLine("Lock-in traces of this sweep could not be computed.");
  }
  if (d.HasChirp && !ChirpCalls::ComputeSweep(d.Series, d.Sweep, d.Stim, false)) {
    TermIO::WriteAlertLine("Chirp traces of this sweep could not be computed.");
  }
  AverageLeaks();
  if (!SubtractLeaks()) return false;
  if (d.HasLockIn && d.Series != nullptr) LockInCalls::StoreValues(d.Series->AmplStateSeries);
  slavesRead = RemoteLink::ReadExternalTraces(d.Series, d.Sweep, d.Stim, false);
  const int32_t traces = Tree::Entries(d.Sweep);
  for (int32_t p = 1; p <= traces; ++p) {
    if (PhotometryCalls::IsImagingTrace(TraceAt(d.Sweep, p))) {
      if (!PhotometryCalls::ImagingProcessData(true)) return false;
      break;
    }
  }
  ComputeTraceMath();
  ComputeVirtualZeroOffset();
  if (!StoreTraces()) return false;
  // without reportMissing it passes over a missing leak trace: always TRUE
  if (!Setup::Settings.SubtractLeak) (void)ApplyLeaks(1.0, false);
  corrected = true;
  for (int32_t p = 1; p <= Tree::Entries(d.Sweep) && corrected; ++p) {
    corrected = DataFile::ApplySettingsToTrace(d.Sweep, TraceAt(d.Sweep, p));
  }
  // A sweep of the test sequence (the amplifier's test dovur, not a regular
  // series) gives the membrane resistance the amplifier shows.
  if (!d.RegularSeries) Amplifier::RmembFromTestSeq(d.Sweep);
  GetFlush();
  return true;
}

// Reads the finished dovur out; after the last dovur (full) completes the
// sweep. The sweep counts as complete only when every local step succeeded,
// so a failed read-out or store leaves it to be removed at the end of the
// series; a slave's failure or a replay correction that cannot be applied
// keeps the stored sweep but still fails the call, which ends the series.
// A dovur cut short (by Break, or by the caller stopping the series: a
// break key of its event) keeps only the samples that arrived, and only
// with "BreakStore".
bool StopSweep(bool full, bool interrupted, double now) {
  AqDescrRecord& d = AqDescr;
  if (d.SourceStim == nullptr || d.Sweep == nullptr) return false;
  d.SweepComplete = false;
  ResetState();
  if (Continuous::Running()) {
    if (!Continuous::Stored()) return false;
    UpdateAmplifierSettings();
    if (d.HasLockIn && d.Series != nullptr) LockInCalls::StoreValues(d.Series->AmplStateSeries);
    d.SweepComplete = full;
    return !full || RemoteLink::ReadExternalTraces(d.Series, d.Sweep, d.Stim, true);
  }
  int32_t n = std::max(d.DovurPoints - StimGen::AfterStimPoints, 0);
  if (Break() || interrupted) {
    int32_t available = 0;
    bool ok = true;
    bool timeout = false;
    // An interface in error (a start the board refused, a failed transfer)
    // answers with a count that stands for nothing: no sample of this dovur
    // can be told from what the buffers held before.
    if (!GetAvailableData(available, now, ok, timeout) || !ok) available = 0;
    if (available < n) {
      if (!Setup::Settings.BreakStore) return false;
      n = std::max(available, 0);
      d.DovurPoints = n;
    }
  }
  const int32_t asked = n;
  if (!ReadViveroData(n, now)) return false;
  // A dovur ended by a read time-out holds the samples the interface
  // delivered before it stopped; the rest of the buffers is what they held
  // before. Such a sweep is not stored (it would pass for a whole one): it
  // stays incomplete and goes at the end of the series.
  if (d.ReadTimeout) return false;
  // The interface delivered fewer samples than it reported: the rest of the
  // buffers holds nothing of this dovur, so the traces end where it did.
  if (n < asked) d.DovurPoints = n;
  UpdateAmplifierSettings();
  if (!AdcToTraceBuffer(n)) return false;
  bool slavesRead = true;
  bool corrected = true;
  // A running-average repetition cut short by a stopping caller (no Break)
  // stays out of the mean that is stored, too.
  TraceBuffer::SetSeriesStopping(interrupted);
  const bool completed = !full || CompleteSweep(slavesRead, corrected);
  TraceBuffer::SetSeriesStopping(false);
  if (!completed) return false;
  d.SweepComplete = full;
  TraceBuffer::FinishedAverage();
  return slavesRead && corrected;
}

// Appends the series' last sweep (or a template series whole) to the tree
// files; FALSE when they did not take it (the store has written the tree's
// error line).
bool FlushSeries() {
  AqDescrRecord& d = AqDescr;
  if (!d.StoreSeries || Setup::Settings.FileFlush == 0) return true;
  if (d.ProbeSweepRepeats < 2 && d.ProbeSeriesRepeats < 2) {
    return FileIO::AppendSweep(d.Group, d.Series, d.Sweep, false);
  }
  if (d.ProbeTemplate && (d.ProbeSeriesRepeats < 2 || d.ProbeSeriesPosition == d.ProbeSeriesRepeats)) {
    return FileIO::AppendSweep(d.Group, d.Series, d.Sweep, true);
  }
  return true;
}

// The tree files refused the series' last sweep at its end (a full disk):
// the recording stops here, as at a sweep the disk refuses in the middle of
// a series. Written "After Sweeps", the tree files hold exactly the sweeps
// the experiment keeps, so a sweep they did not hold before (listed FALSE)
// goes (with its series when it was the only one) and the next samples are
// written where its samples began; one appended while the series ran (the
// series' rewrite with its final count failed) stays, as the files hold it.
// Written "After Series", the series stays in memory, as every series does
// until its end: storing or closing the experiment writes the trees whole
// (a close that cannot keeps it open). A template series (probe selector)
// stays in memory in either case: which of its sweeps the files hold is
// not known here. Written "After Sweeps", the file layer is told so: the
// next store writes every file whole, and a close that cannot keeps the
// experiment open.
void SeriesNotFlushed(bool listed) {
  AqDescrRecord& d = AqDescr;
  RunControl::SetBreak();
  if (IsTemplateSeries() && Setup::Settings.FileFlush == 2) FileIO::KeepsUnlistedSweeps();
  if (listed) return;  // the store has said why
  TermIO::WriteAlertLine("Storing traces failed.");
  if (Setup::Settings.FileFlush != 2 || IsTemplateSeries()) return;
  void* stimEntry = d.Stim;
  // Fails only without group or series, which the caller has.
  (void)FileIO::RemoveSweep(Data().ViveroRoot, d.Group, d.Series, d.Sweep, stimEntry, true);
  if (stimEntry == nullptr) d.Stim = nullptr;
  DataFile::ResetCurrWritePos();
  if (d.Series != nullptr) {
    d.Series->NumberSweeps = Tree::Entries(d.Series);
    d.Sweep = static_cast<SweepRecord*>(Tree::Get(d.Series, Tree::Entries(d.Series)));
    ReplayRoute::UpdateParameters();
  }
}

// Restores the outputs after a series that ended abnormally.
void ResetDacs() {
  AqDescrRecord& d = AqDescr;
  const bool busy = VrlIsBusy();
  ResetState();
  const bool abnormal = busy || d.DovurKind == LeakBeforeMain || d.DovurKind == LeakAfterMain || Break() ||
                        Continuous::Aborted();
  if (d.SourceStim != nullptr && abnormal) {
    if (busy) Halt();
    bool digital = false;
    const int32_t channels = Tree::Entries(d.SourceStim);
    for (int32_t n = 1; n <= channels; ++n) {
      ChannelRecord* c = ChannelAt(d.SourceStim, n);
      if (c->DacKind == 1) ResetDac(c->DacChannel);
      if (c->DacKind == 2 || c->DacKind == 3) digital = true;
    }
    if (digital) IOControls::ResetDigs();
  }
  Qor9n::UpdateAfterAq();
}

}  // namespace

void UpdateAmplifierSettings() {
  AqDescrRecord& d = AqDescr;
  if (GapFree::IsAcquiring()) {
    SetEndPotential();
    return;
  }
  if (VrlIsBusy()) Halt();
  SetEndPotential();
  Qor9n::FixupClipping(d.Sweep);
  if (d.SwitchSegment > 0) Amplifier::SetMode(3);
  if (d.SwitchSegment < 0) Amplifier::SetMode(4);
}

bool FlushSweep() {
  AqDescrRecord& d = AqDescr;
  if (d.StoreSeries && Setup::Settings.FileFlush == 2 && d.SweepNumber < d.Stim->NumberSweeps &&
      !IsTemplateSeries()) {
    return FileIO::AppendSweep(d.Group, d.Series, d.Sweep, false);
  }
  return true;
}

bool ResumeMainOrLeak(double now, bool& waiting, bool stop, bool /*lastSweep*/) {
  AqDescrRecord& d = AqDescr;
  waiting = false;
  if (d.Stim == nullptr || d.Sweep == nullptr) return false;
  uint8_t nextKind = d.DovurKind;
  int32_t nextLeak = d.LeakIndex;
  bool finished = false;
  bool sweepDone = false;
  const int32_t leaks = d.Stim->NumberLeaks;
  const double delay = d.Stim->LeakDelay;
  if (!d.WaitingForNextSweep) {
    switch (d.DovurKind) {
      case LeakAfterMain:
        if (d.LeakIndex < leaks) {
          nextLeak = d.LeakIndex + 1;
        } else {
          nextKind = NoDovur;
        }
        finished = true;
        break;
      case MainDovur:
        if (leaks < 1 || delay < 0.0) {
          nextKind = NoDovur;
          finished = true;
        } else if (d.StimulusEnd + delay <= now) {
          nextKind = LeakAfterMain;
          nextLeak = 1;
          finished = true;
        } else {
          waiting = true;  // the leak delay still runs
        }
        break;
      case LeakBeforeMain:
        if (d.LeakIndex < leaks) {
          nextLeak = d.LeakIndex + 1;
          finished = true;
        } else if (d.StimulusEnd + std::fabs(delay) <= now) {
          nextKind = MainDovur;
          nextLeak = 0;
          finished = true;
        } else {
          waiting = true;
        }
        break;
      default: break;
    }
    if (finished && !d.SweepComplete && !StopSweep(nextKind == NoDovur, stop, now)) return false;
  }
  if (!d.WaitingForNextSweep && !stop && !waiting) {
    if (nextKind != NoDovur) {
      double start = now;
      if (!DoStartSweep(nextLeak, nextKind, d.SweepNumber <= 1, start, 0.0)) return false;
      waiting = true;
    } else if (!TraceBuffer::StillAveraging()) {
      d.DovurKind = NoDovur;
      sweepDone = true;
    } else {
      if (d.Stim->SweepInterval <= 0.0) {
        double start = now;
        if (!StartSweep(false, start, 0.0)) return false;
      } else {
        // The repetition is due a sweep interval after the one just ended
        // began (NextSweepTime), however long its leak pulses ran after it.
        d.RepeatTime = d.NextSweepTime - d.Stim->SweepInterval;
      }
      waiting = true;
    }
  }
  if (sweepDone) {
    bool flag = false;
    if (!ProbeSelector::Resume(d.SourceStim, d.Stim, d.Series, d.Sweep, d.ProbeTemplate, d.ProbeStart,
                               d.ProbeSweepRepeat, d.ProbeSweepRepeats, flag)) {
      return false;
    }
    // The sweep was merged into an earlier one: go on with the series' last
    // sweep, and bring the experiment's selection to it.
    if (d.Sweep == nullptr && d.Series != nullptr) {
      d.Sweep = static_cast<SweepRecord*>(Tree::Get(d.Series, Tree::Entries(d.Series)));
      if (d.Sweep != nullptr) TreeTools::GetRelatives(Data(), d.Sweep);
    }
  }
  return true;
}

void DisplaySweep(bool lastSweep) {
  AqDescrRecord& d = AqDescr;
  ReplayRoute::NewSelection(d.Sweep, false);
  if (d.Series != nullptr && d.Sweep != nullptr) d.Series->NumberSweeps = d.Sweep->SweepCount;
  // drawing only: a sweep not drawn is still stored whole
  if (!Continuous::Displayed()) (void)ReplayRoute::DisplayOnlineSweep(d.Group, d.Series, d.Sweep, lastSweep);
  MethodHooks::RunAfterSweep();
}

bool EndOfSeries(bool& nextTemplateSeries, bool abort) {
  AqDescrRecord& d = AqDescr;
  bool ok = true;
  nextTemplateSeries = false;
  bool resetSelection = false;
  if (d.Series != nullptr && d.Sweep != nullptr) {
    if (!ProbeSelector::EndOfSeries(d.SourceStim, d.Stim, d.Group, d.Series, d.Sweep, d.ProbeTemplate, d.ProbeStart,
                                    d.ProbeSweepRepeat, d.ProbeSweepRepeats, d.ProbeSeriesPosition,
                                    d.ProbeSeriesRepeats, nextTemplateSeries, resetSelection, abort)) {
      ok = false;
    }
    // The series was merged into the preceding one: go on with the group's
    // last series and its last sweep, the selection brought to the series.
    if (d.Series == nullptr && d.Group != nullptr) {
      d.Series = static_cast<SeriesRecord*>(Tree::Get(d.Group, Tree::Entries(d.Group)));
      if (d.Series != nullptr) TreeTools::GetRelatives(Data(), d.Series);
      d.Sweep = d.Series == nullptr ? nullptr : static_cast<SweepRecord*>(Tree::Get(d.Series, Tree::Entries(d.Series)));
    }
    if (!d.SweepComplete) {
      void* stimEntry = d.Stim;
      // Fails only without group or series: then there is nothing to take back.
      (void)FileIO::RemoveSweep(Data().ViveroRoot, d.Group, d.Series, d.Sweep, stimEntry, true);
      // A series left empty went with its stimulation copy: the end of the
      // series below must not reach into the freed record.
      if (stimEntry == nullptr) d.Stim = nullptr;
      DataFile::ResetCurrWritePos();
    }
    // The Control window's comment goes on to the series last recorded (the
    // one a template series was merged into), none when it is gone.
    StimBase::State.RecordingSeries = d.Series;
    if (d.Series != nullptr) {
      const int32_t sweeps = Tree::Entries(d.Series);
      if (d.Series->NumberSweeps != sweeps) {
        d.Series->NumberSweeps = sweeps;
        ReplayRoute::UpdateParameters();
      }
      if (d.Sweep == nullptr) d.Sweep = static_cast<SweepRecord*>(Tree::Get(d.Series, sweeps));
      const bool listed = d.Sweep != nullptr && TreeFiles::IsStored(d.Sweep);
      if (d.Sweep != nullptr && !FlushSeries()) {
        SeriesNotFlushed(listed);
        ok = false;
      }
    }
    if (resetSelection || d.Series == nullptr || d.Sweep == nullptr) ResetTreeSelection();
    if (d.ProbeSeriesRepeats > 1 && d.ProbeSeriesRepeats <= d.ProbeSeriesPosition && d.Series != nullptr) {
      const bool acquiring = StimBase::State.Acquiring;
      StimBase::State.Acquiring = false;
      ResetTreeSelection();
      if (!ReplayRoute::DisplaySeries(d.Group, d.Series, true)) ok = false;
      ReplayRoute::UpdateParameters();
      StimBase::State.Acquiring = acquiring;
    }
  }
  // A series dropped whole (its only sweep incomplete) leaves the comment
  // its set-up took to the next series.
  SettleTakenComment(d.Series == nullptr);
  // A run of template series ends unless another series of it follows: the
  // next series starts a run of its own.
  if (!nextTemplateSeries) d.ProbeSeriesRepeats = 0;
  Continuous::FinishedSequence();
  if (GapFree::IsAcquiring()) {
    GapFree::EndOfSeries();
    UpdateAmplifierSettings();
  }
  ResetDacs();
  RemoteLink::Close();
  Amplifier::HardLeakComp_EndOfSeries(&d);
  LockInCalls::CheckCalibration();
  ProbeSelector::CollapseStimSeq(d.SourceStim, d.ProbeTemplate, true);
  if (!PhotometryCalls::ImagingSeriesAcquired()) PhotometryCalls::ImagingStopAcquisition();
  const bool seriesExisted = d.Series != nullptr;
  d.Series = nullptr;
  d.Sweep = nullptr;
  d.SourceStim = nullptr;
  d.Stim = nullptr;
  if (seriesExisted) {
    OnlineRun::SeriesEnded();
    MethodHooks::RunAfterSeries();
  }
  return ok;
}

}  // namespace StimRun
