// AmplifierSetup (stand-in): what the configuration needs of amplifier
// control: the names under which amplifier choices and interface kinds are
// stored, the amplifier's own section of the settings file (the "Ampl_"
// keys) and the hooks that default, collect and apply it. Stand-in until
// amplifier control provides these procedures; the names and keys follow
// that subsystem's rules. The two-electrode amplifier's own keys are not
// part of this stand-in.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Amplifier {

// The amplifier section that is not kept in Setup::Settings.
struct AmplConfigSection {
  double RmembDelay, TimeoutCSlow, TimeoutCFast, TimeoutOffset, TimeoutGLeak, TimeoutRsComp;
  double CSlowStimVolts, SearchDelay, TestDovurInt;
  int32_t CSlowCycles;
  bool WriteCapTrack, RepetitiveCSlow, ComputedCFast, ScaleFromDisk;
  uint16_t GLeakBeforeCSlow;
  char SelectorVersion;
  bool RefGainTrimOn;
  bool VrefX2On[8], CFastHigh[8];
  int8_t CCGain[8];
  int8_t QorKind;
  char DeviceNumber[16], SerialNumber1[16], SerialNumber2[16];
  int16_t ProbeSelLeft, ProbeSelTop, ProbeSelWidth, ProbeSelHeight, ProbeSelProbes;
  bool ProbeSelShow;
  double RsCompOvershoot, RsCompBackoff;
};
extern AmplConfigSection ConfigSection;

// The stored name of amplifier choice 0..10 (others "Undefined").
void ToAmplifierName(int32_t choice, char version, Strings::Str name);
// "VRL-16", "VRL-18", "MDK 1600", "MDK 8+8", "No AD-Board" for kinds 0..4.
void ToInterfaceName(int32_t kind, Strings::Str name);
// The "Ampl_" keys in their fixed order; TRUE when the pass has no error.
bool ProcessSettings(bool toDisk);
// Defaults of the section (the configuration's defaults call it).
void SetInitSettings();
// The configured channels' defaults (nothing in this stand-in).
void InitAdcAndDac();
// State.AmplifierKind from ActiveAmpl and AmplVersion: choices 1..4 give 0,
// 5 and 6 give 2 with the letter 'C' else 1, 0 gives 3, others 4.
void ActiveAmplToAmplKind();
// Collect from and apply to the amplifier layer (nothing in this stand-in).
void GetSettings();
void SetSettings();


}  // namespace Amplifier

namespace Qor9n {

// TRUE when DA channel 0..7 is a stimulus output of the configured
// amplifier (settable for tests; none by default).
extern uint8_t StimDacs;  // bit n: channel n
bool IsStimDac(int32_t channel);

}  // namespace Qor9n
