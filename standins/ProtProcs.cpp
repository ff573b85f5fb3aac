// ProtProcs (stand-in): see ProtProcs.h.
#include "standins/ProtProcs.h"

#include <algorithm>

#include "standins/StandinCalls.h"

namespace ProtProcs {

std::vector<std::string> Protocols;

bool FindProtocolByName(Strings::CStr name) {
  return std::find(Protocols.begin(), Protocols.end(), Strings::ToStd(name)) != Protocols.end();
}

bool TestProtocol(Strings::CStr name, bool start) {
  if (!FindProtocolByName(name)) return false;
  if (start) StandinCalls::Record(("ProtProcs::TestProtocol(" + Strings::ToStd(name) + ")").c_str());
  return true;
}

}  // namespace ProtProcs
