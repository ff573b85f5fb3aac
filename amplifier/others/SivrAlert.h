// SivrAlert: the open-loop alert of the two-electrode clamp. When the clamp
// window finds the feedback loop open (the electrodes out of the bath) it
// puts its controllers into a safe state and shows this window, which asks
// the user to put the pipettes into the bath and choose a clamp mode:
// "Tune", "Clamp" or "Off". The "Show Alert" box switches the detection and
// the alert off altogether (the clamp window asks DoCheck first).
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace SivrAlert {

inline constexpr int32_t kTune = 1, kClamp = 2, kOff = 3, kShowAlert = 4, kText1 = 5, kText2 = 6, kText3 = 7;

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kText3 + 1];
// The detection and the alert are on (the check box).
extern bool ShowAlert;

// Creates the window once; TRUE when it exists.
[[nodiscard]] bool SetupDialog();
// Shows the alert with the button of the clamp's present mode as default
// (nothing while the box is cleared or without the window).
void Show();
// Hides a shown alert.
void Hide();
bool DoCheck();
// TRUE when the alert is the front window.
bool InFront();
void Shutdown();
void InitModule();
void ModuleInit();

}  // namespace SivrAlert
