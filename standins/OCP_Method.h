// OCP_Method (stand-in): the open-circuit potential method as a protocol event starts it.
// Stand-in until electrochemistry exists: the sequence the method would
// build is settable (none by default), and the events handed over are
// counted.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"

namespace ProtBase {
struct EventRecord;
struct OCPParams;
}

namespace OCP_Method {

// Builds the event's stimulus sequence; FALSE (after reporting) when none
// can be built. `code` tells the series which method it belongs to.
bool StartSequence(ProtBase::EventRecord* event, StimulationRecord*& sequence, int32_t& code);

// The OCP pane's check (a negative duration becomes 0; recorded).
void CheckInput(ProtBase::OCPParams& ocp);
// ---- stand-in only ----
extern StimulationRecord* Sequence;  // nil: the method reports `Refusal`
extern int32_t Code;
extern char Refusal[128];
extern int32_t Calls;

}  // namespace OCP_Method
