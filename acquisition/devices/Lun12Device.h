// Lun12Device: the maker's USB tone generator Lun12 (USB HID, product
// 4098), driven by the text commands "SetToneVolume <0..100>" and
// "SetToneFrequency <100..4000>". Commands are spaced at least 0.01 s apart:
// a tone change sends the volume first and the frequency on a later pass,
// and unchanged values are not sent again. Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Lun12Device {

inline constexpr int32_t kProduct = 4098;

using DetachProc = void (*)();

// Opens the first tone generator and tests it with "SetToneVolume 0";
// FALSE with a message when there is none or it does not answer.
bool Initialize(DetachProc detach, Strings::Str message);
void Shutdown();
bool IsOpen();
// A tone is sounding: the device is open and a volume above 0 and a
// frequency of at least 100 Hz are set.
bool IsOn();
bool Active();  // TRUE
// Volume 0..1, frequency in Hz; FALSE with a message when not open.
[[nodiscard]] bool SetTone(double frequency, double volume, Strings::Str message);
// Delivers the transport's events and sends at most one pending command.
void PeriodicTask();
void Flush();
int32_t GetVersion();
void GetReply(Strings::Str reply);

// The time the port test waits for the first command (5 s; tests shorten it).
void SetPortTestSeconds(double seconds);

void ModuleInit();

}  // namespace Lun12Device
