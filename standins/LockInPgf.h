// LockInPgf (stand-in): the sine-wave and square-wave parameter panel that
// the template editor's "Sine Wave" and "Square Wave" buttons open for the
// current channel. Stand-in until the lock-in subsystem exists: the panel
// opens (its title and the channel it edits are kept) and Cancel puts back
// the channel's lock-in parameters as they were when it opened; it has no
// window and edits nothing itself.
#pragma once

#include "standins/PgfPanels.h"

namespace LockInPgf {

// TRUE from the moment the panel opens until Cancel, or until the editor
// is active again (the editor clears it then).
extern bool InPgfExtension;
// TRUE for the square-wave panel.
extern bool IsSquareWave;
extern PgfPanels::Panel Panel;

// "Sinewave Parameters" / "Squarewave Parameters" for the editor's current
// channel; without one the alert "No valid channel is selected.".
void SineExtension();
void SquareExtension();
// Closes the panel; the edited channel gets back its lock-in parameters.
void DoCancel();
// Panel closed, flag cleared.
void InitModule();

}  // namespace LockInPgf
