// SECMProcs (stand-in): the scanning-probe extension's share of the
// configuration, empty in this build. Stand-in until electrochemistry
// exists.
#pragma once

namespace SECMProcs {

// No keys; TRUE.
bool ProcessSettings(bool toDisk);
void SetInitSettings();
void ScaleAllDialogPos(bool capture);

}  // namespace SECMProcs

namespace SECMProcs {

// The periodic task of the main event filter; nothing to do in the stand-in.
void PeriodicTask();

}  // namespace SECMProcs

namespace SECMProcs {

// Switches the scanning-probe option on or off; this build has no scanning
// probe, so Activate clears the option again. Both are recorded in
// StandinCalls.
void Activate();
void Deactivate();

}  // namespace SECMProcs
