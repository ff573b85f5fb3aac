// Monitor (stand-in): the amplifier's parameter monitor as far as the I/O
// Control window needs it: a full update reads the analog inputs and the
// digital input word into the program state and then refreshes the window.
// Stand-in until amplifier control exists.
#pragma once

namespace Monitor {

// The window refresh the monitor calls after each update (installed by the
// I/O Control window).
using RefreshProc = void (*)();
void SetRefreshProc(RefreshProc proc);

// With readAdcs: StimBase::State's ADC readings (channels below the
// interface's count) := Vrl::ReadAdcReal; the digital input word :=
// Vrl::ReadDigitalIO; then the refresh.
void AllParameters(double value, bool readAdcs, bool updateMembrane, bool passOn);

void ModuleInit();

}  // namespace Monitor
