// SivrDialog: see SivrDialog.h.
#include "amplifier/others/SivrDialog.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/others/SvInit.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvStateFile.h"
#include "amplifier/q9core/QorInit.h"
#include "base/GLP.h"
#include "base/TextFile.h"
#include "config/Setup.h"
#include "files/AmplTree.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "standins/SivrDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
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
