// TreeTools: see TreeTools.h.
#include "records/TreeTools.h"

#include <bit>
#include <cstring>

#include "base/Buffer.h"
#include "base/Bytes.h"
#include "base/Checksum.h"
#include "base/Decode.h"
#include "base/IOBytes.h"
#include "base/LogUtil.h"
#include "base/RealTime.h"
#include "hooks/ExperimentCalls.h"
#include "records/Stim.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/Vivero.h"
#include "records/ViveroFile.h"
#include "ui/windows/Alert.h"
#include "hooks/ChirpCalls.h"
#include "hooks/LockInCalls.h"
#include "config/Setup.h"
#include "ui/windows/TermIO.h"
#include "hooks/ReplayRoute.h"

namespace TreeTools {

namespace {

// Traces sit at level 4 of the data tree, so a walk bounded by 5 takes in every level from the
// target down to the traces.
constexpr int32_t kMaxDepth = 5;

// Entries count from 1, as the loops in this module do. The cast is unchecked, so T has to be the
// record type one level below node.
template <typename T>
T* Child(const void* node, int32_t n) {
  return static_cast<T*>(Tree::Get(node, n));
}

// Tree::Error holds the reason for a failed tree operation, so this belongs right after the
// failing call, before another one can replace the text.
void ShowTreeError() { Alert::OK(Tree::Error); }

}  // namespace

// ---- handle ----

void ClearTreeHandle(TreeHandle& handle) {
  LogUtil::WriteToLog(" TreeTools.ClearTreeHandle: OnlinePlotRoot -> NIL");
  // Wipes the pointers without releasing anything they point to; a handle that still owns trees or
  // open files has to go through DeleteTrees, which ends with this call.
  std::memset(static_cast<void*>(&handle), 0, sizeof(handle));
  // The two file records are assigned afresh after the wipe, so they start from their own default
  // state and not from plain zero bytes.
  handle.DataFileRec = IOBase::ByteFile{};
  handle.TempFileRec = IOBase::ByteFile{};
  handle.FileState = true;
  handle.FileKind = 2;
  handle.ViewReset = true;
  handle.ViewRedraw = true;
}

// Builds the trees in a fixed order and stops at the first failure. A false result leaves the
// trees made so far in the handle, except an amplifier tree whose root could not be made;
// DeleteTrees shuts down every tree held there.
bool CreateTrees(TreeHandle& handle) {
  // 1-2: the data tree and its root.
  handle.ViveroTree = Tree::Define("ViveroBuf.KD", Vivero::Levels, Vivero::RamSizes, ViveroFile::FileSizes,
                                   ViveroFile::FileToRam, ViveroFile::RamToFile, ViveroFile::RecordInit);
  if (handle.ViveroTree == nullptr) {
    ShowTreeError();
    return false;
  }
  Tree::SetImageToRam(handle.ViveroTree, ViveroFile::ImageToRam);
  // A null parent makes the new node the root of the tree; the groups added later hang below it.
  auto* root = static_cast<ViveroRootRecord*>(Tree::Create(handle.ViveroTree, nullptr));
  if (root == nullptr) return false;
  handle.ViveroRoot = root;
  root->Version = 1000;
  root->NodeFlags = 0;
  root->StartTime = RealTime::GetTime();
  root->MaxSamplePoints = StimBase::State.MaxSamplePoints;
  root->UpgradeFlags = 7;
  Strings::Assign(root->VersionName, StimBase::TextVersion);

  // 3: the first group.
  GroupRecord* group = nullptr;
  // Count 0 lets AddGroup number the group itself. The tree has only its root here, so no earlier
  // group exists, and the new one gets GroupCount 1 from the root's entry count.
  if (!AddGroup(handle.ViveroTree, root, group, Setup::Settings.ExpNumber, 0)) {
    Alert::OK("Cannot create new Group !");
    return false;
  }
  handle.Group = group;
  // The new group becomes the selection. Target and TargetLevel have to change together, because
  // the show and mark walks take the node from one and its level from the other.
  handle.SelectAnchor = group;
  handle.Target = group;
  handle.Root = root;
  handle.Series = nullptr;
  handle.Sweep = nullptr;
  handle.Trace = nullptr;
  handle.Stimulation = nullptr;
  handle.TargetLevel = 1;

  // 4: the stimulus tree.
  handle.StimTree = Tree::Define("StimBuf.KD", Stim::Levels, Stim::RamSizes, StimFile::FileSizes,
                                 StimFile::FileToRam, StimFile::RamToFile, StimFile::RecordInit);
  if (handle.StimTree == nullptr) {
    ShowTreeError();
    return false;
  }
  Tree::SetImageToRam(handle.StimTree, StimFile::ImageToRam);
  handle.StimRoot = static_cast<StimRootRecord*>(Tree::Create(handle.StimTree, nullptr));
  if (handle.StimRoot == nullptr) return false;
  ExperimentCalls::FillDefaultStimRoot(handle.StimRoot);

  // 5: the analysis-plot tree.
  LogUtil::WriteToLog("TreeTools.CreateTrees: create \"OnlinePlot\" tree");
  handle.OnlinePlotTree =
      Tree::Define("OnlinePlotBuf.KD", 3, ExperimentCalls::OnlineRamSizes(), ExperimentCalls::OnlineFileSizes(),
                   ExperimentCalls::OnlineFileToRam, ExperimentCalls::OnlineRamToFile,
                   ExperimentCalls::OnlineRecordInit);
  if (handle.OnlinePlotTree == nullptr) {
    ShowTreeError();
    return false;
  }
  handle.OnlinePlotRoot = Tree::Create(handle.OnlinePlotTree, nullptr);
  if (handle.OnlinePlotRoot == nullptr) return false;
  (void)ExperimentCalls::OnlineFillDefaultRoot(handle.OnlinePlotRoot);  // FALSE only for a nil root, checked above

  // 6: the amplifier-state tree.
  if (ExperimentCalls::AmplifierUseStateTree()) {
    if (!ExperimentCalls::DefineAmplTree(handle.AmplTree)) {
      ShowTreeError();
      return false;
    }
    handle.AmplRoot = Tree::Create(handle.AmplTree, nullptr);
    if (handle.AmplRoot == nullptr) {
      // This is the one failure that takes its tree down at once; the other failing steps leave
      // theirs in the handle.
      Tree::Shutdown(handle.AmplTree);
      return false;
    }
    ExperimentCalls::FillDefaultAmplRoot(handle.AmplRoot);
  }

  // 7: the solution tree, only when solutions are used.
  if (Setup::Settings.UseSolutions != 0) {
    if (!ExperimentCalls::DefineSolTree(handle.SolTree)) {
      ShowTreeError();
      return false;
    }
    handle.SolRoot = Tree::Create(handle.SolTree, nullptr);
    if (handle.SolRoot == nullptr) return false;
    ExperimentCalls::DefaultSolRoot(handle.SolRoot);
  }

  // 8: the marker tree.
  handle.MarkerTree =
      Tree::Define("MarkerBuf.KD", 2, ExperimentCalls::MarkerRamSizes(), ExperimentCalls::MarkerFileSizes(),
                   ExperimentCalls::MarkerFileToRam, ExperimentCalls::MarkerRamToFile,
                   ExperimentCalls::MarkerRecordInit);
  if (handle.MarkerTree == nullptr) {
    ShowTreeError();
    return false;
  }
  handle.MarkerRoot = Tree::Create(handle.MarkerTree, nullptr);
  if (handle.MarkerRoot == nullptr) return false;
  ExperimentCalls::FillDefaultMarkerRoot(handle.MarkerRoot);

  // 9: the method store.
  char message[256] = {};
  // MethodCreate writes its reason into the local message, so this failure is shown from there and
  // not from Tree::Error.
  if (!ExperimentCalls::MethodCreate(handle.Methods, "Methods.KD", message)) {
    Alert::OK(message);
    return false;
  }

  // 10: the analysis edition needs its analysis tree, which this build lacks.
  if (StimBase::State.AnalysisEdition) return false;
  return true;
}

// Releases everything the handle owns and leaves it as ClearTreeHandle sets it up. Node pointers
// taken from these trees, such as Group or Target, are invalid afterwards, also where a caller has
// kept copies.
void DeleteTrees(TreeHandle& handle) {
  LogUtil::WriteToLog("TreeTools.DeleteTrees");
  if (handle.DataFileRec.isOpen) (void)IOBytes::Close(handle.DataFileRec);  // closed and checked by DataFile::Close; open here only after a reported failure
  if (handle.TempFileRec.isOpen) (void)IOBytes::Close(handle.TempFileRec);  // the file is deleted next: nothing in it is kept
  // Works on the data root, so it has to run while the data tree still stands, before the Shutdown
  // calls below.
  if (handle.ViveroTree != nullptr) ExperimentCalls::DeallocateRoot(handle.ViveroRoot);
  Tree::Shutdown(handle.MarkerTree);
  Tree::Shutdown(handle.OnlinePlotTree);
  Tree::Shutdown(handle.SolTree);
  Tree::Shutdown(handle.AnalysisTree);
  Tree::Shutdown(handle.AmplTree);
  Tree::Shutdown(handle.StimTree);
  Tree::Shutdown(handle.ViveroTree);
  ExperimentCalls::MethodShutdown(handle.Methods);
  // The series the Control window's comment goes to went with the trees.
  if (&handle == &StimBase::State.DataFile) StimBase::State.RecordingSeries = nullptr;
  // Comes last, since the steps above still read the file records, trees and roots from the
  // handle.
  ClearTreeHandle(handle);
}

// ---- adding nodes ----

bool AddGroup(Tree::TreeDescriptor* tree, ViveroRootRecord* root, GroupRecord*& group, int32_t expNumber,
              int32_t count) {
  // The result is cleared first and set only at the very end, so group is null after every false
  // return.
  group = nullptr;
  if (tree == nullptr || root == nullptr) return false;
  // The search can hand back the root itself when there is no group yet; the next line turns that
  // into "no last group", so the root is never treated as a GroupRecord.
  auto* last = static_cast<GroupRecord*>(Tree::SearchLast(root, 1));
  if (static_cast<void*>(last) == static_cast<void*>(root)) last = nullptr;
  // An empty last group is used again instead of adding another empty one. Its label, text,
  // experiment number and matrix sizes are reset below, as for a new group.
  const bool reuse = last != nullptr && Tree::Entries(last) == 0;
  GroupRecord* g = reuse ? last : static_cast<GroupRecord*>(Tree::Create(tree, root));
  if (g == nullptr) return false;
  Strings::Assign(g->Label, "E-");
  // The number follows the prefix, so experiment 12 gives the label "E-12".
  Decode::Integer(expNumber, g->Label, 0);
  g->NodeFlags = 0;
  Strings::Clear(g->GroupText);
  g->ExpNumber = expNumber;
  g->MatrixWidth = 0.0;
  g->MatrixHeight = 0.0;
  // A positive count is taken as it is. Otherwise a new group continues from the last one, so a
  // last GroupCount of 7 gives 8 even when fewer groups are left in the tree, and a reused group
  // keeps the number it had.
  if (count > 0) {
    g->GroupCount = count;
  } else if (!reuse) {
    g->GroupCount = last != nullptr ? last->GroupCount + 1 : Tree::Entries(root);
  }
  if (!reuse && StimBase::State.DataFile.AnalysisTree != nullptr) return false;  // the analysis hook fails
  // A group is level 1 and its series are level 2, so they show from a display depth of 2.
  // AddSeries and InitializeSweep apply the same rule one and two levels further down, with 3 and
  // 4.
  Tree::SetShowChildren(g, Setup::Settings.TreeDisplayDepth >= 2);
  group = g;
  return true;
}

// Creates the series below group and fills in its start values. The user name is copied from the
// settings at this moment, so a later change there does not reach series that already exist.
bool AddSeries(Tree::TreeDescriptor* tree, GroupRecord* group, SeriesRecord*& series, int32_t count) {
  series = static_cast<SeriesRecord*>(Tree::Create(tree, group));
  if (series == nullptr) return false;
  SeriesRecord* s = series;
  s->NodeFlags = 0;
  Strings::Clear(s->Label);
  Strings::Clear(s->Comment);
  s->NumberSweeps = 0;
  s->AmplStateSeries = 0;
  s->Time = 0.0;
  s->PageWidth = 0.0;
  Strings::Clear(s->Method);
  s->MethodTag = 0;
  Strings::Assign(s->UserName, Setup::Settings.UserName);
  if (count > 0) {
    s->SeriesCount = count;
  } else {
    // The new series is already counted here, so entry n is the new one and n - 1 its elder
    // sister. With three entries and a sister numbered 7 the new series gets 8; the first series
    // of a group gets 1.
    const int32_t n = Tree::Entries(group);
    s->SeriesCount = n;
    if (n > 1) s->SeriesCount = Child<SeriesRecord>(group, n - 1)->SeriesCount + 1;
  }
  LockInCalls::InitSeriesParams(s);
  if (StimBase::State.DataFile.AnalysisTree != nullptr) return false;  // the analysis hook fails
  Tree::SetShowChildren(s, Setup::Settings.TreeDisplayDepth >= 3);
  return true;
}

bool AddSweep(Tree::TreeDescriptor* tree, SeriesRecord* series, SweepRecord*& sweep, int32_t count) {
  sweep = static_cast<SweepRecord*>(Tree::Create(tree, series));
  if (sweep == nullptr) return false;
  // Numbers the sweep as AddSeries numbers a series: one more than the sister before it, or 1 for
  // the first. The number is worked out before InitializeSweep, which overwrites the whole record.
  if (count <= 0) {
    const int32_t n = Tree::Entries(series);
    count = n;
    if (n > 1) count = Child<SweepRecord>(series, n - 1)->SweepCount + 1;
  }
  InitializeSweep(sweep, count);
  return true;
}

bool AddTrace(Tree::TreeDescriptor* tree, SweepRecord* sweep, TraceRecord*& trace, int32_t traceID) {
  trace = nullptr;
  if (sweep == nullptr) return false;
  // The search runs before the new trace exists, so only its sisters count. It takes the highest
  // TraceID and not the number of traces, because IDs may have gaps: sisters 1, 2 and 5 give 6,
  // where counting would give 4.
  if (traceID <= 0) {
    int32_t highest = 0;
    for (int32_t i = 1; i <= Tree::Entries(sweep); ++i) {
      const int32_t id = Child<TraceRecord>(sweep, i)->TraceID;
      if (id > highest) highest = id;
    }
    traceID = highest + 1;
  }
  trace = static_cast<TraceRecord*>(Tree::Create(tree, sweep));
  if (trace == nullptr) return false;
  InitializeTrace(trace, traceID);
  return true;
}

// Resets the whole record, so anything a caller stored in the sweep before is lost; fields of its
// own have to be set after this call.
void InitializeSweep(SweepRecord* sweep, int32_t count) {
  if (sweep == nullptr) return;
  *sweep = SweepRecord{};
  sweep->SweepCount = count;
  Tree::SetShowChildren(sweep, Setup::Settings.TreeDisplayDepth >= 4);
}

// Sets a trace to its defaults, again by overwriting the whole record. The ID also ends the label,
// so trace 3 is called "Trace" followed by 3.
void InitializeTrace(TraceRecord* trace, int32_t traceID) {
  if (trace == nullptr) return;
  *trace = TraceRecord{};
  trace->TraceID = traceID;
  Strings::Assign(trace->Label, "Trace");
  Decode::Integer(traceID, trace->Label, 0);
  trace->AverageCount = 1;
  // Decided at compile time by the byte order of the machine; on a big-endian one DataKind keeps
  // the value of the fresh record.
  if constexpr (std::endian::native == std::endian::little) trace->DataKind = 1;
  trace->RecordingMode = 6;
  trace->AmplIndex = 1;
  trace->TimeCourse = true;
  trace->DataFactor = 1.0;
  Strings::Assign(trace->YUnit, "V");
  Strings::Assign(trace->XUnit, "s");
  trace->YRange = 1.0;
  trace->Bandwidth = 1.0e6;
  trace->SealResistance = StimBase::ProgramKind == StimBase::KindPotentiostat ? 1.0 : 0.0;
  // Copied from DataFactor after that has been set, so both factors start out equal.
  trace->LoadedFactor = trace->DataFactor;
}

// ---- relatives and labels ----

void GetRelatives(TreeHandle& handle, void* node) {
  // Fills the handle's current root, group, series, sweep and trace from one node: ancestors above
  // it, first children below it. Without a tree view nothing changes, so the former selection
  // stays.
  if (handle.TreeView == nullptr) return;
  handle.TargetLevel = node == nullptr ? 0 : Tree::GetLevel(node);
  switch (handle.TargetLevel) {
    case 0:
      handle.Root = static_cast<ViveroRootRecord*>(node);
      handle.Group = Child<GroupRecord>(handle.Root, 1);
      handle.Series = Child<SeriesRecord>(handle.Group, 1);
      handle.Sweep = Child<SweepRecord>(handle.Series, 1);
      handle.Trace = Child<TraceRecord>(handle.Sweep, 1);
      break;
    case 1:
      handle.Group = static_cast<GroupRecord*>(node);
      handle.Root = static_cast<ViveroRootRecord*>(Tree::GetParent(node));
      handle.Series = Child<SeriesRecord>(handle.Group, 1);
      handle.Sweep = Child<SweepRecord>(handle.Series, 1);
      handle.Trace = Child<TraceRecord>(handle.Sweep, 1);
      break;
    // The second argument of GetAncestor is the number of steps up, not a level: from a series the
    // group is 1 step away and the root 2, while from a trace the root is 4 steps away.
    case 2:
      handle.Series = static_cast<SeriesRecord*>(node);
      handle.Group = static_cast<GroupRecord*>(Tree::GetAncestor(node, 1));
      handle.Root = static_cast<ViveroRootRecord*>(Tree::GetAncestor(node, 2));
      handle.Sweep = Child<SweepRecord>(handle.Series, 1);
      handle.Trace = Child<TraceRecord>(handle.Sweep, 1);
      break;
    case 3:
      handle.Sweep = static_cast<SweepRecord*>(node);
      handle.Series = static_cast<SeriesRecord*>(Tree::GetAncestor(node, 1));
      handle.Group = static_cast<GroupRecord*>(Tree::GetAncestor(node, 2));
      handle.Root = static_cast<ViveroRootRecord*>(Tree::GetAncestor(node, 3));
      handle.Trace = Child<TraceRecord>(handle.Sweep, 1);
      break;
    case 4:
      handle.Trace = static_cast<TraceRecord*>(node);
      handle.Sweep = static_cast<SweepRecord*>(Tree::GetAncestor(node, 1));
      handle.Series = static_cast<SeriesRecord*>(Tree::GetAncestor(node, 2));
      handle.Group = static_cast<GroupRecord*>(Tree::GetAncestor(node, 3));
      handle.Root = static_cast<ViveroRootRecord*>(Tree::GetAncestor(node, 4));
      break;
    default:
      TermIO::WriteAlertLine(" ## GetRelatives: illegal Tree Level ## ");
      return;
  }
  // StimIndex is the sweep's 1-based entry below the stimulus root, so this depends on Sweep
  // having been set by the switch above.
  handle.Stimulation =
      handle.Sweep != nullptr ? Child<StimulationRecord>(handle.StimRoot, handle.Sweep->StimIndex) : nullptr;

  // Cleared before any return below, so a step that fails leaves nulls and never nodes that belong
  // to an earlier selection.
  handle.AnalysisGroup = handle.AnalysisSeries = handle.AnalysisNode3 = nullptr;
  handle.AnalysisNode4 = handle.AnalysisSweep = handle.AnalysisNode6 = nullptr;
  if (handle.AnalysisRoot == nullptr) return;
  // The analysis nodes are found by position: the group's entry number in the data tree picks the
  // analysis group, and likewise for series and sweep. This holds only while both trees keep the
  // same order.
  handle.AnalysisGroup = Tree::Get(handle.AnalysisRoot, Tree::GetEntry(handle.Group));
  if (handle.AnalysisGroup == nullptr) {
    TermIO::WriteAlertLine(" AGroup Wrong ");
    return;
  }
  if (handle.Series == nullptr) return;
  handle.AnalysisSeries = Tree::Get(handle.AnalysisGroup, Tree::GetEntry(handle.Series));
  if (handle.AnalysisSeries == nullptr) {
    TermIO::WriteAlertLine(" ASeries Wrong ");
    return;
  }
  if (handle.Sweep == nullptr) return;
  // Two further levels lie between the analysis series and its sweeps, and the first child is
  // taken on each. Only then does the sweep's entry number apply.
  handle.AnalysisNode3 = Tree::Get(handle.AnalysisSeries, 1);
  if (handle.AnalysisNode3 == nullptr) return;
  handle.AnalysisNode4 = Tree::Get(handle.AnalysisNode3, 1);
  if (handle.AnalysisNode4 == nullptr) return;
  handle.AnalysisSweep = Tree::Get(handle.AnalysisNode4, Tree::GetEntry(handle.Sweep));
}

// Gives the name and number to display for a node. The caller's level alone decides which record
// type node is cast to, so it has to be the node's real level. The number stays at two blanks for
// the root and for an invalid level.
void IconDovur(void* node, int32_t level, const TreeHandle* handle, Strings::Str name, Strings::Str number,
               bool& isRef) {
  Strings::Assign(number, "  ");
  if (node == nullptr) {
    Strings::Assign(name, "nil");
    return;
  }
  if (handle == nullptr) {
    Strings::Assign(name, "NIL");
    return;
  }
  isRef = false;
  switch (level) {
    case 0:
      Strings::Assign(name, handle->DataFileName);
      if (Strings::Length(name) == 0) Strings::Assign(name, "Root");
      break;
    case 1: {
      auto* g = static_cast<GroupRecord*>(node);
      Strings::Assign(name, g->Label);
      if (Strings::Length(name) == 0) Strings::Assign(name, "Group");
      Decode::Integer(g->GroupCount, number, 0);
      break;
    }
    case 2: {
      auto* s = static_cast<SeriesRecord*>(node);
      // Compares the pointers, so only the very node held in RefSeries counts as the reference,
      // not another series with equal contents.
      isRef = s == handle->RefSeries;
      Strings::Assign(name, s->Label);
      Decode::Integer(s->SeriesCount, number, 0);
      break;
    }
    case 3: {
      auto* s = static_cast<SweepRecord*>(node);
      Strings::Assign(name, s->Label);
      Decode::Integer(s->SweepCount, number, 0);
      break;
    }
    case 4: {
      auto* t = static_cast<TraceRecord*>(node);
      Strings::Assign(name, t->Label);
      Decode::Integer(t->TraceCount, number, 0);
      break;
    }
    default:
      Strings::Assign(name, "invalid");
      break;
  }
}

// Adds the node's path in counts to text, keeping what is there: the third sweep of series 5 in
// group 2 adds "2_5_3", provided those are their stored counts. The numbers come from the records
// and can differ from the entry positions.
void AppendLabel(void* node, Strings::Str text) {
  if (node == nullptr) {
    Strings::Concat(text, "NIL");
    return;
  }
  const int32_t level = Tree::GetLevel(node);
  if (level == 0) {
    Strings::Concat(text, "root");
    return;
  }
  if (level > 4) {
    Strings::Concat(text, "???");
    return;
  }
  // Going up level - 1 steps from any node ends at its group; for a group that is 0 steps, the
  // node itself. The lines below shorten the climb by one for each level.
  auto* group = static_cast<GroupRecord*>(Tree::GetAncestor(node, level - 1));
  Decode::Integer(group->GroupCount, text, 0);
  if (level >= 2) {
    Strings::Concat(text, "_");
    Decode::Integer(static_cast<SeriesRecord*>(Tree::GetAncestor(node, level - 2))->SeriesCount, text, 0);
  }
  if (level >= 3) {
    Strings::Concat(text, "_");
    Decode::Integer(static_cast<SweepRecord*>(Tree::GetAncestor(node, level - 3))->SweepCount, text, 0);
  }
  if (level >= 4) {
    Strings::Concat(text, "_");
    Decode::Integer(static_cast<TraceRecord*>(node)->TraceCount, text, 0);
  }
}

// Finds the stimulus channel, counted from 1, that a trace was recorded from. A stored
// SourceChannel wins; lock-in and chirp traces without one give their DAChannel, and for the
// others the channel is worked out from TraceCount.
int32_t GetSourceChannel(StimulationRecord* stimulation, const TraceRecord* trace) {
  if (stimulation == nullptr || trace == nullptr) return 0;
  if (trace->SourceChannel != 0 || LockInCalls::IsLockInTrace(trace) || ChirpCalls::IsChirpTrace(trace)) {
    return trace->SourceChannel != 0 ? trace->SourceChannel : trace->DAChannel;
  }
  const int32_t channels = Tree::Entries(stimulation);
  int32_t count = 0;
  // Replays the order of the main traces: each written channel with AdcKind 1 to 4 takes one
  // number. If channels 1 and 3 are written and 2 is not, TraceCount 2 leads to channel 3.
  for (int32_t c = 1; c <= channels; ++c) {
    const auto* ch = Child<ChannelRecord>(stimulation, c);
    if (ch->AdcKind >= 1 && ch->AdcKind <= 4 && ch->DoWrite) {
      ++count;
      if (trace->TraceCount == count) return c;
    }
  }
  // The leak traces are numbered after all main traces, so count goes on from the first loop and
  // must not be reset.
  for (int32_t c = 1; c <= channels; ++c) {
    const auto* ch = Child<ChannelRecord>(stimulation, c);
    if (ch->AdcKind != 1 || !ch->DoWrite || (ch->LeakStoreMode != 1 && ch->LeakStoreMode != 2)) continue;
    const int32_t first = count + 1;
    count += 1;
    // Mode 1 takes one number, mode 2 one more for each leak. After two main traces, a channel in
    // mode 2 with NumberLeaks 4 covers the numbers 3 to 7, and a TraceCount of 5 belongs to it.
    if (ch->LeakStoreMode == 2 && stimulation->NumberLeaks > 0) count += stimulation->NumberLeaks;
    if (trace->TraceCount >= first && trace->TraceCount <= count) return c;
  }
  return trace->DAChannel;
}

// ---- marks and show-children ----

namespace {

// Sets the show switch on the handle's target and the levels below it. Target and TargetLevel have
// to agree, since the depth of the walk is counted from that level.
void ShowWalk(TreeHandle& handle, bool show, bool reset) {
  // The procedure never ends the walk.
  (void)Tree::DoInTargetAndChildren(handle.Target, handle.TargetLevel, kMaxDepth, true, true,
                              [show](void* n, int32_t) {
                                Tree::SetShowChildren(n, show);
                                return true;
                              });
  if (reset) ReplayRoute::ResetSelection();
}

// Looks at everything below node but not at node's own mark, which is what SetMark needs to decide
// whether an ancestor may lose its mark.
bool SubtreeUnmarked(void* node) {
  for (int32_t i = 1; i <= Tree::Entries(node); ++i) {
    void* c = Tree::Get(node, i);
    if (Tree::GetMark(c) || !SubtreeUnmarked(c)) return false;
  }
  return true;
}

// The walk counts its depth from TargetLevel even though node is passed in separately, so node has
// to lie on the same level as the handle's target. SetMarkFromLast meets this by passing only the
// target and its sisters.
void MarkWalk(TreeHandle& handle, void* node, bool mark) {
  // SetMark never ends the walk.
  (void)Tree::DoInTargetAndChildren(node, handle.TargetLevel, kMaxDepth, true, true, [mark](void* n, int32_t depth) {
    return SetMark(n, mark, depth);
  });
}

}  // namespace

void ShowChildren(TreeHandle& handle, bool reset) { ShowWalk(handle, true, reset); }
void HideChildren(TreeHandle& handle, bool reset) { ShowWalk(handle, false, reset); }
void ToggleShowAllChildren(TreeHandle& handle, bool reset) {
  // The new state is the opposite of the target's own switch and goes to the whole subtree, so
  // children with mixed states all end up the same.
  ShowWalk(handle, !Tree::GetShowChildren(handle.Target), reset);
}

// Marks or clears one node and carries the change upwards. Levels counts the node itself, so 4 for
// a trace reaches its sweep, series and group, and 1 touches the node alone. The result is always
// true, which keeps MarkWalk going.
bool SetMark(void* node, bool mark, int32_t levels) {
  if (node == nullptr) return true;
  Tree::SetMark(node, mark);
  int32_t remaining = levels - 1;
  void* n = Tree::GetParent(node);
  if (mark) {
    // Ancestors down to level 1; the root is never marked this way.
    for (; remaining > 0 && n != nullptr && Tree::GetLevel(n) >= 1; --remaining, n = Tree::GetParent(n)) {
      Tree::SetMark(n, true);
    }
  } else {
    for (; remaining > 0 && n != nullptr && Tree::GetLevel(n) >= 1; --remaining, n = Tree::GetParent(n)) {
      // An ancestor keeps its mark while anything below it is marked, and the climb can stop there
      // because the higher ones contain that mark too. With two marked traces in a sweep, clearing
      // the first leaves the sweep marked; clearing the second frees the sweep and lets the check
      // go on to the series.
      if (!SubtreeUnmarked(n)) break;
      Tree::SetMark(n, false);
    }
  }
  return true;
}

void MarkAllChildren(TreeHandle& handle, void* node, bool reset) {
  MarkWalk(handle, node, true);
  if (reset) ReplayRoute::ResetSelection();
}

void UnmarkAllChildren(TreeHandle& handle, void* node, bool reset) {
  MarkWalk(handle, node, false);
  if (reset) ReplayRoute::ResetSelection();
}

// Extends a mark or its removal from the nearest earlier sister already in that state up to the
// target. If both switches are set, marking wins; if neither is, nothing happens.
void SetMarkFromLast(TreeHandle& handle, bool reset, bool mark, bool unmark) {
  if (!mark && !unmark) return;
  const bool mode = mark;
  void* target = handle.Target;
  if (target == nullptr) return;
  void* parent = Tree::GetParent(target);
  // Runs backwards from the sister just before the target. With the target at entry 6 and entry 3
  // marked, marking handles 5 and 4, stops at 3, and then does the target. If no sister has the
  // state, the run goes back to entry 1.
  for (int32_t i = Tree::GetEntry(target) - 1; parent != nullptr && i >= 1; --i) {
    void* sister = Tree::Get(parent, i);
    if (Tree::GetMark(sister) == mode) break;
    MarkWalk(handle, sister, mode);
  }
  MarkWalk(handle, target, mode);
  if (reset) ReplayRoute::ResetSelection();
}

bool TargetHasMarks(const TreeHandle& handle) {
  bool found = false;
  // An end of the walk is told by `found`.
  (void)Tree::DoInTargetAndChildren(handle.Target, handle.TargetLevel, kMaxDepth, true, true, [&found](void* n, int32_t) {
    // The first marked node ends the walk, so a later unmarked node cannot overwrite a true
    // result.
    found = Tree::GetMark(n);
    return !found;
  });
  return found;
}

namespace {
// The result is true as soon as one visited trace is flagged InTempFile, and false when no trace
// is visited.
bool TracesInTempfile(const TreeHandle& handle, bool markedOnly) {
  bool found = false;
  // An end of the walk is told by `found`.
  (void)Tree::DoInTargetAndChildren(handle.Target, handle.TargetLevel, 4, !markedOnly, true,
                              [&found](void* n, int32_t depth) {
                                // The depth test has to come first: only nodes at depth 4 are
                                // traces, and the cast would misread any other record.
                                if (depth == 4 && static_cast<TraceRecord*>(n)->InTempFile) found = true;
                                return !found;
                              });
  return found;
}
}  // namespace

bool AllMarkedTargetsAreInTempfile(const TreeHandle& handle) { return TracesInTempfile(handle, true); }
bool AllTargetsAreInTempfile(const TreeHandle& handle) { return TracesInTempfile(handle, false); }

// ---- record checksum rule ----

bool ProcessCRC(Strings::CStr treeName, const int32_t* counters, int32_t level, int32_t checksumOffset,
                int32_t fileSize, void* image, bool write) {
  uint8_t* field = static_cast<uint8_t*>(image) + checksumOffset;
  // The four bytes of the sum have to lie wholly inside the record image; otherwise the record is
  // refused for reading and writing alike, before the field is touched.
  if (checksumOffset < 0 || checksumOffset + 4 > fileSize) return false;
  if (write) {
    if (StimBase::State.GlpMode) {
      // The sum covers the whole image including its own field, so the field is zeroed before
      // summing. The reading side below zeroes it in the same way, or the two sums could not
      // agree.
      std::memset(field, 0, 4);
      const uint32_t sum = Checksum::Sum32(image, fileSize);
      std::memcpy(field, &sum, 4);
    }
    return true;
  }
  uint32_t stored = 0;
  std::memcpy(&stored, field, 4);
  // A stored 0 means the record carries no sum and passes unchecked. When a sum is checked, the
  // field stays zero in the image afterwards, so the caller cannot read the stored value from it.
  if (StimBase::State.GlpMode && stored != 0) {
    std::memset(field, 0, 4);
    if (Checksum::Sum32(image, fileSize) == stored) return true;
    char message[256] = {};
    Strings::Assign(message, "CRC error in \"");
    Strings::Concat(message, treeName);
    Strings::Concat(message, "Tree");
    // Names the damaged record by its path, one counter for each level from the root down, so
    // counters needs at least level + 1 entries.
    for (int32_t l = 0; l <= level; ++l) {
      Strings::Concat(message, "_");
      Decode::Integer(counters[l], message, 0);
    }
    // A read-only login gets the message and a refusal; other users may decide to load the record
    // in spite of the wrong sum.
    if (ExperimentCalls::LoginIsReadOnly()) {
      Alert::OK(message);
      return false;
    }
    Strings::Concat(message, "\". ");
    TermIO::WriteAlertLine(message);
    Strings::Concat(message, Alert::LF);
    Strings::Concat(message, Alert::LF);
    Strings::Concat(message, "Load it anyway?");
    return Alert::Choice(message, "", "No", "Yes", 0) == 3;
  }
  // A nonzero sum gets here only outside GLP mode. Such a record may still be loaded as long as
  // the data file is not writable, since changed data would no longer match its sum.
  if (StimBase::State.DataFile.Writable && stored != 0) {
    Alert::Beep();
    Alert::OK("Files with GLP protection cannot be modified by programs without GLP support.");
    return false;
  }
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a module whose own start-up comes back here returns at once
  // instead of starting the whole chain again.
  done = true;
  Vivero::ModuleInit();
  Stim::ModuleInit();
  Tree::ModuleInit();
  TreeDefs::ModuleInit();
  Alert::ModuleInit();
  ExperimentCalls::AmplifierModuleInit();
  Bytes::ModuleInit();
  Buffer::ModuleInit();
  ChirpCalls::ModuleInit();
  Decode::ModuleInit();
  IOBytes::ModuleInit();
  LockInCalls::ModuleInit();
  ExperimentCalls::LoginModuleInit();
  LogUtil::ModuleInit();
  ExperimentCalls::MarkerProcsModuleInit();
  ExperimentCalls::AmplTreeModuleInit();
  RealTime::ModuleInit();
  Setup::ModuleInit();
  StimBase::ModuleInit();
  StimFile::ModuleInit();
  Strings::ModuleInit();
  TermIO::ModuleInit();
  ViveroFile::ModuleInit();
}

}  // namespace TreeTools
