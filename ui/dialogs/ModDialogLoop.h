// ModDialogLoop: the program's event loop.
//
// Each pass (`DoPoll`) takes at most one event from the active window's
// terminal, follows window activation, gives the event first to the
// program's global filter and then to the Notebook or to the active dialog
// (before-filter, Process, not-processed filter, after-filter), and flushes
// every dialog that changed. Long operations call `Poll` (a pass at most
// every PollIncrement); dialogs that need an answer run `ModalDialog` or
// `ModalPoll`. `MacEnv::Terminated` ends every loop.
//
// Main thread only; loops nest.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace ModDialogLoop {

using DialogTypes::DialogRecord;

extern ANSITerm::Terminal* ActiveTerminal;
extern DialogRecord* ActiveDialogPtr;
extern double PollIncrement;  // seconds
extern double PollTime;       // program time of the next throttled pass
extern bool DoProtocol;       // key logging ("WriteKey.On")
extern bool AllowAsyncUpdates;
// The program clock Poll throttles by (RealTime::GetTime); tests set a
// virtual one.
using ClockProc = double (*)();
extern ClockProc Clock;

void Execute(ANSITerm::Terminal* terminal, DialogRecord* dialog, DialogTypes::EventFilterProc filter, bool& stop);
bool DoPoll(bool fromMainLoop);
bool Poll();
void SetPollIncrement(double seconds);
// Calls the global filter once with an empty event (an item loop procedure).
void CallGlobalFilter(int32_t x);
void ModalDialog(DialogRecord& dialog, bool& stop);
void ModalPoll(DialogRecord& dialog, DialogTypes::NoArgProc loopProc, bool withFilter);
[[nodiscard]] bool ForceActive(DialogRecord& dialog);
// A dialog shut down (`terminal` was its terminal) is no longer the active
// one: its terminal went with it, so the passes read through the window in
// front instead (a dialog or the Notebook), or through none.
void Forget(const DialogRecord& dialog, const ANSITerm::Terminal* terminal);
void ForAllDo(DialogTypes::DialogProc proc);
bool WindowNameToDialogPtr(Strings::CStr name, DialogRecord*& dialog);
void UpdateAll();
bool UpdateKnownWindow(ToolkitWindows::WindowRef window);
bool UpdateBackground();
void CloseFrontWindow();
void Terminate();
void InitAllModules();
void ShutAllModules();
void InitModule();
void ModuleInit();

}  // namespace ModDialogLoop
