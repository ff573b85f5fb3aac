// The tone output; see ModSound.h.
#include "ui/windows/ModSound.h"

#include "platform/toolkit/ToolkitCursors.h"

namespace ModSound {

double Frequency = 1000.0;
double Volume = 1.0;
StartProcType StartProc = &MacOSXStart;
OffProcType OffProc = &MacOSXOff;
IsOnProcType IsOnProc = &MacOSXIsOn;

// The platform's tone hook makes no sound: start and is-on answer FALSE.
bool MacOSXStart(double frequency, double volume) { return ToolkitCursors::ToneStart(frequency, volume); }
void MacOSXOff() { ToolkitCursors::ToneStop(); }
bool MacOSXIsOn() { return ToolkitCursors::ToneIsOn(); }

bool Start(double frequency, double volume) {
  Frequency = frequency;
  Volume = volume;
  // Written as a negation so that NaN is also caught here. The values are already stored, and a
  // tone that is sounding goes on, since OffProc is not called.
  if (!(frequency > 0)) return true;
  return StartProc(frequency, volume);
}

void Off() { OffProc(); }
bool IsOn() { return IsOnProc(); }

// Each null argument falls back to its own system procedure, so Start, Off and IsOn can call the
// pointers untested.
void Redirect(StartProcType start, OffProcType off, IsOnProcType isOn) {
  StartProc = start != nullptr ? start : &MacOSXStart;
  OffProc = off != nullptr ? off : &MacOSXOff;
  IsOnProc = isOn != nullptr ? isOn : &MacOSXIsOn;
}

void Reset() {
  // Must come before Redirect, while OffProc still points to the installed device's procedure.
  Off();
  Redirect(&MacOSXStart, &MacOSXOff, &MacOSXIsOn);
}

void InitModule() {
  Frequency = 1000.0;
  Volume = 1.0;
  Redirect(&MacOSXStart, &MacOSXOff, &MacOSXIsOn);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the call, so a nested call returns at once.
  done = true;
  ToolkitCursors::ModuleInit();
}

}  // namespace ModSound
