// SqVoltammetry (stand-in): the names of the square-wave voltammetry
// results, until that method exists. The names are settable for tests.
#pragma once

#include <string>
#include <vector>

#include "base/Strings.h"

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

void ModuleInit();

}  // namespace SqVoltammetry
