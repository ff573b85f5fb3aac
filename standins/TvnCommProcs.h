// TvnCommProcs (stand-in): the remote commands on markers, protocols,
// sequences, data-tree targets, stimulus template blocks and the imaging
// application, and the partners' notification of the shown target. Stand-in
// until those commands exist: the dispatcher hands each such keyword here;
// the call is recorded in StandinCalls as "TvnCommProcs::<handler>" and
// answered with the command's head and "failed" (commands without a head
// get no answer line). NotifyExternal (tell the partners which target is
// shown) is recorded as "TvnCommProcs::NotifyExternal".
#pragma once

#include "base/Strings.h"

namespace TvnCommProcs {

void Handle(Strings::CStr handler, Strings::CStr head);
void NotifyExternal();
void InitModule();

}  // namespace TvnCommProcs
