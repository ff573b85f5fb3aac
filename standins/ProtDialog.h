// ProtDialog (stand-in): the protocol editor window's procedures that the
// Control window and the menus call. Stand-in until the protocol editor
// exists: events are appended to the current protocol of the pool,
// refreshes are counted, and Save is recorded in StandinCalls as
// "ProtDialog::Save" and gives the settable answer.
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

// Saves the protocol pool.
extern bool SaveAnswer;  // TRUE at start
bool Save();

}  // namespace ProtDialog
