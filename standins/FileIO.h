// FileIO (stand-in): what the dialogs use of the experiment file manager
// until it exists: whether a path lies in a hidden folder.
#pragma once

#include "base/Strings.h"

namespace FileIO {

// Settable answer: the current user is an administrator (FALSE at start).
extern bool Administrator;

// TRUE when a folder on the path has a name ending in "$"; with the
// exemption, administrators never get TRUE.
bool IsHidden(Strings::CStr path, bool adminExemption);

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
