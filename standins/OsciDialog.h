// OsciDialog (stand-in): the names of the shown traces that the Oscilloscope
// window lists (its list item 18), one entry per trace count. Stand-in until
// the oscilloscope exists: tests set the names.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace OsciDialog {

inline constexpr int32_t MaxEntries = 36;

// Entry n (from 1) of the trace list; empty when unset.
void GetTraceListEntry(int32_t n, Strings::Str name);
void SetTraceListEntry(int32_t n, Strings::CStr name);
void ClearTraceList();

void ModuleInit();

}  // namespace OsciDialog
