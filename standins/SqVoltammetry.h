// SqVoltammetry (stand-in): the names of the square-wave voltammetry
// results, until that method exists. The names are settable for tests.
#pragma once

#include <string>
#include <vector>

#include "base/Strings.h"
#include "records/Stim.h"

namespace ProtBase {
struct EventRecord;
struct SqrVoltammParams;
}
namespace DialogTypes {
struct DialogRecord;
}
namespace Vivero {
struct TraceRecord;
}

namespace SqVoltammetry {

// Result names by kind, kind 0 first: "I-forward", "I-reverse", "I-diff",
// "E-mean" ("V-mean" outside the potentiostat edition), "I-sub".
extern std::vector<std::string> Names;

// Appends the name of a result kind; "-" for a kind without one.
void AppendName(int32_t kind, Strings::Str text);

// Fields of a new square-wave voltammetry trace (nothing in the stand-in).
void FillTraceFields(Vivero::TraceRecord* trace);

// Builds the square-wave voltammetry sequence of a protocol event; FALSE
// (after reporting) when none can be built. Stand-in: the sequence is
// settable (none by default) and the events handed over are counted.
bool StartSequence(ProtBase::EventRecord* event, StimulationRecord*& sequence, int32_t& code);
extern StimulationRecord* Sequence;
extern int32_t Code;
extern char Refusal[128];
extern int32_t Calls;

// The square-wave pane's item procedures (editor item numbers). The
// checks correct the event's parameters; the caller refreshes the window.
// Stand-in: every check is recorded (StandinCalls); the frequency, the
// increment and the sampling window follow their rules, the remaining
// checks of the method (scan rate against the sampling interval, peak
// windows) are not made.
void CheckInput(ProtBase::SqrVoltammParams& sq);
// Tau := 1 / the frequency in item 350; item 350 shows 1 / Tau.
void CheckWaveFrequence(DialogTypes::DialogRecord& dialog, ProtBase::SqrVoltammParams& sq);
void UpdateWaveFrequence(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& sq);
// Tau := the increment in item 351 / the scan rate; item 351 shows
// scan rate x Tau.
void CheckPotIncrement(DialogTypes::DialogRecord& dialog, ProtBase::SqrVoltammParams& sq);
void UpdatePotIncrement(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& sq);
// The sampling window stays at least 0.02 wide: a new left bound pushes
// the right one, a new right bound the left one.
void CheckSampleLeft(ProtBase::SqrVoltammParams& sq);
void CheckSampleRight(ProtBase::SqrVoltammParams& sq);
void SetCycles(ProtBase::SqrVoltammParams& sq);
// Item 365: cycles x |(start - end) / scan rate|.
void UpdateTotLength(DialogTypes::DialogRecord& dialog, const ProtBase::SqrVoltammParams& sq);
void CheckCursorLeft(ProtBase::SqrVoltammParams& sq);
void CheckCursorRight(ProtBase::SqrVoltammParams& sq);

void ModuleInit();

}  // namespace SqVoltammetry
