// SoundDevices: where the program's tone comes out: nowhere (0), the
// system's sound (1: refused when chosen; left after the user aborts opening
// the Mdk 8+8 unit), the Lun12 USB tone generator (2) or the Mdk 8+8 unit's
// two control outputs (3). Install routes ModSound's tone to the chosen
// device. Main thread only.
#pragma once

#include <cstdint>

namespace SoundDevices {

enum : uint8_t { kNone = 0, kSystem = 1, kLun12 = 2, kMdk88 = 3 };

extern uint8_t SoundKind;

uint8_t GetType();
bool Available(int32_t kind);
bool Install(int32_t kind);
void PeriodicTask();
void Shutdown();
void InitModule();
void ModuleInit();

// The procedures Install hands to ModSound.
bool Lun12Start(double frequency, double volume);
void Lun12Stop();
void Lun12DetachNotification();
bool Mdk88Start(double frequency, double volume);
void Mdk88Stop();

}  // namespace SoundDevices
