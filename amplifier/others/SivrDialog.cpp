// SivrDialog: see SivrDialog.h.
#include "amplifier/others/SivrDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/others/SvInit.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvStateFile.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/QorInit.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQor9.h"
#include "base/GLP.h"
#include "base/RealTime.h"
#include "base/TextFile.h"
#include "config/Setup.h"
#include "files/AmplTree.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "amplifier/q9calibration/ADMeasure.h"
#include "amplifier/others/SivrAlert.h"
#include "standins/SivrDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/ModSound.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace SivrDialog {

double EnableVcelInterval = 5;
double SoundHz_Pro_mV = 1000;
double TrackInterval = 0.5;
double AutoOffMin = -1e-5, AutoOffMax = 1e-5;
bool IsClampMode = false, IsTuneMode = false, IsVoltageClamp = false;
SivrTuneRecord VC_TuneState{}, CC_TuneState{};
SivrOpenInputRecord OpenInputState{};
double NextHighVoltageTick = 0, NextEnableVcelTick = 0, NextMeasureResTick = 0;
uint8_t SoundMode = 0;
bool ShowSound = false;
bool ShowDebugItems = false;
int32_t ItemYOffset = 0;
double ShiftFactor = -5e-6, LeakFactor = 1;
double TCAmp1Value = 0, TCTau1Value = 0.001, TCAmp2Value = 0, TCTau2Value = 0.01;
uint8_t HardLeakComp_OldMux = 0, HardLeakComp_OldTestStim = 4;

namespace {

constexpr int32_t kVcelDisabledScale = 15;

void CountInRange(int16_t& count) {
  if (count < kMinCycleCount || count > kMaxCycleCount) count = kDefaultCycleCount;
}

void InitWithoutHardware() {
  char text[256] = "";
  SvInit::InitDevice(false, false, text);
}

// The life check: repeats the device start-up until it succeeds or the
// user gives up.
void InitializeAndCheckForLife(Strings::Str deviceNumber, bool& noAmplifier, bool& quit, bool exitAllowed) {
  noAmplifier = false;
  quit = false;
  const int32_t cursor = Mouse::GetCursorShape();
  for (;;) {
    char message[256] = "";
    bool otherFound = false;
    if (CheckDeviceNumber(deviceNumber, message, otherFound) &&
        SvInit::InitDevice(true, true, message) == SvInit::kOk)
      break;
    const bool glp = GLP::Enforce;
    const char* second = glp ? "" : otherFound ? "Use Last Found" : "Continue";
    const int32_t button = Alert::Choice(Strings::CStr::Z(message), Strings::CStr::Z(exitAllowed ? "Exit" : ""),
                                         Strings::CStr::Z(second), "Repeat", glp ? 0 : 3);
    if (button == 3) {
      MacEnv::UpdateLogo();
      continue;
    }
    if (button == 2 && otherFound) {
      deviceNumber.p[0] = 0;
      continue;
    }
    if (button == 2 || button == 0) {  // also when the alert cannot be shown
      noAmplifier = true;
      Shutdown();
      break;
    }
    quit = true;
    noAmplifier = true;
    break;
  }
  if (noAmplifier) {
    InitWithoutHardware();
  } else {
    char line[64] = "Calibration date of ";
    char name[sizeof SvTypes::State.AmplName + 1] = {};
    std::memcpy(name, SvTypes::State.AmplName, sizeof SvTypes::State.AmplName);
    Strings::Concat(line, Strings::CStr::Z(name));
    TermIO::WriteString(line);
    const bool current = WriteCalibrationDate();
    TermIO::WriteLn();
    if (!current) {
      Mouse::SetCursorShape(cursor);
      Alert::Beep();
      Alert::OK("The calibration is outdated. The amplifier should be recalibrated.");
    }
    QorInit::Check_Mdk88_Firmware(noAmplifier, quit);
  }
  Mouse::SetCursorShape(cursor);
}

}  // namespace

void ProcessSettings(uint8_t direction) {
  using namespace TextFile;
  ProcessLongReal("Ampl_MinRcelValue", SvPanel::MinRcelValue);
  ProcessLongReal("Ampl_MaxRcelValue", SvPanel::MaxRcelValue);
  ProcessLongReal("Ampl_MinRpelValue", SvPanel::MinRpelValue);
  ProcessLongReal("Ampl_MaxRpelValue", SvPanel::MaxRpelValue);
  ProcessLongReal("Ampl_MinRcompValue", SvPanel::MinRcompValue);
  ProcessLongReal("Ampl_MaxRcompValue", SvPanel::MaxRcompValue);
  ProcessLongReal("Ampl_EnableVcelInterval", EnableVcelInterval);
  ProcessLongReal("Ampl_RcelStepCurrent", SvPanel::RcelStepCurrent);
  ProcessLongReal("Ampl_RcelCycleLength", SvPanel::RcelCycleLength);
  ProcessInt16("Ampl_RcelCycleCount", SvPanel::RcelCycleCount);
  ProcessLongReal("Ampl_RcompStepCurrent", SvPanel::RcompStepCurrent);
  ProcessLongReal("Ampl_RcompCycleLength", SvPanel::RcompCycleLength);
  ProcessInt16("Ampl_RcompCycleCount", SvPanel::RcompCycleCount);
  ProcessLongReal("Ampl_SoundHz_Pro_mV", SoundHz_Pro_mV);
  if (direction == 0) {
    CountInRange(SvPanel::RcelCycleCount);
    CountInRange(SvPanel::RcompCycleCount);
  }
}

bool CheckDeviceNumber(Strings::Str deviceNumber, Strings::Str message, bool& otherDeviceFound) {
  otherDeviceFound = false;
  if (Vrl::Status() != 0 || Vrl::GetBoardType() != VrlBase::kMdk88) return true;
  if (deviceNumber.p[0] == 0 && GLP::Enforce) {
    Strings::Assign(message, "Mdk 8+8 error: Undefined Device Serial Number.");
    return false;
  }
  char text[200] = "";
  const int32_t code = Mdk88Interface::CheckDeviceNumber(deviceNumber, text);
  if (code != 0) {
    otherDeviceFound = code == -9;
    Strings::Assign(message, "Mdk 8+8 error: ");
    Strings::Concat(message, Strings::CStr::Z(text));
    return false;
  }
  Mdk88Interface::GetUnitSerialNumber(0, deviceNumber);
  return true;
}

bool WriteCalibrationDate() {
  char date[sizeof SvTypes::State.CalibDate + 1] = {};
  std::memcpy(date, SvTypes::State.CalibDate, sizeof SvTypes::State.CalibDate);
  if (date[0] == 0) {
    TermIO::WriteString(" unavailable - should be recalibrated.");
    return false;
  }
  TermIO::WriteString(": ");
  TermIO::WriteString(Strings::CStr::Z(date));
  double days = 0;
  if (!GLP::Check || GLP::Enforce || GLP::CheckExpiration(date, days)) return true;
  char text[128];
  std::snprintf(text, sizeof text, ", too old - is %ld days old, max. is %ld days.", std::lround(days),
                std::lround(GLP::CalibExpiry));
  TermIO::WriteString(text);
  return false;
}

void InitializeHardware(Strings::Str deviceNumber, bool initialise, bool noConfirmation, bool exitAllowed,
                        bool& noAmplifier, bool& quit, Strings::CStr question) {
  if (!initialise) {
    Shutdown();
    InitWithoutHardware();
  } else if (noConfirmation || Alert::YesNo(question, true)) {
    InitializeAndCheckForLife(deviceNumber, noAmplifier, quit, exitAllowed);
  } else {
    InitWithoutHardware();
  }
  const SvTypes::SvStateRecord& s = SvTypes::State;
  Setup::Settings.ADBoard = s.InterfaceKind;
  Setup::Settings.AmplVersion = s.Version;
  Setup::Settings.CurrentIn = s.ImonAdc;
  NextHighVoltageTick = 0;
  NextEnableVcelTick = 0;
  SetTrackResOff();
  SyncRecordingMode();
}

void FinishInitialization() { Strings::Assign(StimBase::State.AmplifierName, "Sivr90 Amplifier"); }

void Shutdown() {
  if (StimBase::State.AmplifierKind == Amplifier::kSivr) SvPanel::Shutdown();
  SivrAlert::Shutdown();
}

double GetMultiplier() { return 1.0; }

double VcelScale() { return SvTypes::State.VcelEnabled ? 1 : kVcelDisabledScale; }

double GetVcelValue() {
  const int32_t adc = SvTypes::State.VcelAdc;
  if (adc < 0 || adc >= 16) return 0;
  Digitizer::IO.Adc[adc].Offset = 0;
  Digitizer::IO.Adc[adc].Factor = VcelScale();
  return StimBase::State.AdcValues[adc] * VcelScale();
}

// ---- channels ----

namespace {

AmplSettings::ConfigRecord& Amp() { return AmplSettings::Config; }

bool ValidAdc(int32_t n) { return n >= 0 && n < 16; }
bool ValidDac(int32_t n) { return n >= 0 && n < 8; }

void CopyChannels() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  Setup::Settings.CurrentIn = s.ImonAdc;
  Setup::Settings.VoltageIn = s.VmonAdc;
  Setup::Settings.HoldOut = s.StimDac;
}

void CopyScales() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  if (s.StimDacScale != 0 && std::isfinite(1 / s.StimDacScale)) Amp().VCStimScale = 1 / s.StimDacScale;
  Amp().CCStimScale = 1e-9 * SvScale::Scale.IholdShunt;
  Amp().VmonInScale = s.VmonScale;
}

void SetAdc(int32_t n, double factor, double offset) {
  if (!ValidAdc(n)) return;
  Digitizer::IO.Adc[n].Factor = factor;
  Digitizer::IO.Adc[n].Offset = offset;
  Setup::ParamDescriptor& p = Setup::Settings.AdcTheo[n];
  p.LastValue = p.Value = factor;
  p.Offset = offset;
}

void Describe(int32_t n, const char* name, const char* unit, double scale) {
  if (!ValidAdc(n)) return;
  Setup::ParamDescriptor& p = Setup::Settings.AdcTheo[n];
  Strings::Assign(p.Name, Strings::CStr::Z(name));
  Strings::Assign(p.Unit, Strings::CStr::Z(unit));
  p.Value = p.DefaultValue = scale;
  p.Factor = 1.0;
  p.Offset = 0;
  p.Source = 17;
}

void Rename(DialogTypes::DialogRecord& d, int32_t item, int32_t channel, const char* name, bool enable) {
  if (!ValidAdc(channel)) return;
  ModDialogUt::ChangeListText(d, item, static_cast<int16_t>(channel + 1), Strings::CStr::Z(name));
  ModDialogUt::EnableItemInList(d, item, static_cast<int16_t>(channel + 1), enable);
}

}  // namespace

void StoreToTuneRecord(SivrTuneRecord& r) {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  r.StimFilter = s.StimFilter;
  r.IcelFilter = s.IcelFilter;
  r.ClampCtrlGain = s.ClampCtrlGain;
  r.ClampCtrlTau = s.ClampCtrlTau;
  r.PClampCtrlOffset = s.PClampCtrlOffset;
  r.PIClampCtrlOffset = s.PIClampCtrlOffset;
  r.ClampCtrlMode = s.ClampCtrlMode;
}

void SetDefaultSettings() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  if (AmplSettings::DefaultConfig || Setup::Settings.AmplVersion != s.Version) {
    Setup::Settings.AmplVersion = s.Version;
    StimBase::State.MultiAmplifier = false;
    CopyChannels();
  }
  Setup::Settings.AmplBoards = 1;
  CopyScales();
  StoreToTuneRecord(VC_TuneState);
  StoreToTuneRecord(CC_TuneState);
  SyncRecordingMode();
}

void InitAdcAndDac() {
  CopyChannels();
  CopyScales();
}

double CurrentGainInUse() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  if (s.IcelGain != 0 && std::isfinite(s.IcelGain) && std::isfinite(1 / s.IcelGain)) return s.IcelGain;
  int16_t units = 0;
  double nominal = 0;
  SvPanel::IcelGainToUnits(s.Gain, units, nominal);
  TermIO::WriteAlertLine("Sivr90: the current gain is not calibrated, the nominal gain is used.");
  return nominal;
}

void UpdateAdcAndDacValues() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  const SvTypes::SvScaleRecord& cal = SvScale::Scale;
  CopyChannels();
  CopyScales();
  const int32_t g = s.Gain < SvTypes::kIcelGains ? s.Gain : SvTypes::kIcelGains - 1;
  const bool invert = StimBase::State.CurrentSign;
  const double sign = invert ? -1 : 1;
  const double shunt = SvScale::CelShuntResistor != 0 ? SvScale::CelShuntResistor : 1;
  SetAdc(s.ImonAdc, sign / CurrentGainInUse(),
         -cal.IcelGainAmpOffset[g] - s.IcelFilterOffset * cal.IcelGain[g] / shunt);
  SetAdc(s.VmonAdc, sign * s.VmonScale, -s.VmonOffset);
  if (ValidAdc(s.VcelAdc)) {
    Digitizer::IO.Adc[s.VcelAdc].Offset = 0;
    Digitizer::IO.Adc[s.VcelAdc].Factor = VcelScale();
    Strings::Assign(Digitizer::IO.Adc[s.VcelAdc].Unit, "V");
    Strings::Assign(Digitizer::IO.Adc[s.VcelAdc].Name, Strings::CStr(Setup::Settings.AdcTheo[s.VcelAdc].Name));
  }
  if (ValidDac(s.StimDac)) {
    const bool cc = StimBase::State.RecordingMode == Amplifier::kCClamp;
    double volts = s.StimDacOffset * s.StimDacScale;
    const int32_t units = Vrl::VoltsToDacUnits(s.StimDac, volts);
    Digitizer::DigitizerChannel& stim = Digitizer::IO.Dac[s.StimDac];
    stim.Factor = sign * s.StimDacScale * (cc ? Amp().CCStimScale : 1);
    stim.Offset = units;
    Setup::Settings.DacTheo[s.StimDac].Factor = stim.Factor;
    Setup::Settings.DacTheo[s.StimDac].Offset = stim.Offset;
  }
  if (s.MuxAdc >= 0 && s.MuxAdc <= 15) {
    const bool service = ShowDebugItems;
    const double factor = service ? cal.MuxGain : 1 / SvScale::CompShuntResistor;
    SetAdc(s.MuxAdc, factor, -cal.MuxOffset);
    Strings::Assign(Digitizer::IO.Adc[s.MuxAdc].Name, Strings::CStr::Z(service ? "Mux" : "I-comp"));
    Strings::Assign(Digitizer::IO.Adc[s.MuxAdc].Unit, Strings::CStr::Z(service ? "V" : "A"));
  }
}

void UpdateSettings() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  Amp().VmonInScale = s.VmonScale;
  CopyChannels();
  const double vmonScale = Amp().VmonInScale != 0 ? 1 / Amp().VmonInScale : 1;
  if (ValidDac(s.StimDac)) {
    Setup::DacDescriptor& d = Setup::Settings.DacTheo[s.StimDac];
    Strings::Assign(d.Name, "Stim-out");
    Strings::Assign(d.Unit, Strings::CStr::Z(StimBase::State.RecordingMode == Amplifier::kCClamp ? "A" : "V"));
    d.Factor = vmonScale;
    d.Offset = 0;
  }
  Describe(s.VmonAdc, "V-mon", "V", vmonScale);
  Describe(s.VcelAdc, "V-cel", "V", 1);
  Describe(s.ImonAdc, "I-mon", "A", 1 / CurrentGainInUse());
  if (s.MuxAdc >= 0 && s.MuxAdc <= 15) {
    Describe(s.MuxAdc, ShowDebugItems ? "Mux" : "I-comp", ShowDebugItems ? "V" : "A", 1);
  }
}

void UpdateAdcMenu(DialogTypes::DialogRecord* dialog, int32_t item, bool disable) {
  if (dialog == nullptr) return;
  const SvTypes::SvStateRecord& s = SvTypes::State;
  Rename(*dialog, item, s.VmonAdc, "V-mon", !disable);
  Rename(*dialog, item, s.VcelAdc, "V-cel", !disable);
  Rename(*dialog, item, s.ImonAdc, "I-mon", !disable);
  if (s.MuxAdc >= 0 && s.MuxAdc <= 15) {
    if (ShowDebugItems) {
      Rename(*dialog, item, s.MuxAdc, "Mux", !disable);
    } else {
      Rename(*dialog, item, s.MuxAdc, "I-comp", !disable && s.CompControllerOn);
    }
  }
}

void UpdateDacMenu(DialogTypes::DialogRecord* dialog, int32_t item, bool disable) {
  const int32_t dac = SvTypes::State.StimDac;
  if (dialog == nullptr || !ValidDac(dac)) return;
  ModDialogUt::ChangeListText(*dialog, item, static_cast<int16_t>(dac + 1), "Stim");
  ModDialogUt::EnableItemInList(*dialog, item, static_cast<int16_t>(dac + 1), !disable);
}

void SetGain() { SvPanel::SetGain(SvTypes::State.Gain); }

// ---- operating states, clamp modes and the monitor loop ----

namespace {

ClockProc gClock = nullptr;
bool gActivating = false;  // ActivateMode runs (the amplifier layer calls back)

constexpr int32_t kItemHighVoltage = 58, kItemVC = 59, kItemCC = 60, kItemTune = 61, kItemClamp = 62,
                  kItemOff = 63, kItemVcelEnable = 75, kItemVcomp = 94, kItemZap = 195;
constexpr const char* kClampOffEngaged =
    "\"Clamp\" state cannot be set: \"CLAMP OFF\" button is engaged on Sivr90 amplifier.";

bool HighVoltageShown = false;

void Draw(int32_t item) { BravikQor9::DrawItem(item); }

void UpdateClampModes() {
  for (int32_t item : {kItemVC, kItemCC, kItemTune, kItemClamp, kItemOff}) Draw(item);
}

// The monitor's status word: the clamp's own input while the interface is
// open, else the word the monitor read last.
uint16_t StatusWord() {
  if (Vrl::Status() != 0) return SvPanel::ReadStatus();
  return static_cast<uint16_t>(StimBase::State.DigitalIn);
}

void ReadHighVoltageFlag(uint16_t status) {
  SvTypes::SvStateRecord& s = SvTypes::State;
  if (StimBase::State.NoHardware) {
    s.HighVoltage = (ModDialog::KeyDown() & 0x02) != 0;
    if (s.HighVoltage) s.VcelEnabled = false;
  } else {
    SvPanel::GetHighVoltage(status);
  }
  const double now = Now();
  if (s.HighVoltage) {
    NextEnableVcelTick = now + EnableVcelInterval;
    Draw(kItemVcelEnable);
    if (now >= NextHighVoltageTick) {
      HighVoltageShown = !HighVoltageShown;
      Draw(kItemHighVoltage);
      NextHighVoltageTick = now + 0.5;
      CheckForOpenInput();
    }
  } else {
    if (HighVoltageShown) {
      HighVoltageShown = false;
      Draw(kItemHighVoltage);
    }
    NextHighVoltageTick = 0;
  }
}

void ReEnableVcel() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  if (s.VcelEnabled || Now() < NextEnableVcelTick) return;
  Alert::Beep();
  SvPanel::EnableVcel();
  SvPanel::EnableVcomp();
  KdrlBoards::Wait(0.3);
  Draw(kItemVcelEnable);
  Draw(kItemVcomp);
}

void ReadActiveFlag(uint16_t status) {
  if (SvPanel::StandbyEngaged(status) && SvTypes::State.Active) {
    SetClampOff();
    TermIO::WriteAlertLine("\"CLAMP OFF\" button has been engaged on Sivr90 amplifier.");
  }
}

// The V-cel reading once, with the source switched to it.
double ReadOnce(int32_t source) {
  SvPanel::SetVCSource(source);
  SvPanel::Flush();
  return Vrl::ReadAdcReal(SvTypes::State.VcelAdc);
}

double Monitored() {
  const int32_t adc = SvTypes::State.VcelAdc;
  return adc >= 0 && adc < 16 ? StimBase::State.AdcValues[adc] : 0;
}

}  // namespace

void SetClockProc(ClockProc clock) { gClock = clock; }
double Now() { return gClock != nullptr ? gClock() : RealTime::GetTime(); }

bool GetTuneMode() { return IsTuneMode; }
bool GetClampMode() { return IsClampMode; }

void SetSaveMode(bool on) {
  SvPanel::SetSaveMode(on);
  if (on && !SvTypes::State.Active) {
    TermIO::WriteAlertLine(Strings::CStr::Z(kClampOffEngaged));
    SetClampOff();
  }
}

void SetTuneMode() {
  ResetOpenInputMode();
  Amplifier::HoldingOutput = false;
  StimBase::State.DigitalIn = 0;
  IsClampMode = false;
  IsTuneMode = true;
  SetSaveMode(true);
  if (SvTypes::State.Active) {
    ActivateMode(IsVoltageClamp, false);
    UpdateClampModes();
  }
}

void SetClampMode() {
  SvTypes::SvStateRecord& s = SvTypes::State;
  const bool wasOff = !IsTuneMode && !IsClampMode;
  ResetOpenInputMode();
  StoreTuneState();
  Amplifier::HoldingOutput = true;
  StimBase::State.DigitalIn = 0;
  IsClampMode = true;
  IsTuneMode = false;
  const double kept = s.ClampCtrlGain;
  if (wasOff) SvPanel::SetClampCtrlGain(SvScale::ClampCtrlMinGain);
  SetSaveMode(false);
  SvPanel::SetActive(true);
  s.ClampCtrlGain = kept;
  if (!s.Active) {
    SetClampOff();
    TermIO::WriteAlertLine(Strings::CStr::Z(kClampOffEngaged));
    return;
  }
  if (s.ClampMode == SvTypes::kVoltageClamp) {
    double mean = 0, rms = 0;
    ADMeasure::MeanAndRms(s.ImonAdc, 1e-3, 10, mean, rms);
    const int32_t imon = ValidAdc(Setup::Settings.CurrentIn) ? Setup::Settings.CurrentIn : 0;
    const double current = (mean - Digitizer::IO.Adc[imon].Offset) * Digitizer::IO.Adc[imon].Factor;
    if (current > AutoOffMax || current < AutoOffMin) {
      TermIO::WriteAlertLine("Current exceeds auto shutoff limit.");
      SetClampOff();
      return;
    }
  }
  ActivateMode(IsVoltageClamp, true);
  SvPanel::UpdateClampCtrlOffset();
  UpdateClampModes();
}

void SetClampOff() {
  ResetOpenInputMode();
  Amplifier::HoldingOutput = true;
  IsTuneMode = IsClampMode = false;
  SetSaveMode(false);
  SvPanel::SetActive(false);
  SetTrackResOff();
  UpdateClampModes();
  SvPanel::Flush();
}

void SetDefaultMode() {
  IsTuneMode = IsClampMode = IsVoltageClamp = false;
  SetTuneMode();
  Draw(kItemVC);
  Draw(kItemCC);
}

void SetRecMode(bool currentClamp) {
  if (currentClamp) {
    SetCCMode();
  } else {
    SetVCMode();
  }
}

void SetVCMode() { ActivateMode(true, true); }

void SetCCMode() {
  const bool clamped = IsClampMode && IsVoltageClamp;
  if (clamped) SetTuneMode();
  ActivateMode(false, false);
  if (clamped) SetClampMode();
}

void StoreTuneState() { StoreToTuneRecord(IsVoltageClamp ? VC_TuneState : CC_TuneState); }

void ActivateMode(bool voltageClamp, bool gradualGain) {
  SvTypes::SvStateRecord& s = SvTypes::State;
  StoreTuneState();
  IsVoltageClamp = voltageClamp;
  const uint8_t mode = voltageClamp ? SvTypes::kVoltageClamp : SvTypes::kCurrentClamp;
  if (s.SaveMode) {
    s.ClampMode = mode;
  } else {
    SvPanel::SetClampMode(mode);
  }
  ActivateTuneRecord(voltageClamp ? VC_TuneState : CC_TuneState, gradualGain);
  SoundOff();
  SetTrackResOff();
  SyncRecordingMode();
  if (!gActivating) {
    gActivating = true;
    AmplProcs::ActivateMode();
    gActivating = false;
  }
  UpdateSettings();
  for (int32_t item : {kItemZap, kItemVC, kItemCC}) Draw(item);
}

void ActivateTuneRecord(const SivrTuneRecord& r, bool gradualGain) {
  SvTypes::SvStateRecord& s = SvTypes::State;
  s.PClampCtrlOffset = r.PClampCtrlOffset;
  s.PIClampCtrlOffset = r.PIClampCtrlOffset;
  SvPanel::SetStimFilter(r.StimFilter);
  Amplifier::UpdateAdcAndDacValues();
  SetCurrFilter(SvPanel::IcelFilterToBandwidth(r.IcelFilter));
  if (s.SaveMode) {
    s.ClampCtrlTau = r.ClampCtrlTau;
    s.ClampCtrlMode = r.ClampCtrlMode;
    s.ClampCtrlGain = r.ClampCtrlGain;
  } else {
    SvPanel::SetClampCtrlTau(r.ClampCtrlTau);
    SvPanel::SetClampCtrlMode(r.ClampCtrlMode);
    if (gradualGain) {
      SetClampCtrlGainGradually(r.ClampCtrlGain);
    } else {
      SvPanel::SetClampCtrlGain(r.ClampCtrlGain);
    }
    SvPanel::UpdateClampCtrlOffset();
  }
  for (int32_t item : {135, 192, 77, 76, 81}) Draw(item);
}

void SetClampCtrlGainGradually(double target) {
  if (std::isnan(target)) target = 0;
  double g = std::max(SvTypes::State.HwClampCtrlGain, SvScale::ClampCtrlMinGain);
  if (!(g > 0) || !std::isfinite(g)) g = 1;
  for (int32_t step = 0; step < kMaxGainSteps; ++step) {
    g *= 2;
    if (target <= g) break;
    SvPanel::SetClampCtrlGain(g);
    KdrlBoards::Wait(1e-3);
  }
  SvPanel::SetClampCtrlGain(target);
  SvPanel::Flush();
}

void SyncRecordingMode() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  if (IsVoltageClamp) {
    StimBase::State.RecordingMode = Amplifier::kWholeCell;
    StimBase::State.Holding = s.VHold;
  } else {
    StimBase::State.RecordingMode = Amplifier::kCClamp;
    StimBase::State.Holding = s.IHold / 1e-9;
  }
  StimBase::State.HoldingSent = StimBase::State.Holding;
}

void SetCurrFilter(double hertz) {
  SvPanel::SetIcelBandwidth(hertz);
  Amplifier::UpdateAdcAndDacValues();
  Draw(192);
}

bool SwitchToSaveMode(bool& previous) {
  previous = SvTypes::State.SaveMode;
  if (!IsClampMode && !IsTuneMode) {
    TermIO::WriteAlertLine("Cannot measure: neither in \"Clamp\" nor \"Tune\" mode.");
    return false;
  }
  if (previous) return true;
  SetSaveMode(true);
  return SvTypes::State.Active;
}

void RevertFromSaveMode(bool previous) {
  SetSaveMode(previous);
  SvPanel::Flush();
}

void SetTrackResOff() {
  if (!BravikQor9::WindowExists) return;
  for (int32_t item : {72, 66, 90}) {
    if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(Qor9Base::Dialog, item)) DialogTypes::StoreReal(*it, 0);
    Draw(item);
  }
}

void SoundOff() {
  SoundMode = 0;
  ModSound::Off();
  for (int32_t item : {111, 218, 215}) Draw(item);
}

void CheckForOpenInput() {
  if (!SivrAlert::DoCheck() || OpenInputState.Active) return;
  SvTypes::SvStateRecord& s = SvTypes::State;
  double a = 0, b = 0;
  if (s.CompCtrlMode == 0) {
    if (s.VCSource == 1 && Vrl::Status() != 0) {
      b = ReadOnce(0);
      SvPanel::SetVCSource(1);
    } else {
      b = Monitored();
    }
  } else if (s.VCSource == 1) {
    b = Vrl::Status() != 0 ? ReadOnce(0) : Monitored();
    a = Monitored();
    SvPanel::SetVCSource(1);
  } else {
    b = Monitored();
    a = Vrl::Status() != 0 ? ReadOnce(1) : 0;
    SvPanel::SetVCSource(0);
  }
  const double scale = VcelScale();
  bool open = std::fabs(b * scale) >= kOpenInputVolts || std::fabs(a * scale) >= kOpenInputVolts;
  if (StimBase::State.NoHardware) open = (ModDialog::KeyDown() & 0x10) != 0;
  if (!open) return;
  const double now = Now();
  if (OpenInputState.FirstDetected == 0) {
    OpenInputState.FirstDetected = now;
  } else if (now - OpenInputState.FirstDetected >= kOpenInputSeconds) {
    SetOpenInputMode();
  }
}

void SetOpenInputMode() {
  SivrOpenInputRecord& o = OpenInputState;
  if (o.Active) return;
  SvTypes::SvStateRecord& s = SvTypes::State;
  o.Active = true;
  o.SavedClampCtrlGain = s.ClampCtrlGain;
  o.SavedClampCtrlMode = s.ClampCtrlMode;
  o.SavedCompCtrlGain = s.CompCtrlGain;
  o.SavedCompCtrlMode = s.CompCtrlMode;
  SvPanel::SetClampCtrlMode(0);
  SvPanel::SetClampCtrlGain(SvScale::ClampCtrlMinGain);
  SvPanel::SetCompCtrlGain(SvScale::CompCtrlMinGain);
  if (s.CompCtrlMode != 0) SvPanel::SetCompCtrlMode(1);
  SvPanel::Flush();
  SivrAlert::Show();
  for (int32_t item : {76, 77, 81}) Draw(item);
}

void ResetOpenInputMode() {
  SivrOpenInputRecord& o = OpenInputState;
  if (!o.Active) return;
  o.Active = false;
  o.FirstDetected = 0;
  SvPanel::SetClampCtrlMode(o.SavedClampCtrlMode);
  SvPanel::SetClampCtrlGain(o.SavedClampCtrlGain);
  SvPanel::SetCompCtrlGain(o.SavedCompCtrlGain);
  if (SvTypes::State.CompCtrlMode != 0) SvPanel::SetCompCtrlMode(o.SavedCompCtrlMode);
  SvPanel::Flush();
  SivrAlert::Hide();
  for (int32_t item : {76, 77, 81}) Draw(item);
}

void MonitorLoop() {
  const uint16_t status = StatusWord();
  ReadHighVoltageFlag(status);
  ReEnableVcel();
  ReadActiveFlag(status);
}

bool FillState(int32_t seriesNumber) {
  AmplTree::AmplSeriesRecord* series = AmplTree::GetSeries(seriesNumber);
  if (series == nullptr) return false;
  auto* node = static_cast<AmplTree::AmplStateRecord*>(Tree::Get(series, 1));
  if (node == nullptr) return false;
  SvStateFile::StateToFile(SvTypes::State, node->State.Bytes);
  node->Kind = 1;
  return true;
}

bool IsStateRec(const void* block) { return SvStateFile::Is_Sv_State(static_cast<const uint8_t*>(block)); }

bool FileToState(const uint8_t* block, SvTypes::SvStateRecord& record, bool swapped) {
  return SvStateFile::FileToState(block, record, swapped);
}

void StateToFile(const SvTypes::SvStateRecord& record, uint8_t* block) { SvStateFile::StateToFile(record, block); }

void InitAllModules() {
  EnableVcelInterval = 5;
  SoundHz_Pro_mV = 1000;
  TrackInterval = 0.5;
  AutoOffMin = -1e-5;
  AutoOffMax = 1e-5;
  IsClampMode = IsTuneMode = IsVoltageClamp = false;
  VC_TuneState = CC_TuneState = SivrTuneRecord{};
  OpenInputState = SivrOpenInputRecord{};
  NextHighVoltageTick = NextEnableVcelTick = NextMeasureResTick = 0;
  SoundMode = 0;
  ShowDebugItems = false;
  ShiftFactor = -5e-6;
  LeakFactor = 1;
  TCAmp1Value = 0;
  TCTau1Value = 0.001;
  TCAmp2Value = 0;
  TCTau2Value = 0.01;
  HardLeakComp_OldMux = 0;
  HardLeakComp_OldTestStim = 4;
  ClearMenu();
  SivrAlert::InitModule();
  SvInit::InitAllModules();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  SvInit::ModuleInit();
  SvPanel::ModuleInit();
  SvStateFile::ModuleInit();
  AmplTree::ModuleInit();
  GLP::ModuleInit();
  TextFile::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace SivrDialog
