/*
 * Turns the program's Mac Roman names into full host paths and carries out folder and file
 * operations on them. A name is first completed against DefaultDir, then checked for length,
 * converted to UTF-8 and handed to the system, in most operations through a folder handle or path
 * that IOLinks::Reach supplies. Failures come back as a return value, and the operations on files
 * and folders also leave a code in Result, mostly translated from errno. Initialize has to run
 * before bare names are used, because it fills DefaultDir; SetDirectory later changes it together
 * with the working folder of the process.
 */
#include "base/IOBase.h"
#include "base/IOLinks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "platform/HostSystem.h"
#include "platform/MacRoman.h"

namespace IOBase {

char DirCharacter = '/';
char Separator[2] = "/";
// Kept with a '/' at its end, because Complete puts a bare name directly behind it. Empty until
// Initialize or SetDirectory has filled it.
char DefaultDir[PathCapacity] = {};
uint8_t LineEndMode = 2;
int16_t Result = 0;

namespace {

constexpr char kCR = 13;  // line break inside alert texts

// A Mac Roman character above 127 takes two or more bytes in UTF-8, so the host path can be longer
// than the program path. The PathCapacity tests count the Mac Roman form.
std::string Host(const std::string& macRoman) { return MacRoman::ToUtf8(macRoman); }

// A size beyond 32 bits is reported as 2147483647 and does not wrap to a negative length.
int32_t Clamp32(long long v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// The home folder: the folder that holds the program. FALSE (and the code in
// Result) when it cannot be found.
int16_t GetFSDefaultDirectory(Strings::Str out) {
  Strings::Clear(out);
  // Set before the search, so that the early return reports a failure. The folder text is already
  // empty then, and no earlier folder survives a failed search.
  Result = UserError;
  std::string folder;
  if (!HostSystem::HomeFolder(folder) || folder.empty()) return Result;
  std::string path = MacRoman::FromUtf8(folder);
  if (path.back() != '/') path.push_back('/');
  Strings::AssignStd(out, path);
  Result = NoError;
  return Result;
}

// Completion on a copy of the name (capacity 256). Result in `out`.
void Complete(Strings::CStr name, std::string& out) {
  char work[PathCapacity + 2];
  Strings::Str w(work, PathCapacity);
  Strings::Assign(w, name);
  bool changed = false;
  int32_t len = ReplaceColonBySlash(w, changed);
  std::string converted(work, static_cast<size_t>(len));
  if (len == 0) {
    out = Strings::ToStd(DefaultDir);
    return;
  }
  // Leading groups of dots climb from the default folder: one dot stays, and each further dot goes
  // up one level. With "/a/b/c/", "./x" gives "/a/b/c/x", "../x" gives "/a/b/x" and ".../x" gives
  // "/a/x". Dots without a '/' behind them, as in ".x", belong to the name and leave the loop.
  if (converted[0] == '.') {
    std::string folder = Strings::ToStd(DefaultDir);
    std::string rest = converted;
    bool relative = false;
    for (;;) {
      size_t k = 0;
      while (k < rest.size() && rest[k] == '.') ++k;
      if (k == 0 || k >= rest.size() || rest[k] != '/') break;
      relative = true;
      rest.erase(0, k + 1);
      for (size_t level = 1; level < k; ++level) {
        // Cut behind the '/' that precedes the folder's last part.
        size_t cut = std::string::npos;
        if (folder.size() >= 2) {
          for (size_t i = folder.size() - 2; i >= 1; --i) {
            if (folder[i] == '/') {
              cut = i;
              break;
            }
          }
        }
        if (cut == std::string::npos) {
          folder.clear();
          break;
        }
        folder.resize(cut + 1);
      }
      // The climb found no further folder to cut, so the name goes out with its dots for the
      // system to resolve: "../x" from "/a/" stays "../x".
      if (folder.empty()) {
        out = converted;
        return;
      }
    }
    if (relative) {
      out = folder + rest;
      return;
    }
  }
  // Any separator sets `changed`, even a '/' that was there already, so such a name counts as a
  // path of its own. "data/x" stays relative to the working folder of the process; only a bare "x"
  // gets the default folder in front.
  if (changed) {
    out = converted;
    return;
  }
  out = Strings::ToStd(DefaultDir) + converted;
}

// The completion of a name, FALSE when the name or its completion is longer
// than a path holds. Such a name is never cut to fit: two long names that
// differ only behind the cut would then open, delete or rename one file.
bool DoExtendFileName(Strings::CStr name, std::string& out) {
  out.clear();
  const int32_t length = Strings::Length(name);
  // A leading "::" becomes "../", one character longer.
  const bool climbs = length >= 2 && name.p[0] == ':' && name.p[1] == ':';
  // Tested before Complete runs, because Complete works on a copy of limited capacity and could
  // not tell a cut name from a whole one.
  if (length + (climbs ? 1 : 0) > PathCapacity - 1) return false;
  Complete(name, out);
  // Tested again, since the default folder in front can make a short name too long.
  return out.size() <= static_cast<size_t>(PathCapacity - 1);
}

// The completed path of a name for the file procedures; FALSE and `Result`
// "bad name" when it does not fit a path.
bool Completed(Strings::CStr name, std::string& full) {
  if (DoExtendFileName(name, full)) return true;
  full.clear();
  Result = BadName;
  return false;
}

// The host path of a completed program path, as `Completed`.
bool HostOf(Strings::CStr name, std::string& host) {
  std::string full;
  if (!Completed(name, full)) return false;
  host = Host(full);
  return true;
}

// The last part of a name as the caller passed it (separators converted).
std::string LastPart(Strings::CStr name) {
  char work[PathCapacity];
  // This copy holds no more than a path does, so DoRename has to test the length of the name it
  // was given, not of this result.
  Strings::Assign(work, name);
  bool changed = false;
  ReplaceColonBySlash(work, changed);
  std::string s = Strings::ToStd(work);
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// The '/' stays at the end, so that a last part can be appended directly. Without a '/' the result
// is empty.
std::string FolderPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// Callers pass errno right after the failed call, since a later system call may overwrite it.
// Several causes share one code, so the exact cause cannot be recovered from Result.
int16_t CodeOfErrno(int err) {
  switch (err) {
    case 0: return NoError;
    case ENOENT: return FileNotFound;
    case ENOTDIR: return DirNotFound;
    case EEXIST: return DuplicateName;
    case EROFS: return WriteProtected;
    case EACCES:
    case EPERM: return PermissionError;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG: return DiskFull;
    case EMFILE:
    case ENFILE: return TooManyFiles;
    case ENAMETOOLONG: return BadName;
    case EBUSY:
    case ENOTEMPTY:
    case ETXTBSY: return FileBusy;
    case EBADF: return WritePermission;
    case EINVAL: return ParamError;
    case ENOMEM: return -41;
    // A folder counts as a missing file, as in Lookup and DoOpen.
    case EISDIR: return FileNotFound;
    case EXDEV: return -1;
    case ELOOP: return PermissionError;  // a symbolic link where none may be followed
    default: return IOError;
  }
}

// ---------------------------------------------------------------------------
// Names and paths

bool CheckName(Strings::CStr name, Strings::Str message) {
  Strings::Clear(message);
  int32_t n = Strings::Length(name);
  int dots = 0;
  const char* text = nullptr;
  // The scan runs from the end, and the first offence met decides the message: "a.b.c/d" is
  // reported for its separator, not for its two dots. One dot is accepted, and so is an empty
  // name.
  for (int32_t i = n - 1; i >= 0 && text == nullptr; --i) {
    char c = name.p[i];
    if (c == '"') {
      text = "Filename cannot contain double quotes (\")";
    } else if (c == '.') {
      if (++dots == 2) text = "Filename cannot contain two \".\" :";
    } else if (c == '/' || c == ':' || c == '\\') {
      text = "Filename cannot contain path separators:";
    }
  }
  if (text == nullptr) return true;
  std::string m = text;
  if (m.rfind("Filename cannot contain path separators:", 0) == 0) {
    m += kCR;
    m += "   \":\" MacOS, \"/\" Unix, \"\\\" Windows";
  }
  m += kCR;
  m += "   \"";
  m += Strings::ToStd(name);
  m += '"';
  Strings::AssignStd(message, m);
  return false;
}

// Returns the index where the name starts, or -1 without a '/': "/a/b.txt" gives "b.txt" and 3. A
// path that ends in '/' gives an empty name.
int32_t ExtractNameFromPath(Strings::CStr path, Strings::Str name) {
  std::string_view p = Strings::View(path);
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) {
    Strings::AssignStd(name, p);
    return -1;
  }
  Strings::AssignStd(name, p.substr(slash + 1));
  return static_cast<int32_t>(slash + 1);
}

int32_t ExtractPath(Strings::CStr path, Strings::Str folder) {
  std::string_view p = Strings::View(path);
  size_t slash = p.rfind('/');
  Strings::Clear(folder);
  if (slash == std::string_view::npos) return 0;
  int32_t len = static_cast<int32_t>(slash + 1);
  // A folder that leaves no room for the closing 0 byte is refused and not cut, so -1 means too
  // long and 0 means no folder.
  if (len >= folder.cap) return -1;
  Strings::AssignStd(folder, p.substr(0, slash + 1));
  return len;
}

int32_t ExtractPathAndName(Strings::CStr path, Strings::Str folder, Strings::Str name) {
  int32_t index = ExtractNameFromPath(path, name);
  Strings::Clear(folder);
  // Here 0 stands both for a path without a folder and for a folder that does not fit; the name is
  // set in either case.
  if (index < 0 || index >= folder.cap) return 0;
  Strings::AssignStd(folder, Strings::View(path).substr(0, static_cast<size_t>(index)));
  return index;
}

namespace {
// Index of the dot that starts the extension; -1 without dot, 0 for a dot at
// index 0 (never an extension dot).
int32_t ExtensionDot(std::string_view p) {
  size_t slash = p.rfind('/');
  size_t dot = p.rfind('.');
  // A dot in a folder name is no extension dot: "a.b/c" gives -1, "a.b/c.d" gives 5.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return -1;
  return static_cast<int32_t>(dot);
}
}  // namespace

int32_t StripExtension(Strings::Str name) {
  int32_t dot = ExtensionDot(Strings::View(name));
  // Cuts the text in place, dot included: "run.dat" becomes "run" and 3 is returned.
  if (dot > 0) name.p[dot] = 0;
  return dot;
}

int32_t ExtractExtensionFromName(Strings::CStr name, Strings::Str extension) {
  std::string_view p = Strings::View(name);
  int32_t dot = ExtensionDot(p);
  Strings::Clear(extension);
  if (dot <= 0) return dot;
  Strings::AssignStd(extension, p.substr(static_cast<size_t>(dot) + 1));
  // The index of the first extension character, 4 for "run.dat". A name that ends in its dot gives
  // an empty extension, but still a positive index.
  return dot + 1;
}

int32_t ExtensionType(Strings::CStr name, Strings::CStr pattern, bool caseSensitive) {
  char ext[32];
  int32_t pos = ExtractExtensionFromName(name, ext);
  if (pos <= 0) return -1;
  char pat[32];
  Strings::Assign(pat, pattern);
  if (!caseSensitive) {
    char tmp[32];
    Strings::Capitalize(ext, tmp);
    Strings::Assign(ext, tmp);
    Strings::Capitalize(pat, tmp);
    Strings::Assign(pat, tmp);
  }
  int32_t le = Strings::Length(ext);
  int32_t lp = Strings::Length(pat);
  int32_t i = 0;
  while (i < le && i < lp && (pat[i] == '?' || pat[i] == ext[i])) ++i;
  // Both texts must be used up, so '?' stands for exactly one character: pattern "t?t" accepts
  // "txt" but neither "tt" nor "txt1". A match returns the start of the extension, not a type
  // number.
  return (i == le && i == lp) ? pos : -1;
}

int32_t ReplaceColonBySlash(Strings::Str path, bool& changed) {
  changed = false;
  // The text moves up from its end, so that no character is overwritten before it has been copied.
  // What stood in the last place is lost, which is why DoExtendFileName counts one character more
  // for such a name.
  if (path.cap >= 2 && path.p[0] == ':' && path.p[1] == ':') {
    // "::" (one level up in the old form) becomes "../".
    for (int32_t i = path.cap - 1; i >= 2; --i) path.p[i] = path.p[i - 1];
    path.p[0] = '.';
    path.p[1] = '.';
    path.p[2] = '/';
    changed = true;
  }
  int32_t i = 0;
  while (i < path.cap && path.p[i] != 0) {
    char c = path.p[i];
    // Only a leading "::" means one level up; further inside each ':' is replaced singly, so
    // "a::b" becomes "a//b". `changed` is also set for an existing '/', and Complete relies on
    // that to recognize a path.
    if (c == '/' || c == ':' || c == '\\') {
      path.p[i] = '/';
      changed = true;
    }
    ++i;
  }
  return i;
}

bool ExtendFileName(Strings::CStr name, Strings::Str fullPath) {
  std::string full;
  // The size must stay below the capacity to leave room for the closing 0 byte. On failure the
  // caller gets an empty text, and Result is not touched.
  const bool fits = DoExtendFileName(name, full) && full.size() < static_cast<size_t>(fullPath.cap);
  if (!fits) full.clear();
  Strings::AssignStd(fullPath, full);
  return fits;
}

bool ExtendToOS_FileName(Strings::CStr name, Strings::LengthPrefixed& systemName) {
  std::string full;
  const bool fits = DoExtendFileName(name, full);
  if (!fits) full.clear();
  char z[PathCapacity];
  Strings::AssignStd(z, full);
  Strings::ToLengthPrefixed(z, systemName);
  return fits;
}

void LineEndMode_To_LineEndChars(Strings::Str chars, int32_t& count) {
  // Mode 2 gives a line feed, mode 1 carriage return and line feed (count 2), and any other value
  // a single carriage return.
  const char* e = LineEndMode == 2 ? "\n" : LineEndMode == 1 ? "\r\n" : "\r";
  Strings::Assign(chars, Strings::CStr::Z(e));
  count = static_cast<int32_t>(std::strlen(e));
}

std::string HostPath(Strings::CStr name) {
  std::string full;
  // An empty string means that the name does not fit; Result keeps its old value.
  return DoExtendFileName(name, full) ? Host(full) : std::string();
}

// ---------------------------------------------------------------------------
// Folders

int16_t Initialize() {
  ModuleInit();
  DirCharacter = '/';
  LineEndMode = 2;
  Strings::Assign(Separator, "/");
  return GetFSDefaultDirectory(DefaultDir);
}

int16_t SetDirectory(Strings::CStr path) {
  if (Strings::Length(path) == 0) return GetFSDefaultDirectory(DefaultDir);
  std::string full;
  const bool fits = DoExtendFileName(path, full);
  // A refused name can arrive here empty and become "/", so the test of `fits` below must stay:
  // without it, a name that is too long would lead to the root folder.
  if (full.empty() || full.back() != '/') full.push_back('/');
  // The default folder is kept whole or not at all: a cut one would be
  // another folder than the one we moved into.
  if (!fits || full.size() > static_cast<size_t>(PathCapacity - 1)) {
    Result = BadName;
    return BadName;
  }
  std::string host = Host(full);
  struct stat st;
  int16_t code;
  IOLinks::Place at;
  if (!IOLinks::Reach(host, at) || ::fstatat(at.dir, at.name.c_str(), &st, 0) != 0) {
    code = CodeOfErrno(errno);
  } else if (IOLinks::Refuses(host) && IOLinks::IsLink(Strings::CStr::Of(full))) {
    code = PermissionError;
  } else if (!S_ISDIR(st.st_mode)) {
    code = DirNotFound;
  } else {
    // Complete leaves a path such as "data/run" relative. With "/lab" as the working folder it is
    // stored as "/lab/data/run/".
    if (full[0] != '/') {
      // A relative folder is anchored at the current folder before we move,
      // so that the default folder stays a full path.
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd) != nullptr) {
        std::string base = MacRoman::FromUtf8(cwd);
        if (base.empty() || base.back() != '/') base.push_back('/');
        full = base + full;
      }
    }
    if (at.held) {
      // The folder reached without following a link, entered by its handle.
#ifdef O_PATH
      const int fd = ::openat(at.dir, at.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#else
      // Opened this way the folder has to be readable, although entering it needs only search
      // permission.
      const int fd = ::openat(at.dir, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#endif
      // The code is taken from errno before the handle is closed, because close may change errno.
      code = fd >= 0 && ::fchdir(fd) == 0 ? NoError : CodeOfErrno(errno);
      if (fd >= 0) ::close(fd);
    } else {
      code = ::chdir(host.c_str()) == 0 ? NoError : CodeOfErrno(errno);
    }
  }
  Result = code;
  // Stored only after the move succeeded, so that a failed call leaves both the default folder and
  // the working folder as they were.
  if (code == NoError) Strings::AssignStd(DefaultDir, full);
  return code;
}

bool GetMacOS9DirectoryName(Strings::CStr folder, Strings::Str oldStylePath) {
  Strings::Clear(oldStylePath);
  std::string full;
  if (!Completed(folder, full)) return false;
  if (full.empty() || full.back() != '/') full.push_back('/');
  std::string host = Host(full);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    Result = CodeOfErrno(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    Result = DirNotFound;
    return false;
  }
  // Resolves links and dots, so that the parts below are the real folders. The returned text is
  // allocated by realpath and has to be freed here.
  char* real = ::realpath(host.c_str(), nullptr);
  if (real == nullptr) {
    Result = CodeOfErrno(errno);
    return false;
  }
  std::string canonical = real;
  std::free(real);
  // Split into components; the volume is the mount point that holds the
  // folder: its own name, or "Root" for the root file system.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < canonical.size()) {
    size_t j = canonical.find('/', i);
    if (j == std::string::npos) j = canonical.size();
    if (j > i) parts.push_back(canonical.substr(i, j - i));
    i = j + 1;
  }
  size_t mount = 0;  // number of leading parts that form the mount point
  // Walks up from the folder and compares the device of each parent with that of the folder. For
  // "/Volumes/Data/run" on its own disk, the parent "/Volumes" is the first on another device, so
  // `mount` becomes 2 and the result is "Data:run:". A parent that cannot be examined also ends
  // the walk.
  for (size_t k = parts.size(); k > 0; --k) {
    std::string prefix;
    for (size_t m = 0; m < k - 1; ++m) prefix += "/" + parts[m];
    if (prefix.empty()) prefix = "/";
    struct stat up;
    if (::stat(prefix.c_str(), &up) != 0 || up.st_dev != st.st_dev) {
      mount = k;
      break;
    }
  }
  std::string w = mount == 0 ? std::string("Root") : MacRoman::FromUtf8(parts[mount - 1]);
  w += ':';
  for (size_t k = mount; k < parts.size(); ++k) {
    std::string name = MacRoman::FromUtf8(parts[k]);
    // The path grows to at most 253 characters, the last ':' included. A longer one is refused
    // whole, and oldStylePath stays empty.
    if (w.size() + name.size() + 1 >= 254) {
      Result = UserError;
      return false;
    }
    w += name + ':';
  }
  Result = NoError;
  Strings::AssignStd(oldStylePath, w);
  return true;
}

void ForAllDo(ForAllProc procedure) {
  // Lists the working folder of the process, not the text in DefaultDir. All names are collected
  // and the folder is closed before the first call, so the procedure may create, delete or rename
  // entries without disturbing the listing.
  DIR* dir = ::opendir(".");
  if (dir == nullptr) {
    Result = CodeOfErrno(errno);
    return;
  }
  // Set before the calls, so that a code left by the procedure is still there at the end.
  Result = NoError;
  struct Entry {
    std::string name;
    bool isFolder;
  };
  std::vector<Entry> entries;
  while (struct dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;  // invisible entries (and . and ..)
    struct stat st;
    // Links are followed here: a link to a folder counts as a folder, a link without a target as a
    // file.
    bool isFolder = ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    entries.push_back({MacRoman::FromUtf8(e->d_name), isFolder});
    // The limit applies before sorting, so in a larger folder the order of readdir decides which
    // entries are listed.
    if (entries.size() >= 32767) break;
  }
  ::closedir(dir);
  // Sorted by byte value, so "Z" comes before "a".
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const Entry& e : entries) {
    char name[PathCapacity];
    Strings::AssignStd(name, e.name);
    if (procedure != nullptr) procedure(Strings::CStr(name, PathCapacity), e.isFolder);
  }
}

// ---------------------------------------------------------------------------
// Files

bool Lookup(Strings::CStr name, int32_t& length) {
  length = 0;
  std::string host;
  if (!HostOf(name, host)) return false;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    Result = CodeOfErrno(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Result = FileNotFound;  // a folder is not a file
    return false;
  }
  Result = NoError;
  length = Clamp32(st.st_size);
  return true;
}

bool DoOpen(Strings::CStr name, CipherKey key, OpenMode mode, ByteFile& file) {
  // Marked closed first, so that a failed open never leaves a record that looks usable.
  file.isOpen = false;
  file.refNum = -1;
  if (Strings::Length(name) == 0) {
    Result = BadName;
    return false;
  }
  // A mode must read or write, and creating a file requires writing.
  if ((mode & (OpenRead | OpenWrite)) == 0 || ((mode & OpenCreate) && !(mode & OpenWrite))) {
    Result = UserError;
    return false;
  }
  if (key != nullptr) mode |= OpenRead;  // the cipher reads partial blocks back
  std::string host;
  if (!HostOf(name, host)) return false;
  // Where links are refused, the file is opened in its folder as reached
  // without following a link, never by its path again.
  IOLinks::Place at;
  if (!IOLinks::Reach(host, at, (mode & IOLinks::OpenNoFollow) != 0)) {
    Result = CodeOfErrno(errno);
    return false;
  }
  // Points into `at.name`, so `at` has to stay alive and unchanged up to the last openat.
  const char* leaf = at.name.c_str();
  const bool refuse = IOLinks::Refuses(host);
  struct stat st;
  bool exists = ::fstatat(at.dir, leaf, &st, 0) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    Result = FileNotFound;  // there is no file of that name
    return false;
  }
  int flags = O_CLOEXEC;
  if ((mode & IOLinks::OpenNoFollow) || refuse) flags |= O_NOFOLLOW;
  if (mode & OpenCreate) {
    // Creating always starts with an empty file, even if one of that name exists, so append is
    // dropped and truncate added.
    mode = static_cast<OpenMode>((mode & ~OpenAppend) | OpenTruncate);
    flags |= O_CREAT;
    struct stat lst;
    const bool present = ::fstatat(at.dir, leaf, &lst, AT_SYMLINK_NOFOLLOW) == 0;
    // Where links are refused and nothing has the name yet, the file must be made by this very
    // call. If an entry appears in the meantime, the open fails with DuplicateName and does not
    // use it.
    if ((mode & IOLinks::OpenExclusive) || (refuse && !present)) flags |= O_EXCL;
  }
  bool write = (mode & OpenWrite) != 0;
  int fd;
  if (mode & OpenShared) {
    // A shared open asks for writing too, even if the mode only reads. Only a reader may fall back
    // to read-only access when that is denied.
    fd = ::openat(at.dir, leaf, flags | O_RDWR, 0666);
    if (fd < 0 && !write && (errno == EACCES || errno == EROFS || errno == EPERM))
      fd = ::openat(at.dir, leaf, flags | O_RDONLY, 0666);
  } else if (!write) {
    fd = ::openat(at.dir, leaf, flags | O_RDONLY, 0666);
  } else if (mode & OpenRead) {
    fd = ::openat(at.dir, leaf, flags | O_RDWR, 0666);
  } else {
    fd = ::openat(at.dir, leaf, flags | O_WRONLY, 0666);
  }
  if (fd < 0) {
    Result = CodeOfErrno(errno);
    return false;
  }
  file.refNum = fd;
  file.key = key;
  // The adapted mode is stored, not the caller's: a key has added reading, and OpenCreate has
  // replaced append by truncate.
  file.mode = mode;
  file.isOpen = true;
  // Truncate takes precedence over append. With neither, the old content stays and writing starts
  // at its first byte.
  if (write) {
    if (mode & OpenTruncate) {
      (void)::ftruncate(fd, 0);
    } else if (mode & OpenAppend) {
      (void)::lseek(fd, 0, SEEK_END);
    }
  }
  Result = NoError;
  return true;
}

bool DoClose(ByteFile& file) {
  if (!file.isOpen) {
    Result = FileNotOpen;
    return false;
  }
  // Cleared before the close, so that a failed close is not repeated. Linux gives up the handle
  // even when close reports an error, and its number may soon belong to another file.
  file.isOpen = false;
  if (::close(file.refNum) != 0) {
    Result = CodeOfErrno(errno);
    return false;
  }
  file.refNum = -1;
  return true;
}

bool DoDelete(Strings::CStr name) {
  std::string host;
  if (!HostOf(name, host)) return false;
  IOLinks::Place at;
  struct stat st;
  // The entry itself is examined, not what it points to, so a link is deleted as a link and its
  // target stays.
  if (!IOLinks::Reach(host, at) || ::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    Result = CodeOfErrno(errno);
    return false;
  }
  // A folder needs AT_REMOVEDIR and goes only when it is empty; otherwise ENOTEMPTY is reported as
  // FileBusy.
  int rc = ::unlinkat(at.dir, at.name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
  Result = rc == 0 ? NoError : CodeOfErrno(errno);
  return rc == 0;
}

bool DoRename(Strings::CStr oldName, Strings::CStr newName) {
  std::string full;
  if (!Completed(oldName, full)) return false;
  std::string host = Host(full);
  // Both names lie in one folder: where links are refused, the folder as
  // reached without following a link.
  IOLinks::Place at;
  struct stat st;
  if (!IOLinks::Reach(host, at) || ::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    Result = CodeOfErrno(errno);
    return false;
  }
  // Any folder in the new name is ignored, because a rename never moves the entry: "/a/x" renamed
  // to "/b/y" becomes "/a/y".
  std::string leaf = LastPart(newName);
  // The new name, like the old one, is taken whole or refused.
  if (Strings::Length(newName) > PathCapacity - 1 ||
      FolderPart(full).size() + leaf.size() > static_cast<size_t>(PathCapacity - 1)) {
    Result = BadName;
    return false;
  }
  // A new name that ends in a separator has no last part.
  if (leaf.empty()) {
    Result = BadName;
    return false;
  }
  // With a held folder the target is given relative to its handle, otherwise as the whole path.
  std::string target = at.held ? Host(leaf) : Host(FolderPart(full) + leaf);
  const char* source = at.name.c_str();
  // Never replace an existing entry.
  int rc = ::renameat2(at.dir, source, at.dir, target.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL) {
    // A file system without the no-replace flag.
    struct stat other;
    if (::fstatat(at.dir, target.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0) {
      // `rc` still holds the failure of renameat2, so setting errno is enough to report
      // DuplicateName.
      errno = EEXIST;
    } else {
      rc = ::renameat(at.dir, source, at.dir, target.c_str());
    }
  }
  Result = rc == 0 ? NoError : CodeOfErrno(errno);
  return rc == 0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the other modules start, so that a call coming back here from one of them returns
  // at once. The default folder is not set here; Initialize does that.
  done = true;
  Strings::ModuleInit();
  MacRoman::ModuleInit();
  HostSystem::ModuleInit();
  IOFiles::ModuleInit();
  IOBytes::ModuleInit();
}

}  // namespace IOBase
