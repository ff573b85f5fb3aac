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

void ModuleInit();

}  // namespace FileIO
