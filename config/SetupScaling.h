// SetupScaling: the scaling handlers of the Configuration window's I/O
// Control pane: the scale factor and offset of the recorded parameters, the
// current gain shown in V/pA, and the factors of the DA channels.
#pragma once

#include "config/Setup.h"

namespace SetupScaling {

// Binds the scale buttons of the parameter rows, the current-gain value and
// the DA items.
void FillProcs();
// The two-number dialog "     Scale Factor" / "     Scale Offset" (the
// offset shown as offset x 3200 x factor). A factor of 0 is refused with a
// message and the previous values are kept. TRUE when new values were
// stored.
bool GetScaleParams(const char* title, Setup::ParamDescriptor& descriptor);
// The caption of the DA scale button by the selected channel's kind; the
// factor item edits that channel's factor and only for kind 0.
void UpdateDacScaling();

void ModuleInit();

}  // namespace SetupScaling
