// FileIO (stand-in): what the dialogs use of the experiment file manager
// until it exists: whether a path lies in a hidden folder.
#pragma once

#include "base/Strings.h"
#include "records/Tree.h"
#include "records/Vivero.h"

namespace FileIO {

// Settable answer: the current user is an administrator (FALSE at start).
extern bool Administrator;

// TRUE when a folder on the path has a name ending in "$"; with the
// exemption, administrators never get TRUE.
bool IsHidden(Strings::CStr path, bool adminExemption);

// Sweep acquisition's part until the experiment files exist: whether
// sweeps are stored (settable), the removal of an acquired sweep with the
// series and group it leaves empty, the removal of not-stored entries (none
// in this stand-in) and the append check before a series (always possible).
extern bool StoringActive;
inline bool Storing() { return StoringActive; }
inline void RemoveSweep(Tree::TreeDescriptor* tree, void* /*root*/, GroupRecord* group, SeriesRecord* series,
                        SweepRecord* sweep, void* /*stimulation*/, bool /*removeEmpty*/) {
  if (sweep != nullptr && Tree::GetParent(sweep) == series) {
    void* node = sweep;
    Tree::Delete(tree, node);
  }
  if (series != nullptr && Tree::Entries(series) == 0) {
    void* node = series;
    Tree::Delete(tree, node);
    if (group != nullptr && Tree::Entries(group) == 0) {
      void* g = group;
      Tree::Delete(tree, g);
    }
  }
}
inline void RemoveNonStored(GroupRecord* /*group*/, bool& removed, bool /*all*/) { removed = false; }
inline bool CheckAppend(GroupRecord* /*group*/, SeriesRecord* /*series*/, Strings::Str message) {
  Strings::Clear(message);
  return true;
}
// ---- the stimulus pool's file services ----
// The version number of a tree file's root (either byte order) without
// loading the file. On failure: "## " + tree error + ": \"file\". ## " as a
// highlighted Notebook line, the alert "Error opening \"file\"" when alerts
// are allowed, and a negative result. A negative stored version gives 0.
int32_t ReadVersion(Strings::CStr fileName);
// State.PoolReadOnly := the pool file cannot be opened for writing, or the
// configuration is locked.
void PgfReadOnly();
// Completes a relative path against the default folder, in place.
void GetFullPath(Strings::Str name);
// Lets the user choose a file: mode 0 a new one ("Select new " + prompt),
// mode 3 an existing one ("Select existing " + prompt); TRUE with the path.
bool SelectFile(Strings::Str path, Strings::CStr prompt, Strings::CStr extension, int32_t mode, bool flag);

void ModuleInit();

}  // namespace FileIO
