// SolutionDialog: see SolutionDialog.h.
#include "lab/solutions/SolutionDialog.h"

#include "config/Setup.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "records/TreeFiles.h"
#include "ui/windows/Alert.h"

namespace SolutionDialog {

Tree::TreeDescriptor* SolBaseTree = nullptr;
void* SolBaseRoot = nullptr;
::Solution::SolutionRecord* SolBaseSol = nullptr;
int32_t TotEntries = 0;

Tree::TreeDescriptor* STree = nullptr;
void* SRoot = nullptr;
::Solution::SolutionRecord* SSol = nullptr;
bool EditSingle = false;
bool ReadOnly = false;
char DTitle[80] = {};

namespace {
bool initialized = false;
}  // namespace

bool Save() {
  if (StimBase::State.SolutionsReadOnly) return false;
  if (SolBaseTree == nullptr) return true;
  const Strings::Str path{Setup::Settings.SolBaseFile, 256};
  if (!FileIO::SelectFile(path, "Sol file", ".sol", 0, false)) return false;
  if (TreeFiles::Store(path, StimBase::EncryptionKey, SolBaseTree, true) != 0) {
    char text[128] = {};
    Strings::Assign(text, "Error storing Solution Base '");
    Strings::Concat(text, path);
    Strings::Concat(text, "'");
    Alert::OK(text);
    return false;
  }
  StimBase::State.SolutionsModified = false;
  return true;
}

void ShutdownSolBase() {
  if (STree != nullptr && STree == SolBaseTree) {
    STree = nullptr;
    SRoot = nullptr;
    SSol = nullptr;
  }
  Tree::Shutdown(SolBaseTree);
  SolBaseRoot = nullptr;
  SolBaseSol = nullptr;
  TotEntries = 0;
}

void Edit() {
  if (SolBaseSol == nullptr && SolBaseRoot != nullptr && Tree::Entries(SolBaseRoot) > 0) {
    SolBaseSol = static_cast<::Solution::SolutionRecord*>(Tree::Get(SolBaseRoot, 1));
  }
  if (SolBaseSol == nullptr) {
    Alert::OK("Solution Base is empty!");
    return;
  }
  EditSolution("Solution Base", SolBaseTree, SolBaseSol, false, StimBase::State.SolutionsReadOnly);
}

void EditSolution(Strings::CStr title, Tree::TreeDescriptor* tree, ::Solution::SolutionRecord* solution, bool single,
                  bool readOnly) {
  if (tree == nullptr || solution == nullptr) return;
  STree = tree;
  SRoot = Tree::GetRoot(tree);
  SSol = solution;
  EditSingle = single;
  ReadOnly = readOnly;
  Strings::Assign(DTitle, title);
  TotEntries = SRoot != nullptr ? Tree::Entries(SRoot) : 0;
}

bool Initialize() { return true; }

void Shutdown() {
  STree = nullptr;
  SRoot = nullptr;
  SSol = nullptr;
}

void InitModule() {
  SolBaseSol = nullptr;
  STree = nullptr;
  SRoot = nullptr;
  SSol = nullptr;
  EditSingle = ReadOnly = false;
  DTitle[0] = 0;
  TotEntries = 0;
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  ::Solution::ModuleInit();
  TreeFiles::ModuleInit();
  FileIO::ModuleInit();
  Alert::ModuleInit();
  InitModule();
}

}  // namespace SolutionDialog
