// OnlineDialog: see OnlineDialog.h.
#include "analysis/editor/OnlineDialog.h"
#include "hooks/OnlineCalls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/sweeps/TempBuffer.h"
#include "acquisition/sweeps/TraceBuffer.h"

#include "analysis/OnlineEntries.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "analysis/OnlineScale.h"
#include "analysis/OnlineTree.h"
#include "analysis/ParametricPlot.h"
#include "analysis/editor/OnlineFill.h"
#include "analysis/editor/OnlineFunction.h"
#include "analysis/editor/OnlineProcs.h"
#include "base/LogUtil.h"
#include "base/LongMath.h"
#include "base/TellTaleFile.h"
#include "config/Setup.h"
#include "display/oscilloscope/CursorUt.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "files/DataFile.h"
#include "files/DataTempFile.h"
#include "files/FileIO.h"
#include "numerics/VectorReal.h"
#include "numerics/equations/ParserDialog.h"
#include "numerics/equations/ParserProcs.h"
#include "numerics/equations/TraceMath.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogUt.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "hooks/ReplayRoute.h"
#include "export/base/ExpBase.h"
#include "stimulus/PgfPool.h"
#include "stimulus/PgfDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace OnlineDialog {

// TRUE while the "Assign", "Duplicate" and "To Pool" buttons stand in place of the file commands.
// EnableOnlineControlItems derives it from the assigned-pool switch and mode 2 together, so it has
// to be called again after either of them changes.
bool AssignedItemsShown = false;
char MethodPanelTitle[64] = "Analysis Methods:  Analysis Pool";
// Bit sets of the graphs placed in analysis window 1 and 2: bit 0 is graph 1, so graphs 1 and 3
// give 1 + 4 = 5. They are working copies for the two rows of boxes. The placement itself is kept
// in the root's GraphWindow array, from which UpdateGraphWin1 and UpdateGraphWin2 compute them
// anew.
uint16_t GraphWin1 = 0, GraphWin2 = 0;

namespace {

// Lets ModuleInit run its body once, however often it is called.
bool initialized = false;

auto& DataFile() { return StimBase::State.DataFile; }
// Both pointers are needed: the lookups walk the root, while creating, copying and deleting nodes
// also take the tree descriptor. Code that calls DataRoot and reads the result tests this first.
bool HasDataCopy() { return DataFile().OnlinePlotTree != nullptr && DataFile().OnlinePlotRoot != nullptr; }
auto* DataRoot() { return static_cast<OnlineRootRecord*>(DataFile().OnlinePlotRoot); }

// The setting is stored as a signed byte and read here as an unsigned one, so a negative value
// such as -1 becomes 255 and falls under the "greater than 3" handling. Mode 2 is the one that
// works on the data file's copy of the analysis; 0, 1 and 3 share the master pool.
uint8_t Mode() { return static_cast<uint8_t>(Setup::Settings.OnlineControl); }

// Methods are numbered from 1. A number outside the pool gives nil instead of failing, so callers
// may pass a remembered number such as MasterMethod that the pool may no longer reach, and may ask
// an empty pool for method 1.
OnlineMethodRecord* MethodAt(const void* root, int32_t n) {
  if (root == nullptr || n < 1 || n > Tree::Entries(root)) return nullptr;
  return static_cast<OnlineMethodRecord*>(Tree::Get(root, n));
}

// Gives 0 without an active method. ActivateAnalysis ignores 0, so the two can be chained without
// a test in between.
int32_t ActiveNumber() { return OnlineBase::OnlineMethod != nullptr ? Tree::GetEntry(OnlineBase::OnlineMethod) : 0; }

std::string Text(Strings::CStr s) { return Strings::ToStd(s); }

// Changes tree and root together so that they match. The active method and function are left alone
// and still point into the previous tree: the caller has to read what it needs from them and then
// set them for the new one.
void Use(Tree::TreeDescriptor* tree, void* root) {
  OnlineBase::OnlinePool = tree;
  OnlineBase::OnlineRoot = static_cast<OnlineRootRecord*>(root);
}

// Forgets the active method when it is the node about to go.
void Forget(const void* method) {
  // This call is made for a method that is not the active one too, and before the node is deleted,
  // while the pointer is still valid. If the active method goes, its function goes with it, so
  // both are cleared; the caller then has to choose another, as CheckMethodExists does.
  if (method != nullptr) OnlineProcs::MethodRecordGoing(method);
  if (method != nullptr && method == OnlineBase::OnlineMethod) {
    OnlineBase::OnlineMethod = nullptr;
    OnlineBase::OnlineFunction = nullptr;
  }
}

void TrimBlanks(Strings::Str s) {
  Strings::TrimLeading(s, ' ');
  Strings::TrimTrailing(s, ' ');
}

}  // namespace

// =========================================================================
// Lookups

void NameToMethod(Strings::CStr name, const void* root, OnlineMethodRecord*& method, int32_t& index) {
  // The outputs are cleared first, so "not found", "no root" and "empty name" look alike to the
  // caller: nil and index 0. With two methods of one name the one with the lower number is found.
  method = nullptr;
  index = 0;
  LogUtil::WriteToLogString("OnlineDialog.NameToMethod", name);
  if (root == nullptr || Strings::Length(name) == 0) return;
  for (int32_t m = 1; m <= Tree::Entries(root); ++m) {
    OnlineMethodRecord* candidate = MethodAt(root, m);
    LogUtil::WriteToLogInt("   Analysis Index", m);
    LogUtil::WriteToLogString("   EntryName", Strings::CStr(candidate->Name));
    if (Strings::EqualCap(Strings::CStr(candidate->Name), name)) {
      method = candidate;
      index = m;
      return;
    }
  }
  LogUtil::WriteToLog("  Method = NIL -> RETURN with Analysis Index 0");
}

// Searches the pool in use, which in mode 2 is the data file's copy and not the loaded analysis.
// The result is the method's number from 1, or 0 when there is none.
int32_t GetAnalysisIndex(Strings::CStr name) {
  LogUtil::WriteToLog("OnlineDialog.GetAnalysisIndex");
  OnlineMethodRecord* method = nullptr;
  int32_t index = 0;
  NameToMethod(name, OnlineBase::OnlineRoot, method, index);
  return index;
}

bool AnalysisFound(Strings::CStr name) { return GetAnalysisIndex(name) > 0; }

// An already active method of that name counts as success without redrawing anything. FALSE leaves
// the active method as it was; it is also the answer when no method is active at all.
bool SelectAnalysis(Strings::CStr name) {
  if (Strings::Length(name) == 0 || OnlineBase::OnlineMethod == nullptr) return false;
  if (Strings::EqualCap(Strings::CStr(OnlineBase::OnlineMethod->Name), name)) return true;
  const int32_t index = GetAnalysisIndex(name);
  if (index == 0) return false;
  ActivateAnalysis(index, false);
  return true;
}

bool ShowAnalysis(Strings::CStr name) {
  if (!SelectAnalysis(name)) return false;
  // Hidden or behind another window, the window would leave the user with
  // a changed method and nothing to see.
  (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
  return true;
}

// Tells whether a sequence of the data file refers to the method. The link is the name alone, so
// renaming a method cuts it. Without a stimulation tree the answer is FALSE, which the callers
// take as "not assigned".
bool MethodInStimTree(Strings::CStr name, StimulationRecord*& sequence) {
  sequence = nullptr;
  const void* root = DataFile().StimRoot;
  if (root == nullptr) return false;
  for (int32_t s = 1; s <= Tree::Entries(root); ++s) {
    auto* candidate = static_cast<StimulationRecord*>(Tree::Get(root, s));
    if (Strings::EqualCap(Strings::CStr(candidate->AnalName), name)) {
      sequence = candidate;
      return true;
    }
  }
  return false;
}

// Makes method n the active one and scrolls the page of four slots so that n lands in slot 1 to 3.
// From offset 0, n = 5 gives offset 2 and slot 3; from offset 4, n = 2 gives offset 0 and slot 2.
// A number outside the pool changes nothing.
void ActivateAnalysis(int32_t n, bool force) {
  LogUtil::WriteToLogInt("OnlineDialog.ActivateAnalysis Index", n);
  if (OnlineBase::OnlineRoot == nullptr || n < 1 || n > Tree::Entries(OnlineBase::OnlineRoot)) return;
  const int32_t oldOffset = OnlineBase::MethodScrollOffset;
  const int32_t oldSlot = OnlineBase::ActiveMethodIndex;
  int32_t offset = oldOffset;
  if (n - offset < 1) {
    offset = n - 2;
  } else if (n - offset >= 4) {
    offset = n - 3;
  }
  if (offset < 0) offset = 0;
  OnlineBase::MethodScrollOffset = offset;
  OnlineBase::ActiveMethodIndex = n - offset;
  // Page and slot can stay the same while the record behind them changes, for example after
  // another pool came into use, so the record is compared as well. The callers pass force after
  // they deleted or switched something, when the comparison alone might not show it.
  if (force || offset != oldOffset || OnlineBase::ActiveMethodIndex != oldSlot ||
      MethodAt(OnlineBase::OnlineRoot, n) != OnlineBase::OnlineMethod) {
    OnlineProcs::SetOnline();
  }
}

// Restores the rule the rest of the window relies on: with a pool in use there is an active
// method, and it has an active function. A missing method or function is created with default
// contents. The first function becomes the active one even if another was active before, so call
// it when the method has changed, not to refresh the display.
void CheckMethodExists() {
  Tree::TreeDescriptor* pool = OnlineBase::OnlinePool;
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  if (pool == nullptr || root == nullptr) return;
  // Kept for the comparison at the end and never read through, since the record may already be
  // gone by now.
  const OnlineFunctionRecord* shown = OnlineBase::OnlineFunction;
  const int32_t shownOffset = OnlineBase::FunctionScrollOffset;
  if (OnlineBase::OnlineMethod == nullptr) {
    OnlineBase::OnlineMethod = MethodAt(root, 1);
    if (OnlineBase::OnlineMethod == nullptr) {
      auto* method = static_cast<OnlineMethodRecord*>(Tree::Create(pool, root));
      if (method == nullptr) return;
      OnlineProcs::FillDefaultMethod(root, method);
      OnlineBase::OnlineMethod = method;
    }
  }
  OnlineMethodRecord* method = OnlineBase::OnlineMethod;
  OnlineBase::OnlineFunction = Tree::Entries(method) > 0 ? static_cast<OnlineFunctionRecord*>(Tree::Get(method, 1)) : nullptr;
  if (OnlineBase::OnlineFunction == nullptr) {
    auto* f = static_cast<OnlineFunctionRecord*>(Tree::Create(pool, method));
    // When a record cannot be created the method ends early and the active function stays nil.
    // That is why the item procedures test F() before they use it.
    if (f == nullptr) return;
    (void)OnlineProcs::FillDefaultFunction(f, 7);  // a function record in hand: only a nil one is refused
    OnlineBase::OnlineFunction = f;
  }
  OnlineBase::ActiveFunctionIndex = 1;
  // The function page starts again with the first function, and the window
  // shows the function that is now the active one: its items would
  // otherwise still show (and edit) the one active before.
  OnlineBase::FunctionScrollOffset = 0;
  if (OnlineBase::OnlineFunction != shown || shownOffset != 0) OnlineProcs::UpdateFunction(true);
}

// Removes the one method of a pool if no sequence names it, so that a real method can take its
// place. A pool with two or more methods is left alone. After TRUE the active method may be nil,
// and the caller has to set it again.
bool DeleteFirstUnassignedMethod(Tree::TreeDescriptor* tree, void* root) {
  if (tree == nullptr || root == nullptr || Tree::Entries(root) != 1) return false;
  OnlineMethodRecord* method = MethodAt(root, 1);
  StimulationRecord* sequence = nullptr;
  if (MethodInStimTree(Strings::CStr(method->Name), sequence)) return false;
  Forget(method);
  void* node = method;
  Tree::Delete(tree, node);
  return true;
}

// Gives the data file's copy the graph placement of the loaded analysis, once. A copy that already
// has a placement keeps it, and a loaded analysis without one has nothing to give. A second call
// therefore returns FALSE.
bool CopyWinNrToAssignedPool() {
  OnlineRootRecord* data = HasDataCopy() ? DataRoot() : nullptr;
  OnlineRootRecord* loaded = OnlineBase::MasterRoot;
  if (data == nullptr || loaded == nullptr || data->GraphWindowsSet || !loaded->GraphWindowsSet) return false;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) data->GraphWindow[g] = loaded->GraphWindow[g];
  data->GraphWindowsSet = true;
  return true;
}

void EnableOnlineControlItems() {
  // State and title are set even while the window is closed; the items follow only when it is
  // open.
  AssignedItemsShown = OnlineBase::UseAssignedPool && Mode() == 2;
  Strings::Assign(MethodPanelTitle, "Analysis Methods: ");
  Strings::Concat(MethodPanelTitle, AssignedItemsShown ? " Assigned Pool" : " Analysis Pool");
  if (!Dialog.open) return;
  // "Assign", "Duplicate" and "To Pool" lie where "Load", "Save" and
  // "Merge" lie: one set or the other is shown ("Delete" goes with the
  // file commands).
  for (int32_t item = 18; item <= 24; ++item) {
    if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(Dialog, item)) {
      // Items 18 to 20 belong to the assigned pool and 21 to 24 to the file commands. With the
      // assigned pool shown, 19 gives true == true and is visible, while 22 gives false == true
      // and is hidden; without it both results turn round.
      it->visible = it->enabled = (item <= 20) == AssignedItemsShown;
    }
  }
  if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(Dialog, 145)) {
    Strings::Assign(Strings::Str(it->text), MethodPanelTitle);
  }
  ModDialog::Update(Dialog);
}

// =========================================================================
// Online control

void SwitchOnlineControl(uint8_t mode) {
  // Changes the mode and, when mode 2 is entered or left, the pool in use as well. The active
  // method is carried over by its name. Between modes 0, 1 and 3 the pool stays, so no forced
  // redraw is asked for. A missing target tree leaves mode and pool as they were.
  const uint8_t current = Mode();
  if (mode == current) return;
  LogUtil::WriteToLog("OnlineDialog.SwitchOnlineControl");
  // An unknown mode is treated as 1. The second call ends at once if 1 is already set.
  if (mode > 3) {
    SwitchOnlineControl(1);
    return;
  }
  bool switched = false;
  if (mode == 2) {
    if (!HasDataCopy()) {
      Alert::OK("OnlineControl: cannot switch - target is NIL");
      return;
    }
    OnlineMethodRecord* active = OnlineBase::OnlineMethod;
    // Noted before the pool changes, while the active method is still a node of the master pool.
    // ResetOnlineControl goes back to this number when the data file has no copy.
    OnlineBase::MasterMethod = ActiveNumber();
    Use(DataFile().OnlinePlotTree, DataFile().OnlinePlotRoot);
    OnlineMethodRecord* found = nullptr;
    int32_t index = 0;
    if (active != nullptr) NameToMethod(Strings::CStr(active->Name), DataRoot(), found, index);
    OnlineBase::OnlineMethod = found;
    OnlineBase::OnlineFunction = nullptr;
    if (found == nullptr) {
      // A placeholder method that no sequence names goes; none there changes nothing.
      (void)DeleteFirstUnassignedMethod(DataFile().OnlinePlotTree, DataRoot());
      // Counted after the placeholder was deleted: a copy that held nothing else is now empty and
      // the method goes to position 1, not 2.
      const int32_t position = Tree::Entries(DataRoot()) + 1;
      if (active != nullptr && Tree::Copy(DataFile().OnlinePlotTree, active, DataRoot(), position)) {
        OnlineBase::OnlineMethod = MethodAt(DataRoot(), position);
      } else {
        TermIO::WriteAlertLine("Method failed to be copied to data tree.");
        // The first method stands in for the failed copy. If there is none, this gives nil and
        // CheckMethodExists below makes a default method.
        OnlineBase::OnlineMethod = MethodAt(DataRoot(), 1);
      }
      LogUtil::WriteToLog("    (2) tree_switched = TRUE");
    }
    switched = true;
    if (CopyWinNrToAssignedPool()) {
      LogUtil::WriteToLog("    (3) tree_switched = TRUE");
      switched = true;
    }
  } else if (current == 2) {
    if (OnlineBase::MasterPool == nullptr || OnlineBase::MasterRoot == nullptr) {
      Alert::OK("OnlineControl: cannot switch - target is NIL");
      return;
    }
    OnlineMethodRecord* active = OnlineBase::OnlineMethod;
    OnlineBase::MasterMethod = ActiveNumber();
    Use(OnlineBase::MasterPool, OnlineBase::MasterRoot);
    OnlineMethodRecord* found = nullptr;
    int32_t index = 0;
    if (active != nullptr) NameToMethod(Strings::CStr(active->Name), OnlineBase::MasterRoot, found, index);
    // Without a method of that name the master pool's method with the same number is taken. A
    // number past its end gives nil, and CheckMethodExists then chooses the first one.
    if (found == nullptr) found = MethodAt(OnlineBase::MasterRoot, OnlineBase::MasterMethod);
    OnlineBase::OnlineMethod = found;
    OnlineBase::OnlineFunction = nullptr;
    LogUtil::WriteToLog("    (1) tree_switched = TRUE");
    switched = true;
  }
  CheckMethodExists();
  // Written before EnableOnlineControlItems, which reads the mode back to choose the title and the
  // set of buttons. The early returns above come before this line, so a refused switch leaves the
  // setting untouched.
  Setup::Settings.OnlineControl = static_cast<int8_t>(mode);
  EnableOnlineControlItems();
  ActivateAnalysis(ActiveNumber(), switched);
}

// Sets the pool in use at program start. It begins with the master pool, so that MasterMethod is a
// number in that pool, and goes over to the data file's copy only if the setting says so and the
// copy exists. Without a copy, mode 2 stays set and the master pool remains in use.
void InitializeOnlineControl() {
  LogUtil::WriteToLog("OnlineDialog.InitializeOnlineControl");
  if (OnlineBase::MasterPool != nullptr) Use(OnlineBase::MasterPool, OnlineBase::MasterRoot);
  OnlineBase::MasterMethod = ActiveNumber();
  if (Mode() == 2) {
    if (HasDataCopy()) {
      Use(DataFile().OnlinePlotTree, DataFile().OnlinePlotRoot);
      OnlineBase::OnlineMethod = MethodAt(DataRoot(), 1);
      OnlineBase::OnlineFunction = nullptr;
      (void)CopyWinNrToAssignedPool();  // FALSE: nothing to copy, which is no error
    }
  } else if (Mode() > 3) {
    Setup::Settings.OnlineControl = 1;
  }
  CheckMethodExists();
  EnableOnlineControlItems();
}

// Fits the window to the copy the data file holds now. The copy gets at least one method with one
// function even when another mode is set, so that it can be switched to later. In mode 2 the
// window is then pointed at this copy, or at the master pool if there is none.
void ResetOnlineControl() {
  LogUtil::WriteToLog("OnlineDialog.ResetOnlineControl");
  if (HasDataCopy()) {
    OnlineRootRecord* root = DataRoot();
    if (Tree::Entries(root) == 0) {
      auto* method = static_cast<OnlineMethodRecord*>(Tree::Create(DataFile().OnlinePlotTree, root));
      if (method != nullptr) OnlineProcs::FillDefaultMethod(root, method);
    }
    OnlineMethodRecord* first = MethodAt(root, 1);
    if (first != nullptr && Tree::Entries(first) == 0) {
      auto* f = static_cast<OnlineFunctionRecord*>(Tree::Create(DataFile().OnlinePlotTree, first));
      if (f != nullptr) (void)OnlineProcs::FillDefaultFunction(f, 7);  // a function record in hand: only a nil one is refused
    }
  }
  // In the other modes the pool in use is the master pool, which a change of the data file's copy
  // does not touch.
  if (Mode() != 2) return;
  if (HasDataCopy()) {
    Use(DataFile().OnlinePlotTree, DataFile().OnlinePlotRoot);
    OnlineBase::OnlineMethod = MethodAt(DataRoot(), 1);
    (void)CopyWinNrToAssignedPool();  // FALSE: nothing to copy, which is no error
  } else {
    Use(OnlineBase::MasterPool, OnlineBase::MasterRoot);
    OnlineMethodRecord* method = MethodAt(OnlineBase::MasterRoot, OnlineBase::MasterMethod);
    OnlineBase::OnlineMethod = method != nullptr ? method : MethodAt(OnlineBase::MasterRoot, 1);
  }
  // The old function belonged to the method that was active before; CheckMethodExists takes the
  // first one of the new method.
  OnlineBase::OnlineFunction = nullptr;
  CheckMethodExists();
  ActivateAnalysis(ActiveNumber(), true);
}

void CleanAssignedPool() {
  LogUtil::WriteToLog("OnlineDialog.CleanAssignedPool");
  if (!HasDataCopy() || Tree::Entries(DataRoot()) == 0) return;
  bool deleted = false;
  // Runs from the last method to the first because a deletion moves the later ones down by one.
  // Going upwards, the method after a deleted one would be skipped.
  for (int32_t m = Tree::Entries(DataRoot()); m >= 1; --m) {
    OnlineMethodRecord* method = MethodAt(DataRoot(), m);
    LogUtil::WriteToLogString("  Method", Strings::CStr(method->Name));
    StimulationRecord* sequence = nullptr;
    if (MethodInStimTree(Strings::CStr(method->Name), sequence)) continue;
    Forget(method);
    void* node = method;
    Tree::Delete(DataFile().OnlinePlotTree, node);
    deleted = true;
  }
  // Read after the deletions, so it is the active method's new number: an active method 3 becomes
  // 2 when method 1 went. If the active method itself was deleted, the first one is taken.
  const int32_t n = OnlineBase::OnlineMethod != nullptr ? ActiveNumber() : 1;
  CheckMethodExists();
  ActivateAnalysis(n, deleted);
}

// Makes sure the data file's copy holds the method a sequence names. TRUE also means "nothing to
// do" and "no such method", the latter with a line in the notebook; FALSE is kept for a missing
// copy and a failed tree copy. The name may be changed on return.
bool CopyOnlinePlot(Strings::Str name) {
  if (!OnlineBase::UseAssignedPool || Strings::Length(name) == 0) return true;
  LogUtil::WriteToLogString("OnlineDialog.CopyOnlinePlot: Copy Method to data file", name);
  LogUtil::WriteToLogInt("OnlineControl", Mode());
  const uint8_t mode = Mode();
  OnlineMethodRecord* source = nullptr;
  int32_t index = 0;
  if (mode == 1 || mode == 2) {
    LogUtil::WriteToLog("   -> NameToMethod: OnlineBase.MasterRoot (Source)");
    NameToMethod(name, OnlineBase::MasterRoot, source, index);
  } else if (mode == 0) {
    // In this mode the active method is taken whatever name was asked for. The code below then
    // writes its real name back to the caller, so that the sequence refers to the method that was
    // stored.
    source = OnlineBase::OnlineMethod;
  } else {
    return true;
  }
  bool removed = false;
  if (source != nullptr) {
    if (DataFile().OnlinePlotTree == nullptr) LogUtil::WriteToLog("   OnlinePlotTree is NIL !!!!");
    LogUtil::WriteToLog("   -> NameToMethod: StimBase.State.CurrTree.OnlinePlotRoot (Target)");
    OnlineMethodRecord* target = nullptr;
    // A method of that name already in the copy stays as it is; it is not brought up to date from
    // the source.
    NameToMethod(Strings::CStr(source->Name), HasDataCopy() ? DataRoot() : nullptr, target, index);
    LogUtil::WriteToLogInt("      NameToMethod: AnalIndex", index);
    if (target == nullptr) {
      if (!HasDataCopy()) return false;
      // Deleted before the end position is counted on the next line, for the same reason as in
      // SwitchOnlineControl.
      removed = DeleteFirstUnassignedMethod(DataFile().OnlinePlotTree, DataRoot());
      if (!Tree::Copy(DataFile().OnlinePlotTree, source, DataRoot(), Tree::Entries(DataRoot()) + 1)) return false;
    }
    if (!Strings::EqualCap(Strings::CStr(name), Strings::CStr(source->Name))) {
      Strings::Assign(name, Strings::CStr(source->Name));
      PgfDialog::UpdateReplay(true);
    }
  } else {
    LogUtil::WriteToLog("   SourceMethod = NIL -> Creating Analysis-Plot failed");
    char line[256] = {};
    Strings::AssignStd(line, "Creating Analysis-Plot failed: Analysis method \"" + Text(name) + "\" not found");
    TermIO::WriteAlertLine(line);
  }
  (void)CopyWinNrToAssignedPool();  // FALSE: nothing to copy, which is no error
  if (removed && mode == 2) {
    // The placeholder may have been the active method: the page is set
    // again from the active method's number, so that no empty slot is
    // chosen (which would ask for a new method).
    LogUtil::WriteToLog("   -> OnlineProcs.SetOnline ");
    CheckMethodExists();
    ActivateAnalysis(ActiveNumber(), true);
  }
  return true;
}

// Carries out the analysis part of an event in a fixed order: method and mode first, then wiping,
// then graph placement, so that the last two act on the pool just chosen. In selection 1 the mode
// changes only if the method was found. Graph placement is skipped with more than one amplifier
// channel.
void ExecuteEvent(Strings::CStr methodName, uint8_t selection, uint8_t wipe, bool setGraphs, uint16_t graphsWin1,
                  uint16_t graphsWin2) {
  if (OnlineBase::OnlinePool == nullptr) return;
  const bool assigned = OnlineBase::UseAssignedPool;
  switch (selection) {
    case 1:
      if (SelectAnalysis(methodName)) SwitchOnlineControl(0);
      break;
    case 2: SwitchOnlineControl(0); break;
    case 3: SwitchOnlineControl(1); break;
    case 4: SwitchOnlineControl(assigned ? 2 : 3); break;
    case 5:
      if (assigned) SwitchOnlineControl(3);
      break;
    default: break;
  }
  if (wipe == 1) {
    OnlineRun::ClearGraphs();
  } else if (wipe >= 2) {
    // Wipe values from 2 on name a single graph, counted from 0: 2 wipes the first graph and 5 the
    // fourth. 0 wipes nothing.
    OnlineRun::ClearGraph(wipe - 2);
  }
  if (setGraphs && Setup::Settings.MultiChannels <= 1) {
    GraphWin1 = graphsWin1;
    GraphWin2 = graphsWin2;
    SetGraphWin1();
    SetGraphWin2();
  }
}


void SetOnlineControl(int32_t entry) {
  // Resting on an entry of the list switches nothing; the entry released on does.
  if (ModDialog::GetSelectionMode() == 1) return;
  uint8_t mode = static_cast<uint8_t>(entry < 0 ? 0 : entry);
  // Without the assigned pool the list has no entry for it, so its third entry, number 2, stands
  // for mode 3. UpdateOnlineControl makes the opposite step, and the two have to be changed
  // together.
  if (!OnlineBase::UseAssignedPool && mode == 2) mode = 3;
  SwitchOnlineControl(mode);
}

int32_t UpdateOnlineControl() {
  const uint8_t mode = Mode();
  if (OnlineBase::UseAssignedPool) return mode;
  // Mode 3 is shown as entry 2 and mode 1 as entry 1. The rest, also a mode 2 left in the
  // settings, shows entry 0.
  return mode == 3 ? 2 : (mode == 1 ? 1 : 0);
}

// =========================================================================
// Commands on the data file's copy

// A series is selected when the Replay window's target is a series or lies
// below one. A group or the root as the target keeps its first series among
// its relatives, which the user has not chosen: the commands refuse then
// rather than change that series' sequence.
namespace {
bool SeriesSelected() {
  const auto& h = DataFile();
  return h.TargetLevel >= 2 && h.Series != nullptr && h.Stimulation != nullptr;
}
}  // namespace

void DoAssign() {
  if (OnlineBase::OnlineMethod == nullptr) return;
  auto& h = DataFile();
  if (!SeriesSelected()) {
    Alert::OK("Assign failed: no Series is selected in the tree.");
    return;
  }
  // The sequence keeps just the name. The method itself is not copied here; later lookups go by
  // this text.
  Strings::Assign(Strings::Str(h.Stimulation->AnalName), Strings::CStr(OnlineBase::OnlineMethod->Name));
  PgfDialog::UpdateReplay(true);
}

// Gives the selected series a method of its own: a copy under the next free numbered name, stored
// in the data file and assigned to the series' sequence. If the active method already has a
// numbered name of its own and the series has none yet, it is assigned as it is, without a copy.
void DoDuplicate() {
  OnlineMethodRecord* active = OnlineBase::OnlineMethod;
  if (active == nullptr) return;
  auto& h = DataFile();
  if (!SeriesSelected()) {
    Alert::OK("Duplicate failed: no Series is selected in the tree.");
    return;
  }
  const std::string name = Text(active->Name);
  std::string stem = name;
  bool numbered = false;
  // An underscore before the last one or two characters marks a numbered name: "IV_3" and "IV_12"
  // both give the stem "IV". A name without it, such as "Tail", is its own stem.
  if (name.size() >= 2 && name[name.size() - 2] == '_') {
    stem = name.substr(0, name.size() - 2);
    numbered = true;
  } else if (name.size() >= 3 && name[name.size() - 3] == '_') {
    stem = name.substr(0, name.size() - 3);
    numbered = true;
  }
  // Leaves room for the underscore and two digits: 28 + 1 + 2 gives at most 31 characters.
  if (stem.size() > 28) stem.resize(28);
  stem += "_";
  char* assigned = h.Stimulation->AnalName;
  if (numbered) {
    const bool unique = OnlineProcs::NameIsUnique(Strings::CStr(active->Name), OnlineBase::OnlineRoot, active);
    if (assigned[0] == 0 && unique) {
      Strings::Assign(Strings::Str(h.Stimulation->AnalName), Strings::CStr(active->Name));
      PgfDialog::UpdateReplay(true);
      return;
    }
    if (unique && Strings::EqualCap(Strings::CStr(h.Stimulation->AnalName), Strings::CStr(active->Name))) {
      Alert::OK("Duplicate: this method is already assigned to the selected series.");
      return;
    }
  }
  std::string fresh;
  // Stops at the first free number. With "IV_1" and "IV_2" in the pool in use the copy becomes
  // "IV_3"; when all 99 are taken, fresh stays empty and the command is refused.
  for (int32_t i = 1; i <= 99 && fresh.empty(); ++i) {
    const std::string candidate = stem + std::to_string(i);
    if (OnlineProcs::NameIsUnique(Strings::CStr::Of(candidate), OnlineBase::OnlineRoot, nullptr)) fresh = candidate;
  }
  if (fresh.empty()) {
    Alert::OK("Duplicate failed: could not generate new name.");
    return;
  }
  if (!HasDataCopy()) {
    Alert::OK("Duplicate failed: method could not be copied.");
    return;
  }
  const int32_t position = Tree::Entries(DataRoot()) + 1;
  if (!Tree::Copy(DataFile().OnlinePlotTree, active, DataRoot(), position)) {
    Alert::OK("Duplicate failed: method could not be copied.");
    return;
  }
  OnlineMethodRecord* copy = MethodAt(DataRoot(), position);
  Strings::AssignStd(Strings::Str(copy->Name), fresh);
  // From here on the copy is the active method. The function pointer still belongs to the
  // original, so it is cleared and CheckMethodExists takes the copy's first function.
  OnlineBase::OnlineMethod = copy;
  OnlineBase::OnlineFunction = nullptr;
  CheckMethodExists();
  Strings::AssignStd(Strings::Str(h.Stimulation->AnalName), fresh);
  ActivateAnalysis(position, false);
  PgfDialog::UpdateReplay(true);
}

// Copies the active method into the master pool under a name the user confirms. The question is
// repeated until the name is free, the user replaces the method of that name, or cancels. Nothing
// is changed in the pool before that.
void DoCopyToPool() {
  LogUtil::WriteToLog("OnlineDialog.DoCopyToPool");
  OnlineMethodRecord* active = OnlineBase::OnlineMethod;
  if (active == nullptr) {
    LogUtil::WriteToLog("   OnlineMethod = NIL -> RETURN");
    return;
  }
  OnlineRootRecord* pool = OnlineBase::MasterRoot;
  if (OnlineBase::MasterPool == nullptr || pool == nullptr) {
    Alert::OK("\"CopyToPool\" failed: method could not be copied.");
    return;
  }
  int32_t target = Tree::Entries(pool) + 1;
  OnlineMethodRecord* replaced = nullptr;
  char name[32] = {};
  for (;;) {
    // Each round proposes the active method's name again, not the one just refused.
    Strings::Assign(name, Strings::CStr(active->Name));
    if (!Alert::EditString("Name of new analysis method:", name)) return;
    // Done before the lookup, so that a name differing only by outer blanks is recognised as taken
    // and the blanks are not stored.
    TrimBlanks(name);
    OnlineMethodRecord* existing = nullptr;
    int32_t index = 0;
    NameToMethod(name, pool, existing, index);
    if (existing == nullptr) break;
    const std::string message = "Method \"" + Text(name) + "\" already exists in pool:";
    const int32_t answer = Alert::Choice(Strings::CStr::Of(message), "Cancel", "Replace", "New Name", 3);
    if (answer == 2) {
      // Replace: the copy goes to the old method's place first; the old
      // one goes only once the copy is there.
      replaced = existing;
      target = index;
      break;
    }
    if (answer != 3) return;
  }
  if (!Tree::Copy(OnlineBase::MasterPool, active, pool, target)) {
    Alert::OK("\"CopyToPool\" failed: method could not be copied.");
    return;
  }
  // With the old method at place 2, the copy takes 2 and the old one moves to 3. Deleting it
  // leaves the copy at 2, so target still names the copy when its name is set below. The replaced
  // method may be the active one itself if the master pool is in use, which is why it is forgotten
  // before the deletion.
  if (replaced != nullptr) {
    if (OnlineBase::OnlineRoot == pool) Forget(replaced);
    void* node = replaced;
    Tree::Delete(OnlineBase::MasterPool, node);
    if (OnlineBase::OnlineRoot == pool && OnlineBase::OnlineMethod == nullptr) CheckMethodExists();
  }
  Strings::Assign(Strings::Str(MethodAt(pool, target)->Name), name);
  OnlineProcs::SetModified(true);
}

// =========================================================================
// The Analysis window

DialogTypes::DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[kItems + 1] = {};
// The series name proposed for each graph by "Save to Tree". A name the user typed is offered
// again next time, unless the graph has a header, from which the name is then built anew.
char SeriesName[OnlineGraphs16][32] = {};
double ParserResult = 0.0;
// This and the next two count the calls of UpdateBounds, SetMatrixLimits and Load. The count rises
// even when the window is not built and the call has nothing to show.
int32_t BoundsUpdates = 0;
int32_t MatrixLimitUpdates = 0;
int32_t LoadCalls = 0;

namespace {

using namespace DialogTypes;

DialogItem* It(int32_t item) { return ItemOf(Dialog, item); }
// The last item is tested along with the window because the items are then there up to the highest
// number. BindValues relies on this where it uses the slot items without a nil test.
bool Built() { return Dialog.open && It(kItems) != nullptr; }

// Does nothing before the window is built, so that setters such as SetLimit can be called at any
// time.
void Redraw(int32_t item) {
  if (Built()) ModDialog::UpdateItem(Dialog, item);
}
void RedrawAll() {
  if (Built()) ModDialog::Update(Dialog);
}

// The values of the items whose procedure takes the choice as an argument.
bool methodOn[4], functionOn[4], graphOn[3];
// List choices are kept here and not in the records, because the entry number is not the stored
// value: the procedures translate it, for example to a trace count or to a function number, or
// refuse it.
uint8_t graphActive[3], scaleChoice[2], yTraceEntry, xTraceEntry[2], cursorEntry;
bool sharedX;
char methodName[80], functionName[80], resultUnit[80];

OnlineFunctionRecord* F() { return OnlineBase::OnlineFunction; }
// Nil without a method or with a graph number outside 0 to OnlineGraphs16 - 1, so a caller needs
// one test only.
OnlineGraphRecord* ActiveGraph() {
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  const int32_t g = OnlineBase::ActiveGraphIndex;
  return m != nullptr && g >= 0 && g < OnlineGraphs16 ? &m->Graph[g] : nullptr;
}

// Points an item at the value it shows and edits. With nil the item falls back on its own storage,
// so it never keeps a pointer to an earlier record.
void Bind(int32_t item, void* value) {
  if (DialogItem* it = It(item); it != nullptr && it->kind != KindNotKnown) it->value = value != nullptr ? value : it->ownValue;
}

// Item procedures with the slot or row they act on.
template <int N> void MethodSlot() { OnlineProcs::DoSetOnlinePool(N); }
template <int N> void FunctionSlot() { OnlineProcs::DoSetActiveFunction(N); }
template <int N> void GraphSlot() { OnlineProcs::SetOnlineGraph(N); }
template <int N> void GraphOnOff() {
  if (ModDialog::GetSelectionMode() == 1) return;
  OnlineProcs::SetOnlineWindow(N, graphActive[N] == 1);
}
// The list changes only the low byte of XWaveDisp (see the binding in BindValues), so the entry is
// cut out of it with the mask.
template <int N> void XEntry() { OnlineProcs::SetGraphXEntry(N, OnlineBase::XWaveDisp[N] & 0xFF); }
template <int N> void YEntry() { OnlineProcs::SetGraphYEntry(N, OnlineBase::YWaveDisp[N] & 0xFF); }
template <int N> void EntryMore() { OnlineProcs::SetEntryProperties(N); }
void NameMethod() {
  if (ModDialog::GetSelectionMode() == 1) return;
  OnlineProcs::DoNameOnline(methodName);
}
// A scale-mode list acts when it is released, not while entries are only
// passed over. "Fixed with last Min/Max" is a command, not a mode: the list
// goes back to the mode it showed, and the axis takes the choice.
void XScaleMode() {
  if (ModDialog::GetSelectionMode() == 1) return;
  // Kept apart because RestoreLastValue puts the former mode back into scaleChoice[0] before the
  // choice is passed on.
  const uint8_t choice = scaleChoice[0];
  if (choice == 4) ModDialog::RestoreLastValue(Dialog);
  OnlineProcs::SetXScaleMode(choice);
  BindValues();
}
void YScaleMode() {
  if (ModDialog::GetSelectionMode() == 1) return;
  OnlineProcs::SetYScaleMode(scaleChoice[1]);
  BindValues();
}
void SharedXBox() {
  OnlineProcs::SetSharedX(sharedX);
  // Reads the sharing back from the analysis, so that the box shows what was really set even if
  // the request had no effect.
  BindValues();
  Redraw(kSharedX);
}
void SwitchToWindow() {
  if (DialogItem* it = It(kWindowSwitch)) WindowTargets::ListSwitch(it->ownValue[0]);
}
// The labels of the slots and lists carry the trace: they follow a new one.
void YTraceList() {
  if (ModDialog::GetSelectionMode() == 1) return;
  // The list counts its own entries, while the function stores a trace count. UpdateYTrace makes
  // the opposite conversion for display.
  if (OnlineFunctionRecord* f = F()) f->YTrace = TraceBuffer::TraceSelectionToTraceCount(yTraceEntry);
  OnlineProcs::UpdateFunction(true);
}
void UpdateYTrace() {
  if (OnlineFunctionRecord* f = F()) yTraceEntry = TraceBuffer::TraceCountToTraceSelection(f->YTrace);
}

bool ItemIn(int32_t item, std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
  for (const auto& r : ranges) {
    if (item >= r.first && item <= r.second) return true;
  }
  return false;
}

// The window asks "may this run?", whereas CheckModification answers "is this refused?", hence the
// negation.
bool MayExecute(int32_t item) { return !CheckModification(item); }

void FillProcField(int32_t item, DialogTypes::NoArgProc proc, DialogTypes::NoArgProc update = nullptr,
                   void* value = nullptr) {
  ModDialogUt::FillProcField(Dialog, item, value, proc, update != nullptr ? update : &ModDialogUt::NoProc);
}

void SetBoxes(int32_t item, int16_t count) {
  // For a row of boxes the digits field holds the number of boxes.
  if (DialogItem* it = It(item); it != nullptr && it->kind == KindMultiCheck) it->digits = count;
}

void AfterFilterProc(uint8_t&, uint8_t&, uint8_t&) { AfterFilter(); }

}  // namespace

// Points the items at the active method, function and graph and refreshes the working copies of
// the lists. The edit fields write straight into the records, so this has to run whenever another
// record becomes active; otherwise an entry would go to the former one, which may have been
// deleted. It draws nothing: Refresh does both.
void BindValues() {
  if (!Built()) return;
  const int32_t mOffset = OnlineBase::MethodScrollOffset, fOffset = OnlineBase::FunctionScrollOffset;
  for (int32_t i = 0; i < 4; ++i) {
    methodOn[i] = OnlineBase::MethodScrollOffset + i + 1 == mOffset + OnlineBase::ActiveMethodIndex;
    // ActiveFunctionIndex counts from the method's first function, ActiveMethodIndex from the
    // first slot of the page. With offset 4, active function 6 is found at i = 1, the second slot;
    // the method line adds the offset on both sides and so compares slots.
    functionOn[i] = fOffset + i + 1 == OnlineBase::ActiveFunctionIndex;
    Strings::Assign(Strings::Str(It(6 + 2 * i)->text), Strings::CStr(OnlineProcs::SlotText[i]));
    Strings::Assign(Strings::Str(It(45 + 2 * i)->text), Strings::CStr(OnlineProcs::FunctionSlotText[i]));
    Bind(6 + 2 * i, &methodOn[i]);
    Bind(45 + 2 * i, &functionOn[i]);
  }
  if (OnlineMethodRecord* m = OnlineBase::OnlineMethod) {
    Strings::Assign(methodName, Strings::CStr(m->Name));
    for (int32_t row = 0; row < 3; ++row) {
      const int32_t g = OnlineBase::GraphScrollOffset + row;
      graphOn[row] = g == OnlineBase::ActiveGraphIndex;
      if (DialogItem* it = It(35 + row)) Strings::AssignStd(Strings::Str(it->text), "Graph " + std::to_string(g + 1));
      // The scroll offset may bring rows past the last graph onto the page; those are shown as off
      // instead of reading beyond the array.
      graphActive[row] = g < OnlineGraphs16 && m->Graph[g].On ? 1 : 0;
      Bind(35 + row, &graphOn[row]);
      Bind(38 + row, &graphActive[row]);
    }
  }
  if (OnlineGraphRecord* g = ActiveGraph()) {
    Bind(kXMin, &g->XScaling.Min);
    Bind(kXMax, &g->XScaling.Max);
    Bind(kYMin, &g->YScaling.Min);
    Bind(kYMax, &g->YScaling.Max);
    scaleChoice[0] = g->XScaling.ScaleMode;
    scaleChoice[1] = g->YScaling.ScaleMode;
    Bind(kXScale, &scaleChoice[0]);
    Bind(kYScale, &scaleChoice[1]);
    Bind(114, &g->Overlay);
    Bind(115, &g->OverlaySweeps);
    Bind(117, &g->Wrap);
    for (int32_t j = 0; j < 4; ++j) {
      Bind(118 + j, &g->Entry[j].On);
      // The list item writes one byte, while the display value is wider. Binding the low byte
      // leaves the rest of the value alone.
      Bind(124 + j, ModDialogUt::LowByteAdr(&OnlineBase::XWaveDisp[j], 1));
      Bind(130 + j, ModDialogUt::LowByteAdr(&OnlineBase::YWaveDisp[j], 1));
    }
  }
  if (OnlineFunctionRecord* f = F()) {
    Bind(74, &f->AvgPoints);
    // RightOp has several views: this item edits it directly, and the two X-trace lists (90 and
    // 91) read and write it through xTraceEntry. AvgPoints is likewise edited by both 74 and 88.
    Bind(75, &f->RightOp);
    Bind(73, &f->Constant);
    Bind(70, &f->XOffs);
    Bind(71, &f->YOffs);
    Bind(kLBound, &f->LBound);
    Bind(kRBound, &f->RBound);
    Bind(88, &f->AvgPoints);
    Bind(80, &f->ToNotebook);
    Bind(79, &f->DoFit);
    Bind(86, &f->Baseline);
    Bind(87, &f->SearchDir);
    Bind(77, ModDialogUt::LowByteAdr(&f->SourceVal, 1));
    Bind(78, ModDialogUt::LowByteAdr(&f->TargetVal, 1));
    Bind(84, ModDialogUt::LowByteAdr(&f->CursorAnker, 1));
    Bind(kCursorSource, &cursorEntry);
    Bind(68, &yTraceEntry);
    Bind(90, &xTraceEntry[0]);
    Bind(91, &xTraceEntry[1]);
    Bind(kFName, functionName);
    Bind(kResultUnit, resultUnit);
    // The text is edited in the function record itself, so the field has to move to the new record
    // each time the active function changes.
    ModDialogUt::FillEdittextField(Dialog, kParseText, f->ParseText, 63);
    UpdateFName();
    UpdateResultUnit();
    UpdateCursorSource();
    UpdateXTraceAmpl();
    UpdateXTraceScale();
    UpdateYTrace();
  }
  // The slots' number labels count from the page's first method and
  // function.
  for (int32_t i = 0; i < 4; ++i) {
    // With a method offset of 2 the four method labels read 3 to 6. The same loop sets the labels
    // of the function slots from their own offset.
    for (auto [label, first] : {std::pair{7 + 2 * i, mOffset}, std::pair{46 + 2 * i, fOffset}}) {
      if (DialogItem* it = It(label)) Strings::AssignStd(Strings::Str(it->text), std::to_string(first + i + 1));
    }
  }
  // "Share X-axis" shows the sharing of the active graph's window; a graph
  // placed in no window shares nothing and cannot be made to.
  bool shareEnabled = false;
  sharedX = OnlineProcs::UpdateSharedX(shareEnabled);
  if (DialogItem* it = It(kSharedX)) it->enabled = shareEnabled;
  Bind(kSharedX, &sharedX);
  Bind(28, methodName);
  // Bound first and filled by the two updates below, which read the placement from the root in
  // use, so that the boxes follow a switch of the pool.
  Bind(kGraphWin1, &GraphWin1);
  Bind(kGraphWin2, &GraphWin2);
  UpdateGraphWin1();
  UpdateGraphWin2();
}

void ShowFunctionLists() {
  if (!Built()) return;
  auto fill = [](int32_t item, int16_t rows, const char (*texts)[80], const bool* enabled) {
    DialogItem* it = It(item);
    if (it == nullptr || it->kind == KindNotKnown) return;
    for (int16_t row = 1; row <= rows; ++row) {
      ModDialogUt::ChangeListText(Dialog, item, row, Strings::CStr(texts[row - 1]));
      ModDialogUt::EnableItemInList(Dialog, item, row, enabled[row - 1]);
    }
    Redraw(item);
  };
  for (int32_t j = 0; j < 4; ++j) {
    for (bool xList : {true, false}) {
      // UpdateFunctionList writes into one shared pair of arrays, so the texts have to go into the
      // item before the next call overwrites them. Collecting the eight lists first and filling
      // them afterwards would give them all the last text.
      OnlineProcs::UpdateFunctionList(j + 1, xList);
      fill((xList ? 124 : 130) + j, 18, OnlineProcs::FunctionListText, OnlineProcs::FunctionListEnabled);
    }
  }
  OnlineProcs::UpdateAnkerList();
  fill(84, 17, OnlineProcs::AnkerListText, OnlineProcs::AnkerListEnabled);
}

void Refresh() {
  if (!Built()) return;
  BindValues();
  RedrawAll();
}

// Connects the items with their procedures, by item number. It needs the items to exist and is run
// once by BuildWindow. The numbers must agree with those in BindValues and in the ranges of
// CheckModification; an item moved or added has to be changed in all three.
void FillProcs() {
  FillProcField(kGraphWin1, &SetGraphWin1, &UpdateGraphWin1, &GraphWin1);
  FillProcField(kGraphWin2, &SetGraphWin2, &UpdateGraphWin2, &GraphWin2);
  FillProcField(kGraphsLabel, &SetGraphWin);
  FillProcField(kOnlineControl, [] {
    if (DialogItem* it = It(kOnlineControl)) SetOnlineControl(it->ownValue[0]);
  }, [] {
    // The list keeps its choice in the item's own storage. This update turns the mode back into
    // the entry, so that a refused switch shows the mode still in force.
    if (DialogItem* it = It(kOnlineControl)) it->ownValue[0] = static_cast<uint8_t>(UpdateOnlineControl());
  });
  FillProcField(kWindowSwitch, &SwitchToWindow);
  FillProcField(18, &DoAssign);
  FillProcField(19, &DoDuplicate);
  FillProcField(20, &DoCopyToPool);
  // A file not loaded or saved is reported by the load or the save.
  FillProcField(21, [] { (void)OnlineProcs::DoLoad(); });
  FillProcField(22, [] { (void)OnlineProcs::DoSave(); });  // as above
  FillProcField(23, &OnlineProcs::DoMerge);
  FillProcField(24, &OnlineProcs::DoDeleteOnline);
  FillProcField(25, &OnlineProcs::DoNewOnline);
  FillProcField(26, &OnlineProcs::DoCopyOnline);
  FillProcField(27, &OnlineProcs::DoMoveOnline);
  FillProcField(28, &NameMethod, nullptr, methodName);
  FillProcField(6, &MethodSlot<1>);
  FillProcField(8, &MethodSlot<2>);
  FillProcField(10, &MethodSlot<3>);
  FillProcField(12, &MethodSlot<4>);
  FillProcField(14, &OnlineProcs::DoBeginOnlineScroll);
  FillProcField(15, &OnlineProcs::DoLeftOnlineScroll);
  FillProcField(16, &OnlineProcs::DoRightOnlineScroll);
  FillProcField(17, &OnlineProcs::DoEndOnlineScroll);
  FillProcField(45, &FunctionSlot<1>);
  FillProcField(47, &FunctionSlot<2>);
  FillProcField(49, &FunctionSlot<3>);
  FillProcField(51, &FunctionSlot<4>);
  FillProcField(53, &OnlineProcs::DoBeginFunctionScroll);
  FillProcField(54, &OnlineProcs::DoLeftFunctionScroll);
  FillProcField(55, &OnlineProcs::DoRightFunctionScroll);
  FillProcField(56, &OnlineProcs::DoEndFunctionScroll);
  FillProcField(57, &OnlineProcs::DoNewFunction);
  FillProcField(58, &OnlineProcs::DoCopyFunction);
  FillProcField(59, &OnlineProcs::DoDeleteFunction);
  FillProcField(60, &OnlineProcs::DoMoveFunction);
  FillProcField(61, &OnlineFill::ListFunction);
  FillProcField(62, &OnlineProcs::DoChangeActiveFunction);
  FillProcField(68, &YTraceList, &UpdateYTrace, &yTraceEntry);
  FillProcField(74, &OnlineProcs::UpdateOperand);
  FillProcField(75, &OnlineProcs::UpdateOperand);
  FillProcField(31, &OnlineProcs::DoBeginGraphScroll);
  FillProcField(32, &OnlineProcs::DoLeftGraphScroll);
  FillProcField(33, &OnlineProcs::DoRightGraphScroll);
  FillProcField(34, &OnlineProcs::DoEndGraphScroll);
  FillProcField(35, &GraphSlot<0>);
  FillProcField(36, &GraphSlot<1>);
  FillProcField(37, &GraphSlot<2>);
  FillProcField(38, &GraphOnOff<0>);
  FillProcField(39, &GraphOnOff<1>);
  FillProcField(40, &GraphOnOff<2>);
  FillProcField(41, &OnlineProcs::CopyGraph);
  FillProcField(kGrSave, &DoSaveGraph);
  FillProcField(44, &OnlineProcs::DoPrint);
  FillProcField(kScMore, &OnlineProcs::SetScalingProperties);
  FillProcField(kSharedX, &SharedXBox, nullptr, &sharedX);
  FillProcField(kXMin, &OnlineProcs::CopyXfixed);
  FillProcField(kXMax, &OnlineProcs::CopyXfixed);
  FillProcField(kYMin, &OnlineProcs::CopyYfixed);
  FillProcField(kYMax, &OnlineProcs::CopyYfixed);
  FillProcField(kXScale, &XScaleMode, nullptr, &scaleChoice[0]);
  FillProcField(kYScale, &YScaleMode, nullptr, &scaleChoice[1]);
  FillProcField(114, &OnlineProcs::CheckOverlay);
  FillProcField(115, &OnlineProcs::CheckOvrlSwp);
  FillProcField(117, &OnlineProcs::DoCheckWrap);
  for (int32_t j = 0; j < 4; ++j) {
    // Item procedures take no argument, so each row needs a function of its own that supplies its
    // number.
    static constexpr DialogTypes::NoArgProc kEntryOn[4] = {[] { OnlineProcs::SetEntryOn(0); },
                                                           [] { OnlineProcs::SetEntryOn(1); },
                                                           [] { OnlineProcs::SetEntryOn(2); },
                                                           [] { OnlineProcs::SetEntryOn(3); }};
    FillProcField(118 + j, kEntryOn[j], &OnlineProcs::UpdateMarkerColor);
  }
  FillProcField(135, &EntryMore<0>);
  FillProcField(136, &EntryMore<1>);
  FillProcField(137, &EntryMore<2>);
  FillProcField(138, &EntryMore<3>);
  FillProcField(124, &XEntry<0>);
  FillProcField(125, &XEntry<1>);
  FillProcField(126, &XEntry<2>);
  FillProcField(127, &XEntry<3>);
  FillProcField(130, &YEntry<0>);
  FillProcField(131, &YEntry<1>);
  FillProcField(132, &YEntry<2>);
  FillProcField(133, &YEntry<3>);
  FillProcField(77, &OnlineFill::UpdateFunctionKind);
  FillProcField(78, &OnlineFill::UpdateFunctionKind);
  FillProcField(79, &OnlineProcs::CheckDoFit);
  FillProcField(88, &OnlineFill::MakeAvgPointsOdd);
  FillProcField(kCursor, &SetCursor);
  FillProcField(kLBound, &SyncCursors);
  FillProcField(kRBound, &SyncCursors);
  FillProcField(kCursorSource, &SetCursorSource, &UpdateCursorSource, &cursorEntry);
  FillProcField(86, &SetBaseline);
  FillProcField(90, &SetXTraceAmpl, &UpdateXTraceAmpl, &xTraceEntry[0]);
  FillProcField(91, &SetXTraceScale, &UpdateXTraceScale, &xTraceEntry[1]);
  FillProcField(93, &EditParseText);
  FillProcField(kParseText, &CheckParserText);
  FillProcField(kFName, &SetFName, &UpdateFName, functionName);
  FillProcField(kResultUnit, &SetResultUnit, &UpdateResultUnit, resultUnit);
  ModDialogUt::FillEdittextField(Dialog, 28, methodName, 31);
  // The name and unit fields keep as many characters as the function record
  // and the analysis file do (31 and 7, each with its end mark).
  // The fields take as many characters as the record's name and unit hold
  // (the length counts the end mark).
  ModDialogUt::FillEdittextField(Dialog, kFName, functionName, sizeof(OnlineFunctionRecord::Name) + 1);
  ModDialogUt::FillEdittextField(Dialog, kResultUnit, resultUnit, sizeof(OnlineFunctionRecord::ResultUnit) + 1);
  for (int32_t item : {14, 15, 31, 32, 53, 54}) {
    if (DialogItem* it = It(item)) it->drawProc = &DialogUt::LeftArrow;
  }
  for (int32_t item : {16, 17, 33, 34, 55, 56}) {
    if (DialogItem* it = It(item)) it->drawProc = &DialogUt::RightArrow;
  }
  if (DialogItem* it = It(kGraphsLabel); it != nullptr && it->kind == KindMultiCheck) {
    it->executeAlways = true;
    it->drawProc = &ModDialogIcons::MultiCheckLabel;
    it->part.box.firstLabel = 1;  // graphs are numbered from 1
  }
  SetBoxes(kGraphsLabel, 12);
  SetBoxes(kGraphWin1, 12);
  SetBoxes(kGraphWin2, 12);
  if (DialogItem* it = It(kWindowSwitch)) it->executeAlways = true;
  if (DialogItem* it = It(kType)) {
    it->executable = true;
    it->executeAlways = true;
  }
  for (int32_t item : {kXScale, kYScale}) {
    if (DialogItem* it = It(item)) it->drawProc = &ScaleFrameProc;
  }
  // Last, so that the items show the active records from the start, including those that were
  // given no value above.
  BindValues();
}

// Decides before an item acts whether it may, and returns TRUE when it must not. It is more than a
// test: for an item that changes the analysis it also marks the analysis as modified and its
// expansion as out of date. Do not call it just to find out whether a button could be used.
bool CheckModification(int32_t item) {
  DialogItem* it = It(item);
  if (it == nullptr || !it->executable || !it->visible || !it->enabled) return true;
  const auto& state = StimBase::State;
  // These items change or exchange whole methods and functions, which a running protocol or
  // acquisition may be using. The second group below is refused during acquisition only.
  if (ItemIn(item, {{18, 18}, {21, 28}, {41, 41}, {57, 60}, {66, 66}}) && (state.ProtocolRunning || state.Acquiring)) {
    TermIO::WriteAlertLine("This analysis operation is not allowed while executing or acquiring. ");
    return true;
  }
  if (ItemIn(item, {{42, 44}, {63, 63}, {113, 113}, {135, 138}}) && state.Acquiring) {
    TermIO::WriteAlertLine("This analysis function is not allowed while acquiring. ");
    return true;
  }
  if (ItemIn(item, {{1, 2},   {20, 20},   {24, 28},   {38, 41},   {57, 60},   {63, 65},   {68, 68},
                    {70, 71}, {73, 75},   {77, 81},   {83, 83},   {86, 88},   {90, 91},   {93, 94},
                    {96, 96}, {106, 108}, {110, 117}, {124, 127}, {130, 133}, {135, 135}})) {
    // In mode 2 the change goes into the data file's copy. The read-only state of the analysis
    // file does not matter then, and that file is not marked as modified.
    if (Mode() != 2) {
      if (FileIO::OnlineIsReadOnly || state.MethodsReadOnly) {
        TermIO::WriteAlertLine("Cannot modify read-only analysis.");
        return true;
      }
      OnlineBase::AnalysisModified = true;
      StimBase::State.MethodsModified = true;
    }
    // Makes the method be expanded again after the change; Deactivate asks for it when the window
    // is left.
    if (OnlineBase::OnlineMethod != nullptr) OnlineBase::OnlineMethod->Expanded = false;
  }
  return false;
}

// ---- graph placement ----

namespace {

// Brings the root's placement into line with a row of boxes. A graph has one window number, so
// ticking it for window 1 takes it out of window 2, and both windows are marked for redrawing.
// With graph 1 in window 1 and graph 2 in window 2, the set 3 for window 1 moves graph 2 and
// leaves graph 1 as it was.
void Place(uint16_t set, uint8_t window, int32_t item) {
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  if (root == nullptr) return;
  if (window == 2 && Setup::Settings.MultiChannels > 1) return;
  const uint8_t other = window == 1 ? 2 : 1;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    const bool ticked = ((set >> g) & 1u) != 0;
    if (ticked && root->GraphWindow[g] != window) {
      if (root->GraphWindow[g] == other) OnlineGraphs::MarkAsChanged(other);
      OnlineGraphs::MarkAsChanged(window);
      root->GraphWindow[g] = window;
    } else if (!ticked && root->GraphWindow[g] == window) {
      OnlineGraphs::MarkAsChanged(window);
      root->GraphWindow[g] = 0;
    }
  }
  if (DialogItem* it = It(item); it != nullptr && it->kind == KindMultiCheck) {
    // The box clicked last makes its graph the active one, but not when the click has just taken
    // the graph out of its window.
    const int32_t clicked = it->part.box.lastBit;
    if (clicked >= 0 && clicked < OnlineGraphs16 && root->GraphWindow[clicked] != 0) {
      OnlineProcs::DoSetOnlineGraph(clicked);
    }
  }
  // Marks the placement as chosen. CopyWinNrToAssignedPool copies from a root with this mark and
  // does not overwrite one that has it.
  root->GraphWindowsSet = true;
}

// The opposite of Place: builds the bit set from the window numbers. Without a root the set is
// empty.
uint16_t PlacedIn(uint8_t window) {
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  uint16_t set = 0;
  if (root == nullptr) return set;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    if (root->GraphWindow[g] == window) set = static_cast<uint16_t>(set | (1u << g));
  }
  return set;
}

}  // namespace

void SetGraphWin1() { Place(GraphWin1, 1, kGraphWin1); }
void SetGraphWin2() { Place(GraphWin2, 2, kGraphWin2); }
void UpdateGraphWin1() { GraphWin1 = PlacedIn(1); }
void UpdateGraphWin2() { GraphWin2 = PlacedIn(2); }

void SetGraphWin() {
  if (DialogItem* it = It(kGraphsLabel); it != nullptr && it->kind == KindMultiCheck) {
    OnlineProcs::DoSetOnlineGraph(it->part.box.lastBit);
  }
  // The chosen graph may lie on another page of the graph slots: the slots
  // and the graph's own items show it, as a click on its slot would.
  OnlineProcs::ScrollGraph(5);
}

void UpdateActiveGraph() {
  if (!Built()) return;
  const int32_t g = OnlineBase::ActiveGraphIndex;
  for (int32_t item : {kGraphWin1, kGraphWin2, kGraphsLabel}) {
    DialogItem* it = It(item);
    if (it == nullptr || it->kind != KindMultiCheck) continue;
    // The marks are cleared in the three rows first, because the graph that was active before may
    // have been marked in a different window row than the new one.
    it->markFirst = it->markLast = -1;
  }
  if (DialogItem* it = It(kGraphsLabel); it != nullptr && it->kind == KindMultiCheck) {
    it->markFirst = it->markLast = static_cast<int16_t>(g);
  }
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  if (root != nullptr && g >= 0 && g < OnlineGraphs16 && OnlineGraphs::GraphActive(g)) {
    // A graph that is not in window 2 is marked in the row of window 1.
    const int32_t item = root->GraphWindow[g] == 2 ? kGraphWin2 : kGraphWin1;
    if (DialogItem* it = It(item); it != nullptr && it->kind == KindMultiCheck) {
      it->markFirst = it->markLast = static_cast<int16_t>(g);
    }
  }
  BindValues();
  for (int32_t item : {kGrSave, kGraphsLabel, kGraphWin2, kGraphWin1}) Redraw(item);
}

// ---- axis limits ----

namespace {

void SetLimit(OnlineGraphRecord& graph, double value, bool xAxis, bool isMax) {
  OnlineScalingRecord& s = xAxis ? graph.XScaling : graph.YScaling;
  // Mode 0 is "Fixed": these limits are the user's and are not replaced by computed ones.
  if (s.ScaleMode == 0) return;
  double& limit = isMax ? s.Max : s.Min;
  // Skips the redraw when nothing changed. A NaN on either side never counts as equal, so a new
  // limit replaces an invalid one.
  const bool same = !std::isnan(limit) && !std::isnan(value) && limit == value;
  if (same) return;
  limit = value;
  const auto& state = StimBase::State;
  // While printing or drawing to the clipboard the limit is stored but the window is left alone.
  if (!state.Printing && !state.DrawingToClipboard) {
    Redraw(xAxis ? (isMax ? kXMax : kXMin) : (isMax ? kYMax : kYMin));
  }
}

}  // namespace

void SetMinValue(OnlineGraphRecord& graph, double value, bool xAxis) { SetLimit(graph, value, xAxis, false); }
void SetMaxValue(OnlineGraphRecord& graph, double value, bool xAxis) { SetLimit(graph, value, xAxis, true); }

// ---- cursors ----

void SetCursor() {
  OnlineFunctionRecord* f = F();
  const Display::LastDrawn& last = Display::Last;
  // The cursors need a sweep on the screen to refer to; without one there is nothing to place them
  // on.
  if (f == nullptr || !last.Valid || last.Sweep == nullptr) return;
  int32_t traceCount = f->YTrace;
  // With several amplifier channels the trace selected in the data file is used in place of the
  // function's own trace.
  if (Setup::Settings.MultiChannels > 1 && DataFile().Trace != nullptr) traceCount = DataFile().Trace->TraceCount;
  TraceRecord* trace = nullptr;
  if (!Display::TraceCountToTrace(last.Sweep, traceCount, trace) || trace == nullptr) return;
  // On a parametric trace X is itself a recorded trace, so this trace must be found, and the
  // bounds must be relative to the trace (CursorSource 1). Otherwise the cursors are not shown and
  // the notebook says why.
  if (Display::IsParametricTrace(trace)) {
    if (Display::GetParametricXTrace(last.Sweep, trace) == nullptr) {
      TermIO::WriteAlertLine("Cannot find associated parametric x-trace. ");
      return;
    }
    if (f->CursorSource != 1) {
      TermIO::WriteAlertLine("Parametric traces require \"Cursors Relative to Trace\". ");
      return;
    }
  }
  DialogItem* cursor = It(kCursor);
  if (cursor == nullptr || !cursor->enabled) return;
  (void)ModDialog::BringToFront(OsciDialog::Dialog);  // only raises a window: it cannot fail
  StimBase::State.CursorsFromAnalysis = true;
  DialogItem* left = It(kLBound);
  // If the left bound cannot be edited for this kind of function, the cursors may not be moved
  // either. The bounds are then set to the whole range, 0 to 1, unless they are taken over from
  // another function.
  CursorUt::CursorBoundsFixed = left == nullptr || !left->enabled;
  if (CursorUt::CursorBoundsFixed && f->CursorFunction == 0) {
    f->LBound = 0.0;
    f->RBound = 1.0;
  }
  OsciDialog::SetCursors();
}

void SyncCursors() {
  OnlineFunctionRecord* f = F();
  if (f != nullptr && ModDialog::GetSelectionMode() != 1) {
    // Set before CopyCursors, so that functions that follow this one take over the corrected
    // source.
    if (f->Kind >= 84 && f->Kind <= 95) f->CursorSource = 0;
    CopyCursors();
  }
  // Runs also while the user is still stepping through values, so that the cursors follow; the
  // copying above waits for the final value.
  SetCursor();
}

// Hands bounds, source and anchor on to the functions that take them over from another. One pass
// in ascending order is made: if 3 follows 2 and 2 follows 1, function 3 gets the values of 1,
// because 2 has already been updated. Functions without visible cursor settings neither give nor
// take.
void CopyCursors() {
  OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  if (m == nullptr) return;
  bool copied = false;
  const int32_t n = Tree::Entries(m);
  for (int32_t i = 1; i <= n; ++i) {
    auto* f = static_cast<OnlineFunctionRecord*>(Tree::Get(m, i));
    if (!OnlineFill::CursorSourceVisible(*f) || f->CursorFunction == 0) continue;
    // The number of the function followed, from 1. It is stored as a number and not as a pointer,
    // so it can lie past the end after functions were deleted; such a link is skipped.
    const int32_t s = f->CursorFunction;
    if (s > n) continue;
    const auto* source = static_cast<OnlineFunctionRecord*>(Tree::Get(m, s));
    if (!OnlineFill::CursorSourceVisible(*source)) continue;
    f->CursorSource = source->CursorSource;
    f->LBound = source->LBound;
    f->RBound = source->RBound;
    f->CursorAnker = source->CursorAnker;
    copied = true;
  }
  if (copied) {
    for (int32_t item : {int32_t{kLBound}, int32_t{kRBound}, int32_t{84}}) Redraw(item);
  }
}

void UpdateBounds() {
  ++BoundsUpdates;
  Redraw(kLBound);
  Redraw(kRBound);
}

void SetCursorSource() {
  OnlineFunctionRecord* f = F();
  if (f == nullptr || ModDialog::GetSelectionMode() == 1) return;
  // Entries 0 and 1 are the two cursor sources, 2 is the list's separator, and from 3 on the
  // entries are functions: entry 5 takes the cursors of function 3. UpdateCursorSource adds the 2
  // again for display.
  const int32_t entry = cursorEntry;
  if (entry == 0 || entry == 1) {
    f->CursorSource = static_cast<uint8_t>(entry);
    f->CursorFunction = 0;
  } else if (entry >= 3) {
    // A function cannot take its cursors from itself: the list goes back to its former entry and
    // the record stays unchanged.
    if (entry - 2 == OnlineBase::ActiveFunctionIndex) {
      ModDialog::RestoreLastValue(Dialog);
      UpdateCursorSource();
      return;
    }
    // A starting value. CopyCursors replaces it with the source of the function followed, if that
    // one can give its cursors.
    f->CursorSource = 0;
    f->CursorFunction = static_cast<uint8_t>(entry - 2);
    CopyCursors();
  }
  // Tested after the copying because the source may just have come from another function. An
  // exportable parametric function cannot keep its fit with cursors relative to the trace.
  if (ParametricPlot::IsExportable(f) && f->DoFit && f->CursorSource == 1) {
    f->DoFit = false;
    Redraw(kCursor);
  }
  OnlineFill::UpdateFunctionKind();
}

void UpdateCursorSource() {
  if (const OnlineFunctionRecord* f = F()) {
    // A cursor source this program does not know (from a later program's
    // file) shows the list's separator, not a function to copy from.
    cursorEntry = static_cast<uint8_t>(f->CursorFunction != 0 ? f->CursorFunction + 2
                                       : f->CursorSource <= 1 ? f->CursorSource
                                                              : 2);
  }
}

// ---- function items ----

namespace {
// A typed text into a record's field: it may fill the whole field, without
// an end mark then (every reader takes the field with its capacity).
template <size_t N>
void StoreWhole(char (&field)[N], const char* typed) {
  // Clearing the whole field first removes the tail of a longer earlier text and supplies the end
  // mark when the new text is shorter than the field.
  std::memset(field, 0, N);
  std::memcpy(field, typed, strnlen(typed, N));
}
}  // namespace

void SetFName() {
  OnlineFunctionRecord* f = F();
  if (f == nullptr || ModDialog::GetSelectionMode() == 1) return;
  // Deleting the text empties the name, and the generated name is shown in its place from then on.
  StoreWhole(f->Name, functionName);
  OnlineFill::FunctionName(*f);
  OnlineProcs::UpdateFunctionPool();
  OnlineProcs::UpdateWave();
}

void UpdateFName() {
  if (const OnlineFunctionRecord* f = F()) {
    Strings::Assign(functionName, Strings::CStr(f->Name[0] != 0 ? f->Name : f->GeneratedName));
  }
}

void SetResultUnit() {
  OnlineFunctionRecord* f = F();
  if (f == nullptr || ModDialog::GetSelectionMode() == 1) return;
  StoreWhole(f->ResultUnit, resultUnit);
}

void UpdateResultUnit() {
  if (const OnlineFunctionRecord* f = F()) Strings::Assign(resultUnit, Strings::CStr(f->ResultUnit));
}

namespace {

void SetXTrace(uint8_t entry) {
  OnlineFunctionRecord* f = F();
  if (f == nullptr) return;
  // Entry 0 means no X trace, entry 1 is passed over, and from 2 on the entries are traces: entry
  // 5 is trace selection 3. UpdateXTrace makes the way back by adding 2.
  if (entry == 0) {
    f->RightOp = 0;
  } else if (entry >= 2) {
    f->RightOp = TraceBuffer::TraceSelectionToTraceCount(static_cast<uint8_t>(entry - 2));
  }
}

void UpdateXTrace(int32_t item, uint8_t& entry) {
  const OnlineFunctionRecord* f = F();
  DialogItem* it = It(item);
  // RightOp also serves other kinds of function as an operand. While the list is disabled its
  // value need not be a trace, so the entry is left as it is.
  if (f == nullptr || it == nullptr || !it->enabled) return;
  entry = f->RightOp <= 0 ? 0 : static_cast<uint8_t>(TraceBuffer::TraceCountToTraceSelection(f->RightOp) + 2);
}

}  // namespace

void SetXTraceAmpl() { SetXTrace(xTraceEntry[0]); }
void SetXTraceScale() { SetXTrace(xTraceEntry[1]); }
void UpdateXTraceAmpl() { UpdateXTrace(90, xTraceEntry[0]); }
void UpdateXTraceScale() { UpdateXTrace(91, xTraceEntry[1]); }

void SetBaseline() {
  if (ModDialog::GetSelectionMode() != 1) OnlineFill::UpdateFunctionKind();
}

// Called by the equation editor when it is done. The text has already been changed in the record;
// what is left is to form the function's name from it and show both.
void ParserDoneProc() {
  if (OnlineFunctionRecord* f = F()) OnlineFill::FunctionName(*f);
  UpdateFName();
  Redraw(kFName);
  Redraw(kParseText);
}

void EditParseText() {
  OnlineFunctionRecord* f = F();
  if (f == nullptr) return;
  const bool traceEquation = f->Kind == 78;
  ParserExtensionArgs args{};
  args.index = -1;
  args.traceMode = traceEquation;
  ParserDialog::Edit(Strings::CStr::Z(traceEquation ? "Analysis Trace Equation:" : "Analysis Operation Equation:"),
                     Strings::Str(f->ParseText), "", 0.0, &args, &ParserProcs::ParserExtension, &ParserDoneProc,
                     false);
}

void CheckParserText() {
  if (OnlineProcs::CheckParserText(true)) {
    UpdateFName();
    Redraw(kFName);
    OnlineProcs::UpdateFunctionPool();
  }
}

// ---- window procedures ----

void ResizeProc(int32_t item) {
  if (item == 0 && Dialog.visible) ModDialogUt::UpdateWindowPosition(Dialog);
}

void Activate() { CopyToClipboard::SetCopyPasteProcs(true, &OnlineFill::ToClipboard, false, nullptr); }

void Deactivate() { OnlineProcs::Expand(); }

void AfterFilter() {
  // An entry list left without a new choice shows its entry's function.
  if (OnlineBase::LastEntrySelection != 0 && ModDialog::GetSelectionMode() != 1) {
    OnlineProcs::GetGraphEntries();
    OnlineBase::LastEntrySelection = 0;
  }
  // The item may have made another function or graph the active one.
  BindValues();
}

bool HideDialog(int32_t) {
  ModDialog::Hide(Dialog);
  return true;
}

void ResetColors() {
  if (!Built()) return;
  DialogUt::SetColors(Dialog, &OnlineFill::CustomColors);
  RedrawAll();
}

bool BroadcastCall(int32_t message) {
  // A message to a window that is not built counts as handled.
  if (!Built()) return true;
  switch (message) {
    case 1: RedrawAll(); break;
    case 2: ResetColors(); break;
    case 3:
      DialogUt::SetFont(Dialog, nullptr);
      RedrawAll();
      break;
    case 5:
      if (DialogItem* it = It(kWindowSwitch); it != nullptr && it->kind != KindNotKnown) {
        DialogUt::MoveHideIcon(*it, true);
        Redraw(kWindowSwitch);
      }
      break;
    case 6:
      if (DialogItem* it = It(kWindowSwitch); it != nullptr && it->kind != KindNotKnown) {
        DialogUt::MoveHideIcon(*it, false);
        RedrawAll();
      }
      break;
    default: break;
  }
  return true;
}

void ScaleFrameProc(int32_t item) {
  DialogItem* it = It(item);
  if (it == nullptr) return;
  // Draws the closed list with a short text for the mode: 2 and 1 are the automatic modes by sweep
  // and by series, and other values, like a missing one, read "Fixed".
  const uint8_t value = it->value != nullptr ? *static_cast<const uint8_t*>(it->value) : 0;
  Strings::Assign(Strings::Str(it->text), Strings::CStr::Z(value == 2 ? "Auto Swp." : value == 1 ? "Auto Ser." : "Fixed"));
  ModDialogIcons::DropShadow(item);
}

void SetMatrixLimits() {
  ++MatrixLimitUpdates;
  if (Built()) OnlineFill::SetMatrixLimits();
}

namespace {

}  // namespace

bool BuildWindow() {
  const Setup::SettingsRecord& s = Setup::Settings;
  const int16_t height = static_cast<int16_t>(OnlineFill::DialogHeight());
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, true, true, "Analysis", "Analysis", s.DialogFont,
                                     s.DialogFontSize, kItems, s.OnlineLeft, static_cast<int16_t>(s.OnlineTop + height),
                                     429, height, 900)) {
    Alert::OK("Cannot setup Analysis Dialog");
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 1, &OnlineFill::FillDialog, &OnlineFill::CreateMenuLists, true, true, false,
                             s.OnlineShow, false, "A")) {
    Alert::OK("Cannot initialize Analysis Dialog");
    return false;
  }
  // FillProcs looks the items up, so it can run only after ModDialog::Initialize has had them made
  // by FillDialog. The check of the values comes last, when each item has its value.
  FillProcs();
  OnlineFill::FillDragFields();
  ModDialogUt::CheckAllValues(Dialog);
  return true;
}

namespace {

void InstallProcs() {
  // SetProcs takes the complete set, so the procedures this window does not replace are passed
  // back as they are. MayExecute puts CheckModification in front of the item procedures.
  ModDialog::SetProcs(Dialog, Dialog.helpProc, &ResizeProc, &Activate, &Deactivate, Dialog.beforeFilter,
                      Dialog.notProcessedFilter, &AfterFilterProc, Dialog.updateProc, &HideDialog, &BroadcastCall,
                      &MayExecute);
}

}  // namespace

// =========================================================================
// Save to Tree

namespace {

// What one store made, so that a failure takes exactly that back.
struct Store {
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  // TRUE means that this store owns the series and Undo may remove it. For an existing series, to
  // which sweeps are appended, only the sweeps listed below are taken back.
  bool newSeries = false;
  SeriesRecord* replaced = nullptr;
  StimulationRecord* stimulation = nullptr;
  bool newStimulation = false;
  // Its duration is set at the end of the store, when the X range of the data is known.
  StimSegmentRecord* lastSegment = nullptr;
  std::vector<SweepRecord*> sweeps;  // appended by this store
  double xRange = 0.0, xStep = 0.0;
  bool anyPair = false;
};

void Message(const std::string& text) { ExpBase::ErrorMessage(Strings::CStr::Of(text), false, true); }

auto& H() { return StimBase::State.DataFile; }

// Needs an active method and a graph number in range; DoSaveGraph tests both before anything here
// is used.
OnlineGraphRecord& GraphOf(int32_t g) { return OnlineBase::OnlineMethod->Graph[g]; }

int32_t StoredResults(int32_t g) {
  // Index and state start at 0 for every walk through the results; ForEachDo keeps its position in
  // them.
  int32_t index = 0, state = 0, n = 0;
  while (OnlineRun::ForEachDo(g, true, index, state)) ++n;
  return n;
}

SeriesRecord* SourceSeries(int32_t g) {
  const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[g];
  const void* root = H().ViveroRoot;
  // The graph remembers group and series as numbers, and the tree may have changed since it was
  // drawn. A number that no longer fits gives nil, and the new series then keeps its default
  // fields.
  if (root == nullptr || d.GroupIndex < 1 || d.GroupIndex > Tree::Entries(root)) return nullptr;
  const void* group = Tree::Get(root, d.GroupIndex);
  if (d.SeriesIndex < 1 || d.SeriesIndex > Tree::Entries(group)) return nullptr;
  return static_cast<SeriesRecord*>(Tree::Get(group, d.SeriesIndex));
}

// Copies what describes the experiment. Label, number of sweeps and page width are left out,
// because they belong to the new series and are set by DoSaveGraph.
void CopySeriesFields(const SeriesRecord& from, SeriesRecord& to) {
  Strings::Assign(Strings::Str(to.Comment), Strings::CStr(from.Comment));
  to.AmplStateFlag = from.AmplStateFlag;
  to.AmplStateSeries = from.AmplStateSeries;
  to.Time = from.Time;
  for (int32_t i = 0; i < 10; ++i) to.UserParams[i] = from.UserParams[i];
  for (int32_t i = 0; i < 8; ++i) {
    to.AuxParams[i] = from.AuxParams[i];
    to.AuxValues[i] = from.AuxValues[i];
  }
  to.LockInParams = from.LockInParams;
  to.AmplState = from.AmplState;
  to.ScanParams = from.ScanParams;
}

// Copies the recording conditions of the source trace. Format, units, ranges and data position are
// left out: AppendTrace and StoreData set them for the new data.
void CopyTraceFields(const TraceRecord& from, TraceRecord& to) {
  to.AverageCount = from.AverageCount;
  to.RecordingMode = from.RecordingMode;
  to.AmplIndex = from.AmplIndex;
  to.ZeroOffset = from.ZeroOffset;
  to.Bandwidth = from.Bandwidth;
  to.PipetteResistance = from.PipetteResistance;
  to.CellPotential = from.CellPotential;
  to.SealResistance = from.SealResistance;
  to.CSlow = from.CSlow;
  to.GSeries = from.GSeries;
  to.RsValue = from.RsValue;
  to.LeakComp = from.LeakComp;
  to.MConductance = from.MConductance;
  to.LockInCM = from.LockInCM;
  to.LockInGM = from.LockInGM;
  to.LockInGS = from.LockInGS;
  to.LockInPhase = from.LockInPhase;
  to.XPosition = from.XPosition;
  to.YPosition = from.YPosition;
  to.ZPosition = from.ZPosition;
  to.Holding = from.Holding;
  to.IntSolution = from.IntSolution;
  to.ExtSolution = from.ExtSolution;
  to.IntSolValue = from.IntSolValue;
  to.ExtSolValue = from.ExtSolValue;
  Strings::Assign(Strings::Str(to.IntSolName), Strings::CStr(from.IntSolName));
  Strings::Assign(Strings::Str(to.ExtSolName), Strings::CStr(from.ExtSolName));
}

bool AddSweep(Store& st) {
  SweepRecord* sweep = nullptr;
  if (!TreeTools::AddSweep(H().ViveroTree, st.series, sweep, 0)) {
    // A sweep that was made but not completed is deleted here, since Undo knows only the sweeps in
    // the list.
    if (sweep != nullptr) {
      void* node = sweep;
      Tree::Delete(H().ViveroTree, node);
    }
    Message("Adding sweep failed.");
    return false;
  }
  st.sweeps.push_back(sweep);
  sweep->StimIndex = Tree::GetEntry(st.stimulation);
  sweep->Time = st.series->Time;
  // NaN stands for "no source time yet": AppendParametricSweep fills time and timer from the first
  // source sweep it meets.
  sweep->Timer = LongMath::NaN;
  return true;
}

// Appends the Y_ or X_ trace of entry i to the sweep.
bool AppendTrace(Store& st, SweepRecord* sweep, const TraceRecord* source, int32_t g, int32_t i, bool isY,
                 TraceRecord*& trace) {
  trace = nullptr;
  if (!TreeTools::AddTrace(H().ViveroTree, sweep, trace, 0)) {
    Message("Adding trace failed.");
    return false;
  }
  TreeTools::InitializeTrace(trace, Tree::Entries(sweep));
  // Copied before the fields below are set, so that those win over the source's values. A nil
  // source leaves the defaults of InitializeTrace.
  if (source != nullptr) CopyTraceFields(*source, *trace);
  trace->TimeCourse = false;
  trace->DataFormat = 2;
  TraceMath::SetUsesXStart(trace, true);
  trace->SourceKind = 4;
  trace->SourceNumber = 0;
  trace->DAChannel = trace->SourceChannel = trace->RecordedChannel = 1;
  trace->DataKind = static_cast<uint16_t>(trace->DataKind | (1u << 2));
  trace->TcKind = 5;
  trace->TcEnumerator = isY ? 1 : 0;
  OnlineGraphRecord& graph = GraphOf(g);
  const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[g];
  OnlineFunctionRecord* xf = nullptr;
  const bool hasX = OnlineFill::GetFunction(graph.Entry[i].XFunction, xf);
  Strings::Assign(Strings::Str(trace->Label), isY ? "Y_" : "X_");
  if (isY) {
    if (hasX) Strings::Assign(Strings::Str(trace->XUnit), Strings::CStr(xf->ResultUnit));
    else trace->XUnit[0] = 0;
    // The range has to cover both signs: axis limits of -80 and 20 give 80.
    trace->YRange = std::max(std::fabs(d.YMin), std::fabs(d.YMax));
  } else {
    trace->YRange = std::max(std::fabs(d.XMin), std::fabs(d.XMax));
  }
  OnlineFunctionRecord* f = nullptr;
  if (OnlineFill::GetFunction(isY ? graph.Entry[i].YFunction : graph.Entry[i].XFunction, f)) {
    Strings::Concat(Strings::Str(trace->Label), Strings::CStr(f->Name[0] != 0 ? f->Name : f->GeneratedName));
    Strings::Assign(Strings::Str(trace->YUnit), Strings::CStr(f->ResultUnit));
  }
  DialogUt::Trace_to_TcKind(st.series, sweep, trace, st.stimulation, true, false);
  // The trace has received its number in the call above. One that would not be shown is refused,
  // and the caller then takes back the sweep it lies in.
  if (trace->TraceCount < 1 || trace->TraceCount > Setup::Settings.ShownTraces) {
    Alert::OK("Not enough unassigned traces. Increase \"Max. Shown Traces\" in Configuration.");
    return false;
  }
  st.anyPair = true;
  return true;
}

// Stores count samples of the trace; the trace refers to no memory after.
bool StoreData(TraceRecord* trace, float* values, int32_t count) {
  trace->YRangeKnown = false;
  // Finds the smallest and largest value of the data. FinishPair takes the X range from them, so
  // it may be called only after the X trace has been stored.
  DataFile::GetTraceYrange(trace, values, count);
  trace->DataPoints = count;
  trace->DataPtr = values;
  trace->DataCount = count;
  trace->DataFirst = 0;
  const bool stored = DataFile::StoreTrace(trace, false, false, true);
  // The buffer belongs to the caller and is reused or released afterwards, so the trace lets go of
  // it whether or not the storing worked.
  trace->DataPtr = nullptr;
  trace->DataCount = 0;
  if (!stored) Message("Storing graph data failed.");
  return stored;
}

// X range and X step of a pair; both traces start at the smallest X.
void FinishPair(Store& st, TraceRecord* y, TraceRecord* x, int32_t count, double& range) {
  range = x->YMax - x->YMin;
  // The mean distance of the points: 5 points from -80 to 40 have a range of 120 and a step of 30.
  // A single point gives 0, and values that are not finite are replaced by 0. DoSaveGraph turns a
  // step of 0 into 1.
  double step = count >= 2 ? range / (count - 1) : 0.0;
  if (!std::isfinite(range)) range = 0.0;
  if (!std::isfinite(step)) step = 0.0;
  st.xStep = step;
  // Ties the Y trace to its X trace by number, so that the two can be found again as a pair.
  y->ParamLink = x->TraceID;
  for (TraceRecord* t : {y, x}) {
    t->XStart = x->YMin;
    t->XInterval = step;
  }
}

// Called before StoreData, so that the traces already carry the mark for the temporary file when
// their data are written.
bool UseTemp(TraceRecord* a, TraceRecord* b) {
  bool usesTemp = false;
  if (!DataTempFile::UseIt(usesTemp)) return false;
  if (usesTemp) {
    if (a != nullptr) a->InTempFile = true;
    if (b != nullptr) b->InTempFile = true;
  }
  return true;
}

// Stores an ordinary graph as one sweep, with a Y and an X trace for each entry that is on. On a
// failure it just returns; what it has made so far is listed in the store and taken back by Undo.
bool AppendSummarySweep(Store& st, int32_t g) {
  if (!AddSweep(st)) return false;
  SweepRecord* sweep = st.sweeps.back();
  OnlineGraphRecord& graph = GraphOf(g);
  for (int32_t i = 0; i < 4; ++i) {
    if (!graph.Entry[i].On) continue;
    TraceRecord *y = nullptr, *x = nullptr;
    if (!AppendTrace(st, sweep, nullptr, g, i, true, y) || !AppendTrace(st, sweep, nullptr, g, i, false, x)) {
      return false;
    }
    if (!UseTemp(y, x)) return false;
    float *yValues = nullptr, *xValues = nullptr;
    int32_t yBytes = 0, xBytes = 0;
    bool same = false;
    if (!TempBuffer::Get(nullptr, 1, yValues, yBytes, same) || !TempBuffer::Get(nullptr, 2, xValues, xBytes, same)) {
      return false;
    }
    // The smaller buffer decides, and a float takes 4 bytes: 4000 and 8000 bytes give room for
    // 1000 points.
    const int32_t room = std::min(yBytes, xBytes) / 4;
    int32_t count = 0, index = 0, state = 0;
    bool cut = false;
    while (OnlineRun::ForEachDo(g, true, index, state)) {
      if (count >= room) {
        cut = true;
        break;
      }
      // count numbers the stored points without gaps, while index is the result's own number,
      // which need not run on evenly.
      xValues[count] = static_cast<float>(OnlineRun::GetResult_X(index, g, i));
      yValues[count] = static_cast<float>(OnlineRun::GetResult_Y(index, g, i));
      ++count;
    }
    if (cut) {
      TermIO::WriteAlertLine(Strings::CStr::Of("  ## Save to Tree: graph " + std::to_string(g + 1) + " holds more than " +
                                               std::to_string(room) + " points; only the first " +
                                               std::to_string(room) + " are stored. ## "));
    }
    if (graph.Sort) {
      // Sorted before the storing and both buffers together, so that each Y value stays with its X
      // value.
      SortData(xValues, yValues, count);
      x->DataKind = static_cast<uint16_t>(x->DataKind | (1u << 7));
    }
    if (!StoreData(y, yValues, count) || !StoreData(x, xValues, count)) return false;
    double range = 0.0;
    FinishPair(st, y, x, count, range);
    // With several entries the range of the last one stands for the sweep.
    st.xRange = range;
  }
  return true;
}

bool SameTarget(const OnlineResultEntry& a, const OnlineResultEntry& b) {
  return a.Group == b.Group && a.Series == b.Series && a.Sweep == b.Sweep &&
         a.XSource.TraceCount == b.XSource.TraceCount && a.YSource.TraceCount == b.YSource.TraceCount;
}

}  // namespace

// Several results can refer to the same pair of traces, which should be stored once. If results 1
// and 2 have the same target for an entry, the answer is FALSE for 1 and TRUE for 2, and 2 is left
// out. When a single result is stored there is nothing before it to compare.
bool PrecedingTargetExists(bool all, int32_t g, int32_t entry, int32_t result) {
  if (!all) return false;
  const OnlineGraphDescriptor& d = OnlineGraphs::GraphDescr[g];
  if (d.Values == nullptr || result < 0 || result >= d.ValuesSize) return false;
  int32_t index = 0, state = 0;
  while (OnlineRun::ForEachDo(g, true, index, state)) {
    if (index == result) return false;
    if (index >= 0 && index < d.ValuesSize && SameTarget(d.Values[index].Entry[entry], d.Values[result].Entry[entry])) {
      return true;
    }
  }
  return false;
}

namespace {

bool AppendParametricSweep(Store& st, bool all, int32_t g, int32_t k, double& range) {
  range = 0.0;
  OnlineGraphRecord& graph = GraphOf(g);
  SweepRecord* sweep = nullptr;
  for (int32_t i = 0; i < 4; ++i) {
    if (!graph.Entry[i].On || PrecedingTargetExists(all, g, i, k)) continue;
    // The sweep is made when the first entry needs it. A result whose entries are off or already
    // stored therefore leaves no empty sweep behind.
    if (sweep == nullptr) {
      if (!AddSweep(st)) return false;
      sweep = st.sweeps.back();
    }
    const SeriesRecord* sourceSeries = nullptr;
    const SweepRecord* sourceSweep = nullptr;
    const float *xs = nullptr, *ys = nullptr;
    const double *xl = nullptr, *yl = nullptr;
    int32_t n = 0;
    bool isLong = false;
    if (!ParametricPlot::LoadOne(g, i, k, sourceSeries, sourceSweep, xs, ys, xl, yl, n, isLong) ||
        sourceSweep == nullptr) {
      Message("Target Entry could not be loaded.");
      return false;
    }
    // The loaded arrays are read-only source data and may be in double precision. The copy gives
    // both cases one float form that can be sorted and stored.
    std::vector<float> xValues(static_cast<size_t>(n)), yValues(static_cast<size_t>(n));
    if (isLong) {
      VectorReal::LongToShort(xl, xValues.data(), n);
      VectorReal::LongToShort(yl, yValues.data(), n);
    } else {
      std::copy(xs, xs + n, xValues.begin());
      std::copy(ys, ys + n, yValues.begin());
    }
    const OnlineResultEntry& e = OnlineGraphs::GraphDescr[g].Values[k].Entry[i];
    TraceRecord *sourceX = nullptr, *sourceY = nullptr;
    // a source that is not there is nil, which AppendTrace takes
    (void)Display::TraceCountToTrace(sourceSweep, e.XSource.TraceCount, sourceX);
    // a source that is not there is nil, which AppendTrace takes
    (void)Display::TraceCountToTrace(sourceSweep, e.YSource.TraceCount, sourceY);
    TraceRecord *y = nullptr, *x = nullptr;
    if (!AppendTrace(st, sweep, sourceY, g, i, true, y) || !AppendTrace(st, sweep, sourceX, g, i, false, x)) {
      return false;
    }
    if (graph.Sort) {
      SortData(xValues.data(), yValues.data(), n);
      x->DataKind = static_cast<uint16_t>(x->DataKind | (1u << 7));
    }
    if (!UseTemp(y, x)) return false;
    if (!StoreData(y, yValues.data(), n) || !StoreData(x, xValues.data(), n)) return false;
    double r = 0.0;
    FinishPair(st, y, x, n, r);
    range = r;
    // The first source sweep with a valid timer decides the time; the later entries of the same
    // sweep do not change it.
    if (!LongMath::IsValidNumber(sweep->Timer)) {
      sweep->Time = sourceSweep->Time;
      sweep->Timer = sourceSweep->Timer;
    }
  }
  return true;
}

bool AppendParametricSweeps(Store& st, int32_t g) {
  bool all = GraphOf(g).OverlaySweeps;
  // Holding the key of this modifier bit while the command is given stores the results of all
  // sweeps, even if the graph does not overlay them.
  if (!all) all = (ModDialog::KeyDown() & (1u << 2)) != 0;
  st.xRange = 0.0;
  int32_t index = 0, state = 0;
  while (OnlineRun::ForEachDo(g, all, index, state)) {
    double range = 0.0;
    if (!AppendParametricSweep(st, all, g, index, range)) return false;
    // The largest range is kept, so that the page width fits the longest sweep.
    st.xRange = std::max(st.xRange, range);
  }
  return true;
}

// A stimulation for the store: one computed channel with a constant
// segment per entry that is on.
bool MakeStimulation(Store& st, int32_t g, Strings::CStr name) {
  auto* stim = static_cast<StimulationRecord*>(Tree::Create(H().StimTree, H().StimRoot));
  if (stim == nullptr) {
    Message("Adding sequence failed.");
    return false;
  }
  st.stimulation = stim;
  // Set as soon as the record exists, so that Undo also removes a stimulation whose channels could
  // not be completed.
  st.newStimulation = true;
  PgfPool::FillDefaultStimulation(stim, name);
  for (int32_t i = 0; i < 4; ++i) {
    if (!GraphOf(g).Entry[i].On) continue;
    auto* ch = static_cast<ChannelRecord*>(Tree::Create(H().StimTree, stim));
    if (ch == nullptr) {
      Message("Adding channel failed.");
      return false;
    }
    PgfPool::FillDefaultChannel(ch);
    ch->LinkedChannel = 1;
    ch->AdcUnit[0] = 0;
    ch->AdcChannel = 0;
    ch->AdcKind = 4;
    ch->AmplMode = 0;
    ch->DacChannel = 0;
    ch->DacKind = 0;
    ch->DacUnit[0] = 0;
    ch->StimToDacFlags = 0;
    ch->CompressionMode = 1;
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(H().StimTree, ch));
    if (seg == nullptr) {
      Message("Adding segment failed.");
      return false;
    }
    PgfPool::FillDefaultStimSegment(nullptr, seg);
    st.lastSegment = seg;
  }
  return true;
}

void Remove(void* node) {
  // A data-tree record (levels 0..4): Remove fails only for another node.
  if (node != nullptr) (void)FileIO::Remove(node, true, false);
}

// Takes back what a failed store made: the sweeps it appended to an
// existing series, the stimulation and the series it made.
void Undo(Store& st) {
  if (!st.newSeries) {
    // From the last one back, so that the earlier sweeps keep their places while the list is
    // worked off. For a series this store made, removing the series below is enough.
    for (auto it = st.sweeps.rbegin(); it != st.sweeps.rend(); ++it) Remove(*it);
    if (st.series != nullptr) st.series->NumberSweeps = Tree::Entries(st.series);
  }
  if (st.newStimulation && st.stimulation != nullptr) {
    void* node = st.stimulation;
    Tree::Delete(H().StimTree, node);
  }
  if (st.newSeries && st.series != nullptr) Remove(st.series);
}

}  // namespace

// Insertion sort by X, carrying Y along: X 3, 1, 2 with Y 30, 10, 20 becomes 1, 2, 3 with 10, 20,
// 30. Points with equal X keep their order. It is quick for data almost in order already, but the
// time grows with the square of the count otherwise.
void SortData(float* x, float* y, int32_t n) {
  for (int32_t j = 1; j < n; ++j) {
    const float xj = x[j], yj = y[j];
    int32_t i = j - 1;
    while (i >= 0 && x[i] > xj) {
      x[i + 1] = x[i];
      y[i + 1] = y[i];
      --i;
    }
    x[i + 1] = xj;
    y[i + 1] = yj;
  }
}

// "Save to Tree": asks for the name, finds or makes the series and its stimulation, appends the
// sweeps and sets the ranges at the end. Until the data stand nothing old is removed, so Undo can
// bring the tree back after a failure.
void DoSaveGraph() {
  if (H().ViveroRoot == nullptr || H().ViveroTree == nullptr) {
    Message("Cannot store graph: No data file is open.");
    return;
  }
  const int32_t g = OnlineBase::ActiveGraphIndex;
  if (OnlineBase::OnlineMethod == nullptr || g < 0 || g >= OnlineGraphs16) return;
  const int32_t n = StoredResults(g);
  const bool parametric = OnlineRun::IsParametric(g);
  if (parametric && n < 1) {
    Message("Cannot store graph " + std::to_string(g + 1) + ": at least 1 trace pair is required.");
    return;
  }
  if (!parametric && n <= 1) {
    Message("Cannot store graph " + std::to_string(g + 1) + ": at least 2 points are required.");
    return;
  }
  OnlineGraphRecord& graph = GraphOf(g);
  if (graph.Header[0] != 0) {
    // The graph's number stays whole and the header gives way: graphs of
    // one long header (a multi-amplifier analysis copies its first graphs
    // with their headers) would otherwise propose one series name.
    const std::string number = "_" + std::to_string(g + 1);
    const std::string header = Strings::ToStd(Strings::CStr(graph.Header));
    // SeriesName holds 32 characters with the end mark, so the header keeps 29 for "_1" and 28 for
    // "_12".
    const size_t room = sizeof SeriesName[g] - 1 - number.size();
    Strings::AssignStd(SeriesName[g], header.substr(0, room) + number);
  } else if (SeriesName[g][0] == 0) {
    Strings::AssignStd(SeriesName[g], "Graph_" + std::to_string(g + 1));
  }
  if (!Alert::EditString("Series name to store to:", SeriesName[g])) return;
  Store st;
  // Turns TRUE when the data tree has changed, so that the tree window is brought up to date even
  // if the user cancels at the later question.
  bool redraw = false;
  st.group = static_cast<GroupRecord*>(Tree::SearchLast(H().ViveroRoot, 1));
  if (st.group != nullptr) FileIO::RemoveNonStored(st.group, redraw, true);
  if (st.group == nullptr) {
    Message("Adding series failed.");
    return;
  }
  const std::string name = Strings::ToStd(Strings::CStr(SeriesName[g]));
  // The series of that name, from the last one backwards over all groups.
  SeriesRecord* found = nullptr;
  for (void* s = Tree::SearchLast(H().ViveroRoot, 2); s != nullptr; s = Tree::LastSister(s)) {
    if (!Strings::Equal(Strings::CStr(static_cast<SeriesRecord*>(s)->Label), Strings::CStr::Of(name))) continue;
    // With two series of that name it is not clear which one to replace or extend, so the store is
    // refused.
    if (found != nullptr) {
      Message("Cannot store graph: Multiple series with name \"" + name + "\" exists.");
      if (redraw) ReplayRoute::UpdateTreeWindow();
      return;
    }
    found = static_cast<SeriesRecord*>(s);
  }
  if (found != nullptr) {
    const int32_t answer =
        Alert::Choice(Strings::CStr::Of("Series \"" + name + "\" already exists."), "Replace", "Append", "Cancel", 3);
    if (answer == 1) {
      st.replaced = found;  // removed once the new series stands
    } else if (answer == 2) {
      st.series = found;
    } else {
      if (redraw) ReplayRoute::UpdateTreeWindow();
      return;
    }
  }
  bool ok = true;
  if (st.series == nullptr) {
    SeriesRecord* series = nullptr;
    if (!TreeTools::AddSeries(H().ViveroTree, st.group, series, 0)) {
      // A half-made series is deleted here, because it is not yet entered in the store and Undo
      // would not see it.
      if (series != nullptr) {
        void* node = series;
        Tree::Delete(H().ViveroTree, node);
      }
      Message("Adding series failed.");
      ok = false;
    } else {
      st.series = series;
      st.newSeries = true;
      redraw = true;
      if (const SeriesRecord* source = SourceSeries(g)) CopySeriesFields(*source, *series);
      Strings::AssignStd(Strings::Str(series->Label), name);
    }
  }
  if (ok) {
    StimulationRecord* existing = nullptr;
    // Sweeps appended to an existing series share the stimulation of its first sweep. A new series
    // has no sweep yet and so gets a stimulation of its own, as does one whose stimulation number
    // no longer fits the tree.
    if (Tree::Entries(st.series) >= 1) {
      const auto* first = static_cast<const SweepRecord*>(Tree::Get(st.series, 1));
      if (first->StimIndex >= 1 && first->StimIndex <= Tree::Entries(H().StimRoot)) {
        existing = static_cast<StimulationRecord*>(Tree::Get(H().StimRoot, first->StimIndex));
      }
    }
    if (existing != nullptr) {
      st.stimulation = existing;
    } else {
      ok = MakeStimulation(st, g, Strings::CStr::Of(name));
    }
  }
  if (ok) ok = parametric ? AppendParametricSweeps(st, g) : AppendSummarySweep(st, g);
  if (ok) {
    st.series->NumberSweeps = Tree::Entries(st.series);
    // Without any pair there is no X range and no X step: a sample
    // interval of 0 would be divided by later.
    double step = st.xStep;
    if (!st.anyPair || !std::isfinite(step) || step <= 0.0) {
      // The step is written only into a stimulation made here, so the notice is given only then;
      // an existing stimulation keeps its sample interval.
      if (st.newStimulation) {
        TermIO::WriteAlertLine(Strings::CStr::Of("  ## Save to Tree: the X values of graph " + std::to_string(g + 1) +
                                                 " give no X step; the sample interval is set to 1. ## "));
      }
      step = 1.0;
    }
    if (st.newSeries) st.series->PageWidth = st.xRange;
    if (st.newStimulation) {
      st.stimulation->SampleInterval = step;
      if (st.lastSegment != nullptr) st.lastSegment->Duration = st.xRange;
    }
    // The old series goes last, when the new one is complete. If it cannot be removed, both stay
    // in the tree and the user is told.
    if (st.replaced != nullptr && !FileIO::Remove(st.replaced, true, false)) Message("Error replacing series.");
  } else {
    Undo(st);
  }
  if (redraw) ReplayRoute::UpdateTreeWindow();
}

// =========================================================================
// Start and end

void InitVariables() {
  // The state of a fresh start. Shutdown calls this too, so that nothing of the last session is
  // left.
  OnlineProcs::InitVariables();
  OnlineBase::LastEntrySelection = 0;
  OnlineBase::IsOnlineAnalysis = false;
  OnlineBase::SendOnlineAnalysis = OnlineBase::SendOfflineAnalysis = 0;
  StimBase::State.MethodsReadOnly = StimBase::State.SetupReadOnly;
  // The assigned pool is switched on by the presence of this file. It is looked up here and not on
  // each use, so a file added later has no effect until the variables are set again.
  OnlineBase::UseAssignedPool = TellTaleFile::Exists("EnableAssignedPool.On");
  GraphWin1 = GraphWin2 = 0;
  AssignedItemsShown = false;
  for (auto& name : SeriesName) name[0] = 0;
}

void InitModules() {
  InitVariables();
  ModDialogUt::ClearRecord(Dialog);
  OnlineTree::InitModule();
  OnlineFile::InitModule();
  OnlineRun::InitModule();
  OnlineGraphs::InitModule();
  OnlineEntries::InitModule();
  OnlineScale::InitModule();
  OnlineFunction::InitModule();
  ParametricPlot::InitModule();
}

bool Load(bool select, bool readyMade) {
  ++LoadCalls;
  return OnlineProcs::Load(select, readyMade);
}

bool Initialize() {
  // A failure of the graphs or of the run is remembered while the rest is still set up; without
  // the window or one of the side dialogs the start ends at once.
  bool result = OnlineGraphs::Initialize();
  if (!BuildWindow()) return false;
  // The analysis file, except in the amplifier-only edition; the method
  // page of the settings when it still fits.
  if (!StimBase::AmplOnly && OnlineProcs::Load(false)) {
    auto& s = Setup::Settings;
    // Slot and offset come from the settings and may belong to another analysis file. Slot 3 with
    // offset 2 needs at least 5 methods; if they are not there, the page starts again at the first
    // one.
    if (s.ActiveMethodIndex < 1 || s.MethodScrollOffset < 0 ||
        s.ActiveMethodIndex + s.MethodScrollOffset > Tree::Entries(OnlineBase::OnlineRoot)) {
      s.ActiveMethodIndex = 1;
      s.MethodScrollOffset = 0;
    }
    OnlineBase::ActiveMethodIndex = s.ActiveMethodIndex;
    OnlineBase::MethodScrollOffset = s.MethodScrollOffset;
    OnlineProcs::SetOnline();
  }
  OnlineProcs::SetOnlinePool(false);
  // After the loading, because it starts from the master pool and notes its active method before
  // it may change to the data file's copy.
  InitializeOnlineControl();
  InstallProcs();
  UpdateActiveGraph();
  RedrawAll();
  if (!OnlineRun::Initialize()) result = false;
  ModDialog::StoreAndAlert(Dialog, "Analysis.dia");
  if (!OnlineEntries::InitDialog() || !OnlineFunction::InitDialog() || !OnlineScale::InitDialog()) return false;
  return result;
}

void Shutdown() {
  // The master tree is about to go, so the pool in use is let go of first, with its method and
  // function. If the data file's copy is in use, its pointers stay, since that tree is not closed
  // here.
  if (OnlineBase::OnlinePool == OnlineBase::MasterPool) Use(nullptr, nullptr);
  if (OnlineBase::OnlinePool == nullptr) {
    OnlineBase::OnlineMethod = nullptr;
    OnlineBase::OnlineFunction = nullptr;
  }
  Tree::Shutdown(OnlineBase::MasterPool);
  OnlineBase::MasterRoot = nullptr;
  InitVariables();
  OnlineEntries::Shutdown();
  OnlineScale::Shutdown();
  OnlineFunction::Shutdown();
  OnlineGraphs::Shutdown();
  OnlineRun::Shutdown();
  if (Dialog.open) ModDialog::Shutdown(Dialog);
  ParametricPlot::Shutdown();
}

void InstallOnlineCalls() {
  // Hands the table of analysis functions to OnlineCalls, through which other parts reach them
  // without including this window's header. ActiveFunction and RedrawWindow are small functions,
  // so that they look at the state at the time of the call.
  OnlineCalls::SetProcs(OnlineCalls::Procs{
      .AnalysisFound = AnalysisFound,
      .CleanAssignedPool = CleanAssignedPool,
      .CopyCursors = CopyCursors,
      .CopyOnlinePlot = CopyOnlinePlot,
      .GetFunction = OnlineFill::GetFunction,
      .ActiveFunction = [] { return OnlineBase::OnlineFunction; },
      .UseYSegment = OnlineRun::UseYSegment,
      .ClearGraphs = OnlineRun::ClearGraphs,
      .ResetOnlineControl = ResetOnlineControl,
      .SelectAnalysis = SelectAnalysis,
      .ShowAnalysis = ShowAnalysis,
      .UpdateBounds = UpdateBounds,
      .SetMinValue = SetMinValue,
      .SetMaxValue = SetMaxValue,
      .ModuleInit = ModuleInit,
      .Expand = OnlineProcs::Expand,
      .SyncSharedX = OnlineProcs::SyncSharedX,
      .RedrawActiveGraph = OnlineProcs::RedrawActiveGraph,
      .RedrawWindow =
          [] {
            if (Dialog.open) ModDialog::Update(Dialog);
          },
  });
}

void ModuleInit() {
  if (initialized) return;
  // Set before the calls below, so that a module that comes back to this one while starting finds
  // it done and does not start the round again.
  initialized = true;
  InstallOnlineCalls();
  OnlineProcs::ModuleInit();
  OnlineFill::ModuleInit();
  OnlineEntries::ModuleInit();
  OnlineScale::ModuleInit();
  ParametricPlot::ModuleInit();
  TellTaleFile::ModuleInit();
  OnlineFunction::ModuleInit();
  ModDialog::ModuleInit();
}

}  // namespace OnlineDialog
