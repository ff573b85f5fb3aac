// SerialCalls: see SerialCalls.h.
#include "acquisition/interface/iocontrol/SerialCalls.h"

namespace SerialCalls {

namespace {

// Constant-initialised: installing from a static initialiser is safe.
Procs installed{};

}  // namespace

// The table is copied whole, so a second call replaces every entry: one that is nil in the new
// table turns its call off again, even if the earlier table had it.
void SetProcs(const Procs& procs) { installed = procs; }

void GetPortName(int32_t port, Strings::Str name) {
  // Without the clearing, the caller's buffer would keep its old text, which would pass for the
  // port's name.
  if (installed.GetPortName != nullptr)
    installed.GetPortName(port, name);
  else
    Strings::Clear(name);
}
bool PortIsOpen() { return installed.PortIsOpen != nullptr && installed.PortIsOpen(); }
void SendString(Strings::CStr text) {
  if (installed.SendString != nullptr) installed.SendString(text);
}
void CheckEscapedChars(Strings::Str text) {
  if (installed.CheckEscapedChars != nullptr) installed.CheckEscapedChars(text);
}
void Configure() {
  if (installed.Configure != nullptr) installed.Configure();
}

void ModuleInit() {
  if (installed.ModuleInit != nullptr) installed.ModuleInit();
}

}  // namespace SerialCalls
