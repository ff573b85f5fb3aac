// AmplEvents: the Amplifier window's activate, deactivate and before-event
// hooks.
#pragma once

#include <cstdint>

namespace AmplEvents {

// The window comes to the front: the oscilloscope's title and the clipboard's
// copy (the amplifier state as text) follow it and a frozen display is
// released; unless a protocol or series runs, the stimulus generator, the
// test dovur's filter and the Control window's status are reset. Nothing in
// the analysis edition or during a gap-free recording.
void Activate();
// The window loses the front while a test dovur runs: the test dovur stops
// only when the hardware may not be used any more.
void Deactivate();
// The watch cursor while a background compensation (capacitance or leak
// tracking, search mode) is switched on, else the arrow.
void BeforeEvent(uint8_t& code, uint8_t& character, uint8_t& modifiers);

void ModuleInit();

}  // namespace AmplEvents
