// AmplifierSetup (stand-in): see AmplifierSetup.h.
#include "standins/AmplifierSetup.h"

#include "base/TextFile.h"
#include "config/Setup.h"
#include "config/SetupFile.h"
#include "config/SetupKeys.h"
#include "records/StimBase.h"

namespace Amplifier {

// Moves the amplifier settings between memory and the settings file by handing key tables to
// SetupFile::ProcessKeys. Some tables describe ConfigSection and others Setup::Settings, so each
// must be run with its own record. ProcessSettings runs them in order and fills defaults for two
// groups when a read lacks their keys, while SetInitSettings builds the section's defaults without
// a file. The remaining functions turn configured choices into stored names and into the kind kept
// in StimBase::State.
AmplConfigSection ConfigSection{};

namespace {

using A = AmplConfigSection;
using R = Setup::SettingsRecord;

void Timeouts(void* b, int32_t) {
  A& a = *static_cast<A*>(b);
  // The negated test also catches NaN, so zero, negative and NaN timeouts all become 8.0.
  for (double* t : {&a.TimeoutCSlow, &a.TimeoutCFast, &a.TimeoutOffset, &a.TimeoutGLeak, &a.TimeoutRsComp})
    if (!(*t > 0.0)) *t = 8.0;
}

// Works on a copy of the key, which lets a rule be attached inside a table initialiser.
SetupKeys::Key Ruled(SetupKeys::Key k, SetupKeys::Rule r) {
  k.rule = r;
  return k;
}

// Timeouts is attached to the last of the five timeout keys because it corrects all five fields in
// one call. The loops of 8 match the lengths of VrefX2On, CFastHigh and CCGain and must change
// with them.
const SetupKeys::Key kFirst[] = {
    SETUP_KEY(A, "Ampl_RmembDelay", RmembDelay, Real),
    SETUP_KEY(A, "Ampl_TimeoutCSlow", TimeoutCSlow, Real),
    SETUP_KEY(A, "Ampl_TimeoutCFast", TimeoutCFast, Real),
    SETUP_KEY(A, "Ampl_TimeoutOffset", TimeoutOffset, Real),
    SETUP_KEY(A, "Ampl_TimeoutGLeak", TimeoutGLeak, Real),
    Ruled(SETUP_KEY(A, "Ampl_TimeoutRsComp", TimeoutRsComp, Real), Timeouts),
    SETUP_KEY(A, "Ampl_CSlowStimVolts", CSlowStimVolts, Real),
    SETUP_KEY(A, "Ampl_SearchDelay", SearchDelay, Real),
    SETUP_KEY(A, "Ampl_TestDovurInt", TestDovurInt, Real),
    SETUP_KEY(A, "Ampl_CSlowCycles", CSlowCycles, Int32),
    SETUP_KEY(A, "Ampl_WriteCapTrack", WriteCapTrack, Bool),
    SETUP_KEY(A, "Ampl_RepetitiveCSlow", RepetitiveCSlow, Bool),
    SETUP_KEY(A, "Ampl_ComputedCFast", ComputedCFast, Bool),
    SETUP_KEY(A, "Ampl_ScaleFromDisk", ScaleFromDisk, Bool),
    SETUP_KEY(A, "Ampl_GLeakBeforeCSlow", GLeakBeforeCSlow, Set16),
    SETUP_KEY(A, "Ampl_SelectorVersion", SelectorVersion, Char),
    SETUP_KEY(A, "Ampl_RefGainTrimOn", RefGainTrimOn, Bool),
    SETUP_LOOP(8), SETUP_ENTRY(A, "Ampl_VrefX2On", VrefX2On, Bool), SETUP_END,
    SETUP_LOOP(8), SETUP_ENTRY(A, "Ampl_CFastHigh", CFastHigh, Bool), SETUP_END,
    SETUP_LOOP(8), SETUP_ENTRY(A, "Ampl_CCGain", CCGain, Int8), SETUP_END,
    SETUP_KEY(A, "Ampl_QorKind", QorKind, Int8),
    SETUP_KEY(A, "Ampl_DeviceNumber", DeviceNumber, Text),
    SETUP_KEY(A, "Ampl_SerialNumber1", SerialNumber1, Text),
    SETUP_KEY(A, "Ampl_SerialNumber2", SerialNumber2, Text),
    SETUP_KEY(A, "Ampl_ProbeSelLeft", ProbeSelLeft, Int16),
    SETUP_KEY(A, "Ampl_ProbeSelTop", ProbeSelTop, Int16),
    SETUP_KEY(A, "Ampl_ProbeSelWidth", ProbeSelWidth, Int16),
    SETUP_KEY(A, "Ampl_ProbeSelHeight", ProbeSelHeight, Int16),
    SETUP_KEY(A, "Ampl_ProbeSelProbes", ProbeSelProbes, Int16),
    SETUP_KEY(A, "Ampl_ProbeSelShow", ProbeSelShow, Bool),
};
// Kept apart from kFirst so that ProcessSettings can tell whether these two keys in particular
// were missing.
const SetupKeys::Key kRsComp[] = {
    SETUP_KEY(A, "Ampl_RsCompOvershoot", RsCompOvershoot, Real),
    SETUP_KEY(A, "Ampl_RsCompBackoff", RsCompBackoff, Real),
};
const SetupKeys::Key kSound[] = {
    SETUP_KEY(R, "Ampl_SoundHz", Ampl_SoundHz, Real),
    SETUP_KEY(R, "Ampl_SoundVol", Ampl_SoundVol, Real),
};
const SetupKeys::Key kVisible[] = {SETUP_LOOP(8), SETUP_ENTRY(R, "Ampl_Visible", Ampl_Visible, Bool), SETUP_END};
const SetupKeys::Key kNames[] = {
    SETUP_KEY(R, "Ampl_StartupName", Ampl_StartupName, Text),
    SETUP_KEY(R, "Ampl_OncellName", Ampl_OncellName, Text),
    SETUP_KEY(R, "Ampl_WholeCellName", Ampl_WholeCellName, Text),
};

// The length is deduced from the array, so a key added to a table needs no count changed.
template <size_t N>
SetupKeys::Table T(const SetupKeys::Key (&k)[N]) {
  return {k, static_cast<int32_t>(N)};
}

}  // namespace

void ToAmplifierName(int32_t choice, char version, Strings::Str name) {
  static const char* const names[] = {"Sivr90", "QOR10_USB", "QOR10_Plus", "QOR10", "QOR9"};
  switch (choice) {
    case 0: case 1: case 2: case 3: case 4: Strings::Assign(name, Strings::CStr::Z(names[choice])); return;
    case 5:
    case 6:
      // The letter picks the stem and the choice picks the ending: choice 5 with 'C' gives
      // "QOR800_Remote", choice 6 with 'D' gives "TOL8_Local".
      Strings::Assign(name, Strings::CStr::Z(version == 'C' ? "QOR800" : version == 'D' ? "TOL8" : "QOR8"));
      Strings::Concat(name, Strings::CStr::Z(choice == 5 ? "_Remote" : "_Local"));
      return;
    case 7: Strings::Assign(name, "QOR7"); return;
    case 8: Strings::Assign(name, "Axon200B"); return;
    case 9: Strings::Assign(name, "Amplifier"); return;
    default: Strings::Assign(name, "Undefined"); return;
  }
}

void ToInterfaceName(int32_t kind, Strings::Str name) {
  static const char* const names[] = {"VRL-16", "VRL-18", "MDK 1600", "MDK 8+8", "No AD-Board"};
  if (kind >= 0 && kind <= 4) {
    Strings::Assign(name, Strings::CStr::Z(names[kind]));
  } else {
    Strings::Concat(name, "???");
  }
}

bool ProcessSettings(bool toDisk) {
  SetupFile::ProcessKeys(T(kFirst), &ConfigSection);
  // Taken after kFirst, so keys missing there do not count against the next group.
  int32_t missing = TextFile::ID_NotFound;
  SetupFile::ProcessKeys(T(kRsComp), &ConfigSection);
  // One missing key resets the pair: if the counter goes from 3 to 4, both fields become 0.02,
  // even the one that was found. A write skips this and leaves the values in memory alone.
  if (!toDisk && TextFile::ID_NotFound > missing) {
    ConfigSection.RsCompOvershoot = 0.02;
    ConfigSection.RsCompBackoff = 0.02;
  }
  // Taken afresh, or a missing kRsComp key would also reset the sound settings.
  missing = TextFile::ID_NotFound;
  SetupFile::ProcessKeys(T(kSound), &Setup::Settings);
  if (!toDisk && TextFile::ID_NotFound > missing) {
    Setup::Settings.Ampl_SoundHz = 100.0;
    Setup::Settings.Ampl_SoundVol = 1.0;
  }
  SetupFile::ProcessKeys(T(kVisible), &Setup::Settings);
  if (StimBase::ProgramKind == 0) SetupFile::ProcessKeys(T(kNames), &Setup::Settings);
  // Tested once after the last table, so an error in an early table does not keep the later ones
  // from running.
  return TextFile::ErrorNumber == 0;
}

void SetInitSettings() {
  // Clears the whole section, so it must come before the other defaults are set; the zeroed
  // timeouts then become 8.0 in Timeouts.
  ConfigSection = AmplConfigSection{};
  ConfigSection.RsCompOvershoot = 0.02;
  ConfigSection.RsCompBackoff = 0.02;
  // What a read of the cleared section gives, so that defaults read back
  // as they were written.
  Timeouts(&ConfigSection, 0);
}

void ActiveAmplToAmplKind() {
  const uint8_t a = Setup::Settings.ActiveAmpl;
  // Stays 4 for choices above 6. The result is not refreshed by itself, so call this again after
  // ActiveAmpl or AmplVersion changes.
  uint8_t kind = 4;
  if (a >= 1 && a <= 4) kind = 0;
  else if (a == 5 || a == 6) kind = Setup::Settings.AmplVersion == 'C' ? 2 : 1;
  else if (a == 0) kind = 3;
  StimBase::State.AmplifierKind = kind;
}

void InitAdcAndDac() {}
void GetSettings() {}
void SetSettings() {}


}  // namespace Amplifier

namespace Qor9n {

uint8_t StimDacs = 0;

// The range test guards the shift, which is undefined for a negative count. With StimDacs 5
// (binary 101), channels 0 and 2 answer TRUE.
bool IsStimDac(int32_t channel) { return channel >= 0 && channel < 8 && ((StimDacs >> channel) & 1) != 0; }

}  // namespace Qor9n
