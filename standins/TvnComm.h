// TvnComm (stand-in): the remote-control link's switch. Stand-in until remote
// control exists: Activate records its call and, as the link does, lets the
// amplifier follow the configured link kind.
#pragma once

namespace TvnComm {

// Opens or closes the link according to the configured link kind.
void Activate();

}  // namespace TvnComm
