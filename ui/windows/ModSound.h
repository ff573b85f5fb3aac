// ModSound: the program's one tone output.
//
// The tone goes to three procedures that a sound device installs with
// Redirect; the system procedures make no sound (start and is-on answer
// FALSE). Start stores frequency and volume; a frequency of 0 or below
// starts nothing and answers TRUE.
//
// Main thread only.
#pragma once

namespace ModSound {

using StartProcType = bool (*)(double frequency, double volume);
using OffProcType = void (*)();
using IsOnProcType = bool (*)();

extern double Frequency;  // Hz
extern double Volume;
extern StartProcType StartProc;
extern OffProcType OffProc;
extern IsOnProcType IsOnProc;

[[nodiscard]] bool Start(double frequency, double volume);
void Off();
bool IsOn();
void Redirect(StartProcType start, OffProcType off, IsOnProcType isOn);
// Off, then the system procedures again.
void Reset();

bool MacOSXStart(double frequency, double volume);
void MacOSXOff();
bool MacOSXIsOn();

// Frequency 1000, volume 1.0, the system procedures.
void InitModule();
void ModuleInit();

}  // namespace ModSound
