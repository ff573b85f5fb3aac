// Qor800Ampl (stand-in): the model 800 under program control as the
// amplifier window calls it: its mode, holding, zero offset and automatic
// offset. Stand-in until the other-amplifier drivers exist: every operation
// records its call in StandinCalls.
#pragma once

namespace Qor800Ampl {

void SetAmplMode();
void UpdateAmplMode();
void SetVHold();
void SetIHold();
void SetVzero();
void AutoOffset();

}  // namespace Qor800Ampl
