// SqVoltammetry (stand-in): the names of the square-wave voltammetry
// results, until that method exists. The names are settable for tests.
#pragma once

#include <string>
#include <vector>

#include "base/Strings.h"
#include "records/Stim.h"

namespace ProtBase {
struct EventRecord;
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

void ModuleInit();

}  // namespace SqVoltammetry
