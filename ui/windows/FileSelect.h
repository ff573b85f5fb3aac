// FileSelect: the file choosers: a file to open, a name to save under, or a
// folder, through the toolkit's chooser dialog (ToolkitDialogs::ChooseFile).
//
// `Select` serves every caller: the caller passes its current file name as a
// full program path (Mac Roman, '/'-separated); on success the same variable
// receives the chosen folder path and name. The open chooser lists only the
// files whose names match the pattern (folders always).
//
// Main thread only; the chooser is modal.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace FileSelect {

// Mode bits of Select.
inline constexpr int32_t kOpen = 1;         // choose an existing file
inline constexpr int32_t kSave = 2;         // choose a folder and a new name (bit 1 clear)
inline constexpr int32_t kFolder = 4;       // neither 1 nor 2: choose a folder
inline constexpr int32_t kSetDefault = 8;   // the chosen folder becomes the default folder

// The state of one chooser kind.
struct ChooserRecord {
  char name[256] = {};    // file name part: the caller's on entry, the chosen one on return
  char path[256] = {};    // folder part, ending with '/'
  char filter[256] = {};  // the name pattern
  char prompt[256] = {};  // the chooser's title
  int16_t error = 0;      // the last system error met while reading the choice
  bool selected = false;  // TRUE when a choice was read completely
};

extern ChooserRecord gOpenCallbackData;
extern ChooserRecord gSaveCallbackData;
extern ChooserRecord gChooCallbackData;
// TRUE when the last pattern shows everything ("*" or "*.*").
extern bool DisplayAllSearch;
extern bool DisplayAllTypes;
extern bool gDialogsModal;

// Lets the user choose. `fileName` holds the current full path on entry
// (capacity 256) and path + name on success. The default folder ends up as
// the chosen folder when mode bit 8 is set and the choice succeeded,
// otherwise as it was. FALSE when cancelled (variable unchanged, no
// message) or when the choice could not be read ("FileSelector error: "
// and the number).
[[nodiscard]] bool Select(Strings::Str fileName, Strings::CStr pattern, int32_t mode, Strings::CStr prompt);

// Wildcard match of a name against a pattern: "*" stands for any run of
// characters (also empty, also dots), "?" for exactly one character.
// An empty name or pattern does not match. caseSensitive FALSE compares
// a..z as A..Z. The same rule as the chooser's list
// (ToolkitDialogs::MatchName).
bool FindMatch(const char* name, int32_t nameLength, const char* pattern, int32_t patternLength,
               bool caseSensitive);
// Convenience: whole strings, not case-sensitive (the choosers' rule).
bool Matches(Strings::CStr name, Strings::CStr pattern);

// The chooser message for a free space of `bytes`: below 1000 the number
// and " B free" ("512 B free"); else the 6-character engineering form with
// its prefix letter moved behind a blank, then "B free" (" 1.50 kB free").
void DecodeFreeSpace(double bytes, Strings::Str text);

void Initialize();
void Shutdown();
void ModuleInit();

}  // namespace FileSelect
