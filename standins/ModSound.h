// ModSound (stand-in): tones.
//
// Stand-in until the window layer's ModSound module exists: by default tones
// go to the toolkit's tone hook, which makes no sound. A sound device can
// redirect the tone to its own procedures (start, off, is-on); Reset
// restores the default ones.
#pragma once

namespace ModSound {

using StartProc = bool (*)(double frequency, double volume);
using OffProc = void (*)();
using IsOnProc = bool (*)();

void InitModule();
// Starts a tone through the installed start procedure, only for a frequency
// above 0 (FALSE otherwise).
bool Start(double frequency, double volume);
// Stops any tone.
void Off();
bool IsOn();
// Routes the tone to a sound device's procedures.
void Redirect(StartProc start, OffProc off, IsOnProc isOn);
// The system's own procedures again.
void Reset();

void ModuleInit();

}  // namespace ModSound
