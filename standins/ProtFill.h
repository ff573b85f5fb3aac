// ProtFill (stand-in): the protocol editor's list of stimulus sequences,
// refreshed whenever the Control window's sequence row changes. Stand-in
// until the protocol editor exists: the refreshes are counted.
#pragma once

#include <cstdint>

namespace ProtFill {

void UpdatePgfList();
extern int32_t UpdatePgfListCalls;

}  // namespace ProtFill
