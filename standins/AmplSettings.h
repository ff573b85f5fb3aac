// AmplSettings (stand-in): the amplifier section of the configuration that
// the amplifier core reads. Stand-in until amplifier control exists: the
// values are plain settable globals.
#pragma once

#include <cstdint>

namespace AmplSettings {

extern int32_t ActiveAmpl;  // configured amplifier choice 0..9
extern char AmplVersion;    // configured board-version letter (model-8 variants)

void ModuleInit();

}  // namespace AmplSettings
