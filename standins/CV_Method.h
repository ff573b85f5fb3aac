// CV_Method (stand-in): the cyclic voltammetry method as a protocol event starts it.
// Stand-in until electrochemistry exists: the sequence the method would
// build is settable (none by default), and the events handed over are
// counted.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Stim.h"

namespace ProtBase {
struct EventRecord;
struct CVParams;
}
namespace DialogTypes {
struct DialogRecord;
}

namespace CV_Method {

// Builds the event's stimulus sequence; FALSE (after reporting) when none
// can be built. `code` tells the series which method it belongs to.
bool StartSequence(ProtBase::EventRecord* event, StimulationRecord*& sequence, int32_t& code);

// The method pane of the Protocol Editor: the start potential only without
// "use E-init", the range only without auto-ranging, item 393 only without
// "keep", the second-cycle items only for more than one cycle.
void EnableItems(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& cv);
// Checks the event's parameters and enables the pane's dependent items: at
// least one cycle; "keep" off with auto-ranging; the scan rate positive and
// at least 1e-6 V/s (an alert tells when it had to be raised); each peak
// window from its lower to its higher bound.
void CheckInput(DialogTypes::DialogRecord& dialog, ProtBase::CVParams& cv);
// Item 397: the total time as hours, minutes and seconds, "--:--:--" when
// it is not above 0.
void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::CVParams& cv);

// ---- stand-in only ----
extern StimulationRecord* Sequence;  // nil: the method reports `Refusal`
extern int32_t Code;
extern char Refusal[128];
extern int32_t Calls;

}  // namespace CV_Method
