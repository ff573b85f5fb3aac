// SerialCalls: the user's serial device (`SerialDialog`, in `lab/serial/`)
// as the I/O Control window reaches it: the port's name and state, sending
// a text, the escape notation's check and the configuration window.
//
// `SerialDialog::InstallSerialCalls` hands its procedures to `SetProcs` at
// start-up; `SerialDialog` describes each. Every procedure here calls the
// installed one of the same name; until one is installed a call does
// nothing and a question answers FALSE (a name asked for is empty).
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace SerialCalls {

// ---- the installed procedures ----------------------------------------------------
struct Procs {
  // SerialDialog
  void (*GetPortName)(int32_t port, Strings::Str name);
  bool (*PortIsOpen)();
  void (*SendString)(Strings::CStr text);
  void (*CheckEscapedChars)(Strings::Str text);
  void (*Configure)();
  void (*ModuleInit)();
};
// Installs the owners' procedures (any entry may be nil).
void SetProcs(const Procs& procs);

// ---- SerialDialog --------------------------------------------------------------------
void GetPortName(int32_t port, Strings::Str name);
bool PortIsOpen();
void SendString(Strings::CStr text);
void CheckEscapedChars(Strings::Str text);
void Configure();

// Brings the owners up: the installed ModuleInit, so that an initialisation
// chain that reaches this module initialises them as before.
void ModuleInit();

}  // namespace SerialCalls
