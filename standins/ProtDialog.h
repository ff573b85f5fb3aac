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

}  // namespace ProtDialog
