// ProtDialog (stand-in): the Protocol Editor window. Stand-in until the
// protocol editor exists: the window's record (never opened here) and the
// loading of the configured protocol file into the protocol pool.
#pragma once

#include "ui/dialogs/DialogTypes.h"

namespace ProtDialog {

extern DialogTypes::DialogRecord Dialog;

// Loads the configured protocol file (ProtocolFile) as the protocol pool,
// replacing the pool in memory; the first protocol becomes the current one.
// The stand-in never asks for a file (ask is ignored) and has no default
// protocol set: with useDefault (the start-up's load) a configured file that
// does not exist leaves the pool empty without a message. FALSE when no file
// is configured or it could not be read (the pool is then empty; a file that
// could not be read is reported).
bool Load(bool ask, bool useDefault);

// The protocol side's defaults at start-up: the execution state of the
// protocol engine (ProtRun::InitModule).
void InitModules();

void ModuleInit();

}  // namespace ProtDialog
