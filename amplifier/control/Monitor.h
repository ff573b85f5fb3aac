// Monitor: the monitored readings of the rig: the latest voltage of every AD
// channel and the digital input word, refreshed for the I/O Control window
// and the amplifier window.
#pragma once

namespace Monitor {

// The window refresh the monitor calls after each update (installed by the
// I/O Control window).
using RefreshProc = void (*)();
void SetRefreshProc(RefreshProc proc);

// Reads all AD channels and the digital input word into the program state:
// nothing during a gap-free acquisition or while the amplifier may not write
// to the interface; with the interface closed the current and voltage inputs
// follow the holding (the current sign inverted in modes 0 and 1); while it
// acquires, nothing.
void AllAdc();
// With readAdcs: AllAdc; then the refresh.
void AllParameters(double value, bool readAdcs, bool updateMembrane, bool passOn);
// The G-leak parameter's value (S).
double GLeakValue();

void ModuleInit();

}  // namespace Monitor
