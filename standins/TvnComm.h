// TvnComm (stand-in): the remote-control link's service call from the main
// event filter. Stand-in until remote control exists: nothing is served;
// the calls are counted.
#pragma once

#include <cstdint>

namespace TvnComm {

// Serves the remote-control files once.
void Process();
extern int32_t ProcessCalls;

// Closes the link (nothing open in the stand-in).
void Close();

void ModuleInit();

}  // namespace TvnComm
