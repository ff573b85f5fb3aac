// ProbeSelector: template series (see ProbeSelector.h). A template sequence
// is expanded to one channel per amplifier board for the series and
// collapsed afterwards; each sweep (or, with template byte 2, each series)
// is acquired once per active position and merged into the first, so that
// the data tree holds one sweep (series) with the traces of every probe.
#include <algorithm>
#include <string>

#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "files/DataFile.h"
#include "lab/probes/ProbeSelector.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "hooks/RemoteLink.h"
#include "hooks/TraceDisplayCalls.h"
#include "stimulus/PgfBase.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/windows/TermIO.h"

namespace ProbeSelector {

namespace {

constexpr uint16_t kLeakTrace = 1u << 1;
// Trace counts from here on are the trace buffers, not a sweep's traces.
constexpr int32_t kFirstBufferTraceCount = 33;

bool Fail(Strings::CStr text) {
  TermIO::WriteAlertLine(text);
  return false;
}

ChannelRecord* ChannelAt(StimulationRecord* stimulation, int32_t n) {
  if (stimulation == nullptr || n < 1 || n > Tree::Entries(stimulation)) return nullptr;
  return static_cast<ChannelRecord*>(Tree::Get(stimulation, n));
}
TraceRecord* TraceAt(SweepRecord* sweep, int32_t n) {
  if (sweep == nullptr || n < 1 || n > Tree::Entries(sweep)) return nullptr;
  return static_cast<TraceRecord*>(Tree::Get(sweep, n));
}
SweepRecord* SweepAt(SeriesRecord* series, int32_t n) {
  if (series == nullptr || n < 1 || n > Tree::Entries(series)) return nullptr;
  return static_cast<SweepRecord*>(Tree::Get(series, n));
}
bool IsLeak(const TraceRecord* t) { return (t->DataKind & kLeakTrace) != 0; }

const Q9Types::Q9StateRecord* StateOf(int32_t board) {
  if (board < 0 || board >= Q9Select::kBoards) return nullptr;
  return Q9Select::GetStateAdr(board);
}

// The span from the start position to the last active one, for the
// template byte given; 0 for the other byte.
int32_t Span(const StimulationRecord* stimulation, uint8_t mode, int32_t start) {
  if (stimulation == nullptr || stimulation->HtTemplate != mode) return 0;
  return std::max(0, LastActivePos() + 1 - start + 1);
}

// The stimulation describing a sweep, from the data file's stimulus tree.
StimulationRecord* StimulationOf(const SweepRecord* sweep) {
  void* root = StimBase::State.DataFile.StimRoot;
  if (root == nullptr || sweep == nullptr || sweep->StimIndex < 1 || sweep->StimIndex > Tree::Entries(root))
    return nullptr;
  return static_cast<StimulationRecord*>(Tree::Get(root, sweep->StimIndex));
}

void DoReenableChannel(ChannelRecord* c, bool savedStore) {
  if (c == nullptr) return;
  c->DoWrite = savedStore;
  c->StimToDacFlags = static_cast<uint16_t>(c->StimToDacFlags & ~kInactiveProbeFlag);
}
void DoDisableChannel(ChannelRecord* c) {
  if (c == nullptr) return;
  c->LeakDovurOn = false;
  c->LeakStoreMode = 0;
  c->DoWrite = false;
  c->StimToDacFlags = static_cast<uint16_t>(c->StimToDacFlags | kInactiveProbeFlag);
}
void ReenableChannels(StimulationRecord* stimulation, StimulationRecord* stored, bool savedStore) {
  for (int32_t i = 1; i <= Tree::Entries(stored); ++i) {
    DoReenableChannel(ChannelAt(stimulation, i), savedStore);
    DoReenableChannel(ChannelAt(stored, i), savedStore);
  }
}

void SetChannels(TraceRecord* t, int32_t n) { t->DAChannel = t->SourceChannel = t->RecordedChannel = n; }

// Every leak trace takes its main trace's channel indices.
void FixupLeakTraces(SweepRecord* sweep) {
  for (int32_t k = 1; k <= Tree::Entries(sweep); ++k) {
    TraceRecord* leak = TraceAt(sweep, k);
    if (!IsLeak(leak)) continue;
    TraceRecord* main = nullptr;
    if (Display::GetLeakToMainTrace(leak, main) && main != nullptr) {
      leak->DAChannel = main->DAChannel;
      leak->SourceChannel = main->SourceChannel;
      leak->RecordedChannel = main->RecordedChannel;
    }
  }
}

bool TraceCountUsed(SweepRecord* sweep, const TraceRecord* trace, int32_t n) {
  for (int32_t k = 1; k <= Tree::Entries(sweep); ++k) {
    const TraceRecord* t = TraceAt(sweep, k);
    if (t != nullptr && t != trace && t->TraceCount == n) return true;
  }
  return false;
}

// A merged trace brings the trace count it had in its own sweep, where the
// traces of another position had the same ones. Display, cursors and
// analysis address a sweep's traces (and their display buffers) by trace
// count, so it keeps its count only when no trace of the target uses it;
// otherwise it takes a free one, as a trace recorded into the target would.
void GiveOwnTraceCount(SweepRecord* target, TraceRecord* t) {
  if (t->TraceCount > 0 && !TraceCountUsed(target, t, t->TraceCount)) return;
  DialogUt::Trace_to_TcKind(static_cast<SeriesRecord*>(Tree::GetParent(target)), target, t, StimulationOf(target),
                            true, false);
  if (t->TraceCount > 0 && !TraceCountUsed(target, t, t->TraceCount)) return;
  t->TraceCount = 0;
  for (int32_t n = 1; n < kFirstBufferTraceCount && t->TraceCount == 0; ++n) {
    if (!TraceCountUsed(target, t, n)) t->TraceCount = n;
  }
}

bool CopyTraceToSweep(TraceRecord* trace, SweepRecord* target, int32_t k) {
  if (!Tree::Copy(StimBase::State.DataFile.ViveroTree, trace, target, k))
    return Fail(" ## HT-Template: Error merging traces to preceding sweep. ## ");
  TraceRecord* copy = TraceAt(target, k);
  if (copy == nullptr) return Fail(" ## HT-Template: Target trace is NIL. ## ");
  GiveOwnTraceCount(target, copy);
  return true;
}

// A stored trace of the open data file: its samples can be read back.
bool SamplesInFile(const TraceRecord* t) {
  return t != nullptr && Tree::GetStore(t) && t->DataPoints > 0 && StimBase::State.DataFile.DataFileRec.isOpen;
}

// A stored trace whose samples are lent (from the acquisition's trace
// buffers) lets go of them: they are in the data file.
void ReleaseLentSamples(TraceRecord* t) {
  if (!SamplesInFile(t) || t->DataOwned != nullptr || t->DataPtr == nullptr) return;
  t->DataPtr = nullptr;
  t->DataCount = 0;
  t->DataFirst = 0;
  t->DataCapacity = 0;
}

// The stored samples of a trace, read whole into the display buffer of its
// trace count.
bool LoadStoredSamples(SweepRecord* sweep, TraceRecord* t) {
  float* buffer = nullptr;
  int32_t bytes = 0;
  if (!Display::AllocateTempBuffer(t->TraceCount, buffer, bytes)) return false;
  t->DataPtr = buffer;
  t->DataCapacity = bytes;
  // The buffer holds more than one file load gives: read in pieces, as far
  // as it reaches, corrected as one trace.
  int32_t written = 0;
  if (DataFile::LoadTraceWindow(sweep, t, std::min(t->DataPoints, bytes / 4), 0, true, true, written)) return true;
  t->DataPtr = nullptr;
  t->DataCount = 0;
  t->DataCapacity = 0;
  return false;
}

bool MergeSweepIntoPrecedingSweep(SweepRecord*& sweep, SweepRecord* target) {
  if (StimulationOf(target) == nullptr) return Fail(" ## HT-Template: Target sequence is NIL. ## ");
  if (!CopyTracesToSweep(sweep, target)) return false;
  Tree::Delete(StimBase::State.DataFile.ViveroTree, sweep);
  Display::FlushTraces();
  return true;
}

// Mode 1: one channel of the stored stimulation per main trace of the merged
// sweep 1, each set to its probe's outputs.
bool ExtendStoredSeq(StimulationRecord* stimulation, StimulationRecord* stored, SeriesRecord* series,
                     bool savedStore) {
  SweepRecord* first = SweepAt(series, 1);
  if (first == nullptr || stored == nullptr) return false;
  int32_t n = 1;
  for (int32_t k = 1; k <= Tree::Entries(first); ++k) {
    TraceRecord* t = TraceAt(first, k);
    if (IsLeak(t)) continue;
    if (ChannelAt(stored, n) == nullptr) {
      if (n < 2 || !Tree::Copy(StimBase::State.DataFile.StimTree, ChannelAt(stored, n - 1), stored, n) ||
          ChannelAt(stored, n) == nullptr)
        return Fail(" ## HT-Template: Copying channel failed. ## ");
    }
    const int32_t entry = StoreIndexFromTrace(t);
    if (entry >= 0) {
      ChannelRecord* c = ChannelAt(stored, n);
      c->Holding = TempStore[entry].Holding;
      c->DacChannel = static_cast<int16_t>(TempStore[entry].DaChannel);
      c->AdcChannel = static_cast<int16_t>(TempStore[entry].AdChannel);
      c->LinkedChannel = n;
      DoReenableChannel(c, savedStore);
      DoReenableChannel(ChannelAt(stimulation, n), savedStore);
      SetChannels(t, n);
    }
    ++n;
  }
  FixupLeakTraces(first);
  // The later sweeps' traces take the channel indices of sweep 1's.
  for (int32_t k = 1; k <= Tree::Entries(first); ++k) {
    const TraceRecord* model = TraceAt(first, k);
    for (int32_t s = 2; s <= Tree::Entries(series); ++s) {
      TraceRecord* t = TraceAt(SweepAt(series, s), k);
      if (t == nullptr) break;
      t->DAChannel = model->DAChannel;
      t->SourceChannel = model->SourceChannel;
      t->RecordedChannel = model->RecordedChannel;
    }
  }
  return true;
}

// Mode 2: the stored channels go to the end of the target's stimulation and
// every sweep of the new series is merged into the target's sweep of the
// same number.
bool CopySweepsToSeries(StimulationRecord* stored, SeriesRecord* series, SeriesRecord* target) {
  SweepRecord* first = SweepAt(target, 1);
  if (first == nullptr) return Fail(" ## HT-Template: Target sweep is NIL. ## ");
  StimulationRecord* targetStim = StimulationOf(first);
  if (targetStim == nullptr) return Fail(" ## HT-Template: Target sequence is NIL. ## ");
  for (int32_t i = 1; i <= Tree::Entries(stored); ++i) {
    ChannelRecord* c = ChannelAt(stored, i);
    if (c == nullptr || !c->DoWrite) continue;
    const int32_t m = Tree::Entries(targetStim) + 1;
    if (!Tree::Copy(StimBase::State.DataFile.StimTree, c, targetStim, m))
      return Fail(" ## HT-Template: Copying channel failed. ## ");
    ChannelRecord* copy = ChannelAt(targetStim, m);
    if (copy == nullptr) return Fail(" ## HT-Template: Target channel is NIL. ## ");
    copy->LinkedChannel = m;
  }
  for (int32_t k = 1; SweepAt(series, k) != nullptr && SweepAt(target, k) != nullptr; ++k)
    if (!CopyTracesToSweep(SweepAt(series, k), SweepAt(target, k))) return false;
  return true;
}

// Each main trace's channel indices become its position in the sweep.
void FixupAllTraces(SeriesRecord* series) {
  for (int32_t s = 1; s <= Tree::Entries(series); ++s) {
    SweepRecord* sweep = SweepAt(series, s);
    for (int32_t k = 1; k <= Tree::Entries(sweep); ++k) {
      TraceRecord* t = TraceAt(sweep, k);
      if (!IsLeak(t)) SetChannels(t, k);
    }
    FixupLeakTraces(sweep);
  }
}

void MarkNotStored(SeriesRecord* series) {
  Tree::SetStore(series, false);
  std::string label = "#" + std::string(series->Label, strnlen(series->Label, sizeof series->Label));
  if (label.size() > 31) label.resize(31);
  Strings::AssignStd(Strings::Str(series->Label), label);
}

}  // namespace

bool CopyTracesToSweep(SweepRecord* sweep, SweepRecord* target) {
  if (sweep == nullptr || target == nullptr) return false;
  std::copy(std::begin(sweep->Label), std::end(sweep->Label), std::begin(target->Label));
  int32_t k = 1;
  while (TraceAt(target, k) != nullptr && Tree::GetStore(TraceAt(target, k)) && !IsLeak(TraceAt(target, k))) ++k;
  for (int32_t i = 1; i <= Tree::Entries(sweep); ++i) {
    TraceRecord* t = TraceAt(sweep, i);
    if (IsLeak(t) || !Tree::GetStore(t)) continue;
    if (!CopyTraceToSweep(t, target, k)) return false;
    Tree::SetStore(t, false);
    ++k;
  }
  while (TraceAt(target, k) != nullptr && Tree::GetStore(TraceAt(target, k))) ++k;
  for (int32_t i = 1; i <= Tree::Entries(sweep); ++i) {
    TraceRecord* t = TraceAt(sweep, i);
    if (!IsLeak(t) || !Tree::GetStore(t)) continue;
    if (!CopyTraceToSweep(t, target, k)) return false;
    Tree::SetStore(t, false);
    ++k;
  }
  return true;
}

bool SetFirstActiveProbe(StimulationRecord* stimulation, int32_t& start, int32_t& positionCounter,
                         int32_t& sweepRepeats, int32_t& seriesIndex, int32_t& seriesRepeats, bool& savedStore) {
  const ChannelRecord* first = ChannelAt(stimulation, 1);
  savedStore = first != nullptr && first->DoWrite;
  positionCounter = 1;
  if (!IsTemplate(stimulation)) {
    start = sweepRepeats = seriesIndex = seriesRepeats = 0;
    return true;
  }
  if (stimulation->HtTemplate == 1 || seriesRepeats <= 1) {
    const int32_t firstActive = FirstActivePos();
    if (firstActive >= ActiveSelectors) return Fail(" ## HT-Template: ProbeSelector start position could not be set. ## ");
    start = firstActive + 1;
    if (start != ActiveColumn) DoSetColumn(start - 1, true);
  }
  sweepRepeats = Span(stimulation, 1, start);
  seriesRepeats = Span(stimulation, 2, start);
  if (seriesRepeats < 2) {
    seriesIndex = 1;
    for (ProbeStoreEntry& e : TempStore) e = ProbeStoreEntry{};
  } else {
    seriesIndex = ActiveColumn - start + 1;
  }
  return true;
}

bool ExpandStim(StimulationRecord* stimulation, bool savedStore) {
  if (!IsTemplate(stimulation)) return true;
  if (stimulation->HtExpanded) CollapseStimSeq(stimulation, savedStore, false);
  ChannelRecord* t = ChannelAt(stimulation, 1);
  if (t == nullptr) return Fail(" ## HT-Template: New channel is NIL. ## ");
  bool current = true;
  for (int32_t i = 0; i < ActiveAmplifiers; ++i) {
    const Q9Types::Q9StateRecord* s = StateOf(i);
    if (s == nullptr) continue;
    if (s->ImonAdc == t->AdcChannel) break;
    if (s->VmonAdc == t->AdcChannel) {
      current = false;
      break;
    }
  }
  bool any = false;
  for (int32_t j = 0; j < ActiveAmplifiers; ++j) {
    const Q9Types::Q9StateRecord* s = StateOf(j);
    if (s == nullptr) continue;
    int32_t n = Tree::Entries(stimulation);
    if (any) {
      ++n;
      if (!Tree::Copy(PgfBase::PgfPoolTree, ChannelAt(stimulation, 1), stimulation, n))
        return Fail(" ## HT-Template: Copying channel failed. ## ");
    } else {
      n = 1;
    }
    ChannelRecord* c = ChannelAt(stimulation, n);
    if (c == nullptr) return Fail(" ## HT-Template: New channel is NIL. ## ");
    any = true;
    c->DacKind = 1;
    c->LinkedChannel = n;
    c->AdcKind = 1;
    c->DoWrite = true;
    c->DacChannel = s->StimDac;
    c->Holding = GetHoldingFromState(s);
    c->AdcChannel = current ? s->ImonAdc : s->VmonAdc;
  }
  stimulation->HtExpanded = true;
  if (!any) return Fail(" ## HT-Template: all ProbeSelector positions are inactive! ## ");
  PgfBase::UpdateAll();
  return true;
}

void CollapseStimSeq(StimulationRecord* stimulation, bool savedStore, bool refresh) {
  if (!IsTemplate(stimulation)) return;
  stimulation->HtExpanded = false;
  for (int32_t n = Tree::Entries(stimulation); n >= 2; --n) {
    void* c = Tree::Get(stimulation, n);
    PgfBase::DeleteRecord(c);
  }
  if (ChannelRecord* first = ChannelAt(stimulation, 1)) first->DoWrite = savedStore;
  if (refresh) PgfBase::UpdateAll();
}

bool DisableChannels(StimulationRecord* stimulation, StimulationRecord* stored, bool savedStore) {
  if (!IsTemplate(stimulation) || ActiveAmplifiers < 2 || ActiveSelectors < 1) return false;
  for (int32_t i = 1; ChannelAt(stimulation, i) != nullptr && ChannelAt(stored, i) != nullptr; ++i) {
    ChannelRecord* channel = ChannelAt(stimulation, i);
    ChannelRecord* storedChannel = ChannelAt(stored, i);
    for (int32_t j = 0; j < ActiveAmplifiers; ++j) {
      const Q9Types::Q9StateRecord* s = StateOf(j);
      if (s == nullptr || s->StimDac != storedChannel->DacChannel) continue;
      if (ProbeFlag(j + 1, ActiveColumn) && AmplifierFlag(j + 1)) {
        DoReenableChannel(channel, savedStore);
        DoReenableChannel(storedChannel, savedStore);
      } else {
        DoDisableChannel(channel);
        DoDisableChannel(storedChannel);
      }
      storedChannel->Holding = GetHoldingFromState(s);
      const int32_t free = NextFreeStoreIndex();
      if (free >= 0) {
        TempStore[free] = ProbeStoreEntry{storedChannel->Holding, storedChannel->DacChannel,
                                          storedChannel->AdcChannel,
                                          static_cast<uint8_t>(StateToAmplIndex(s->Board, s->Selector))};
      }
    }
  }
  return true;
}

bool Resume(StimulationRecord* stimulation, StimulationRecord* stored, SeriesRecord* series, SweepRecord*& sweep,
            bool savedStore, int32_t start, int32_t& positionCounter, int32_t& sweepRepeats, bool& morePositions) {
  morePositions = false;
  if (stimulation == nullptr || stored == nullptr || series == nullptr || sweep == nullptr || !IsTemplate(stimulation) ||
      ActiveSelectors <= 1 || stimulation->HtTemplate == 2)
    return true;
  SweepRecord* target = nullptr;
  if (positionCounter >= 2) {
    const int32_t n = Tree::GetEntry(sweep);
    target = n > 1 ? SweepAt(series, n - 1) : nullptr;
    if (target == nullptr) return Fail(" ## HT-Template: TargetSweep = NIL. ## ");
    if (!MergeSweepIntoPrecedingSweep(sweep, target)) return false;
    // The merged traces (those of the first position and the copies of this
    // one's) lent their samples from the acquisition's trace buffers, which
    // the next position records into: they are stored, and are read back
    // from the data file, each trace its own.
    for (int32_t k = 1; k <= Tree::Entries(target); ++k) ReleaseLentSamples(TraceAt(target, k));
    // With flushing after every sweep the merged sweep is rewritten in the
    // file; one not written yet goes there whole when the sweep layer
    // appends it.
    if (Setup::Settings.FileFlush == 2 && positionCounter == sweepRepeats && TreeFiles::IsStored(target)) {
      if (TreeFiles::Overwrite(StimBase::State.DataFile.ViveroTree, target) != 0) return Fail(Tree::Error);
      RemoteLink::DataFileUpdated();
    }
    ReenableChannels(stimulation, stored, savedStore);
  }
  SetNextPosition();
  sweepRepeats = Span(stimulation, 1, start);
  const int32_t first = FirstActivePos() + 1;
  morePositions = start < ActiveColumn && first < ActiveColumn;
  if (morePositions) {
    positionCounter = ActiveColumn - start + 1;
  } else {
    positionCounter = sweepRepeats + 1;
    // The merged sweep is shown and analysed with the samples stored for
    // each of its traces; a trace not stored keeps those it holds.
    if (target != nullptr) {
      for (int32_t k = 1; k <= Tree::Entries(target); ++k) {
        TraceRecord* t = TraceAt(target, k);
        if (t->DataPtr == nullptr && SamplesInFile(t) && !LoadStoredSamples(target, t)) return false;
        if (!Display::LoadTrace(series, target, t, false)) return false;
      }
    }
  }
  return true;
}

bool EndOfSeries(StimulationRecord* stimulation, StimulationRecord* stored, GroupRecord* group,
                 SeriesRecord*& series, SweepRecord* sweep, bool savedStore, int32_t start, int32_t positionCounter,
                 int32_t /*sweepRepeats*/, int32_t seriesIndex, int32_t& seriesRepeats, bool& repeatSeries,
                 bool& resetSelection, bool stop) {
  repeatSeries = false;
  resetSelection = false;
  if (stimulation == nullptr || stored == nullptr || series == nullptr || sweep == nullptr ||
      !IsTemplate(stimulation) || ActiveSelectors <= 0)
    return true;
  if (StimBase::State.ProgramStatus == StimBase::StatusStop) resetSelection = true;
  if (stimulation->HtTemplate == 1) {
    if (positionCounter > 1 && !ExtendStoredSeq(stimulation, stored, series, savedStore)) return false;
    if (!savedStore) MarkNotStored(series);
    return true;
  }
  SeriesRecord* target = nullptr;
  if (seriesIndex >= 2) {
    const int32_t n = Tree::GetEntry(series);
    target = n > 1 && group != nullptr ? static_cast<SeriesRecord*>(Tree::Get(group, n - 1)) : nullptr;
    if (target == nullptr) return Fail(" ## HT-Template: Target sweep is NIL. ## ");
    if (!CopySweepsToSeries(stored, series, target)) return false;
    FixupAllTraces(target);
    resetSelection = true;
    Tree::Delete(StimBase::State.DataFile.ViveroTree, series);
    // The Oscilloscope drew the merged series' sweeps as they came: its last
    // drawn records, its trace buffers and the temporary sample blocks let
    // go of them, or the next redraw would start from freed records.
    TraceDisplayCalls::RecordsRemoved();
  }
  SetNextPosition();
  seriesRepeats = Span(stimulation, 2, start);
  const int32_t first = FirstActivePos() + 1;
  repeatSeries = stop ? false : start < ActiveColumn && first < ActiveColumn;
  if (!repeatSeries && !savedStore) MarkNotStored(target != nullptr ? target : series);
  return true;
}

}  // namespace ProbeSelector
