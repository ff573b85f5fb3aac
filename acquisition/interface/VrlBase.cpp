/*
 * Holds the interface state as plain globals and fills in their defaults; nothing here touches
 * hardware. ModuleInit does this once behind a flag, while a direct call of InitModule puts every
 * default back.
 */
#include "acquisition/interface/VrlBase.h"

namespace VrlBase {

double AdcUnitsPerVolt[kAdcCodes];
double DacUnitsPerVolt[kDacCodes];
double MaxInVolts, MinInVolts;
double MaxOutVolts, MinOutVolts;
int32_t NumberDacChannels;
int32_t NumberAdcChannels;
int32_t NumberDigOutChannels, NumberDigInChannels;
double SecPerTick;
double MinSamplingTime;
double MaxSamplingTime;
int32_t FIFOLength;
char ErrorText[256];
uint16_t DigitalOutState;
bool WriteToTermIO;
bool SpinCursor;

namespace {
bool gInitialized = false;
}

void ModuleInit() {
  if (gInitialized) return;
  // Set before the calls below, so a repeated or nested call returns at once.
  gInitialized = true;
  Strings::ModuleInit();
  InitModule();
}

void InitModule() {
  for (double& f : AdcUnitsPerVolt) f = 3200.0;
  for (double& f : DacUnitsPerVolt) f = 3200.0;
  // The limits are the 16-bit extremes at 3200 units per volt: 32767 / 3200 = 10.2396875 and
  // -32768 / 3200 = -10.24.
  MaxInVolts = MaxOutVolts = 10.2396875;
  MinInVolts = MinOutVolts = -10.24;
  NumberDacChannels = 4;
  NumberAdcChannels = 8;
  NumberDigOutChannels = NumberDigInChannels = 1;
  SecPerTick = 1e-6;
  MinSamplingTime = 5e-6;
  MaxSamplingTime = 0.05;
  FIFOLength = 16384;
  Strings::Clear(ErrorText);
  DigitalOutState = 0;
  WriteToTermIO = true;
  SpinCursor = false;
}

void ToInterfaceName(BoardType kind, Strings::Str text) {
  switch (kind) {
    case kVrl16: Strings::Assign(text, "Vrl-16"); break;
    case kVrl18: Strings::Assign(text, "Vrl-18"); break;
    case kVrl1600: Strings::Assign(text, "Mdk 1600"); break;
    case kMdk88: Strings::Assign(text, "Mdk 8+8"); break;
    case kNoBoard: Strings::Assign(text, "No AD-Board"); break;
    default: Strings::Concat(text, "???"); break;
  }
}

}  // namespace VrlBase
