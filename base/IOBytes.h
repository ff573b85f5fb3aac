// IOBytes: the byte-stream interface to files.
//
// Opens a file into an `IOBase::ByteFile` by name, reads and writes blocks
// of bytes and text lines at the current position, moves the position and
// reads or sets the length. A file whose record carries a cipher key is read
// and written through `IOBlowFish`.
//
// Counts are passed by reference: on entry the bytes wanted (or the
// buffer's size), on return the bytes done. Every procedure leaves its code
// in `IOBase::Result` (0 on success; a successful close leaves it as it was).
//
// Text lines end with CR, LF, CR LF or a 0 byte when read; they are written
// with the line end of `IOBase::LineEndMode`.
//
// Whole-file writes never lose the previous file: `SaveFile` (and the
// `BeginReplace`/`CommitReplace` pair for callers that write piece by piece)
// write a temporary file beside the target, flush it to disk and only then
// rename it over the old file. A writer of a large file can ask the device
// to start writing what it wrote so far (`StartWriteBack`), so that the
// final flush does not wait for the whole file.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/IOBase.h"
#include "base/Strings.h"

namespace IOBytes {

using IOBase::ByteFile;
using IOBase::CipherKey;
using IOBase::OpenMode;

// Positioning modes.
inline constexpr uint8_t FromStart = 0;
inline constexpr uint8_t FromEnd = 1;
inline constexpr uint8_t FromCurrent = 2;

bool Open(Strings::CStr name, CipherKey key, OpenMode mode, ByteFile& file);
[[nodiscard]] bool Close(ByteFile& file);

// Reads up to count bytes; count := bytes delivered. A read that reaches the
// end after some bytes is FALSE with -39 and the delivered count; a read
// that delivers nothing is FALSE with -39.
bool Read(ByteFile& file, int32_t& count, void* buffer);
// Writes count bytes; count := bytes written.
bool Write(ByteFile& file, int32_t& count, const void* buffer);

// Reads and writes at a file position without the positioning calls (one
// system call each for an unciphered file; a ciphered one is positioned and
// read or written as above). ReadAt: count := bytes delivered, FALSE with
// -39 when the end came first. WriteAt: a position beyond the end grows the
// file (the bytes between read as 0). The file's own position is not used
// and is left unspecified.
bool ReadAt(ByteFile& file, int64_t position, int32_t& count, void* buffer);
bool WriteAt(ByteFile& file, int64_t position, int32_t& count, const void* buffer);

// Reads one line into text (count on entry: the text's capacity; on return:
// the line's length without its line end). The text is 0-terminated when the
// line is shorter than the capacity; a longer line comes in pieces.
bool ReadLine(ByteFile& file, int32_t& count, char* text);
// Whether the file's last line has its line end (CR, LF or a 0 byte), as
// every text file the program writes has: a text file that ends inside a
// line was cut short. An empty file counts as ended. The position is kept;
// FALSE when the file could not be looked at.
bool LastLineEnded(ByteFile& file, bool& ended);
// Writes count bytes of text and then the line end; count += its length.
bool WriteLine(ByteFile& file, int32_t& count, const char* text);
// A line of a text file for people and other programs (listings, logs,
// protocols, labels): the program's text written in UTF-8, then the line
// end. Files the program reads back itself go through WriteLine.
bool WriteTextLine(ByteFile& file, std::string_view text);

// positionMode: FromStart, FromEnd or FromCurrent (else -40). Positioning
// before the start gives -40 and leaves the position; beyond the end gives
// -39 and leaves the position at the end.
[[nodiscard]] bool SetPosition(ByteFile& file, uint8_t positionMode, int32_t offset);
bool GetPosition(ByteFile& file, int32_t& position);
// A file longer than 2^31 - 1 bytes gives FALSE with -1 (and that maximum).
[[nodiscard]] bool GetLength(ByteFile& file, int32_t& length);
[[nodiscard]] bool SetLength(ByteFile& file, int32_t length);

// Reads a whole file into the buffer (count on entry: its size). TRUE when
// the whole file fitted; a longer file fills the buffer and gives FALSE with
// `IOBase::Result` 0.
bool LoadFile(Strings::CStr name, CipherKey key, int32_t& count, void* buffer);
// Makes the buffer's count bytes the whole contents of the named file,
// safely (see Replacement below). TRUE on success.
bool SaveFile(Strings::CStr name, CipherKey key, int32_t& count, const void* buffer);

// Safe replacement of a whole file. `BeginReplace` opens a new temporary
// file (write, read when enciphered) in the target's folder; the caller
// writes it through `replacement.file`; `CommitReplace` flushes it to disk,
// closes it and renames it over the target, keeping the target's permission
// bits. On any failure, and through `AbandonReplace`, the temporary file is
// removed and the target stays as it was. An existing target that may not
// be written (or a missing folder) makes `BeginReplace` fail with the code
// that opening it for writing gives; one that is no plain file (a device,
// a pipe, also reached through a link) with `PermissionError`. Where the file layer refuses links
// (`IOLinks`), a target that is a link is refused, and the temporary file
// is created and renamed within the target's folder as it was reached,
// without following a link, when the replacement began.
struct Replacement {
  ByteFile file;
  char target[IOBase::PathCapacity] = {};  // completed path of the file to replace
  char temp[IOBase::PathCapacity] = {};    // completed path of the temporary file
  bool active = false;
  bool direct = false;  // BeginOutput opened a device or pipe itself, written in place
  int folder = -1;  // where links are refused: the handle of the target's folder, reached without a link
};
bool BeginReplace(Strings::CStr name, CipherKey key, Replacement& replacement);
// As BeginReplace, but a name that stands for a device or a pipe (which
// holds no file to keep) is opened itself for writing; Commit and Abandon
// then only close it.
bool BeginOutput(Strings::CStr name, CipherKey key, Replacement& replacement);
bool CommitReplace(Replacement& replacement);
void AbandonReplace(Replacement& replacement);
// A replacement held back: `SealReplace` flushes the new file to disk and
// closes it without renaming it (the target stays as it was; the folder is
// let go, so that many sealed files hold no handles), `ReopenSealed` opens
// it again for writing through `replacement.file` (seal it again after),
// and `CommitSealed` renames it over the target. A batch of files written
// this way replaces its targets only once each of them is whole on disk.
// Every failure abandons the replacement (its new file removed).
bool SealReplace(Replacement& replacement);
bool ReopenSealed(Replacement& replacement);
bool CommitSealed(Replacement& replacement);
// Asks the system to start writing the file's bytes from `offset` to its
// end to the device now, without waiting for them: a writer of a large file
// calls it every few megabytes, so that the flush that ends the file
// (CommitReplace's) finds little left to write instead of all of it. A hint
// only: it changes no byte and no durability, does nothing where the system
// has no such request, and reports nothing: a write that fails meanwhile
// is reported by Write or by the flush, as without it (the hint never
// waits for a write, so never takes its error).
void StartWriteBack(const ByteFile& file, int64_t offset);

// Ends a replacement begun with BeginReplace: `write(file)` fills the new
// file; it replaces the target when that gave TRUE and the commit
// succeeded, else it is removed (the target stays). TRUE when replaced.
template <typename Write>
bool FinishReplace(Replacement& replacement, Write write) {
  if (!replacement.active) {
    IOBase::Result = IOBase::FileNotOpen;
    return false;
  }
  if (!write(replacement.file)) {
    if (IOBase::Result == IOBase::NoError) IOBase::Result = IOBase::IOError;
    AbandonReplace(replacement);
    return false;
  }
  return CommitReplace(replacement);
}
// The whole replacement at once: BeginReplace, then FinishReplace.
template <typename Write>
bool ReplaceFile(Strings::CStr name, CipherKey key, Write write) {
  Replacement replacement;
  return BeginReplace(name, key, replacement) && FinishReplace(replacement, write);
}

void ModuleInit();

}  // namespace IOBytes
