/*
 * Copies and moves files, makes folders, measures free space, flushes data to disk and words
 * result codes; look-up, deletion, renaming and enumeration are passed on to `IOBase`. Outcomes
 * travel through the shared `IOBase::Result`, so cleaning up after a failed copy first saves the
 * code and puts it back at the end. Copy and Move both run through DoCopy, which streams the bytes
 * through `IOBytes`. Folder creation and free space complete the name first and turn it from Mac
 * Roman into UTF-8 before asking the system. The cursor procedures are the other shared state and
 * may stay null.
 */
#include "base/IOFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "base/BlowFish.h"
#include "base/Buffer.h"
#include "base/IOBytes.h"
#include "base/IOLinks.h"
#include "platform/HostSystem.h"
#include "platform/MacRoman.h"

namespace IOFiles {

namespace {

// Null until SetCursorProcs is called, so DoCopy tests these before each use.
GetCursorProc getCursor = nullptr;
SetCursorProc setCursor = nullptr;
WaitCursorProc waitCursor = nullptr;

}  // namespace

using IOBase::Result;

int32_t ReplaceSeparator(Strings::Str path) {
  // The callee's `changed` flag is dropped here; callers get only its return value.
  bool changed = false;
  return IOBase::ReplaceColonBySlash(path, changed);
}

bool Lookup(Strings::CStr name, int32_t& length) { return IOBase::Lookup(name, length); }
bool Delete(Strings::CStr name) { return IOBase::DoDelete(name); }
bool Rename(Strings::CStr oldName, Strings::CStr newName) { return IOBase::DoRename(oldName, newName); }

namespace {

// Returns the code that it also leaves in `Result`. Both files are opened without a key, so an
// enciphered file is copied as the bytes it holds on disk.
int16_t DoCopy(Strings::CStr source, Strings::CStr destination) {
  int32_t existing = 0;
  // Checked before anything is opened, so the clean-up below can only delete a file this copy
  // made. It also stops a copy of a file onto itself.
  if (IOBase::Lookup(destination, existing)) {
    Result = IOBase::DuplicateName;
    return Result;
  }
  // From here on, each way out of the function must delete the buffer.
  Buffer::NamedBuffer buffer = Buffer::Create("CopyBuffer", Buffer::OrgBlock);
  char* block = nullptr;
  if (buffer != nullptr) Buffer::AllocateBlock(buffer, CopyChunk, block);
  if (block == nullptr) {
    if (buffer != nullptr) Buffer::Delete(buffer);
    Result = IOBase::UserError;
    return Result;
  }
  IOBase::ByteFile in, out;
  int32_t remaining = 0;
  // The order matters: the source is opened first, so a missing source creates no destination.
  // GetLength also fails for a source longer than 2^31 - 1 bytes, which ends the copy here with
  // the new file removed.
  if (!IOBytes::Open(source, nullptr, IOBase::OpenRead, in) ||
      !IOBytes::Open(destination, nullptr, IOBase::OpenWrite | IOBase::OpenCreate, out) ||
      !IOBytes::GetLength(in, remaining)) {
    // Saved because the closes and the deletion below may put their own codes in `Result`.
    int16_t kept = Result;
    // Taken before the file is closed. When the source could not be opened, `out` was never opened
    // and no deletion is tried.
    bool created = out.isOpen;
    if (in.isOpen) (void)IOBytes::Close(in);  // the copy failed and is reported; the output is deleted
    if (out.isOpen) (void)IOBytes::Close(out);  // the copy failed and is reported; the output is deleted
    if (created) (void)IOBase::DoDelete(destination);  // the copy is reported as failed; a part left is only a leftover
    Buffer::Delete(buffer);
    Result = kept;
    return kept;
  }
  bool ok = true;
  // Read before the first `waitCursor` call, which changes the shape.
  int32_t shape = getCursor != nullptr ? getCursor() : 0;
  while (ok && remaining > 0) {
    if (waitCursor != nullptr) waitCursor();
    // The last chunk is cut to what remains, because a read that meets the end of the file counts
    // as failed (-39). A file of 25000 bytes goes in chunks of 10240, 10240 and 4520; an empty
    // file skips the loop and gives an empty copy.
    int32_t n = remaining < CopyChunk ? remaining : CopyChunk;
    int32_t got = n;
    ok = IOBytes::Read(in, got, block);
    if (ok) {
      int32_t put = got;
      ok = IOBytes::Write(out, put, block);
      remaining -= got;
    }
  }
  Buffer::Delete(buffer);
  // The code of a failed read or write, saved before the closes can replace it.
  int16_t kept = Result;
  bool closedIn = IOBytes::Close(in);
  bool closedOut = IOBytes::Close(out);
  // Without `getCursor` the shape is a mere 0 and must not be set.
  if (getCursor != nullptr && setCursor != nullptr) setCursor(shape);
  if (ok && !closedOut) {
    // Data that could not be written out on close is a failed copy too.
    kept = Result;
    ok = false;
  }
  (void)closedIn;
  if (ok) {
    Result = IOBase::NoError;
    return IOBase::NoError;
  }
  (void)IOBase::DoDelete(destination);  // the copy is reported as failed; a part left is only a leftover
  Result = kept;
  return kept;
}

}  // namespace

bool Copy(Strings::CStr source, Strings::CStr destination) { return DoCopy(source, destination) == 0; }

// Works by copying rather than renaming, so the two names may lie on different file systems. FALSE
// can also mean that the copy is complete but the source could not be deleted; both files then
// exist.
bool Move(Strings::CStr source, Strings::CStr destination) {
  if (DoCopy(source, destination) != 0) return false;
  return IOBase::DoDelete(source);
}

void GetDirectory(Strings::Str path) {
  Strings::Assign(path, IOBase::DefaultDir);
  Result = IOBase::NoError;
}

bool SetDirectory(Strings::CStr path) {
  Result = IOBase::SetDirectory(path);
  return Result == IOBase::NoError;
}

bool CreateDirectory(Strings::CStr path) {
  char full[IOBase::PathCapacity];
  if (!IOBase::ExtendFileName(path, full)) {
    Result = IOBase::BadName;
    return false;
  }
  std::string p = Strings::ToStd(full);
  // Drops one trailing separator so that the last part is not empty: "/data/new/" gives the parent
  // "/data/" and the leaf "new". For "/" nothing is left, which ends in `BadName`.
  if (!p.empty() && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string parent = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
  if (leaf.empty()) {
    Result = IOBase::BadName;
    return false;
  }
  // A name without a separator has the current folder as its parent.
  std::string hostParent = MacRoman::ToUtf8(parent.empty() ? std::string(".") : parent);
  struct stat st;
  if (::stat(hostParent.c_str(), &st) != 0) {
    Result = IOBase::CodeOfErrno(errno);
    return false;
  }
  // Tells a parent that exists but is no folder from one that is missing, which stat reported
  // above.
  if (!S_ISDIR(st.st_mode)) {
    Result = IOBase::DirNotFound;
    return false;
  }
  // Where links are refused, the new folder is made in its parent as
  // reached without following a link.
  IOLinks::Place at;
  if (!IOLinks::Reach(MacRoman::ToUtf8(parent + leaf), at)) {
    Result = IOBase::CodeOfErrno(errno);
    return false;
  }
  // Makes one level only. The mode 0777 is narrowed by the process's umask, and `at` closes its
  // folder handle, if it holds one, on return.
  Result = ::mkdirat(at.dir, at.name.c_str(), 0777) == 0 ? IOBase::NoError : IOBase::CodeOfErrno(errno);
  return Result == IOBase::NoError;
}

void GetDefaultVolume(Strings::Str volume) {
  int32_t n = 0;
  // The bound on `volume.cap` comes before the write, so a long name is cut to the capacity.
  // "Data:Sub" gives "Data".
  while (n < IOBase::PathCapacity && n < volume.cap && IOBase::DefaultDir[n] != 0 &&
         IOBase::DefaultDir[n] != '/' && IOBase::DefaultDir[n] != ':') {
    volume.p[n] = IOBase::DefaultDir[n];
    ++n;
  }
  // A text that fills the whole capacity gets no 0 at its end.
  if (n < volume.cap) volume.p[n] = 0;
}

void ForAllDo(IOBase::ForAllProc procedure) { IOBase::ForAllDo(procedure); }

bool FreeSpace(double& bytes, Strings::CStr path) {
  if (Strings::Length(path) == 0) {
    bytes = 0;
    return true;
  }
  // The folder must be one that could be made the default folder; the
  // default folder itself stays as it is.
  char full[IOBase::PathCapacity + 2];
  if (!IOBase::ExtendFileName(path, Strings::Str(full, IOBase::PathCapacity))) {
    Result = IOBase::BadName;
    return false;
  }
  std::string host = MacRoman::ToUtf8(Strings::View(Strings::CStr(full, IOBase::PathCapacity)));
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    Result = IOBase::CodeOfErrno(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    Result = IOBase::DirNotFound;
    return false;
  }
  Result = IOBase::NoError;
  // A failed query still gives TRUE with 0 bytes, so 0 can mean "not known" as well as "full".
  // FALSE is kept for a path that is no usable folder.
  if (host.size() > 1024 || !HostSystem::FreeDiskBytes(host.c_str(), bytes)) bytes = 0;
  return true;
}

void Flush() { ::sync(); }

// Reports no failure to the caller. It tries the file, then its folder, then a flush of all file
// systems.
void FlushFile(Strings::CStr name) {
  std::string host = IOBase::HostPath(name);
  // Opened for reading only, which is enough for a flush, needs no write permission and creates no
  // file.
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // The file may not exist (yet): flush the file system of its folder.
    size_t slash = host.rfind('/');
    // The separator is kept, so that "/name" gives "/" and not an empty path.
    std::string folder = slash == std::string::npos ? std::string(".") : host.substr(0, slash + 1);
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) {
    ::sync();
    return;
  }
  // Everything written before the call is on disk when it returns.
  (void)::fsync(fd);
  (void)::syncfs(fd);
  ::close(fd);
}

// The code belongs to the latest file operation; read it before starting another.
int16_t GetError() { return Result; }

namespace {
struct CodeText {
  int16_t code;
  const char* text;
};
constexpr CodeText kTexts[] = {
    {0, "no error"},
    {-1, "user error"},
    {-33, "directory full"},
    {-34, "disk full"},
    {-35, "no such volume"},
    {-36, "I/O error (bummers)"},
    {-37, "bad name"},
    {-38, "file not open"},
    {-39, "end of file"},
    {-40, "tried to position before start of file"},
    {-41, "memory full (open) or file will not fit (load)"},
    {-42, "too many files open"},
    {-43, "file not found"},
    {-44, "disk is write protected."},
    {-45, "file is locked"},
    {-46, "volume is locked"},
    {-47, "file is busy (delete)"},
    {-48, "duplicate filename (rename)"},
    {-49, "file already open with write permission"},
    {-50, "error in user parameter list"},
    {-51, "reference number error"},
    {-52, "get file position error"},
    {-53, "volume not on-line"},
    {-54, "permissions error (on file open)"},
    {-55, "drive volume already on-line"},
    {-56, "no such drive"},
    {-57, "not a Mac disk (sig bytes are wrong)"},
    {-58, "volume in question is external fs"},
    {-59, "file system internal error during rename"},
    {-60, "bad master directory block"},
    {-61, "write permissions error"},
    {-64, "I/O System Errors"},
    {-65, "r/w requested for an off-line drive"},
    {-68, "read verify compare failed"},
    {-74, "write underrun occurred"},
    {-75, "step handshake failed"},
    {-76, "track 0 detect does not change"},
    {-77, "unable to initialize IWM"},
    {-78, "tried to read 2nd side on a 1-sided drive"},
    {-79, "unable to correctly adjust disk speed"},
    {-80, "track number wrong on address mark"},
    {-81, "sector number never found on a track"},
    {-82, "cannot find sector 0 after track format"},
    {-83, "cannot get enough sync"},
    {-84, "track failed to verify"},
    {-120, "directory not found"},
    {-121, "no free WDCB available"},
    {-122, "move into offspring error"},
    {-123, "wrong volume type error"},
    {-124, "server volume has been disconnected."},
    {-192, "resource not found"},
    {-193, "resource file not found"},
    {-194, "add resource failed"},
    {-195, "add reference failed"},
    {-196, "remove resource failed"},
    {-197, "remove reference failed"},
    {-198, "attribute inconsistent with operation"},
    {-199, "map inconsistent with operation"},
    {-5000, "access denied"},
    {-5031, "volume is read-only"},
};
// Adding or removing a text needs the number here changed too.
static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == 60, "the table holds 60 codes");
}  // namespace

// Takes the first entry with the code; a code that is not in the table is worded with its number,
// so -62 gives "unknown error (-62)".
void Message(int16_t code, Strings::Str text) {
  for (const CodeText& t : kTexts) {
    if (t.code == code) {
      Strings::Assign(text, Strings::CStr::Z(t.text));
      return;
    }
  }
  char number[16];
  // One byte is kept back for the closing 0. The longest value, -32768, takes six characters, so
  // the conversion cannot run out of room.
  auto res = std::to_chars(number, number + sizeof number - 1, static_cast<int>(code));
  *res.ptr = 0;
  Strings::Assign(text, "unknown error (");
  Strings::Concat(text, number);
  Strings::Concat(text, ")");
}

// Replaces the three together; a null one switches off its part.
void SetCursorProcs(GetCursorProc get, SetCursorProc set, WaitCursorProc wait) {
  getCursor = get;
  setCursor = set;
  waitCursor = wait;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so that a module that calls back here returns at once instead of
  // recursing.
  done = true;
  BlowFish::ModuleInit();
  Buffer::ModuleInit();
  IOBase::ModuleInit();
  IOBytes::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace IOFiles
