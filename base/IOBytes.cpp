/*
 * Moves bytes and text lines between an open file record and the system calls, and replaces whole
 * files without exposing a half-written one. A record with a key goes through IOBlowFish, which
 * comes back to `Read` and `Write` here with a keyless copy of the record for the raw transfer.
 * For a replacement, `BeginReplace` creates a temporary file beside the target, the caller writes
 * to the record's `file`, and `CommitReplace` flushes, closes and renames it over the target.
 * `SealReplace` splits that path: the closed file waits without any handle until `ReopenSealed` or
 * `CommitSealed`. `Result` is shared by all these steps, so clean-up after a failure has to save
 * it and put it back.
 */
#include "base/IOBytes.h"
#include "base/IOLinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "base/IOBlowFish.h"
#include "base/IOFiles.h"
#include "platform/MacRoman.h"

namespace IOBytes {

using IOBase::Result;

namespace {

// TRUE means the operation must stop, with `Result` already set; an open file leaves `Result`
// untouched.
bool NotOpen(const ByteFile& file) {
  if (file.isOpen) return false;
  Result = IOBase::FileNotOpen;
  return true;
}

// Repeats one system transfer (`step` moves up to `count` bytes at `offset`
// into the request and answers what it moved, or -1 with errno) until
// `wanted` bytes are moved; `shortCode` when the system moves nothing.
template <typename Step>
int16_t TransferAll(int32_t wanted, int32_t& done, int16_t shortCode, Step step) {
  // `done` counts what was moved even when an error ends the loop, so callers can report a partial
  // transfer. If 10 bytes are wanted and the system moves 4, the next step asks for 6 at offset 4.
  // With `wanted` 0 the system is not called and the outcome is 0.
  done = 0;
  while (done < wanted) {
    const ssize_t n = step(done, static_cast<size_t>(wanted - done));
    if (n < 0) {
      // A signal interrupted the call before it moved anything, so the same request is simply
      // repeated.
      if (errno == EINTR) continue;
      return IOBase::CodeOfErrno(errno);
    }
    if (n == 0) return shortCode;
    done += static_cast<int32_t>(n);
  }
  return IOBase::NoError;
}

// The file system's read: up to `wanted` bytes; -39 when the end of the file
// came first (with the bytes read until then).
int16_t SystemRead(int fd, int32_t wanted, void* buffer, int32_t& done) {
  char* p = static_cast<char*>(buffer);
  return TransferAll(wanted, done, IOBase::EndOfFile,
                     [&](int32_t at, size_t count) { return ::read(fd, p + at, count); });
}

int16_t SystemWrite(int fd, int32_t wanted, const void* buffer, int32_t& done) {
  const char* p = static_cast<const char*>(buffer);
  return TransferAll(wanted, done, IOBase::DiskFull,
                     [&](int32_t at, size_t count) { return ::write(fd, p + at, count); });
}

// pread and pwrite to the end, as SystemRead and SystemWrite.
int16_t SystemReadAt(int fd, int64_t position, int32_t wanted, void* buffer, int32_t& done) {
  char* p = static_cast<char*>(buffer);
  return TransferAll(wanted, done, IOBase::EndOfFile, [&](int32_t at, size_t count) {
    return ::pread(fd, p + at, count, static_cast<off_t>(position + at));
  });
}

int16_t SystemWriteAt(int fd, int64_t position, int32_t wanted, const void* buffer, int32_t& done) {
  const char* p = static_cast<const char*>(buffer);
  return TransferAll(wanted, done, IOBase::DiskFull, [&](int32_t at, size_t count) {
    return ::pwrite(fd, p + at, count, static_cast<off_t>(position + at));
  });
}

// Gives the length in 64 bits, so that callers can detect a file too long for int32_t. `Result` is
// set only on failure.
bool FileLength(int fd, long long& length) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Result = IOBase::CodeOfErrno(errno);
    return false;
  }
  length = st.st_size;
  return true;
}

}  // namespace

bool Open(Strings::CStr name, CipherKey key, OpenMode mode, ByteFile& file) {
  return IOBase::DoOpen(name, key, mode, file);
}

bool Close(ByteFile& file) { return IOBase::DoClose(file); }

bool Read(ByteFile& file, int32_t& count, void* buffer) {
  if (NotOpen(file)) return false;
  if (buffer == nullptr) {
    Result = IOBase::UserError;
    return false;
  }
  // A negative count is treated as 0, since the system calls take an unsigned size.
  int32_t wanted = count > 0 ? count : 0;
  if (file.key != nullptr) {
    // The cipher layer takes the wanted size from `count` and returns the delivered size in it.
    // Its raw reads arrive here again with the key removed, so they take the other branch and the
    // recursion ends.
    count = wanted;
    Result = IOBlowFish::Read(file, count, buffer);
  } else {
    Result = SystemRead(file.refNum, wanted, buffer, count);
  }
  // Delivering nothing counts as the end of the file, even when 0 bytes were asked for; callers
  // that may want 0 bytes have to skip the call, as `LoadFile` does.
  if (Result == IOBase::NoError && count <= 0) Result = IOBase::EndOfFile;
  return Result == IOBase::NoError;
}

bool ReadAt(ByteFile& file, int64_t position, int32_t& count, void* buffer) {
  if (NotOpen(file)) return false;
  if (buffer == nullptr || position < 0) {
    Result = buffer == nullptr ? IOBase::UserError : IOBase::PositionError;
    count = 0;
    return false;
  }
  // Ciphered blocks have to be read through the file position, so this path moves it; the pread
  // path below leaves it where it was.
  if (file.key != nullptr) {
    if (position > INT32_MAX || !SetPosition(file, FromStart, static_cast<int32_t>(position))) {
      count = 0;
      return false;
    }
    return Read(file, count, buffer);
  }
  const int32_t wanted = count > 0 ? count : 0;
  Result = SystemReadAt(file.refNum, position, wanted, buffer, count);
  // Unlike `Read`, a request for 0 bytes succeeds here on a plain file.
  if (Result == IOBase::NoError && count <= 0 && wanted > 0) Result = IOBase::EndOfFile;
  return Result == IOBase::NoError;
}

bool WriteAt(ByteFile& file, int64_t position, int32_t& count, const void* buffer) {
  if (NotOpen(file)) return false;
  if (buffer == nullptr || position < 0) {
    Result = buffer == nullptr ? IOBase::UserError : IOBase::PositionError;
    count = 0;
    return false;
  }
  if (file.key != nullptr) {
    long long length = 0;
    // `SetPosition` stops at the end of the file and reports -39, so a position beyond the end
    // needs the file lengthened first. The range test stands first because both casts to int32_t
    // rely on it.
    if (position > INT32_MAX || !FileLength(file.refNum, length) ||
        (position > length && !SetLength(file, static_cast<int32_t>(position))) ||
        !SetPosition(file, FromStart, static_cast<int32_t>(position))) {
      count = 0;
      return false;
    }
    return Write(file, count, buffer);
  }
  const int32_t wanted = count > 0 ? count : 0;
  Result = SystemWriteAt(file.refNum, position, wanted, buffer, count);
  return Result == IOBase::NoError;
}

bool Write(ByteFile& file, int32_t& count, const void* buffer) {
  if (NotOpen(file)) return false;
  if (buffer == nullptr) {
    Result = IOBase::UserError;
    return false;
  }
  int32_t wanted = count > 0 ? count : 0;
  if (file.key != nullptr) {
    count = wanted;
    Result = IOBlowFish::Write(file, count, buffer);
  } else {
    Result = SystemWrite(file.refNum, wanted, buffer, count);
  }
  return Result == IOBase::NoError;
}

// Reads a full buffer of `count` bytes, looks for the first line end in it, and moves the position
// back to just behind that line end. A line longer than the buffer comes in pieces, one per call.
// The file therefore has to allow positioning.
bool ReadLine(ByteFile& file, int32_t& count, char* text) {
  int32_t max = count;
  if (!Read(file, count, text)) {
    // In these two cases `Read` returned before touching `count` or the buffer, so neither may be
    // used.
    if (text == nullptr || !file.isOpen) return false;
    if (count <= 0) {
      if (max > 0) text[0] = 0;
      count = 0;
      return false;
    }
    // At the end of the file the bytes already read still form a line; after any other error they
    // are only terminated and the call fails.
    if (Result != IOBase::EndOfFile) {
      if (count < max) text[count] = 0;
      return false;
    }
    Result = IOBase::NoError;  // the file's last line
  }
  // A 0 byte ends a line just as CR and LF do.
  int32_t i = 0;
  while (i < count && text[i] != 0 && text[i] != '\n' && text[i] != '\r') ++i;
  if (i < count) {
    // `back` is the number of bytes read beyond the line end. For "ab", CR, LF, "cdefgh" read with
    // count 10, i is 2 and back is 7, then 6 because CR LF is one line end; the next call starts
    // at "c".
    int32_t back = count - i - 1;
    if (text[i] == '\r' && i + 1 < count && text[i + 1] == '\n') --back;
    if (back > 0) {
      if (!SetPosition(file, FromCurrent, -back)) return false;
    } else if (text[i] == '\r' && i + 1 == count) {
      // The carriage return was the last byte read: a line feed right behind
      // it belongs to the same line end, not to an empty next line.
      char next = 0;
      // One byte is read ahead and given back unless it is the line feed. Reaching the end of the
      // file here does not spoil the line already found, so `Result` is cleared afterwards.
      int32_t got = 0;
      int16_t code;
      if (file.key != nullptr) {
        got = 1;
        code = IOBlowFish::Read(file, got, &next);
      } else {
        code = SystemRead(file.refNum, 1, &next, got);
      }
      if (code == IOBase::NoError && got == 1 && next != '\n') {
        if (!SetPosition(file, FromCurrent, -1)) return false;
      }
      Result = IOBase::NoError;
    }
  }
  // A piece that fills the buffer gets no terminating 0, as there is no room for it; the caller
  // must go by `count`.
  if (i < max) text[i] = 0;
  count = i;
  return true;
}

// Reads the last byte and returns to the old position, so it can be called between writes. An
// empty file counts as ended. `ended` is also TRUE when the call fails, so the result has to be
// tested first.
bool LastLineEnded(ByteFile& file, bool& ended) {
  ended = true;
  int32_t position = 0, length = 0;
  if (!GetPosition(file, position) || !GetLength(file, length)) return false;
  if (length == 0) return true;
  char last = 0;
  int32_t count = 1;
  const bool read = SetPosition(file, FromStart, length - 1) && Read(file, count, &last) && count == 1;
  // Restoring the position overwrites `Result`, so the outcome of the read is kept across it.
  const int16_t code = Result;
  if (!SetPosition(file, FromStart, position)) return false;
  Result = code;
  if (!read) return false;
  ended = last == '\n' || last == '\r' || last == 0;
  return true;
}

bool WriteTextLine(ByteFile& file, std::string_view text) {
  const std::string utf8 = MacRoman::ToUtf8(text);
  int32_t count = static_cast<int32_t>(utf8.size());
  return WriteLine(file, count, utf8.c_str());
}

// `count` comes back including the line end: 5 bytes with CR LF give 7. It is unchanged on
// failure. With a count of 0 or less only the line end is written and `text` is not touched.
bool WriteLine(ByteFile& file, int32_t& count, const char* text) {
  if (count > 0) {
    int32_t n = count;
    if (!Write(file, n, text)) return false;
  } else if (NotOpen(file)) {
    return false;
  }
  char end[4];
  int32_t endCount = 0;
  IOBase::LineEndMode_To_LineEndChars(end, endCount);
  int32_t n = endCount;
  if (!Write(file, n, end)) return false;
  count = (count > 0 ? count : 0) + endCount;
  return true;
}

bool SetPosition(ByteFile& file, uint8_t positionMode, int32_t offset) {
  if (NotOpen(file)) return false;
  if (positionMode > FromCurrent) {
    Result = IOBase::PositionError;
    return false;
  }
  long long length = 0;
  if (!FileLength(file.refNum, length)) return false;
  long long base = 0;
  if (positionMode == FromEnd) {
    base = length;
  } else if (positionMode == FromCurrent) {
    off_t cur = ::lseek(file.refNum, 0, SEEK_CUR);
    if (cur < 0) {
      Result = IOBase::CodeOfErrno(errno);
      return false;
    }
    base = cur;
  }
  // Computed in 64 bits, so adding the offset to a large base cannot overflow. A target before the
  // start fails without moving the position.
  long long target = base + offset;
  if (target < 0) {
    Result = IOBase::PositionError;
    return false;
  }
  int16_t code = IOBase::NoError;
  if (target > length) {
    // Like the classic file system: beyond the end stops at the end.
    target = length;
    // The position does move here although the call returns FALSE. With length 100, FromEnd and
    // offset 5, the target 105 becomes 100 and the code is -39.
    code = IOBase::EndOfFile;
  }
  if (::lseek(file.refNum, static_cast<off_t>(target), SEEK_SET) < 0) code = IOBase::CodeOfErrno(errno);
  Result = code;
  return code == IOBase::NoError;
}

bool GetPosition(ByteFile& file, int32_t& position) {
  if (NotOpen(file)) return false;
  off_t cur = ::lseek(file.refNum, 0, SEEK_CUR);
  if (cur < 0) {
    Result = IOBase::CodeOfErrno(errno);
    return false;
  }
  // Positions and lengths are int32_t for the callers; a larger value is reported as an error with
  // the greatest int32_t, not wrapped round.
  if (cur > INT32_MAX) {
    position = INT32_MAX;
    Result = IOBase::UserError;
    return false;
  }
  position = static_cast<int32_t>(cur);
  Result = IOBase::NoError;
  return true;
}

bool GetLength(ByteFile& file, int32_t& length) {
  if (NotOpen(file)) return false;
  long long len = 0;
  if (!FileLength(file.refNum, len)) return false;
  if (len > INT32_MAX) {
    length = INT32_MAX;
    Result = IOBase::UserError;
    return false;
  }
  length = static_cast<int32_t>(len);
  Result = IOBase::NoError;
  return true;
}

// Cuts or extends the file; the current position stays where it was, even if it then lies beyond
// the new end.
bool SetLength(ByteFile& file, int32_t length) {
  if (NotOpen(file)) return false;
  if (length < 0) {
    Result = IOBase::ParamError;
    return false;
  }
  Result = ::ftruncate(file.refNum, length) == 0 ? IOBase::NoError : IOBase::CodeOfErrno(errno);
  return Result == IOBase::NoError;
}

// `count` is the buffer's capacity on entry and the number of bytes loaded on return. TRUE means
// the whole file was loaded: with capacity 4096 and a file of 5000 bytes, 4096 bytes are delivered
// and the result is FALSE although no read failed.
bool LoadFile(Strings::CStr name, CipherKey key, int32_t& count, void* buffer) {
  ByteFile file;
  if (!Open(name, key, IOBase::OpenRead, file)) return false;
  int32_t length = 0;
  if (!GetLength(file, length)) {
    // `Close` sets `Result` too, so the code of the real failure is put back after it.
    int16_t kept = Result;
    (void)Close(file);  // the failure is reported by Result; the close only frees the handle
    Result = kept;
    return false;
  }
  if (count > length) count = length;
  if (count < 0) count = 0;
  // `Read` reports 0 bytes as the end of the file, so an empty file skips it and loads
  // successfully.
  if (count > 0 && !Read(file, count, buffer)) {
    int16_t kept = Result;
    (void)Close(file);  // the failure is reported by Result; the close only frees the handle
    Result = kept;
    return false;
  }
  return Close(file) && count == length;
}

// ---------------------------------------------------------------------------
// Safe replacement

namespace {

// The name of a replacement's file for the `*at` calls: its last part within
// the held folder, else the whole host path.
std::string AtName(const Replacement& r, const char* path) {
  // `path` must point to an array of the full path capacity, as that is the size given to CStr.
  // With the folder held, "/a/b/c.txt" becomes "c.txt"; otherwise it stays whole.
  std::string host = MacRoman::ToUtf8(Strings::View(Strings::CStr(path, IOBase::PathCapacity)));
  if (r.folder < 0) return host;
  const size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// Without a held folder the names are full paths, for which the system ignores the folder
// argument.
int AtFolder(const Replacement& r) { return r.folder >= 0 ? r.folder : AT_FDCWD; }

void LetGoOfFolder(Replacement& r) {
  if (r.folder >= 0) ::close(r.folder);
  // Setting -1 makes a second call harmless; otherwise it could close a descriptor number that has
  // since been given to another file.
  r.folder = -1;
}

}  // namespace

bool BeginReplace(Strings::CStr name, CipherKey key, Replacement& r) {
  // The record is put into its idle state before anything can fail, so that `AbandonReplace` after
  // a failed begin finds nothing to close or delete.
  r.active = false;
  r.direct = false;
  r.file = ByteFile();
  r.temp[0] = 0;
  r.folder = -1;
  if (Strings::Length(name) == 0) {
    Result = IOBase::BadName;
    return false;
  }
  if (!IOBase::ExtendFileName(name, r.target)) {
    Result = IOBase::BadName;
    return false;
  }
  std::string target = MacRoman::ToUtf8(Strings::View(r.target));
  const bool refuse = IOLinks::Refuses(target);
  {
    IOLinks::Place at;
    if (!IOLinks::Reach(target, at)) {
      Result = IOBase::CodeOfErrno(errno);
      return false;
    }
    // The record owns this handle from here on, so each failure below has to let go of the folder
    // before returning.
    r.folder = at.Take();
  }
  const int dir = AtFolder(r);
  std::string leaf = AtName(r, r.target);
  struct stat st;
  if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    if (refuse) {
      LetGoOfFolder(r);
      Result = IOBase::PermissionError;
      return false;
    }
    // Replace the file the link points to, and keep the link.
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      // The target becomes the real file, so the temporary file is made in that file's folder and
      // the rename leaves the link alone.
      Strings::AssignStd(r.target, MacRoman::FromUtf8(real));
      target = real;
      // The resolved path is absolute, so the `*at` calls below ignore `dir` and the whole path
      // can serve as the leaf.
      leaf = target;
      std::free(real);
    }
  }
  if (::fstatat(dir, leaf.c_str(), &st, 0) == 0) {
    if (S_ISDIR(st.st_mode)) {
      LetGoOfFolder(r);
      Result = IOBase::FileNotFound;
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe is written, never replaced by a file.
      LetGoOfFolder(r);
      // `BeginOutput` tests for this code to find out that the target may be a device or a pipe;
      // another code here would stop it from opening one.
      Result = IOBase::PermissionError;
      return false;
    }
    // The old file must be one we may write, as when it is overwritten in place.
    int fd = ::openat(dir, leaf.c_str(), O_WRONLY | O_CLOEXEC | (refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
      LetGoOfFolder(r);
      Result = IOBase::CodeOfErrno(errno);
      return false;
    }
    ::close(fd);
  }
  // The temporary file goes into the target's own folder, because a rename works only within one
  // file system.
  std::string folder = Strings::ToStd(r.target);
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  static unsigned serial = 0;
  int fd = -1;
  // The process number and the serial keep names apart, but O_EXCL decides: a name that exists
  // gives EEXIST and the next serial is tried, up to 100 times. Any other error ends the loop at
  // once. `r.temp` is filled only once the file exists.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::string temp = folder + ".~tvn" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + ".tmp";
    char tempPath[IOBase::PathCapacity] = {};
    Strings::AssignStd(tempPath, temp);
    fd = ::openat(dir, AtName(r, tempPath).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
    if (fd >= 0) Strings::AssignStd(r.temp, temp);
  }
  if (fd < 0) {
    // Letting go of the folder closes a handle, which may change errno.
    const int err = errno;
    LetGoOfFolder(r);
    Result = IOBase::CodeOfErrno(err);
    return false;
  }
  r.file.refNum = fd;
  r.file.key = key;
  r.file.mode = IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate | IOBase::OpenTruncate;
  r.file.isOpen = true;
  r.active = true;
  Result = IOBase::NoError;
  return true;
}

bool BeginOutput(Strings::CStr name, CipherKey key, Replacement& r) {
  if (BeginReplace(name, key, r)) return true;
  // A permission error also arises for refused links and protected files. Only a target that
  // exists and is neither a regular file nor a folder is opened directly; for the rest the error
  // stands.
  if (Result != IOBase::PermissionError) return false;
  char path[IOBase::PathCapacity] = {};
  struct stat st;
  if (!IOBase::ExtendFileName(name, path) || ::stat(MacRoman::ToUtf8(Strings::View(path)).c_str(), &st) != 0 ||
      S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    Result = IOBase::PermissionError;
    return false;
  }
  if (!Open(name, key, IOBase::OpenWrite, r.file)) return false;
  // `direct` marks that there is no temporary file: bytes reach the target as they are written,
  // committing only closes it, and abandoning cannot take them back.
  r.active = r.direct = true;
  return true;
}

namespace {

// A sealed replacement's folder, reached again as BeginReplace reached it.
bool ReachFolderAgain(Replacement& r) {
  // Does nothing while the folder is still held, so it may be called in any state.
  if (r.folder >= 0) return true;
  IOLinks::Place at;
  if (!IOLinks::Reach(MacRoman::ToUtf8(Strings::View(r.target)), at)) {
    Result = IOBase::CodeOfErrno(errno);
    return false;
  }
  r.folder = at.Take();
  return true;
}

// Renames the flushed and closed new file over the target and makes the
// rename durable; the folder is let go.
bool RenameOverTarget(Replacement& r) {
  const int dir = AtFolder(r);
  const std::string temp = AtName(r, r.temp);
  const std::string target = AtName(r, r.target);
  // The rename replaces the entry itself: a link put there meanwhile is
  // replaced, not followed.
  if (::renameat(dir, temp.c_str(), dir, target.c_str()) != 0) {
    Result = IOBase::CodeOfErrno(errno);
    // Removes the temporary file and leaves `Result` as set above.
    AbandonReplace(r);
    return false;
  }
  // The temporary name no longer exists, so a later `AbandonReplace` must not try to delete it.
  r.active = false;
  // Make the rename itself durable.
  int folder = -1;
  if (r.folder >= 0) {
    folder = ::openat(r.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    // Keeps the trailing '/': "/a/b" gives "/a/". Without a '/', rfind gives npos, which plus 1 is
    // 0, so the path is empty and "." is used.
    const std::string path = target.substr(0, target.rfind('/') + 1);
    folder = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  // The new file is already in place, so a folder that cannot be opened or flushed does not turn
  // the replacement into a failure.
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
  LetGoOfFolder(r);
  Result = IOBase::NoError;
  return true;
}

// Gives the new file the target's permission bits, flushes it to disk and
// closes it; a failure abandons the replacement.
bool FlushAndClose(Replacement& r) {
  // Takes the error as a value, since the system calls made while abandoning may change errno.
  auto fail = [&](int err) {
    Result = IOBase::CodeOfErrno(err);
    AbandonReplace(r);
    return false;
  };
  const int dir = AtFolder(r);
  const std::string target = AtName(r, r.target);
  struct stat st;
  // When there is no old target the new file keeps the permissions it was created with. The mask
  // drops the file type bits, leaving the permissions and the set-id and sticky bits.
  if (::fstatat(dir, target.c_str(), &st, r.folder >= 0 ? AT_SYMLINK_NOFOLLOW : 0) == 0 && !S_ISLNK(st.st_mode) &&
      ::fchmod(r.file.refNum, st.st_mode & 07777) != 0)
    return fail(errno);
  // The data must be on disk before the rename; otherwise a crash could leave the target's name on
  // an incomplete file.
  if (::fsync(r.file.refNum) != 0) return fail(errno);
  int fd = r.file.refNum;
  // Marked closed before the close itself, so that abandoning after a failed close does not close
  // the same number twice. `active` is still set, so the temporary file is deleted.
  r.file.isOpen = false;
  r.file.refNum = -1;
  if (::close(fd) != 0) return fail(errno);
  return true;
}

}  // namespace

// May be called at any stage, and again after it has finished. It preserves `Result`, so callers
// set the code of their failure first and then abandon.
void AbandonReplace(Replacement& r) {
  int16_t kept = Result;
  // A sealed file is removed within its folder reached again.
  if (r.active && !r.direct && !r.file.isOpen && r.folder < 0) (void)ReachFolderAgain(r);
  if (r.direct) {
    if (r.file.isOpen) (void)Close(r.file);  // the replacement is abandoned: its file is not kept
    r.active = r.direct = false;
    Result = kept;
    return;
  }
  if (r.file.isOpen) {
    ::close(r.file.refNum);
    r.file.isOpen = false;
    r.file.refNum = -1;
  }
  // Only an active replacement has a temporary file to delete.
  if (r.active) ::unlinkat(AtFolder(r), AtName(r, r.temp).c_str(), 0);
  r.active = false;
  LetGoOfFolder(r);
  Result = kept;
}

bool CommitReplace(Replacement& r) {
  if (!r.active || !r.file.isOpen) {
    Result = IOBase::FileNotOpen;
    return false;
  }
  if (r.direct) {
    r.active = r.direct = false;
    return Close(r.file);
  }
  // Both steps abandon the replacement themselves when they fail, so the caller has nothing left
  // to clean up.
  return FlushAndClose(r) && RenameOverTarget(r);
}

// Leaves the record active with its file closed, which is the state `ReopenSealed` and
// `CommitSealed` require. No descriptor is held meanwhile, so many sealed files can wait together.
bool SealReplace(Replacement& r) {
  if (!r.active || !r.file.isOpen || r.direct) {
    Result = IOBase::FileNotOpen;
    return false;
  }
  if (!FlushAndClose(r)) return false;
  LetGoOfFolder(r);
  Result = IOBase::NoError;
  return true;
}

bool ReopenSealed(Replacement& r) {
  if (!r.active || r.file.isOpen || r.direct) {
    Result = IOBase::FileNotOpen;
    return false;
  }
  if (!ReachFolderAgain(r)) {
    AbandonReplace(r);
    return false;
  }
  // Opened without O_CREAT or O_TRUNC: the sealed contents are kept, and a temporary file that has
  // vanished is an error.
  const int fd = ::openat(AtFolder(r), AtName(r, r.temp).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    Result = IOBase::CodeOfErrno(errno);
    AbandonReplace(r);
    return false;
  }
  // `r.file.key` is still the one given to `BeginReplace`, so an enciphered file goes on with the
  // same key; the key record must live that long. The position starts at 0, and the file must be
  // sealed or committed again afterwards.
  r.file.refNum = fd;
  r.file.mode = IOBase::OpenRead | IOBase::OpenWrite;
  r.file.isOpen = true;
  Result = IOBase::NoError;
  return true;
}

bool CommitSealed(Replacement& r) {
  if (!r.active || r.file.isOpen || r.direct) {
    Result = IOBase::FileNotOpen;
    return false;
  }
  if (!ReachFolderAgain(r)) {
    AbandonReplace(r);
    return false;
  }
  // No flush is needed here, as `SealReplace` flushed the file before closing it.
  return RenameOverTarget(r);
}

// Starts writing from `offset` to the end of the file (a length of 0 means that), so that a later
// fsync has less left to do. It promises no durability, and outside Linux it does nothing.
void StartWriteBack(const ByteFile& file, int64_t offset) {
#if defined(__linux__)
  // SYNC_FILE_RANGE_WRITE alone starts the writes and returns: a failure
  // it meets stays with the file for fsync (waiting, which this does not,
  // would hand it over here instead). Its own failure (a pipe, a device)
  // leaves the file as it was: nothing to report.
  if (file.isOpen && file.refNum >= 0 && offset >= 0) {
    (void)::sync_file_range(file.refNum, static_cast<off_t>(offset), 0, SYNC_FILE_RANGE_WRITE);
  }
#else
  (void)file;
  (void)offset;
#endif
}

bool SaveFile(Strings::CStr name, CipherKey key, int32_t& count, const void* buffer) {
  // A count of 0 or less succeeds without a write, so an empty file can be saved and `buffer` may
  // then be nullptr. Otherwise `count` becomes the number of bytes written.
  return ReplaceFile(name, key, [&](ByteFile& file) { return count <= 0 || Write(file, count, buffer); });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, because the modules initialise each other in a circle: IOBlowFish
  // calls back into this procedure, which would otherwise never end.
  done = true;
  IOBase::ModuleInit();
  IOBlowFish::ModuleInit();
  IOFiles::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace IOBytes
