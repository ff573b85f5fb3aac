// IOLinks: the file layer's rules for symbolic links, for work that an
// outside program asks for (the remote commands, the batch files): the
// open-mode bits that follow no link in the last part of a name, the
// switch under which the whole layer does so, and the test for a link.
// Main thread only.
#pragma once

#include "base/IOBase.h"
#include "base/Strings.h"

namespace IOLinks {

// Open-mode bits beside those of IOBase (IOBase::DoOpen honours them).
inline constexpr IOBase::OpenMode OpenNoFollow = 64;    // fails when the name itself is a symbolic link
inline constexpr IOBase::OpenMode OpenExclusive = 128;  // with create: fails when the name exists (also as a link)

// While set, the file layer follows no symbolic link in the last part of a
// name: opening a link fails, a file created anew must not exist beforehand
// (so that a link put there in the meantime is not followed), entering a
// linked folder fails, and a safe replacement refuses a link instead of
// replacing its target.
extern bool RefuseLinks;

// TRUE when the last part of the name (without a trailing separator) is a
// symbolic link, dangling or not.
bool IsLink(Strings::CStr name);

void ModuleInit();

}  // namespace IOLinks
