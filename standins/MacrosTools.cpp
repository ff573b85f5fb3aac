// Stand-in; see MacrosTools.h.
#include "standins/MacrosTools.h"

namespace MacrosTools {

// Stands in for macro recording and playback with a settable gate answer and a count of
// SetRecordMode calls.
bool PlaybackActive = false;
bool ExecuteAnswer = true;
int RecordModeCalls = 0;

bool DoExecute(Strings::CStr, int32_t) { return ExecuteAnswer; }

void SetRecordMode(bool, NotifyProc, DialogTypes::NoArgProc, DialogTypes::NoArgProc, Strings::CStr, int32_t) {
  ++RecordModeCalls;
}

bool NoNotify(DialogTypes::MacroItem&) { return false; }

// Resets the gate answer too, so set ExecuteAnswer after this call.
void InitModule() {
  PlaybackActive = false;
  ExecuteAnswer = true;
  RecordModeCalls = 0;
}

void ModuleInit() {}

}  // namespace MacrosTools
