// Qor9Base: the amplifier menu's and window's globals of the model-9/10
// amplifier (software version, reset procedure, mode-switch and background
// options, monitor refresh interval, the Amplifier window record).
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace Qor9Base {

using ResetProcType = void (*)();

extern char SoftwareVersion[8];   // "9.8"
extern ResetProcType ResetProc;   // redraws the whole user interface after a reset
extern bool GentleCCSwitch;       // current clamp through the gentle mode switch
extern bool BatchControlEnabled;  // remote control through batch files
extern bool BackgroundEnabled;    // keeps working while the program is in the background
extern bool WriteCapTrack;        // capacitance-tracking values go to the Notebook
extern double RmembDelay;         // monitor refresh interval, seconds
extern DialogTypes::DialogRecord Dialog;  // the Amplifier window

// Gives the globals their defaults and clears the window record.
void InitModule();
void ModuleInit();

}  // namespace Qor9Base
