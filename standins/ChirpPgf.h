// ChirpPgf (stand-in): the chirp-wave parameter pane that the template
// editor's "ChirpWave" button opens for the current channel. Stand-in until
// the electrochemistry subsystem exists: the pane opens (its title and the
// channel it edits are kept) and Cancel puts back the channel's chirp
// parameters as they were when it opened; it has no window and edits
// nothing itself.
#pragma once

#include "standins/PgfPanels.h"

namespace ChirpPgf {

// TRUE while the pane is open from the editor (cleared by Cancel or when
// the editor is active again).
extern bool InPgfExtension;
extern PgfPanels::Panel Panel;

// "Chirpwave Parameters" for the editor's current channel; nothing without
// one.
void PgfExtension();
// Closes the pane; the edited channel gets back its chirp parameters.
void DoCancel();
void InitModule();

}  // namespace ChirpPgf
