// SolFile: see SolFile.h.
#include "lab/solutions/SolFile.h"

#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/interface/iocontrol/SolutionCalls.h"
#include "base/Decode.h"
#include "base/IOFiles.h"
#include "files/FileIO.h"
#include "lab/solutions/SolutionDialog.h"
#include "records/StimBase.h"
#include "records/TreeFiles.h"
#include "program/Login.h"
#include "hooks/WindowTargets.h"
#include "lab/solutions/SolChanger.h"
#include "hooks/RemoteLink.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace SolFile {

using ::Solution::ChemicalRecord;
using ::Solution::SolutionRecord;
using ::Solution::SolutionRootRecord;

namespace {

bool initialized = false;

// A reference into the shared state, so callers work on the data file that is current at the
// moment of the call.
TreeHandle& DataFile() { return StimBase::State.DataFile; }

bool DataFileWritable() {
  const TreeHandle& h = DataFile();
  return h.DataFileRec.isOpen && h.Writable;
}

// Copies a record's fields, keeping the node's own flag word.
template <typename R>
void CopyFields(R* to, const R* from) {
  // The struct assignment would also overwrite NodeFlags, which belongs to the target's own node,
  // so it is saved and put back around the copy. Children are not copied with it; AddOneSolution
  // creates those one by one.
  const uint32_t flags = to->NodeFlags;
  *to = *from;
  to->NodeFlags = flags;
}

// Solution lists exist in two places, the acquisition controls and the changer's window, and both
// must follow a change of the base.
void RefreshSolutionMenus() {
  IOControls::UpdateSolutionMenus();
  SolChanger::UpdateSolutionMenus();
}

// "Solution Base file", ".sol": an existing file into SolBaseFile.
bool SelectBaseFile() {
  return FileIO::SelectFile(Strings::Str{Setup::Settings.SolBaseFile, 256}, "Solution Base file", ".sol", 1, false);
}

ChemicalRecord* AddChemical(SolutionRecord* solution, double conc, const char* name) {
  auto* c = static_cast<ChemicalRecord*>(Tree::Create(SolutionDialog::SolBaseTree, solution));
  if (c == nullptr) return nullptr;
  c->Conc = conc;
  Strings::Assign(c->Name, Strings::CStr::Z(name));
  return c;
}

}  // namespace

bool DefineSolBaseTree() {
  // Shuts down a base that is still there before its tree is defined anew, so SolBaseTree does not
  // lose track of an older tree.
  SolutionDialog::ShutdownSolBase();
  SolutionFile::ModuleInit();
  // Three levels: root, solutions, chemicals. This gives a definition without content; LoadTree or
  // CreateDefaultTree must supply the root next.
  SolutionDialog::SolBaseTree = Tree::Define("SolBaseBuf.KD", 3, ::Solution::RamSizes, SolutionFile::FileSizes,
                                             SolutionFile::FileToRam, SolutionFile::RamToFile,
                                             SolutionFile::RecordInit);
  if (SolutionDialog::SolBaseTree == nullptr) {
    Alert::OK("Cannot create Solution Base Tree");
    return false;
  }
  return true;
}

void TreeLoadResult() {
  if (SolutionFile::LoadResult == 2) TermIO::WriteLine(" Solution Base swapped. ");
}

// A linear search by the record's own Index, not by its position; positions run from 1. With
// duplicates the first one wins. A null root returns before solution is cleared, so the callers
// clear it themselves.
bool Locate(void* root, int32_t index, SolutionRecord*& solution) {
  if (root == nullptr) return false;
  solution = nullptr;
  const int32_t count = Tree::Entries(root);
  for (int32_t n = 1; n <= count; ++n) {
    auto* s = static_cast<SolutionRecord*>(Tree::Get(root, n));
    if (s != nullptr && s->Index == index) {
      solution = s;
      return true;
    }
  }
  return false;
}

// Looks among the copies kept with the data file, whereas GetBaseEntry looks in the base.
bool GetDataEntry(int32_t index, SolutionRecord*& solution) {
  solution = nullptr;
  const TreeHandle& h = DataFile();
  if (h.SolTree == nullptr) return false;
  return Locate(h.SolRoot, index, solution);
}

bool GetBaseEntry(int32_t index, SolutionRecord*& solution) {
  solution = nullptr;
  if (!Loaded()) return false;
  return Locate(SolutionDialog::SolBaseRoot, index, solution);
}

// Here n is a position, not a solution index: if the first record has Index 7, GetEntry(1) and
// GetBaseEntry(7) give the same record.
bool GetEntry(int32_t n, SolutionRecord*& solution) {
  solution = nullptr;
  if (!Loaded() || SolutionDialog::SolBaseRoot == nullptr) return false;
  if (n < 1 || n > Tree::Entries(SolutionDialog::SolBaseRoot)) return false;
  solution = static_cast<SolutionRecord*>(Tree::Get(SolutionDialog::SolBaseRoot, n));
  return solution != nullptr;
}

// A defined tree counts as loaded, even without a root. LoadTree and CreateDefaultTree therefore
// shut the base down when they fail, or DoLoad would take the leftover for a usable base.
bool Loaded() { return SolutionDialog::SolBaseTree != nullptr; }

bool AddOneSolution(int32_t index, bool report) {
  // 0 means no solution, so there is nothing to add and that counts as success.
  if (index <= 0) return true;
  SolutionRecord* present = nullptr;
  // Already copied: using a solution again adds no duplicate, and the earlier copy stays as it was
  // even if the base has changed since.
  if (GetDataEntry(index, present)) return true;
  SolutionRecord* base = nullptr;
  if (!GetBaseEntry(index, base)) {
    if (report) {
      char text[80] = {};
      Strings::Assign(text, " # Failed to locate the solution with index: ");
      Decode::Integer(index, text, 0);
      Strings::Concat(text, " # ");
      TermIO::WriteAlertLine(text);
    }
    return false;
  }
  TreeHandle& h = DataFile();
  // No tree to copy into, which is not an error. The base is searched first, so an unknown index
  // fails even then.
  if (h.SolTree == nullptr || h.SolRoot == nullptr) return true;
  auto* copy = static_cast<SolutionRecord*>(Tree::Create(h.SolTree, h.SolRoot));
  if (copy == nullptr) {
    if (report) TermIO::WriteAlertLine(" # Error creating solution entry # ");
    return false;
  }
  // The solution's fields come first, then its chemicals in their order, each as a new child of
  // the copy.
  CopyFields(copy, base);
  const int32_t count = Tree::Entries(base);
  for (int32_t n = 1; n <= count; ++n) {
    const auto* from = static_cast<const ChemicalRecord*>(Tree::Get(base, n));
    auto* to = static_cast<ChemicalRecord*>(Tree::Create(h.SolTree, copy));
    if (to == nullptr) {
      if (report) TermIO::WriteAlertLine(" # Error creating solution Chemical entry # ");
      return false;
    }
    CopyFields(to, from);
  }
  return true;
}

bool AddSolution(int32_t internal, int32_t external, bool report) {
  // Without an active, loaded base there is nothing to copy from, and callers are told all is
  // well.
  if (!Setup::Settings.SolBaseOn || !Loaded()) return true;
  bool ok = true;
  if (StimBase::ProgramKind != StimBase::KindPotentiostat) ok = AddOneSolution(internal, report);
  // Tried even when the internal solution failed, so that each missing solution gets its own
  // report line.
  const bool externalOk = AddOneSolution(external, report);
  return ok && externalOk;
}

// Works on the copy in the data file, found by solution index; the record in the base is not the
// one edited.
void EditSolution(Strings::CStr title, int32_t index, bool readOnly) {
  const TreeHandle& h = DataFile();
  if (h.SolTree == nullptr || h.SolRoot == nullptr) {
    TermIO::WriteAlertLine("No Solution file loaded.");
    return;
  }
  SolutionRecord* solution = nullptr;
  if (!Locate(h.SolRoot, index, solution)) {
    TermIO::WriteAlertLine("Solution not found.");
    return;
  }
  SolutionDialog::EditSolution(title, h.SolTree, solution, true, readOnly);
}

void Edit() {
  if (!WindowTargets::AllowToSwitch()) {
    Alert::Beep();
    return;
  }
  // Loads the base on demand; if that is cancelled or fails, no window opens.
  if (Loaded() || DoLoad(true)) SolutionDialog::Edit();
}

bool Save() { return SolutionDialog::Save(); }

bool LoadTree() {
  // Defining the tree drops the previous base before the file is read, so a failed load leaves no
  // base at all, not the old one.
  if (!DefineSolBaseTree()) return false;
  int32_t levels = 0;
  int32_t sizes[8] = {};
  void* root = nullptr;
  const int32_t result = TreeFiles::Load(Strings::CStr::Z(Setup::Settings.SolBaseFile), StimBase::EncryptionKey,
                                         SolutionDialog::SolBaseTree, levels, sizes, root);
  SolutionDialog::SolBaseRoot = root;
  if (result != 0 || root == nullptr) {
    char text[512] = {};
    Strings::Assign(text, "Cannot load Solution Base '");
    Strings::Concat(text, Strings::CStr::Z(Setup::Settings.SolBaseFile));
    Strings::Concat(text, "'");
    Alert::OK(text);
    SolutionDialog::ShutdownSolBase();
    return false;
  }
  // A file with a root but no solutions is turned down like an unreadable one.
  if (Tree::Entries(root) == 0) {
    Alert::OK("LoadTree: Solution Base has no entries!");
    SolutionDialog::ShutdownSolBase();
    return false;
  }
  TreeLoadResult();
  ValidateSolutionBase();
  RemoteLink::FileOpened(Strings::CStr::Z(Setup::Settings.SolBaseFile), true);
  return true;
}

void ValidateSolutionBase() {
  // A freshly loaded base counts as unmodified, and the version and name written below do not
  // change that.
  StimBase::State.SolutionsModified = false;
  if (auto* root = static_cast<SolutionRootRecord*>(SolutionDialog::SolBaseRoot)) {
    root->Version = 1000;
    std::memset(root->BaseName, 0, sizeof root->BaseName);
  }
  // The read-only flag is taken over after this call; ChangeFile uses the stored copy to decide
  // whether to offer saving.
  FileIO::SolFileReadOnly();
  StimBase::State.SolutionsReadOnly = FileIO::SolIsReadOnly;
}

bool CreateDefaultSolution(SolutionRecord*& solution) {
  solution = static_cast<SolutionRecord*>(Tree::Create(SolutionDialog::SolBaseTree, SolutionDialog::SolBaseRoot));
  if (solution == nullptr) {
    Alert::OK("Cannot create Solution entry");
    return false;
  }
  // Index 1 makes this the record that GetBaseEntry(1) finds. The "Free Ca" value below repeats
  // the 0.0018 given for CaCl2.
  solution->Index = 1;
  Strings::Assign(solution->Name, "Normal Frog Ringer");
  solution->NumericValue = 0.0018;
  Strings::Assign(solution->NumericName, "Free Ca");
  solution->pH = 7.2;
  Strings::Assign(solution->pHComp, "NaOH");
  solution->Osmol = 0.285;
  AddChemical(solution, 0.14, "NaCl");
  AddChemical(solution, 0.0025, "KCl");
  AddChemical(solution, 0.0018, "CaCl2");
  if (AddChemical(solution, 0.01, "Hepes") == nullptr) {
    Alert::OK("Cannot create Chemical entry");
    return false;
  }
  return true;
}

bool CreateDefaultTree() {
  if (!DefineSolBaseTree()) return false;
  // A null parent makes this node the root.
  auto* root = static_cast<SolutionRootRecord*>(Tree::Create(SolutionDialog::SolBaseTree, nullptr));
  SolutionDialog::SolBaseRoot = root;
  if (root == nullptr) {
    Alert::OK("Cannot create Solution Base Tree");
    SolutionDialog::ShutdownSolBase();
    return false;
  }
  root->Version = 1000;
  std::memset(root->BaseName, 0, sizeof root->BaseName);
  SolutionRecord* solution = nullptr;
  if (!CreateDefaultSolution(solution)) {
    SolutionDialog::ShutdownSolBase();
    return false;
  }
  // The new base exists in memory and in no file yet, so it is marked modified and ChangeFile will
  // ask about saving it.
  StimBase::State.SolutionsModified = true;
  StimBase::State.SolutionsReadOnly = false;
  return true;
}

bool DoLoad(bool refreshMenus) {
  // With a base already there nothing has changed for the menus.
  if (Loaded()) refreshMenus = false;
  // Each round looks for a loaded base, then tries the file, then asks. "Create New" leaves a base
  // that the next round finds and returns; "Find File" changes the path, which the next round
  // tries. "Cancel", a dismissed file chooser or a failed creation ends with false.
  for (;;) {
    if (Loaded()) {
      if (refreshMenus) RefreshSolutionMenus();
      return true;
    }
    int32_t length = 0;
    const Strings::CStr path = Strings::CStr::Z(Setup::Settings.SolBaseFile);
    // The order keeps LoadTree from running here on an empty or missing path. When it does run and
    // fails, it has shown its own message before the question below appears.
    if (Setup::Settings.SolBaseFile[0] != 0 && IOFiles::Lookup(path, length) && LoadTree()) return true;
    // No base is in memory at this point, so the flags must not go on describing an earlier one.
    StimBase::State.SolutionsModified = false;
    StimBase::State.SolutionsReadOnly = false;
    char text[128] = {};
    if (Setup::Settings.SolBaseFile[0] == 0) {
      Strings::Assign(text, "No Solution Base defined yet:");
    } else {
      Strings::Assign(text, "Cannot find Solution Base:");
      Strings::Concat(text, Alert::LF);
      Strings::Concat(text, Alert::TAB);
      Strings::Concat(text, "\"");
      Strings::Concat(text, path);
      Strings::Concat(text, "\"");
    }
    switch (Alert::Choice(text, "Cancel", "Create New", "Find File", 3)) {
      case 3:
        if (!SelectBaseFile()) return false;
        break;
      case 2:
        if (!CreateDefaultTree()) return false;
        break;
      default:
        return false;
    }
  }
}

bool ChangeFile() {
  // Asks when there are changes that can be saved. "Cancel" or a failed save keeps the present
  // base; past this block LoadTree discards it.
  if (Loaded() && StimBase::State.SolutionsModified && !StimBase::State.SolutionsReadOnly) {
    const int32_t answer = Alert::Choice("The Solution Base was modified:", "Save", "Don't Save", "Cancel", 1);
    if (answer == 1 && !Save()) return false;
    if (answer == 3) return false;
  }
  for (;;) {
    const bool chosen = SelectBaseFile();
    // With the base switched off, a cancelled chooser simply ends the search. With it on, the code
    // goes on to LoadTree with the path that is set, because a base is required.
    if (!chosen && !Setup::Settings.SolBaseOn) break;
    // With the base switched off one attempt is enough, whether or not it succeeds.
    if (LoadTree() || !Setup::Settings.SolBaseOn) break;
    // The label stays empty while a data file is open for writing; Activate likewise refuses to
    // turn the base off under such a file when it has a solution tree.
    const char* deactivate = DataFileWritable() ? "" : "Deactivate";
    const int32_t answer =
        Alert::Choice("A Solution Base is required:", Strings::CStr::Z(deactivate), "Create New", "Find File", 3);
    // Nobody there to answer (an unattended run, the system ending the
    // program): its default, "Find File", would bring the same cancelled
    // chooser and this question for ever. The search ends with no base.
    if (Alert::ChoiceDefaulted) break;
    if (answer == 2) {
      // A failed creation goes round again, as "Find File" does.
      if (CreateDefaultTree()) break;
    } else if (answer == 1) {
      Setup::Settings.SolBaseOn = false;
      break;
    }
  }
  // Reached by each way out of the loop, also when no base is left, so the lists follow whatever
  // the search ended with.
  RefreshSolutionMenus();
  return true;
}

bool Activate() {
  // SolBaseOn already holds the wanted value when this runs. A data file open for writing either
  // has a solution tree or has none, and the setting must agree with it: on needs the tree, off
  // needs its absence.
  if (DataFileWritable()) {
    const bool hasTree = DataFile().SolTree != nullptr;
    if (Setup::Settings.SolBaseOn && !hasTree) {
      Alert::OK("Cannot turn it ON, if a data file is open for read-write!");
      return false;
    }
    if (!Setup::Settings.SolBaseOn && hasTree) {
      Alert::OK("Cannot turn it OFF, if a data file is open for read-write!");
      return false;
    }
  }
  if (!Setup::Settings.SolBaseOn || Loaded()) return true;
  // A failed or cancelled load switches the setting off again.
  Setup::Settings.SolBaseOn = DoLoad(true);
  return Setup::Settings.SolBaseOn;
}

bool Initialize() {
  if (!SolutionDialog::Initialize()) return false;
  // Without a board the base is switched off, so the next line returns success with nothing loaded
  // and nothing asked.
  if (StimBase::State.NoBoard) Setup::Settings.SolBaseOn = false;
  if (!Setup::Settings.SolBaseOn || DoLoad(false)) return true;
  // A read-only login fails here and is not offered to go on without the base.
  if (Login::IsReadOnly()) return false;
  // What failed (no file chosen, the file missing, or a file that would not
  // load) has been said by the questions and messages before; the Notebook
  // line of an unattended start names it.
  char reason[320] = {};
  const Strings::CStr path = Strings::CStr::Z(Setup::Settings.SolBaseFile);
  int32_t length = 0;
  if (Setup::Settings.SolBaseFile[0] == 0) {
    Strings::Assign(reason, "no Solution Base file chosen");
  } else {
    Strings::Assign(reason, "\"");
    Strings::Concat(reason, path);
    // Looks at the disk again to tell a missing file from one that is there but did not load.
    if (IOFiles::Lookup(path, length)) {
      Strings::Concat(reason, "\" could not be loaded");
    } else {
      Strings::Concat(reason, "\" not found");
    }
  }
  // The default is 0, which none of the buttons returns, so a question nobody answered can be told
  // from "Abort" (1) and "Continue" (3).
  const int32_t answer = Alert::Choice("Solution Base cound not be initialized:", "Abort", "", "Continue", 0);
  if (answer == 3) {
    Setup::Settings.SolBaseOn = false;
    return true;
  }
  if (answer == 0) {
    // Nobody could answer (an unattended run, or no display): the program
    // starts without the base rather than ending before it records.
    char line[384] = {};
    Strings::Assign(line, "Solution Base could not be initialized (");
    Strings::Concat(line, reason);
    Strings::Concat(line, "): it is switched off.");
    TermIO::WriteAlertLine(line);
    Setup::Settings.SolBaseOn = false;
    return true;
  }
  return false;
}

void Shutdown() {
  SolutionDialog::Shutdown();
  SolutionDialog::ShutdownSolBase();
}

void InitAllModules() {
  ::Solution::InitModule();
  SolutionFile::InitModule();
  SolutionDialog::InitModule();
}

void InstallSolutionCalls() {
  // Code that goes through SolutionCalls reaches these functions by pointer, so the table is
  // filled before the other modules are started.
  SolutionCalls::SetProcs(SolutionCalls::Procs{
      .GetBaseEntry = GetBaseEntry,
      .GetEntry = GetEntry,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  if (initialized) return;
  // ModuleInit is itself in the table installed next, so a module started below may call back
  // here; the flag, set first, ends such a call at once.
  initialized = true;
  InstallSolutionCalls();
  SolutionFile::ModuleInit();
  SolutionDialog::ModuleInit();
  TreeFiles::ModuleInit();
  FileIO::ModuleInit();
  Alert::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace SolFile
