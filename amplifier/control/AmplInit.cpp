// AmplInit: see AmplInit.h.
#include "amplifier/control/AmplInit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "amplifier/control/AmplEvents.h"
#include "amplifier/control/AmplGain.h"
#include "amplifier/control/AmplMenus.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/ProbeCalls.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/control/QorInitCalls.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "base/TextFile.h"
#include "records/Digitizer.h"
#include "amplifier/control/Q9Window.h"
#include "amplifier/q9core/Qor9Base.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogDrag.h"
#include "ui/dialogs/ModDialogUt.h"
#include "config/Setup.h"
#include "config/SetupFile.h"
#include "config/SetupProcs.h"
#include "ui/windows/TermIO.h"
#include "records/StimBase.h"
#include "amplifier/control/Qor8Calls.h"
#include "protocols/ProtRun.h"
#include "program/Login.h"
#include "amplifier/control/SivrCalls.h"
#include "ui/windows/Alert.h"

namespace AmplInit {

ProbeSelPlaceProc GetProbeSelPlace = nullptr;
ProbeSelPlaceProc ScaleProbeSelPlace = nullptr;
void (*EnableProtocolItems)() = nullptr;
void (*LoadKeyFile)() = nullptr;
uint8_t& OldAmpl = Setup::Settings.OldAmpl;
bool& WasQor9N = Setup::Settings.WasQor9N;
int16_t& OldBoards = Setup::Settings.OldBoards;
int16_t& OldBoards2 = Setup::Settings.OldBoards2;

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

// TRUE when the user goes on ("Continue") after a failure of the start;
// "Exit" is the default, an unattended start takes it. In GLP mode nothing is
// the default, and a read-only GLP user cannot go on.
bool ContinueOrExit(const std::string& text) {
  const bool glp = Login::IsGLP();
  const bool readOnly = glp && Login::IsReadOnly();
  return Alert::Choice(Strings::CStr::Of(text), Strings::CStr::Z(readOnly ? "" : "Continue"), "Exit", "",
                       glp ? 0 : 2) == 1;
}

}  // namespace

bool ProcessSettings(uint8_t direction) {
  using namespace TextFile;
  // The reals and texts by the rules of the main section: a real that is no
  // number keeps its default, a text longer than its field stops the pass
  // (cut, a protocol name would name another protocol).
  using SetupFile::ProcessFiniteReal;
  using SetupFile::ProcessText;
  AmplSettings::SectionRecord& s = AmplSettings::Section;
  AmplSettings::ConfigRecord& c = AmplSettings::Config;
  const bool reading = direction == 0;
  if (reading) AmplSettings::DefaultConfig = false;
  if (!reading && GetProbeSelPlace != nullptr) GetProbeSelPlace();

  ProcessFiniteReal("Ampl_RmembDelay", s.RmembDelay);
  ProcessFiniteReal("Ampl_TimeoutCSlow", s.TimeoutCSlow);
  ProcessFiniteReal("Ampl_TimeoutCFast", s.TimeoutCFast);
  ProcessFiniteReal("Ampl_TimeoutOffset", s.TimeoutOffset);
  ProcessFiniteReal("Ampl_TimeoutGLeak", s.TimeoutGLeak);
  ProcessFiniteReal("Ampl_TimeoutRsComp", s.TimeoutRsComp);
  if (reading) {
    for (double* t : {&s.TimeoutCSlow, &s.TimeoutCFast, &s.TimeoutOffset, &s.TimeoutGLeak, &s.TimeoutRsComp})
      CorrectTimeout(*t);
  }

  ProcessFiniteReal("Ampl_CSlowStimVolts", s.CSlowStimVolts);
  ProcessFiniteReal("Ampl_SearchDelay", s.SearchDelay);
  ProcessFiniteReal("Ampl_TestDovurInt", s.TestDovurInt);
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
  ProcessText("Ampl_DeviceNumber", Strings::Str(s.DeviceNumber, sizeof s.DeviceNumber));
  ProcessText("Ampl_SerialNumber1", Strings::Str(s.SerialNumber1, sizeof s.SerialNumber1));
  ProcessText("Ampl_SerialNumber2", Strings::Str(s.SerialNumber2, sizeof s.SerialNumber2));

  ProcessInt16("Ampl_ProbeSelLeft", s.ProbeSelLeft);
  ProcessInt16("Ampl_ProbeSelTop", s.ProbeSelTop);
  ProcessInt16("Ampl_ProbeSelWidth", s.ProbeSelWidth);
  ProcessInt16("Ampl_ProbeSelHeight", s.ProbeSelHeight);
  ProcessInt16("Ampl_ProbeSelProbes", s.ProbeSelProbes);
  ProcessBool("Ampl_ProbeSelShow", s.ProbeSelShow);
  if (reading && ScaleProbeSelPlace != nullptr) ScaleProbeSelPlace();

  int32_t missing = ID_NotFound;
  ProcessFiniteReal("Ampl_RsCompOvershoot", s.RsCompOvershoot);
  ProcessFiniteReal("Ampl_RsCompBackoff", s.RsCompBackoff);
  if (reading && ID_NotFound != missing) {
    s.RsCompOvershoot = 0.02;
    s.RsCompBackoff = 0.02;
  }

  missing = ID_NotFound;
  ProcessFiniteReal("Ampl_SoundHz", c.SoundHz);
  ProcessFiniteReal("Ampl_SoundVol", c.SoundVol);
  if (reading && ID_NotFound != missing) {
    c.SoundHz = 100;
    c.SoundVol = 1.0;
  }

  for (int32_t i = 0; i < AmplSettings::kBoards; ++i) ProcessIndexedBool("Ampl_Visible", i, c.AmplVisible[i]);

  if (StimBase::ProgramKind == StimBase::KindAcquisition) {
    ProcessText("Ampl_StartupName", Strings::Str(c.StartupName, sizeof c.StartupName));
    ProcessText("Ampl_OncellName", Strings::Str(c.OncellName, sizeof c.OncellName));
    ProcessText("Ampl_WholeCellName", Strings::Str(c.WholeCellName, sizeof c.WholeCellName));
  }

  SivrCalls::ProcessSettings(direction);
  return ErrorNumber == 0;
}

namespace {

struct ChoiceRow {
  int8_t adBoard;   // -1 unchanged
  char letter;      // 0 unchanged (choices 7 and above clear it)
  uint8_t coreKind;
};
// Interface kind, board letter and model-9/10 layer kind of each choice.
const ChoiceRow kChoices[10] = {
    {3, 'A', Q9Types::kTwoElectrode}, {3, 'T', Q9Types::kModel10Usb}, {1, 'Q', Q9Types::kModel10Plus},
    {2, 'U', Q9Types::kModel10},      {0, 'D', Q9Types::kModel9},     {-1, 0, Q9Types::kModel8},
    {-1, 0, Q9Types::kModel8},        {-1, 0, Q9Types::kModel7},      {-1, 0, Q9Types::kModel7},
    {-1, 0, Q9Types::kModel7},
};

void SetChannels(int16_t voltage, int16_t current, int16_t hold) {
  Setup::Settings.VoltageIn = voltage;
  Setup::Settings.CurrentIn = current;
  Setup::Settings.HoldOut = hold;
}

}  // namespace

bool DifferentAmplifier() {
  return AmplSettings::ActiveAmpl != OldAmpl || WasQor9N != StimBase::State.MultiAmplifier ||
         Setup::Settings.AmplBoards != OldBoards || Setup::Settings.AmplBoard2 != OldBoards2;
}

void InitAdcAndDac() {
  const uint8_t choice = AmplSettings::ActiveAmpl;
  AmplSettings::ConfigRecord& c = AmplSettings::Config;
  if (choice == 0) {
    SivrCalls::SetDefaultSettings();
  } else if (choice == 4 && StimBase::State.MultiAmplifier) {
    SetChannels(0, 1, 0);
  } else {
    SetChannels(5, 6, 3);
  }
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  if (choice >= 1 && choice <= 4) {
    if (s.StimDacScale != 0) c.VCStimScale = 1 / s.StimDacScale;
    c.CCStimScale = 1e-9;
    c.VmonInScale = s.VmonFactor;
  } else if (choice == 5 || choice == 6) {
    c.VCStimScale = Setup::Settings.AmplVersion == 'D' ? 0.2 : 0.1;
    c.CCStimScale = 1e-10;
    c.VmonInScale = c.VCStimScale;
  } else if (choice == 7) {
    c.VCStimScale = 0.1;
    c.CCStimScale = 1e-10;
    c.VmonInScale = 0.1;
  } else if (choice == 8) {
    c.VCStimScale = 0.02;
    c.CCStimScale = 2e-9;
    c.VmonInScale = 0.1;
  }
  // FALSE only when it reset a trigger mode this amplifier lacks: the setting is then corrected, no failure
  (void)Amplifier::CheckTestTrigMode();
}

namespace {

// A channel parameter of the configuration for the amplifier: name, unit and
// value, factor 1, no offset. An amplifier the program does not control
// gives no values: such a parameter keeps the value it is given (16), which
// is then its default value too, the one its row in the Configuration window
// shows.
void FillParameter(Setup::ParamDescriptor& p, const char* name, const char* unit, double value, uint8_t source) {
  Strings::Assign(p.Name, Strings::CStr::Z(name));
  Strings::Assign(p.Unit, Strings::CStr::Z(unit));
  p.Value = p.LastValue = value;
  p.Factor = 1;
  p.Offset = 0;
  p.Source = source == 17 && AmplSettings::ActiveAmpl > 6 ? 16 : source;
  if (p.Source == 16) Setup::EnterValue(p, value);
}

void FillAdc(int32_t n, const char* name, const char* unit, double value, uint8_t source) {
  if (n >= 0 && n < Setup::AdcChannels) FillParameter(Setup::Settings.AdcTheo[n], name, unit, value, source);
}

void FillDac(int32_t n, double factor, double offset, const char* name, const char* unit) {
  if (n < 0 || n >= Setup::DacChannels) return;
  Setup::DacDescriptor& d = Setup::Settings.DacTheo[n];
  Strings::Assign(d.Name, Strings::CStr::Z(name));
  Strings::Assign(d.Unit, Strings::CStr::Z(unit));
  d.Factor = factor;
  d.Offset = offset;
}

double Inverse(double x) { return x != 0 && std::isfinite(1 / x) ? 1 / x : 1; }

// The stimulus output of the amplifiers whose holding and stimulus the
// interface's DA channel gives, and the amplifier's readings that need no
// channel of their own.
void FillStimAndReadings(double bandwidth, uint8_t currentSource, uint8_t bandwidthSource, uint8_t vmonSource) {
  const AmplSettings::ConfigRecord& c = AmplSettings::Config;
  Setup::SettingsRecord& s = Setup::Settings;
  FillDac(s.HoldOut, Inverse(c.VCStimScale), 0, "Stim-out", "V");
  FillAdc(s.VoltageIn, "VoltageIn", "V", c.VmonInScale, vmonSource);
  FillAdc(s.CurrentIn, "CurrentIn", "A", 1e-9, currentSource);
  FillParameter(s.Bandwidth, "Bandwidth", "Hz", bandwidth, bandwidthSource);
  FillParameter(s.CSlow, "C-Slow", "F", 0, 16);
  FillParameter(s.RSeries, "R-Series", " \xBD", 0, 16);  // a blank and the ohm sign
  FillParameter(s.RsValue, "Rs-Value", " \xBD", 0, 16);
  FillParameter(s.GLeak, "G-Leak", "S", 0, 16);
}

}  // namespace

void UpdateQor9Settings() {
  SetupProcs::InitAdcAndDac(false);
  if (Amplifier::AmplifierKind == Amplifier::kSivr) {
    SivrCalls::UpdateSettings();
    return;
  }
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  SetChannels(s.VmonAdc, s.ImonAdc, s.StimDac);
  AmplSettings::ConfigRecord& c = AmplSettings::Config;
  if (s.VmonFactor != 0) c.VmonInScale = s.VmonFactor;
  if (s.MuxAdc >= 0 && s.MuxAdc < Setup::AdcChannels && !Setup::Settings.Qor10Quadro)
    FillAdc(s.MuxAdc, "Mux", "V", 1, 17);
  if (StimBase::State.MultiAmplifier) {
    // Every board of the unit has its stimulus output and monitors.
    const int32_t boards = std::clamp<int32_t>(Setup::Settings.AmplBoards, 1, Q9Select::kBoards);
    for (int32_t board = 0; board < boards; ++board) {
      const Q9Types::Q9StateRecord* b = Q9Select::GetStateAdr(board);
      if (b == nullptr) continue;
      const std::string n = std::to_string(board + 1);
      FillDac(b->StimDac, Inverse(c.VCStimScale), 0, ("Stim-" + n).c_str(), "V");
      FillAdc(b->VmonAdc, ("Vmon-" + n).c_str(), "V", b->VmonFactor, 17);
      FillAdc(b->ImonAdc, ("Imon-" + n).c_str(), "A", Inverse(b->CurrentGain), 17);
    }
  } else {
    FillDac(Setup::Settings.HoldOut, Inverse(c.VCStimScale), 0, "Stim-out", "V");
    FillAdc(Setup::Settings.VoltageIn, "V-mon", "V", c.VmonInScale, 17);
    FillAdc(Setup::Settings.CurrentIn, "I-mon", "A", Inverse(s.CurrentGain), 17);
  }
  // FALSE only when it reset a trigger mode this amplifier lacks: the setting is then corrected, no failure
  (void)Amplifier::CheckTestTrigMode();
}

void UpdateAmplifierSettings(uint8_t choice) {
  AmplSettings::ActiveAmpl = choice;
  Setup::SettingsRecord& s = Setup::Settings;
  if (choice <= 4) {
    UpdateQor9Settings();
  } else if (choice == 5 || choice == 6) {
    if (OldAmpl != 5 && OldAmpl != 6) SetChannels(5, 6, 3);
    // The gain the model-8 line's telegraph gave is read from the amplifier
    // itself now.
    for (Setup::ParamDescriptor& p : s.AdcTheo) {
      if (p.Source != 18) continue;
      p.Source = 16;
      p.LastValue = p.Value = p.Factor = 1;
      p.Offset = 0;
    }
    FillStimAndReadings(10000, 17, 17, 17);
    if (Amplifier::AmplifierKind == Amplifier::kQor800) s.CSlow.Source = s.RSeries.Source = s.RsValue.Source = 17;
  } else {
    // The current channel's gain is the current-gain parameter's to follow
    // (its telegraph input and table): the channel itself keeps its value.
    if (choice != OldAmpl) SetChannels(5, 6, 3);
    FillStimAndReadings(1000, 16, choice == 8 ? 4 : 16, 16);
  }
  // FALSE only when it reset a trigger mode this amplifier lacks: the setting is then corrected, no failure
  (void)Amplifier::CheckTestTrigMode();
}

void Sync_GUI_ToAmplifier() {
  bool failed = false;
  DoSync_GUI_ToAmplifier(failed);
}

void DoSync_GUI_ToAmplifier(bool& failed) {
  Amplifier::SetDefaultChannels();
  Amplifier::SetSettings();
  // The Mdk 8+8 unit's tone needs the open interface: the configuration's
  // start could not install it, the amplifier's start can.
  if (Setup::Settings.SoundMode == 2) SetupProcs::OpenSound();
  // The interface the amplifier's start-up put in service (the model-9/10
  // line's is the unit's own) is the configured one from now on; a
  // configuration without an interface keeps saying so.
  if (Setup::Settings.ADBoard != VrlBase::kNoBoard)
    Setup::Settings.ADBoard = static_cast<uint8_t>(Vrl::GetBoardType());
  StimBase::State.MaxInVolts = VrlBase::MaxInVolts;
  StimBase::State.MaxOutVolts = VrlBase::MaxOutVolts;
  StimBase::State.CurrentSign = Amplifier::InvertCurrent();
  Setup::Settings.TestAmplitude = Setup::Settings.VCAmplitude;
  StimBase::StateRecord& state = StimBase::State;
  // The Mdk 8+8 has a DA channel of its own for the test pulse: offered when
  // the marker file allows it, on a multi-board unit and for the
  // two-electrode clamp.
  state.TestDacAvailable = Setup::Settings.ADBoard == VrlBase::kMdk88 &&
                           (state.AllowTestDac || state.MultiAmplifier || Amplifier::AmplifierKind == Amplifier::kSivr);
  // The digital bits the interface and the amplifier leave to the user; the
  // Crn14 timing board takes the two highest.
  if (Amplifier::AmplifierKind == Amplifier::kSivr) {
    state.MaxDigitalIn = 15;
    state.MaxDigitalOut = 15;
    state.Crn14Active = KdrlBoards::Crn14Present();
    if (state.Crn14Active) state.Crn14Active = KdrlBoards::Crn14Initialize();
  } else {
    state.MaxDigitalIn = Q9Base::MaxDigBitIn;
    state.MaxDigitalOut = Q9Base::MaxDigBitOut;
    state.Crn14Active = Q9Base::Crn14Active;
    Q9Types::State.InvertCurrent = state.CurrentSign;
    if (Amplifier::AmplifierKind == Amplifier::kQor8) {
      state.MaxDigitalIn = 14;
      state.MaxDigitalOut = 4;
    }
  }
  if (state.Crn14Active) state.MaxDigitalOut = std::min(state.MaxDigitalOut, 13);
  if (DifferentAmplifier()) UpdateAmplifierSettings(AmplSettings::ActiveAmpl);
  // The Vrl18's inputs take the ranges of the configuration (the code the
  // interface accepts goes back into the configuration).
  if (Setup::Settings.ADBoard == VrlBase::kVrl18)
    for (int32_t channel = 0; channel < Setup::AdcChannels; ++channel) SetInputRange(channel);
  if (!failed) Lookups::LoadAllTables(AmplSettings::DefaultConfig || AmplSettings::ActiveAmpl != OldAmpl);
  // The windows follow the amplifier now in service; the channel table is
  // built again from the configuration's channel parameters, and the
  // amplifier's own scaling (sign, offsets, current-clamp factor) goes back
  // onto its channels. The holding, the test dovur and the digital outputs
  // start afresh.
  if (EnableProtocolItems != nullptr) EnableProtocolItems();
  IOControls::UpdateLimits();
  SetupProcs::InitIORec();
  AmplGain::UpdateAdcAndDacValues();
  // The holding goes out again and is the stimulus output's held value
  // (without the window, e.g. while the amplifier changes, as it stands).
  if (Q9Window::WindowExists) {
    AmplProcs::StepVHold(0);
  } else {
    Amplifier::SetVHold();
  }
  StimSeal::Reset();
  IOControls::SetDigs(0);
  Amplifier::Flush();
  if (!failed) {
    if (AmplSettings::ActiveAmpl == 5) Qor8Calls::Resync();
    if (Amplifier::AmplifierKind == Amplifier::kSivr) Amplifier::SetVHold();
  }
  // The unit's probe selectors get their window (once; a unit without
  // probe selectors has none). Without it the user may go on or stop.
  if (Amplifier::AmplifierKind == Amplifier::kQor9 && Setup::Settings.Probes > 0 && !ProbeCalls::Initialize() &&
      !ContinueOrExit("Probe Selector Dialog not initialized"))
    failed = true;
  // What is in service now is recorded (also after a calibration step's
  // resync); the DA channels the user sets start again from 0.
  WasQor9N = StimBase::State.MultiAmplifier;
  OldBoards = Setup::Settings.AmplBoards;
  OldBoards2 = Setup::Settings.AmplBoard2;
  IOControls::ResetDacs();
}

bool AskBeforeDoing(Strings::CStr text) {
  StimBase::StateRecord& state = StimBase::State;
  if (state.Acquiring || state.ProtocolRunning) {
    char message[160] = {};
    Strings::Assign(message, text);
    if (state.Acquiring) {
      Strings::Concat(message, Strings::CStr::Z(state.ProtocolRunning
                                                     ? " - A protocol is executing and a series is acquiring:"
                                                     : " - A Series is acquiring:"));
    } else {
      Strings::Concat(message, " - A protocol is executing:");
    }
    if (Alert::Choice(message, "Stop It", "Cancel", "", 2) != 1) return false;
    ProtRun::StopProtocol();
  } else {
    state.TestViverOrawn = false;
  }
  Amplifier::StopTestDovur();
  if (StimBase::AmplOnly) return true;
  if (state.AnalysisEdition && state.NoHardware) return false;
  state.NoHardware = false;
  return true;
}

void RaiseStimTraces(int32_t boards) {
  Setup::SettingsRecord& s = Setup::Settings;
  if (s.MaxStimTraces >= boards) return;
  s.MaxStimTraces = static_cast<uint8_t>(std::clamp<int32_t>(boards, 0, 255));
  StimBase::State.DacsAllocated = std::clamp<int32_t>(s.MaxStimTraces, 2, 9);
}

namespace {

// The Vrl 1600's driver allocates the FIFO in the host's memory and may give
// less than was asked for: the user may go on without the interface or stop.
// TRUE for "Continue" (the interface is then shut down).
bool AcceptSmallFifo(int64_t request) {
  const std::string kilo = " kSamples";
  std::string text = "Error allocating FIFO of Mdk1600:";
  text += Alert::LF;
  text += Alert::LF;
  text += "The allocated FIFO size is smaller than the requested FIFO:";
  text += Alert::LF;
  text += "   allocated:  " + std::to_string(VrlBase::FIFOLength / 1000) + kilo;
  text += Alert::LF;
  text += "   requesting:  " + std::to_string(StimBase::State.DacsAllocated) + " * " +
          std::to_string(StimBase::State.MaxStimPoints / 1000) + " = " + std::to_string(request / 1000) + kilo;
  text += Alert::LF;
  text += "      i.e.:  Max. Stim. Traces * Max. Stim. Points";
  Alert::Beep();
  if (!ContinueOrExit(text)) return false;
  StimBase::State.NoHardware = true;
  Vrl::Shutdown();
  return true;
}

}  // namespace

bool ReInitializeHardware() {
  if (!AskBeforeDoing("Initialize")) return false;
  return DoInitializeHardware(true, true, false);
}

namespace {
// Every start of the amplifier's hardware: the working state it leaves is
// read anew, not the one a window's item was showing.
int64_t gStarts = 0;
}  // namespace

bool DoInitializeHardware(bool useHardware, bool reinitialise, bool atStart) {
  ++gStarts;
  AmplSettings::ConfigRecord& c = AmplSettings::Config;
  if (StimBase::State.AnalysisEdition || StimBase::State.NoHardware) {
    StimBase::State.NoHardware = true;
    useHardware = false;
  }
  if (Setup::Settings.ADBoard > 4) {
    TermIO::WriteAlertLine("unknown AD-board.");
    return false;
  }
  const int32_t code = Setup::Settings.ADBoard >= 1 && Setup::Settings.ADBoard <= 3 ? Setup::Settings.ADBoard : 0;
  // Re-initialising a running interface asks first: the start-up of the
  // amplifier resets what it does to the cell.
  const bool skipQuestion = Vrl::Status() == 0 || !reinitialise;
  if (Vrl::Status() != 0) Amplifier::GetSettings();
  // Every board of the unit needs its stimulus trace: the setting and the
  // program state's working copy grow to the board count. The interface's
  // FIFO is asked for room for that many traces of the longest stimulus.
  RaiseStimTraces(Setup::Settings.AmplBoards);
  const int64_t request =
      static_cast<int64_t>(std::max(StimBase::State.MaxStimPoints, 0)) * StimBase::State.DacsAllocated;
  Vrl::SetBoardType(static_cast<VrlBase::BoardType>(Setup::Settings.ADBoard));
  Vrl::SetFIFOLength(static_cast<int32_t>(std::min<int64_t>(request, std::numeric_limits<int32_t>::max())));
  Vrl::SetBoardNumber(Setup::Settings.ADBoardNo);
  if (Vrl::Status() != 0) Amplifier::GetSettings();
  char name[80] = {};
  Amplifier::ToAmplifierName(AmplSettings::ActiveAmpl, Setup::Settings.AmplVersion, name);
  char interfaceName[32] = {};
  Amplifier::ToInterfaceName(Setup::Settings.ADBoard, interfaceName);
  // The lower start-ups offer leaving the program as their cancel button
  // while it starts; a re-initialisation has nothing to leave.
  char cancel[8] = {};
  if (atStart) std::strncpy(cancel, "Exit", sizeof cancel - 1);
  const auto allowed = [skipQuestion](const std::string& question) {
    return skipQuestion || Alert::YesNo(Strings::CStr::Of(question), true);
  };
  // Only the two-electrode clamp keeps its holding off the stimulus output
  // (in its Tune mode): any other amplifier puts its holding out, also when
  // it follows the clamp left in Tune (chosen in its place, or started anew).
  if (Amplifier::AmplifierKind != Amplifier::kSivr) Amplifier::HoldingOutput = true;
  bool failed = false;
  switch (Amplifier::AmplifierKind) {
    case Amplifier::kQor8:
    case Amplifier::kQor800:
      c.VCStimScale = Setup::Settings.AmplVersion == 'D' ? 0.2 : 0.1;
      c.CCStimScale = 1e-10;
      c.VmonInScale = c.VCStimScale;
      if (!useHardware) {
        Q9AD::SetQorType(1, code);
        // A model 800 needs no interface: on a rig without one it is started
        // all the same (it is on the USB).
        if (Amplifier::AmplifierKind == Amplifier::kQor800 && Setup::Settings.ADBoard == VrlBase::kNoBoard) {
          if (!Qor8Calls::Initialize(AmplSettings::ActiveAmpl == 5, cancel)) failed = true;
        } else {
          Qor8Calls::InitVariables();
        }
      } else if (allowed("Reset the " + std::string(name) + " and " + interfaceName + " ?") &&
                 !Qor8Calls::Initialize(AmplSettings::ActiveAmpl == 5, cancel)) {
        failed = true;
      }
      break;
    case Amplifier::kSivr: {
      bool noAmplifier = false, quit = false;
      const std::string question = "Reset the " + std::string(name) + " ?";
      SivrCalls::InitializeHardware(AmplSettings::Section.DeviceNumber, useHardware, skipQuestion, atStart,
                                     noAmplifier, quit, Strings::CStr::Of(question));
      if (quit) failed = true;
      break;
    }
    case Amplifier::kNone:
      if (useHardware) {
        const bool same = Vrl::GetBoardType() == Setup::Settings.ADBoard;
        if (!reinitialise || Alert::YesNo(Strings::CStr::Of(std::string("Are you sure you want to ") +
                                                               (same ? "reset the " : "switch to the ") +
                                                               interfaceName + " ?"),
                                          true)) {
          // The amplifier layers' start of the interface: the device number
          // of an Mdk 8+8, the question to repeat, go on without the
          // interface or leave, and the unit's firmware.
          bool inactive = false, exitProgram = false;
          QorInitCalls::InitializeInterface(0, code, true, Strings::CStr::Z(cancel), inactive, exitProgram);
          if (exitProgram) failed = true;
        }
      } else {
        Q9AD::SetQorType(0, code);
      }
      break;
    default: {
      const uint8_t choice = AmplSettings::ActiveAmpl;
      const int32_t core = choice == 1 ? 5 : choice == 2 ? 4 : choice == 3 ? 3 : 2;
      if (!useHardware) {
        Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
        Amplifier::ShutdownHardware();
        Q9AD::SetQorType(core, 2);
      } else if (allowed("Reset the " + std::string(name) + " ?")) {
        // The amplifier layers' entry brings the configured device number,
        // probe count and second rack to the boards' checks, and the device
        // found and the model found back to the configuration.
        bool skip = false, exitProgram = false;
        const uint8_t mode = StimBase::State.RecordingMode;
        QorInitCalls::InitializeAndCheckForLife(core, atStart, skip, exitProgram);
        if (exitProgram) failed = true;
        // The start-up leaves the window in On Cell, its neutral mode. A
        // re-initialisation while a cell is clamped takes the mode the
        // user had back: On Cell turns the holding's sign round, so the
        // cell would see the opposite potential.
        if (reinitialise && !skip && Q9Window::WindowExists && StimBase::State.RecordingMode != mode) {
          StimBase::State.RecordingMode = mode;
          AmplProcs::UpdateRecModeItem();
          AmplProcs::ActivateMode();
        }
        if (!skip) {
          Setup::Settings.AmplVersion = Q9Base::BoardVersion;
          Setup::Settings.AmplBoards = static_cast<int16_t>(Q9Base::Q9Boards > 0 ? Q9Base::Q9Boards : 1);
          Setup::Settings.Qor10Quadro = Q9Types::State.MuxRouting;
        }
      }
      break;
    }
  }
  // The amplifier found (without an interface: the one of the stored
  // configuration) goes into the configuration.
  if (Amplifier::AmplifierKind == Amplifier::kSivr) SivrCalls::FinishInitialization();
  else QorInitCalls::FinishInitialization();
  c.TestDovurKind = StimBase::State.RecordingMode == Amplifier::kCClamp ? c.CCTestDovur : c.VCTestDovur;
  if (Setup::Settings.ADBoard == VrlBase::kVrl1600 && Vrl::Status() != 0 && VrlBase::FIFOLength < request &&
      !AcceptSmallFifo(request))
    failed = true;
  (void)Amplifier::SetElect3();  // the answer is whether a third electrode exists; it only sets the items to match
  DoSync_GUI_ToAmplifier(failed);
  // The start-up may have found another amplifier than the one the window
  // and the menu name (another board letter or serial number, another
  // interface): their names follow the one now in service.
  Amplifier::SetTestDovurTitle();
  return !failed;
}

bool InitializeHardware(bool useHardware, bool atStart) {
  Qor9n::InitState();
  return DoInitializeHardware(useHardware, false, atStart);
}

namespace {

// The present settings of the amplifier and windows go into the
// configuration (taking them restamps the header, which still tells whether
// the configuration was ever stored).
void CopyToSettings() {
  const bool neverStored = Setup::Settings.Header.NeverStored;
  SetupProcs::CopyToSettings();
  Setup::Settings.Header.NeverStored = neverStored;
}

// The rebuilt window gets the user's shortcut keys again and is shown whole.
void FinishWindow() {
  if (LoadKeyFile != nullptr) LoadKeyFile();
  DialogTypes::DialogRecord& d = Qor9Base::Dialog;
  if (d.open) {
    ModDialog::Unpack(d);
    ModDialog::Update(d);
  }
}

}  // namespace

uint8_t ChangeAmplifier(uint8_t choice) {
  // The settings of the amplifier that goes are taken into the
  // configuration while it still runs (taking them restamps the header,
  // which still tells whether the configuration was ever stored).
  CopyToSettings();
  const uint8_t old = AmplSettings::ActiveAmpl;
  const bool resetChannels = choice != old && !((choice == 5 || choice == 6) && (old == 5 || old == 6));
  const bool hadHardware = Vrl::Status() != 0 && !StimBase::State.AnalysisEdition;
  Amplifier::ShutdownHardware();
  AmplMenus::Shutdown();  // the menu of the amplifier that goes
  Q9Window::CloseWindow();
  AmplSettings::ActiveAmpl = choice;
  Setup::Settings.Qor10Quadro = false;
  if (choice < 10) {
    const ChoiceRow& row = kChoices[choice];
    if (row.adBoard >= 0) Setup::Settings.ADBoard = static_cast<uint8_t>(row.adBoard);
    if (row.letter != 0) Setup::Settings.AmplVersion = row.letter;
    if (choice >= 7) Setup::Settings.AmplVersion = 0;
    Q9Base::AmplKind = row.coreKind;
  } else {
    Setup::Settings.AmplVersion = 0;
    Q9Base::AmplKind = Q9Types::kModel7;
  }
  Amplifier::ActiveAmplToAmplKind();
  Q9Types::State.AmplKind = Q9Base::AmplKind;
  if (resetChannels) {
    // The new amplifier's default channels and scales; every channel and
    // recorded parameter starts from its default.
    SetupProcs::InitAdcAndDac(true);
    SetupProcs::InitParams(false);
  }
  // a start-up that failed is said by the step that failed (or "unknown AD-board." in the Notebook)
  (void)InitializeHardware(hadHardware, false);
  (void)InitializeDialog();  // a window that cannot be made is said by the window module; the menu comes either way
  Amplifier::InstallMenu();  // the menu of the amplifier that comes
  Amplifier::SetTestDovurTitle();
  FinishWindow();
  OldAmpl = AmplSettings::ActiveAmpl;
  // The other windows laid out for the amplifier (the Parameters window's
  // amplifier section) follow the new one.
  // the answer only says whether a window ended the broadcast
  (void)ModDialog::DoBroadcast(Amplifier::kAmplifierChanged);
  return AmplSettings::ActiveAmpl;
}

void SetInputRange(int32_t channel) {
  if (channel < 0 || channel >= Setup::AdcChannels) return;
  uint8_t& code = Setup::Settings.AdcInputRanges[channel];
  code = static_cast<uint8_t>(Vrl::SetInputRange(channel, code));
  AmplGain::UpdateAdcAndDacValues();
}

namespace {

void WindowActivated() {
  Q9Window::WindowInFront = true;
  AmplEvents::Activate();
}
void WindowDeactivated() {
  Q9Window::WindowInFront = false;
  AmplEvents::Deactivate();
}

}  // namespace

namespace {

// The amplifier variants whose window layouts are written under
// "WriteAllDialogs.On".
struct DiaRow {
  uint8_t activeAmpl;
  char version;
  uint8_t adBoard;
  int16_t boards, boards2;
  bool quadro;
  uint8_t coreKind;
};
constexpr DiaRow kDiaRows[] = {
    {7, 0, 1, 1, 0, false, Q9Types::kModel7},        {0, 'A', 3, 1, 0, false, Q9Types::kTwoElectrode},
    {2, 'Q', 1, 4, 1, true, Q9Types::kModel10Plus},  {5, 'C', 1, 1, 0, false, Q9Types::kModel8},
    {6, 'C', 1, 1, 0, false, Q9Types::kModel8},      {5, 'B', 1, 1, 0, false, Q9Types::kModel8},
    {6, 'B', 1, 1, 0, false, Q9Types::kModel8},      {1, 'T', 3, 8, 4, true, Q9Types::kModel10Usb},
};

// The window of the configured variant, made on the interface kind alone
// (the interface closed) and stored as "<window>_<interface>[_local|_remote].dia".
void StoreOneDiaFile() {
  Q9Window::CloseWindow();
  ModDialog::Shutdown(Qor9Base::Dialog);
  Vrl::Shutdown();
  Vrl::SetBoardType(static_cast<VrlBase::BoardType>(Setup::Settings.ADBoard));
  if (Amplifier::AmplifierKind == Amplifier::kSivr) SivrCalls::FinishInitialization();
  else QorInitCalls::FinishInitialization();
  const bool created = Q9Window::Initialize();
  char board[32] = {};
  VrlBase::ToInterfaceName(static_cast<VrlBase::BoardType>(Setup::Settings.ADBoard), board);
  // Every variant here shares the window's name: the amplifier's name
  // keeps the files of two variants on one interface apart.
  char amplifier[64] = {};
  Amplifier::ToAmplifierName(AmplSettings::ActiveAmpl, AmplSettings::AmplVersion, amplifier);
  std::string name = std::string(Qor9Base::Dialog.name) + "_" + amplifier + "_" + board;
  if (AmplSettings::ActiveAmpl == 6) name += "_local";
  if (AmplSettings::ActiveAmpl == 5) name += "_remote";
  if (created)
    ModDialog::StoreAndAlert(Qor9Base::Dialog, Strings::CStr::Of(name));
  else
    Alert::OK(Strings::CStr::Of("Error initializing: " + name));
}

}  // namespace

void WriteAllDialogs() {
  Setup::SettingsRecord& c = Setup::Settings;
  const Setup::SettingsRecord saved = c;
  const uint8_t coreKind = Q9Base::AmplKind;
  const bool hadHardware = Vrl::Status() != 0;
  c.HideCompItems = c.HideChargeItems = c.HideDensityItems = false;
  for (const DiaRow& r : kDiaRows) {
    AmplSettings::ActiveAmpl = r.activeAmpl;
    AmplSettings::AmplVersion = r.version;
    c.ADBoard = r.adBoard;
    c.AmplBoards = r.boards;
    c.AmplBoard2 = r.boards2;
    c.Qor10Quadro = r.quadro;
    Amplifier::ActiveAmplToAmplKind();
    Q9Base::AmplKind = Q9Types::State.AmplKind = r.coreKind;
    StoreOneDiaFile();
  }
  // The configured amplifier and its window again.
  Q9Window::CloseWindow();
  ModDialog::Shutdown(Qor9Base::Dialog);
  c = saved;
  Amplifier::ActiveAmplToAmplKind();
  Q9Base::AmplKind = Q9Types::State.AmplKind = coreKind;
  // The variants closed the interface: the configured amplifier is
  // started again on its own interface.
  // a start-up that failed is said by the step that failed (or "unknown AD-board." in the Notebook)
  (void)InitializeHardware(hadHardware, true);
  // Last, the model-8 line's mode dialog writes its layout; made now, it
  // carries the configured amplifier's name.
  // a dialog that cannot be made is said by the window module; only its layout file is missed
  (void)Qor8Calls::InitDialog();
}

namespace {
// Whose values the Amplifier window's items stand for: the configured
// amplifier and its kind, the active board and its selector position, and
// the start of the hardware they were read at. Any change hands the items
// to another amplifier's (or another cell's) values; a drag under way in
// the window then ends without writing (ModDialogDrag).
int64_t ValuesOwner() {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  return (gStarts << 32) | (static_cast<int64_t>(AmplSettings::ActiveAmpl) << 24) |
         (static_cast<int64_t>(Amplifier::AmplifierKind) << 16) | (static_cast<int64_t>(s.Board) << 8) |
         static_cast<int64_t>(s.Selector);
}
}  // namespace

bool InitializeDialog() {
  if (StimBase::State.AnalysisEdition && StimBase::State.NoHardware) return true;
  if (ModDialog::WriteAllDialogs) WriteAllDialogs();
  if (!Q9Window::Initialize()) return false;
  DialogTypes::DialogRecord& d = Qor9Base::Dialog;
  ModDialogDrag::SetValuesOwner(d, &ValuesOwner);
  AmplProcs::FillCommonProcs();
  AmplProcs::FillSetupProcs();
  // The gain item's procedures follow the gain's source also when the
  // window starts in the mode it was configured for.
  AmplProcs::FillGainProcs();
  if (AmplSettings::ActiveAmpl == 5) {
    if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, 192))
      (void)DialogTypes::StoreReal(*it, Qor8Calls::BandwidthToEnum(Lookups::Named(Lookups::kBandwidth).Value));  // a whole number into the item's own value: it cannot be refused
  }
  AmplGain::Update();
  AmplProcs::UpdateReadChannel(Setup::Settings.CurrentIn);
  AmplProcs::SetMode(StimBase::State.RecordingMode);
  AmplGain::Update();
  if (d.open) ModDialogUt::CheckAllValues(d);
  // The framework reports a user resize of the window as item 0.
  const DialogTypes::ItemProc resized = [](int32_t item) { ResizeProc(item != 0); };
  ModDialog::SetProcs(d, &AmplProcs::CheckItems, resized, &WindowActivated, &WindowDeactivated,
                      &AmplEvents::BeforeEvent, d.notProcessedFilter, &AfterFilterEvent, d.updateProc, &HideDialog,
                      &AmplProcs::BroadcastCall, &AmplProcs::StopTestDovur);
  if (d.open) ModDialog::Update(d);
  return true;
}

bool Recreate() {
  CopyToSettings();
  Q9Window::CloseWindow();
  ModDialog::Shutdown(Qor9Base::Dialog);
  const bool created = InitializeDialog();
  FinishWindow();
  return created;
}

void ResizeProc(bool flag) {
  if (!flag) Q9Window::SetWindow(Qor9Base::Dialog, false, false, false, false);
}

void AfterFilterEvent(uint8_t&, uint8_t&, uint8_t&) { Q9Window::UpdateDebugItems(); }

bool HideDialog(int32_t) {
  ModDialog::Hide(Qor9Base::Dialog);
  return true;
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
