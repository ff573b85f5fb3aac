// ExpBravikV8: export of the selected part of the open experiment as the
// older program's version-8 file set: a raw sample file ".dat" (DataFileV8),
// a version-8 data tree ".pul" and a version-8 stimulus tree ".pgf" with
// the same name body. Per sweep the traces of the trace counts "ExpTrace1"
// (with its leak trace) and "ExpTrace2" are written; every series gets a
// version-8 stimulation made from the one that drove it. The experiment's
// own records are left as they are; "SubtractLeak" and "SubtractZero" are
// set to on and off for the export only. Main thread only.
#pragma once

#include "base/Strings.h"

namespace ExpBravikV8 {

// Exports at the export's target level (ExpBase::TargetLevel: 0 the whole
// experiment, 1 the selected group, 2 the selected series, 3 and 4 the
// selected sweep). Failures go through ErrorMessage.
void DoExport();
// The text with the export's prefix, at most 79 characters, through the
// export error reporting.
void ErrorMessage(Strings::CStr text, bool withFileError, bool asAlert);

void ModuleInit();

}  // namespace ExpBravikV8
