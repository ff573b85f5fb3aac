// MemoryUsage (stand-in): the alert after a failed buffer allocation. Stand-in
// until the program shell exists: the message and the insufficient-memory
// explanation are shown as one OK alert, and the messages are kept for tests.
#pragma once

#include <string>
#include <vector>

#include "base/Strings.h"

namespace MemoryUsage {

// Shows message, a line break and the explanation, with an OK button.
void ErrorAlert(Strings::CStr message);

// The messages given to ErrorAlert since the last clear (for tests).
const std::vector<std::string>& Messages();
void ClearMessages();

void ModuleInit();

}  // namespace MemoryUsage
