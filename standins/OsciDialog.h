// OsciDialog (stand-in): the names of the shown traces that the Oscilloscope
// window lists (its list item 18), one entry per trace count. Stand-in until
// the oscilloscope exists: tests set the names. Its dialog record stands for
// the window: tests open, show or hide it to answer "is the Oscilloscope
// shown".
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace OsciDialog {

inline constexpr int32_t MaxEntries = 36;

// The Oscilloscope window's record; closed at start.
extern DialogTypes::DialogRecord Dialog;

// Entry n (from 1) of the trace list; empty when unset.
void GetTraceListEntry(int32_t n, Strings::Str name);
void SetTraceListEntry(int32_t n, Strings::CStr name);
void ClearTraceList();

// Switches the measuring cursors off (counted in CursorsOffCalls).
void CursorsOff();
extern int32_t CursorsOffCalls;

void ModuleInit();

}  // namespace OsciDialog
