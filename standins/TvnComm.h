// TvnComm (stand-in): the remote-control link's switch. Stand-in until remote
// control exists: Activate records its call and, as the link does, lets the
// amplifier follow the configured link kind. The main event filter's
// service call serves nothing and is counted.
#pragma once

#include <cstdint>

namespace TvnComm {

// Opens or closes the link according to the configured link kind: the
// state's remote-active flag follows it, and closing an active link writes
// "Batch processing stopped." to the Notebook.
void Activate();

// Serves the remote-control files once.
void Process();
extern int32_t ProcessCalls;

// Closes the link (nothing open in the stand-in).
void Close();

void ModuleInit();

}  // namespace TvnComm
