// FileIO (stand-in): what the dialogs use of the experiment file manager
// until it exists: whether a path lies in a hidden folder.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace FileIO {

// Settable answer: the current user is an administrator (FALSE at start).
extern bool Administrator;

// TRUE when a folder on the path has a name ending in "$"; with the
// exemption, administrators never get TRUE.
bool IsHidden(Strings::CStr path, bool adminExemption);

// Settable answer of the name-descriptor expansion: empty (at start) means
// the descriptor is accepted and the name is the user name, "_" and the
// descriptor; otherwise the expansion fails with this text as the reason.
extern char AutoNameFailure[256];
// Expands a name descriptor into name; on failure the reason is in name.
bool GetAutoName(Strings::Str name, Strings::CStr userName, Strings::CStr descriptor, int32_t counterOffset,
                 bool allowName, bool& hasCounter, bool& tooLong);

void ModuleInit();

}  // namespace FileIO
