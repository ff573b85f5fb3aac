// ProtProcs (stand-in): finding a protocol of the protocol pool by name.
// Stand-in until the protocol editor exists: the pool is a settable list of
// names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Strings.h"

namespace ProtProcs {

// The names of the protocols in the pool (tests set it).
extern std::vector<std::string> PoolNames;

// Finds the protocol by name; protocol := its index in the pool. On failure
// report 1 writes " ## Protocol not found: "<name>" ## " (or " ## Protocol
// name is empty ## ") as a Notebook alert line, report 2 shows it in an OK
// alert, report 0 says nothing.
bool FindProtocolByName(Strings::CStr name, int32_t& protocol, int32_t report);

void ModuleInit();

}  // namespace ProtProcs
