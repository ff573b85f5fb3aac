// IOFiles: file operations by name, and the texts of the result codes.
//
// Look-up, delete, rename, the default folder and folder enumeration
// forward to `IOBase`; copy, move, folder creation, free space and flushing
// are done here. `Message` words any result code; every error report about
// files uses it.
#pragma once

#include <cstdint>

#include "base/IOBase.h"
#include "base/Strings.h"

namespace IOFiles {

// Size of one copy chunk (bytes moved per read and write).
inline constexpr int32_t CopyChunk = 10240;

int32_t ReplaceSeparator(Strings::Str path);
bool Lookup(Strings::CStr name, int32_t& length);
[[nodiscard]] bool Delete(Strings::CStr name);
[[nodiscard]] bool Rename(Strings::CStr oldName, Strings::CStr newName);
// Copies the file's bytes into a new file; an existing destination gives
// -48 and nothing is touched; a failed copy removes the partial destination.
bool Copy(Strings::CStr source, Strings::CStr destination);
// Copy, then delete the source; a failed copy leaves the source.
bool Move(Strings::CStr source, Strings::CStr destination);
// path := `IOBase::DefaultDir`; `IOBase::Result` := 0.
void GetDirectory(Strings::Str path);
[[nodiscard]] bool SetDirectory(Strings::CStr path);
// Creates one folder in its existing parent; an existing one gives -48.
[[nodiscard]] bool CreateDirectory(Strings::CStr path);
// volume := the characters of the default folder before its first '/' or
// ':' (empty for '/' paths).
void GetDefaultVolume(Strings::Str volume);
void ForAllDo(IOBase::ForAllProc procedure);
// bytes := free space of the file system holding the folder (0 for an
// empty path). FALSE when the path is not a usable folder. The default
// folder is not changed.
bool FreeSpace(double& bytes, Strings::CStr path);
// Writes out pending data of all file systems.
void Flush();
// Writes out pending data of the file system holding the named file.
void FlushFile(Strings::CStr name);
int16_t GetError();
// text := the text of the code, truncated to the capacity.
void Message(int16_t code, Strings::Str text);

// The cursor Copy shows while it works: `wait` before each chunk, then `set`
// puts back the shape `get` read before the copy. The window layer's cursor
// module (Mouse::ModuleInit) sets them at start-up; the base library calls
// nothing above it. Without them the cursor is left alone.
using GetCursorProc = int32_t (*)();
using SetCursorProc = void (*)(int32_t shape);
using WaitCursorProc = void (*)();
void SetCursorProcs(GetCursorProc get, SetCursorProc set, WaitCursorProc wait);

void ModuleInit();

}  // namespace IOFiles
