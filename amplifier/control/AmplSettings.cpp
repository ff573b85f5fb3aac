// AmplSettings: see AmplSettings.h.
#include "amplifier/control/AmplSettings.h"

#include <cstring>

#include "base/Strings.h"
#include "records/StimBase.h"
#include "config/Setup.h"

namespace AmplSettings {

// Holds the amplifier's section and binds a second group of fields to the configuration record.
// `Section` is storage of its own, while `Config`, `ActiveAmpl` and `AmplVersion` are references
// into `Setup::Settings`, so a write through them changes the configuration itself. `SetDefaults`
// clears and refills both groups, and `SectionDefaults` supplies the section's non-zero values to
// it and to other callers.
SectionRecord Section = {};
// The initialisers bind by position, so their order must follow the declarations in
// `ConfigRecord`; two swapped fields of the same type would compile and silently exchange their
// meaning.
ConfigRecord Config = {
    Setup::Settings.Ampl_SoundHz,
    Setup::Settings.Ampl_SoundVol,
    Setup::Settings.Ampl_Visible,
    Setup::Settings.Ampl_StartupName,
    Setup::Settings.Ampl_OncellName,
    Setup::Settings.Ampl_WholeCellName,
    Setup::Settings.Elec3Mode,
    Setup::Settings.AutoFilter,
    Setup::Settings.SECM,
    Setup::Settings.TestDovurKind,
    Setup::Settings.OldTestDovurMode,
    Setup::Settings.VCTestDovur,
    Setup::Settings.CCTestDovur,
    Setup::Settings.VCAmplitude,
    Setup::Settings.VCDuration,
    Setup::Settings.CCAmplitude,
    Setup::Settings.CCDuration,
    Setup::Settings.TestNoise,
    Setup::Settings.TestTrace,
    Setup::Settings.TestFilterFactor,
    Setup::Settings.TestTrigAmplitude,
    Setup::Settings.ZapDur,
    Setup::Settings.ZapAmpl,
    Setup::Settings.ZapOnCellOnly,
    Setup::Settings.TestVScale,
    Setup::Settings.TestVOffset,
    Setup::Settings.TestOverlay,
    Setup::Settings.VCStimScale,
    Setup::Settings.CCStimScale,
    Setup::Settings.VmonInScale,
};
bool DefaultConfig = true;
uint8_t& ActiveAmpl = Setup::Settings.ActiveAmpl;
char& AmplVersion = Setup::Settings.AmplVersion;

void SectionDefaults(SectionRecord& s) {
  s.RsCompOvershoot = 0.02;
  s.RsCompBackoff = 0.02;
  // What reading a time-out of 0 gives, so stored defaults read back unchanged.
  s.TimeoutCSlow = s.TimeoutCFast = s.TimeoutOffset = s.TimeoutGLeak = s.TimeoutRsComp = 8.0;
}

void SetDefaults() {
  Section = SectionRecord{};
  SectionDefaults(Section);
  Config.Elec3Mode = Config.AutoFilter = Config.SECM = false;
  Config.TestNoise = Config.ZapOnCellOnly = Config.TestOverlay = false;
  Config.SoundHz = 100;
  Config.SoundVol = 1.0;
  for (bool& v : Config.AmplVisible) v = true;
  Strings::Assign(Config.StartupName, "SETUP");
  Strings::Assign(Config.OncellName, "SEAL");
  Strings::Assign(Config.WholeCellName, "WHOLE-CELL");
  // Program kinds from `KindPotentiostat` upwards start with dovur kind 0 and voltage scale 1, the
  // others with kind 2 and scale 10.
  const bool plain = StimBase::ProgramKind >= StimBase::KindPotentiostat;
  Config.TestDovurKind = plain ? 0 : 2;
  Config.OldTestDovurMode = Config.TestDovurKind;
  Config.VCTestDovur = 2;
  Config.CCTestDovur = 0;
  Config.VCAmplitude = 0.01;
  Config.VCDuration = 0.005;
  Config.CCAmplitude = 0;
  Config.CCDuration = 0.1;
  Config.TestTrace = 2;
  Config.TestFilterFactor = 5;
  Config.TestTrigAmplitude = 5;
  Config.ZapDur = 0.0001;
  Config.ZapAmpl = 0.4;
  Config.TestVScale = plain ? 1 : 10;
  Config.TestVOffset = 0.5;
  Config.VCStimScale = 1;
  Config.CCStimScale = 1e-9;
  Config.VmonInScale = 1;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Setup::ModuleInit();
  StimBase::ModuleInit();
  // Comes last because it reads `StimBase::ProgramKind` and writes into `Setup::Settings`, whose
  // modules are initialised just above.
  SetDefaults();
}

}  // namespace AmplSettings
