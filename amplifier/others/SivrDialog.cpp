// SivrDialog: see SivrDialog.h.
#include "amplifier/others/SivrDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/SivrCalls.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/others/SvAutoCalib.h"
#include "amplifier/others/SvInit.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/control/SvStateFile.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/others/QorInit.h"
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
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/others/SivrAlert.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "amplifier/others/SvLeakComp.h"
#include "records/Stim.h"
#include "records/StimDecode.h"
#include "records/Vivero.h"
#include "stimulus/PgfBase.h"
#include "amplifier/others/SvMeasure.h"
#include "amplifier/others/SvProtocol.h"
#include "amplifier/others/SvEEPROM.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMenus.h"
#include "amplifier/control/ShowAmplifierCalls.h"
#include "amplifier/q9window/BravikFillQ7.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "amplifier/q9window/BravikQ9Init.h"
#include "base/Decode.h"
#include "base/Encode.h"
#include "base/TellTaleFile.h"
#include "config/SetupFile.h"
#include "config/SetupProcs.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/windows/ModMenus.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/ModSound.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace SivrDialog {

// Seconds that have to pass after the last monitor pass that saw high voltage before ReEnableVcel
// switches V-cel on again. The settings file and the menu can change it.
double EnableVcelInterval = 5;
// Pitch per millivolt for the two voltage sounds. SoundPitch multiplies it by 1000 and by the
// reading in volts, so a reading of 0.01 V at the default of 1000 gives 10000 Hz.
double SoundHz_Pro_mV = 1000;
// Seconds from the end of one round of tracked resistance measurements to the start of the next.
double TrackInterval = 0.5;
// Current limits in amperes, here -10 to +10 µA. EnterClamp compares the measured current with
// them in voltage clamp and switches the clamp off outside them; a current equal to a limit still
// passes.
double AutoOffMin = -1e-5, AutoOffMax = 1e-5;
// At most one of IsClampMode and IsTuneMode is set, and both clear means Off. IsVoltageClamp is
// independent of them: it tells voltage from current clamp and also selects which tune record is
// in use.
bool IsClampMode = false, IsTuneMode = false, IsVoltageClamp = false;
// Filter and controller settings kept apart for voltage and current clamp. ActivateMode saves the
// state into the record of the mode it leaves and loads the record of the mode it enters.
SivrTuneRecord VC_TuneState{}, CC_TuneState{};
// While Active is set this holds the user's controller settings and the state holds the reduced
// ones. FirstDetected is the time of the first detection, with 0 meaning that there was none yet.
SivrOpenInputRecord OpenInputState{};
// Due times on the clock of Now(). A value of 0 lies in the past, so the action it delays is due
// at the next monitor pass.
double NextHighVoltageTick = 0, NextEnableVcelTick = 0, NextMeasureResTick = 0;
uint8_t SoundMode = 0;
bool ShowSound = false;
// Switches more than the layout: it also decides how the multiplexer input is named and scaled,
// which test modes the lists offer and which report ListState writes.
bool ShowDebugItems = false;
int32_t ItemYOffset = 0;
// The shift is in seconds, and its drag item shows microseconds, so the default appears as -5.
// Both values go into the leak waveform that CopyLeakDataToStimBufferOfLeakDac builds.
double ShiftFactor = -5e-6, LeakFactor = 1;
double TCAmp1Value = 0, TCTau1Value = 0.001, TCAmp2Value = 0, TCTau2Value = 0.01;
// The multiplexer channel and test-stimulus mode to return to once the leak pulses, or the test-DA
// stimulation, are over.
uint8_t HardLeakComp_OldMux = 0, HardLeakComp_OldTestStim = 4;

namespace {

// Factor on V-cel readings while V-cel is not enabled: a raw 0.1 V then counts as 1.5 V.
constexpr int32_t kVcelDisabledScale = 15;

void CountInRange(int16_t& count) {
  // A count outside the range is replaced by the default and not moved to the nearer limit, so a
  // damaged entry never turns into the longest allowed measurement.
  if (count < kMinCycleCount || count > kMaxCycleCount) count = kDefaultCycleCount;
}

// The electrode measurements' step currents and cycle lengths from the
// settings file: a value the parameter dialog would refuse (or no number)
// falls back to the default, so that a stray value can neither drive the
// cell with a large current nor stretch one measurement over minutes.
void RealInRange(double& value, double low, double high, double fallback) {
  // The test is negated on purpose: comparisons with NaN are false, so asking for value < low or
  // value > high would let a NaN through, while this form replaces it.
  if (!(value >= low && value <= high)) value = fallback;
}

bool Quitting() { return StimBase::State.ProgramStatus >= StimBase::StatusQuit || MacEnv::Terminated; }

// Runs the device start-up with both flags off. The message buffer is needed by the call only;
// neither the text nor the result is passed on.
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
    // The start-up runs only after the number check has passed, so when the check fails its own
    // message is the one the alert shows. The buffer is made anew in each pass and carries nothing
    // over from an earlier try.
    if (CheckDeviceNumber(deviceNumber, message, otherFound) &&
        SvInit::InitDevice(true, true, message) == SvInit::kOk)
      break;
    const bool glp = GLP::Enforce;
    // With GLP enforced the second button gets no text, so neither another unit nor work without
    // the amplifier is offered. Otherwise its meaning depends on otherFound, which is why button 2
    // is tested twice below.
    const char* second = glp ? "" : otherFound ? "Use Last Found" : "Continue";
    const int32_t button = Alert::Choice(Strings::CStr::Z(message), Strings::CStr::Z(exitAllowed ? "Exit" : ""),
                                         Strings::CStr::Z(second), "Repeat", glp ? 0 : 3);
    // Nobody could answer (an unattended start): repeating would only fail
    // and ask again for ever, and another unit is not taken unasked; the
    // start goes on without the amplifier.
    if (Alert::ChoiceDefaulted) {
      noAmplifier = true;
      Shutdown();
      break;
    }
    // A retry asked for while the program quits is not taken: the start-up
    // would run again under the stop and ask once more. The program goes on
    // to its end without the amplifier.
    if (button == 3 && Quitting()) {
      noAmplifier = true;
      Shutdown();
      break;
    }
    if (button == 3) {
      MacEnv::UpdateLogo();
      continue;
    }
    if (button == 2 && otherFound) {
      // The number is emptied so that the next pass no longer asks for the refused unit. Once the
      // check passes, CheckDeviceNumber writes the serial number of the unit in use back into this
      // string.
      deviceNumber.p[0] = 0;
      continue;
    }
    if (button == 2 || button == 0) {  // 0: the alert could not be opened
      noAmplifier = true;
      Shutdown();
      break;
    }
    // What remains is the first button, "Exit". Both flags are set, so the state is still filled
    // by InitWithoutHardware below before the caller acts on quit.
    quit = true;
    noAmplifier = true;
    break;
  }
  if (noAmplifier) {
    InitWithoutHardware();
  } else {
    char line[64] = "Calibration date of ";
    // The name field is copied as raw bytes into a buffer one byte longer, whose zero fill ends
    // the string even when the name takes up the whole field.
    char name[sizeof SvTypes::State.AmplName + 1] = {};
    std::memcpy(name, SvTypes::State.AmplName, sizeof SvTypes::State.AmplName);
    Strings::Concat(line, Strings::CStr::Z(name));
    TermIO::WriteString(line);
    // Continues the line just written with the date or the reason it is missing, so it has to
    // stand between WriteString and WriteLn.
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
  // A real that holds NAN or INF keeps its default (a resistance limit of
  // INF would accept every measurement, an interval of INF never comes).
  // The step currents and cycle lengths have a range of their own below,
  // which gives the default to a value outside it and to no number.
  using SetupFile::ProcessFiniteReal;
  ProcessFiniteReal("Ampl_MinRcelValue", SvPanel::MinRcelValue);
  ProcessFiniteReal("Ampl_MaxRcelValue", SvPanel::MaxRcelValue);
  ProcessFiniteReal("Ampl_MinRpelValue", SvPanel::MinRpelValue);
  ProcessFiniteReal("Ampl_MaxRpelValue", SvPanel::MaxRpelValue);
  ProcessFiniteReal("Ampl_MinRcompValue", SvPanel::MinRcompValue);
  ProcessFiniteReal("Ampl_MaxRcompValue", SvPanel::MaxRcompValue);
  ProcessFiniteReal("Ampl_EnableVcelInterval", EnableVcelInterval);
  ProcessLongReal("Ampl_RcelStepCurrent", SvPanel::RcelStepCurrent);
  ProcessLongReal("Ampl_RcelCycleLength", SvPanel::RcelCycleLength);
  ProcessInt16("Ampl_RcelCycleCount", SvPanel::RcelCycleCount);
  ProcessLongReal("Ampl_RcompStepCurrent", SvPanel::RcompStepCurrent);
  ProcessLongReal("Ampl_RcompCycleLength", SvPanel::RcompCycleLength);
  ProcessInt16("Ampl_RcompCycleCount", SvPanel::RcompCycleCount);
  ProcessFiniteReal("Ampl_SoundHz_Pro_mV", SoundHz_Pro_mV);
  // Checked for direction 0 only, after the entries have been processed. A step current of 0 is
  // accepted; a negative one, one above the maximum or a NaN becomes the default.
  if (direction == 0) {
    CountInRange(SvPanel::RcelCycleCount);
    CountInRange(SvPanel::RcompCycleCount);
    RealInRange(SvPanel::RcelStepCurrent, 0, kMaxStepCurrent, kDefaultStepCurrent);
    RealInRange(SvPanel::RcompStepCurrent, 0, kMaxStepCurrent, kDefaultStepCurrent);
    RealInRange(SvPanel::RcelCycleLength, kMinCycleLength, kMaxCycleLength, kDefaultCycleLength);
    RealInRange(SvPanel::RcompCycleLength, kMinCycleLength, kMaxCycleLength, kDefaultCycleLength);
  }
}

// Checks the unit's number before the interface is opened. With the interface already open, or
// with a board other than the Mdk88, there is nothing to compare and the answer is TRUE. On a
// refusal the message is filled for the caller's alert.
bool CheckDeviceNumber(Strings::Str deviceNumber, Strings::Str message, bool& otherDeviceFound) {
  otherDeviceFound = false;
  if (Vrl::Status() != 0 || Vrl::GetBoardType() != VrlBase::kMdk88) return true;
  // Under GLP a unit must be named beforehand, so an empty number is refused here instead of being
  // filled in from whichever unit is connected.
  if (deviceNumber.p[0] == 0 && GLP::Enforce) {
    Strings::Assign(message, "Mdk 8+8 error: Undefined Device Serial Number.");
    return false;
  }
  char text[200] = "";
  const int32_t code = Mdk88Interface::CheckDeviceNumber(deviceNumber, text);
  if (code != 0) {
    // Of the failure codes only -9 sets this flag, and it is what lets the life check offer "Use
    // Last Found".
    otherDeviceFound = code == -9;
    Strings::Assign(message, "Mdk 8+8 error: ");
    Strings::Concat(message, Strings::CStr::Z(text));
    return false;
  }
  // On success the caller's string is overwritten with the serial number of unit 0, so an empty
  // number comes back filled.
  Mdk88Interface::GetUnitSerialNumber(0, deviceNumber);
  return true;
}

// Completes a line the caller has begun and leaves the line end to the caller. FALSE means that
// the date is missing or was found too old, and the caller then warns the user.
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
  // The age is looked at only with GLP::Check set and GLP::Enforce clear; otherwise a date that is
  // present counts as current. CheckExpiration also supplies the age in days for the text below.
  if (!GLP::Check || GLP::Enforce || GLP::CheckExpiration(date, days)) return true;
  char text[128];
  std::snprintf(text, sizeof text, ", too old - is %ld days old, max. is %ld days.", std::lround(days),
                std::lround(GLP::CalibExpiry));
  TermIO::WriteString(text);
  return false;
}

// Takes one of three ways: shut down and start without hardware, run the life check, or start
// without hardware because the user declined the question. Only the life check writes noAmplifier
// and quit, so the caller has to give both a value beforehand.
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
  // Read from the state after whichever start-up ran, so the settings describe the interface and
  // version now assumed, with or without hardware.
  Setup::Settings.ADBoard = s.InterfaceKind;
  Setup::Settings.AmplVersion = s.Version;
  Setup::Settings.CurrentIn = s.ImonAdc;
  NextHighVoltageTick = 0;
  NextEnableVcelTick = 0;
  SetTrackResOff();
  SyncRecordingMode();
}

void FinishInitialization() {
  // Without the interface the unit of the last run is assumed: a second
  // unit recorded then doubles the channels.
  const Setup::SettingsRecord& c = Setup::Settings;
  // The stored second serial number counts only when settings were saved before and the amplifier
  // choice is 0 now as in the last run; for another choice it would describe a different
  // amplifier.
  if (Vrl::Status() == 0 && !c.Header.NeverStored && c.ActiveAmpl == 0 && c.ActiveAmpl == c.OldAmpl &&
      AmplSettings::Section.SerialNumber2[0] != 0) {
    VrlBase::NumberDacChannels = 8;
    VrlBase::NumberAdcChannels = 16;
  }
  Strings::Assign(StimBase::State.AmplifierName, "Sivr90 Amplifier");
}

void Shutdown() {
  // The panel is shut down only while the Sivr is the program's amplifier, but the alert window
  // goes in either case.
  if (StimBase::State.AmplifierKind == Amplifier::kSivr) SvPanel::Shutdown();
  SivrAlert::Shutdown();
}

double GetMultiplier() { return 1.0; }

// The factor depends on whether V-cel is enabled, so code that keeps it, as the digitizer's
// channel entry does, has to fetch it again after V-cel is switched.
double VcelScale() { return SvTypes::State.VcelEnabled ? 1 : kVcelDisabledScale; }

// Does more than read: it also refreshes the scaling of the V-cel channel, so that samples of this
// input and the returned value use the same factor. Without a valid channel the result is 0.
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

// Bounds for the tables of 16 inputs and 8 outputs. The channel numbers come from the amplifier
// state and are tested before they index the settings or the digitizer.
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
  // The reciprocal is tested as well as the scale, because a tiny scale would give infinity. For
  // example 0.1 gives 10; for 0 the earlier VCStimScale stays.
  if (s.StimDacScale != 0 && std::isfinite(1 / s.StimDacScale)) Amp().VCStimScale = 1 / s.StimDacScale;
  Amp().CCStimScale = 1e-9 * SvScale::Scale.IholdShunt;
  Amp().VmonInScale = s.VmonScale;
}

// Writes the same factor and offset to the live digitizer channel and to its settings entry, so
// that the two agree. The offset is in volts at the input and is added to a reading before the
// factor is applied.
void SetAdc(int32_t n, double factor, double offset) {
  if (!ValidAdc(n)) return;
  Digitizer::IO.Adc[n].Factor = factor;
  Digitizer::IO.Adc[n].Offset = offset;
  Setup::ParamDescriptor& p = Setup::Settings.AdcTheo[n];
  p.LastValue = p.Value = factor;
  p.Offset = offset;
}

// Changes the settings entry only and puts its offset back to 0; the live channel keeps its own
// values. A channel number outside the table is ignored.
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
  // List entries count from 1 and channels from 0, so channel 3 is entry 4.
  ModDialogUt::ChangeListText(d, item, static_cast<int16_t>(channel + 1), Strings::CStr::Z(name));
  ModDialogUt::EnableItemInList(d, item, static_cast<int16_t>(channel + 1), enable);
}

}  // namespace

// Copies the values the state holds for the user, not the gain the hardware runs at. In save mode
// the two can differ, and it is the user's gain that has to survive a change of mode.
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
  // The stored channel assignment is replaced only for a default configuration or another
  // amplifier version. The scales and both tune records below are refreshed in either case.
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
  // Callers divide by the result, so the gain must be non-zero, finite and have a finite
  // reciprocal. If it fails, the nominal gain of the selected step is used and the user is told on
  // the alert line.
  if (s.IcelGain != 0 && std::isfinite(s.IcelGain) && std::isfinite(1 / s.IcelGain)) return s.IcelGain;
  int16_t units = 0;
  double nominal = 0;
  SvPanel::IcelGainToUnits(s.Gain, units, nominal);
  TermIO::WriteAlertLine("Sivr90: the current gain is not calibrated, the nominal gain is used.");
  return nominal;
}

// Recomputes the live scaling from the state and the calibration. Call it after a change of gain,
// filter, clamp mode or offset, since the digitizer keeps the factors of the last call.
void UpdateAdcAndDacValues() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  const SvTypes::SvScaleRecord& cal = SvScale::Scale;
  CopyChannels();
  CopyScales();
  // Limits the index into the calibration tables: a gain number beyond the last step uses the
  // entry of the last step.
  const int32_t g = s.Gain < SvTypes::kIcelGains ? s.Gain : SvTypes::kIcelGains - 1;
  const bool invert = StimBase::State.CurrentSign;
  // One sign serves the current, V-mon and the stimulus, so inverting the current convention turns
  // command and readings together. V-cel keeps its sign.
  const double sign = invert ? -1 : 1;
  const double shunt = SvScale::CelShuntResistor != 0 ? SvScale::CelShuntResistor : 1;
  // The offset is the negated sum of the amplifier's offset and the filter's offset scaled by gain
  // over shunt. With 0.01 V, a filter offset of 0.002 and a ratio of 2 it is -0.01 - 0.004 =
  // -0.014.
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
    // The output's offset is kept in DAC units, unlike the input offsets, which are volts. The
    // state's offset is therefore first scaled to volts and then converted for this DAC.
    const int32_t units = Vrl::VoltsToDacUnits(s.StimDac, volts);
    Digitizer::DigitizerChannel& stim = Digitizer::IO.Dac[s.StimDac];
    stim.Factor = sign * s.StimDacScale * (cc ? Amp().CCStimScale : 1);
    stim.Offset = units;
    Setup::Settings.DacTheo[s.StimDac].Factor = stim.Factor;
    Setup::Settings.DacTheo[s.StimDac].Offset = stim.Offset;
  }
  if (s.MuxAdc >= 0 && s.MuxAdc <= 15) {
    const bool service = ShowDebugItems;
    // As a service input the multiplexer reads volts. Otherwise it reads the compensation current,
    // volts divided by the shunt: with 1000 Ohm, 1 V means 1 mA.
    const double factor = service ? cal.MuxGain : 1 / SvScale::CompShuntResistor;
    SetAdc(s.MuxAdc, factor, -cal.MuxOffset);
    Strings::Assign(Digitizer::IO.Adc[s.MuxAdc].Name, Strings::CStr::Z(service ? "Mux" : "I-comp"));
    Strings::Assign(Digitizer::IO.Adc[s.MuxAdc].Unit, Strings::CStr::Z(service ? "V" : "A"));
  }
}

// Writes the descriptions of the channels into the settings. UpdateAdcAndDacValues writes some of
// the same entries, so the later call decides: after this one their offsets are 0.
void UpdateSettings() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  Amp().VmonInScale = s.VmonScale;
  CopyChannels();
  // A V-mon scale of 0 would divide by zero, so the factor is then 1. The stimulus output uses the
  // same reciprocal as V-mon.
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
      // The compensation current is offered only with the compensation controller present, even
      // when the rest of the menu is enabled.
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

// The blink phase drawn last, not the high-voltage state itself. ReadHighVoltageFlag inverts it to
// blink and uses it to see whether a lit indicator has to be cleared.
bool HighVoltageShown = false;

void Draw(int32_t item) { BravikQor9::DrawItem(item); }
void EnableItem(int32_t item, bool on);

// The HV indicator shows the blink state it is drawn with.
void ShowHighVoltage(bool on) {
  HighVoltageShown = on;
  if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(Qor9Base::Dialog, kItemHighVoltage))
    (void)DialogTypes::StoreReal(*it, on ? 1 : 0);  // a whole number into the item's own value: it cannot be refused
  Draw(kItemHighVoltage);
}

void UpdateClampModes() {
  for (int32_t item : {kItemVC, kItemCC, kItemTune, kItemClamp, kItemOff}) Draw(item);
}

// The monitor's status word: the clamp's own input while the interface is
// open, else the word the monitor read last. FALSE when the read was refused
// (reported by the front).
bool StatusWord(uint16_t& word) {
  if (Vrl::Status() != 0) return SvPanel::ReadStatus(word);
  word = static_cast<uint16_t>(StimBase::State.DigitalIn);
  return true;
}

// Updates the high-voltage state, keeps V-cel's re-enable time moving while it lasts and drives
// the blinking indicator. Without hardware a modifier key plays the part of the high voltage, so
// the sequence can be tried out.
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
    // Pushed forward on each pass with high voltage, so the delay counts from the last such pass:
    // seen last at 20 s with the interval of 5 s, V-cel may return from 25 s on.
    NextEnableVcelTick = now + EnableVcelInterval;
    Draw(kItemVcelEnable);
    // Half a second paces two things: the blinking and the open-input check. From this loop the
    // check therefore runs only while high voltage is present, and not on every pass.
    if (now >= NextHighVoltageTick) {
      ShowHighVoltage(!HighVoltageShown);
      NextHighVoltageTick = now + 0.5;
      CheckForOpenInput();
    }
  } else {
    if (HighVoltageShown) ShowHighVoltage(false);
    NextHighVoltageTick = 0;
  }
}

// Switches V-cel and V-comp on once the delay set by ReadHighVoltageFlag has run out. It returns
// at once while V-cel is enabled; otherwise it beeps and holds up the monitor loop for the 0.3 s
// wait.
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
  // Acts only while the state still counts as active. Once it does not, an engaged button is not
  // reported again on each monitor pass.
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

// The value the monitor read last, taken without touching the amplifier. It belongs to the source
// that was selected at that time.
double Monitored() {
  const int32_t adc = SvTypes::State.VcelAdc;
  return adc >= 0 && adc < 16 ? StimBase::State.AdcValues[adc] : 0;
}

}  // namespace

// Replaces the time source of the due times in this module; null returns to real time. Times
// already noted are not converted, so change the clock before the monitor runs.
void SetClockProc(ClockProc clock) { gClock = clock; }
double Now() { return gClock != nullptr ? gClock() : RealTime::GetTime(); }

bool GetTuneMode() { return IsTuneMode; }
bool GetClampMode() { return IsClampMode; }

// Entering save mode can show that the clamp is not active, and the mode then falls to Off.
// SetClampOff calls back here with FALSE, which skips this branch, so the two do not call each
// other without end.
void SetSaveMode(bool on) {
  SvPanel::SetSaveMode(on);
  if (on && !SvTypes::State.Active) {
    TermIO::WriteAlertLine(Strings::CStr::Z(kClampOffEngaged));
    SetClampOff();
  }
}

namespace {

// Tune, and Clamp, as the buttons enter them; a clamp-mode change that
// passes through them keeps open-input mode (the electrode is still out).
void EnterTune(bool leaveOpenInput) {
  if (leaveOpenInput) ResetOpenInputMode();
  Amplifier::HoldingOutput = false;
  StimBase::State.DigitalIn = 0;
  IsClampMode = false;
  IsTuneMode = true;
  SetSaveMode(true);
  // SetSaveMode may just have fallen back to Off and cleared IsTuneMode, so the tune record is
  // activated only when the amplifier is active. The gain is not raised in steps because save mode
  // keeps it as a value only.
  if (SvTypes::State.Active) {
    ActivateMode(IsVoltageClamp, false);
    UpdateClampModes();
  }
}

void EnterClamp(bool leaveOpenInput) {
  SvTypes::SvStateRecord& s = SvTypes::State;
  // Read before the flags below change. Coming from Off, the controller has to start at its least
  // gain.
  const bool wasOff = !IsTuneMode && !IsClampMode;
  // Out of open-input mode the controller runs at its least gain, as after Off.
  const bool leastGain = wasOff || (leaveOpenInput && OpenInputState.Active);
  if (leaveOpenInput) ResetOpenInputMode();
  // Saves the user's settings before the gain is lowered for the switch-on.
  StoreTuneState();
  Amplifier::HoldingOutput = true;
  StimBase::State.DigitalIn = 0;
  IsClampMode = true;
  IsTuneMode = false;
  // SetClampCtrlGain is given the least gain for the switch-on, so the user's gain is set aside
  // and put back afterwards. Otherwise ActivateMode would store the least gain in the tune record
  // as the user's choice.
  const double kept = s.ClampCtrlGain;
  if (leastGain) SvPanel::SetClampCtrlGain(SvScale::ClampCtrlMinGain);
  SetSaveMode(false);
  SvPanel::SetActive(true);
  s.ClampCtrlGain = kept;
  // The button on the amplifier overrides the program: if the clamp did not become active, the
  // mode goes to Off and the alert line says why.
  if (!s.Active) {
    SetClampOff();
    TermIO::WriteAlertLine(Strings::CStr::Z(kClampOffEngaged));
    return;
  }
  // A current is checked in voltage clamp before the gain rises. With a mean of 0.61 V, an offset
  // of -0.01 V and 2e-5 A per volt the current is 12 µA, above the default limit of 10 µA, and the
  // clamp goes off.
  if (s.ClampMode == SvTypes::kVoltageClamp) {
    double mean = 0, rms = 0;
    ADMeasure::MeanAndRms(s.ImonAdc, 1e-3, 10, mean, rms);
    const int32_t imon = ValidAdc(Setup::Settings.CurrentIn) ? Setup::Settings.CurrentIn : 0;
    // The I-mon entry's offset is the negated amplifier offset (the reading
    // at zero current): it is added to the reading, as for every sample.
    const double current = (mean + Digitizer::IO.Adc[imon].Offset) * Digitizer::IO.Adc[imon].Factor;
    if (current > AutoOffMax || current < AutoOffMin) {
      TermIO::WriteAlertLine("Current exceeds auto shutoff limit.");
      SetClampOff();
      return;
    }
  }
  // Raises the gain in steps, now that the current has been accepted. ActivateMode is called with
  // the same kind of clamp, so it stores and reloads the same record.
  ActivateMode(IsVoltageClamp, true);
  SvPanel::UpdateClampCtrlOffset();
  UpdateClampModes();
}

}  // namespace

void SetTuneMode() { EnterTune(true); }
void SetClampMode() { EnterClamp(true); }

void SetClampOff() {
  // Comes first so that the user's controller settings are back in the state, and the alert is
  // hidden, before the clamp is switched off.
  ResetOpenInputMode();
  Amplifier::HoldingOutput = true;
  IsTuneMode = IsClampMode = false;
  SetSaveMode(false);
  SvPanel::SetActive(false);
  SetTrackResOff();
  UpdateClampModes();
  SvPanel::Flush();
}

// The starting point is Tune in current clamp. The flags are cleared first, so the activation
// stores into and loads from the current-clamp record.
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

// Leaving a running voltage clamp goes through Tune, so that the kind of clamp changes in save
// mode; Clamp is then entered again with its own checks. From Tune or Off the change is made
// directly.
void SetCCMode() {
  const bool clamped = IsClampMode && IsVoltageClamp;
  if (clamped) EnterTune(false);
  ActivateMode(false, false);
  if (clamped) EnterClamp(false);
}

void StoreTuneState() {
  // IsVoltageClamp selects the record, so this has to run before the flag changes. Afterwards the
  // settings would land in the record of the other kind of clamp.
  SivrTuneRecord& r = IsVoltageClamp ? VC_TuneState : CC_TuneState;
  StoreToTuneRecord(r);
  // In open-input mode the state holds the safe controller setting; the
  // user's own is the one saved when the mode began.
  if (OpenInputState.Active) {
    r.ClampCtrlGain = OpenInputState.SavedClampCtrlGain;
    r.ClampCtrlMode = OpenInputState.SavedClampCtrlMode;
  }
}

// Stores the outgoing tune record, changes the kind of clamp and loads the incoming record. Sound
// and resistance tracking stop, and the program's recording mode and holding follow the new kind.
// The order matters because the record is chosen by IsVoltageClamp.
void ActivateMode(bool voltageClamp, bool gradualGain) {
  SvTypes::SvStateRecord& s = SvTypes::State;
  StoreTuneState();
  IsVoltageClamp = voltageClamp;
  const uint8_t mode = voltageClamp ? SvTypes::kVoltageClamp : SvTypes::kCurrentClamp;
  // In save mode the new kind is only noted in the state; the panel call is made when the
  // controller is in use.
  if (s.SaveMode) {
    s.ClampMode = mode;
  } else {
    SvPanel::SetClampMode(mode);
  }
  ActivateTuneRecord(voltageClamp ? VC_TuneState : CC_TuneState, gradualGain);
  SoundOff();
  SetTrackResOff();
  SyncRecordingMode();
  // The amplifier layer may call back into this function. The flag stops a second round there,
  // while the steps on either side are still carried out.
  if (!gActivating) {
    gActivating = true;
    AmplProcs::ActivateMode();
    gActivating = false;
  }
  UpdateSettings();
  // The two-electrode clamp has no on-cell mode: a Zap item would be for the
  // cell in voltage clamp (the common layout leaves the Zap row out here).
  EnableItem(kItemZap,
             StimBase::State.RecordingMode == Amplifier::kWholeCell || !AmplSettings::Config.ZapOnCellOnly);
  // typed values go to the holding item of the new clamp
  if (BravikQor9::WindowExists) Qor9Base::Dialog.editItem = static_cast<int16_t>(voltageClamp ? 142 : 140);
  for (int32_t item : {kItemZap, kItemVC, kItemCC}) Draw(item);
}

// Loads one record into the state. The filters are sent in any case; the controller's gain, mode
// and time constant go to the panel only outside save mode, and open-input mode holds back gain
// and mode.
void ActivateTuneRecord(const SivrTuneRecord& r, bool gradualGain) {
  SvTypes::SvStateRecord& s = SvTypes::State;
  s.PClampCtrlOffset = r.PClampCtrlOffset;
  s.PIClampCtrlOffset = r.PIClampCtrlOffset;
  SvPanel::SetStimFilter(r.StimFilter);
  Amplifier::UpdateAdcAndDacValues();
  SetCurrFilter(SvPanel::IcelFilterToBandwidth(r.IcelFilter));
  if (OpenInputState.Active) {
    // The electrode is still out: the least gain in P mode stays, and the
    // record's controller setting comes back when open-input mode ends.
    OpenInputState.SavedClampCtrlGain = r.ClampCtrlGain;
    OpenInputState.SavedClampCtrlMode = r.ClampCtrlMode;
    if (s.SaveMode) {
      s.ClampCtrlTau = r.ClampCtrlTau;
    } else {
      SvPanel::SetClampCtrlTau(r.ClampCtrlTau);
      SvPanel::UpdateClampCtrlOffset();
    }
  } else if (s.SaveMode) {
    s.ClampCtrlTau = r.ClampCtrlTau;
    s.ClampCtrlMode = r.ClampCtrlMode;
    s.ClampCtrlGain = r.ClampCtrlGain;
  } else {
    SvPanel::SetClampCtrlTau(r.ClampCtrlTau);
    SvPanel::SetClampCtrlMode(r.ClampCtrlMode);
    // In steps when the running clamp is to reach its gain, at once when the caller has no need of
    // that.
    if (gradualGain) {
      SetClampCtrlGainGradually(r.ClampCtrlGain);
    } else {
      SvPanel::SetClampCtrlGain(r.ClampCtrlGain);
    }
    SvPanel::UpdateClampCtrlOffset();
  }
  for (int32_t item : {135, 192, 77, 76, 81}) Draw(item);
}

// Doubles the gain from the hardware's present one until the next doubling would reach the target,
// then sets the target. From 1 to 10 it sends 2, 4 and 8 with 1 ms after each, then 10. A lower
// target is set in one step.
void SetClampCtrlGainGradually(double target) {
  if (std::isnan(target)) target = 0;
  double g = std::max(SvTypes::State.HwClampCtrlGain, SvScale::ClampCtrlMinGain);
  // A start of 0 would stay 0 when doubled, and infinity or NaN cannot be stepped from, so 1 is
  // used instead.
  if (!(g > 0) || !std::isfinite(g)) g = 1;
  // The step limit ends the loop even for an infinite target, which no finite gain would reach.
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
    // The state holds the current in amperes and the program's holding is in nA, so 2e-9 becomes
    // 2. In voltage clamp the value is taken over unchanged.
    StimBase::State.Holding = s.IHold / 1e-9;
  }
  StimBase::State.HoldingSent = StimBase::State.Holding;
}

void SetCurrFilter(double hertz) {
  SvPanel::SetIcelBandwidth(hertz);
  // The I-mon offset contains the filter's share, so the scaling is worked out again after the
  // bandwidth has changed.
  Amplifier::UpdateAdcAndDacValues();
  Draw(192);
}

// Opens a measurement. TRUE means that save mode is on and RevertFromSaveMode(previous) has to
// follow; on FALSE the caller just leaves, since either no mode was active or the clamp has
// already gone to Off.
bool SwitchToSaveMode(bool& previous) {
  previous = SvTypes::State.SaveMode;
  if (!IsClampMode && !IsTuneMode) {
    TermIO::WriteAlertLine("Cannot measure: neither in \"Clamp\" nor \"Tune\" mode.");
    return false;
  }
  // Calls may be nested: the inner one finds save mode on, and its revert leaves it on for the
  // outer one.
  if (previous) return true;
  SetSaveMode(true);
  return SvTypes::State.Active;
}

void RevertFromSaveMode(bool previous) {
  SetSaveMode(previous);
  SvPanel::Flush();
}

// Clears the three "Track" boxes. MeasureResPeriodically reads the boxes themselves, so this also
// stops the periodic measurements.
void SetTrackResOff() {
  if (!BravikQor9::WindowExists) return;
  for (int32_t item : {72, 66, 90}) {
    if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(Qor9Base::Dialog, item)) (void)DialogTypes::StoreReal(*it, 0);  // a whole number into the item's own value: it cannot be refused
    Draw(item);
  }
}

void SoundOff() {
  SoundMode = 0;
  DoSetSound();
}

void CheckForOpenInput() {
  // With the alert switched off there is no detection at all, and once open-input mode is active
  // there is nothing more to find.
  if (!SivrAlert::DoCheck() || OpenInputState.Active) return;
  SvTypes::SvStateRecord& s = SvTypes::State;
  // b is the reading of the V-cel source and a that of V-comp. With the compensation controller
  // off only V-cel is read, and a stays 0.
  double a = 0, b = 0;
  // A source switched for one reading is switched back at once, so that
  // the monitor reads the selected electrode again.
  if (s.CompCtrlMode == 0) {
    if (s.VCSource == 1 && Vrl::Status() != 0) {
      b = ReadOnce(0);
      SvPanel::SetVCSource(1);
      SvPanel::Flush();
    } else {
      b = Monitored();
    }
  } else if (s.VCSource == 1) {
    b = Vrl::Status() != 0 ? ReadOnce(0) : Monitored();
    a = Monitored();
    SvPanel::SetVCSource(1);
    SvPanel::Flush();
  } else {
    b = Monitored();
    a = Vrl::Status() != 0 ? ReadOnce(1) : 0;
    SvPanel::SetVCSource(0);
    SvPanel::Flush();
  }
  // The limit is meant for real volts, so a reading taken with V-cel disabled is first multiplied
  // by 15.
  const double scale = VcelScale();
  // A refused read (NaN, reported by the front) shows no open input.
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

// Puts both controllers at their least gain and the clamp controller in P mode, then shows the
// alert. A second call does nothing, which protects the saved settings from being overwritten with
// the reduced ones.
void SetOpenInputMode() {
  SivrOpenInputRecord& o = OpenInputState;
  if (o.Active) return;
  SvTypes::SvStateRecord& s = SvTypes::State;
  o.Active = true;
  // These four have to be taken before the panel calls below, which change the state.
  o.SavedClampCtrlGain = s.ClampCtrlGain;
  o.SavedClampCtrlMode = s.ClampCtrlMode;
  o.SavedCompCtrlGain = s.CompCtrlGain;
  o.SavedCompCtrlMode = s.CompCtrlMode;
  SvPanel::SetClampCtrlMode(0);
  SvPanel::SetClampCtrlGain(SvScale::ClampCtrlMinGain);
  SvPanel::SetCompCtrlGain(SvScale::CompCtrlMinGain);
  // A compensation controller that is off stays off; a running one, in whatever mode, goes to P.
  if (s.CompCtrlMode != 0) SvPanel::SetCompCtrlMode(1);
  SvPanel::Flush();
  SivrAlert::Show();
  for (int32_t item : {76, 77, 81}) Draw(item);
}

void ResetOpenInputMode() {
  SivrOpenInputRecord& o = OpenInputState;
  if (!o.Active) return;
  // Cleared before the panel calls, so that code reached from here already sees open-input mode as
  // over.
  o.Active = false;
  o.FirstDetected = 0;
  SvPanel::SetClampCtrlMode(o.SavedClampCtrlMode);
  // The clamp gain comes back as a value only: the controller keeps its
  // least gain until the state entered next applies the gain its own way
  // (Clamp in doubling steps from the least gain, Tune its safe setting,
  // Off with the clamp switched off), so that an electrode that is still
  // out never meets the full gain in one step.
  SvTypes::State.ClampCtrlGain = o.SavedClampCtrlGain;
  SvPanel::SetCompCtrlGain(o.SavedCompCtrlGain);
  // If the user switched the compensation controller off in the meantime it stays off; the saved
  // mode is applied only to one that is running.
  if (SvTypes::State.CompCtrlMode != 0) SvPanel::SetCompCtrlMode(o.SavedCompCtrlMode);
  SvPanel::Flush();
  SivrAlert::Hide();
  for (int32_t item : {76, 77, 81}) Draw(item);
}

namespace {
// Steps 1 to 3 of the monitor loop: high voltage, V-cel, "CLAMP OFF".
void MonitorStatus() {
  // A refused read leaves both flags as they are until the next pass.
  uint16_t status = 0;
  const bool read = StatusWord(status);
  if (read) ReadHighVoltageFlag(status);
  // Runs after a refused read too: the due time noted at the last successful read is enough to
  // decide.
  ReEnableVcel();
  if (read) ReadActiveFlag(status);
}
}  // namespace

// ---- the Amplifier window's items ----

namespace {

using DialogTypes::DialogItem;
using DialogTypes::DialogRecord;

DialogRecord& W() { return Qor9Base::Dialog; }
// Gives null for an item this layout has not defined. That lets the binding and updating code name
// service, sound and compensation items without asking each time whether they are there.
DialogItem* It(int32_t item) {
  DialogItem* it = DialogTypes::ItemOf(W(), item);
  return it != nullptr && it->kind != DialogTypes::KindNotKnown ? it : nullptr;
}

constexpr uint8_t kLeft = 0, kCentre = 1, kRight = 2;
int32_t gBottom59 = 0;        // bottom edge of item 59 as placed
bool gNotReady[400] = {};     // ready-flag items shown as not ready
double gNoSoundPitch = 0;     // the pitch item's value while the sound is off
int16_t gRegisterAddress = 0;  // the register item's address (service items)

void Define(int32_t item, uint8_t kind, const char* name, const char* title, int32_t left, int32_t bottom,
            int32_t width, int32_t height, int32_t inset, int32_t baseline, int32_t size, uint8_t style,
            uint8_t align) {
  BravikQ9Base::DefineItem(W(), item, kind, name, BravikQ9Base::MacroKind(kind), title, left, bottom, width, height,
                           inset, baseline, size, style, align);
}

void List(int32_t item, std::initializer_list<const char*> entries, const char* unit = "") {
  ModDialogUt::CreateMenuList(W(), item, Strings::CStr::Z(unit));
  for (const char* e : entries) ModDialogUt::AddListItem(W(), item, Strings::CStr::Z(e));
}

// Values are kept in basic units and the factor is for display only. With "mV" and 1000, limits of
// -0.512 to 0.512 show as -512 to 512 and a step of 1e-4 is 0.1 mV.
void Drag(int32_t item, const char* unit, double factor, double step, double min, double max, int16_t width,
          int16_t digits, uint8_t format = 1) {
  ModDialogUt::FillDragField(W(), item, Strings::CStr::Z(unit), format, DialogTypes::ValueReal, width, digits, step,
                             min, max, factor, false, 0);
}

void Bind(int32_t item, void* value, DialogTypes::NoArgProc execute, DialogTypes::NoArgProc update = nullptr) {
  if (It(item) != nullptr) ModDialogUt::FillProcField(W(), item, value, execute, update);
}

double OwnReal(int32_t item) {
  DialogItem* it = It(item);
  return it != nullptr ? DialogTypes::ValueAsReal(*it) : 0;
}
void SetOwnReal(int32_t item, double v) {
  if (DialogItem* it = It(item)) (void)DialogTypes::StoreReal(*it, v);  // only shows the value: a refused one leaves the item as it was
}

bool InterfaceClosed() { return Vrl::Status() == 0; }
bool Selecting() { return ModDialog::GetSelectionMode() == 1; }

void EnableItem(int32_t item, bool on) {
  DialogItem* it = DialogTypes::ItemOf(W(), item);
  if (it == nullptr) return;
  // A hidden or undefined item is never marked enabled, whatever the caller asks for. Without a
  // change nothing is redrawn, so EnableIcons can be called freely.
  const bool flag = on && it->visible && it->kind != DialogTypes::KindNotKnown;
  if (it->enabled == flag) return;
  it->enabled = flag;
  if (BravikQor9::WindowExists) Draw(item);
}

void ShowItem(int32_t item, bool on) {
  if (DialogItem* it = DialogTypes::ItemOf(W(), item)) it->visible = on;
}

// Colours a value's background red while it is not ready and with the configured colour otherwise.
// The flag is noted even if the item does not exist, so ShownNotReady can still answer for it.
void ShowReady(int32_t item, bool ready) {
  if (item < 0 || item >= static_cast<int32_t>(std::size(gNotReady))) return;
  gNotReady[item] = !ready;
  if (DialogItem* it = It(item)) {
    const Setup::RGB& c = Setup::Settings.TextRGB;
    it->backColor = ready ? ToolkitTypes::RGBColor{c.red, c.green, c.blue} : ToolkitTypes::RGBColor{0xFFFF, 0, 0};
  }
  Draw(item);
}

}  // namespace

int32_t MaxWidth() { return kMaxWidth; }
// The compensation controller's rows lie at the bottom, so the window is shorter without them.
int32_t MaxHeight() { return SvTypes::State.CompControllerOn ? kHeightWithComp : kHeightWithoutComp; }

// Has to run again whenever the compensation rows appear or vanish, because the zoom and tuning
// heights follow MaxHeight.
void SetTuningPos() {
  if (DialogItem* it = It(56)) BravikQ9Base::YposMonitor = it->rect.bottom;
  BravikQ9Base::YposTuning = MaxHeight();
  BravikQ9Base::ZoomHeight = MaxHeight();
  BravikQ9Base::WidthTuning = 214;
}

void FillSivrIcons(int32_t first, int32_t second, int32_t /*third*/) {
  using namespace DialogTypes;
  // With GLP enforced the flag is left as it is, which is FALSE after InitAllModules, so the
  // service items do not appear.
  if (!GLP::Enforce)
    ShowDebugItems = ModDialog::WriteAllDialogs || TellTaleFile::Exists("SivrBoard.On");
  ShowSound = SetupProcs::ShowSound();
  const bool service = ShowDebugItems;
  // Vertical origins of the monitor block and the tuning block. Positions are bottoms relative to
  // them: with V at 100 the "Tune" button ends at 285.
  const int32_t A = first, V = second;
  Define(145, KindText, "ModeH", "V Monitor", 109, A + 117, 100, 30, 15, 10, 9, 1, kCentre);
  Define(58, KindFramedBool, "HighVoltage", "HV", 71, A + 13, 26, 10, 4, 8, 9, 0, kCentre);
  Define(138, KindList, "Gain", "", 4, A + 32, 98, 16, 14, 12, 12, 0, kCentre);
  Define(92, KindList, "VcompMon", "", 111, A + 115, 96, 14, 3, 11, 10, 0, kCentre);
  Define(61, KindSwitch, "TuneMode", "Tune", 3, V + 185, 72, 26, 13, 19, 16, 1, kCentre);
  Define(62, KindSwitch, "ClampMode", "Clamp", 78, V + 185, 72, 26, 13, 19, 16, 1, kCentre);
  Define(63, KindButton, "ClampOff", "Off", 153, V + 185, 55, 26, 13, 19, 16, 1, kCentre);
  Define(59, KindSwitch, "VCMode", "Voltage Clamp", 3, V + 204, 100, 16, 7, 12, 10, 1, kCentre);
  Define(60, KindSwitch, "CCMode", "Current Clamp", 108, V + 204, 100, 16, 7, 12, 10, 1, kCentre);
  gBottom59 = V + 204;
  const int32_t B = gBottom59;
  Define(193, KindText, "CurrFilterH", "Current Filter", 3, V + 229, 207, 22, 3, 14, 10, 1, kLeft);
  Define(192, KindList, "CurrFilter", "", 107, V + 225, 49, 16, 3, 12, 10, 0, kCentre);
  Define(194, KindText, "StimFilterH", "Stimulus Filter", 3, V + 249, 207, 21, 3, 14, 10, 1, kLeft);
  Define(135, KindList, "StimFilter", "", 107, V + 246, 49, 16, 3, 12, 10, 0, kCentre);
  Define(69, KindText, "PelH", "Potential Electrode", 0, V + 312, 210, 60, 3, 12, 10, 1, kLeft);
  Define(68, KindButton, "ZeroVpel", "V-pel", 3, V + 285, 50, 16, 3, 12, 10, 1, kCentre);
  Define(67, KindDrag, "Vpel", "", 55, V + 286, 68, 18, 2, 15, 16, 0, kCentre);
  Define(64, KindButton, "Rpel", "R-pel", 3, V + 307, 50, 16, 3, 12, 10, 1, kCentre);
  Define(65, KindFramedNumber, "RpelValue", "", 55, V + 308, 68, 18, 2, 15, 16, 0, kCentre);
  Define(66, KindCheckBox, "RpelTrack", "Track", 125, V + 307, 56, 16, 2, 12, 10, 0, kLeft);
  Define(83, KindText, "ClampCtrlH", "Clamp Controller", 0, V + 400, 210, 85, 3, 12, 10, 1, kLeft);
  // Exists with the service items only. Code that updates item 81 goes through It and simply finds
  // nothing in the normal layout.
  if (service) Define(81, KindDrag, "ClampCtrlOffset", "", 158, V + 333, 49, 16, 3, 12, 10, 0, kCentre);
  Define(76, KindList, "ClampCtrlMode", "", 3, V + 351, 49, 16, 3, 12, 10, 0, kCentre);
  Define(78, KindText, "ClampCtrlGainH", "Gain", 54, V + 351, 26, 16, 3, 12, 10, 0, kRight);
  Define(77, KindDrag, "ClampCtrlGain", "", 81, V + 351, 49, 16, 3, 12, 10, 0, kCentre);
  Define(80, KindText, "ClampCtrlTauH", "Tau", 132, V + 351, 25, 16, 3, 12, 10, 0, kRight);
  Define(79, KindDrag, "ClampCtrlTau", "", 158, V + 351, 49, 16, 3, 12, 10, 0, kCentre);
  Define(74, KindButton, "ZeroVcel", "V-cel", 3, V + 373, 50, 16, 3, 12, 10, 1, kCentre);
  Define(73, KindDrag, "Vcel", "", 55, V + 374, 68, 18, 2, 15, 16, 0, kCentre);
  Define(75, KindSwitch, "EnableVcel", "E", 127, V + 373, 20, 16, 3, 12, 10, 1, kCentre);
  Define(70, KindButton, "Rcel", "R-cel", 3, V + 395, 50, 16, 3, 12, 10, 1, kCentre);
  Define(71, KindFramedNumber, "RcelValue", "", 55, V + 396, 68, 18, 2, 15, 16, 0, kCentre);
  Define(72, KindCheckBox, "RcelTrack", "Track", 125, V + 395, 56, 16, 2, 12, 10, 0, kLeft);
  Define(108, KindText, "CompCtrlH", "Comp. Controller", 0, V + 529, 210, 126, 3, 14, 10, 1, kLeft);
  Define(99, KindList, "CompCtrlMode", "", 3, V + 439, 49, 16, 3, 12, 10, 0, kCentre);
  Define(106, KindText, "CompCtrlGainH", "Gain", 54, V + 439, 26, 16, 3, 12, 10, 0, kRight);
  Define(100, KindDrag, "CompCtrlGain", "", 81, V + 439, 49, 16, 3, 12, 10, 0, kCentre);
  Define(107, KindText, "CompCtrlTauH", "Tau", 132, V + 439, 25, 16, 3, 12, 10, 0, kRight);
  Define(101, KindDrag, "CompCtrlTau", "", 158, V + 439, 49, 16, 3, 12, 10, 0, kCentre);
  Define(93, KindButton, "ZeroVcomp", "V-comp", 3, V + 460, 50, 16, 3, 12, 10, 1, kCentre);
  Define(91, KindDrag, "Vcomp", "", 55, V + 461, 68, 18, 2, 15, 16, 0, kCentre);
  Define(94, KindButton, "EnableVcomp", "E", 127, V + 460, 20, 16, 3, 12, 10, 1, kCentre);
  Define(88, KindButton, "Rcomp", "R-comp", 3, V + 482, 50, 16, 3, 12, 10, 1, kCentre);
  Define(89, KindFramedNumber, "RcompValue", "", 55, V + 483, 68, 18, 2, 15, 16, 0, kCentre);
  Define(90, KindCheckBox, "RcompTrack", "Track", 125, V + 482, 56, 16, 2, 12, 10, 0, kLeft);
  Define(102, KindText, "CompScaleH", "Scale", 5, V + 503, 37, 16, 3, 12, 10, 0, kRight);
  Define(95, KindDrag, "CompScale", "", 42, V + 503, 49, 16, 3, 12, 10, 0, kCentre);
  Define(103, KindText, "CompScaleOffsetH", "Scale Offset", 94, V + 503, 63, 16, 3, 12, 10, 0, kRight);
  Define(96, KindDrag, "CompScaleOffset", "", 158, V + 503, 49, 16, 3, 12, 10, 0, kCentre);
  Define(104, KindText, "CompSourceH", "Source", 5, V + 524, 37, 16, 3, 12, 10, 0, kRight);
  Define(97, KindList, "CompSource", "", 42, V + 524, 49, 16, 3, 12, 10, 0, kCentre);
  Define(105, KindText, "CompCtrlOffsetH", "Ctrl. Offset", 94, V + 524, 63, 16, 3, 12, 10, 0, kRight);
  Define(98, KindDrag, "CompCtrlOffset", "", 158, V + 524, 49, 16, 3, 12, 10, 0, kCentre);
  Define(113, KindButton, "SvReset", "Reset", 216, 35, 88, 16, 3, 12, 10, 1, kCentre);
  Define(110, KindButton, "Clear", "Clear", 305, 35, 64, 16, 3, 12, 10, 1, kCentre);
  if (ShowSound) {
    Define(112, KindText, "SoundSourceH", "Source", 215, 165, 81, 10, 2, 9, 9, 0, kRight);
    Define(111, KindList, "SoundList", "", 297, 167, 70, 14, 3, 11, 12, 0, kCentre);
    // The source row needs room, so the frame around the sound items is extended downwards by 19.
    if (DialogItem* frame = It(220)) frame->rect.bottom = static_cast<int16_t>(frame->rect.bottom + 19);
  }
  if (service) {
    Define(114, KindList, "MuxList", "", 217, 190, 150, 14, 15, 11, 12, 0, kCentre);
    Define(115, KindList, "TestStim", "", 217, 209, 150, 14, 15, 11, 12, 0, kCentre);
    Define(117, KindText, "TCShiftH", "Shift", 217, B + 27, 50, 16, 2, 12, 10, 0, kCentre);
    Define(119, KindText, "TCScaleH", "Scale", 269, B + 27, 50, 16, 2, 12, 10, 0, kCentre);
    Define(116, KindDrag, "TCShift", "", 217, B + 44, 50, 16, 2, 12, 10, 0, kCentre);
    Define(118, KindDrag, "TCScale", "", 269, B + 44, 50, 16, 2, 12, 10, 0, kCentre);
    Define(120, KindDrag, "TCAmp1", "", 217, B + 65, 50, 16, 2, 12, 10, 0, kCentre);
    Define(121, KindDrag, "TCTau1", "", 269, B + 65, 50, 16, 2, 12, 10, 0, kCentre);
    Define(122, KindDrag, "TCAmp2", "", 217, B + 86, 50, 16, 2, 12, 10, 0, kCentre);
    Define(123, KindDrag, "TCTau2", "", 269, B + 86, 50, 16, 2, 12, 10, 0, kCentre);
    Define(272, KindCheckBox, "DebugWrite", "Debug Write", 216, B + 107, 104, 16, 2, 12, 10, 0, kLeft);
    Define(85, KindText, "Sivr_AdressH", "Address", 217, B + 149, 95, 16, 2, 12, 10, 0, kCentre);
    Define(84, KindDrag, "Sivr_Adress", "", 317, B + 149, 50, 16, 2, 12, 10, 0, kCentre);
    Define(87, KindText, "Sivr_SwitchH", "Switch State", 217, B + 170, 95, 16, 2, 12, 10, 0, kCentre);
    Define(86, KindDrag, "Sivr_Switch", "", 317, B + 170, 50, 16, 2, 12, 10, 0, kCentre);
  }
  // Follows the last service row, which ends at B + 170, and moves up to B + 21 when those rows
  // are left out.
  Define(322, KindList, "WindowSwitch", "", -367, service ? B + 191 : B + 21, 150, 16, 2, 12, 10, 0, kCentre);
  const char* titles[3] = {"Set-up", "New Cell", "Zero Offsets"};
  for (int32_t i = 0; i < 3; ++i)
    if (DialogItem* it = It(146 + i)) Strings::Assign(it->text, Strings::CStr::Z(titles[i]));
  BravikFillQ7::FillProtocolItems(W(), 374, 40);
  SetTuningPos();
}

// The order of the entries is part of the meaning: most of these items are bound to state bytes
// that hold the entry's number, starting at 0. An entry moved or inserted would change what a
// stored number selects.
void CreateMenuLists() {
  char text[32];
  ModDialogUt::CreateMenuList(W(), 138, " V/\xB5" "A");
  const int32_t decimals = SvScale::CelShuntResistor >= 95000 ? 1 : 3;
  for (int32_t g = 0; g < SvTypes::kIcelGains; ++g) {
    int16_t units = 0;
    double gain = 0;
    SvPanel::IcelGainToUnits(g, units, gain);
    text[0] = 0;
    // Gains are in V/A and shown in V/µA, so 1e6 V/A appears as 1. EnumToGain reads this text
    // back, so its form must stay a plain number.
    Decode::Fixed(gain * 1e-6, text, 7, decimals);
    ModDialogUt::AddListItem(W(), 138, Strings::CStr::Z(text));
  }
  List(192, {"1 Hz", "2 Hz", "3 Hz", "5 Hz", "7 Hz", "10 Hz", "20 Hz", "30 Hz", "50 Hz", "70 Hz", "100 Hz", "200 Hz",
             "300 Hz", "500 Hz", "700 Hz", "1.0 kHz", "2.0 kHz", "3.0 kHz", "5.0 kHz", "7.0 kHz", "10 kHz", "20 kHz"});
  if (ShowDebugItems) {
    List(114, {"Mux: SETP", "Mux: VPEL", "Mux: ICEL", "Mux: OS_VPEL", "Mux: OS_ICEL", "Mux: OS_VCEL",
               "Mux: ERR_CTRL_A", "Mux: CTRL_A", "Mux: FILTER_SECT1", "Mux: IM_FILTER", "Mux: ICOMP",
               "Mux: OS_ICOMP", "Mux: OS_VCOMP", "Mux: ERR_CTRL_B", "Mux: CTRL_B", "Mux: TEST_STIM"});
    List(115, {"TestStim: Ext_Int", "TestStim: Int_Ext", "TestStim: Int_Int", "TestStim: Ext_Ext",
               "TestStim: Ground_Int", "TestStim: Ground_Ext"});
    // The test modes are the entries 2 and 3, each 2 above its normal mode; SetTestDacStimulation
    // relies on that distance.
    List(76, {"P", "PI", "P test", "PI test"});
    // One higher than in the clamp controller's list throughout, because entry 0 is "Off".
    List(99, {"Off", "P", "PI", "P test", "PI test"});
  } else {
    List(76, {"P", "PI"});
    List(99, {"Off", "P", "PI"});
  }
  List(97, {"TEST_STIM", "I-cel"});
  List(135, {"Off", "50 \xB5s", "70 \xB5s", "100 \xB5s", "150 \xB5s", "200 \xB5s", "300 \xB5s", "500 \xB5s",
             "700 \xB5s", "1 ms", "3 ms"});
  List(92, {"Monitor V-cel", "Monitor V-comp"});
  // The entry numbers are the cases of SoundPitch. The third entry's text is replaced by
  // DoSetVCSource with the source in use.
  List(111, {"Off", "Vmon", "Vcel/comp", "Rpel", "Rcel", "Rcomp"});
}

void FillDragFields() {
  constexpr double kHuge = 3.402823466385288e38;
  for (int32_t item : {67, 73, 91, 81, 98, 96}) Drag(item, "mV", 1000, 1e-4, -0.512, 0.512, 9, 1);
  Drag(116, " \xB5s", 1e6, 1e-6, -10, 10, 9, 0);
  Drag(118, " ", 1, 0.001, -100000, 100000, 9, 3);
  for (int32_t item : {120, 122}) Drag(item, " ", 1, 0.001, -10, 10, 9, 3);
  for (int32_t item : {121, 123}) Drag(item, " ms", 1000, 1e-4, 0, 999, 9, 1);
  // The lower limit comes from the loaded scale, so the fields have to be filled again after the
  // scale has changed for the limit to follow.
  Drag(77, "", 1, 0.1, SvScale::ClampCtrlMinGain, 256, 9, 1);
  for (int32_t item : {79, 101}) Drag(item, " \xB5s", 1e6, 4e-5, 0, 0.01, 9, 0);
  Drag(95, "", 1, 0.005, 0.1, 1000, 9, 3);
  Drag(100, "", 1, 0.1, SvScale::CompCtrlMinGain, 255, 9, 1);
  Drag(84, "", 1, 1, 0, 47, 5, 0, 0);
  Drag(86, "", 1, 1, 0, 4095, 5, 0, 0);
  // Measured values get the largest single-precision number as their limits, which in practice
  // means none.
  for (int32_t item : {65, 71, 89}) Drag(item, "\xBD", 1, 1, -kHuge, kHuge, 6, 6, 3);
}

void DefineItemGroups() {
  ModDialogUt::SetGroupRange(W(), 1, 58, 58);
  ModDialogUt::SetGroupRange(W(), 2, 59, 110);
  ModDialogUt::SetGroupRange(W(), 4, 114, 123);
}

void SetCustomColors() {
  if (DialogItem* it = It(58)) {
    DialogTypes::HighColor(*it) = ToolkitTypes::RGBColor{0xFFFF, 0, 0};
    it->inverted = false;
  }
  if (DialogItem* it = It(75)) {
    DialogTypes::HighColor(*it) = ToolkitTypes::RGBColor{0xFFFF, 0, 0};
    const Setup::RGB& c = Setup::Settings.ButtonRGB;
    it->backColor = ToolkitTypes::RGBColor{c.red, c.green, c.blue};
  }
}

// Ties the items to the variables and procedures. An item bound to a state field changes that
// field first and the procedure then sends it, so most procedures read their value from the state.
// Items bound to null carry their own value, read with OwnReal.
void FillIconProcs() {
  SvTypes::SvStateRecord& s = SvTypes::State;
  // "Set-up", "New Cell" and "Zero Offsets" start the protocols of their
  // names (the other amplifier kinds bind them with their set-up items)
  for (int32_t item : {146, 147, 148}) Bind(item, nullptr, &AmplProcs::ExecuteProtocol);
  Bind(211, nullptr, &ListState);
  Bind(113, nullptr, &SivrReset);
  Bind(75, nullptr, &EnableVcel, &UpdateVcelEnabled);
  Bind(94, nullptr, &EnableVcomp);
  Bind(72, nullptr, &SetRcelTrack);
  Bind(66, nullptr, &SetRpelTrack);
  Bind(90, nullptr, &SetRcompTrack);
  Bind(62, nullptr, &SetClampMode, &UpdateClampMode);
  Bind(61, nullptr, &SetTuneMode, &UpdateTuneMode);
  Bind(63, nullptr, &SetClampOff);
  Bind(59, nullptr, &SetVCMode, &UpdateVCMode);
  Bind(60, nullptr, &SetCCMode, &UpdateCCMode);
  Bind(114, &s.MuxChannel, &SetMuxChannel);
  Bind(115, &s.TestStimMode, &SetTestStimMode);
  Bind(272, &SvSet::DebugWrite, nullptr);
  Bind(76, &s.ClampCtrlMode, &SetClampCtrlMode);
  Bind(77, &s.ClampCtrlGain, &SetClampCtrlGain);
  Bind(79, &s.ClampCtrlTau, &SetClampCtrlTau);
  Bind(81, nullptr, &SetClampCtrlOffset, &UpdateClampCtrlOffset);
  Bind(84, nullptr, &SetSwitchAddress);
  Bind(86, nullptr, &SendSwitch);
  Bind(99, &s.CompCtrlMode, &SetCompCtrlMode);
  Bind(100, &s.CompCtrlGain, &SetCompCtrlGain);
  Bind(101, &s.CompCtrlTau, &SetCompCtrlTau);
  Bind(95, &s.CompScale, &SetCompScale);
  Bind(98, nullptr, &SetCompCtrlOffset, &UpdateCompCtrlOffset);
  Bind(96, nullptr, &SetCompScaleOffset);
  Bind(97, &s.CompSource, &SetCompSource);
  Bind(135, &s.StimFilter, &SetStimFilter);
  Bind(64, nullptr, &DoMeasureRpel);
  Bind(70, nullptr, &DoMeasureRcel);
  Bind(88, nullptr, &DoMeasureRcomp);
  Bind(65, &s.RpelValue, nullptr);
  Bind(71, &s.RcelValue, nullptr);
  Bind(89, &s.RcompValue, nullptr);
  Bind(138, &s.Gain, &BravikQor9::SetGain);
  Bind(192, &s.IcelFilter, &DoSetIcelBandwidth);
  Bind(109, nullptr, &DoZeroIcel);
  Bind(68, nullptr, &DoZeroVpel);
  Bind(74, nullptr, &DoZeroVcel);
  Bind(93, nullptr, &DoZeroVcomp);
  Bind(110, nullptr, &DoResetAllOffsets);
  Bind(67, &s.VpelOffset, &DoSetVpel);
  Bind(73, &s.VcelOffset, &DoSetVcel);
  Bind(91, &s.VcompOffset, &DoSetVcomp);
  Bind(92, &s.VCSource, &DoSetVCSource);
  Bind(111, &SoundMode, &DoSetSound);
  // Its variable depends on the sound mode and is set by DoSetSound below.
  Bind(215, nullptr, nullptr);
  Bind(216, &AmplSettings::Config.SoundVol, nullptr);
  Bind(116, &ShiftFactor, nullptr);
  Bind(118, &LeakFactor, nullptr);
  Bind(120, &TCAmp1Value, nullptr);
  Bind(121, &TCTau1Value, nullptr);
  Bind(122, &TCAmp2Value, nullptr);
  Bind(123, &TCTau2Value, nullptr);
  // These variables are single bytes. The value kind has to say so, or the dialog would read and
  // write beyond them.
  for (int32_t item : {114, 115, 76, 99, 97, 135, 138, 192, 92, 111})
    if (DialogItem* it = It(item)) it->valueKind = DialogTypes::ValueByte;
  // Needs the bindings above: it selects the source, may switch the compensation controller off
  // and corrects the visible rows.
  DoShowHideCompController();
  UpdateCompCtrlOffset();
  DoSetSound();
  // a window it cannot make is said by the window module; the alert is then not shown
  if (W().open) (void)SivrAlert::SetupDialog();
}

// Works out afresh what may be used in the present mode. Offsets can be changed in Tune only,
// measurements and controller settings in Tune or Clamp, and the compensation rows also need their
// controller.
void EnableIcons() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  const bool T = IsTuneMode, C = IsClampMode, active = T || C, S = ShowDebugItems;
  const bool P = SvPanel::Is_P_ClampCtrlMode(), Pc = SvPanel::Is_P_CompCtrlMode();
  for (int32_t item : {68, 67, 109, 74, 73, 93, 110}) EnableItem(item, T);
  EnableItem(81, T || (active && S));
  for (int32_t item : {64, 70, 65, 71, 66, 72, 75, 76, 77, 135, 192}) EnableItem(item, active);
  // The time constant belongs to the integral part, so it is disabled in the P modes.
  EnableItem(79, active && !P);
  const bool comp = s.CompControllerOn;
  EnableItem(91, comp && T);
  for (int32_t item : {88, 89, 90, 99, 100, 95, 98, 96}) EnableItem(item, comp && active);
  EnableItem(101, comp && active && !Pc);
  UpdateReadyFlags();
}

void UpdateReadyFlags() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  ShowReady(67, s.VpelOffsetReady);
  ShowReady(73, s.VcelOffsetReady);
  ShowReady(91, s.VcompOffsetReady);
  ShowReady(65, s.RpelReady);
  ShowReady(71, s.RcelReady);
  ShowReady(89, s.RcompReady);
}

bool ShownNotReady(int32_t item) {
  return item >= 0 && item < static_cast<int32_t>(std::size(gNotReady)) && gNotReady[item];
}

// Converts the list's own text into a gain value: 0.5 V/µA is 2 µA per volt and gives 2e6, that is
// pA per volt. Entries are passed from 0, while the list counts from 1.
double EnumToGain(int32_t entry) {
  char text[80] = "";
  ModDialogUt::GetListText(W(), 138, static_cast<int16_t>(entry + 1), text);
  double v = 0;
  // A text that is no number, or one rounded to zero, is replaced by the nominal gain of the step,
  // so that the division below has a usable value.
  if (!Encode::Real(Strings::CStr::Z(text), v) || v == 0) {
    int16_t units = 0;
    SvPanel::IcelGainToUnits(entry, units, v);
    v *= 1e-6;
  }
  return v != 0 ? 1e6 / v : 0;
}

void GainUpdate() {
  if (DialogItem* it = It(138)) {
    (void)DialogTypes::StoreReal(*it, SvTypes::State.Gain);  // a whole number into the item's own value: it cannot be refused
    Draw(138);
  }
}

void ActivateCCGain() {
  if (IsVoltageClamp) return;
  // Current-clamp values are kept in nA and shown in µA: with the factor 0.001 a stored 2000
  // appears as 2. In voltage clamp the function returns earlier and leaves the fields alone.
  ModDialogUt::FillDragField(W(), 158, " \xB5" "A", 1, DialogTypes::ValueReal, 11, 2, 10, -100000, 100000, 0.001,
                             false, 0);
  ModDialogUt::FillDragField(W(), 140, " \xB5" "A", 1, DialogTypes::ValueReal, 11, 2, 100, -100000, 100000, 0.001,
                             false, 0);
}

void DoShowHideCompController() {
  SetTuningPos();
  const bool comp = SvTypes::State.CompControllerOn;
  // Items 88 to 108 are the compensation rows, including the choice of the monitored source, so
  // they are switched as one block.
  for (int32_t item = 88; item <= 108; ++item) ShowItem(item, comp);
  ShowItem(145, comp);
  // Without its rows the user could not stop the controller, so it is switched off together with
  // them.
  if (!comp) SvPanel::SetCompCtrlMode(0);
  DoSetVCSource();
}

void ShowHideCompController() {
  // The state takes the configuration even without a window; the window gets its rows later, when
  // FillIconProcs runs.
  SvTypes::State.CompControllerOn = AmplSettings::Config.Elec3Mode;
  if (!BravikQor9::WindowExists || !W().open) return;
  SoundOff();
  DoShowHideCompController();
  EnableIcons();
  UpdateSettings();
  BravikQ9Init::UpdateWindowPane(W(), AmplSettings::DefaultConfig);
}

void UpdateRmembTitle() {
  if (DialogItem* it = It(56))
    Strings::Assign(it->text, Strings::CStr::Z(SvTypes::State.VCSource == 1 ? "V-comp" : "V-cel"));
  if (DialogItem* it = It(45)) Strings::Assign(it->unit, " V");
}

void DoSetVCSource() {
  SvTypes::SvStateRecord& s = SvTypes::State;
  // V-comp needs the compensation electrode, so without it the selection goes back to V-cel before
  // it is sent.
  if (!s.CompControllerOn) s.VCSource = 0;
  SvPanel::SetVCSource(s.VCSource);
  SvPanel::Flush();
  if (It(111) != nullptr)
    ModDialogUt::ChangeListText(W(), 111, 3, Strings::CStr::Z(s.VCSource == 1 ? "V-comp" : "V-cel"));
  UpdateRmembTitle();
  Draw(56);
  Draw(111);
}

// Points the pitch item at the variable of the present sound: the Hz per 100 kOhm for the three
// resistances, the Hz per mV for the two voltages. With the sound off it shows a spare variable,
// so typing there alters neither setting.
void DoSetSound() {
  DialogItem* pitch = It(215);
  DialogItem* head = It(218);
  if (SoundMode >= 3 && SoundMode <= 5) {
    if (pitch != nullptr) pitch->value = &AmplSettings::Config.SoundHz;
    if (head != nullptr) Strings::Assign(head->text, "Hz/100kOhm");
  } else if (SoundMode == 1 || SoundMode == 2) {
    if (pitch != nullptr) pitch->value = &SoundHz_Pro_mV;
    if (head != nullptr) Strings::Assign(head->text, "Hz/1mV");
  } else {
    gNoSoundPitch = 0;
    if (pitch != nullptr) pitch->value = &gNoSoundPitch;
    ModSound::Off();
    Draw(111);
  }
  Draw(218);
  Draw(215);
}

// ---- item procedures ----

void SetMuxChannel() {
  SvPanel::SetMuxChannel(SvTypes::State.MuxChannel);
  SvPanel::Flush();
  Draw(115);  // the test-stimulus mode may have taken the output inside
}
void SetTestStimMode() {
  SvPanel::SetTestStimMode(SvTypes::State.TestStimMode);
  SvPanel::Flush();
}
void SetClampCtrlMode() {
  // In save mode the choice stays in the state and is not sent. The icons are refreshed afterwards
  // because the mode decides whether the time constant can be used.
  if (!SvTypes::State.SaveMode) {
    SvPanel::SetClampCtrlMode(SvTypes::State.ClampCtrlMode);
    SvPanel::Flush();
  }
  if (!Selecting()) EnableIcons();
}
void SetClampCtrlGain() {
  SvTypes::SvStateRecord& s = SvTypes::State;
  // With the input open the controller stays at its least gain: the value
  // entered becomes the gain that leaving open-input mode brings back.
  if (OpenInputState.Active) {
    OpenInputState.SavedClampCtrlGain = s.ClampCtrlGain;
    s.ClampCtrlGain = s.HwClampCtrlGain;
    Draw(77);
    return;
  }
  // In save mode the new gain waits in the state; entering Clamp raises the controller to it in
  // steps.
  if (!s.SaveMode) SetClampCtrlGainGradually(s.ClampCtrlGain);
}
void SetClampCtrlTau() {
  if (!SvTypes::State.SaveMode) {
    SvPanel::SetClampCtrlTau(SvTypes::State.ClampCtrlTau);
    SvPanel::Flush();
  }
}
void SetClampCtrlOffset() {
  SvPanel::SetClampCtrlOffset(OwnReal(81));
  SvPanel::Flush();
}
void UpdateClampCtrlOffset() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  // P and PI modes have separate offsets, and the one of the present mode is shown. The item has
  // no variable of its own to follow, so this runs as its update procedure.
  SetOwnReal(81, SvPanel::Is_P_ClampCtrlMode() ? s.PClampCtrlOffset : s.PIClampCtrlOffset);
}
void SetCompCtrlMode() {
  if (Selecting()) return;
  SvTypes::SvStateRecord& s = SvTypes::State;
  // A refused mode is set to 0 and still sent below, so panel and item agree. With the interface
  // closed there is no electrode to ask about and the choice is accepted.
  if (s.CompCtrlMode != 0 && !InterfaceClosed()) {
    if (!s.CompControllerOn) {
      Alert::OK("Cannot be activated: no compensation electrode detected!");
      s.CompCtrlMode = 0;
    } else if (!SvScale::Scale.HasCompController) {
      s.CompCtrlMode = 0;
      char text[160] = "Scale parameters for compensation electrode are invalid.";
      Strings::Concat(text, Strings::CStr::Z(Alert::LF));
      Strings::Concat(text, "The amplifier has to be re-calibrated.");
      Alert::Choice(Strings::CStr::Z(text), "OK", "", "", 0);
    }
  }
  SvPanel::SetCompCtrlMode(s.CompCtrlMode);
  SvPanel::Flush();
  EnableIcons();
}
void SetCompCtrlGain() {
  SvPanel::SetCompCtrlGain(SvTypes::State.CompCtrlGain);
  SvPanel::Flush();
}
void SetCompCtrlTau() {
  SvPanel::SetCompCtrlTau(SvTypes::State.CompCtrlTau);
  SvPanel::Flush();
}
void SetCompScale() {
  SvPanel::SetCompScale(SvTypes::State.CompScale);
  SvPanel::Flush();
}
void SetCompSource() {
  SvPanel::SetCompSource(SvTypes::State.CompSource);
  SvPanel::Flush();
}
void SetCompCtrlOffset() {
  SvPanel::SetCompCtrlOffset(OwnReal(98));
  SvPanel::Flush();
}
void UpdateCompCtrlOffset() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  SetOwnReal(98, SvPanel::Is_P_CompCtrlMode() ? s.PCompCtrlOffset : s.PICompCtrlOffset);
}
void SetCompScaleOffset() {
  SvPanel::SetCompScaleOffset(OwnReal(96));
  SvPanel::Flush();
}
void SetStimFilter() {
  SvPanel::SetStimFilter(SvTypes::State.StimFilter);
  SvPanel::Flush();
  // The stimulus scaling may depend on the filter, so it is worked out again.
  Amplifier::UpdateAdcAndDacValues();
}
void DoSetIcelBandwidth() { SetCurrFilter(SvPanel::IcelFilterToBandwidth(SvTypes::State.IcelFilter)); }

namespace {
// Sends one offset and redraws its item. While items are only being selected in the dialog nothing
// is sent.
void SetOffsetItem(int32_t item, void (*set)(double), double value) {
  if (Selecting()) return;
  set(value);
  SvPanel::Flush();
  Draw(item);
}
}  // namespace

void DoSetVpel() { SetOffsetItem(67, &SvPanel::SetVpelOffset, SvTypes::State.VpelOffset); }
void DoSetVcel() { SetOffsetItem(73, &SvPanel::SetVcelOffset, SvTypes::State.VcelOffset); }
void DoSetVcomp() { SetOffsetItem(91, &SvPanel::SetVcompOffset, SvTypes::State.VcompOffset); }
void EnableVcel() {
  SvPanel::EnableVcel();
  SvPanel::Flush();
}
void EnableVcomp() {
  SvPanel::EnableVcomp();
  SvPanel::Flush();
}
// Stored the other way round: the item is on, in the red set by SetCustomColors, while V-cel is
// disabled.
void UpdateVcelEnabled() { SetOwnReal(75, SvTypes::State.VcelEnabled ? 0 : 1); }
void UpdateClampMode() { SetOwnReal(62, IsClampMode ? 1 : 0); }
void UpdateTuneMode() { SetOwnReal(61, IsTuneMode ? 1 : 0); }
void UpdateVCMode() { SetOwnReal(59, IsVoltageClamp ? 1 : 0); }
void UpdateCCMode() { SetOwnReal(60, IsVoltageClamp ? 0 : 1); }

void SetRpelTrack() {
  // Ticking the box measures at once; the repetitions come from MeasureResPeriodically, which
  // reads the same box.
  if (OwnReal(66) != 0) DoMeasureRpel();
}
void SetRcelTrack() {
  if (OwnReal(72) != 0) DoMeasureRcel();
}
void SetRcompTrack() {
  if (OwnReal(90) != 0) DoMeasureRcomp();
}

namespace {

// Frame of the three resistance measurements: switch to save mode, measure, switch back, show the
// ready flag. Value and flag are references into the state, so the flag shown at the end is the
// one the measurement has just set.
void Measure(void (*measure)(), double& value, bool& ready, int32_t item) {
  bool previous = false;
  if (!SwitchToSaveMode(previous)) return;
  if (!InterfaceClosed()) {
    measure();
  } else {
    // Without an interface a fixed 10000 Ohm stands for the measurement, so the window and the
    // sound can be used.
    value = 10000;
    ready = true;
  }
  RevertFromSaveMode(previous);
  ShowReady(item, ready);
}

void Zero(int32_t button, bool (*zero)(Strings::Str), bool& ready, int32_t valueItem) {
  DialogItem* it = It(button);
  // A missing or disabled button refuses the call, also when it does not come from a click.
  // EnableIcons enables these buttons in Tune only, so offsets are not zeroed in Clamp.
  if (it == nullptr || !it->enabled) return;
  bool previous = false;
  if (!SwitchToSaveMode(previous)) return;
  if (!InterfaceClosed()) {
    char text[80] = "";
    if (!zero(Strings::Str(text, sizeof text))) Alert::OK(Strings::CStr::Z(text));
  } else {
    ready = true;
  }
  RevertFromSaveMode(previous);
  // The current offset has no value item and passes 0, so there is no flag to show for it.
  if (valueItem > 0) ShowReady(valueItem, ready);
}

}  // namespace

void DoMeasureRpel() { Measure(&SvMeasure::Rpel, SvTypes::State.RpelValue, SvTypes::State.RpelReady, 65); }
void DoMeasureRcel() { Measure(&SvMeasure::Rcel, SvTypes::State.RcelValue, SvTypes::State.RcelReady, 71); }
void DoMeasureRcomp() { Measure(&SvMeasure::Rcomp, SvTypes::State.RcompValue, SvTypes::State.RcompReady, 89); }
void DoZeroVpel() { Zero(68, &SvMeasure::ZeroVpelOffset, SvTypes::State.VpelOffsetReady, 67); }
void DoZeroVcel() { Zero(74, &SvMeasure::ZeroVcelOffset, SvTypes::State.VcelOffsetReady, 73); }
void DoZeroVcomp() { Zero(93, &SvMeasure::ZeroVcompOffset, SvTypes::State.VcompOffsetReady, 91); }
void DoZeroIcel() { Zero(109, &SvMeasure::ZeroIcelOffset, SvTypes::State.IcelOffsetReady, 0); }

void DoResetAllOffsets() {
  SvTypes::SvStateRecord& s = SvTypes::State;
  bool previous = false;
  if (!SwitchToSaveMode(previous)) return;
  SvPanel::SetVpelOffset(0);
  SvPanel::SetVcelOffset(0);
  SvPanel::SetVcompOffset(0);
  SvPanel::SetIcelOffset(0);
  SvPanel::SetIcompOffset(0);
  s.VpelOffsetReady = s.VcelOffsetReady = s.VcompOffsetReady = s.IcelOffsetReady = s.IcompOffsetReady = false;
  SetTrackResOff();
  // The resistances were measured with the old offsets, so they count as not ready until they are
  // measured again.
  s.RpelReady = s.RcelReady = s.RcompReady = false;
  UpdateReadyFlags();
  RevertFromSaveMode(previous);
}

// Resets the amplifier and ends in Tune. With the interface closed it first tries a full start-up
// and resets only the panel if that fails; an open interface, the analysis edition and work
// without hardware go straight to the panel reset.
void SivrReset() {
  SetTrackResOff();
  if (!InterfaceClosed() || StimBase::State.AnalysisEdition || StimBase::State.NoHardware) {
    SvPanel::Reset();
  } else {
    char text[256] = "";
    if (SvInit::InitDevice(true, true, text) != SvInit::kOk) {
      Alert::OK(Strings::CStr::Z(text));
      SvPanel::Reset();
    }
  }
  // Both records take the fresh state before SetTuneMode, because a later change of clamp would
  // otherwise bring the settings from before the reset back.
  StoreToTuneRecord(VC_TuneState);
  StoreToTuneRecord(CC_TuneState);
  SetTuneMode();
  if (BravikQor9::WindowExists) ModDialog::Update(W());
}

// Limits the address to the register table, remembers it for SendSwitch and shows what the table
// holds for it.
void SetSwitchAddress() {
  const auto address = static_cast<int32_t>(std::lround(OwnReal(84)));
  gRegisterAddress = static_cast<int16_t>(std::clamp(address, 0, SvSet::kAddresses - 1));
  SetOwnReal(86, SvSet::SwitchState[gRegisterAddress]);
  Draw(86);
}

void SendSwitch() {
  if (ModDialog::GetSelectionMode() != 3) return;
  const int32_t address = gRegisterAddress;
  const double v = std::max(0.0, OwnReal(86));
  const auto value = static_cast<int32_t>(std::lround(v));
  // The kind of chip at the address sets the limit: an entry of 300 goes out as 255 to an 8-bit
  // DAC, as 300 to a 12-bit one and as 15 to a switch.
  switch (SvSet::IC_Kind(address)) {
    case SvSet::kDac8: SvSet::SendDAC8(address, std::min(value, 255)); break;
    case SvSet::kDac12: SvSet::SendDAC12(address, std::min(value, 4095)); break;
    case SvSet::kSwitch:
      SvSet::SwitchState[address] = static_cast<uint16_t>(std::min(value, 15));
      SvSet::SendSwitchValue(address);
      break;
    case 3:
      TermIO::WriteAlertLine("free address");
      SvSet::SendSwitchValue(address);
      break;
    default: TermIO::WriteAlertLine("unknown IC address"); break;
  }
  KdrlBoards::FlushCache();
  // Shows the register table's value again, so an entry that was cut to the limit does not stay on
  // display.
  SetOwnReal(86, SvSet::SwitchState[address]);
}

namespace {
void StateLine(const char* label, const char* value) {
  TermIO::WriteString(Strings::CStr::Z(label));
  TermIO::WriteString(Strings::CStr::Z(value));
  TermIO::WriteLn();
}
void StateBool(const char* label, bool value) {
  TermIO::WriteString(Strings::CStr::Z(label));
  TermIO::WriteBoolean(value);
  TermIO::WriteLn();
}
void StateReal(const char* label, double value) {
  TermIO::WriteString(Strings::CStr::Z(label));
  TermIO::WriteReal(value, 12, 4);
  TermIO::WriteLn();
}
}  // namespace


void ListState() {
  if (!ShowDebugItems) {
    ShowAmplifierCalls::ListState();
    return;
  }
  const SvTypes::SvStateRecord& s = SvTypes::State;
  SvProtocol::WriteState();
  TermIO::WriteLine("Software state: ");
  static const char* const kClamp[] = {"P", "PI", "P-test", "PI-test"};
  // The mode is checked against the table's length before it is used as an index, so an unexpected
  // value prints "unknown".
  StateLine("ClampCtrlMode:      ", s.ClampCtrlMode < 4 ? kClamp[s.ClampCtrlMode] : "unknown");
  StateBool("Active:  Clamp      ", s.Active);
  StateBool("High Voltage:       ", s.HighVoltage);
  StateBool("Vcel is enabled:    ", s.VcelEnabled);
  StateLine("VC source:          ", s.VCSource == 0 ? "V-cel" : s.VCSource == 1 ? "V-comp" : "unknown");
  StateReal("P-ClampCtrlOffset:  ", s.PClampCtrlOffset);
  StateReal("PI-ClampCtrlOffset: ", s.PIClampCtrlOffset);
  StateReal("ClampCtrlGain:      ", s.ClampCtrlGain);
  StateReal("ClampCtrlTau:       ", s.ClampCtrlTau);
  if (s.CompControllerOn) {
    static const char* const kComp[] = {"off", "P", "PI", "P-test", "PI-test"};
    StateLine("CompCtrlMode:      ", s.CompCtrlMode < 5 ? kComp[s.CompCtrlMode] : "unknown");
    StateReal("CompCtrlGain:       ", s.CompCtrlGain);
    StateReal("CompCtrlTau:        ", s.CompCtrlTau);
    StateReal("CompScale:          ", s.CompScale);
  }
}

// ---- the rest of the monitor loop ----

namespace {

// One save-mode switch spans the whole round. The single measurements inside find save mode on and
// leave it on, so the clamp is not switched back between them.
void MeasureResPeriodically() {
  const bool rcel = OwnReal(72) != 0, rpel = OwnReal(66) != 0, rcomp = OwnReal(90) != 0;
  if (!rcel && !rpel && !rcomp) return;
  if (Now() < NextMeasureResTick) return;
  bool previous = false;
  if (SwitchToSaveMode(previous)) {
    if (rcel) DoMeasureRcel();
    if (rpel) DoMeasureRpel();
    if (rcomp) DoMeasureRcomp();
    RevertFromSaveMode(previous);
  }
  // Counted from the end of the round, so long measurements do not follow each other without a
  // pause. It is set after a refusal too, which limits the "Cannot measure" line to one per
  // interval.
  NextMeasureResTick = Now() + TrackInterval;
}

// Resistance sounds are in Hz per 100 kOhm: with SoundHz at 100 and 200000 Ohm the pitch is 1e-5 *
// 100 * 200000 = 200 Hz. The voltage sounds use the size of the reading without its sign.
double SoundPitch() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  switch (SoundMode) {
    case 1: return 1000 * SoundHz_Pro_mV * std::fabs(OwnReal(37));
    case 2: return 1000 * SoundHz_Pro_mV * std::fabs(OwnReal(45));
    case 3: return 1e-5 * AmplSettings::Config.SoundHz * s.RpelValue;
    case 4: return 1e-5 * AmplSettings::Config.SoundHz * s.RcelValue;
    case 5: return 1e-5 * AmplSettings::Config.SoundHz * s.RcompValue;
    default: return 0;
  }
}

}  // namespace

double SoundFrequency() { return SoundPitch(); }

void MonitorLoop() {
  MonitorStatus();
  MeasureResPeriodically();
  // DoSetSound has already stopped the tone when the mode became 0, so nothing is left to do here.
  if (SoundMode == 0) return;
  const double pitch = SoundPitch();
  // Pitches below 100 Hz are silenced. A NaN from a missing value fails the comparison too and
  // also ends in silence.
  if (pitch >= 100) {
    // a tone that does not start is only not heard: nothing else depends on it
    (void)ModSound::Start(pitch, AmplSettings::Config.SoundVol);
  } else {
    ModSound::Off();
  }
}

// ---- the amplifier menu ----

int32_t SivrMenu = 0;
// Positions in the menu, counted from 1. An entry that was not installed keeps 0, and SetMark and
// UpdateSerialNo skip it.
int32_t iBatchControl = 0, iBackground = 0, iRmembDelay = 0, iTrackInterval = 0, iDovurInterval = 0,
        iReEnableDelay = 0, iRpipRanges = 0, iRcelParameters = 0, iAutoClampOff = 0, iTest = 0, iCalibrate = 0,
        iInitializeAmpl = 0, iSerialNo = 0;

namespace {

CalibrationProc gCalibration = &SvAutoCalib::All;
int32_t gNextItem = 0;

void Fill_SivrMenu(int32_t& number, const char* text, ModMenus::ItemProc proc) {
  // The number is counted here and not asked from the menu, so each item must be appended through
  // this function or Separator to keep the count right.
  number = ++gNextItem;
  ModMenus::AppendItem(SivrMenu, Strings::CStr::Z(text));
  if (proc != nullptr) ModMenus::SetItemProc(SivrMenu, number, proc);
}

void SetMark(int32_t item, bool on) {
  if (SivrMenu != 0 && item != 0) ModMenus::CheckItem(SivrMenu, item, on);
}

void Separator() {
  // A separator takes up a position, so it has to be counted although no one keeps its number.
  ++gNextItem;
  ModMenus::AppendItem(SivrMenu, "-");
}

// One limit check of the menu's dialogs: the message of the first that fails.
struct Check {
  bool failed;
  const char* message;
};
// The checks are tried in the order given and stop at the first that fails, so the user gets one
// message at a time. TRUE sends the caller back to its dialog.
bool Refused(std::initializer_list<Check> checks) {
  for (const Check& c : checks) {
    if (c.failed) {
      Alert::OK(Strings::CStr::Z(c.message));
      return true;
    }
  }
  return false;
}

}  // namespace

void SetCalibrationProc(CalibrationProc proc) { gCalibration = proc != nullptr ? proc : &SvAutoCalib::All; }

void ClearMenu() {
  SivrMenu = 0;
  gNextItem = 0;
  iBatchControl = iBackground = iRmembDelay = iTrackInterval = iDovurInterval = iReEnableDelay = iRpipRanges =
      iRcelParameters = iAutoClampOff = iTest = iCalibrate = iInitializeAmpl = iSerialNo = 0;
}

void GetAmplInfo(Strings::Str text) {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  char name[sizeof s.AmplName + 1] = {};
  std::memcpy(name, s.AmplName, sizeof s.AmplName);
  Strings::Assign(text, Strings::CStr::Z(name));
  // The serial number is copied into a buffer one byte longer, so the text ends even when the
  // field is full. A version letter B is appended as "-B".
  char serial[sizeof s.SerialNumber + 1] = {};
  std::memcpy(serial, s.SerialNumber, sizeof s.SerialNumber);
  if (serial[0] != 0) {
    Strings::Concat(text, ", Serial No ");
    Strings::Concat(text, Strings::CStr::Z(serial));
    const char version[3] = {'-', SvScale::AmplDescr.Version, 0};
    Strings::Concat(text, Strings::CStr::Z(version));
  } else {
    Strings::Concat(text, " info");
  }
}

void InstallMenu(bool /*enabled*/) {
  // The count has to start at 0 again, or the numbers would no longer match the positions in the
  // new menu.
  ClearMenu();
  ModMenus::CreateNamedMenu(SivrMenu, "AmplMenu", "Sivr90");
  if (StimBase::AmplOnly) Fill_SivrMenu(iBatchControl, "Enable Batch Control", &AmplMenus::ToggleBatchControl);
  Fill_SivrMenu(iBackground, "Enable Background", &AmplMenus::ToggleBackground);
  Fill_SivrMenu(iRmembDelay, "Monitor Refresh Interval", &AmplMenus::SetRmembDelay);
  Fill_SivrMenu(iTrackInterval, "Tracking Interval", &SetTrackInterval);
  Fill_SivrMenu(iDovurInterval, "Min. Test Dovur Interval", &AmplMenus::SetDovurInterval);
  Fill_SivrMenu(iReEnableDelay, "V-cel Re-enable Interval", &SetReEnableDelay);
  Fill_SivrMenu(iRpipRanges, "R-pip Ranges", &SetRpipRanges);
  Fill_SivrMenu(iRcelParameters, "R-cel Parameters", &SetRcelParameters);
  Fill_SivrMenu(iAutoClampOff, "Auto Shutoff Current", &SetAutoClampOffParameters);
  Separator();
  if (ShowDebugItems) Fill_SivrMenu(iTest, "Test Sivr90", &DoTest);
  Fill_SivrMenu(iCalibrate, "Calibrate Sivr90", &DoCalibrate);
  Fill_SivrMenu(iInitializeAmpl, "Initialize Sivr90", &InitializeAmpl);
  Separator();
  char info[32] = "";
  GetAmplInfo(info);
  Fill_SivrMenu(iSerialNo, info, &DoSerialNo);
  ModMenus::AppendMenu(SivrMenu);
  UpdateMenu();
}

void UpdateMenu() {
  if (SivrMenu == 0) return;
  SetMark(iBatchControl, Setup::Settings.BatchCommKind != 0);
  SetMark(iBackground, Setup::Settings.BackgroundEnabled);
}

void UpdateSerialNo() {
  if (SivrMenu == 0 || iSerialNo == 0) return;
  char info[32] = "";
  GetAmplInfo(info);
  ModMenus::SetItemText(SivrMenu, iSerialNo, info);
}

void ShutdownMenu() {
  if (SivrMenu != 0) ModMenus::DeleteMenu(SivrMenu);
  ClearMenu();
}

void SetTrackInterval() {
  TrackInterval = Alert::Real("Tracking Interval [s]:", TrackInterval);
  // Makes the next round due at once, so a shorter interval does not wait for the old one to run
  // out.
  NextMeasureResTick = 0;
}

void SetReEnableDelay() {
  EnableVcelInterval = Alert::Real("V-cel Re-enable Interval [s]:", EnableVcelInterval);
  // Makes V-cel's return due at the next pass. If high voltage is still present, that pass first
  // sets a new time with the new interval.
  NextEnableVcelTick = 0;
}

void SetRpipRanges() {
  using InputDialog::KindReal64;
  // Each round starts with copies of the stored limits, and these are replaced only when all
  // checks have passed. After a refusal the dialog shows the stored values again, and cancelling
  // leads on to the R-comp limits.
  for (;;) {
    double lc = SvPanel::MinRcelValue, uc = SvPanel::MaxRcelValue, lp = SvPanel::MinRpelValue,
           up = SvPanel::MaxRpelValue;
    if (!InputDialog::Four("R-cel/R-pel Ranges [Ohm]:", "   lower R-cel limit:", &lc, KindReal64,
                           "   upper R-cel limit:", &uc, KindReal64, "   lower R-pel limit:", &lp, KindReal64,
                           "   upper R-pel limit:", &up, KindReal64))
      break;
    if (Refused({{lc < 0, "Lower R-cel limit cannot be negative."},
                 {uc <= 0, "Upper R-cel limit must > 0."},
                 {lc >= uc, "Upper R-cel limit must be > lower R-cel limit."},
                 {lp < 0, "Lower R-pel limit cannot be negative."},
                 {up <= 0, "Upper R-pel limit must > 0."},
                 {lp >= up, "Upper R-pel limit must be > lower R-pel limit."}}))
      continue;
    SvPanel::MinRcelValue = lc;
    SvPanel::MaxRcelValue = uc;
    SvPanel::MinRpelValue = lp;
    SvPanel::MaxRpelValue = up;
    break;
  }
  if (!SvTypes::State.CompControllerOn) return;
  for (;;) {
    double l = SvPanel::MinRcompValue, u = SvPanel::MaxRcompValue;
    if (!InputDialog::Two("R-comp Ranges [Ohm]:", "   lower R-comp limit:", &l, KindReal64,
                          "   upper R-comp limit:", &u, KindReal64))
      return;
    if (Refused({{l < 0, "Lower R-comp limit cannot be negative."},
                 {u <= 0, "Upper R-comp limit must > 0."},
                 {l >= u, "Upper R-comp limit must be > lower R-comp limit."}}))
      continue;
    SvPanel::MinRcompValue = l;
    SvPanel::MaxRcompValue = u;
    return;
  }
}

namespace {

// FALSE when cancelled.
[[nodiscard]] bool AskMeasurementParameters(const char* title, double& step, double& length, int16_t& count) {
  using InputDialog::KindInt16;
  using InputDialog::KindReal64;
  for (;;) {
    double s = step, l = length;
    int16_t c = count;
    if (!InputDialog::Three(Strings::CStr::Z(title), "   Step current [A]:", &s, KindReal64,
                            "   Cycle length [s]:", &l, KindReal64, "   Cycle count:", &c, KindInt16))
      return false;
    if (Refused({{s < 0, "Step current cannot be negative."},
                 {s > kMaxStepCurrent, "Step current cannot be greater than 10 \xB5" "A"},
                 {l < kMinCycleLength, "Cycle length must be > 1 ms."},
                 {l > kMaxCycleLength, "Cycle length must be < 100 ms."},
                 {c <= 0, "Cycle count must be > 0"},
                 {c > kMaxCycleCount, "Cycle count must be <= 100"}}))
      continue;
    step = s;
    length = l;
    count = c;
    return true;
  }
}

}  // namespace

void SetRcelParameters() {
  // Cancelling the first dialog also skips the second one for R-comp.
  if (!AskMeasurementParameters("R-cel Parameters:", SvPanel::RcelStepCurrent, SvPanel::RcelCycleLength,
                                SvPanel::RcelCycleCount))
    return;
  if (SvTypes::State.CompControllerOn)
    // a refused value is said by its own alert; the user's cancel keeps the parameters
    (void)AskMeasurementParameters("R-comp Parameters:", SvPanel::RcompStepCurrent, SvPanel::RcompCycleLength,
                                   SvPanel::RcompCycleCount);
}

void SetAutoClampOffParameters() {
  using InputDialog::KindReal64;
  for (;;) {
    double l = AutoOffMin, u = AutoOffMax;
    if (!InputDialog::Two("Auto Shutoff Currents:", "   lower limit [A]:", &l, KindReal64, "   upper limit [A]:", &u,
                          KindReal64))
      return;
    // Each limit is confined to its outer side at 150 µA, and the lower one has to be below the
    // upper one; equal limits are refused.
    if (Refused({{l < -1.5e-4, "Lower limit not reasonable."},
                 {u > 1.5e-4, "Upper limit not reasonable."},
                 {l >= u, "Upper limit must be > lower limit."}}))
      continue;
    AutoOffMin = l;
    AutoOffMax = u;
    return;
  }
}

void DoTest() {
  StoreTuneState();
  Alert::OK("Not implemented yet.");
  SetTuneMode();
}

// Starts the device afresh, runs the calibration, stores the scale and then initialises the
// amplifier again. The user's tune settings are stored before the state is touched.
void DoCalibrate() {
  if (!AmplInit::AskBeforeDoing("Calibrate")) return;
  StoreTuneState();
  SetSaveMode(false);
  char text[256] = "";
  const uint8_t result = SvInit::InitDevice(true, false, text);
  // A missing calibration is no obstacle here, since this run is about to make one; other failures
  // are reported and skip the calibration.
  if (result != SvInit::kOk && result != SvInit::kNoCalibration) {
    Alert::OK(Strings::CStr::Z(text));
  } else {
    SvPanel::SetSaveMode(false);
    // The scale is written to the amplifier's memory only after a successful calibration, so a
    // failed run leaves the stored one in place.
    if (gCalibration()) {
      char message[256] = "";
      if (SvEEPROM::WriteScale(SvScale::Scale, message)) {
        Alert::OK("Scale successfully written.");
      } else {
        Alert::OK(Strings::CStr::Z(message));
      }
    }
  }
  // The amplifier starts again as a re-initialisation: with the interface
  // running, the user is asked before it is reset.
  // a start-up that failed is said by the step that failed; the reset follows either way
  (void)AmplInit::DoInitializeHardware(true, true, false);
  SivrReset();
}

void InitializeAmpl() {
  if (!Alert::YesNo("Initialize the Sivr ?", true)) return;
  if (!AmplInit::AskBeforeDoing("Initialize")) return;
  // Tune puts the clamp into save mode before the hardware is started again.
  SetTuneMode();
  // a start-up that failed is said by the step that failed; the reset follows either way
  (void)AmplInit::InitializeHardware(true, false);
  SivrReset();
}

void DoSerialNo() {
  char line1[128] = "";
  GetAmplInfo(line1);
  char line2[128] = "";
  Amplifier::ToInterfaceName(Setup::Settings.ADBoard, line2);
  if (AmplSettings::Section.DeviceNumber[0] != 0) {
    Strings::Concat(line2, ", Device Number: ");
    Strings::Concat(line2, Strings::CStr::Z(AmplSettings::Section.DeviceNumber));
  }
  char line3[64] = "";
  // More than 8 inputs means that the channels of a second unit are present, and only then is the
  // line filled.
  if (VrlBase::NumberAdcChannels > 8)
    std::snprintf(line3, sizeof line3, "%d DAC, %d ADC", VrlBase::NumberDacChannels, VrlBase::NumberAdcChannels);
  Alert::Big(Strings::CStr::Z(line1), Strings::CStr::Z(line2), Strings::CStr::Z(line3), "");
}

// ---- hardware leak compensation ----

namespace {

using Stim::ChannelRecord;
using Stim::StimSegmentRecord;
using Stim::StimulationRecord;

constexpr uint16_t kMadeHere = 0x8000;  // a channel this module turned into the leak channel
constexpr int32_t kItemMux = 114, kItemTestStim = 115;

// The series procedures ask this first, so sequences with another kind of leak compensation pass
// through unchanged.
bool HardLeakOn(const StimulationRecord* stim) { return stim != nullptr && stim->LeakCompMode == 1; }

ChannelRecord* ChannelAt(const StimulationRecord* stim, int32_t n) {
  return static_cast<ChannelRecord*>(Tree::Get(stim, n));
}

// What the expansion of the series under way changed, kept until its series
// ends or is refused: a series refused after the expansion gives all of it
// back, so that neither the pool sequence nor the panel keeps the leak
// compensation's set-up and the next series starts from the user's own.
struct Outstanding {
  bool pending = false;
  StimulationRecord* stim = nullptr;
  ChannelRecord* channel = nullptr;  // the leak channel
  bool appended = false;             // copied in as a new last channel
  ChannelRecord before{};            // a channel taken over, as it was
  std::vector<StimSegmentRecord> segments;
  bool testDac = false;  // the test-DA stimulation was switched on
  bool toIcel = false, rpel = false;
  uint8_t clampCtrlMode = 0, compCtrlMode = 0, icelFiltMode = 0, testStimMode = 0;
  bool muxSwitched = false;  // the leak pulses left the multiplexer on I-cel
  uint8_t mux = 0;
};
Outstanding outstanding;

// The first active channel on the leak DA.
ChannelRecord* LeakChannel(const StimulationRecord* stim) {
  for (int32_t n = 1; n <= Tree::Entries(stim); ++n) {
    ChannelRecord* c = ChannelAt(stim, n);
    if (c != nullptr && c->DacKind == 1 && c->DacChannel == SvTypes::State.LeakDac) return c;
  }
  return nullptr;
}

void SetTestDacStimulation(bool on) {
  SvTypes::SvStateRecord& s = SvTypes::State;
  // In save mode the panel is left alone, so neither the routing nor the remembered settings
  // change.
  if (s.SaveMode) return;
  if (on) {
    // Switched on already by a series that never ended: what the user had
    // is the one to keep, not the leak compensation's own modes.
    if (!outstanding.testDac) {
      outstanding.testDac = true;
      outstanding.toIcel = s.TestDacToIcelFilter;
      outstanding.rpel = s.RpelEnabled;
      outstanding.clampCtrlMode = s.ClampCtrlMode;
      outstanding.compCtrlMode = s.CompCtrlMode;
      outstanding.icelFiltMode = s.IcelFiltMode;
      outstanding.testStimMode = s.TestStimMode;
    }
    if (!s.TestDacToIcelFilter) SvPanel::SetTestDacToIcelFilter(true);
    if (s.RpelEnabled) SvPanel::EnableRpel(false);
    // Takes a test mode back to its normal one, 2 to P and 3 to PI, because the test stimulus is
    // about to carry the leak signal.
    if (s.ClampCtrlMode == 2 || s.ClampCtrlMode == 3) SvPanel::SetClampCtrlMode(s.ClampCtrlMode - 2);
    // The same for the compensation controller, whose numbers are one higher: 3 becomes 1 and 4
    // becomes 2.
    if (s.CompCtrlMode == 3 || s.CompCtrlMode == 4) SvPanel::SetCompCtrlMode(s.CompCtrlMode - 2);
    if (s.IcelFiltMode != 0) {
      SvPanel::SetIcelFiltMode(0);
      s.IcelFiltMode = 0;
    }
    HardLeakComp_OldTestStim = outstanding.testStimMode;
    if (s.TestStimMode != 2) {
      SvPanel::SetTestStimMode(2);
      Draw(kItemTestStim);
    }
  } else {
    if (s.TestDacToIcelFilter) SvPanel::SetTestDacToIcelFilter(false);
    if (s.TestStimMode != HardLeakComp_OldTestStim) {
      SvPanel::SetTestStimMode(HardLeakComp_OldTestStim);
      Draw(kItemTestStim);
    }
    outstanding.testDac = false;
  }
  SvPanel::Flush();
}

// The panel as it was before the test-DA stimulation was switched on.
void RestorePanel() {
  SvTypes::SvStateRecord& s = SvTypes::State;
  const Outstanding& o = outstanding;
  if (o.testDac) {
    if (s.TestDacToIcelFilter != o.toIcel) SvPanel::SetTestDacToIcelFilter(o.toIcel);
    if (s.RpelEnabled != o.rpel) SvPanel::EnableRpel(o.rpel);
    if (s.ClampCtrlMode != o.clampCtrlMode) SvPanel::SetClampCtrlMode(o.clampCtrlMode);
    if (s.CompCtrlMode != o.compCtrlMode) SvPanel::SetCompCtrlMode(o.compCtrlMode);
    if (s.IcelFiltMode != o.icelFiltMode) {
      SvPanel::SetIcelFiltMode(o.icelFiltMode);
      s.IcelFiltMode = o.icelFiltMode;
    }
    HardLeakComp_OldTestStim = o.testStimMode;
    if (s.TestStimMode != o.testStimMode) {
      SvPanel::SetTestStimMode(o.testStimMode);
      Draw(kItemTestStim);
    }
  }
  if (o.muxSwitched && s.MuxChannel != o.mux) {
    SvPanel::SetMuxChannel(o.mux);
    Draw(kItemMux);
  }
  SvPanel::Flush();
}

void DeactivateLeakChannel(StimulationRecord* stim) {
  // Only a channel carrying this module's mark is switched off; one the user set up on the leak
  // DAC stays active.
  if (ChannelRecord* c = LeakChannel(stim); c != nullptr && (c->StimToDacFlags & kMadeHere) != 0) c->DacKind = 0;
  // Only the test DA (10) was routed into the clamp by the expansion.
  if (SvTypes::State.LeakDac == 10) SetTestDacStimulation(false);
}

bool FindSourceDacIndex(const StimRun::AqDescrRecord& d, int32_t dac, int32_t& index) {
  const int32_t count = d.Stim != nullptr ? d.Stim->ActualDacChannels : 0;
  // The search is bounded by the channel count and by the size of the list, so a count beyond the
  // list cannot lead past its end.
  for (int32_t i = 0; i < count && i < StimRun::ListEntries; ++i) {
    if (d.DacList[i] == dac) {
      index = i;
      return true;
    }
  }
  return false;
}

bool FindSourceAdcChannel(const StimRun::AqDescrRecord& d, int32_t& index) {
  const int32_t count = d.Stim != nullptr ? d.Stim->ActualAdcChannels : 0;
  // Continues after the index passed in, so a start value of -1 searches from the first entry and
  // repeated calls find further ones. It is put back to -1 when nothing more is found.
  for (int32_t i = index + 1; i < count && i < StimRun::ListEntries; ++i) {
    if (d.AdcList[i] == SvTypes::State.ImonAdc) {
      index = i;
      return true;
    }
  }
  index = -1;
  return false;
}

// The channel of a DA-list index: the channels are in the order of the list.
ChannelRecord* ChannelOfDacIndex(const StimulationRecord* stim, int32_t index) { return ChannelAt(stim, index + 1); }

// Turns the recorded leak response into the waveform that the leak DAC plays during the main
// dovur. Both DACs must be in the sequence's list and the buffers must exist, otherwise nothing is
// written.
void CopyLeakDataToStimBufferOfLeakDac(StimRun::AqDescrRecord& d) {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  StimulationRecord* stim = d.Stim;
  int32_t is = -1, il = -1;
  if (stim == nullptr || !FindSourceDacIndex(d, s.StimDac, is) || !FindSourceDacIndex(d, s.LeakDac, il)) return;
  ChannelRecord* stimChannel = ChannelOfDacIndex(stim, is);
  ChannelRecord* leakChannel = ChannelOfDacIndex(stim, il);
  int16_t* dest = d.DacBuffers[il];
  if (stimChannel == nullptr || leakChannel == nullptr || dest == nullptr) return;
  const double correction = SvLeakComp::LeakSizeCorrection(stim->NumberLeaks, stimChannel->LeakSize);
  const int32_t leakCode = std::clamp<int32_t>(s.LeakDac, 0, VrlBase::kDacCodes - 1);
  const SvLeakComp::Conversion conversion = SvLeakComp::MakeConversion(
      correction, d.HardLeakZero, SvScale::Scale.TestDacGain, SvScale::Scale.TestDacOffset, LeakFactor,
      VrlBase::DacUnitsPerVolt[leakCode]);
  // The two channels can have different time offsets, so the shift in samples is worked out from
  // both together with ShiftFactor and the sample interval.
  const int32_t shift = SvLeakComp::ShiftSamples(ShiftFactor, stimChannel->DacTimeOffset, leakChannel->DacTimeOffset,
                                                  stim->SampleInterval);
  const float* source = StimGen::GetHardLeakBuffer(d.LeakPoints);
  if (source == nullptr) return;
  std::vector<SvLeakComp::Segment> segments;
  for (int32_t k = 1; k <= Tree::Entries(stimChannel); ++k) {
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(stimChannel, k));
    if (seg == nullptr) continue;
    // Durations are taken for the present sweep, because a segment may change its length from
    // sweep to sweep.
    const double duration = StimDecode::SegmentDuration(d.SweepNumber, stim, stimChannel, seg);
    segments.push_back({SvLeakComp::SegmentPoints(duration, stim->SampleInterval), StimDecode::SegmentStored(seg)});
  }
  SvLeakComp::Build(segments.data(), static_cast<int32_t>(segments.size()), source, std::max(d.LeakPoints, 0), dest,
                    std::max(d.DovurPoints, 0), shift, conversion);
}

}  // namespace

double HardLeakComp_CurrentGain() { return SvLeakComp::CurrentGain(); }

// Prepares a sequence for hardware leak compensation by giving it a channel on the leak DAC. TRUE
// also covers sequences that need nothing; FALSE comes with a message on the alert line. The
// changes are noted in outstanding so that they can be undone.
bool HardLeakComp_ExpandStim(void* stimulation) {
  auto* stim = static_cast<StimulationRecord*>(stimulation);
  if (!HardLeakOn(stim)) return true;
  // An earlier expansion whose series neither ended nor was given back: the
  // panel is the user's again before this one remembers it. Its sequence
  // may be gone since, so its channel is not touched; a channel made here
  // and still active keeps its mark below and is not taken for the user's.
  if (outstanding.testDac || outstanding.muxSwitched) RestorePanel();
  outstanding = Outstanding{};
  const SvTypes::SvStateRecord& s = SvTypes::State;
  const int32_t count = Tree::Entries(stim);
  ChannelRecord* source = nullptr;
  // The compensation is derived from the stimulus, so a channel on the stimulus DAC has to be
  // there.
  for (int32_t n = 1; n <= count && source == nullptr; ++n) {
    ChannelRecord* c = ChannelAt(stim, n);
    if (c != nullptr && c->DacKind == 1 && c->DacChannel == s.StimDac) source = c;
  }
  if (source == nullptr) {
    TermIO::WriteAlertLine(" ## Hardware leak compensation: no stimulation on stimulus DAC. ## ");
    return false;
  }
  if (source->LeakSize == 0) {
    TermIO::WriteAlertLine(" ## Hardware leak compensation: leak size cannot be zero. ## ");
    return false;
  }
  ChannelRecord* leak = nullptr;
  bool existing = false;
  for (int32_t n = 1; n <= count && leak == nullptr; ++n) {
    ChannelRecord* c = ChannelAt(stim, n);
    if (c == nullptr) continue;
    if (c->DacKind == 1 && c->DacChannel == s.LeakDac) {
      leak = c;
      // A channel on the leak DAC counts as the user's own only without this module's mark; a
      // marked one was left by an earlier series.
      existing = (c->StimToDacFlags & kMadeHere) == 0;
    } else if (c->DacKind == 0) {
      leak = c;
    }
  }
  bool copied = false;
  if (leak == nullptr) {
    // With no channel free, the first one is copied to the end: in a sequence of 2 channels the
    // copy becomes number 3.
    if (!Tree::Copy(PgfBase::PgfPoolTree, ChannelAt(stim, 1), stim, count + 1)) {
      TermIO::WriteAlertLine(" ## Hardware leak compensation: Copying channel failed. ## ");
      return false;
    }
    leak = ChannelAt(stim, count + 1);
    if (leak == nullptr) {
      TermIO::WriteAlertLine(" ## Hardware leak compensation: New channel is NIL. ## ");
      return false;
    }
    copied = true;
  }
  // Noted before the channel is altered. The record of a channel taken over must be copied here,
  // since the lines below overwrite its fields and segments.
  outstanding.pending = true;
  outstanding.stim = stim;
  outstanding.channel = leak;
  outstanding.appended = copied;
  outstanding.segments.clear();
  if (!copied) {
    outstanding.before = *leak;
    for (int32_t k = 1; k <= Tree::Entries(leak); ++k) {
      if (auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(leak, k))) outstanding.segments.push_back(*seg);
    }
  }
  if (s.LeakDac == 10) SetTestDacStimulation(true);
  leak->DacKind = 1;
  leak->DacChannel = static_cast<int16_t>(s.LeakDac);
  Strings::Assign(leak->DacUnit, "V");
  leak->DacTimeOffset = leak->Holding = leak->LeakHolding = 0;
  leak->AmplMode = 0;
  leak->LeakHoldMode = 0;
  // The mark decides what happens at the end of the series: a marked channel is switched off
  // again, the user's own is kept.
  if (existing) {
    leak->StimToDacFlags = static_cast<uint16_t>(leak->StimToDacFlags & ~kMadeHere);
  } else {
    leak->StimToDacFlags = static_cast<uint16_t>(leak->StimToDacFlags | kMadeHere);
  }
  if (copied) leak->ImagingBinning = 0;
  for (int32_t k = 1; k <= Tree::Entries(leak); ++k) {
    if (auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(leak, k))) {
      // The negated DAC offset in each segment makes the channel rest at zero output, without
      // steps from sweep to sweep, until the leak waveform is written into its buffer.
      seg->Voltage = -SvScale::Scale.TestDacOffset;
      seg->VoltageIncMode = 0;
      seg->DeltaVFactor = 1;
      seg->DeltaVIncrement = 0;
    }
  }
  return true;
}

// Called before the pulses of a sweep. For leak pulses it records the multiplexer input on I-cel
// in place of I-mon; for the main dovur it restores the multiplexer and writes the leak waveform.
// The index returned is the replaced list entry, or -1 for none.
void HardLeakComp_BeforeStim(void* descriptor, int32_t* adcIndex) {
  auto* d = static_cast<StimRun::AqDescrRecord*>(descriptor);
  int32_t* index = adcIndex;
  int32_t local = -1;
  if (index == nullptr) index = &local;
  *index = -1;
  if (d == nullptr || !HardLeakOn(d->Stim)) return;
  SvTypes::SvStateRecord& s = SvTypes::State;
  switch (d->DovurKind) {
    case StimRun::LeakBeforeMain:
      // Each leak pulse comes through here; only the first one holds the
      // user's channel (the later ones would remember I-cel and the main
      // dovur would never switch back).
      if (d->LeakIndex <= 1) {
        HardLeakComp_OldMux = s.MuxChannel;
        // The sweep's compensation is this sweep's leak response alone: the
        // buffer starts empty, so that leak pulses whose response no leak
        // trace takes ("No Leak") leave nothing to play, not the response
        // of an earlier sweep or series (another cell, another level).
        if (float* leak = StimGen::GetHardLeakBuffer(d->LeakPoints); leak != nullptr && d->LeakPoints > 0)
          std::fill(leak, leak + d->LeakPoints, 0.0f);
        d->HardLeakZero = 0;
      }
      if (!FindSourceAdcChannel(*d, *index)) return;
      // From here until HardLeakComp_RestoreAdc is called with this index, the current trace is
      // read from the multiplexer input.
      d->AdcList[*index] = static_cast<int16_t>(s.MuxAdc);
      if (s.MuxChannel != 2) {
        // Noted before the switch, so that a series broken off during its leak pulses can still
        // give the user's channel back.
        outstanding.muxSwitched = true;
        outstanding.mux = HardLeakComp_OldMux;
        SvPanel::SetMuxChannel(2);
        SvPanel::Flush();
        Draw(kItemMux);
      }
      break;
    case StimRun::MainDovur:
      // The switch back happens right here, so RestorePanel must not do it a second time.
      outstanding.muxSwitched = false;
      if (s.MuxChannel != HardLeakComp_OldMux) {
        SvPanel::SetMuxChannel(HardLeakComp_OldMux);
        SvPanel::Flush();
        Draw(kItemMux);
      }
      CopyLeakDataToStimBufferOfLeakDac(*d);
      break;
    default: break;
  }
}

void HardLeakComp_RestoreAdc(void* descriptor, int32_t adcIndex) {
  auto* d = static_cast<StimRun::AqDescrRecord*>(descriptor);
  // An index of -1 from HardLeakComp_BeforeStim means that nothing was replaced, so there is
  // nothing to put back.
  if (d == nullptr || !HardLeakOn(d->Stim) || adcIndex < 0 || adcIndex >= StimRun::ListEntries) return;
  d->AdcList[adcIndex] = static_cast<int16_t>(SvTypes::State.ImonAdc);
}

void HardLeakComp_GetDataScaler(void* trace, void* descriptor, int32_t apply) {
  auto* d = static_cast<StimRun::AqDescrRecord*>(descriptor);
  auto* t = static_cast<Vivero::TraceRecord*>(trace);
  if (d == nullptr || t == nullptr || apply == 0 || !HardLeakOn(d->Stim)) return;
  const ChannelRecord* c = ChannelAt(d->Stim, t->SourceChannel);
  const SvTypes::SvStateRecord& s = SvTypes::State;
  if (c == nullptr || c->AdcChannel != s.ImonAdc) return;
  const double gain = HardLeakComp_CurrentGain();
  const double mux = SvScale::Scale.MuxGain;
  const int32_t code = std::clamp<int32_t>(s.MuxAdc, 0, VrlBase::kAdcCodes - 1);
  if (gain == 0 || mux == 0) return;
  // Converts ADC units of the multiplexer input into amperes. With a gain of 1e6 V/A, a
  // multiplexer gain of 2 and 3200 units per volt it is 1 / 6.4e9 = 1.5625e-10 A per unit.
  t->DataFactor = 1 / gain / mux / VrlBase::AdcUnitsPerVolt[code];
  t->YRange = Amplifier::GetYRange(s.ImonAdc);
}

void HardLeakComp_GetScaleFactor(void* descriptor, void* trace, int32_t adc, double& factor, double& offset) {
  auto* d = static_cast<StimRun::AqDescrRecord*>(descriptor);
  auto* t = static_cast<Vivero::TraceRecord*>(trace);
  const SvTypes::SvStateRecord& s = SvTypes::State;
  // For any other trace or input, factor and offset keep the values the caller passed in.
  if (d == nullptr || t == nullptr || !HardLeakOn(d->Stim) || (t->DataKind & 0x2) == 0 || adc != s.ImonAdc)
    return;
  const double gain = HardLeakComp_CurrentGain();
  const double mux = SvScale::Scale.MuxGain;
  if (gain == 0 || mux == 0) return;
  const double scale = 1 / gain / mux;
  const int32_t code = std::clamp<int32_t>(s.MuxAdc, 0, VrlBase::kAdcCodes - 1);
  factor = scale / VrlBase::AdcUnitsPerVolt[code];
  // The offset is the multiplexer's own, expressed as a current: with a gain of 1e6, a multiplexer
  // gain of 2 and 0.01 V it is 5e-9 A.
  offset = scale * SvScale::Scale.MuxOffset;
}

void HardLeakComp_EndOfSeries(void* descriptor) {
  auto* d = static_cast<StimRun::AqDescrRecord*>(descriptor);
  StimulationRecord* stim = d != nullptr ? d->SourceStim : nullptr;
  // A series whose expansion was given back already has nothing to end: the
  // test-DA routing the user may have had stays as it is.
  if (stim == nullptr || !outstanding.pending || outstanding.stim != stim) return;
  outstanding.pending = false;
  outstanding.muxSwitched = false;
  // The channel made for the series goes whatever DA the leak is played on:
  // left active it would play its level in every later series.
  if (!HardLeakOn(stim)) return;
  DeactivateLeakChannel(stim);
}

// Gives back what HardLeakComp_ExpandStim changed when the series does not take place: an appended
// channel is deleted, one taken over gets its old contents, and the panel is restored. Calling it
// with nothing outstanding does no harm.
void HardLeakComp_UndoExpand() {
  Outstanding& o = outstanding;
  // The channel is looked for among the sequence's own: a template's
  // collapse may have taken it away already.
  bool present = false;
  for (int32_t n = 1; o.pending && o.stim != nullptr && n <= Tree::Entries(o.stim) && !present; ++n)
    present = Tree::Get(o.stim, n) == o.channel;
  if (present) {
    if (o.appended) {
      ChannelRecord* channel = o.channel;
      PgfBase::DeleteRecord(channel);
    } else {
      // The node flags are kept as they are now and not as they were at the time of the copy,
      // because they belong to the record's place in the tree.
      const uint32_t flags = o.channel->NodeFlags;
      *o.channel = o.before;
      o.channel->NodeFlags = flags;
      // The smaller count is used, so neither a missing segment nor a missing copy is reached for.
      const int32_t segments = std::min<int32_t>(Tree::Entries(o.channel), static_cast<int32_t>(o.segments.size()));
      for (int32_t k = 1; k <= segments; ++k) {
        if (auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(o.channel, k))) {
          const uint32_t segFlags = seg->NodeFlags;
          *seg = o.segments[static_cast<size_t>(k - 1)];
          seg->NodeFlags = segFlags;
        }
      }
    }
  }
  // Has to come before the record is cleared below, since RestorePanel reads the old settings from
  // it.
  if (o.pending || o.testDac || o.muxSwitched) RestorePanel();
  o = Outstanding{};
}

// Writes the amplifier state into the first entry of the series' record. FALSE means that the
// series or its entry does not exist, and nothing is written then.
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

// Sets the variables back to their start values, so a default changed at a definition above must
// be changed here too. An outstanding expansion is forgotten without restoring the panel, and the
// menu's numbers are cleared without deleting the menu.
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
  outstanding = Outstanding{};
  ClearMenu();
  SivrAlert::InitModule();
  SvInit::InitAllModules();
}

void InstallSivrCalls() {
  // Other modules reach these procedures through this table. Designated initialisers have to
  // follow the order in which the fields of Procs are declared, so a new entry belongs at its
  // declared place.
  SivrCalls::SetProcs(SivrCalls::Procs{
      .ProcessSettings = ProcessSettings,
      .InitializeHardware = InitializeHardware,
      .Shutdown = Shutdown,
      .InitAllModules = InitAllModules,
      .GetMultiplier = GetMultiplier,
      .GetVcelValue = GetVcelValue,
      .SetDefaultSettings = SetDefaultSettings,
      .UpdateAdcAndDacValues = UpdateAdcAndDacValues,
      .UpdateSettings = UpdateSettings,
      .UpdateAdcMenu = UpdateAdcMenu,
      .UpdateDacMenu = UpdateDacMenu,
      .SetDefaultMode = SetDefaultMode,
      .SetRecMode = SetRecMode,
      .MonitorLoop = MonitorLoop,
      .FinishInitialization = FinishInitialization,
      .MaxWidth = MaxWidth,
      .MaxHeight = MaxHeight,
      .FillSivrIcons = FillSivrIcons,
      .CreateMenuLists = CreateMenuLists,
      .FillDragFields = FillDragFields,
      .DefineItemGroups = DefineItemGroups,
      .SetCustomColors = SetCustomColors,
      .FillIconProcs = FillIconProcs,
      .EnableIcons = EnableIcons,
      .EnumToGain = EnumToGain,
      .GainUpdate = GainUpdate,
      .SetGain = SetGain,
      .SetCurrFilter = SetCurrFilter,
      .ActivateCCGain = ActivateCCGain,
      .ShowHideCompController = ShowHideCompController,
      .UpdateRmembTitle = UpdateRmembTitle,
      .InstallMenu = InstallMenu,
      .UpdateMenu = UpdateMenu,
      .UpdateSerialNo = UpdateSerialNo,
      .ShutdownMenu = ShutdownMenu,
      .HardLeakComp_ExpandStim = HardLeakComp_ExpandStim,
      .HardLeakComp_BeforeStim = HardLeakComp_BeforeStim,
      .HardLeakComp_RestoreAdc = HardLeakComp_RestoreAdc,
      .HardLeakComp_GetDataScaler = HardLeakComp_GetDataScaler,
      .HardLeakComp_GetScaleFactor = HardLeakComp_GetScaleFactor,
      .HardLeakComp_EndOfSeries = HardLeakComp_EndOfSeries,
      .HardLeakComp_UndoExpand = HardLeakComp_UndoExpand,
      .FillState = FillState,
      .AlertInFront = SivrAlert::InFront,
      .FlushPanel = SvPanel::Flush,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a module that comes back here during its own start finds the work
  // marked as done.
  done = true;
  InstallSivrCalls();
  SvAutoCalib::ModuleInit();
  SvInit::ModuleInit();
  SvPanel::ModuleInit();
  SvStateFile::ModuleInit();
  AmplTree::ModuleInit();
  GLP::ModuleInit();
  TextFile::ModuleInit();
  TermIO::ModuleInit();
}

}  // namespace SivrDialog
