// SvTypes: see SvTypes.h.
#include "amplifier/control/SvTypes.h"

#include "acquisition/interface/VrlBase.h"

namespace SvTypes {

// Holds the one working clamp state, zeroed at program start, and the prefix test that recognises
// a state block.
SvStateRecord State{};

bool HasStatePrefix(const char* id) { return id != nullptr && id[0] == 'S' && id[1] == 'v' && id[2] == '_'; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  VrlBase::ModuleInit();
}

}  // namespace SvTypes
