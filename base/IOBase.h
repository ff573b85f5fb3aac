// IOBase: the lowest layer of file access.
//
// Paths inside the program are Mac Roman, '/'-separated, at most 255
// characters: a full path starts with '/', a folder path ends with '/'. A
// name that is not a full path is completed against `DefaultDir`, the
// default folder, which starts as the program's home folder. Old-style
// colon paths (and backslashes) are accepted and turned into '/' paths.
// Names are converted to UTF-8 only at the system call.
//
// Every procedure leaves the code of its outcome in `IOBase::Result`
// (0, or one of the negative codes below); `IOFiles::Message` words it.
// The public entries for opening and closing are `IOBytes::Open` and
// `IOBytes::Close`; look-up, delete, rename, the default folder and folder
// enumeration are offered by `IOFiles`, which forwards here.
//
// One thread at a time (the main thread): `Result` and the default folder
// are shared by every caller.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace BlowFish {
struct KeyRecord;  // a cipher key record (base/BlowFish.h)
}

namespace IOBase {

// A cipher key for an enciphered file, or nullptr for a plain file.
using CipherKey = const BlowFish::KeyRecord*;

// Capacity of a path string (255 characters and the 0 byte).
inline constexpr int32_t PathCapacity = 256;
using PathText = Strings::Text<PathCapacity>;

// Open mode: a set of these bits.
using OpenMode = uint16_t;
inline constexpr OpenMode OpenRead = 1;
inline constexpr OpenMode OpenWrite = 2;
inline constexpr OpenMode OpenAppend = 4;    // position at the end after opening
inline constexpr OpenMode OpenCreate = 8;    // create when missing; implies truncate, cancels append
inline constexpr OpenMode OpenTruncate = 16; // length 0 after opening (only together with write)
inline constexpr OpenMode OpenShared = 32;   // others may open and write at the same time

// Result codes the layer sets or that callers test. Any other negative
// code from the table of `IOFiles::Message` may appear as well.
inline constexpr int16_t NoError = 0;
inline constexpr int16_t UserError = -1;       // bad mode, no work buffer, no key, ...
inline constexpr int16_t DiskFull = -34;
inline constexpr int16_t IOError = -36;
inline constexpr int16_t BadName = -37;        // empty (or unusable) name
inline constexpr int16_t FileNotOpen = -38;
inline constexpr int16_t EndOfFile = -39;
inline constexpr int16_t PositionError = -40;  // bad positioning mode, or before the start
inline constexpr int16_t TooManyFiles = -42;
inline constexpr int16_t FileNotFound = -43;
inline constexpr int16_t WriteProtected = -44;
inline constexpr int16_t FileBusy = -47;
inline constexpr int16_t DuplicateName = -48;
inline constexpr int16_t ParamError = -50;
inline constexpr int16_t PermissionError = -54;
inline constexpr int16_t WritePermission = -61;
inline constexpr int16_t DirNotFound = -120;   // a path that must name a folder names a file

// The file record. The caller owns it and passes it to every operation.
struct ByteFile {
  int32_t refNum = -1;      // the system's handle of the open file; -1 when closed
  CipherKey key = nullptr;  // cipher key of an enciphered file, or nullptr
  OpenMode mode = 0;        // the mode as it took effect
  bool isOpen = false;      // TRUE from a successful open to the next close
};

// Module variables; meaningful after `Initialize`.
extern char DirCharacter;        // '/'
extern char Separator[2];        // "/"
extern char DefaultDir[PathCapacity];  // full path of the default folder, ending with '/'
extern uint8_t LineEndMode;      // 0 CR, 1 CR LF, 2 LF (default)
extern int16_t Result;           // code of the last file operation

// ---- names and paths (no file-system access) ----

// TRUE when the name may serve as a file name (message emptied); else FALSE
// and a message naming the first offending character met from the end.
bool CheckName(Strings::CStr name, Strings::Str message);
// name := the part behind the last separator; result: its start index, or -1
// (and the whole path) when there is no separator.
int32_t ExtractNameFromPath(Strings::CStr path, Strings::Str name);
// folder := the path up to and including its last separator; result: that
// length; 0 (folder empty) without separator; -1 when it does not fit.
int32_t ExtractPath(Strings::CStr path, Strings::Str folder);
// Both parts; result: the name's start index, or 0 (folder empty) without
// separator or when the folder does not fit.
int32_t ExtractPathAndName(Strings::CStr path, Strings::Str folder, Strings::Str name);
// Cuts the name at the dot of its extension; result: the dot's index (> 0),
// else -1 or 0 and the name unchanged.
int32_t StripExtension(Strings::Str name);
// extension := the text behind the extension dot; result: its index (>= 2),
// else -1 or 0 and the extension empty.
int32_t ExtractExtensionFromName(Strings::CStr name, Strings::Str extension);
// The extension's index when it matches the pattern ('?' matches any
// character; case-insensitive unless asked); else -1.
int32_t ExtensionType(Strings::CStr name, Strings::CStr pattern, bool caseSensitive);
// Turns ':', '\' and '/' into '/' in place (a leading "::" into "../");
// result: the path's length; changed := TRUE when any separator was met.
int32_t ReplaceColonBySlash(Strings::Str path, bool& changed);
// fullPath := the name completed against the default folder. FALSE and
// fullPath empty when the name or its completion does not fit fullPath (or
// a path of 255 characters): a long name is never cut to fit, since the cut
// may name another file.
[[nodiscard]] bool ExtendFileName(Strings::CStr name, Strings::Str fullPath);
// The same completion as a length-prefixed string; FALSE and an empty string
// when it is longer than 255 characters.
bool ExtendToOS_FileName(Strings::CStr name, Strings::LengthPrefixed& systemName);
// chars := the line end of `LineEndMode`, 0-terminated (capacity 4);
// count := 1 or 2.
void LineEndMode_To_LineEndChars(Strings::Str chars, int32_t& count);

// ---- folders ----

// Sets the module variables and finds the home folder; result: `Result`.
int16_t Initialize();
// Makes the folder the default folder (and the file system's current
// folder); an empty path returns to the home folder. Result: the code.
int16_t SetDirectory(Strings::CStr path);
// oldStylePath := the folder as a colon path, "Volume:folder:...:folder:".
bool GetMacOS9DirectoryName(Strings::CStr folder, Strings::Str oldStylePath);
// Calls the procedure for every visible entry of the file system's current
// folder, in name order.
using ForAllProc = void (*)(Strings::CStr name, bool isFolder);
void ForAllDo(ForAllProc procedure);

// The host (UTF-8) form of a completed path; for modules that must call the
// system themselves (free space, flushing). Not for program text. Empty
// when the completion is longer than a path holds.
std::string HostPath(Strings::CStr name);

// ---- files ----
// A name whose completion is longer than 255 characters is refused by every
// procedure here with "bad name" (-37), never cut to fit.

// TRUE when the name is an existing file (not a folder); length := its
// length in bytes (0 when FALSE).
bool Lookup(Strings::CStr name, int32_t& length);
// Opens the named file with the mode (and the key, nullptr for plain).
bool DoOpen(Strings::CStr name, CipherKey key, OpenMode mode, ByteFile& file);
bool DoClose(ByteFile& file);
// Deletes a file (or an empty folder).
[[nodiscard]] bool DoDelete(Strings::CStr name);
// Gives the entry the last part of newName within its own folder; never
// replaces an existing entry (-48).
bool DoRename(Strings::CStr oldName, Strings::CStr newName);

// Maps a host errno value to a result code.
int16_t CodeOfErrno(int err);

void ModuleInit();

}  // namespace IOBase
