// OnlineDialog (stand-in): see OnlineDialog.h.
#include "standins/OnlineDialog.h"

#include "analysis/OnlineBase.h"
#include "analysis/OnlineEntries.h"
#include "analysis/OnlineFile.h"
#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "analysis/OnlineScale.h"
#include "analysis/OnlineTree.h"
#include "base/IOFiles.h"
#include "config/Setup.h"
#include "records/Tree.h"
#include "records/TreeFiles.h"
#include "ui/windows/TermIO.h"

namespace OnlineDialog {

namespace {

// Loads the configured analysis file into a tree and publishes it through the pool, root, method
// and function globals of OnlineBase, which the lookups by name then read. The pointer here
// remembers which tree this module loaded, so that Forget can detach the globals from it before
// shutting it down. Load calls Forget before it reads a new file.
Tree::TreeDescriptor* loaded = nullptr;

OnlineMethodRecord* FindMethod(Strings::CStr name, int32_t& index) {
  index = 0;
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  // An empty name matches nothing, even if a method has an empty name itself.
  if (root == nullptr || Strings::Length(name) == 0) return nullptr;
  for (int32_t m = 1; m <= Tree::Entries(root); ++m) {
    auto* method = static_cast<OnlineMethodRecord*>(Tree::Get(root, m));
    if (Strings::Equal(Strings::CStr(method->Name), name)) {
      index = m;
      return method;
    }
  }
  return nullptr;
}

void Forget() {
  // The globals are cleared only while they refer to the tree loaded here, so a pool installed
  // from elsewhere stays in use. The master pool is tested separately because the two can differ.
  if (OnlineBase::OnlinePool == loaded) {
    OnlineBase::OnlinePool = nullptr;
    OnlineBase::OnlineRoot = nullptr;
    OnlineBase::OnlineMethod = nullptr;
    OnlineBase::OnlineFunction = nullptr;
  }
  if (OnlineBase::MasterPool == loaded) {
    OnlineBase::MasterPool = nullptr;
    OnlineBase::MasterRoot = nullptr;
  }
  // Comes last, when no global cleared above points into the tree any more.
  Tree::Shutdown(loaded);
}

}  // namespace

bool AnalysisFound(Strings::CStr methodName) {
  if (OnlineBase::OnlineRoot == nullptr) return AnalysisFoundAnswer;
  int32_t index = 0;
  return FindMethod(methodName, index) != nullptr;
}

bool SelectAnalysis(Strings::CStr methodName) {
  if (OnlineBase::OnlineRoot == nullptr) return AnalysisFound(methodName);
  int32_t index = 0;
  OnlineMethodRecord* method = FindMethod(methodName, index);
  if (method == nullptr) return false;
  OnlineBase::OnlineMethod = method;
  OnlineBase::ActiveMethodIndex = index;
  OnlineBase::MasterMethod = index;
  // A method without functions leaves no active function, which the index 0 below records.
  OnlineBase::OnlineFunction = Tree::Entries(method) > 0 ? static_cast<OnlineFunctionRecord*>(Tree::Get(method, 1)) : nullptr;
  OnlineBase::ActiveFunctionIndex = OnlineBase::OnlineFunction != nullptr ? 1 : 0;
  return true;
}

bool Load(bool /*select*/) {
  ++LoadCalls;
  OnlineFile::ModuleInit();
  OnlineTree::ModuleInit();
  // Runs before the file is looked up, so a missing file also ends with the previously loaded tree
  // gone.
  Forget();
  const Strings::CStr name(Setup::Settings.OnlineFile);
  int32_t length = 0;
  if (Strings::Length(name) == 0 || !IOFiles::Lookup(name, length)) return false;
  loaded = Tree::Define("Online.KD", 3, OnlineTree::RamSizes, OnlineFile::FileSizes, OnlineFile::FileToRam,
                        OnlineFile::RamToFile, OnlineFile::RecordInit);
  if (loaded == nullptr) return false;
  int32_t levels = 0;
  int32_t sizes[3] = {};
  void* root = nullptr;
  // A file must match the three levels given to Tree::Define; another depth is refused like a
  // failed read.
  if (TreeFiles::Load(name, nullptr, loaded, levels, sizes, root) != 0 || root == nullptr || levels != 3) {
    TermIO::WriteAlertLine("Loading the analysis file failed.");
    Tree::Shutdown(loaded);
    return false;
  }
  // Master and online pool share this one tree, which is why Forget compares both with it.
  OnlineBase::MasterPool = loaded;
  OnlineBase::MasterRoot = static_cast<OnlineRootRecord*>(root);
  OnlineBase::OnlinePool = loaded;
  OnlineBase::OnlineRoot = OnlineBase::MasterRoot;
  OnlineBase::OnlineMethod = nullptr;
  OnlineBase::OnlineFunction = nullptr;
  OnlineBase::ActiveMethodIndex = OnlineBase::ActiveFunctionIndex = 0;
  if (Tree::Entries(root) > 0) {
    auto* first = static_cast<OnlineMethodRecord*>(Tree::Get(root, 1));
    // Selection goes by name, so an empty first name selects nothing. The two assignments after it
    // make method 1 active even then, with no active function.
    SelectAnalysis(Strings::CStr(first->Name));
    OnlineBase::OnlineMethod = first;
    OnlineBase::ActiveMethodIndex = 1;
  }
  OnlineRun::ClearGraphs();
  return true;
}

bool Initialize() {
  if (!OnlineRun::Initialize()) return false;
  if (!OnlineGraphs::Initialize()) return false;
  if (!OnlineEntries::InitDialog() || !OnlineScale::InitDialog()) return false;
  // The result is dropped on purpose of start-up: without an analysis file the program still
  // starts, with none loaded.
  Load(false);
  return true;
}

void Shutdown() {
  // The steps run in the reverse order of Initialize, so the tree goes before the windows and the
  // matrix.
  Forget();
  OnlineScale::Shutdown();
  OnlineEntries::Shutdown();
  OnlineGraphs::Shutdown();
  OnlineRun::Shutdown();
}

}  // namespace OnlineDialog
