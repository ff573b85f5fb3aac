// Display (stand-in): the oscilloscope's leak-to-main-trace query, until the
// oscilloscope exists. Tests set the answer with a hook.
#pragma once

namespace Vivero {
struct TraceRecord;
}

namespace Display {

using LeakToMainHook = bool (*)(Vivero::TraceRecord* leak, Vivero::TraceRecord*& main);
// The settable answer; without one no main trace is found.
extern LeakToMainHook LeakToMainAnswer;

// Finds the main trace to which a leak trace belongs in the same sweep;
// FALSE when there is none.
bool GetLeakToMainTrace(Vivero::TraceRecord* leak, Vivero::TraceRecord*& main);

void ModuleInit();

}  // namespace Display
