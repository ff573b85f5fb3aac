// TvnCommProcs (stand-in): see TvnCommProcs.h.
#include "standins/TvnCommProcs.h"

#include <string>

#include "remote/BatchComm.h"
#include "standins/StandinCalls.h"

namespace TvnCommProcs {

// Records the handler's name, then answers a non-empty head by starting a reply with it and
// appending "failed" to BatchComm's output; an empty head leaves the output alone.
void Handle(Strings::CStr handler, Strings::CStr head) {
  StandinCalls::Record(("TvnCommProcs::" + Strings::ToStd(handler)).c_str());
  if (Strings::Length(head) == 0) return;
  BatchComm::StartReply(head);
  Strings::Concat(BatchComm::OutputString, "failed");
}

void NotifyExternal() { StandinCalls::Record("TvnCommProcs::NotifyExternal"); }

void InitModule() {}

}  // namespace TvnCommProcs
