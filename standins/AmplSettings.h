// AmplSettings (stand-in): the amplifier section of the configuration that
// the amplifier core reads. Stand-in until amplifier control exists: the
// values are plain settable globals.
#pragma once

#include <cstdint>

namespace AmplSettings {

extern int32_t ActiveAmpl;  // configured amplifier choice 0..9
extern char AmplVersion;    // configured board-version letter (model-8 variants)

// The amplifier section's fields that the start-up reads and writes: the
// model-9/10 unit the configuration was stored with (its kind, the serial
// numbers of both racks, the probe-selector version, the device number).
struct SectionRecord {
  uint8_t QorKind;
  char SerialNumber1[16];
  char SerialNumber2[16];
  char SelectorVersion;
  char DeviceNumber[16];
};
// Further configuration fields of the amplifier: the configured board-version
// letter, the interface kind (0..4) and the four-board rack.
struct ConfigRecord {
  char AmplVersion;
  uint8_t ADBoard;
  bool Qor10Quadro;
};
extern SectionRecord Section;
extern ConfigRecord Config;

void ModuleInit();

}  // namespace AmplSettings
