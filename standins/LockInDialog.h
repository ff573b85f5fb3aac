// LockInDialog (stand-in): the "LockIn Configuration" window. Stand-in until
// the lock-in windows exist: it has no window; opening, hiding and bringing
// it to the front are recorded in StandinCalls, and Initialize answers
// `InitializeAnswer` (TRUE).
#pragma once

namespace LockInDialog {

extern bool InitializeAnswer;
// TRUE while the window is shown.
extern bool Open;

void InitModule();
bool Initialize();
void Configure();
void HideDialog(bool keepShown);
void BringToFront();
void Shutdown();

}  // namespace LockInDialog
