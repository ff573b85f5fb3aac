// ProtDialog (stand-in): the protocol editor window's procedures that the
// Control window calls. Stand-in until the protocol editor exists: events
// are appended to the current protocol of the pool, refreshes are counted.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "protocols/ProtBase.h"

namespace ProtDialog {

// Appends an event of the kind with the text (at most 79 characters) to the
// current protocol (ProtBase::Protocol); nil when there is none or the tree
// cannot grow.
ProtBase::EventRecord* AppendEvent(uint8_t kind, Strings::CStr text);
// Brings the editor's event list up to date (counted in UpdateCalls).
void UpdateEvents(bool draw);
extern int32_t UpdateCalls;

// The editor's macro-record switch (item 40): lit while it records (tests
// set it); its highlight inverted by the blinking (counted in MacroBlinks).
extern bool MacroRecordLit;
void InvertMacroRecord();
extern int32_t MacroBlinks;

}  // namespace ProtDialog
