// SolutionDialog: the solution editor's hold on the solution base.
//
// The base tree lives here for as long as it is loaded: SolBaseTree is nil
// exactly when no base is loaded. Save writes the whole base through the
// new-file chooser; ShutdownSolBase releases it.
//
// Edit and EditSolution choose the tree and solution the editor works on
// (STree, SRoot, SSol, the mode, the read-only flag and the title); the
// editor window that shows them is not part of this program yet, so they
// only set that state.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Solution.h"
#include "records/Tree.h"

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
bool Save();
// Releases the base tree (SolBaseTree, SolBaseRoot, SolBaseSol nil).
void ShutdownSolBase();

// The editor on the base in tree mode, on SolBaseSol or else the first
// solution; "Solution Base is empty!" when it has none.
void Edit();
void EditSolution(Strings::CStr title, Tree::TreeDescriptor* tree, ::Solution::SolutionRecord* solution, bool single,
                  bool readOnly);

bool Initialize();
void Shutdown();
void InitModule();
void ModuleInit();

}  // namespace SolutionDialog
