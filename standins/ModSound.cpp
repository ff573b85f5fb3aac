// Stand-in; see ModSound.h.
#include "standins/ModSound.h"

#include "platform/toolkit/ToolkitCursors.h"

namespace ModSound {

namespace {
// Sends tone requests through three replaceable procedure pointers, which start out at the
// toolkit's tone calls. Redirect swaps them, and later calls go to the new device.
bool SystemStart(double frequency, double volume) { return ToolkitCursors::ToneStart(frequency, volume); }
void SystemOff() { ToolkitCursors::ToneStop(); }
bool SystemIsOn() { return ToolkitCursors::ToneIsOn(); }

StartProc CurrentStart = &SystemStart;
OffProc CurrentOff = &SystemOff;
IsOnProc CurrentIsOn = &SystemIsOn;
}  // namespace

void InitModule() {}

// The frequency is tested first, so for 0 or less the start procedure is not called.
bool Start(double frequency, double volume) { return frequency > 0.0 && CurrentStart(frequency, volume); }

void Off() { CurrentOff(); }

bool IsOn() { return CurrentIsOn(); }

void Redirect(StartProc start, OffProc off, IsOnProc isOn) {
  // Each null argument falls back to its default separately, which is why Reset can pass three
  // nulls.
  CurrentStart = start != nullptr ? start : &SystemStart;
  CurrentOff = off != nullptr ? off : &SystemOff;
  CurrentIsOn = isOn != nullptr ? isOn : &SystemIsOn;
}

void Reset() { Redirect(nullptr, nullptr, nullptr); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
}

}  // namespace ModSound
