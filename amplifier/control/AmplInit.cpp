// AmplInit: see AmplInit.h.
#include "amplifier/control/AmplInit.h"

#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "base/TextFile.h"
#include "records/StimBase.h"
#include "standins/Qor8.h"
#include "standins/SivrDialog.h"

namespace AmplInit {

ProbeSelPlaceProc GetProbeSelPlace = nullptr;
int32_t OldAmpl = -1;

namespace {

void ProcessU8(Strings::CStr key, uint8_t& value) {
  int8_t v = static_cast<int8_t>(value);
  TextFile::ProcessByte(key, v);
  value = static_cast<uint8_t>(v);
}

void ProcessIndexedU8(Strings::CStr key, int32_t index, uint8_t& value) {
  int8_t v = static_cast<int8_t>(value);
  TextFile::ProcessIndexedByte(key, index, v);
  value = static_cast<uint8_t>(v);
}

void CorrectTimeout(double& t) {
  if (!(t > 0)) t = 8.0;
}

}  // namespace

bool ProcessSettings(uint8_t direction) {
  using namespace TextFile;
  AmplSettings::SectionRecord& s = AmplSettings::Section;
  AmplSettings::ConfigRecord& c = AmplSettings::Config;
  const bool reading = direction == 0;
  if (!reading && GetProbeSelPlace != nullptr) GetProbeSelPlace();

  ProcessLongReal("Ampl_RmembDelay", s.RmembDelay);
  ProcessLongReal("Ampl_TimeoutCSlow", s.TimeoutCSlow);
  ProcessLongReal("Ampl_TimeoutCFast", s.TimeoutCFast);
  ProcessLongReal("Ampl_TimeoutOffset", s.TimeoutOffset);
  ProcessLongReal("Ampl_TimeoutGLeak", s.TimeoutGLeak);
  ProcessLongReal("Ampl_TimeoutRsComp", s.TimeoutRsComp);
  if (reading) {
    for (double* t : {&s.TimeoutCSlow, &s.TimeoutCFast, &s.TimeoutOffset, &s.TimeoutGLeak, &s.TimeoutRsComp})
      CorrectTimeout(*t);
  }

  ProcessLongReal("Ampl_CSlowStimVolts", s.CSlowStimVolts);
  ProcessLongReal("Ampl_SearchDelay", s.SearchDelay);
  ProcessLongReal("Ampl_TestDovurInt", s.TestDovurInt);
  ProcessInt32("Ampl_CSlowCycles", s.CSlowCycles);
  ProcessBool("Ampl_WriteCapTrack", s.WriteCapTrack);
  ProcessBool("Ampl_RepetitiveCSlow", s.RepetitiveCSlow);
  ProcessBool("Ampl_ComputedCFast", s.ComputedCFast);
  ProcessBool("Ampl_ScaleFromDisk", s.ScaleFromDisk);
  ProcessSet16("Ampl_GLeakBeforeCSlow", s.GLeakBeforeCSlow);
  ProcessChar("Ampl_SelectorVersion", s.SelectorVersion);
  ProcessBool("Ampl_RefGainTrimOn", s.RefGainTrimOn);

  for (int32_t i = 0; i < AmplSettings::kBoards; ++i) ProcessIndexedBool("Ampl_VrefX2On", i, s.VrefX2On[i]);
  for (int32_t i = 0; i < AmplSettings::kBoards; ++i) ProcessIndexedBool("Ampl_CFastHigh", i, s.CFastHigh[i]);
  for (int32_t i = 0; i < AmplSettings::kBoards; ++i) ProcessIndexedU8("Ampl_CCGain", i, s.CCGain[i]);

  ProcessU8("Ampl_QorKind", s.QorKind);
  ProcessString("Ampl_DeviceNumber", s.DeviceNumber);
  ProcessString("Ampl_SerialNumber1", s.SerialNumber1);
  ProcessString("Ampl_SerialNumber2", s.SerialNumber2);

  ProcessInt16("Ampl_ProbeSelLeft", s.ProbeSelLeft);
  ProcessInt16("Ampl_ProbeSelTop", s.ProbeSelTop);
  ProcessInt16("Ampl_ProbeSelWidth", s.ProbeSelWidth);
  ProcessInt16("Ampl_ProbeSelHeight", s.ProbeSelHeight);
  ProcessInt16("Ampl_ProbeSelProbes", s.ProbeSelProbes);
  ProcessBool("Ampl_ProbeSelShow", s.ProbeSelShow);

  int32_t missing = ID_NotFound;
  ProcessLongReal("Ampl_RsCompOvershoot", s.RsCompOvershoot);
  ProcessLongReal("Ampl_RsCompBackoff", s.RsCompBackoff);
  if (reading && ID_NotFound != missing) {
    s.RsCompOvershoot = 0.02;
    s.RsCompBackoff = 0.02;
  }

  missing = ID_NotFound;
  ProcessLongReal("Ampl_SoundHz", c.SoundHz);
  ProcessLongReal("Ampl_SoundVol", c.SoundVol);
  if (reading && ID_NotFound != missing) {
    c.SoundHz = 100;
    c.SoundVol = 1.0;
  }

  for (int32_t i = 0; i < AmplSettings::kBoards; ++i) ProcessIndexedBool("Ampl_Visible", i, c.AmplVisible[i]);

  if (StimBase::ProgramKind == StimBase::KindAcquisition) {
    ProcessString("Ampl_StartupName", c.StartupName);
    ProcessString("Ampl_OncellName", c.OncellName);
    ProcessString("Ampl_WholeCellName", c.WholeCellName);
  }

  SivrDialog::ProcessSettings(direction);
  return ErrorNumber == 0;
}

bool ChangeAmplifier(uint8_t choice) {
  const uint8_t oldKind = Amplifier::AmplifierKind;
  AmplSettings::ActiveAmpl = choice;
  Amplifier::ActiveAmplToAmplKind();
  bool ok = true;
  if (oldKind != Amplifier::AmplifierKind) {
    // The old kind's hardware goes down before the new kind starts.
    Amplifier::ShutdownHardware();
    ok = Amplifier::InitializeHardware();
  }
  OldAmpl = choice;
  Amplifier::SetDefaultChannels();
  return ok;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  AmplSettings::ModuleInit();
  TextFile::ModuleInit();
  StimBase::ModuleInit();
}

}  // namespace AmplInit
