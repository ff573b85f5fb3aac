// SolFile: the solution trees of the program.
//
// Two trees of the same type (records Solution, file form SolutionFile)
// exist at run time: the solution base, the user's database of solutions
// loaded from the ".sol" file named in the configuration (kept in
// SolutionDialog::SolBaseTree), and the open experiment's solution tree,
// which holds a copy of every solution its sweeps used. This module loads,
// creates, switches and saves the base, answers lookups by solution index,
// and copies the solutions of each sweep from the base into the experiment
// (AddSolution), appending them in the order of first use.
//
// The tree definition and the default root are inline: the records and files
// libraries, which sit below this folder, create experiment trees with them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/Strings.h"
#include "config/Setup.h"
#include "records/Solution.h"
#include "records/SolutionFile.h"
#include "records/Tree.h"

namespace SolFile {

// Defines a data file's solution tree (heap "SolBuf.KD", 3 levels); FALSE
// with the reason in Tree::Error.
inline bool DefineSolTree(Tree::TreeDescriptor*& tree) {
  SolutionFile::ModuleInit();
  tree = Tree::Define("SolBuf.KD", 3, ::Solution::RamSizes, SolutionFile::FileSizes, SolutionFile::FileToRam,
                      SolutionFile::RamToFile, SolutionFile::RecordInit);
  return tree != nullptr;
}

// Version 1000; BaseName the configured solution base file (at most 79
// characters).
inline void DefaultSolRoot(void* root) {
  if (root == nullptr) return;
  auto* r = static_cast<::Solution::SolutionRootRecord*>(root);
  r->Version = 1000;
  std::memset(r->BaseName, 0, sizeof r->BaseName);
  Strings::Assign(Strings::Str{r->BaseName, 80}, Strings::CStr::Z(Setup::Settings.SolBaseFile));
}

// Releases a loaded base, then defines the solution base tree (heap
// "SolBaseBuf.KD") into SolutionDialog::SolBaseTree; on failure the alert
// "Cannot create Solution Base Tree" and FALSE.
bool DefineSolBaseTree();
// After a solution tree was loaded: the Notebook line " Solution Base
// swapped. " when its records were read byte-swapped.
void TreeLoadResult();

// ---- lookups ----

// The first solution of root with that Index. FALSE for a nil root (solution
// untouched) or when none matches (solution nil).
bool Locate(void* root, int32_t index, ::Solution::SolutionRecord*& solution);
// Locate in the open experiment's solution tree (FALSE without one).
bool GetDataEntry(int32_t index, ::Solution::SolutionRecord*& solution);
// Locate in the solution base (FALSE when none is loaded).
bool GetBaseEntry(int32_t index, ::Solution::SolutionRecord*& solution);
// The n-th solution (from 1, file order) of the loaded base.
bool GetEntry(int32_t n, ::Solution::SolutionRecord*& solution);
bool Loaded();

// ---- copies into the open experiment ----

// Copies the base solution with that index, with its ingredients, to the end
// of the experiment's solution tree unless a solution of that index is there
// already. Indices <= 0 and a missing experiment tree need nothing (TRUE).
// An index the base lacks, or a node that cannot be made, gives FALSE and,
// with report, a Notebook alert line.
[[nodiscard]] bool AddOneSolution(int32_t index, bool report);
// The solutions of a sweep: TRUE at once when the base is off or not
// loaded; else the internal one (not in the potentiostat edition) and the
// external one, the latter even when the former failed; TRUE when both did.
bool AddSolution(int32_t internal, int32_t external, bool report);

// ---- editing and saving ----

// Opens the editor, read-only as asked, on the experiment's solution of that
// index (single-solution mode).
void EditSolution(Strings::CStr title, int32_t index, bool readOnly);
// The window list's "Solution Base": loads the base when needed, then opens
// the editor on it; a beep when windows may not be switched now.
void Edit();
// Saves the base (SolutionDialog::Save).
bool Save();

// ---- life cycle and configuration ----

// Start-up: the editor, then the base when it is in use. FALSE stops the
// start-up (the user chose "Abort", or a read-only user without a base).
bool Initialize();
void Shutdown();
void InitAllModules();
// The configuration window's choice of another solution base file.
bool ChangeFile();
// After the configuration window changed Setup::Settings.SolBaseOn.
bool Activate();
// Loads the configured base, or lets the user find or create one.
bool DoLoad(bool refreshMenus);
// Loads Setup::Settings.SolBaseFile into a new base tree.
bool LoadTree();
// A new base holding the default solution, marked modified.
bool CreateDefaultTree();
// Appends solution 1 "Normal Frog Ringer" with its four ingredients.
bool CreateDefaultSolution(::Solution::SolutionRecord*& solution);
// After a load: not modified, root version 1000 without a base name, and the
// read-only state of the file.
void ValidateSolutionBase();

// Hands the base lookups the I/O Control window calls to its table
// SolutionCalls; ModuleInit does it too.
void InstallSolutionCalls();
void ModuleInit();

}  // namespace SolFile
