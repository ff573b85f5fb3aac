// Qor8Dialog: the mode alert of the model-8 line, one small modal window
// ("Qor8Alert") that shows the amplifier's and the program's recording mode,
// an instruction and up to two buttons. Unlike a plain alert it also ends by
// itself: the caller's end procedure is asked on every pass of its loop
// whether the situation has resolved (the user set the amplifier right).
//
// While the alert is open the program's global event filter is switched
// off, so none of its periodic work runs; the end procedure is the only
// work done between events. While the program quits (status 5 or above)
// the alert ends at once.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace Qor8Dialog {

inline constexpr int32_t kAmplifierMode = 1, kProgramMode = 2, kInstruction = 3, kAmplifierLabel = 4,
                         kProgramLabel = 5, kLeft = 6, kMiddle = 7;

// The window; `done` tells that a button was pressed, `cancelled` that it
// was the left one.
extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kMiddle + 1];

using EndProc = bool (*)();

// Creates the window once; TRUE when it exists (FALSE without a screen).
bool InitDialog();
// The modal loop: 1 left button, 2 middle button, 3 ended by itself (the
// end procedure gave TRUE, or the program quits). defaultButton 0 none,
// 1 left, 2 middle: that button answers Return. An empty title hides a
// button. blink inverts the instruction every 0.5 s; busy shows the watch
// cursor instead of the arrow.
int32_t ModeAlert(const char* amplifierMode, const char* programMode, const char* instruction, const char* left,
                  const char* middle, int32_t defaultButton, bool blink, bool busy, EndProc end);
void Shutdown();
void InitModule();
void ModuleInit();

}  // namespace Qor8Dialog
