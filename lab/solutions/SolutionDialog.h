// SolutionDialog: the solution editor, the window "Solution", and its hold
// on the solution base.
//
// The base tree lives here for as long as it is loaded: SolBaseTree is nil
// exactly when no base is loaded. Save writes the whole base through the
// new-file chooser; ShutdownSolBase releases it.
//
// The window shows one solution of a tree at a time (SSol of STree): its
// fields and up to twelve ingredient rows are bound to the tree's records,
// so every edit changes the tree at once; an undo copy of the solution as
// it was shown (with all its ingredients) takes changes back. Tree mode
// walks, creates, duplicates and deletes the solutions of the tree (kept in
// ascending index order); single mode shows one solution, usually read-only.
// Before any item acts, CheckModification decides: nothing but looking and
// saving while acquiring, nothing that changes a read-only solution, and
// the base is marked modified before any change.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "base/Strings.h"
#include "records/Solution.h"
#include "records/Tree.h"
#include "ui/dialogs/DialogTypes.h"

namespace SolutionDialog {

extern Tree::TreeDescriptor* SolBaseTree;
extern void* SolBaseRoot;
// The base solution last selected in the editor; nil after a release.
extern ::Solution::SolutionRecord* SolBaseSol;
// The number of solutions the editor lists.
extern int32_t TotEntries;

// What the editor works on: the tree, its root and solution, single-solution
// mode, read-only, and the window title.
extern Tree::TreeDescriptor* STree;
extern void* SRoot;
extern ::Solution::SolutionRecord* SSol;
extern bool EditSingle;
extern bool ReadOnly;
extern char DTitle[80];

// Saves the base through the new-file chooser ("Sol file", ".sol"): FALSE
// when read-only, cancelled or not written ("Error storing Solution Base
// '<path>'"); TRUE without a base.
[[nodiscard]] bool Save();
// Releases the base tree (SolBaseTree, SolBaseRoot, SolBaseSol nil).
void ShutdownSolBase();

// The editor on the base in tree mode, on SolBaseSol or else the first
// solution; "Solution Base is empty!" when it has none.
void Edit();
void EditSolution(Strings::CStr title, Tree::TreeDescriptor* tree, ::Solution::SolutionRecord* solution, bool single,
                  bool readOnly);
// Done: single mode takes the solution back to its undo copy; tree mode
// selects it as the base solution. The window is hidden.
void HandleDone();

// The window.
extern DialogTypes::DialogRecord Dialog;
// The operation chosen in each ingredient row: 0 none, 1 Insert, 2 Append,
// 3 Delete.
extern uint8_t ChemEntries[12];
// The base's modified flag when the shown solution was taken into the undo
// copy.
extern bool PrevSolChanged;
// Rebinds the items to the shown solution, performs one pending row
// operation unless reset, shows its rows.
void Update(bool reset, bool redraw, bool hideRows);
void StoreToUndoRecords();
void Undo(bool redraw);
void ActivateSolution(int32_t n);
// The smallest free index at or above start (solutions in ascending order).
int32_t NextFreeNumber(int32_t start);
// TRUE with the position of the solution with that index; else FALSE with
// the position where it would be inserted.
bool Locate(int32_t index, int32_t& position);
bool DoCreateNew();
void DoCreate();
void DoDuplicate();
void DoDelete();
void DoSelect();
void DoSave();
// The window's gate before an item acts: TRUE refuses.
bool CheckModification(int32_t item);

// ---- labels and listings of the shown solution and its tree ----

// The file name of the last label or listing export (empty: start from the
// solution base's name); each export puts its own extension on it.
extern char ASCIIFileName[256];
// The font and size labels and listings are printed in.
extern int32_t PrintFont;
extern int32_t PrintTextSize;
// The text label of the shown solution: its index and name, the numeric
// value, pH and osmolarity, one line per ingredient.
std::vector<std::string> LabelLines();
// The Igor text file that draws the label in a graph layout; the user's
// texts are escaped inside Igor's string literals.
std::vector<std::string> IgorLabelLines();
// The listing: the solution base's path, the date, one line per solution.
std::vector<std::string> ListingLines();
// The label into an open file (a failed line ends it) or to the Notebook.
void ExportASCIILabel(IOBase::ByteFile* file, bool toNotebook);
void LabelToNotebook();

bool Initialize();
void Shutdown();
void InitModule();
void ModuleInit();

}  // namespace SolutionDialog
