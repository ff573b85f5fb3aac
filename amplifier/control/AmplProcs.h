// AmplProcs: the amplifier window's common procedures that the facade, the
// test dovur and protocol events call: applying the recording mode, stepping
// the holding, whether the window is in front.
#pragma once

#include <cstdint>

namespace AmplProcs {

// After every change of the recording mode: the current inversion follows
// the mode; the model-8 line under program control gets its mode; the
// amplifier window switches the hardware for the present kind. Nothing while
// the amplifier window does not exist.
void ActivateMode();
// HoldingValue += delta (current clamp of the two-electrode clamp: delta x
// 1e5), then the holding is applied.
void StepVHold(double delta);
// The amplifier window exists and is the front window.
bool InFront();
// Switches the test dovur off (kind 0).
void SetDovurOff();

void ModuleInit();

}  // namespace AmplProcs
