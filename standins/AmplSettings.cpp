// AmplSettings (stand-in): settable configuration values.
#include "standins/AmplSettings.h"

namespace AmplSettings {

int32_t ActiveAmpl = 1;
char AmplVersion = 0;
uint8_t QorKind = 0;
char DeviceNumber[16] = {}, SerialNumber1[16] = {}, SerialNumber2[16] = {};
char SelectorVersion = 0;

void ModuleInit() {}

}  // namespace AmplSettings
