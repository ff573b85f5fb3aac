// Monitor: the monitored readings of the rig: the latest voltage of every AD
// channel, the digital input word, and the configuration's scalable
// parameters (current gain, cell potential, bandwidth, C-slow, R-series,
// G-leak, Rs value, external phase, pipette pressure, temperature, user
// parameters, the factor of each AD channel), each from an AD channel
// through a linear scale or a lookup table, or from the amplifier itself.
// A pass refreshes at most every 0.3 s, or every "Ampl_RmembDelay" when
// that is shorter, and flags the resistance read-out due every RmembDelay.
#pragma once

#include "amplifier/control/Lookups.h"

namespace Monitor {

// FALSE when the marker file "Monitor.Off" existed at start.
extern bool UpdateAllEnabled;
extern double UpdateParamsDelay;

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
// The monitor pass: r is the test dovur's resistance; readAll: read the AD
// channels; showR: show the resistance read-out; noDovur: no dovur supplies r.
void AllParameters(double r, bool readAll, bool showR, bool noDovur);
// The next pass updates whatever the schedule says.
void ForceNextUpdate();
// Converts a reading by the parameter's source (and its table).
void VoltToValue(Lookups::SettingsParam& p, const Digitizer::LookupTable& table);
// The value of the first row whose input lies below the reading (p.Value);
// FALSE, p unchanged, when no row's does or the table is not usable.
bool GetTableValue(Lookups::SettingsParam& p, const Digitizer::LookupTable& table);
void DoExtPhase();
// The G-leak parameter's value (S).
double GLeakValue();

void InitModule();
void ModuleInit();

}  // namespace Monitor
