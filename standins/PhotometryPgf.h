// PhotometryPgf (stand-in): the Photometry/Imaging Parameters dialog that
// the template editor's "Photometry" and "Imaging" buttons open for the
// current channel. Stand-in until the dialog is built (the sequence
// builder is photometry/imaging/PhotometryPgf.h, which includes this): the
// dialog opens (its title and the channel it edits are kept) and Cancel
// puts back the channel's photometry and imaging parameters as they were
// when it opened; it has no window and edits nothing itself.
#pragma once

#include <cstdint>
#include <string>

#include "base/Strings.h"
#include "records/Stim.h"
#include "standins/PgfPanels.h"

namespace PhotometryPgf {

// TRUE while the dialog is open from the editor (cleared by Cancel or when
// the editor is active again).
extern bool InPgfExtension;
extern PgfPanels::Panel Panel;

// "Photometry/Imaging Parameters" for the editor's current channel;
// nothing without one.
void Show();
// Closes the dialog; the edited channel gets back its parameters.
void DoCancel();
void InitModule();

}  // namespace PhotometryPgf
