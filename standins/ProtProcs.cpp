// ProtProcs (stand-in): see ProtProcs.h.
#include "standins/ProtProcs.h"

#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace ProtProcs {

Calls& Recorded() {
  static Calls calls;
  return calls;
}

void ActivateProtocol(ProtBase::ProtocolRecord* protocol) {
  ++Recorded().activate;
  Recorded().lastProtocol = protocol;
}

void GetMaxEvents() { ++Recorded().maxEvents; }

void DoScroll(int32_t event) {
  ++Recorded().scroll;
  Recorded().lastScroll = event;
}

std::vector<std::string> PoolNames;

bool FindProtocolByName(Strings::CStr name, int32_t& protocol, int32_t report) {
  const std::string wanted = Strings::ToStd(name);
  for (size_t i = 0; i < PoolNames.size() && !wanted.empty(); ++i) {
    if (PoolNames[i] == wanted) {
      protocol = static_cast<int32_t>(i);
      return true;
    }
  }
  const std::string text =
      wanted.empty() ? std::string(" ## Protocol name is empty ## ") : " ## Protocol not found: \"" + wanted + "\" ## ";
  if (report == 1) TermIO::WriteAlertLine(Strings::CStr::Of(text));
  if (report == 2) Alert::OK(Strings::CStr::Of(text));
  return false;
}

void ModuleInit() {}

}  // namespace ProtProcs
