// IOLinks: the file layer's rules for symbolic links, for work that an
// outside program asks for (the remote commands, the batch files): the
// open-mode bits that follow no link in the last part of a name, the
// switch under which the whole layer does so, the folders below which no
// part of a name is followed as a link, and the test for a link.
// Main thread only.
#pragma once

#include <fcntl.h>

#include <string>
#include <vector>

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
// replacing its target. Below a confined folder no folder on the way is
// followed as a link either (see `Reach`).
extern bool RefuseLinks;

// The confined folders: resolved full host paths (UTF-8). While
// `RefuseLinks` is set, a name below one of them is reached folder by folder
// from the file system's root without following any link, and the file is
// then opened, created, replaced, renamed or deleted relative to the folder
// reached that way, so that a folder swapped for a link after a path was
// checked leads nowhere.
void SetConfinedFolders(const std::vector<std::string>& folders);

// A guarded folder (a resolved full host path) is treated as if
// `RefuseLinks` were set for every name below it, whoever asks: the folder
// of an experiment that an outside program opened stays protected until the
// experiment is closed and its member files are written. `ReleaseGuards`
// ends that for every guarded folder.
void GuardFolder(const std::string& folder);
void ReleaseGuards();
bool Guarded(const std::string& host);

// TRUE when links are refused for the completed host path: `RefuseLinks` is
// set or the path lies below a guarded folder.
bool Refuses(const std::string& host);

// The folder that holds a name, reached for one operation: the `*at`
// system calls take `dir` and `name`. Not held, `dir` is AT_FDCWD and
// `name` the whole host path, so that the call acts as on the path.
struct Place {
  int dir = AT_FDCWD;
  std::string name;
  bool held = false;
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() { Release(); }
  void Release();
  // Hands the folder's handle over (-1 when not held); the place lets go of it.
  int Take();
};

// Prepares `place` for an operation on the completed host path. Where links
// are refused for it (`RefuseLinks`, or `noFollow` for this operation) and
// it lies below a confined folder, or where it lies below a guarded folder,
// every folder from the root down is entered without following a link
// and `place` holds the last one; a ".." part is refused. Elsewhere the
// path is taken as it is. FALSE with errno set (ELOOP where a link stood).
bool Reach(const std::string& host, Place& place, bool noFollow = false);

// TRUE when the last part of the name (without a trailing separator) is a
// symbolic link, dangling or not.
bool IsLink(Strings::CStr name);

void ModuleInit();

}  // namespace IOLinks
