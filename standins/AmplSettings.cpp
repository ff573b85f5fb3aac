// AmplSettings (stand-in): settable configuration values.
#include "standins/AmplSettings.h"

namespace AmplSettings {

int32_t ActiveAmpl = 1;
char AmplVersion = 0;
SectionRecord Section{};
ConfigRecord Config{};

void ModuleInit() {}

}  // namespace AmplSettings
