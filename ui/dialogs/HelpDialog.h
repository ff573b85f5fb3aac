// HelpDialog: tool tips from the help file.
//
// While help is on and the mouse rests over an item of a dialog, a small
// window ("Tooltips") next to the mouse shows the item's title and text from
// the help file. Holding the control key turns it into a position probe:
// dialog and item names, item number and the mouse position in the window,
// for every visible item.
//
// The help file: optional comment lines (";"), an optional "HELP-FILE
// <version>" line, an optional "FONT: <name>" line, then entry lines
// "<dialog> <item>; <title>; <text>" where the item reference is the macro
// notation without value. A line naming no open dialog's item is skipped;
// a comment line among the entries ends the reading. The loader reads from
// a file or from a byte buffer. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/Strings.h"

namespace HelpDialog {

inline constexpr int32_t kMaxEntries = 2000;

[[nodiscard]] bool LoadFile(Strings::CStr fileName);
bool LoadBytes(const void* data, int32_t size, Strings::CStr fileName);
bool FileLoaded();
bool DoShow();
void Toggle();
// The hover logic, once per main-loop pass, with the pass's event.
void HandleHelp(uint8_t code, uint8_t character, uint8_t modifiers);

// What the help window shows now (empty texts while hidden), and whether it
// is shown.
bool WindowShown();
std::string ShownTitle();
std::string ShownText();
// An entry's size in pixels (0 when there is no such entry).
void EntrySize(int32_t entry, int32_t& width, int32_t& height);

void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace HelpDialog
