// ProtProcs (stand-in): the protocol list as far as amplifier control needs
// it. Stand-in until the protocol editor exists: tests name the protocols
// that exist; a start is recorded.
#pragma once

#include <string>
#include <vector>

#include "base/Strings.h"

namespace ProtProcs {

// The names of the protocols that exist (settable).
extern std::vector<std::string> Protocols;
// TRUE when a protocol of that exact name exists; with start it is started
// (recorded as "ProtProcs::TestProtocol(name)").
bool TestProtocol(Strings::CStr name, bool start);
bool FindProtocolByName(Strings::CStr name);

}  // namespace ProtProcs
