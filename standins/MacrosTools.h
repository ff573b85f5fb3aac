// MacrosTools (stand-in): macro recording and playback.
//
// Stand-in until the macro files and recording exist: nothing is recorded;
// the execution gate answers a settable value.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace MacrosTools {

using NotifyProc = bool (*)(DialogTypes::MacroItem& step);

// TRUE while a macro is played back.
extern bool PlaybackActive;

// The execution gate: whether item procedures run (always, unless recording
// without execution).
bool DoExecute(Strings::CStr dialogIdName, int32_t item);
// Starts or ends recording.
void SetRecordMode(bool on, NotifyProc notify, DialogTypes::NoArgProc update, DialogTypes::NoArgProc relative,
                   Strings::CStr stopDialogId, int32_t stopItem);
// The notify procedure of no recording: FALSE.
bool NoNotify(DialogTypes::MacroItem& step);

void InitModule();
void ModuleInit();

// ---- stand-in only ----
extern bool ExecuteAnswer;  // what DoExecute answers (TRUE)
extern int RecordModeCalls;

}  // namespace MacrosTools
