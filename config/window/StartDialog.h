// StartDialog: the "Startup Selection" window, shown at start when no
// amplifier has been chosen yet. It chooses the amplifier (its version and
// the boards of up to two racks, or their automatic detection) and the
// acquisition interface with its board number, and whether the interface
// is activated. Every choice goes at once into Setup::Settings. Continue
// settles the remaining fields and runs the second start-up stage; Quit
// ends the program.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace StartDialog {

inline constexpr int32_t LastItem = 28;
// Item numbers.
inline constexpr int32_t kContinue = 1, kQuit = 2, kAmplBoards = 18, kMdk1600 = 19, kVrl16 = 20, kVrl18 = 21,
                         kVrl1600 = 22, kMdk88 = 23, kNoADBoard = 24, kActivate = 25, kBusType = 26,
                         kQorVersion = 27, kTitle = 28;

extern DialogTypes::DialogRecord Dialog;
extern char Header[128];
extern bool AutoDetect;  // the amplifier boards are detected, not configured
// The rack list's check marks: bit n marks row n + 1.
extern uint16_t RackMarks;
extern char RackSummary[80];

// The second start-up stage that Continue runs (FALSE: the program ends).
// Until the program shell provides it, nothing runs and Continue goes on.
using StageProc = bool (*)();
extern StageProc SecondStage;

// Opens the dialog and makes it the first window. FALSE (after the alert
// "Could not create the Startup Selection dialog.") when it cannot be made;
// the program then ends.
bool StartMenu();
// The row of the amplifier table that matches the configuration.
int32_t ConfiguredRow();
// Item procedures.
void HandleDone();
void HandleQuit();
void SetAmplifier();
void SetAmplifierBoards();
void GetAmplifierBoards();
void SetADBoard();
void ActivateAD();
void SetVersion();
void UpdateVersion();
void DoSetAmplifier(int32_t row);
void UpdateButtons(int32_t row, bool apply, bool redraw);
void CheckAmplifierBoards();
void Shutdown();
void ModuleInit();

}  // namespace StartDialog
