// AmplSettings (stand-in): the amplifier section of the configuration that
// the amplifier core reads. Stand-in until amplifier control exists: the
// values are plain settable globals.
#pragma once

#include <cstdint>

namespace AmplSettings {

extern int32_t ActiveAmpl;  // configured amplifier choice 0..9
extern char AmplVersion;    // configured board-version letter (model-8 variants)

// The model-9/10 unit the configuration was stored with: its kind, device
// number, the serial numbers of both racks and the probe-selector version.
extern uint8_t QorKind;
extern char DeviceNumber[16], SerialNumber1[16], SerialNumber2[16];
extern char SelectorVersion;

void ModuleInit();

}  // namespace AmplSettings
