// TreeProcs: see TreeProcs.h.
#include "replay/TreeProcs.h"
#include "hooks/ReplayRoute.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/sweeps/TempBuffer.h"
#include "acquisition/sweeps/VectorUt.h"
#include "base/BufferText.h"
#include "base/Decode.h"
#include "base/Encode.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "files/AmplTree.h"
#include "files/DataFile.h"
#include "files/DataTempFile.h"
#include "files/FileIO.h"
#include "numerics/VectorReal.h"
#include "base/SysLib.h"
#include "records/ForAll.h"
#include "records/StimBase.h"
#include "records/StimDecode.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "replay/TreeDialog.h"
#include "hooks/RunControl.h"
#include "hooks/TraceDisplayCalls.h"
#include "program/Ulmaro.h"
#include "hooks/ChirpCalls.h"
#include "hooks/ExportCalls.h"
#include "export/base/IgorBinary.h"
#include "lockin/LockIn.h"
#include "hooks/MethodCalls.h"
#include "analysis/OnlineRun.h"
#include "electrochem/scan/SECMProcs.h"
#include "records/SECMBase.h"
#include "hooks/PhotometryCalls.h"
#include "replay/ShowVivero.h"
#include "hooks/RemoteLink.h"
#include "stimulus/PgfDialog.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FastGraph.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/TermIO.h"

namespace TreeProcs {

bool OfflineMode = true;
bool DoAnalyze = true;
bool Replaying = false;
char LabelToMark[32] = {};

namespace {

constexpr char kReplaying[] = "Cannot replay while replaying... ";

TreeHandle& H() { return StimBase::State.DataFile; }
bool FileOpen() { return H().DataFileRec.isOpen && H().ViveroRoot != nullptr; }

// The last sweep drawn by the route and its series.
SeriesRecord* LastShownSeries = nullptr;
SweepRecord* LastShownSweep = nullptr;

// Set while an acquired sweep is shown; a replay step that finds it set
// together with OfflineMode gives way to the acquisition.
bool Interrupt = false;

bool Interrupted() {
  if (OfflineMode && Interrupt) {
    TermIO::WriteAlertLine("Interrupting replay for acquisition... ");
    return true;
  }
  return false;
}

StimulationRecord* StimulationOf(const SweepRecord* sweep) {
  if (sweep == nullptr || H().StimRoot == nullptr || sweep->StimIndex < 1) return nullptr;
  return static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, sweep->StimIndex));
}

// The traces' pass over a sweep: whether it draws them, and how many
// traces the selection has moved to.
struct TracePass {
  bool draw = true;
  int32_t moved = 0;
};

// The selection moves to each trace in turn; the displays of the target
// (UpdateParameters) are brought up to date once after the pass, by the
// caller: a refresh per trace would each time redraw the same windows,
// the last one's state being what stays.
bool DisplayTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, void* data) {
  TracePass& pass = *static_cast<TracePass*>(data);
  TreeDialog::MoveSelection(sweep, trace, 4, OfflineMode);
  ++pass.moved;
  if (StimBase::State.ProgramStatus == StimBase::StatusNext) return true;
  if (!Display::IsVisible(trace)) return Display::LoadTrace(series, sweep, trace, OfflineMode);
  if (!pass.draw) {
    // Loaded with the sweep's grids: it counts as shown on the page.
    Display::TraceOnPage(group, series, sweep, trace);
    return true;
  }
  // The sweep's pass has loaded the trace and set up its grid: it is drawn
  // into the offscreen picture, which is shown once for the whole sweep.
  Display::DrawTrace(group, series, sweep, trace, Display::GetOffScreenSurface(), false, false);
  if (Setup::Settings.SECM) SECMProcs::ShowTraceParams(series, trace);
  return true;
}

// Stops the traces' pass at its first trace: whether the pass over the
// sweep reaches one.
bool FirstTrace(GroupRecord*, SeriesRecord*, SweepRecord*, TraceRecord*, void* data) {
  *static_cast<bool*>(data) = true;
  return false;
}

// One sweep of either route: the selection follows, the traces are drawn
// (unless draw is FALSE) and the sweep goes to the analysis. flag: last
// sweep (acquired) or advance (stored).
bool DoDisplayAndOnline(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, bool flag, bool draw = true) {
  if (Interrupted()) return false;
  const bool seriesChanged = series != LastShownSeries || !Display::Last.Valid;
  TreeDialog::MoveSelection(series, sweep, 3, OfflineMode);
  StimBase::StateRecord& state = StimBase::State;
  // The displays of the target are refreshed once a sweep: when the traces'
  // pass moves the selection on, after it (its state is what stays; a
  // refresh at the sweep as well would draw the same windows twice), else
  // here at the sweep.
  bool passMoves = false;
  if (state.ProgramStatus != StimBase::StatusNext) {
    // the answer only says that the look stopped at the first trace
    (void)ForAll::InSweep(group, series, sweep, &FirstTrace, &passMoves, true);
  }
  if (!passMoves) UpdateParameters();
  if (state.ProgramStatus == StimBase::StatusNext) return true;
  StimulationRecord* stimulation = StimulationOf(sweep);
  int32_t total = 0;
  if (OfflineMode) {
    total = Tree::Entries(series);
  } else if (stimulation != nullptr) {
    total = stimulation->NumberSweeps;
  }
  OsciDialog::UpdateStatistics(group, series, sweep, nullptr, total);
  if (!Display::LoadTracesAndDrawGrids(series, sweep, OfflineMode, true)) {
    if (passMoves) UpdateParameters();
    return false;
  }
  Display::Last.Valid = true;
  LastShownSeries = series;
  LastShownSweep = sweep;
  TracePass pass;
  pass.draw = draw;
  const bool drawn = ForAll::InSweep(group, series, sweep, &DisplayTrace, &pass, true);
  if (passMoves || pass.moved > 0) UpdateParameters();
  if (draw) {
    FastGraph::Update(Display::GetOffScreenSurface());
    Display::MarkForUpdate();
  }
  if (!drawn) return false;
  Display::Last.SweepComplete = true;
  if (DoAnalyze && (!state.OnlyMarked || Tree::GetMark(sweep))) {
    if (OfflineMode) {
      OnlineRun::OfflineAnalysis(series, sweep, stimulation, seriesChanged, flag);
    } else {
      OnlineRun::OnlineAnalysis(series, sweep, stimulation, sweep->SweepCount == 1, flag);
    }
  }
  return !RunControl::Aborted() && Display::Last.SweepComplete;
}

bool SweepStep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void*) {
  return DoDisplayAndOnline(group, series, sweep, true);
}

bool SeriesStep(GroupRecord* group, SeriesRecord* series, void*) { return DisplaySeries(group, series, true); }

bool DisplayGroup(GroupRecord* group, void* = nullptr) {
  if (Interrupted()) return false;
  MoveSelection(H().Root, group, 1);
  return ForAll::InGroup(group, &SeriesStep, nullptr);
}

bool DisplayRoot(ViveroRootRecord* root) { return ForAll::InRoot(root, &DisplayGroup, nullptr); }

void DisplayPreviousSweeps(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep) {
  const int32_t position = Tree::GetEntry(sweep);
  for (int32_t i = 1; i < position && i <= Tree::Entries(series); ++i) {
    // drawing only: a sweep that is not drawn changes nothing stored
    (void)Display::DoSweep(group, series, static_cast<SweepRecord*>(Tree::Get(series, i)), true, false, true, true);
  }
}

// Sends the display back to page 1 when the page starts at or beyond 95 %
// of the longest sweep of the stimulation.
void ResetPage(SeriesRecord* series, StimulationRecord* stimulation) {
  StimBase::StateRecord& state = StimBase::State;
  if (Setup::Settings.FixedXWidth || state.PageNumber <= 1.0 || stimulation == nullptr) return;
  const double length = StimDecode::MaxSweepLength(stimulation);
  double start = 0.0, end = 0.0;
  Display::PageBounds(series, start, end);
  if (start >= 0.95 * length) {
    state.PageNumber = 1.0;
    Display::UpdatePageNumber();
  }
}

bool InfoFor(void* node) {
  return Setup::Settings.ShowTreeInfo && (!StimBase::State.OnlyMarked || Tree::GetMark(node));
}

}  // namespace

// ---- the display route ----

bool DisplayOnlineSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, bool last) {
  if (sweep == nullptr) return false;
  bool saved = false;
  DialogUt::BlockAsyncUpdates(saved);
  const Setup::SettingsRecord& s = Setup::Settings;
  Display::DisplayLevel = 2;
  bool erase = false, redrawPrevious = false;
  if (!Display::DisplayWiped) {
    erase = !s.OverlayAll && (sweep->SweepCount == 1 || !s.OverlaySweeps);
    if (s.AutoYScaling && Tree::Entries(series) > 1 && !erase) {
      for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
        const auto* trace = static_cast<const TraceRecord*>(Tree::Get(sweep, t));
        Display::FindSeriesYrange(series, trace);
        if (Display::NewSeriesYrange(trace)) {
          erase = true;
          redrawPrevious = true;
        }
      }
    }
  }
  if (erase) Display::Erase(false, true);
  if (Display::DisplayWiped || Tree::GetEntry(sweep) == 1) Display::DisplayLevel = 3;
  // An acquired sweep may be shown inside a replay's polling: that replay's
  // flags come back afterwards.
  const bool wasReplaying = Replaying, wasOffline = OfflineMode, wasInterrupt = Interrupt;
  Replaying = true;
  OfflineMode = false;
  Interrupt = true;
  if (redrawPrevious) DisplayPreviousSweeps(group, series, sweep);
  const bool result = DoDisplayAndOnline(group, series, sweep, last);
  OfflineMode = wasOffline;
  Replaying = wasReplaying;
  Interrupt = wasInterrupt;
  DialogUt::RestoreAsyncUpdates(saved);
  return result;
}

namespace {

bool ReplayOne(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, bool draw) {
  if (Replaying) {
    TermIO::WriteAlertLine(kReplaying);
    return false;
  }
  Interrupt = false;
  Replaying = true;
  const bool result = DoDisplayAndOnline(group, series, sweep, true, draw);
  Replaying = false;
  return result;
}

}  // namespace

bool DisplaySweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep) {
  return ReplayOne(group, series, sweep, true);
}

bool ReplaySweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep) {
  return ReplayOne(group, series, sweep, false);
}

bool DisplaySeries(GroupRecord* group, SeriesRecord* series, bool /*flag*/) {
  if (Interrupted()) return false;
  MoveSelection(group, series, 2);
  if (InfoFor(series)) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
    ShowVivero::SeriesInfo(H().Root, group, series, sweep,
                           sweep != nullptr ? static_cast<TraceRecord*>(Tree::Get(sweep, 1)) : nullptr);
  }
  if (!ForAll::InSeries(group, series, &SweepStep, nullptr)) return false;
  if (StimBase::State.ProgramStatus == StimBase::StatusNext) RunControl::SetStatus(StimBase::StatusRunning);
  return true;
}

bool ShowAndAnalyze(bool analyse, bool advance) {
  if (Replaying) {
    TermIO::WriteAlertLine(kReplaying);
    return false;
  }
  if (!FileOpen()) return false;
  TreeHandle& h = H();
  TreeTools::GetRelatives(h, h.Target);
  if (h.Trace == nullptr) return false;
  if (h.Stimulation != nullptr && h.Stimulation->ReplayNotify) RemoteLink::NotifyExternal();
  const int32_t level = h.TargetLevel;
  Display::DisplayLevel = level;
  Interrupt = false;
  Replaying = true;
  DoAnalyze = analyse;
  StimBase::StateRecord& state = StimBase::State;
  if (level <= 2) {
    RunControl::StartRunning("replaying");
  } else if (!state.Acquiring && !state.ProtocolRunning) {
    RunControl::SetStatus(StimBase::StatusRunning);
  }
  ResetPage(h.Series, h.Stimulation);
  bool result = false;
  switch (level) {
    case 0:
      if (InfoFor(h.Root)) ShowVivero::RootInfo(h.Root, h.Group, h.Series, h.Sweep, h.Trace);
      result = DisplayRoot(h.Root);
      break;
    case 1:
      if (InfoFor(h.Group)) ShowVivero::GroupInfo(h.Root, h.Group, h.Series, h.Sweep, h.Trace);
      result = DisplayGroup(h.Group);
      break;
    case 2:
      if (InfoFor(h.Series)) ShowVivero::SeriesInfo(h.Root, h.Group, h.Series, h.Sweep, h.Trace);
      result = DisplaySeries(h.Group, h.Series, true);
      break;
    case 3:
      if (InfoFor(h.Sweep)) ShowVivero::SweepInfo(h.Root, h.Group, h.Series, h.Sweep, h.Trace);
      result = DoDisplayAndOnline(h.Group, h.Series, h.Sweep, advance);
      break;
    case 4:
      OsciDialog::UpdateStatistics(h.Group, h.Series, h.Sweep, h.Trace, Tree::Entries(h.Series));
      if (InfoFor(h.Trace)) ShowVivero::TraceInfo(h.Root, h.Group, h.Series, h.Sweep, h.Trace);
      MoveTreeLevel();
      result = Display::Trace(h.Group, h.Series, h.Sweep, h.Trace, OfflineMode);
      break;
    default: break;
  }
  if (result) PhotometryCalls::ImagingTargetSelected(nullptr, 0.0);
  Replaying = false;
  DoAnalyze = true;
  if (level <= 2) RunControl::StopRunning();
  Display::MarkForUpdate();
  UpdateParameters();
  return result;
}

bool ShowSelection(bool analyse) { return ShowAndAnalyze(analyse, false); }
bool ShowTarget() { return ShowAndAnalyze(true, true); }

void UpdateParameters() {
  if (StimBase::State.TestDovurState != 0) return;
  Ulmaro::Select();
  const TreeHandle& h = H();
  ShowVivero::Target(h.Root, h.Group, h.Series, h.Sweep, h.Trace, h.TargetLevel);
  OsciDialog::SetTitle(Display::Last.SweepComplete ? h.Series : nullptr, false);
  PgfDialog::UpdateReplay(false);
  MethodCalls::MethodDialog::Update();
}

// ---- the Replay window, forwarded ----

bool Initialize() {
  return TreeDialog::Initialize() && H().ViveroTree != nullptr && H().StimTree != nullptr;
}

void InitModules() {
  OfflineMode = true;
  DoAnalyze = true;
  Replaying = false;
  Interrupt = false;
  LabelToMark[0] = 0;
  LastShownSeries = nullptr;
  LastShownSweep = nullptr;
  Compression = 2;
  MaxCompression = 0;
  ZeroLeftBound = 0.1;
  ZeroRightBound = 0.9;
  ZeroSegment = 0;
  ZeroTrace = 1;
  TreeDialog::InitModule();
}

void Shutdown() {
  TreeTools::DeleteTrees(H());
  TreeDialog::Shutdown();
}

void BringToFront() {
  TreeDialog::BringToFront();
  UpdateParameters();
}

void ShowWindow() {
  TreeDialog::ShowWindow();
  UpdateParameters();
}

void FileOpenedOrMerged() { TreeDialog::FileOpenedOrMerged(); }
void FileOpened() {
  ShowVivero::NewFileOpened();
  ShowWindow();
}
void FileClosed() {
  TreeDialog::FileClosed();
  // The Parameters window shows none of the closed experiment's records.
  ShowVivero::TargetReset();
  // The temporary blocks and the display's trace buffers know their traces
  // by address only: a trace of the next experiment may get the same
  // address, and must not be taken for the closed one's samples (nor for
  // samples held when the closed one was loaded).
  TempBuffer::Clear();
  Display::FlushTraces();
  // The closed experiment's picture goes, and with it the last drawn
  // records: a later redraw (a resize, Repaint) must not reach them.
  Display::Wipe();
  Display::Last = Display::LastDrawn{};
}
void ScaleDialogPos(bool capture) { TreeDialog::ScaleDialogPos(capture); }

void NewSelection(void* node, bool keepLevel) {
  TreeTools::GetRelatives(H(), node);
  TreeDialog::NewSelection(node, keepLevel);
  UpdateParameters();
}

void MoveTreeLevel() {
  TreeDialog::MoveRight(H().TargetLevel);
  UpdateParameters();
}

void MoveLeft(int32_t level) {
  TreeDialog::MoveLeft(level);
  UpdateParameters();
}

void MoveSelection(void* parent, void* node, int32_t level) {
  TreeDialog::MoveSelection(parent, node, level, OfflineMode);
  UpdateParameters();
}

void ResetSelection() { TreeDialog::ResetSelection(); }

void UpdateTreeWindow() {
  TreeDialog::ResetTreeWindow();
  UpdateParameters();
}


// ---- commands on the target as a record ----

namespace {

// "## ... ## "-free refusal of the deletion while something else runs.
constexpr char kBusyDelete[] = "Cannot delete while performing another task such as acquiring! ";

bool MarkedOnly() { return StimBase::State.OnlyMarked; }

// Every (marked, in marked-only mode) trace at or below the target lies in
// the temporary data file.
bool TargetInTemp() {
  return MarkedOnly() ? TreeTools::AllMarkedTargetsAreInTempfile(H()) : TreeTools::AllTargetsAreInTempfile(H());
}

// The record's own number at its level (group, series and sweep count, the
// trace's trace count): unlike its position among its sisters it stays
// when other records are deleted.
int32_t NumberOf(const void* node) {
  if (node == nullptr) return 0;
  switch (Tree::GetLevel(node)) {
    case 1: return static_cast<const GroupRecord*>(node)->GroupCount;
    case 2: return static_cast<const SeriesRecord*>(node)->SeriesCount;
    case 3: return static_cast<const SweepRecord*>(node)->SweepCount;
    case 4: return static_cast<const TraceRecord*>(node)->TraceCount;
    default: return 0;
  }
}

bool StoredTarget() {
  if (!FileOpen()) {
    Alert::OK("No open data file!");
    return false;
  }
  TreeHandle& h = H();
  TreeTools::GetRelatives(h, h.Target);
  void* node = nullptr;
  switch (h.TargetLevel) {
    case 0: node = h.Root; break;
    case 1: node = h.Group; break;
    case 2: node = h.Series; break;
    case 3: node = h.Sweep; break;
    case 4: node = h.Trace; break;
    default: break;
  }
  if (node == nullptr) {
    TermIO::WriteAlertLine("Target is nil.");
    return false;
  }
  if (!Tree::GetStore(node)) {
    TermIO::WriteAlertLine("Target is non-stored.");
    return false;
  }
  return true;
}

bool TextWritable() { return H().Writable || TargetInTemp(); }

// Marks a record with everything below it.
void MarkWithChildren(void* node) {
  // Marking never ends the walk (SetMark is TRUE for every node).
  (void)Tree::DoInTargetAndChildren(node, Tree::GetLevel(node), 4, true, true, [](void* n, int32_t) {
    (void)TreeTools::SetMark(n, true, Tree::GetLevel(n));  // TRUE for every node
    return true;
  });
}

bool MarkTraceByName(GroupRecord*, SeriesRecord*, SweepRecord*, TraceRecord* trace, void*) {
  if (Match(LabelToMark, trace->Label)) (void)TreeTools::SetMark(trace, true, 4);  // TRUE for every node
  return true;
}

bool MarkSweepByName(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void*) {
  if (Match(LabelToMark, sweep->Label)) {
    MarkWithChildren(sweep);
    return true;
  }
  return ForAll::InSweep(group, series, sweep, &MarkTraceByName, nullptr, false);
}

bool MarkSeriesByName(GroupRecord* group, SeriesRecord* series, void*) {
  if (Match(LabelToMark, series->Label)) {
    MarkWithChildren(series);
    return true;
  }
  return ForAll::InSeries(group, series, &MarkSweepByName, nullptr);
}

bool MarkGroupByName(GroupRecord* group, void*) {
  if (Match(LabelToMark, group->Label)) {
    MarkWithChildren(group);
    return true;
  }
  return ForAll::InGroup(group, &MarkSeriesByName, nullptr);
}

// One outline line: prefix, path label, ": ", the tree view's name and
// number, and for a series its comment.
void AppendLeaf(BufferText::TextBuffer text, void* node, int32_t level) {
  static const char* const kPrefix[] = {"", "   Group_", "      Series_", "         Sweep_", "            Trace_"};
  std::string line = kPrefix[level];
  char label[256] = {};
  TreeTools::AppendLabel(node, label);
  line += label;
  line += ": ";
  char name[64] = {}, number[64] = {};
  bool attention = false;
  TreeTools::IconDovur(node, level, &H(), name, number, attention);
  line += name;
  line += number;
  if (level == 2) {
    const auto* series = static_cast<const SeriesRecord*>(node);
    if (series->Comment[0] != 0) {
      line += " - ";
      line += Strings::ToStd(series->Comment);
    }
  }
  if (line.size() > 256) line.resize(256);
  BufferText::Append(text, Strings::CStr::Of(line));
}

}  // namespace

bool TargetToAnchor(void* node, Anchor& anchor) {
  anchor = Anchor{-1, 0, 0, 0, 0, 0};
  if (node == nullptr) return false;
  anchor.level = Tree::GetLevel(node);
  void* n = node;
  for (int32_t level = anchor.level; level >= 1; --level, n = Tree::GetParent(n)) {
    const int32_t number = NumberOf(n);
    switch (level) {
      case 1: anchor.group = number; break;
      case 2: anchor.series = number; break;
      case 3: anchor.sweep = number; break;
      case 4: {
        anchor.trace = number;
        void* next = Tree::NextSister(n);
        anchor.nextTrace = next != nullptr && Tree::GetParent(next) == Tree::GetParent(n) ? NumberOf(next) : 0;
        break;
      }
      default: break;
    }
  }
  return true;
}

bool TargetAtAnchor(void* node, const Anchor& anchor) {
  if (node == nullptr || Tree::GetLevel(node) != anchor.level) return false;
  Anchor here{};
  (void)TargetToAnchor(node, here);  // the node is not nil: the anchor is always set
  return here.group == anchor.group && here.series == anchor.series && here.sweep == anchor.sweep &&
         here.trace == anchor.trace;
}

namespace {

// Tree order of two anchors (a group before its series, and so on).
bool Precedes(const Anchor& a, const Anchor& b) {
  const int32_t x[4] = {a.group, a.series, a.sweep, a.trace}, y[4] = {b.group, b.series, b.sweep, b.trace};
  for (int32_t i = 0; i < 4; ++i) {
    if (x[i] != y[i]) return x[i] < y[i];
  }
  return false;
}

}  // namespace

void* AnchorToTarget(const Anchor& anchor) {
  void* node = H().Root != nullptr ? static_cast<void*>(H().Root) : static_cast<void*>(H().ViveroRoot);
  if (node == nullptr || anchor.level < 0) return nullptr;
  bool found = true, beforeFirst = false;
  int32_t depth = 0;
  const int32_t numbers[5] = {0, anchor.group, anchor.series, anchor.sweep, anchor.trace};
  for (int32_t level = 1; level <= anchor.level && found; ++level) {
    const int32_t n = Tree::Entries(node);
    int32_t i = 1;
    void* taken = nullptr;
    for (; i <= n; ++i) {
      void* child = Tree::Get(node, i);
      const int32_t number = NumberOf(child);
      if (number == numbers[level]) {
        taken = child;
        break;
      }
      // Groups, series and sweeps are numbered upwards: a greater number
      // lies behind the record. Traces follow their sweep's order: the
      // trace that came next marks the place.
      if (level < 4 ? number > numbers[level] : anchor.nextTrace != 0 && number == anchor.nextTrace) break;
    }
    if (taken != nullptr) {
      node = taken;
      depth = level;
      continue;
    }
    found = false;
    if (i > 1) {
      node = Tree::Get(node, i - 1);
      depth = level;
    } else {
      beforeFirst = true;
    }
  }
  if (found || node == nullptr) return node;
  while (depth < anchor.level) {
    const int32_t n = Tree::Entries(node);
    if (n < 1) return nullptr;
    node = Tree::Get(node, beforeFirst ? 1 : n);
    ++depth;
  }
  return node;
}

void DeleteTarget() {
  bool saved = false;
  DialogUt::BlockAsyncUpdates(saved);
  TreeHandle& h = H();
  void* previous = Tree::LastSister(h.Target);
  Anchor p{}, s{}, t{};
  const bool hasPrevious = TargetToAnchor(previous, p);
  if (!TargetToAnchor(h.SelectAnchor, s)) {
    TermIO::WriteAlertLine("Delete: LastStart = NIL.");
    DialogUt::RestoreAsyncUpdates(saved);
    return;
  }
  if (!TargetToAnchor(h.Target, t)) {
    TermIO::WriteAlertLine("Delete: LastSelection = NIL.");
    DialogUt::RestoreAsyncUpdates(saved);
    return;
  }
  void* const target = h.Target;
  // A failed removal leaves the tree, the selection and the display as
  // they were.
  if (!FileIO::Remove(target, false, true)) {
    DialogUt::RestoreAsyncUpdates(saved);
    return;
  }
  void* kept = AnchorToTarget(t);
  if (MarkedOnly() && kept != nullptr && TargetAtAnchor(kept, t)) {
    h.SelectAnchor = AnchorToTarget(s);
    h.Target = kept;
    TreeTools::UnmarkAllChildren(h, kept, false);
  } else if (hasPrevious) {
    h.SelectAnchor = AnchorToTarget(s);
    h.Target = AnchorToTarget(p);
  } else {
    h.SelectAnchor = AnchorToTarget(s);
    h.Target = kept;
  }
  // The shown part must hold the new selection: a selection before the
  // start (the preceding record of a deleted first one) starts it.
  Anchor start{}, selected{};
  if (h.SelectAnchor == nullptr ||
      (TargetToAnchor(h.SelectAnchor, start) && TargetToAnchor(h.Target, selected) && Precedes(selected, start))) {
    h.SelectAnchor = h.Target;
  }
  h.NeedsCompaction = true;
  TreeTools::GetRelatives(h, h.Target);
  // What the oscilloscope showed may have gone with the deletion: it
  // forgets the sweep and its traces, and its title no longer names the
  // series.
  Display::Last = {};
  Display::FlushTraces();
  UpdateTreeWindow();
  UpdateParameters();
  Display::Erase(true, true);
  DialogUt::RestoreAsyncUpdates(saved);
}

void DeleteIt() {
  if (!FileOpen()) {
    Alert::OK("No open data file!");
    return;
  }
  Mouse::SetWaitCursor();
  const StimBase::StateRecord& state = StimBase::State;
  TreeHandle& h = H();
  TreeTools::GetRelatives(h, h.Target);
  bool go = true;
  if (state.ActionRunning || state.Acquiring || state.ProtocolRunning) {
    TermIO::WriteAlertLine(kBusyDelete);
    go = false;
  } else if (!TargetInTemp()) {
    if (!h.Writable) {
      Alert::OK("Cannot delete: Data file is opend for read-only!");
      go = false;
    } else if (state.GlpMode) {
      Alert::OK("Cannot delete: Data file cannot be modified!");
      go = false;
    } else {
      static const char* const kWords[] = {"complete file?", "Group?", "Series?", "Sweep?", "Trace?"};
      std::string question = "Really delete ";
      if (MarkedOnly()) {
        question += "marked Target and Children? ";
      } else if (h.TargetLevel >= 0 && h.TargetLevel <= 4) {
        question += kWords[h.TargetLevel];
        question += "\r";
      } else {
        go = false;
      }
      if (go && h.TargetLevel != 0) question += "Data in file will be modified.";
      if (question.size() > 80) question.resize(80);
      if (go) go = Alert::YesNo(Strings::CStr::Of(question), false);
    }
  }
  if (go) DeleteTarget();
  Mouse::SetArrowCursor();
}

bool TargetHasMarks() {
  if (TreeTools::TargetHasMarks(H())) return true;
  TermIO::WriteAlertLine("There are no Marked Targets in the Replay Tree! ");
  return false;
}

bool Match(const char* pattern, const char* label) {
  std::string core = pattern != nullptr ? pattern : "";
  const std::string text = label != nullptr ? label : "";
  size_t first = core.find_first_not_of('*');
  if (first == std::string::npos) return false;  // stars only (or empty)
  const bool leading = first > 0;
  core.erase(0, first);
  const size_t last = core.find_last_not_of('*');
  const bool trailing = last + 1 < core.size();
  core.erase(last + 1);
  const size_t n = core.size();
  if (text.size() < n) return false;
  if (!leading && !trailing) {
    for (size_t i = 0; i < n; ++i) {
      if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(core[i]))) {
        return false;
      }
    }
    return text.size() == n;
  }
  // A leading star: the label ends with the core, which stands nowhere
  // earlier in it.
  if (leading && !trailing) return text.find(core) == text.size() - n;
  if (trailing && !leading) return text.compare(0, n, core) == 0;
  return text.find(core) != std::string::npos;
}

void MarkByName() {
  if (!FileOpen()) {
    TermIO::WriteAlertLine("## Mark by Name: no file open. ## ");
    return;
  }
  if (LabelToMark[0] == 0) {
    TermIO::WriteAlertLine("## Mark by Name: no target name defined. ## ");
    return;
  }
  TreeHandle& h = H();
  TreeTools::GetRelatives(h, h.Target);
  switch (h.TargetLevel) {
    case 0: (void)ForAll::InRoot(h.Root, &MarkGroupByName, nullptr); break;  // ends only at the user's stop
    // the walker only says whether to go on: marking cannot fail
    case 1: (void)MarkGroupByName(h.Group, nullptr); break;
    // the walker only says whether to go on: marking cannot fail
    case 2: (void)MarkSeriesByName(h.Group, h.Series, nullptr); break;
    // the walker only says whether to go on: marking cannot fail
    case 3: (void)MarkSweepByName(h.Group, h.Series, h.Sweep, nullptr); break;
    // the walker only says whether to go on: marking cannot fail
    case 4: (void)MarkTraceByName(h.Group, h.Series, h.Sweep, h.Trace, nullptr); break;
    default: return;
  }
  ResetSelection();
}

namespace {

bool EditText(const char* prompt, const char* readOnly, char* text, int32_t capacity, bool writable, bool big) {
  (void)capacity;
  if (!writable) {
    // only shows the text: OK and Cancel change nothing
    (void)Alert::ShowString(Strings::CStr::Z(readOnly), Strings::CStr::Z(text));
    return false;
  }
  return big ? Alert::EditBigString(Strings::CStr::Z(prompt), Strings::Str(text, capacity), false)
             : Alert::EditString(Strings::CStr::Z(prompt), Strings::Str(text, capacity));
}

}  // namespace

bool SetRootText(ViveroRootRecord* root) {
  if (root == nullptr) return false;
  return EditText("Enter the Root Text:", "Root Text (read only):", root->RootText,
                  static_cast<int32_t>(sizeof root->RootText), H().Writable, true);
}

bool SetGroupText(GroupRecord* group) {
  if (group == nullptr) return false;
  return EditText("Enter Group Text:", "Group Text (read only):", group->GroupText,
                  static_cast<int32_t>(sizeof group->GroupText), TextWritable(), false);
}

bool SetSeriesComment(SeriesRecord* series) {
  if (series == nullptr) return false;
  return EditText("Enter Series Comment:", "Series Comment (read only):", series->Comment,
                  static_cast<int32_t>(sizeof series->Comment), TextWritable(), true);
}

void TreeText() {
  if (!StoredTarget()) return;
  TreeHandle& h = H();
  const bool writable = TextWritable();
  bool accepted = false;
  switch (h.TargetLevel) {
    case 0: accepted = SetRootText(h.Root); break;
    case 1: accepted = SetGroupText(h.Group); break;
    case 2: accepted = SetSeriesComment(h.Series); break;
    default: TermIO::WriteAlertLine("This Level does not have a Text."); return;
  }
  if (accepted && writable) UpdateParameters();
}

void TreeLabel(int32_t /*unused*/) {
  if (!StoredTarget()) return;
  TreeHandle& h = H();
  static const char* const kWords[] = {"", "Group", "Series", "Sweep", "Trace"};
  char* label = nullptr;
  switch (h.TargetLevel) {
    case 1: label = h.Group->Label; break;
    case 2: label = h.Series->Label; break;
    case 3: label = h.Sweep->Label; break;
    case 4: label = h.Trace->Label; break;
    default: TermIO::WriteAlertLine("This Level does not have a Label."); return;
  }
  const bool writable = TextWritable();
  std::string prompt = writable ? "Enter " : "";
  prompt += kWords[h.TargetLevel];
  prompt += writable ? " Label:" : " Label (read only):";
  if (!writable) {
    // only shows the text: OK and Cancel change nothing
    (void)Alert::ShowString(Strings::CStr::Of(prompt), Strings::CStr::Z(label));
    return;
  }
  if (Alert::EditString(Strings::CStr::Of(prompt), Strings::Str(label, 32))) {
    UpdateTreeWindow();
    UpdateParameters();
  }
}

void ToClipboard() {
  if (CopyToClipboard::OptionCopyDialog()) return;
  if (!FileOpen()) {
    TermIO::WriteAlertLine("no file is open.");
    return;
  }
  BufferText::TextBuffer text = ScrapUtil::NewPasteBuffer();
  if (text == nullptr) return;
  TreeHandle& h = H();
  BufferText::Append(text, Strings::CStr::Z(h.DataFileName));
  void* root = h.ViveroRoot;
  for (int32_t g = 1; g <= Tree::Entries(root); ++g) {
    void* group = Tree::Get(root, g);
    AppendLeaf(text, group, 1);
    for (int32_t se = 1; se <= Tree::Entries(group); ++se) {
      void* series = Tree::Get(group, se);
      AppendLeaf(text, series, 2);
      for (int32_t sw = 1; sw <= Tree::Entries(series); ++sw) {
        void* sweep = Tree::Get(series, sw);
        AppendLeaf(text, sweep, 3);
        for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) AppendLeaf(text, Tree::Get(sweep, t), 4);
      }
    }
  }
  BufferText::Append(text, Strings::CStr::Z(""));
  ScrapUtil::PutPasteBuffer();
}

// ---- processing and trace-file commands ----

// ---- tree processing: the frame, averaging and duplication ----

namespace {

// The records of the running command (nil between commands).
SeriesRecord* AverageSeriesPtr = nullptr;
SweepRecord* AverageSweepPtr = nullptr;
GroupRecord* LastSourceGroup = nullptr;
SeriesRecord* LastSourceSeries = nullptr;
SweepRecord* LastSourceSweep = nullptr;
GroupRecord* LastTargetGroup = nullptr;
SeriesRecord* LastTargetSeries = nullptr;
SweepRecord* LastTargetSweep = nullptr;
StimulationRecord* LastTargetStim = nullptr;

void ClearCommandRecords() {
  AverageSeriesPtr = nullptr;
  AverageSweepPtr = nullptr;
  LastSourceGroup = nullptr;
  LastSourceSeries = nullptr;
  LastSourceSweep = nullptr;
  LastTargetGroup = nullptr;
  LastTargetSeries = nullptr;
  LastTargetSweep = nullptr;
  LastTargetStim = nullptr;
}

bool Fail(const char* line) {
  TermIO::WriteAlertLine(Strings::CStr::Z(line));
  return false;
}

GroupRecord* LastGroup() {
  void* root = H().ViveroRoot;
  if (root == nullptr || Tree::Entries(root) == 0) return nullptr;
  return static_cast<GroupRecord*>(Tree::Get(root, Tree::Entries(root)));
}

// What the tree held when the running command began: a command the disk
// or the memory refuses takes back the records it added for the result it
// could not complete.
int32_t GroupsBefore = 0;
bool TempOpenBefore = false;

bool AnyTraceInTempFile() {
  void* root = H().ViveroRoot;
  for (int32_t g = 1; g <= Tree::Entries(root); ++g) {
    void* group = Tree::Get(root, g);
    for (int32_t se = 1; se <= Tree::Entries(group); ++se) {
      void* series = Tree::Get(group, se);
      for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
        void* sweep = Tree::Get(series, w);
        for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
          if (static_cast<const TraceRecord*>(Tree::Get(sweep, t))->InTempFile) return true;
        }
      }
    }
  }
  return false;
}

// Takes back what a refused command leaves without a result: the groups it
// added that hold no series, and the temporary data file it opened when no
// record lives there. The next command then starts from the same tree and
// files as this one did (its records go into a new group again).
void RemoveEmptiedMade() {
  TreeHandle& h = H();
  bool removed = false;
  for (int32_t g = Tree::Entries(h.ViveroRoot); g > GroupsBefore && g > 1; --g) {
    void* group = Tree::Get(h.ViveroRoot, g);
    if (Tree::Entries(group) > 0) continue;
    Tree::Delete(h.ViveroTree, group);
    removed = true;
  }
  if (removed) TraceDisplayCalls::RecordsRemoved();
  if (!TempOpenBefore && h.TempFileRec.isOpen && !AnyTraceInTempFile()) DataTempFile::CloseAndDelete();
}

// Removes a series the running command made, with the stimulation made for
// it (which a series without a sweep does not name) and the copy of its
// amplifier records; a group it emptied goes too when the command added it.
void RemoveMade(SeriesRecord* series, StimulationRecord* stimulation) {
  if (series == nullptr) {
    RemoveEmptiedMade();
    return;
  }
  // The series record is a copy: its method entry is the source's and stays.
  series->MethodTag = 0;
  if (Tree::Entries(series) == 0 && stimulation != nullptr &&
      Tree::Get(H().StimRoot, Tree::Entries(H().StimRoot)) == stimulation) {
    void* made = stimulation;
    Tree::Delete(H().StimTree, made);
  }
  // Its traces go whether marked or not (a made trace carries no mark).
  const bool onlyMarked = StimBase::State.OnlyMarked;
  StimBase::State.OnlyMarked = false;
  (void)FileIO::Remove(series, true, false);  // a series record: Remove fails only for another node
  StimBase::State.OnlyMarked = onlyMarked;
  RemoveEmptiedMade();
}

bool CreateGroup(const GroupRecord* source, GroupRecord*& group) {
  TreeHandle& h = H();
  if (!TreeTools::AddGroup(h.ViveroTree, h.ViveroRoot, group, source->ExpNumber, 0) || group == nullptr) return false;
  const uint32_t flags = group->NodeFlags;
  *group = *source;
  group->NodeFlags = flags & ~1u;
  group->GroupCount = Tree::Entries(h.ViveroRoot);
  return true;
}

bool CreateSeries(GroupRecord* sourceGroup, SeriesRecord* sourceSeries, int32_t sweeps, const char* prefix,
                  bool newGroup, GroupRecord*& group, SeriesRecord*& series, StimulationRecord*& stimulation) {
  TreeHandle& h = H();
  series = nullptr;
  stimulation = nullptr;
  group = LastGroup();
  if (newGroup && group != nullptr && Tree::Entries(group) > 0) newGroup = !h.TempFileRec.isOpen;
  if (newGroup) {
    if (!CreateGroup(sourceGroup, group)) return false;
    if (group->Label[0] == 0) Strings::Assign(group->Label, "TempData");
  }
  if (group == nullptr) return Fail("No Group found!");
  auto* firstSweep = static_cast<SweepRecord*>(Tree::Get(sourceSeries, 1));
  if (firstSweep == nullptr) return Fail("No Sweep found!");
  StimulationRecord* sourceStim = StimulationOf(firstSweep);
  if (sourceStim == nullptr) return Fail("No Stimulation found!");
  if (!TreeTools::AddSeries(h.ViveroTree, group, series, Tree::Entries(group) + 1) || series == nullptr) {
    series = nullptr;
    return Fail("No Series added!");
  }
  const int32_t stims = Tree::Entries(h.StimRoot);
  if (!Tree::Copy(h.StimTree, sourceStim, h.StimRoot, stims + 1)) return Fail("Allocation of sequence in StimTree failed");
  stimulation = static_cast<StimulationRecord*>(Tree::Get(h.StimRoot, stims + 1));
  if (stimulation == nullptr) return Fail("No Stimulation added");
  const uint32_t flags = series->NodeFlags;
  *series = *sourceSeries;
  series->NodeFlags = flags & ~1u;
  series->NumberSweeps = sweeps;
  // The first series of a group keeps the copied count; a later one counts
  // on from the series before it.
  const int32_t position = Tree::GetEntry(series);
  if (position > 1) {
    series->SeriesCount = static_cast<SeriesRecord*>(Tree::Get(group, position - 1))->SeriesCount + 1;
  }
  if (prefix[0] != 0 && prefix[0] != series->Label[0]) {
    std::string label = std::string(prefix) + Strings::ToStd(series->Label);
    Strings::AssignStd(series->Label, label);
  }
  if (sourceSeries->AmplStateSeries > 0 && h.AmplTree != nullptr && h.AmplRoot != nullptr) {
    if (AmplTree::AmplSeriesRecord* ampl = AmplTree::GetSeries(sourceSeries->AmplStateSeries)) {
      if (!Tree::Copy(h.AmplTree, ampl, h.AmplRoot, Tree::Entries(h.AmplRoot) + 1)) {
        return Fail("Allocation of amplifier records failed");
      }
    }
  }
  return true;
}

bool CreateSweep(const SweepRecord* source, SeriesRecord* series, StimulationRecord* stimulation, int32_t count,
                 SweepRecord*& sweep) {
  if (!TreeTools::AddSweep(H().ViveroTree, series, sweep, count) || sweep == nullptr) return false;
  const uint32_t flags = sweep->NodeFlags;
  *sweep = *source;
  sweep->NodeFlags = flags & ~1u;
  sweep->StimIndex = Tree::GetEntry(stimulation);
  return true;
}

// Appends a fresh trace's DataPoints zeros, in pieces of the DataCount
// zeros its array holds; appended pieces follow each other in the file, and
// the trace's position is that of the first.
bool StoreZeros(TraceRecord* trace) {
  const int32_t held = trace->DataCount;
  if (held < 1 || trace->DataPoints <= held) return DataFile::StoreTrace(trace, false, false, true);
  int32_t position = 0;
  bool ok = true;
  for (int32_t done = 0; ok && done < trace->DataPoints; done += held) {
    trace->DataCount = std::min(held, trace->DataPoints - done);
    ok = DataFile::StoreTrace(trace, false, false, true);
    if (done == 0) position = trace->DataOffset;
  }
  trace->DataCount = held;
  trace->DataOffset = position;
  trace->DataChecksum = 0;  // a check sum of the last piece only would be wrong
  return ok;
}

// Removes a trace record the running command made and could not fill: left
// in the tree it would name samples that are not its own.
void DropMadeTrace(TraceRecord*& trace) {
  if (trace == nullptr) return;
  DataFile::DeallocateTrace(trace);
  void* node = trace;
  Tree::Delete(H().ViveroTree, node);
  trace = nullptr;
}

bool CreateTrace(const TraceRecord* source, SweepRecord* sweep, TraceRecord*& trace, bool store, bool fresh) {
  trace = nullptr;
  float* buffer = nullptr;
  int32_t bytes = 0;
  if (!Display::AllocateTempBuffer(source->TraceCount, buffer, bytes)) return false;
  if (!TreeTools::AddTrace(H().ViveroTree, sweep, trace, source->TraceID) || trace == nullptr) {
    trace = nullptr;
    return Fail("No Trace added");
  }
  const uint32_t flags = trace->NodeFlags;
  *trace = *source;
  trace->NodeFlags = flags & ~1u;
  // The samples the source holds in memory stay the source's: a copy that
  // owned them would free them under the source when it is removed.
  trace->DataOwned = nullptr;
  trace->DataCapacity = 0;
  trace->DataFirst = 0;
  bool usesTemp = false;
  if (!DataTempFile::UseIt(usesTemp)) {
    // Opening the temporary file has told the user; the copy has no place
    // for its samples and is not kept.
    DropMadeTrace(trace);
    return false;
  }
  trace->InTempFile = usesTemp;
  if (fresh) {
    // A fresh trace keeps the source's length (an average of traces longer
    // than one load holds all their samples); the display buffer holds its
    // first MaxSamplePoints zeros.
    trace->DataPoints = std::max(trace->DataPoints, 0);
    trace->DataOffset = 0;
    trace->DataChecksum = 0;
    trace->AverageCount = 0;
    trace->DataFormat = DataFile::FormatReal32;
    trace->ZeroOffset = 0.0;
    trace->DataPtr = buffer;
    trace->DataFactor = 1.0;
    trace->LoadedFactor = 1.0;
    trace->WorkReals[0] = 0.0;  // the load offset
    trace->DataCount = std::min({trace->DataPoints, StimBase::State.MaxSamplePoints, bytes / 4});
    std::fill_n(buffer, std::max(trace->DataCount, 0), 0.0f);
    if (store && !StoreZeros(trace)) {
      DropMadeTrace(trace);
      return Fail("Storing trace failed.");
    }
    return true;
  }
  if (store && !DataFile::StoreTrace(trace, false, false, true)) {
    DropMadeTrace(trace);
    return Fail("Storing trace failed.");
  }
  return true;
}

bool CreateTraces(SweepRecord* source, SweepRecord* sweep, bool store, bool fresh) {
  for (int32_t t = 1; t <= Tree::Entries(source); ++t) {
    TraceRecord* made = nullptr;
    if (!CreateTrace(static_cast<TraceRecord*>(Tree::Get(source, t)), sweep, made, store, fresh)) return false;
  }
  return true;
}

bool CreateSeriesAndSweep(GroupRecord* sourceGroup, SeriesRecord* sourceSeries, const char* prefix, bool newGroup,
                          GroupRecord*& group, SeriesRecord*& series, bool allSweeps, bool store, bool fresh) {
  series = nullptr;
  const int32_t k = allSweeps ? Tree::Entries(sourceSeries) : 1;
  StimulationRecord* stimulation = nullptr;
  if (!CreateSeries(sourceGroup, sourceSeries, k, prefix, newGroup, group, series, stimulation)) {
    RemoveMade(series, stimulation);
    series = nullptr;
    return false;
  }
  for (int32_t i = 1; i <= k; ++i) {
    auto* source = static_cast<SweepRecord*>(Tree::Get(sourceSeries, i));
    SweepRecord* sweep = nullptr;
    if (source == nullptr || !CreateSweep(source, series, stimulation, i, sweep) ||
        !CreateTraces(source, sweep, store, fresh)) {
      RemoveMade(series, stimulation);
      series = nullptr;
      return false;
    }
  }
  return true;
}

bool SweepCountToSweep(SeriesRecord* series, int32_t count, SweepRecord*& sweep) {
  sweep = static_cast<SweepRecord*>(Tree::Get(series, count));
  if (sweep != nullptr && sweep->SweepCount == count) return true;
  for (int32_t i = 1; i <= Tree::Entries(series); ++i) {
    sweep = static_cast<SweepRecord*>(Tree::Get(series, i));
    if (sweep->SweepCount == count) return true;
  }
  sweep = nullptr;
  return false;
}

// n samples of a trace from sample 0, read in pieces of at most one load
// (MaxSamplePoints) through the temporary buffer of slot, without changing
// the trace record. Samples the trace holds in memory for a piece are taken
// from there; others come from its file.
bool LoadWhole(SweepRecord* sweep, const TraceRecord* trace, int32_t slot, int32_t n, std::vector<float>& out) {
  out.assign(static_cast<size_t>(n), 0.0f);
  const int32_t piece = std::max(StimBase::State.MaxSamplePoints, 1);
  for (int32_t first = 0; first < n; first += piece) {
    const int32_t len = std::min(piece, n - first);
    if (trace->DataOwned != nullptr && trace->DataPtr != nullptr && trace->DataFirst <= first &&
        first + len <= trace->DataFirst + trace->DataCount) {
      std::copy_n(trace->DataPtr + (first - trace->DataFirst), len, out.begin() + first);
      continue;
    }
    TraceRecord copy = *trace;  // its file load, not the samples it holds
    copy.DataOwned = nullptr;
    float* samples = nullptr;
    if (!DataFile::LoadTempTrace(sweep, &copy, slot, samples, len, first, false, false)) return false;
    std::copy_n(samples, len, out.begin() + first);
  }
  return true;
}

// Stores samples over the trace's stored ones from sample 0 on, in pieces
// of at most one load (what the scratch area takes).
bool StoreInPlace(TraceRecord* trace, std::vector<float>& samples) {
  const int32_t n = static_cast<int32_t>(samples.size());
  const int32_t piece = std::max(StimBase::State.MaxSamplePoints, 1);
  const int32_t offset = trace->DataOffset;
  const int32_t bpp = DataFile::BytesPerPoint(trace->DataFormat);
  float* const ptr = trace->DataPtr;
  const int32_t count = trace->DataCount;
  bool ok = true;
  for (int32_t first = 0; ok && first < n; first += piece) {
    trace->DataPtr = samples.data() + first;
    trace->DataCount = std::min(piece, n - first);
    trace->DataOffset = offset + first * bpp;
    ok = DataFile::StoreTrace(trace, true, false, true);
  }
  trace->DataOffset = offset;
  trace->DataPtr = ptr;
  trace->DataCount = count;
  if (n > piece) trace->DataChecksum = 0;  // a check sum of the last piece only would be wrong
  return ok;
}

// The running mean of two traces weighted by their average counts, stored
// in place in the average trace. Every common sample is averaged, also past
// what one load gives; a pair either is averaged whole or not at all.
bool AverageTraces(SweepRecord* sourceSweep, TraceRecord* source, SweepRecord* averageSweep, TraceRecord* average) {
  const int32_t n = std::min(source->DataPoints, average->DataPoints);
  std::vector<float> s;
  std::vector<float> a;
  if (n < 1 || !LoadWhole(sourceSweep, source, 0, n, s) ||
      !LoadWhole(averageSweep, average, average->TraceCount, n, a)) {
    return true;
  }
  const double cs = source->AverageCount, ca = average->AverageCount;
  if (ca <= 0) {
    a = s;
  } else {
    VectorReal::ScaleAndAdd(s.data(), a.data(), a.data(), n, cs / ca);
    VectorReal::Scale(a.data(), a.data(), n, ca / (cs + ca), 0.0);
  }
  if (!StoreInPlace(average, a)) return Fail("Storing traces failed.");
  // The average then holds its first samples in its display buffer.
  float* buffer = nullptr;
  int32_t bytes = 0;
  if (Display::AllocateTempBuffer(average->TraceCount, buffer, bytes) && buffer != nullptr &&
      average->DataOwned == nullptr) {
    const int32_t held = std::min({n, StimBase::State.MaxSamplePoints, bytes / 4});
    std::copy_n(a.begin(), held, buffer);
    average->DataPtr = buffer;
    average->DataCount = held;
    average->DataFirst = 0;
  }
  // Both counts 0: the average keeps its zero offset (no 0/0).
  if (cs + ca > 0) average->ZeroOffset = (source->ZeroOffset * cs + average->ZeroOffset * ca) / (cs + ca);
  average->AverageCount = source->AverageCount + average->AverageCount;
  return true;
}

bool Unmarked(const void* node) { return StimBase::State.OnlyMarked && !Tree::GetMark(node); }

bool AverageSweepTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, void*) {
  if (Unmarked(trace)) return true;
  if (AverageSweepPtr == nullptr) {
    GroupRecord* used = nullptr;
    SeriesRecord* made = nullptr;
    if (!CreateSeriesAndSweep(group, series, "*", true, used, made, false, true, true)) return false;
    AverageSeriesPtr = made;
    AverageSweepPtr = static_cast<SweepRecord*>(Tree::Get(made, 1));
  }
  TraceRecord* average = nullptr;
  if (!Display::TraceCountToTrace(AverageSweepPtr, trace->TraceCount, average)) return true;
  return AverageTraces(sweep, trace, AverageSweepPtr, average);
}

bool AverageSeriesTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, void*) {
  if (Unmarked(trace)) return true;
  if (AverageSeriesPtr == nullptr) {
    GroupRecord* used = nullptr;
    if (!CreateSeriesAndSweep(group, series, "*", true, used, AverageSeriesPtr, true, true, true)) return false;
  }
  SweepRecord* averageSweep = nullptr;
  TraceRecord* average = nullptr;
  if (!SweepCountToSweep(AverageSeriesPtr, sweep->SweepCount, averageSweep) ||
      !Display::TraceCountToTrace(averageSweep, trace->TraceCount, average)) {
    return true;
  }
  return AverageTraces(sweep, trace, averageSweep, average);
}

bool DuplicateTrace(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, void*) {
  if (Unmarked(trace)) return true;
  bool newGroup = false;
  if (group != LastSourceGroup) {
    LastSourceGroup = group;
    LastSourceSeries = nullptr;
    newGroup = true;
  }
  if (series != LastSourceSeries) {
    if (!CreateSeries(group, series, series->NumberSweeps, "", newGroup, LastTargetGroup, LastTargetSeries,
                      LastTargetStim)) {
      RemoveMade(LastTargetSeries, LastTargetStim);
      LastTargetSeries = nullptr;
      return false;
    }
    LastSourceSeries = series;
    LastSourceSweep = nullptr;
  }
  // A series whose copy cannot be completed is not kept half made: its
  // sweeps would show no samples, or only some of the marked ones, under
  // the source's name. The series copied whole before it stay.
  auto refused = [] {
    RemoveMade(LastTargetSeries, LastTargetStim);
    LastTargetSeries = nullptr;
    LastTargetSweep = nullptr;
    LastSourceSeries = nullptr;
    LastSourceSweep = nullptr;
    return false;
  };
  if (sweep != LastSourceSweep) {
    if (!CreateSweep(sweep, LastTargetSeries, LastTargetStim, sweep->SweepCount, LastTargetSweep)) return refused();
    LastSourceSweep = sweep;
  }
  TraceRecord* copy = nullptr;
  if (!CreateTrace(trace, LastTargetSweep, copy, false, false)) return refused();
  TreeHandle& h = H();
  int32_t position = copy->InTempFile ? DataTempFile::GetWritePos() : h.WritePos;
  const int32_t destination = position;
  if (!DataFile::CopyTrace(copy, !SysLib::IsLittleEndian(), position, DataFile::GetCurrFileHandle(trace),
                           DataFile::GetCurrFileHandle(copy))) {
    // The copy has told the user. The record still names the source's place
    // in the file; kept, it would show whatever a later copy writes there.
    DropMadeTrace(copy);
    return refused();
  }
  copy->DataOffset = destination;
  if (!copy->InTempFile) h.WritePos = position;
  return true;
}

using TraceStep = bool (*)(GroupRecord*, SeriesRecord*, SweepRecord*, TraceRecord*, void*);
TraceStep CurrentStep = nullptr;

bool WalkSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void*) {
  Mouse::SetWaitOrWatchCursor();
  return ForAll::InSweep(group, series, sweep, CurrentStep, nullptr, false);
}
bool WalkSeries(GroupRecord* group, SeriesRecord* series, void*) {
  return ForAll::InSeries(group, series, &WalkSweep, nullptr);
}
bool WalkGroup(GroupRecord* group, void*) { return ForAll::InGroup(group, &WalkSeries, nullptr); }

// Walks the target (root, group or series) with a trace step.
bool WalkTarget(TraceStep step) {
  TreeHandle& h = H();
  CurrentStep = step;
  TreeTools::GetRelatives(h, h.Target);
  switch (h.TargetLevel) {
    case 0: return ForAll::InRoot(h.Root, &WalkGroup, nullptr);
    case 1: return WalkGroup(h.Group, nullptr);
    case 2: return WalkSeries(h.Group, h.Series, nullptr);
    default:
      Alert::OK("The selection in the tree must be a series, group, or root!");
      return true;
  }
}

void RunCommand(TraceStep step) {
  bool saved = false;
  int32_t cursor = 0;
  if (!ProcessPrepare(saved, cursor, true)) return;
  const bool ok = WalkTarget(step);
  if (!ok && AverageSeriesPtr != nullptr) RemoveMade(AverageSeriesPtr, nullptr);
  AverageSeriesPtr = nullptr;
  AverageSweepPtr = nullptr;
  ProcessFinish(saved, cursor);
}

}  // namespace

bool ProcessPrepare(bool& savedUpdates, int32_t& savedCursor, bool markedOnly) {
  if (markedOnly && !TargetHasMarks()) return false;
  ClearCommandRecords();
  savedCursor = Mouse::GetCursorShape();
  GroupRecord* last = LastGroup();
  if (last == nullptr) return Fail("No Group found!");
  DialogUt::BlockAsyncUpdates(savedUpdates);
  RunControl::StartRunning("computing");
  Display::Wipe();
  bool changed = false;
  FileIO::RemoveNonStored(last, changed, true);
  DataFile::ResetCurrWritePos();
  GroupsBefore = Tree::Entries(H().ViveroRoot);
  TempOpenBefore = H().TempFileRec.isOpen;
  StimBase::State.OnlyMarked = markedOnly;
  StimBase::State.MarkedIteration = true;
  return true;
}

void ProcessFinish(bool savedUpdates, int32_t savedCursor) {
  StimBase::State.OnlyMarked = false;
  StimBase::State.MarkedIteration = false;
  Display::FlushTraces();
  UpdateTreeWindow();
  RunControl::StopRunning();
  Mouse::SetCursorShape(savedCursor);
  DialogUt::RestoreAsyncUpdates(savedUpdates);
}

void AverageSweep() { RunCommand(&AverageSweepTrace); }
void AverageSeries() { RunCommand(&AverageSeriesTrace); }
void Duplicate() { RunCommand(&DuplicateTrace); }

// ---- compression, collapse, deconvolution ----

int16_t Compression = 2;
int16_t MaxCompression = 0;
int32_t TraceCompression[33] = {};

namespace {

std::string TraceName(const GroupRecord* group, const SeriesRecord* series, const SweepRecord* sweep,
                      const TraceRecord* trace) {
  return "TRACE_" + std::to_string(group->GroupCount) + "_" + std::to_string(series->SeriesCount) + "_" +
         std::to_string(sweep->SweepCount) + "_" + std::to_string(trace->TraceCount);
}

bool CompressTraceStep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace, void*) {
  if (Unmarked(trace)) return true;
  if (!trace->InTempFile && !H().Writable) {
    return Fail(("Trace is read-only: " + TraceName(group, series, sweep, trace) + " - Series: " +
                 Strings::ToStd(series->Label))
                    .c_str());
  }
  if (series != LastTargetSeries) {
    LastTargetSeries = series;
    LastTargetStim = StimulationOf(sweep);
    for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
      auto* other = static_cast<TraceRecord*>(Tree::Get(sweep, t));
      const int32_t c = other->TraceCount;
      if (c < 0 || c > 32) continue;
      ChannelRecord* channel = LastTargetStim != nullptr ? StimDecode::GetTraceADSource(other, LastTargetStim) : nullptr;
      if (channel == nullptr || Unmarked(other)) {
        TraceCompression[c] = 0;
      } else if (MaxCompression > 0) {
        const int32_t have = std::max(channel->CompressionFactor, 1);
        TraceCompression[c] = (MaxCompression + have - 1) / have;
      } else {
        TraceCompression[c] = Compression;
        if (!LockIn::IsLockInTrace(other) && !ChirpCalls::IsChirpTrace(other)) {
          // A channel's compression never drops below 1.
          channel->CompressionFactor = std::max(1, channel->CompressionFactor * std::max<int32_t>(Compression, 1));
        }
      }
    }
  }
  const int32_t c = trace->TraceCount;
  const int32_t k = c >= 0 && c <= 32 ? TraceCompression[c] : 0;
  if (k > 1 && !DataFile::CompressTrace(trace, k)) return false;
  return true;
}

// Whether a one-sweep series must not join a collapse: stimulus increments
// are refused except on sweep 1, where they are cleared.
bool RejectStimForCollapse(SweepRecord* sweep) {
  StimulationRecord* stimulation = StimulationOf(sweep);
  std::vector<ChannelRecord*> channels;
  bool increments = false;
  for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
    ChannelRecord* channel = stimulation != nullptr ? StimDecode::GetTraceDASource(trace, stimulation) : nullptr;
    if (channel == nullptr) {
      TermIO::WriteAlertLine("Source stimulus channel not found.");
      return true;
    }
    for (int32_t g = 1; g <= Tree::Entries(channel); ++g) {
      const auto* segment = static_cast<const StimSegmentRecord*>(Tree::Get(channel, g));
      if (!(segment->DeltaVIncrement == 0.0) || !(segment->DeltaTIncrement == 0.0)) increments = true;
    }
    channels.push_back(channel);
  }
  if (!increments) return false;
  if (sweep->SweepCount > 1) {
    TermIO::WriteAlertLine("Only Series without stimulus increments can be collapsed.");
    return true;
  }
  for (ChannelRecord* channel : channels) {
    for (int32_t g = 1; g <= Tree::Entries(channel); ++g) {
      auto* segment = static_cast<StimSegmentRecord*>(Tree::Get(channel, g));
      segment->DeltaVIncrement = 0.0;
      segment->DeltaTIncrement = 0.0;
    }
  }
  return false;
}

void Prefix(char (&label)[32]) {
  if (label[0] == '*') return;
  Strings::AssignStd(label, "*" + Strings::ToStd(label));
}

bool DoCollapseSeries(GroupRecord* group, SeriesRecord* series, bool& removed) {
  (void)group;
  Mouse::SetWaitOrWatchCursor();
  removed = false;
  if (Unmarked(series)) return true;
  if (Tree::Entries(series) != 1) return Fail("Only Series with 1 sweep can be collapsed.");
  auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, 1));
  if (Unmarked(sweep)) return true;
  if (RejectStimForCollapse(sweep)) return false;
  if (LastTargetSeries == nullptr) {
    LastTargetSeries = series;
    LastTargetSweep = sweep;
    LastTargetStim = StimulationOf(sweep);
    if (LastTargetStim != nullptr) LastTargetStim->NumberSweeps = 1;
    Prefix(series->Label);
  } else {
    TreeHandle& h = H();
    const int32_t position = Tree::Entries(LastTargetSeries) + 1;
    if (!Tree::Copy(h.ViveroTree, sweep, LastTargetSeries, position)) return Fail("Moving Sweep failed.");
    auto* copy = static_cast<SweepRecord*>(Tree::Get(LastTargetSeries, position));
    copy->SweepFlags = static_cast<uint16_t>(copy->SweepFlags | 1u);
    Tree::SetMark(copy, false);
    copy->StimIndex = LastTargetSweep->StimIndex;
    copy->SweepCount = LastTargetSweep->SweepCount + 1;
    // The receiving series counts its sweeps.
    LastTargetSeries->NumberSweeps = Tree::Entries(LastTargetSeries);
    LastTargetSweep = copy;
    if (LastTargetStim != nullptr) ++LastTargetStim->NumberSweeps;
    // The source sweep goes whole (not only its marked traces), and its
    // emptied series with it; the copies keep the samples' positions.
    const bool onlyMarked = StimBase::State.OnlyMarked;
    StimBase::State.OnlyMarked = false;
    removed = FileIO::Remove(sweep, true, false);
    StimBase::State.OnlyMarked = onlyMarked;
  }
  Prefix(LastTargetSweep->Label);
  return true;
}

bool CollapseGroup(GroupRecord* group, void*) {
  int32_t i = 1;
  while (i <= Tree::Entries(group)) {
    auto* series = static_cast<SeriesRecord*>(Tree::Get(group, i));
    bool removed = false;
    if (!DoCollapseSeries(group, series, removed)) return false;
    // The walk advances unless the series at i is really gone.
    if (!removed || Tree::Get(group, i) == series) ++i;
  }
  return true;
}

}  // namespace

void CompressMarked() {
  bool saved = false;
  int32_t cursor = 0;
  if (!ProcessPrepare(saved, cursor, true)) return;
  TreeHandle& h = H();
  CurrentStep = &CompressTraceStep;
  TreeTools::GetRelatives(h, h.Target);
  switch (h.TargetLevel) {
    // The walks answer only whether to go on: each step says what stopped it.
    case 1: (void)WalkGroup(h.Group, nullptr); break;  // each step says what stopped it
    case 2: (void)WalkSeries(h.Group, h.Series, nullptr); break;  // each step says what stopped it
    case 3: (void)WalkSweep(h.Group, h.Series, h.Sweep, nullptr); break;  // each step says what stopped it
    case 4: (void)CompressTraceStep(h.Group, h.Series, h.Sweep, h.Trace, nullptr); break;  // each step says what stopped it
    default: (void)ForAll::InRoot(h.Root, &WalkGroup, nullptr); break;  // ends at the user's stop or a step that said why
  }
  ProcessFinish(saved, cursor);
}

void Compress() {
  // A factor below 1 or a negative maximum brings the dialog back.
  for (;;) {
    if (!InputDialog::Two("Compress marked traces:", "factor:", &Compression, InputDialog::KindInt16,
                          "max. compression (0: off):", &MaxCompression, InputDialog::KindInt16)) {
      return;
    }
    if (Compression >= 1 && MaxCompression >= 0) break;
    Alert::OK(Strings::CStr::Z(Compression < 1 ? "Factor must be >= 1 !" : "Max. compression must be >= 0 !"));
  }
  CompressMarked();
}

void Collapse() {
  bool saved = false;
  int32_t cursor = 0;
  if (!ProcessPrepare(saved, cursor, true)) return;
  TreeHandle& h = H();
  TreeTools::GetRelatives(h, h.Target);
  switch (h.TargetLevel) {
    case 0: (void)ForAll::InRoot(h.Root, &CollapseGroup, nullptr); break;  // ends at the user's stop or a series said
    case 1: (void)CollapseGroup(h.Group, nullptr); break;  // each step says what stopped it
    case 2: {
      bool removed = false;
      // the answer only says whether to go on: a refused series is said by the step
      (void)DoCollapseSeries(h.Group, h.Series, removed);
      break;
    }
    default: Alert::OK("The selection in the tree must be a series, group, or root!"); break;
  }
  ProcessFinish(saved, cursor);
}

namespace {

// How many samples of a trace go through the scratch area at once: what the
// loader reads in one call and what the writer converts in one call.
int32_t PieceOf(const TraceRecord* trace) {
  const StimBase::StateRecord& state = StimBase::State;
  const int32_t bpp = std::max(1, DataFile::BytesPerPoint(trace->DataFormat));
  return std::max(1, std::min(state.MaxSamplePoints, state.ScratchSize / bpp));
}

// The stored samples of the whole trace as values (its data factor applied,
// none of the display's corrections), read piece by piece into values.
bool LoadStoredValues(SweepRecord* sweep, const TraceRecord* trace, std::vector<float>& values) {
  const int32_t n = trace->DataPoints;
  values.assign(static_cast<size_t>(std::max(n, 0)), 0.0f);
  const int32_t piece = PieceOf(trace);
  for (int32_t first = 0; first < n; first += piece) {
    const int32_t count = std::min(piece, n - first);
    TraceRecord part = *trace;
    part.DataPtr = values.data() + first;
    part.DataOwned = nullptr;
    part.DataCapacity = count * static_cast<int32_t>(sizeof(float));
    if (!DataFile::LoadRawTrace(sweep, &part, nullptr, count, first, false, true) || part.DataCount != count) {
      return false;
    }
  }
  return true;
}

// Writes values over the trace's stored samples, each piece at its own
// position in the data file.
bool StoreValuesInPlace(TraceRecord* trace, std::vector<float>& values) {
  const int32_t n = std::min(trace->DataPoints, static_cast<int32_t>(values.size()));
  const int32_t bpp = DataFile::BytesPerPoint(trace->DataFormat);
  const int32_t piece = PieceOf(trace);
  uint32_t checksum = 0;
  TraceRecord part = *trace;
  for (int32_t first = 0; first < n; first += piece) {
    part = *trace;
    part.DataPtr = values.data() + first;
    part.DataOwned = nullptr;
    part.DataCount = std::min(piece, n - first);
    part.DataOffset = trace->DataOffset + first * bpp;
    part.LoadedFactor = trace->DataFactor;
    part.WorkReals[0] = 0.0;
    if (!DataFile::StoreTrace(&part, true, true, true)) return false;
    checksum += part.DataChecksum;
  }
  trace->DataKind = part.DataKind;
  trace->InterleaveSize = 0;
  trace->InterleaveSkip = 0;
  trace->DataChecksum = checksum;
  return true;
}

// The deconvolution works on a series only; else the Notebook says so.
bool TargetIsSeries() {
  TreeHandle& h = H();
  TreeTools::GetRelatives(h, h.Target);
  if (h.TargetLevel == 2) return true;
  TermIO::WriteLine("SeriesLevel must be selected in Data Tree");
  return false;
}

}  // namespace

bool Deconvolute(float factor, int32_t position) {
  if (!TargetIsSeries()) return false;
  TreeHandle& h = H();
  const float f = std::clamp(factor, 0.001f, 0.999f);
  TermIO::WriteString("Deconvolution Factor = ");
  TermIO::WriteReal(f, 20, 10);
  TermIO::WriteLn();
  SECMBase::DeconvFactor = f;
  bool saved = false;
  int32_t cursor = 0;
  if (!ProcessPrepare(saved, cursor, false)) return false;
  GroupRecord* sourceGroup = h.Group;
  SeriesRecord* source = h.Series;
  GroupRecord* used = nullptr;
  SeriesRecord* copy = nullptr;
  bool ok = CreateSeriesAndSweep(sourceGroup, source, "", true, used, copy, true, false, false);
  // The copy's samples: byte copies of the source's, replaced below.
  for (int32_t w = 1; ok && w <= Tree::Entries(copy); ++w) {
    for (int32_t t = 1; ok && t <= Tree::Entries(Tree::Get(copy, w)); ++t) {
      auto* made = static_cast<TraceRecord*>(Tree::Get(Tree::Get(copy, w), t));
      const auto* from = static_cast<const TraceRecord*>(Tree::Get(Tree::Get(source, w), t));
      int32_t at = made->InTempFile ? DataTempFile::GetWritePos() : h.WritePos;
      const int32_t destination = at;
      made->DataOffset = from->DataOffset;
      ok = DataFile::CopyTrace(made, !SysLib::IsLittleEndian(), at, DataFile::GetCurrFileHandle(from),
                               DataFile::GetCurrFileHandle(made));
      made->DataOffset = destination;
      if (ok && !made->InTempFile) h.WritePos = at;
    }
  }
  // A copy the disk refused (the user has been told) is not kept: its
  // traces would name places that hold none of their samples, and that a
  // later command fills with its own.
  if (!ok && copy != nullptr) {
    RemoveMade(copy, nullptr);
    copy = nullptr;
  }
  std::vector<float> work, result;
  if (ok) {
    TermIO::WriteLine(Strings::CStr::Z(source->Label));
    auto* first = static_cast<SweepRecord*>(Tree::Get(source, 1));
    auto* firstTrace = first != nullptr ? static_cast<TraceRecord*>(Tree::Get(first, position)) : nullptr;
    // A position past the sweep's traces is refused as a trace of another
    // format is: with a word, not as a copy that silently holds raw data.
    if (firstTrace == nullptr || firstTrace->DataFormat != DataFile::FormatReal32) {
      TermIO::WriteLine("Wrong Data Format");
      ok = false;
    } else if (source->ScanParams.Byte6 != 0) {
      TermIO::WriteLine("Alternate Scan");
    }
  }
  if (ok) {
    // The source's stored samples of the whole trace, not the display's
    // page of corrected values: the copy keeps the source's zero offset,
    // factor and layout, so it must hold samples of the same kind, each at
    // its own position.
    const int32_t sweeps = source->NumberSweeps > 0 ? source->NumberSweeps : Tree::Entries(source);
    for (int32_t i = 1; ok && i <= sweeps; ++i) {
      auto* fromSweep = static_cast<SweepRecord*>(Tree::Get(source, i));
      auto* toSweep = static_cast<SweepRecord*>(Tree::Get(copy, i));
      auto* from = fromSweep != nullptr ? static_cast<TraceRecord*>(Tree::Get(fromSweep, position)) : nullptr;
      auto* to = toSweep != nullptr ? static_cast<TraceRecord*>(Tree::Get(toSweep, position)) : nullptr;
      if (from == nullptr || to == nullptr) break;
      if (!LoadStoredValues(fromSweep, from, work)) break;
      const int32_t n = std::min(static_cast<int32_t>(work.size()), to->DataPoints);
      result.assign(static_cast<size_t>(n), 0.0f);
      const bool forward = i % 2 == 1;
      float prev = n > 0 ? work[static_cast<size_t>(forward ? 0 : n - 1)] : 0.0f;
      for (int32_t k = 0; k < n; ++k) {
        const int32_t j = forward ? k : n - 1 - k;
        const float x = work[static_cast<size_t>(j)];
        const float numerator = x - f * prev;
        result[static_cast<size_t>(j)] = static_cast<float>(static_cast<double>(numerator) / (1.0 - static_cast<double>(f)));
        prev = x;
      }
      // What the display held of the copy is stale now.
      DataFile::DeallocateTrace(to);
      if (!StoreValuesInPlace(to, result)) ok = Fail("Storing traces failed.");
    }
  }
  ProcessFinish(saved, cursor);
  return ok;
}

void DeconvoluteSeries() {
  // The level first: the parameters are asked for a series only.
  if (!TargetIsSeries()) return;
  float factor = SECMBase::DeconvFactor;
  int32_t position = 1;
  if (!InputDialog::Two("Deconvolution Parameters:", "     Factor (0-1)", &factor, InputDialog::KindReal32,
                        "     Trace", &position, InputDialog::KindInt32)) {
    return;
  }
  // Every stop is said by Deconvolute in the Notebook; the copy made so far stays.
  (void)Deconvolute(factor, position);
}

// ---- zero offset ----

double ZeroLeftBound = 0.1;
double ZeroRightBound = 0.9;
int32_t ZeroSegment = 0;
int32_t ZeroTrace = 1;

namespace {

bool ComputeZeroTrace(GroupRecord*, SeriesRecord*, SweepRecord* sweep, TraceRecord* trace, void*) {
  if (Unmarked(trace) || !Display::IsVisible(trace) || trace->TraceCount != ZeroTrace || trace->DataFirst != 0) {
    return true;
  }
  StimulationRecord* stimulation = StimulationOf(sweep);
  // A lock-in or chirp trace keeps its zero segment in the entry that made
  // it, not in the input it was computed from.
  ChannelRecord* channel = nullptr;
  if (stimulation != nullptr) {
    channel = LockIn::IsLockInTrace(trace) || ChirpCalls::IsChirpTrace(trace)
                  ? LockIn::GetSelfChannel(trace, stimulation)
                  : StimDecode::GetTraceADSource(trace, stimulation);
  }
  if (channel == nullptr) return true;
  const int32_t segment = ZeroSegment != 0 ? ZeroSegment : channel->ZeroSegment;
  if (segment > 0) {
    VectorUt::ComputeZeroData(sweep, trace, stimulation, segment, ZeroLeftBound, ZeroRightBound);
    channel->ZeroSegment = segment;
  } else {
    trace->ZeroOffset = 0.0;
  }
  return true;
}

bool ComputeZeroSweep(GroupRecord* group, SeriesRecord* series, SweepRecord* sweep, void*) {
  Mouse::SetWaitOrWatchCursor();
  // The traces' walk ends only at the user's stop, which ends the series' walk as well.
  if (DisplaySweep(group, series, sweep)) (void)ForAll::InSweep(group, series, sweep, &ComputeZeroTrace, nullptr, false);
  return true;
}

bool ComputeZeroSeries(GroupRecord* group, SeriesRecord* series, void*) {
  MoveSelection(group, series, 2);
  return ForAll::InSeries(group, series, &ComputeZeroSweep, nullptr);
}

bool ComputeZeroGroup(GroupRecord* group, void*) {
  MoveSelection(H().Root, group, 1);
  return ForAll::InGroup(group, &ComputeZeroSeries, nullptr);
}

// The first entry out of range, or nil.
const char* ZeroEntryError(int16_t trace, int16_t left, int16_t right) {
  if (trace < 1) return "Index of Target Trace must be >= 1 !";
  if (trace > 32) return "Index of Target Trace must be <= 32 !";
  if (left < 0) return "Left bound must be >= 0 % !";
  if (left >= 100) return "Left bound must be <= 99 % !";
  if (right <= 0) return "Right bound must be >= 1 % !";
  if (right > 100) return "Right bound must be <= 100 % !";
  if (left >= right) return "Left bound must be < right bound!";
  return nullptr;
}

}  // namespace

void RecomputeZeroOffset() {
  Setup::SettingsRecord& s = Setup::Settings;
  const bool subtractLeak = s.SubtractLeak, subtractZero = s.SubtractZero;
  s.SubtractLeak = false;
  s.SubtractZero = false;
  // The Oscilloscope's loaded samples carry the corrections just switched
  // off (the old zero offset among them): the offsets are taken from the
  // samples as stored, and the display loads again afterwards.
  Display::FlushTraces();
  TreeHandle& h = H();
  TreeTools::GetRelatives(h, h.Target);
  const int32_t level = h.TargetLevel;
  ViveroRootRecord* root = h.Root;
  GroupRecord* group = h.Group;
  SeriesRecord* series = h.Series;
  SweepRecord* sweep = h.Sweep;
  TraceRecord* trace = h.Trace;
  const int32_t cursor = Mouse::GetCursorShape();
  RunControl::StartRunning("computing");
  MoveTreeLevel();
  switch (level) {
    case 0: (void)ForAll::InRoot(root, &ComputeZeroGroup, nullptr); break;  // ends only at the user's stop
    // The walks answer only whether to go on: a sweep that cannot be read is
    // said by the display, and the steps themselves cannot fail.
    case 1: (void)ComputeZeroGroup(group, nullptr); break;  // each step says what stopped it
    case 2: (void)ComputeZeroSeries(group, series, nullptr); break;  // each step says what stopped it
    case 3: (void)ComputeZeroSweep(group, series, sweep, nullptr); break;  // each step says what stopped it
    case 4:
      // the step cannot fail: it answers TRUE to go on
      if (Display::Trace(group, series, sweep, trace, true)) (void)ComputeZeroTrace(group, series, sweep, trace, nullptr);
      break;
    default: break;
  }
  s.SubtractLeak = subtractLeak;
  s.SubtractZero = subtractZero;
  Display::FlushTraces();
  Display::Wipe();
  MoveLeft(level);
  RunControl::StopRunning();
  Mouse::SetCursorShape(cursor);
}

void ZeroOffset() {
  if (!TargetHasMarks()) return;
  int16_t trace = static_cast<int16_t>(ZeroTrace);
  int16_t left = static_cast<int16_t>(std::lround(ZeroLeftBound * 100.0));
  int16_t right = static_cast<int16_t>(std::lround(ZeroRightBound * 100.0));
  int16_t segment = static_cast<int16_t>(ZeroSegment);
  for (;;) {
    if (!InputDialog::Four("Recompute zero offset of visible traces:", "target trace (1..32)", &trace,
                           InputDialog::KindInt16, "left bound [%] (0..99)", &left, InputDialog::KindInt16,
                           "right bound [%] (1..100)", &right, InputDialog::KindInt16, "segment (0 = use zero seg.)",
                           &segment, InputDialog::KindInt16)) {
      return;
    }
    const char* error = ZeroEntryError(trace, left, right);
    if (error == nullptr) break;
    Alert::OK(Strings::CStr::Z(error));
  }
  ZeroLeftBound = left * 0.01;
  ZeroRightBound = right * 0.01;
  ZeroSegment = segment;
  ZeroTrace = trace;
  RecomputeZeroOffset();
}
// ---- trace import and export ----

char ImportFileName[256] = {};
char ExportFileName[256] = {};

namespace {

void Message(const char* text, bool alert) {
  if (alert) {
    Alert::OK(Strings::CStr::Z(text));
  } else {
    TermIO::WriteAlertLine(Strings::CStr::Z(text));
  }
}

// The trace's slot-0 buffer and the file open for reading.
bool StartReading(Strings::CStr path, TraceRecord* trace, bool alert, float*& buffer, IOBase::ByteFile& file) {
  int32_t bytes = 0;
  bool same = false;
  if (!TempBuffer::Get(trace, 0, buffer, bytes, same)) return false;
  if (!IOBytes::Open(path, nullptr, IOBase::OpenRead | IOBase::OpenShared, file)) {
    DataFile::IOError("Error opening file", alert);
    return false;
  }
  return true;
}

// The export's file: the last one, or "trace" beside the data file.
bool ChooseFile(const char* prompt, const char* extension, const char* name, bool existing) {
  char(&path)[256] = existing ? ImportFileName : ExportFileName;
  CheckFilename(path, name);
  return FileIO::SelectFile(Strings::Str(path, 256), Strings::CStr::Z(prompt), Strings::CStr::Z(extension),
                            existing ? 1 : 0, false);
}

}  // namespace

void CheckFilename(char (&path)[256], const char* name) {
  if (path[0] != 0) return;
  std::string folder;
  const TreeHandle& h = H();
  if (h.DataFileName[0] != 0) {
    const std::string data = h.DataFileName;
    const size_t slash = data.find_last_of('/');
    if (slash != std::string::npos) folder = data.substr(0, slash + 1);
    if (FileIO::IsHidden(Strings::CStr::Of(folder), false)) folder.clear();
  }
  Strings::AssignStd(path, folder + name);
}

bool StoreImportedTrace(TraceRecord* trace, float* buffer, bool alert) {
  bool saved = false;
  DialogUt::BlockAsyncUpdates(saved);
  float* const kept = trace->DataPtr;
  const int32_t keptCount = trace->DataCount;
  trace->DataPtr = buffer;
  trace->DataCount = trace->DataPoints;
  trace->YRangeKnown = false;
  DataFile::GetTraceYrange(trace, buffer, trace->DataPoints);
  const bool ok = DataFile::StoreTrace(trace, true, alert, true);
  trace->DataPtr = kept;
  trace->DataCount = keptCount;
  Display::FlushTrace(trace->TraceCount);
  DialogUt::RestoreAsyncUpdates(saved);
  return ok;
}

// Binary files and waves hold 32-bit reals as they are: the bytes of a NaN
// or an infinity name no sample (a 16-bit trace would store them as 0 or as
// its largest value), and the trace is left as it was.
bool EverySampleAValue(const float* buffer, int32_t n, bool alert) {
  for (int32_t i = 0; i < n; ++i) {
    if (std::isfinite(buffer[i])) continue;
    Message(("Conversion error in value " + std::to_string(i + 1)).c_str(), alert);
    return false;
  }
  return true;
}

bool ImportTraceFromASCIIFile(Strings::CStr path, TraceRecord* trace, bool alert) {
  float* buffer = nullptr;
  IOBase::ByteFile file;
  if (trace == nullptr || !StartReading(path, trace, alert, buffer, file)) return false;
  bool complete = true;
  for (int32_t i = 1; i <= trace->DataPoints; ++i) {
    char line[226] = {};
    int32_t length = 225;
    if (!IOBytes::ReadLine(file, length, line)) {
      if (IOFiles::GetError() == -39) {
        Message("File has fewer points than Trace", alert);
      } else {
        DataFile::IOError("Error reading file", alert);
      }
      complete = false;
      break;
    }
    line[std::clamp(length, 0, 225)] = 0;
    double value = 0.0;
    // "NaN", "Inf" and numbers beyond the range of a 32-bit value convert as
    // text but name no sample: the trace's format would store them as its
    // largest value, or as 0.
    if (line[0] == 0 || Encode::Engineering(Strings::CStr::Z(line), value) != -1 ||
        !std::isfinite(static_cast<float>(value))) {
      Message(("Conversion error in line " + std::to_string(i)).c_str(), alert);
      complete = false;
      break;
    }
    buffer[i - 1] = static_cast<float>(value);
  }
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  return complete && StoreImportedTrace(trace, buffer, alert);
}

bool ImportTraceFromBinaryFile(Strings::CStr path, TraceRecord* trace, bool alert) {
  float* buffer = nullptr;
  IOBase::ByteFile file;
  if (trace == nullptr || !StartReading(path, trace, alert, buffer, file)) return false;
  const int32_t wanted = trace->DataPoints * 4;
  int32_t count = wanted;
  const bool read = IOBytes::Read(file, count, buffer);
  const int16_t error = IOFiles::GetError();
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  if (!read || count < wanted) {
    if (!read && error != -39) {
      DataFile::IOError("Error reading file", alert);
    } else {
      Message("File has fewer points than Trace", alert);
    }
    return false;
  }
  return EverySampleAValue(buffer, trace->DataPoints, alert) && StoreImportedTrace(trace, buffer, alert);
}

bool ImportTraceFromWave(Strings::CStr path, TraceRecord* trace, bool alert) {
  float* buffer = nullptr;
  IOBase::ByteFile file;
  if (trace == nullptr || !StartReading(path, trace, alert, buffer, file)) return false;
  int32_t points = 0;
  const int32_t result = IgorBinary::ReadIgorData(file, buffer, IgorBinary::TypeReal4, trace->DataPoints, points);
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  switch (result) {
    case 0: break;
    case -4: Alert::OK("Parameter error reading IGOR-wave"); return false;
    case -3: Message("This IGOR-wave is not of type 4-byte real (float)", alert); return false;
    case -2: Alert::OK("This IGOR-wave has an unknown data format"); return false;
    case -1: Alert::OK("This IGOR-wave has an unknown format"); return false;
    default: DataFile::IOError("Error reading wave", alert); return false;
  }
  if (points < trace->DataPoints) {
    Message("Wave has fewer points than Trace", alert);
    return false;
  }
  return EverySampleAValue(buffer, trace->DataPoints, alert) && StoreImportedTrace(trace, buffer, alert);
}

void ImportTrace(int32_t format) {
  const TreeHandle& h = H();
  if (!FileOpen()) {
    Alert::OK("No open data file!");
    return;
  }
  if (!h.Writable) {
    Alert::OK("File is read-only!");
    return;
  }
  TreeTools::GetRelatives(H(), H().Target);
  TraceRecord* trace = h.Trace;
  if (h.TargetLevel != 4 || trace == nullptr) {
    Alert::OK("The selection in the Replay window is not a Trace!");
    return;
  }
  if (trace->DataPoints > StimBase::State.MaxSamplePoints) {
    Alert::OK("Number of data cannot be > Max. Sample Points!");
    return;
  }
  switch (format) {
    case 1:
      // alert set: a file that cannot be read is reported by the import
      if (ChooseFile("ASCII-Trace file", ".asc", "trace", true)) (void)ImportTraceFromASCIIFile(Strings::CStr::Z(ImportFileName), trace, true);
      break;
    case 2:
      // alert set: a file that cannot be read is reported by the import
      if (ChooseFile("binary Trace file", ".bin", "trace", true)) (void)ImportTraceFromBinaryFile(Strings::CStr::Z(ImportFileName), trace, true);
      break;
    case 3: {
      char extension[16] = {};
      IgorBinary::AppendWaveExtension(extension, Setup::Settings.IgorOS == 1);
      // alert set: a file that cannot be read is reported by the import
      if (ChooseFile("IGOR-wave", extension, "trace", true)) (void)ImportTraceFromWave(Strings::CStr::Z(ImportFileName), trace, true);
      break;
    }
    default: TermIO::WriteAlertLine("unknown import format"); return;
  }
  if (Setup::Settings.FileFlush != 0) FileIO::ReplaceTrace(trace);
  Display::Erase(true, true);
  Display::LastTrace();
}

double TemplateFactor(const TraceRecord* trace) {
  const uint8_t kind = StimBase::ProgramKind;
  if ((kind == 0 || kind == 1) && (trace->DataKind & 8u) != 0) return 999999999.9999996;
  return 1.0;
}

bool WriteASCIITraceFile(Strings::CStr path, const float* values, int32_t count) {
  return FileIO::WriteChosenFile(path, [&](IOBase::ByteFile& file) {
    for (int32_t i = 0; i < count; ++i) {
      char line[32] = {};
      Decode::Scientific(static_cast<double>(values[i]), line, 14);
      int32_t length = static_cast<int32_t>(std::strlen(line));
      if (!IOBytes::WriteLine(file, length, line)) return false;
    }
    return true;
  });
}

bool WriteBinaryTraceFile(Strings::CStr path, const float* values, int32_t count, double factor) {
  std::vector<float> scaled;
  if (factor != 1.0) {
    scaled.resize(static_cast<size_t>(std::max(count, 0)));
    VectorReal::Scale(values, scaled.data(), count, factor, 0.0);
    values = scaled.data();
  }
  // Little-endian 32-bit reals, whatever the machine.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(count, 0)) * 4);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t word = 0;
    std::memcpy(&word, &values[i], 4);
    for (int32_t b = 0; b < 4; ++b) bytes[static_cast<size_t>(4 * i + b)] = static_cast<uint8_t>(word >> (8 * b));
  }
  return FileIO::WriteChosenFile(path, [&](IOBase::ByteFile& file) {
    int32_t n = static_cast<int32_t>(bytes.size());
    return IOBytes::Write(file, n, bytes.data()) && n == static_cast<int32_t>(bytes.size());
  });
}

bool WriteWaveTraceFile(Strings::CStr path, const TraceRecord* trace, const float* values, int32_t count) {
  std::string name = Strings::ToStd(path);
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.size() > 32) name.resize(32);
  char wave[40] = {};
  Strings::AssignStd(wave, name);
  IgorBinary::CheckWaveName(wave);
  // The wave module puts the file in place whole or not at all, without a
  // word: a wave it could not write is said here, as the other files are.
  if (IgorBinary::WriteWave(values, count, IgorBinary::FormatReal32, IgorBinary::FormatReal32, false,
                            Setup::Settings.IgorOS == 1, trace->XInterval, Strings::CStr::Z(trace->XUnit),
                            Strings::CStr::Z(trace->YUnit), wave, path, false)) {
    return true;
  }
  Alert::IOError("Error writing file");
  return false;
}

void ExportTrace(int32_t format) {
  if (!FileOpen()) {
    Alert::OK("No open data file!");
    return;
  }
  TreeHandle& h = H();
  TreeTools::GetRelatives(h, h.Target);
  if (h.TargetLevel != 4 || h.Trace == nullptr) {
    Alert::OK("The selection in the Replay window is not a Trace!");
    return;
  }
  int32_t first = 0, count = 0;
  if (!ExportCalls::GetDataOffsets(h.Series, h.Sweep, h.Trace, first, count)) {
    Alert::OK("There are no data to export");
    return;
  }
  const float* values = h.Trace->DataPtr + first;
  switch (format) {
    case 1:
      // the file layer's alert says a file that could not be written
      if (ChooseFile("ASCII Trace file", ".asc", "trace", false)) (void)WriteASCIITraceFile(Strings::CStr::Z(ExportFileName), values, count);
      break;
    case 2:
      // the file layer's alert says a file that could not be written
      if (ChooseFile("binary Trace file", ".bin", "trace", false)) (void)WriteBinaryTraceFile(Strings::CStr::Z(ExportFileName), values, count, 1.0);
      break;
    case 3:
      // a wave that cannot be written is reported by the writer
      if (ChooseFile("IGOR-wave", ".ibw", "wave", false)) (void)WriteWaveTraceFile(Strings::CStr::Z(ExportFileName), h.Trace, values, count);
      break;
    case 4:
      if (ChooseFile("Template file", ".tpl", "trace", false)) {
        // the file layer's alert says a file that could not be written
        (void)WriteBinaryTraceFile(Strings::CStr::Z(ExportFileName), values, count, TemplateFactor(h.Trace));
      }
      break;
    default: TermIO::WriteAlertLine("unknown export format"); break;
  }
}

void InstallReplayRoute() {
  ReplayRoute::SetProcs(ReplayRoute::Procs{
      .DisplayOnlineSweep = DisplayOnlineSweep,
      .DisplaySweep = DisplaySweep,
      .DisplaySeries = DisplaySeries,
      .ShowTarget = ShowTarget,
      .ShowSelection = ShowSelection,
      .UpdateParameters = UpdateParameters,
      .Target = ShowVivero::Target,
      .FileOpenedOrMerged = FileOpenedOrMerged,
      .FileOpened = FileOpened,
      .FileClosed = FileClosed,
      .ScaleDialogPos = ScaleDialogPos,
      .NewSelection = NewSelection,
      .MoveTreeLevel = MoveTreeLevel,
      .MoveLeft = MoveLeft,
      .MoveSelection = MoveSelection,
      .ResetSelection = ResetSelection,
      .UpdateTreeWindow = UpdateTreeWindow,
      .TargetHasMarks = TargetHasMarks,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  InstallReplayRoute();
  TreeTools::ModuleInit();
  ForAll::ModuleInit();
  TreeDialog::ModuleInit();
  InitModules();
}

}  // namespace TreeProcs
