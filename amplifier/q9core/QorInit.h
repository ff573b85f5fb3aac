// QorInit: names of the configurable amplifiers and the enabling rule of the
// amplifier window's gain list.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace QorInit {

// The name of a configured amplifier choice; with the suffix flag the model-8
// choices get "_Remote" (5) or "_Local" (6).
void ToAmplifierName(int32_t choice, char letter, bool suffix, Strings::Str text);
// The program's amplifier name and Q9Base::Title := the configured name; the
// text := its display name.
void SetAmplifierName(Strings::Str text);

// Which parts of the gain list (entries 1-6 low, 8-13 middle, 15 on high)
// are enabled for the configured amplifier and the working state; FALSE when
// the rule leaves the list alone.
bool GainListEnables(bool& low, bool& middle, bool& high);

void ModuleInit();

}  // namespace QorInit
