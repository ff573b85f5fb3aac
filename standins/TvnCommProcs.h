// TvnCommProcs (stand-in): the remote-control partners' notifications.
// Stand-in until remote control exists: NotifyExternal (tell the partners
// which target is shown) is recorded as "TvnCommProcs::NotifyExternal".
#pragma once

namespace TvnCommProcs {

void NotifyExternal();

}  // namespace TvnCommProcs
