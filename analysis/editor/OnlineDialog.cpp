// OnlineDialog: see OnlineDialog.h.
#include "analysis/editor/OnlineDialog.h"

#include <string>

#include "analysis/OnlineEntries.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "analysis/OnlineScale.h"
#include "analysis/OnlineTree.h"
#include "analysis/ParametricPlot.h"
#include "analysis/editor/OnlineFill.h"
#include "analysis/editor/OnlineProcs.h"
#include "base/LogUtil.h"
#include "base/TellTaleFile.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "stimulus/PgfDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace OnlineDialog {

bool AssignedItemsShown = false;
char MethodPanelTitle[64] = "Analysis Methods:  Analysis Pool";
uint16_t GraphWin1 = 0, GraphWin2 = 0;

namespace {

bool initialized = false;

auto& DataFile() { return StimBase::State.DataFile; }
bool HasDataCopy() { return DataFile().OnlinePlotTree != nullptr && DataFile().OnlinePlotRoot != nullptr; }
auto* DataRoot() { return static_cast<OnlineRootRecord*>(DataFile().OnlinePlotRoot); }

uint8_t Mode() { return static_cast<uint8_t>(Setup::Settings.OnlineControl); }

OnlineMethodRecord* MethodAt(const void* root, int32_t n) {
  if (root == nullptr || n < 1 || n > Tree::Entries(root)) return nullptr;
  return static_cast<OnlineMethodRecord*>(Tree::Get(root, n));
}

int32_t ActiveNumber() { return OnlineBase::OnlineMethod != nullptr ? Tree::GetEntry(OnlineBase::OnlineMethod) : 0; }

std::string Text(Strings::CStr s) { return Strings::ToStd(s); }

void Use(Tree::TreeDescriptor* tree, void* root) {
  OnlineBase::OnlinePool = tree;
  OnlineBase::OnlineRoot = static_cast<OnlineRootRecord*>(root);
}

// Forgets the active method when it is the node about to go.
void Forget(const void* method) {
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

int32_t GetAnalysisIndex(Strings::CStr name) {
  LogUtil::WriteToLog("OnlineDialog.GetAnalysisIndex");
  OnlineMethodRecord* method = nullptr;
  int32_t index = 0;
  NameToMethod(name, OnlineBase::OnlineRoot, method, index);
  return index;
}

bool AnalysisFound(Strings::CStr name) { return GetAnalysisIndex(name) > 0; }

bool SelectAnalysis(Strings::CStr name) {
  if (Strings::Length(name) == 0 || OnlineBase::OnlineMethod == nullptr) return false;
  if (Strings::EqualCap(Strings::CStr(OnlineBase::OnlineMethod->Name), name)) return true;
  const int32_t index = GetAnalysisIndex(name);
  if (index == 0) return false;
  ActivateAnalysis(index, false);
  return true;
}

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
  if (force || offset != oldOffset || OnlineBase::ActiveMethodIndex != oldSlot ||
      MethodAt(OnlineBase::OnlineRoot, n) != OnlineBase::OnlineMethod) {
    OnlineProcs::SetOnline();
  }
}

void CheckMethodExists() {
  Tree::TreeDescriptor* pool = OnlineBase::OnlinePool;
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  if (pool == nullptr || root == nullptr) return;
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
    if (f == nullptr) return;
    OnlineProcs::FillDefaultFunction(f, 7);
    OnlineBase::OnlineFunction = f;
  }
  OnlineBase::ActiveFunctionIndex = 1;
}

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

bool CopyWinNrToAssignedPool() {
  OnlineRootRecord* data = HasDataCopy() ? DataRoot() : nullptr;
  OnlineRootRecord* loaded = OnlineBase::MasterRoot;
  if (data == nullptr || loaded == nullptr || data->GraphWindowsSet || !loaded->GraphWindowsSet) return false;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) data->GraphWindow[g] = loaded->GraphWindow[g];
  data->GraphWindowsSet = true;
  return true;
}

void EnableOnlineControlItems() {
  AssignedItemsShown = OnlineBase::UseAssignedPool && Mode() == 2;
  Strings::Assign(MethodPanelTitle, "Analysis Methods: ");
  Strings::Concat(MethodPanelTitle, AssignedItemsShown ? " Assigned Pool" : " Analysis Pool");
}

// =========================================================================
// Online control

void SwitchOnlineControl(uint8_t mode) {
  const uint8_t current = Mode();
  if (mode == current) return;
  LogUtil::WriteToLog("OnlineDialog.SwitchOnlineControl");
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
    OnlineBase::MasterMethod = ActiveNumber();
    Use(DataFile().OnlinePlotTree, DataFile().OnlinePlotRoot);
    OnlineMethodRecord* found = nullptr;
    int32_t index = 0;
    if (active != nullptr) NameToMethod(Strings::CStr(active->Name), DataRoot(), found, index);
    OnlineBase::OnlineMethod = found;
    OnlineBase::OnlineFunction = nullptr;
    if (found == nullptr) {
      DeleteFirstUnassignedMethod(DataFile().OnlinePlotTree, DataRoot());
      const int32_t position = Tree::Entries(DataRoot()) + 1;
      if (active != nullptr && Tree::Copy(DataFile().OnlinePlotTree, active, DataRoot(), position)) {
        OnlineBase::OnlineMethod = MethodAt(DataRoot(), position);
      } else {
        TermIO::WriteAlertLine("Method failed to be copied to data tree.");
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
    if (found == nullptr) found = MethodAt(OnlineBase::MasterRoot, OnlineBase::MasterMethod);
    OnlineBase::OnlineMethod = found;
    OnlineBase::OnlineFunction = nullptr;
    LogUtil::WriteToLog("    (1) tree_switched = TRUE");
    switched = true;
  }
  CheckMethodExists();
  Setup::Settings.OnlineControl = static_cast<int8_t>(mode);
  EnableOnlineControlItems();
  ActivateAnalysis(ActiveNumber(), switched);
}

void InitializeOnlineControl() {
  LogUtil::WriteToLog("OnlineDialog.InitializeOnlineControl");
  if (OnlineBase::MasterPool != nullptr) Use(OnlineBase::MasterPool, OnlineBase::MasterRoot);
  OnlineBase::MasterMethod = ActiveNumber();
  if (Mode() == 2) {
    if (HasDataCopy()) {
      Use(DataFile().OnlinePlotTree, DataFile().OnlinePlotRoot);
      OnlineBase::OnlineMethod = MethodAt(DataRoot(), 1);
      OnlineBase::OnlineFunction = nullptr;
      CopyWinNrToAssignedPool();
    }
  } else if (Mode() > 3) {
    Setup::Settings.OnlineControl = 1;
  }
  CheckMethodExists();
  EnableOnlineControlItems();
}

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
      if (f != nullptr) OnlineProcs::FillDefaultFunction(f, 7);
    }
  }
  if (Mode() != 2) return;
  if (HasDataCopy()) {
    Use(DataFile().OnlinePlotTree, DataFile().OnlinePlotRoot);
    OnlineBase::OnlineMethod = MethodAt(DataRoot(), 1);
    CopyWinNrToAssignedPool();
  } else {
    Use(OnlineBase::MasterPool, OnlineBase::MasterRoot);
    OnlineMethodRecord* method = MethodAt(OnlineBase::MasterRoot, OnlineBase::MasterMethod);
    OnlineBase::OnlineMethod = method != nullptr ? method : MethodAt(OnlineBase::MasterRoot, 1);
  }
  OnlineBase::OnlineFunction = nullptr;
  CheckMethodExists();
  ActivateAnalysis(ActiveNumber(), true);
}

void CleanAssignedPool() {
  LogUtil::WriteToLog("OnlineDialog.CleanAssignedPool");
  if (!HasDataCopy() || Tree::Entries(DataRoot()) == 0) return;
  bool deleted = false;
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
  const int32_t n = OnlineBase::OnlineMethod != nullptr ? ActiveNumber() : 1;
  CheckMethodExists();
  ActivateAnalysis(n, deleted);
}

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
    source = OnlineBase::OnlineMethod;
  } else {
    return true;
  }
  bool removed = false;
  if (source != nullptr) {
    if (DataFile().OnlinePlotTree == nullptr) LogUtil::WriteToLog("   OnlinePlotTree is NIL !!!!");
    LogUtil::WriteToLog("   -> NameToMethod: StimBase.State.CurrTree.OnlinePlotRoot (Target)");
    OnlineMethodRecord* target = nullptr;
    NameToMethod(Strings::CStr(source->Name), HasDataCopy() ? DataRoot() : nullptr, target, index);
    LogUtil::WriteToLogInt("      NameToMethod: AnalIndex", index);
    if (target == nullptr) {
      if (!HasDataCopy()) return false;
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
  CopyWinNrToAssignedPool();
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
    OnlineRun::ClearGraph(wipe - 2);
  }
  if (setGraphs && Setup::Settings.MultiChannels <= 1) {
    GraphWin1 = graphsWin1;
    GraphWin2 = graphsWin2;
    SetGraphWin1();
    SetGraphWin2();
  }
}

namespace {

void PlaceGraphs(uint16_t set, uint8_t window) {
  OnlineRootRecord* root = OnlineBase::OnlineRoot;
  if (root == nullptr) return;
  for (int32_t g = 0; g < OnlineGraphs16; ++g) {
    if ((set >> g) & 1u) {
      root->GraphWindow[g] = window;
    } else if (root->GraphWindow[g] == window) {
      root->GraphWindow[g] = 0;
    }
  }
  root->GraphWindowsSet = true;
  OnlineGraphs::MarkAsChanged(window);
}

}  // namespace

void SetGraphWin1() { PlaceGraphs(GraphWin1, 1); }
void SetGraphWin2() { PlaceGraphs(GraphWin2, 2); }

void SetOnlineControl(int32_t entry) {
  uint8_t mode = static_cast<uint8_t>(entry < 0 ? 0 : entry);
  if (!OnlineBase::UseAssignedPool && mode == 2) mode = 3;
  SwitchOnlineControl(mode);
}

int32_t UpdateOnlineControl() {
  const uint8_t mode = Mode();
  if (OnlineBase::UseAssignedPool) return mode;
  return mode == 3 ? 2 : (mode == 1 ? 1 : 0);
}

// =========================================================================
// Commands on the data file's copy

void DoAssign() {
  if (OnlineBase::OnlineMethod == nullptr) return;
  auto& h = DataFile();
  if (h.Series == nullptr || h.Stimulation == nullptr) {
    Alert::OK("Assign failed: no Series is selected in the tree.");
    return;
  }
  Strings::Assign(Strings::Str(h.Stimulation->AnalName), Strings::CStr(OnlineBase::OnlineMethod->Name));
  PgfDialog::UpdateReplay(true);
}

void DoDuplicate() {
  OnlineMethodRecord* active = OnlineBase::OnlineMethod;
  if (active == nullptr) return;
  auto& h = DataFile();
  if (h.Series == nullptr || h.Stimulation == nullptr) {
    Alert::OK("Duplicate failed: no Series is selected in the tree.");
    return;
  }
  const std::string name = Text(active->Name);
  std::string stem = name;
  bool numbered = false;
  if (name.size() >= 2 && name[name.size() - 2] == '_') {
    stem = name.substr(0, name.size() - 2);
    numbered = true;
  } else if (name.size() >= 3 && name[name.size() - 3] == '_') {
    stem = name.substr(0, name.size() - 3);
    numbered = true;
  }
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
  OnlineBase::OnlineMethod = copy;
  OnlineBase::OnlineFunction = nullptr;
  CheckMethodExists();
  Strings::AssignStd(Strings::Str(h.Stimulation->AnalName), fresh);
  ActivateAnalysis(position, false);
  PgfDialog::UpdateReplay(true);
}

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
    Strings::Assign(name, Strings::CStr(active->Name));
    if (!Alert::EditString("Name of new analysis method:", name)) return;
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
// Start and end

void InitVariables() {
  OnlineProcs::InitVariables();
  OnlineBase::LastEntrySelection = 0;
  OnlineBase::IsOnlineAnalysis = false;
  OnlineBase::SendOnlineAnalysis = OnlineBase::SendOfflineAnalysis = 0;
  StimBase::State.MethodsReadOnly = StimBase::State.SetupReadOnly;
  OnlineBase::UseAssignedPool = TellTaleFile::Exists("EnableAssignedPool.On");
  GraphWin1 = GraphWin2 = 0;
  AssignedItemsShown = false;
}

void InitModules() {
  InitVariables();
  OnlineTree::InitModule();
  OnlineFile::InitModule();
  OnlineRun::InitModule();
  OnlineGraphs::InitModule();
  OnlineEntries::InitModule();
  OnlineScale::InitModule();
  ParametricPlot::InitModule();
}

bool Load(bool select) {
  ++LoadCalls;
  return OnlineProcs::Load(select);
}

bool Initialize() {
  bool result = OnlineGraphs::Initialize();
  // The analysis file, except in the amplifier-only edition; the method
  // page of the settings when it still fits.
  if (!StimBase::AmplOnly && OnlineProcs::Load(false)) {
    auto& s = Setup::Settings;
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
  InitializeOnlineControl();
  if (!OnlineRun::Initialize()) result = false;
  if (!OnlineEntries::InitDialog() || !OnlineScale::InitDialog()) return false;
  return result;
}

void Shutdown() {
  if (OnlineBase::OnlinePool == OnlineBase::MasterPool) Use(nullptr, nullptr);
  if (OnlineBase::OnlinePool == nullptr) {
    OnlineBase::OnlineMethod = nullptr;
    OnlineBase::OnlineFunction = nullptr;
  }
  Tree::Shutdown(OnlineBase::MasterPool);
  OnlineBase::MasterRoot = nullptr;
  OnlineScale::Shutdown();
  OnlineEntries::Shutdown();
  OnlineGraphs::Shutdown();
  OnlineRun::Shutdown();
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  OnlineProcs::ModuleInit();
  OnlineFill::ModuleInit();
  OnlineEntries::ModuleInit();
  OnlineScale::ModuleInit();
  ParametricPlot::ModuleInit();
  TellTaleFile::ModuleInit();
}

}  // namespace OnlineDialog
