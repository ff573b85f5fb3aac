// IOLinks: see IOLinks.h.
#include "base/IOLinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace IOLinks {

// Refuses reports this for every path, but Reach walks folder by folder on its account only below
// a confined folder.
bool RefuseLinks = false;

namespace {

// Both lists hold absolute paths without trailing separators, which the comparison in Below relies
// on.
std::vector<std::string> confined;
std::vector<std::string> guarded;

// Keeps a lone "/", which would otherwise become an empty path.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// TRUE when the full host path is the folder or lies below it (by its text).
bool Below(const std::string& host, const std::string& folder) {
  // The character after the folder's text must be a separator: "/data/exp/a" lies below
  // "/data/exp", but "/data/exp2" does not. "/" is a case of its own because its separator is
  // already part of the match.
  if (folder.empty() || host.size() < folder.size() || host.compare(0, folder.size(), folder) != 0) return false;
  return host.size() == folder.size() || folder == "/" || host[folder.size()] == '/';
}

bool BelowAny(const std::string& host, const std::vector<std::string>& folders) {
  for (const auto& f : folders)
    if (Below(host, f)) return true;
  return false;
}

#ifdef O_PATH
// `O_PATH` lets a folder be passed through without read permission on it.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

// Replaces the earlier list; empty and relative paths are dropped silently.
void SetConfinedFolders(const std::vector<std::string>& folders) {
  confined.clear();
  for (const auto& f : folders)
    if (!f.empty() && f[0] == '/') confined.push_back(WithoutTrailingSeparators(f));
}

// Adds to the list, unlike SetConfinedFolders; a folder already there is not added twice.
void GuardFolder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return;
  const std::string f = WithoutTrailingSeparators(folder);
  for (const auto& g : guarded)
    if (g == f) return;
  guarded.push_back(f);
}

void ReleaseGuards() { guarded.clear(); }

bool Guarded(const std::string& host) { return BelowAny(WithoutTrailingSeparators(host), guarded); }

bool Refuses(const std::string& host) { return RefuseLinks || Guarded(host); }

// Can be called repeatedly; `name` is kept.
void Place::Release() {
  if (held && dir >= 0) ::close(dir);
  dir = AT_FDCWD;
  held = false;
}

// The caller must close the handle returned.
int Place::Take() {
  if (!held) return -1;
  const int fd = dir;
  held = false;
  dir = AT_FDCWD;
  return fd;
}

// Enters every folder but the last part, which is left for the caller's own call to judge.
// "/data/exp/run.txt" opens "/", "data" and "exp", and gives the handle of "exp" with the name
// "run.txt".
bool Reach(const std::string& host, Place& place, bool noFollow) {
  place.Release();
  place.name = host;
  const std::string path = WithoutTrailingSeparators(host);
  const bool strict = ((RefuseLinks || noFollow) && BelowAny(path, confined)) || BelowAny(path, guarded);
  if (!strict || path.size() < 2 || path[0] != '/') return true;
  std::vector<std::string> parts;
  for (size_t i = 1; i <= path.size();) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    // A ".." would climb out of the folder that the text comparison above has matched.
    if (part == "..") {
      errno = EACCES;
      return false;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    i = j + 1;
  }
  if (parts.empty()) return true;
  int dir = ::open("/", kFolderFlags);
  if (dir < 0) return false;
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    // Opened relative to the handle already held, so renaming or swapping a folder passed earlier
    // cannot redirect the walk.
    const int next = ::openat(dir, parts[k].c_str(), kFolderFlags | O_NOFOLLOW);
    if (next < 0) {
      int err = errno;
      struct stat st;
      // Opening a link with `O_DIRECTORY` can fail as "not a directory"; this turns it into the
      // promised ELOOP. The code is held in `err` because these calls may change errno.
      if (::fstatat(dir, parts[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) err = ELOOP;
      ::close(dir);
      errno = err;
      return false;
    }
    ::close(dir);
    dir = next;
  }
  place.dir = dir;
  place.held = true;
  place.name = parts.back();
  return true;
}

// The trailing separators must go, since with one lstat would follow the link. A name that cannot
// be looked at gives FALSE.
bool IsLink(Strings::CStr name) {
  std::string host = IOBase::HostPath(name);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  IOBase::ModuleInit();
}

}  // namespace IOLinks
