// Alert (stand-in): modal alerts.
//
// Stand-in until the window layer's alerts exist: no dialog is shown; the
// message goes to the Notebook stand-in as an alert line, every question is
// answered with its default, and tests can read what was asked.
#pragma once

#include <string>
#include <vector>

#include "base/Strings.h"

namespace Alert {

// Sounds the system alert sound.
void Beep();
// Shows a message with an OK button.
void OK(Strings::CStr message);

void ModuleInit();

// ---- stand-in only, for tests ----
const std::vector<std::string>& Messages();  // every OK message, in order
void ClearMessages();

}  // namespace Alert
