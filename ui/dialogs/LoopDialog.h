// LoopDialog: a small modal progress window for long operations that the
// caller drives step by step.
//
// A message line, a status line, a Start/Stop switch (Return) and an Abort
// button (Escape). The caller's loop procedure runs on every pass of the
// dialog's modal loop and its done procedure says when the work is
// finished. While running, the status line blinks three times a second;
// while waiting for Start, the message line blinks every two seconds (with
// a beep when asked). Without a start text there is no switch and the work
// starts at once; a start refused then ends the dialog as aborted. Times
// come from the program clock (`ModDialogLoop::Clock`). Main thread only.
#pragma once

#include "base/Strings.h"

namespace LoopDialog {

using StartProc = bool (*)(void* unused);
using StopProc = void (*)();
using AbortProc = bool (*)(int32_t unused);
using DoneProc = bool (*)(void* unused);
using LoopProc = void (*)();

// Runs the dialog until it ends; TRUE when it could be shown (aborted tells
// how it ended), FALSE when it cannot be set up or is already open. The six
// texts are the caller's: they are read again at every start and stop, so
// they must live until Show returns, and a start or stop procedure may
// change them.
bool Show(Strings::CStr title, StartProc start, StopProc stop, AbortProc abort, DoneProc done, LoopProc loop,
          Strings::CStr waitingText, Strings::CStr selectText, Strings::CStr startText, Strings::CStr abortText,
          Strings::CStr messageText1, Strings::CStr messageText2, bool& aborted, bool doBeep);
// Replaces the message and the status line (an empty text leaves its line).
void NewMessages(Strings::CStr message, Strings::CStr status);
// Hides the Start switch for the rest of the run.
void HideStartItem();
// TRUE while the dialog is open.
bool IsOpen();

void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace LoopDialog
