// Amplifier: see Amplifier.h.
#include "amplifier/control/Amplifier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/iocontrol/IOAmplCalls.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/control/AmplGain.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMenus.h"
#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/AmplState.h"
#include "amplifier/control/AutoZero.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/control/Monitor.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/control/StimSeal.h"
#include "amplifier/control/TestSequence.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Selector.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9core/Qor9Menus.h"
#include "amplifier/control/QorInitCalls.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "base/RealTime.h"
#include "base/Strings.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "files/AmplTree.h"
#include "records/Tree.h"
#include "records/Vivero.h"
#include "hooks/RunControl.h"
#include "remote/BatchComm.h"
#include "amplifier/control/Q9Window.h"
#include "program/Login.h"
#include "amplifier/control/ProbeCalls.h"
#include "amplifier/control/Qor8Calls.h"
#include "config/Setup.h"
#include "amplifier/control/SivrCalls.h"
#include "amplifier/control/SvTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/DialogTypes.h"
#include "electrochem/scan/SECMProcs.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace Amplifier {

// Gives the rest of the program one set of calls for several amplifier families and picks the
// implementation by `AmplifierKind`, which is derived from the configured choice. Much of the code
// forwards to the panel, dialog or family modules; what is worked out here is mainly holding and
// DAC scaling, gain ranging, parameter values, protocol events and the exchange of settings.
// Holding requests run from `SetVHold` through `DoSetVHold` and `OutputVoltage` to the interface,
// and clipped values travel back by reference. The working state is shared through
// `StimBase::State`, `Setup::Settings` and `Q9Types::State`, so `ModuleInit` must run before the
// calls that use it.
uint8_t& AmplifierKind = StimBase::State.AmplifierKind;
DialogTypes::DialogRecord* DialogPtr = nullptr;
const AmplEventParams* TheAmplPtr = nullptr;
// While this is false, `DoSetVHold` still computes and records the holding values but sends
// nothing to the DAC or the selector.
bool HoldingOutput = true;
// An alias of the lookup table's cell-potential entry, so `SetVHold` corrects with whatever value
// that parameter holds at the moment of the call.
double& ParamCellPotential = Lookups::Named(Lookups::kCellPotential).Value;
double TestIScale = 1.0, TestIOffset = 0.0;
// Filled by `GetParamValue`, which appends to it and does not clear it, so a caller that wants a
// single result must empty it first.
char IfResultText[80] = {};

namespace {

// Gates the interface writes in `OutputVoltage` and `OutputDigital`; the software record of the
// DAC value is updated even while it is false.
bool enableVrl = true;

Q9Types::Q9StateRecord& Q9() { return Q9Types::State; }
Setup::SettingsRecord& Cfg() { return Setup::Settings; }
AmplSettings::ConfigRecord& Amp() { return AmplSettings::Config; }

// Keeps a configured channel number usable as an array index: a number outside 0..count-1 becomes
// 0, so with 16 channels both -1 and 16 select channel 0.
int32_t Channel(int32_t n, int32_t count) { return n >= 0 && n < count ? n : 0; }

// The two-electrode clamp's monitor AD channels in the order of their trace
// codes 0..3: V-mon, I-mon, V-cel, multiplexer.
std::array<int16_t, 4> SivrMonitorAdcs() {
  const SvTypes::SvStateRecord& s = SvTypes::State;
  return {s.VmonAdc, s.ImonAdc, s.VcelAdc, s.MuxAdc};
}

}  // namespace

// ---- Kind, choice and list code ------------------------------------------

void ActiveAmplToAmplKind() {
  // Choices 5 and 6 share one family whose kind also depends on the board letter, so this has to
  // run again after either `ActiveAmpl` or `AmplVersion` changes. Choices 7 and above end as
  // `kNone`, although they keep list codes of their own in `AmplifierToChar`.
  const uint8_t choice = AmplSettings::ActiveAmpl;
  if (choice == 5 || choice == 6) {
    AmplifierKind = Q9Base::Qor8Kind(AmplSettings::AmplVersion) == 2 ? kQor800 : kQor8;
  } else if (choice >= 1 && choice <= 4) {
    AmplifierKind = kQor9;
  } else if (choice == 0) {
    AmplifierKind = kSivr;
  } else {
    AmplifierKind = kNone;
  }
}

uint8_t AmplifierToChar() {
  // The list code packs the choice and the board variant into one number, and choices 1 and 2
  // trade places in it. For choices 5 and 6 the variant selects the base: choice 6 with variant 3
  // gives 9 + 1 = 10, with variant 2 it gives 5 + 1 = 6, and with another variant 7 + 1 = 8.
  // `CharToAmplifier` undoes this.
  const uint8_t choice = AmplSettings::ActiveAmpl;
  switch (choice) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    case 4: return 4;
    case 5:
    case 6: {
      const uint8_t variant = Q9Base::Qor8Kind(AmplSettings::AmplVersion);
      const uint8_t base = variant == 3 ? 9 : variant == 2 ? 5 : 7;
      return static_cast<uint8_t>(base + (choice - 5));
    }
    case 7: return 11;
    case 8: return 12;
    case 9: return 13;
    default: return 3;
  }
}

void CharToAmplifier(uint8_t code, uint8_t& choice, char& letter) {
  // Indexed by list code 0..13, the reverse of `AmplifierToChar`. Codes 5, 7 and 9 all give choice
  // 5, and codes 6, 8 and 10 give choice 6; what tells them apart is carried in the letter set
  // below.
  static const uint8_t kChoice[14] = {0, 2, 1, 3, 4, 5, 6, 5, 6, 5, 6, 7, 8, 9};
  if (code > 13) {
    // An unknown code falls back to choice 3, the same choice that `AmplifierToChar` assumes for
    // an unknown one, and the letter stays as the caller passed it.
    choice = 3;
    return;
  }
  choice = kChoice[code];
  if (code == 5 || code == 6) letter = 'C';
  // Codes 7 and 8 cover more than one board letter, so a letter below 'C' is kept and only one
  // that belongs to the other codes is replaced. An 'A' stays 'A', while a 'D' becomes 'B'.
  if ((code == 7 || code == 8) && letter >= 'C') letter = 'B';
  if (code == 9 || code == 10) letter = 'D';
}

void ToAmplifierName(int32_t choice, char letter, Strings::Str text) {
  QorInitCalls::ToAmplifierName(choice, letter, true, text);
}

void AppendAmplDescr(Strings::Str text) {
  char info[81] = {};
  Qor9Menus::GetVersionInfo(info);
  Strings::Concat(text, "\"");
  Strings::Concat(text, Strings::CStr::Z(info));
  Strings::Concat(text, "\"");
}

void ToInterfaceName(uint8_t boardType, Strings::Str text) {
  VrlBase::ToInterfaceName(static_cast<VrlBase::BoardType>(boardType), text);
}

bool AllowCCMode() {
  // Only variant 3 of the `kQor8` kind is refused current clamp. `SetOCPMode` and the protocol
  // events ask here before they switch the mode.
  return !(AmplifierKind == kQor8 && Q9Base::Qor8Kind(AmplSettings::AmplVersion) == 3);
}

// ---- Dispatch by kind ------------------------------------------------------

void Flush() {
  switch (AmplifierKind) {
    case kQor9: Q9Panel::Flush(); break;
    case kSivr: SivrCalls::FlushPanel(); break;
    default: KdrlBoards::FlushCache(); break;
  }
}

double CCStimScaler() {
  if (AmplifierKind != kQor9) return 1.0;
  // The stimulus scale is the reciprocal of DAC scale times multiplier: 0.5 times 4 gives 2, so
  // the scaler is 0.5. A product of 0 gives 1.0 instead of a division by zero.
  const double d = Q9().CCStimDacScale * Qor9n::GetMultiplier();
  return d != 0 ? 1.0 / d : 1.0;
}

bool SetElect3() {
  // The result tells whether a third electrode can be used, not whether it is switched on;
  // `Elec3Mode` holds that. Potentiostat programs get false and leave the stored setting alone.
  if (StimBase::ProgramKind >= StimBase::KindPotentiostat) return false;
  bool result = false;
  switch (AmplifierKind) {
    case kQor9:
      // The mode depends on the high C-fast range, so a unit without that range has a stored
      // third-electrode setting cleared and does not carry it along unused.
      if (!Q9().HasCFastHigh) {
        Amp().Elec3Mode = false;
      } else {
        result = true;
      }
      if (DialogPtr != nullptr && Q9Window::WindowExists)
        ModDialogUt::EnableItemInList(*DialogPtr, 208, 2, Amp().Elec3Mode);
      break;
    case kSivr:
      SivrCalls::ShowHideCompController();
      result = true;
      break;
    default: Amp().Elec3Mode = false; break;
  }
  return result;
}

bool HardLeakComp_ExpandStim(void* sequence) {
  // Kinds other than the two-electrode clamp have nothing to expand, so they report success and
  // the caller goes on with the sequence as it is.
  return AmplifierKind == kSivr ? SivrCalls::HardLeakComp_ExpandStim(sequence) : true;
}
void HardLeakComp_BeforeStim(void* descriptor, int32_t* adcIndex) {
  // The index is preset to -1, so a caller gets a defined "no channel" value for the kinds that do
  // nothing here. `HardLeakComp_RestoreAdc` takes the index back after the stimulus.
  if (adcIndex != nullptr) *adcIndex = -1;
  if (AmplifierKind == kSivr) SivrCalls::HardLeakComp_BeforeStim(descriptor, adcIndex);
}
void HardLeakComp_RestoreAdc(void* descriptor, int32_t adcIndex) {
  if (AmplifierKind == kSivr) SivrCalls::HardLeakComp_RestoreAdc(descriptor, adcIndex);
}
void HardLeakComp_GetDataScaler(void* trace, void* series, int32_t channel) {
  if (AmplifierKind == kSivr) SivrCalls::HardLeakComp_GetDataScaler(trace, series, channel);
}
void HardLeakComp_GetDataScaler(void* descriptor, Vivero::TraceRecord* trace, bool isLeak) {
  if (AmplifierKind == kSivr) SivrCalls::HardLeakComp_GetDataScaler(trace, descriptor, isLeak ? 1 : 0);
}
void HardLeakComp_GetScaleFactor(void* descriptor, void* trace, int32_t adc, double& factor, double& offset) {
  if (AmplifierKind == kSivr) SivrCalls::HardLeakComp_GetScaleFactor(descriptor, trace, adc, factor, offset);
}
void HardLeakComp_EndOfSeries(void* descriptor) {
  if (AmplifierKind == kSivr) SivrCalls::HardLeakComp_EndOfSeries(descriptor);
}
void HardLeakComp_UndoExpand() {
  if (AmplifierKind == kSivr) SivrCalls::HardLeakComp_UndoExpand();
}

// Without an amplifier the setting is forced off whatever was asked for, so `AutoFilter` may
// answer false straight after a call with true.
void SetAutoFilter(bool on) { Amp().AutoFilter = AmplifierKind == kNone ? false : on; }
bool AutoFilter() { return Amp().AutoFilter; }
void SetFilter(double bandwidth) { Q9Window::SetCurrFilter(bandwidth, true, true, true); }

// ---- Ranges, ranging and the potentiostat's windows ------------------------

bool EIS_SetCurrentRange(int32_t /*range*/, int32_t /*amplifier*/) { return false; }
int32_t EIS_GetCurrentRanges() { return 0; }
double ModelCellResistance() { return 1.0; }
void SetVoltageRange(int32_t) {}
bool SetAutoRanging(bool) { return false; }
bool SetStimRanging(bool) { return false; }
void StimRanging(void*) {}
void AddToOsciTitle(Strings::Str) {}
void AddPotWindows(void*) {}
void UpdateElectrodeArea() {}
bool UseStateTree() { return true; }
bool SetAutoSample(void*, Strings::Str message) {
  Strings::Assign(message, "\"Auto Sample\" not implemented");
  return false;
}
bool AutoSampleAvailable() { return false; }

// ---- Life cycle ------------------------------------------------------------

void InitModules() {
  DialogPtr = &Qor9Base::Dialog;
  TheAmplPtr = nullptr;
  // Output is enabled again at each initialisation, so an earlier `SetEnableVrl(false)` does not
  // survive it.
  enableVrl = true;
  QorInitCalls::InitModules();
  SivrCalls::InitAllModules();
  Qor8Calls::InitModule();
  StimSeal::Reset();
}

namespace {

// The first non-empty of the serial-number sources (16 characters).
const char* FirstSerial(std::initializer_list<const char*> sources) {
  for (const char* s : sources)
    if (s[0] != 0) return s;
  // With every source empty the result is an empty string and not null, so the callers can test
  // its first character without a null check.
  return "";
}

// Under GLP the configuration must belong to the amplifier found: on a
// mismatch the user may go on or cancel (a read-only user only cancel).
bool SerialNumbersAccepted() {
  const AmplSettings::SectionRecord& s = AmplSettings::Section;
  // The comparison needs GLP mode, a stored first serial number and a running interface; if one of
  // them is missing the configuration is accepted without a question.
  if (!Login::IsGLP() || s.SerialNumber1[0] == 0 || Vrl::Status() == 0) return true;
  const char* present1 = FirstSerial({Q9Base::SerialNumber1, Q9Base::SerialNumber, Q9Base::ExtEEPROMVersion1});
  const char* present2 = FirstSerial({Q9Base::SerialNumber2, Q9Base::ExtEEPROMVersion2});
  // Each number counts only when the amplifier reports one, so a source that could not be read is
  // no mismatch. The compare is limited to 16 characters because the stored fields are 16 wide and
  // a full one has no closing 0.
  const bool mismatch = (present1[0] != 0 && std::strncmp(present1, s.SerialNumber1, 16) != 0) ||
                        (present2[0] != 0 && std::strncmp(present2, s.SerialNumber2, 16) != 0);
  if (!mismatch) return true;
  const bool readOnly = Login::IsReadOnly();
  // Button 3 is "Cancel" and the only answer that rejects the configuration. A read-only user gets
  // an empty "Continue" text.
  return Alert::Choice("The serial number of the amplifier does not match this Configuration!",
                       Strings::CStr::Z(readOnly ? "" : "Continue"), "", "Cancel", readOnly ? 0 : 3) != 3;
}

}  // namespace

bool InitializeHardware(bool first, bool fromConfiguration) {
  // A failed start returns before the serial numbers are compared, so the mismatch question
  // appears only for hardware that came up.
  if (!AmplInit::InitializeHardware(first, !fromConfiguration)) return false;
  if (fromConfiguration) SetTestDovurTitle();
  return SerialNumbersAccepted();
}

uint8_t ChangeAmplifier(uint8_t choice) { return AmplInit::ChangeAmplifier(choice); }
void InitAdcAndDac() { AmplInit::InitAdcAndDac(); }
bool InitializeDialog() { return AmplInit::InitializeDialog(); }
bool Recreate() { return AmplInit::Recreate(); }

void ShutdownHardware() {
  Qor8Calls::ShutdownHardware();
  QorInitCalls::ShutdownHardware();
}

void Shutdown() {
  SivrCalls::Shutdown();
  Qor8Calls::Shutdown();
  ShutdownHardware();
}

void SetDefaultChannels() {
  Setup::SettingsRecord& c = Cfg();
  switch (AmplifierKind) {
    case kSivr:
      SivrCalls::SetDefaultSettings();
      // one clamp, one board, whatever unit was in service before
      StimBase::State.MultiAmplifier = StimBase::State.MultiBoard = false;
      break;
    case kQor9: {
      // The channels the user chose stay while the configuration is the
      // one stored with this amplifier and board letter; a new
      // configuration, letter or amplifier gets the board's own monitors
      // and output, as does a multi-board unit (the active board's).
      const bool renew =
          AmplSettings::DefaultConfig || c.LastQ9 != Q9Base::BoardVersion || AmplInit::DifferentAmplifier();
      if (renew) {
        c.LastQ9 = Q9Base::BoardVersion;
        c.WasQor9N = false;
      }
      // A multi-board unit takes the channels of the active board on each call, even when the
      // configuration is not new, because another board has other monitor inputs and another
      // stimulus output.
      if (renew || Q9Base::IsQor9N) {
        c.CurrentIn = Q9().ImonAdc;
        c.VoltageIn = Q9().VmonAdc;
        c.HoldOut = Q9().StimDac;
      }
      // The stored scale is the inverse of the hardware's: a stimulus DAC scale of 0.1 gives 10.
      // With a scale of 0 the previous `VCStimScale` is kept.
      if (Q9().StimDacScale != 0) Amp().VCStimScale = 1.0 / Q9().StimDacScale;
      Amp().CCStimScale = 1e-9;
      Amp().VmonInScale = Q9().VmonFactor;
      // the program state names the multi-board unit twice: both say the same
      StimBase::State.MultiAmplifier = StimBase::State.MultiBoard = Q9Base::IsQor9N;
      c.AmplBoards = static_cast<int16_t>(Q9Base::Q9Boards > 0 ? Q9Base::Q9Boards : 1);
      break;
    }
    default:
      StimBase::State.MultiAmplifier = StimBase::State.MultiBoard = false;
      c.AmplBoards = 1;
      c.LastQ9 = 0;
      c.WasQor9N = false;
      break;
  }
  // Has to follow the switch, which may have chosen a new holding output. The trigger and the
  // holding value cannot share one DAC channel, so a trigger on that channel is switched off.
  if (c.TestTrigMode == 1 && c.TestTrigChannel == c.HoldOut) c.TestTrigMode = 0;
  StimBase::State.ReadChannel = c.CurrentIn;
  // FALSE only when it reset a trigger mode this amplifier lacks: the setting is then corrected, no failure
  (void)CheckTestTrigMode();
}

// ---- Holding, recording mode and output -----------------------------------

void SetMode(uint8_t mode) {
  StimBase::State.RecordingMode = mode;
  // The new mode is stored first because `ActivateMode` takes no argument; the callers in this
  // module all set `RecordingMode` before they call it.
  AmplProcs::ActivateMode();
  if (Q9Window::WindowExists) Q9Window::DrawItem(144);
}

// The two modes named here are also the ones in which `DoSetVHold` reverses the sign of the
// voltage-clamp holding, so the two tests have to stay in step.
bool InvertCurrent() { return StimBase::State.RecordingMode == kInOut || StimBase::State.RecordingMode == kOnCell; }

void DoSetVHold(int16_t dac, uint8_t mode, double& holding, double cellPotential, double& dacValue,
                double& vcHolding, double& ccHolding) {
  // On-cell holding is given relative to the cell potential, which is taken off before output and
  // added back afterwards. With a holding of 0.07 V and a cell potential of 0.01 V the DAC gets
  // 0.06 V and the holding reads 0.07 V again.
  dacValue = mode == kOnCell ? holding - cellPotential : holding;
  if (HoldingOutput) {
    OutputVoltage(dac, dacValue);
    // `OutputVoltage` may have clipped `dacValue`, so the holding is worked out again from what
    // was really sent and the user sees the value reached, not the value typed.
    holding = mode == kOnCell ? dacValue + cellPotential : dacValue;
  }
  // Only one of the two results is written, according to the mode, and the other keeps the
  // caller's value. In current clamp the holding counts in nA, so 0.05 becomes 5e-11 A. In the two
  // inverted modes a DAC value of 0.06 V is recorded as -0.06 V.
  if (mode == kCClamp) {
    ccHolding = 1e-9 * dacValue;
  } else {
    vcHolding = (mode == kInOut || mode == kOnCell) ? -dacValue : dacValue;
  }
  // `OutputVoltage` also serves DAC codes outside 0..7, but channel records are kept here only for
  // 0..7, so the other codes leave no holding record.
  if (dac >= 0 && dac <= 7) {
    Digitizer::DigitizerChannel& ch = Digitizer::IO.Dac[dac];
    ch.Volts = dacValue;
    ch.HoldValue = holding;
    ch.HoldMode = mode;
  }
  if (HoldingOutput && AmplifierKind == kQor9) {
    // The selector gets a local copy, so whatever the call does with it leaves the holding values
    // returned to the caller as they are.
    double v = mode == kCClamp ? ccHolding : vcHolding;
    Q9Selector::SetSelectorVHold(v);
  }
}

void SetVHold() {
  StimBase::StateRecord& s = StimBase::State;
  double vc = 0, cc = 0;
  // `s.Holding` is passed by reference and may come back clipped, and `s.HoldingSent` receives the
  // DAC value. The state records below are therefore filled only after this call.
  DoSetVHold(Cfg().HoldOut, s.RecordingMode, s.Holding, ParamCellPotential, s.HoldingSent, vc, cc);
  if (AmplifierKind == kSivr) {
    // The two-electrode clamp keeps its own clamp mode, and that decides which holding field is
    // updated; the other families go by `RecordingMode`.
    if (SvTypes::State.ClampMode == SvTypes::kVoltageClamp) {
      SvTypes::State.VHold = vc;
    } else {
      SvTypes::State.IHold = cc;
    }
  } else if (s.RecordingMode == kCClamp) {
    Q9().CCIHold = cc;
  } else {
    Q9().VHold = vc;
    Q9().VHoldRequested = s.Holding;
  }
  // While the user edits a field of the amplifier window in front, the
  // holding fields are left as they are (a redraw would take the typing).
  if (ModDialog::GetSelectionMode() != 1 || !AmplProcs::InFront()) UpdateVHold();
}

void UpdateVHold() {
  if (!Q9Window::WindowExists) return;
  Q9Window::DrawItem(142);
  Q9Window::DrawItem(140);
}

double GetStimDacHolding() { return StimBase::State.Holding; }

int32_t VoltToDacUnits(double& volts, int32_t dac) {
  const double max = Qor9n::MaxDacVolt(dac, StimBase::State.RecordingMode == kCClamp);
  // The first limit is the amplifier's for this DAC and clamp mode; the range of the converter is
  // checked separately further down. `volts` is a reference, so the caller learns the limited
  // value from both.
  if (std::fabs(volts) > max) volts = volts < 0 ? -max : max;
  double unitsPerVolt = VrlBase::DacUnitsPerVolt[Channel(dac, VrlBase::kDacCodes)];
  double offset = 0;
  // DAC codes 0..7 use the factor and offset of their channel record. The test DAC of a
  // multi-amplifier unit may lie outside that range, and in this one path and mode it takes the
  // stimulus scale of the active board.
  if (dac >= 0 && dac <= 7) {
    unitsPerVolt *= Digitizer::IO.Dac[dac].Factor;
    offset = Digitizer::IO.Dac[dac].Offset;
  } else if (StimBase::State.MultiAmplifier && dac == Q9().TestDac && Q9().ExtStimPath == 1 && Q9().Mode == 1) {
    unitsPerVolt *= Q9().StimDacScale;
  }
  double units = unitsPerVolt * volts + offset;
  // When the converter saturates, the volts are worked back from the end value. At 3200 units per
  // volt and no offset, 10.24 V would be 32768 units; it is cut to 32767 and `volts` becomes
  // 10.2396875. A scale of 0 skips this step because of the division.
  if (unitsPerVolt != 0) {
    if (units > 32767) {
      units = 32767;
      volts = (32767 - offset) / unitsPerVolt;
    } else if (units < -32767) {
      units = -32767;
      volts = (-32767 - offset) / unitsPerVolt;
    }
  }
  return LongMath::ToInt32Sat(std::round(units));
}

void OutputVoltage(int32_t dac, double& volts) {
  if (enableVrl) {
    Flush();
    // The conversion comes before the software update below, because it may shorten `volts` and
    // the recorded value must match the one sent. With output disabled the value is recorded
    // without being limited here.
    const int32_t units = VoltToDacUnits(volts, dac);
    Vrl::SetDac(dac, units);
  }
  IOControls::ScaleAndUpdateDac(dac, volts);
}

void OutputDigital(uint16_t word) {
  // On this interface with a `kQor9` or `kQor8` amplifier the top bit is forced to 0 and the next
  // one to 1, whatever the caller asked for: 0x8001 goes out as 0x4001. The low 14 bits pass
  // unchanged.
  if (Vrl::GetBoardType() == VrlBase::kVrl16 && (AmplifierKind == kQor9 || AmplifierKind == kQor8))
    word = static_cast<uint16_t>((word & 0x7FFF) | 0x4000);
  if (enableVrl) Vrl::SetDigValue(word);
}

bool EnableVrl() { return enableVrl; }
void SetEnableVrl(bool enabled) { enableVrl = enabled; }

bool SetOCPMode() {
  if (!AllowCCMode()) {
    Alert::OK("Set OCP: cannot set current clamp mode.");
    return false;
  }
  // The current-clamp gain goes to its lowest setting before the mode changes, so that current
  // clamp is not entered with a larger gain left from earlier use.
  if (AmplifierKind == kQor9 && Q9().CCGain != 0) Q9Window::SetCCGain(0);
  if (StimBase::State.RecordingMode != kCClamp) {
    if (AmplifierKind == kSivr) {
      SivrCalls::SetRecMode(true);
    } else {
      StimBase::State.RecordingMode = kCClamp;
      AmplProcs::ActivateMode();
    }
  }
  // The holding is zeroed after the switch, so the zero is sent as a current-clamp holding and no
  // current is injected while the open-circuit potential is read.
  if (StimBase::State.Holding != 0) {
    StimBase::State.Holding = 0;
    AmplProcs::StepVHold(0);
  }
  return true;
}

void SetOCPValue(double potential) {
  if (StimBase::State.RecordingMode == kCClamp) {
    if (AmplifierKind == kSivr) {
      SivrCalls::SetRecMode(false);
    } else {
      const bool saved = Qor9Base::GentleCCSwitch;
      // The gentle switch is turned on only around this one mode change, and the user's own
      // setting is put back straight afterwards.
      Qor9Base::GentleCCSwitch = true;
      StimBase::State.RecordingMode = kWholeCell;
      AmplProcs::ActivateMode();
      Qor9Base::GentleCCSwitch = saved;
    }
  }
  // Set only after the return to voltage clamp; before the switch the same number would have gone
  // out as a current. If the program was not in current clamp, only the holding changes.
  StimBase::State.Holding = potential;
  AmplProcs::StepVHold(0);
}

void GetDataFactor(Vivero::TraceRecord* trace) {
  if (trace == nullptr) return;
  trace->LoadedFactor = trace->DataFactor;
  trace->WorkReals[0] = 0.0;
}

namespace {

bool ModeSwitchTemplate(bool voltageClamp, int16_t* words, int32_t capacity, int32_t switchIndex, int32_t points,
                        char* message, int32_t messageCapacity) {
  // The template cannot be longer than the caller's buffer, and the switch point must lie inside
  // what is left. With 500 points, a capacity of 400 and a switch at 450, the length is 400 and
  // the request is refused.
  const int32_t length = points < capacity ? points : capacity;
  char reason[128] = {};
  bool made = false;
  if (words != nullptr && switchIndex >= 0 && switchIndex < length) {
    made = voltageClamp ? Q9Panel::MakeVCModeSwitchTemplate(words, switchIndex, length, reason)
                        : Q9Panel::MakeCCModeSwitchTemplate(words, switchIndex, length, reason);
  } else {
    Strings::Assign(reason, "Mode switch refused.");
  }
  // The reason goes to the caller only on failure and only if there is room for it; after a
  // success the message buffer is left untouched.
  if (!made && message != nullptr && messageCapacity > 0) Strings::Assign(Strings::Str(message, messageCapacity), reason);
  return made;
}

}  // namespace

bool MakeVCModeSwitchTemplate(int16_t* words, int32_t capacity, int32_t switchIndex, int32_t points, char* message,
                              int32_t messageCapacity) {
  return ModeSwitchTemplate(true, words, capacity, switchIndex, points, message, messageCapacity);
}

bool MakeCCModeSwitchTemplate(int16_t* words, int32_t capacity, int32_t switchIndex, int32_t points, char* message,
                              int32_t messageCapacity) {
  return ModeSwitchTemplate(false, words, capacity, switchIndex, points, message, messageCapacity);
}

void UpdateAdcAndDacValues() { AmplGain::UpdateAdcAndDacValues(); }

void UpdateGain() { AmplGain::Update(); }

bool DecreaseGain() {
  AmplProcs::StepGain(true);
  return true;
}

double ScaledAdcInput(int32_t channel, double volts) {
  // A channel without a scaling record gives the input volts back unscaled.
  if (channel < 0 || channel >= static_cast<int32_t>(std::size(Digitizer::IO.Adc))) return volts;
  const auto& adc = Digitizer::IO.Adc[channel];
  return volts * adc.Factor + adc.Offset;
}

bool DebugOn() { return Q9Window::DebugOn; }

double MaxImonCurrent() {
  return VrlBase::MaxInVolts * Digitizer::IO.Adc[Channel(Cfg().CurrentIn, 16)].Factor;
}

double GetYRange(int32_t adc) {
  // A number above 15 is no input of its own and stands for the configured current input; a
  // negative one ends at channel 0. With a factor of 1e-9 A/V, a 10 V full scale and range entry
  // 2, the answer is 1e-8 x 0.2 = 2e-9 A.
  if (adc > 15) adc = Cfg().CurrentIn;
  const int32_t a = Channel(adc, 16);
  double r = std::fabs(Digitizer::IO.Adc[a].Factor * VrlBase::MaxInVolts);
  // The input range the amplifier window set (0 full scale, 1 half, 2 one
  // fifth, 3 one tenth).
  switch (Cfg().AdcInputRanges[a]) {
    case 1: r *= 0.5; break;
    case 2: r *= 0.2; break;
    case 3: r *= 0.1; break;
    default: break;
  }
  return r;
}

bool AdaptRange(double value1, double value2, bool step, bool log, bool inVolts, int32_t downSteps) {
  // Only these two kinds have a gain that is stepped here; for the others false means that nothing
  // changed.
  if (AmplifierKind != kQor9 && AmplifierKind != kSivr) return false;
  const int32_t cur = Channel(Cfg().CurrentIn, 16);
  // Back to the input's volts as the recorded traces were scaled:
  // amperes = (volts + Offset) x Factor, the offset kept in input volts.
  const auto volts = [&](double v) {
    if (inVolts) return v;
    const double f = Digitizer::IO.Adc[cur].Factor;
    return f != 0 ? v / f - Digitizer::IO.Adc[cur].Offset : 0;
  };
  // The reading farther from zero decides: a current that swings around a
  // negative level (a cell held away from its open-circuit potential)
  // reaches the range's end on its negative side, however small its
  // maximum.
  double x = std::max(std::fabs(volts(value1)), std::fabs(volts(value2)));
  // From here on `x` is the fraction of the input range in use, so the limits 0.2 and 0.8 hold for
  // each interface whatever its full scale.
  x /= VrlBase::MaxInVolts;
  // The window steps its gain list only where the list goes on: at its end
  // a requested step leaves the gain, so only the entry shown counts.
  const int32_t before = AmplGain::ShownEntry();
  int32_t after = before;
  bool more = step;
  // A signal above 0.8 gets `downSteps` steps down at once and ends the loop, because a reading
  // near the limit may be cut off and gives no sound basis for a finer choice. A signal below 0.2
  // climbs one step per pass. The limit of 16 passes ends the climb when the list has no higher
  // gain and `x` no longer changes.
  for (int32_t pass = 0; pass < 16 && more; ++pass) {
    const double f1 = std::fabs(Digitizer::IO.Adc[cur].Factor);
    bool up = false;
    int32_t count = 0;
    if (x > 0.8) {
      more = false;
      count = downSteps;
    } else if (x < 0.2) {
      up = true;
      count = 1;
    } else {
      more = false;
    }
    for (int32_t i = 0; i < count && step; ++i) Q9Window::StepGain(up);
    after = AmplGain::ShownEntry();
    const double f2 = std::fabs(Digitizer::IO.Adc[cur].Factor);
    if (log) {
      TermIO::WriteString("   limit = ");
      TermIO::WriteEngineering(x, 9, 8);
      TermIO::WriteString(", ");
      TermIO::WriteEngineering(0.2, 9, 8);
      TermIO::WriteString(", ");
      TermIO::WriteEngineering(0.8, 9, 8);
      TermIO::WriteString(",");
      TermIO::WriteInt(before, 3);
      TermIO::WriteInt(after, 3);
      if (count > 0) {
        TermIO::WriteString(up ? Strings::CStr(" -> MoveUp") : Strings::CStr(" -> MoveDown"));
        if (count > 1) {
          TermIO::WriteString(" x ");
          TermIO::WriteInt(count, 0);
        }
      }
      TermIO::WriteLn();
    }
    // Predicts the reading at the new gain without measuring again. If each step halves the
    // factor, 0.06 becomes 0.12 and then 0.24, which lies inside the window and stops the climb. A
    // new factor of 0 leaves `x` as it was.
    if (f2 != 0) x = x * f1 / f2;
  }
  return after != before;
}

// ---- Amplifier parameters ----------------------------------------------------

namespace {

struct ParamName {
  const char* menu;
  const char* shortName;
  const char* unit;
};
// The position in this table is the parameter index used by `GetParam`, `SetParamValue` and the
// name functions, so an entry may be moved only together with the cases there. The short names are
// the ones that `IsParamName` recognises.
const ParamName kParams[30] = {
    {"I-mon", "I-mon", "A"},
    {"V-mon", "V-mon", "V"},
    {"C-fast", "C-fast", "F"},
    {"C-slow", "C-slow", "F"},
    {"R-series", "R-series", "\xBD "},
    {"Leak Comp.", "G-leak", "S"},
    {"Clipping", "Clipping", ""},
    {"Auto C-fast", "AutoCFast", ""},
    {"Auto C-slow", "AutoCSlow", ""},
    {"Pip. Pressure", "PipPres", "cm"},
    {"Pip. Resistance", "PipRes", "\xBD "},
    {"Temperature", "Temp", "\xA1"},
    {"Cell Potential", "CellPot", "V"},
    {"User_1", "User_1", ""},
    {"User_2", "User_2", ""},
    {"User_3", "User_3", ""},
    {"User_4", "User_4", ""},
    {"User_5", "User_5", ""},
    {"User_6", "User_6", ""},
    {"User_7", "User_7", ""},
    {"User_8", "User_8", ""},
    {"User_9", "User_9", ""},
    {"User_10", "User_10", ""},
    {"Timer", "Timer", "s"},
    {"Seal Resistance", "SealRes", "\xBD "},
    {"Time", "Time", "s"},
    {"X-position", "X-pos", ""},
    {"Y-position", "Y-pos", ""},
    {"Z-position", "Z-pos", ""},
    {"Piezo-position", "Piezo-pos", ""},
};

// Values set from outside, which take precedence over the live ones in `GetParam`. NaN marks an
// entry that is not set; as static storage starts at 0, which would read as a real value,
// `fixedCleared` makes the first use fill the table with NaN.
double fixedParams[30];
bool fixedCleared = false;

}  // namespace

// Values of the monitored parameters the amplifier parameters read.

int32_t MaxParamsM1() { return Amp().SECM ? 29 : 25; }

void ParamMenuName(int32_t index, Strings::Str name) {
  Strings::Assign(name, index >= 0 && index < 30 ? Strings::CStr::Z(kParams[index].menu) : Strings::CStr("???"));
}

void AppendParamName(int32_t index, Strings::Str text) {
  if (index >= 0 && index < 30) Strings::Concat(text, Strings::CStr::Z(kParams[index].shortName));
}

bool IsParamName(Strings::CStr text, int32_t& index, int32_t& position) {
  int32_t p = position;
  const int32_t length = Strings::Length(text);
  while (p < length && text.p[p] == ' ') ++p;
  // The longest matching name wins, since some names begin with others: "USER_10" matches both
  // User_1 and User_10, and "TIMER" also matches Time. The table names are capitalised before the
  // compare but the text is not, so the caller has to pass capitals.
  int32_t best = -1, bestLength = 0;
  for (int32_t i = 0; i < 30; ++i) {
    char name[80] = {};
    AppendParamName(i, name);
    char cap[80] = {};
    Strings::Capitalize(name, cap);
    const int32_t n = Strings::Length(cap);
    if (n > 0 && p + n <= length && std::memcmp(text.p + p, cap, static_cast<size_t>(n)) == 0 && n > bestLength) {
      best = i;
      bestLength = n;
    }
  }
  // Without a match `index` and `position` keep the caller's values, so other names can be tried
  // at the same place. After a match `position` stands just behind the name, with leading blanks
  // skipped as well.
  if (best < 0) return false;
  index = best;
  position = p + bestLength;
  return true;
}

void ClearParams() {
  for (double& v : fixedParams) v = LongMath::NaN;
  fixedCleared = true;
}

void SetParamValue(int32_t n, double value) {
  // The table has to be cleared before the first value goes in; otherwise the clearing in a later
  // `GetParam` would wipe that value out.
  if (!fixedCleared) ClearParams();
  if (n >= 0 && n < 30) fixedParams[n] = value;
}

bool GetParam(int32_t index, double& value) {
  // Preset to 0, so the caller has a defined number even when the index is refused.
  value = 0;
  if (index < 0 || index >= 30) return false;
  if (!fixedCleared) ClearParams();
  // A value set with `SetParamValue` hides the live source until `ClearParams` is called, and it
  // also answers for position parameters that the hardware could not supply.
  if (!LongMath::IsNaN(fixedParams[index])) {
    value = fixedParams[index];
    return true;
  }
  const auto value_of = [](int32_t n) { return Lookups::Named(n).Value; };
  switch (index) {
    case 0: {
      const int32_t c = Channel(Cfg().CurrentIn, 16);
      value = StimBase::State.AdcValues[c] * Digitizer::IO.Adc[c].Factor;
      break;
    }
    case 1: {
      const int32_t c = Channel(Cfg().VoltageIn, 16);
      value = StimBase::State.AdcValues[c] * Digitizer::IO.Adc[c].Factor;
      break;
    }
    case 2: value = Q9().CFast1 + Q9().CFast2; break;
    case 3: value = value_of(Lookups::kCSlow); break;
    case 4: value = value_of(Lookups::kRSeries); break;
    case 5: value = value_of(Lookups::kGLeak); break;
    case 6: value = Q9().Clipping ? 1 : 0; break;
    case 7: value = Q9().CFastStatus; break;
    case 8: value = Q9().CSlowStatus; break;
    case 9: value = value_of(Lookups::kPipettePressure); break;
    case 10: value = value_of(Lookups::kPipetteResistance); break;
    case 11: value = value_of(Lookups::kTemperature); break;
    case 12: value = value_of(Lookups::kCellPotential); break;
    case 23: value = RealTime::GetTime() - StimBase::State.TimerStart; break;  // both on the program clock
    case 24: value = value_of(Lookups::kSealResistance); break;
    case 25: value = RealTime::DateTimeSecs() - RealTime::SecondsSinceMidnight(); break;
    default:
      // The ten user parameters lie next to each other in the lookup table, so index 15 reads the
      // entry two places after `kUserParam1`.
      if (index >= 13 && index <= 22) {
        value = value_of(Lookups::kUserParam1 + index - 13);
        break;
      }
      // The scanning-probe positions: the microscope's interface answers.
      if (index >= 26 && index <= 29) return SECMProcs::GetParam(index - 26, value);
      return false;
  }
  return true;
}

bool GetParamValue(int32_t n, double& value) {
  if (!GetParam(n, value)) return false;
  // The positions count as missing without the probe microscope even if a value was set from
  // outside. `value` is already filled by then, so the result has to be checked and not the
  // number.
  if (n >= 26 && !Amp().SECM) return false;
  // For an index outside the user range the first user entry is bound just to give the reference a
  // valid target; the tests on `n` below keep it from being used.
  const Lookups::SettingsParam& user = Lookups::Named(Lookups::kUserParam1 + (n >= 13 && n <= 22 ? n - 13 : 0));
  // A user parameter that was given a name is written with it, and one without falls back to the
  // table's "User_n". The unit comes from the user entry in both cases.
  if (n >= 13 && n <= 22 && user.Name[0] != 0) {
    Strings::Concat(IfResultText, user.Name);
  } else {
    Strings::Concat(IfResultText, Strings::CStr::Z(kParams[n].menu));
  }
  Strings::Concat(IfResultText, " = ");
  // "NotebookDigits" is the field width of the Notebook's numbers (the
  // digits shown plus the places that are not digits); a settings file
  // without a usable width gets the default one.
  char number[32] = {};
  Decode::Engineering(value, number, Cfg().NotebookDigits > 0 ? Cfg().NotebookDigits : 9);
  Strings::Concat(IfResultText, number);
  Strings::Concat(IfResultText,
                  n >= 13 && n <= 22 ? Strings::CStr(user.Unit) : Strings::CStr::Z(kParams[n].unit));
  return true;
}

// ---- Protocol amplifier events ---------------------------------------------

namespace {

void ExecuteAmplEventOnce() {
  const AmplEventParams* p = TheAmplPtr;
  if (p == nullptr) return;
  StimBase::StateRecord& s = StimBase::State;
  const uint8_t kind = AmplifierKind;
  // The steps follow a fixed order: board and selector first, then mode, holding, compensation and
  // filter. Each later step acts on the board and in the mode that the earlier ones selected.
  if (p->StopTuning) s.TuningWait = false;
  if (kind != kSivr) {
    // The switch is made only when another board is asked for, so an event for the active board
    // causes no needless board change.
    if (p->Target == 1 && p->Board != Q9().Board) Qor9n::SetQ9Board(p->Board, Qor9n::kOwnPosition);
    if (Cfg().Probes > 1) {
      switch (p->SelectorAction) {
        case 1: ProbeCalls::SetSelector(p->SelectorValue); break;
        case 2: ProbeCalls::SetPosition(p->SelectorValue); break;
        case 3: ProbeCalls::SetNextPosition(); break;
        default: break;
      }
    }
  }
  if (p->SetMode) {
    if (kind == kSivr) {
      // For the two-electrode clamp an event mode of 0 asks for current clamp and any other for
      // voltage clamp. The call is made only if that differs from the present state.
      if ((p->Mode == 0) != (s.RecordingMode == kCClamp)) SivrCalls::SetRecMode(p->Mode == 0);
    } else if (p->Mode != s.RecordingMode && (p->Mode != kCClamp || AllowCCMode())) {
      s.RecordingMode = p->Mode;
      AmplProcs::ActivateMode();
    }
  }
  if (p->SetHolding) {
    // Uses the mode set just above. In current clamp the event holds amperes while `Holding`
    // counts in nA: with a multiplier of 1, 50e-12 A becomes 50e-12 / 1e-9 = 0.05. In voltage
    // clamp the value is taken as it is.
    const double factor = s.RecordingMode == kCClamp ? Qor9n::GetMultiplier() / 1e-9 : 1.0;
    s.Holding = factor * p->Holding;
    AmplProcs::StepVHold(0);
  }
  if (kind != kSivr) {
    if (p->AutoCFast) {
      if (kind == kQor800) {
        Qor8Calls::AutoCFast();
      } else {
        Q9Window::AutoCFast();
      }
    }
    if (p->AutoCSlow) {
      if (kind == kQor800) {
        Qor8Calls::AutoCSlow();
      } else if (kind == kQor9 && p->GLeakFirst) {
        // The leak is compensated only for the length of the C-slow procedure, and the user's own
        // value is restored afterwards. Without that, each event would leave a changed leak
        // compensation behind.
        const double gleak = Q9().GLeak;
        Q9Window::AutoGLeak();
        Q9Window::AutoCSlow();
        Q9Panel::SetGLeak(gleak);
        if (Q9Window::WindowExists) Q9Window::DrawItem(130);
      } else {
        Q9Window::AutoCSlow();
      }
    }
  }
  // A value of 0 leaves the filter setting alone, 1 switches it on and any other value switches it
  // off.
  if (p->AutoFilter != 0) SetAutoFilter(p->AutoFilter == 1);
}

}  // namespace

void ExecuteAmplEvent(const AmplEventParams* params) {
  // The event is passed through this global because `ForAllDo` takes a function without arguments.
  // The pointer is still set after the call, so the record must live as long as others may read
  // it.
  TheAmplPtr = params;
  // Target 2 repeats the whole event for each probe. The two-electrode clamp, a setup without
  // probes, a null event and the other targets take the single pass, which itself ignores null.
  if (AmplifierKind == kSivr || Cfg().Probes <= 0 || params == nullptr || params->Target != 2) {
    ExecuteAmplEventOnce();
  } else {
    ProbeCalls::ForAllDo(&ExecuteAmplEventOnce);
  }
  Flush();
}

// ---- Remote control ------------------------------------------------------------

namespace {

const char* const kGainLabels[20] = {"0.005", "0.010", "0.020", "0.050", "0.1", "0.2", "2000", "0.5", "1",  "2",
                                     "5",     "10",    "20",    "2000",  "50",  "100", "200",  "500", "1000", "2000"};

}  // namespace

int32_t GainToEnum(double amperesPerVolt) { return AmplGain::GainToEnum(amperesPerVolt); }

namespace {

// The value text of a key of the remote parameter answer; FALSE for an unknown key.
bool QorParamText(const char* key, const Q9Types::Q9StateRecord& s, Strings::Str out) {
  char v[32] = {};
  auto is = [&](const char* k) { return std::strcmp(key, k) == 0; };
  auto unit = [&](const char* u) { Strings::Concat(v, Strings::CStr::Z(u)); };
  auto text = [&](const char* t) { Strings::Assign(v, Strings::CStr::Z(t)); };
  if (is("CCGAIN")) {
    text(s.CCGain == 3 ? "CC100pA" : s.CCGain == 2 ? "CC10pA" : s.CCGain == 1 ? "CC1pA" : "CC0.1pA");
  } else if (is("CFASTERROR")) {
    text(s.CFastStatus == 2 ? "error" : "ok");
  } else if (is("CFASTTAU")) {
    Decode::Engineering(Q9Panel::GetCFastTauReal(s.CFast1, s.CFast2, s.CFastTau), v, 6);
    unit("s");
  } else if (is("CFASTTOT")) {
    Decode::Fixed((s.CFast1 + s.CFast2) * 1e12, v, 9, 2);
    unit("pF");
  } else if (is("CLIPPING")) {
    text(s.Clipping ? "CLIP" : "NoClip");
  } else if (is("CSLOWERROR")) {
    text(s.CSlowStatus == 2 ? "error" : "ok");
  } else if (is("CSLOWRANGE")) {
    text(s.CSlowRange == 3 ? "1000pF" : s.CSlowRange == 2 ? "100pF" : s.CSlowRange == 1 ? "30pF" : "Off");
  } else if (is("CSLOW")) {
    Decode::Fixed(s.CSlow * 1e12, v, 10, 2);
    unit("pF");
  } else if (is("EXTSTIM")) {
    Decode::Fixed(s.StimScale, v, 7, 3);
  } else if (is("F2RESPONSE")) {
    text(s.Filter2Response == 2 ? "Bypass" : s.Filter2Response == 1 ? "Butterworth" : "Bessel");
  } else if (is("FILTER1")) {
    static const char* const kF1[3] = {"Bessel-100kHz", "Bessel-30kHz", "Bessel-10kHz"};
    // Filter codes 0..2 are named by the table. Higher codes have two meanings, and whether the
    // unit has the reference gain trim decides between them.
    text(s.Filter1 < 3 ? kF1[s.Filter1] : Q9Panel::HasRefGainTrim() ? "Bessel-15Hz" : "HQ-30kHz");
  } else if (is("FILTER2")) {
    Decode::Fixed(s.ImonBandwidth * 0.001, v, 9, 1);
    unit("kHz");
  } else if (is("GAIN")) {
    // The state stores the gain the other way round from what `GainToEnum` takes, so it is
    // inverted first; a stored 0 passes on 0 instead of dividing.
    const double g = s.CurrentGain != 0 ? 1.0 / s.CurrentGain : 0;
    text(kGainLabels[GainToEnum(g)]);
    unit("mV/pA");
  } else if (is("GLEAK")) {
    Decode::Engineering(s.GLeak, v, 6);
    unit("S");
  } else if (is("IHOLD")) {
    Decode::Engineering(s.CCIHold, v, 7);
    unit("A");
  } else if (is("LJUNC")) {
    Decode::Fixed(s.VLiquidJunction * 1000, v, 9, 1);
    unit("mV");
  } else if (is("MODE")) {
    text(s.Mode == Q9Types::kCurrentClamp ? "CC" : "VC");
  } else if (is("REALGAIN")) {
    Decode::Scientific(s.CurrentGain, v, 12);
  } else if (is("RSCOMP")) {
    Decode::Integer(LongMath::ToInt32Sat(std::round(100 * s.RsFraction)), v, 12);
    unit("%");
  } else if (is("RSERIES")) {
    // Series resistance is stored as a conductance: 2e-7 S gives 1e-6 / 2e-7 = 5.0 MOhm. A
    // conductance of 0 has no resistance to show and is answered with a fixed text.
    if (s.GSeries != 0) {
      Decode::Fixed(1e-6 / s.GSeries, v, 11, 1);
    } else {
      text("0.1");
    }
    unit("MOhm");
  } else if (is("RSMODE")) {
    const double t = s.RsTau;
    // The time constant is sorted by limits set between the nominal values, so a small rounding
    // error in the stored number cannot change the answer: 5e-6 lies between 3e-6 and 6e-6 and
    // reads as 5 microseconds.
    text(t < 1e-6 ? "Off" : t < 3e-6 ? "2\xB5s" : t < 6e-6 ? "5\xB5s" : t < 11e-6 ? "10\xB5s" : "100\xB5s");
  } else if (is("STIMGAIN")) {
    text(s.VrefX2 ? "StimX2" : "StimX10");
  } else if (is("STIMFILTER")) {
    text(s.StimFilter ? "20\xB5s" : "2\xB5s");
  } else if (is("VMONGAIN")) {
    text(s.VmonX100 ? "VmonX100" : "VmonX10");
  } else if (is("VHOLD")) {
    Decode::Fixed(s.VHold * 1000, v, 10, 1);
    unit("mV");
  } else if (is("VZERO")) {
    Decode::Fixed(s.VpOffset * 1000, v, 10, 1);
    unit("mV");
  } else {
    return false;
  }
  Strings::TrimLeading(v, ' ');
  Strings::TrimTrailing(v, ' ');
  Strings::Assign(out, v);
  return true;
}

}  // namespace

void GetQorParams() {
  BatchComm::StartReply("GetQorParams-");
  char* out = BatchComm::OutputString;
  const Strings::Str reply(out, BatchComm::OutputCapacity);
  int32_t n = 0;
  if (!BatchComm::GetNextNumber(n, 1, 8)) return;
  char number[16] = {};
  Decode::Integer(n, number, 0);
  Strings::Concat(reply, number);
  Strings::Concat(reply, " ");
  // The remote side counts amplifiers from 1 and the stored states count from 0, so request 1
  // reads state 0.
  const Q9Types::Q9StateRecord* state = Q9Select::GetStateAdr(n - 1);
  if (state == nullptr) {
    BatchComm::Error = 2;
    return;
  }
  // The wrong amplifier family is reported as text inside the reply and without an error code,
  // unlike a missing state above or an unknown key below.
  if (AmplifierKind != kQor9) {
    Strings::Concat(reply, " error: limited to Qor9/10");
    return;
  }
  bool first = true;
  char token[256] = {};
  int32_t length = 0;
  while (BatchComm::GetNextString(token, sizeof token, length)) {
    char key[256] = {};
    Strings::Capitalize(token, key);
    if (!first) Strings::Concat(reply, ",");
    first = false;
    char value[32] = {};
    // An unknown key ends the request with error 1; the values found before it are already in the
    // reply.
    if (!QorParamText(key, *state, value)) {
      BatchComm::Error = 1;
      return;
    }
    Strings::Concat(reply, value);
  }
  if (length > 0) BatchComm::Error = 1;
}

void UpdateBatchComm() {
  Qor9Base::BatchControlEnabled = Cfg().BatchCommKind != 0;
  AmplMenus::Update();  // the menu's batch-control mark shows the link's state
}

// ---- Settings --------------------------------------------------------------------

bool ProcessSettings(uint8_t direction) { return AmplInit::ProcessSettings(direction); }

void SetInitSettings() {
  AmplSettings::SectionDefaults(AmplSettings::Section);
  AmplSettings::DefaultConfig = true;
}

void SetSettings() {
  // Until a settings file has been read the section holds only defaults, and copying it would
  // overwrite the live values of the amplifier modules.
  if (AmplSettings::DefaultConfig) return;
  const AmplSettings::SectionRecord& s = AmplSettings::Section;
  // The values are copied as stored: the reading pass has already given the
  // time-outs their default where they were not positive, and the automatic
  // procedures and the periodic search fall back to their defaults at the
  // moment of use for a value they cannot work with.
  Q9Base::ComputedCFast = s.ComputedCFast;
  Q9Base::ScaleFromDisk = s.ScaleFromDisk;
  Qor9Base::WriteCapTrack = s.WriteCapTrack;
  Qor9Base::RmembDelay = s.RmembDelay;
  Q9().RepetitiveCSlow = s.RepetitiveCSlow;
  Q9().TimeoutCSlow = s.TimeoutCSlow;
  Q9().CSlowStimVolts = s.CSlowStimVolts;
  Q9().CSlowCycles = static_cast<int16_t>(s.CSlowCycles);
  Q9().SearchDelay = s.SearchDelay;
  Q9Base::TimeoutCFast = s.TimeoutCFast;
  Q9Base::TimeoutOffset = s.TimeoutOffset;
  Q9Base::TimeoutGLeak = s.TimeoutGLeak;
  Q9Base::TimeoutRsComp = s.TimeoutRsComp;
  if (AmplifierKind == kQor9) Q9Panel::SetRefGainTrim(s.RefGainTrimOn, Q9().RefGainTrimDac);
  // The settings every board shares go to every board's stored state, so
  // that visiting the boards below does not bring back the old ones.
  if (Q9Base::AmplKind > 1) Q9Select::SyncCommonParameters();
  if (AmplifierKind == kQor9) {
    const int32_t active = Q9().Board;
    const int32_t boards = Cfg().AmplBoards > 0 ? Cfg().AmplBoards : 1;
    for (int32_t b = 0; b < boards && b < AmplSettings::kBoards; ++b) {
      if (b != Q9().Board) Q9Select::ActivateBoard(b, nullptr);
      // If the board could not be made active it is skipped; the calls below act on the active
      // board and would otherwise give this board's settings to another one.
      if (Q9().Board != b) continue;
      // Toggled as from the menu: each stimulus range has its own
      // calibration record, which the toggle loads, and the C-fast range
      // brings the compensations its values are scaled for.
      if (Q9().VrefX2 != s.VrefX2On[b]) Qor9Menus::ToggleVrefX2();
      if (Q9().CFastHigh != s.CFastHigh[b]) Qor9Menus::ToggleCFastRange();
      Q9Panel::SetCCGain(s.CCGain[b]);
    }
    // The board that was active before the loop is put back, so that applying the settings does
    // not change the user's selection.
    if (Q9().Board != active) Q9Select::ActivateBoard(active, nullptr);
  }
  AmplMenus::Update();
}

void GetSettings() {
  AmplSettings::SectionRecord& s = AmplSettings::Section;
  s.ComputedCFast = Q9Base::ComputedCFast;
  s.ScaleFromDisk = Q9Base::ScaleFromDisk;
  s.WriteCapTrack = Qor9Base::WriteCapTrack;
  s.RmembDelay = Qor9Base::RmembDelay;
  s.RepetitiveCSlow = Q9().RepetitiveCSlow;
  s.TimeoutCSlow = Q9().TimeoutCSlow;
  s.CSlowStimVolts = Q9().CSlowStimVolts;
  s.CSlowCycles = Q9().CSlowCycles;
  s.SearchDelay = Q9().SearchDelay;
  s.TimeoutCFast = Q9Base::TimeoutCFast;
  s.TimeoutOffset = Q9Base::TimeoutOffset;
  s.TimeoutGLeak = Q9Base::TimeoutGLeak;
  s.TimeoutRsComp = Q9Base::TimeoutRsComp;
  s.QorKind = Q9().AmplKind;
  s.RefGainTrimOn = Q9().RefGainTrimOn;
  // The selector version is stored only for a setup with at least two probes, and otherwise 0 is
  // written.
  s.SelectorVersion = Cfg().Probes >= 2 ? static_cast<char>(Q9Base::SelectorVersion) : 0;
  // The sources are tried in the same order as in `SerialNumbersAccepted`, which later compares
  // against this field. If all are empty the stored number stays, so saving without an amplifier
  // does not erase the link to the unit.
  for (const char* src : {Q9Base::SerialNumber1, Q9Base::SerialNumber, Q9Base::ExtEEPROMVersion1}) {
    if (src[0] != 0) {
      Strings::Assign(s.SerialNumber1, Strings::CStr(src, 16));
      break;
    }
  }
  for (const char* src : {Q9Base::SerialNumber2, Q9Base::ExtEEPROMVersion2}) {
    if (src[0] != 0) {
      Strings::Assign(s.SerialNumber2, Strings::CStr(src, 16));
      break;
    }
  }
  // All entries are cleared first, so boards beyond the configured number, boards without a state
  // and other amplifier kinds do not keep values from an earlier unit.
  for (int32_t b = 0; b < AmplSettings::kBoards; ++b) {
    s.VrefX2On[b] = false;
    s.CFastHigh[b] = false;
    s.CCGain[b] = 0;
  }
  if (AmplifierKind == kQor9) {
    const int32_t boards = Cfg().AmplBoards > 0 ? Cfg().AmplBoards : 1;
    for (int32_t b = 0; b < boards && b < AmplSettings::kBoards; ++b) {
      // Read from the stored states without activating the boards, so saving does not touch the
      // hardware selection, in contrast to `SetSettings`.
      const Q9Types::Q9StateRecord* st = Q9Select::GetStateAdr(b);
      if (st == nullptr) continue;
      s.VrefX2On[b] = st->VrefX2;
      s.CFastHigh[b] = st->CFastHigh;
      s.CCGain[b] = st->CCGain;
    }
  }
}

void UpdateSettings(bool redraw) {
  if (!Q9Window::WindowExists) return;
  AmplProcs::UpdateTestSeries();
  const bool scaling = Cfg().TestScalingEnabled;
  // With scaling off the trace must be shown unscaled, so factor and offset go back to neutral
  // values and the two fields are disabled.
  if (!scaling) {
    TestIScale = 1.0;
    TestIOffset = 0.0;
  }
  auto enable = [](int32_t item, bool on) {
    if (DialogTypes::DialogItem* it = DialogTypes::ItemOf(Qor9Base::Dialog, item)) it->enabled = on;
  };
  enable(AmplProcs::kIScale, scaling);
  enable(AmplProcs::kIOffset, scaling);
  // The zap button can be used in on-cell mode, or in each mode if the configuration does not
  // restrict it.
  enable(AmplProcs::kZap, StimBase::State.RecordingMode == kOnCell || !Cfg().ZapOnCellOnly);
  if (redraw)
    for (int32_t item : {AmplProcs::kIScale, AmplProcs::kIOffset, AmplProcs::kZap}) Q9Window::DrawItem(item);
  Q9Window::UpdateAmplStates();
}

void ResetSettings() {
  AmplProcs::DoSetOsciChannel(Cfg().CurrentIn, false);
  AutoZero::Select();
  (void)SetElect3();  // the answer is whether a third electrode exists; it only sets the items to match
  UpdateSettings(true);
}

bool CheckTestTrigMode() {
  Setup::SettingsRecord& c = Cfg();
  bool result = true;
  switch (AmplSettings::ActiveAmpl) {
    case 5:
    case 6:
      // This kind lacks trigger mode 3, so a setting taken over from another amplifier is switched
      // off and its bit cleared.
      if (AmplifierKind == kQor8 && c.TestTrigMode == 3) {
        c.TestTrigMode = 0;
        c.TestTrigBit = 0;
        result = false;
      }
      break;
    case 4:
      c.TestTrigBit = 0;
      if (c.TestTrigMode == 3) {
        c.TestTrigMode = 0;
        result = false;
      }
      if (!StimBase::State.MultiAmplifier) {
        if (c.TestTrigMode == 1 && c.TestTrigChannel == c.HoldOut) {
          c.TestTrigMode = 0;
          c.TestTrigChannel = 0;
          result = false;
        }
      } else {
        c.TestTrigMode = 0;
        c.TestTrigChannel = 0;
        result = false;
      }
      break;
    case 1:
    case 2:
    case 3:
      if (c.TestTrigMode != 1) break;
      // In trigger mode 1 the trigger needs a DAC channel of its own. With one amplifier it must
      // differ from the holding output; with several it must also not be the stimulus DAC of any
      // board, which the loop checks board by board.
      if (c.TestTrigChannel == c.HoldOut) {
        c.TestTrigMode = 0;
        c.TestTrigChannel = 0;
        result = false;
      } else if (StimBase::State.MultiAmplifier) {
        for (int32_t b = 0; b < Q9Select::kBoards; ++b) {
          const Q9Types::Q9StateRecord* st = Q9Select::GetStateAdr(b);
          if (st != nullptr && st->StimDac == c.TestTrigChannel) {
            c.TestTrigMode = 0;
            c.TestTrigChannel = 0;
            result = false;
          }
        }
      }
      break;
    default: break;
  }
  return result;
}

// The amplifier core knows the four interfaces only: "No AD-Board" gives it
// the first. The configuration keeps the user's choice, so that an amplifier
// that works without an interface (the model 800 on the USB) is started as
// such, and the stored settings do not name an interface the rig lacks.
void SetInterface() {
  const uint8_t board = Setup::Settings.ADBoard;
  Q9Base::ADBoard = board <= 3 ? board : 0;
}

bool CheckADBoard() {
  const Setup::SettingsRecord& c = Cfg();
  if (c.ADBoard > 3) {
    TermIO::WriteAlertLine("unknown AD-board.");
    return false;
  }
  Vrl::SetBoardNumber(c.ADBoardNo);
  bool skipAmplifier = false, exitProgram = false;
  // The two flags come back by reference, and either of them makes the check fail even when the
  // interface itself is running.
  QorInitCalls::InitializeInterface(Q9Base::AmplKind, c.ADBoard, false, Strings::CStr(""), skipAmplifier, exitProgram);
  // The interface answered when it is running afterwards.
  return !skipAmplifier && !exitProgram && Vrl::Status() != 0;
}

namespace {

void HighlightAutoZero(bool on) {
  ModDialogTools::DialogState state;
  // `SetInverted` is given an item number and no dialog, so the amplifier dialog's state is
  // fetched around it and put back afterwards. If the state cannot be had, the button stays as it
  // is.
  if (!ModDialogTools::GetState(state, &Qor9Base::Dialog)) return;
  ModDialog::SetInverted(164, on);
  ModDialogTools::ResetState(state);
}

}  // namespace

void PeriodicTask() {
  StimBase::StateRecord& s = StimBase::State;
  // The analysis edition has no hardware to serve, so it only clears the test dovur state and
  // leaves.
  if (s.AnalysisEdition) {
    s.TestDovurState = 0;
    return;
  }
  // The interface is closed while the program may not use the hardware
  // and reopened when it may again.
  RunControl::CheckHardwareAccess();
  // Comes before the early return below, so this family's own periodic work goes on during
  // acquisition and while the amplifier window does not exist.
  Qor8Calls::PeriodicTask();
  // Nothing below may disturb a recording. A running protocol also blocks it, unless the protocol
  // is waiting for the user to finish tuning.
  if (s.Acquiring || (s.ProtocolRunning && !s.TuningWait) || !Q9Window::WindowExists) return;
  if (!RunControl::AllowHardwareAccess()) {
    StopTestDovur();
    return;
  }
  if (!StimSeal::Acquiring(false)) {
    // The periodic pipette-offset search ("SearchMode"), once per search delay.
    const double now = StimSeal::Clock();
    if (s.AutoZeroTracking && now >= s.AutoZeroDue) {
      // The "AutoZero" button is lit while the search runs.
      HighlightAutoZero(true);
      AutoZero::Search();
      HighlightAutoZero(false);
      Q9Window::DrawItem(164);
      // Counted from the start of the search, not from its end: with a delay of 5 s and a search
      // that begins at 100 s and takes 2 s, the next one is due at 105 s. A delay of 0 or less
      // gives 2 s.
      s.AutoZeroDue = now + (Q9().SearchDelay > 0 ? Q9().SearchDelay : 2.0);
    }
    // Capacitance tracking and the monitor loop wait while the user chooses
    // from a list of the amplifier window in front.
    if (!(AmplProcs::InFront() && ModDialog::SelectingFromList())) {
      if (AmplifierKind == kSivr) {
        SivrCalls::MonitorLoop();
      } else {
        Q9Window::CheckCapTrack();
      }
    }
  }
  // The full set of monitored parameters is refreshed only with the amplifier window in front;
  // otherwise the general input and output update is enough.
  if (AmplProcs::InFront()) {
    StimSeal::MonitorAllParameters(false);
  } else {
    IOControls::UpdateAll(0, true, false, false, false);
  }
}

// ---- Channels in lists and traces ----------------------------------------------

namespace {

void Rename(DialogTypes::DialogRecord& d, int32_t item, int32_t channel, int32_t count, const char* name,
            int32_t number, bool enable) {
  // Channels count from 0 and list entries from 1, hence the + 1 below. A channel outside the list
  // is ignored. A null name changes only whether the entry can be chosen, and a number of 0 is not
  // appended, so "Vmon-" with 2 gives "Vmon-2".
  if (channel < 0 || channel >= count) return;
  if (name != nullptr) {
    char text[32] = {};
    Strings::Assign(text, Strings::CStr::Z(name));
    if (number > 0) {
      char digits[8] = {};
      Decode::Integer(number, digits, 0);
      Strings::Concat(text, digits);
    }
    ModDialogUt::ChangeListText(d, item, static_cast<int16_t>(channel + 1), text);
  }
  ModDialogUt::EnableItemInList(d, item, static_cast<int16_t>(channel + 1), enable);
}

}  // namespace

void UpdateAdcMenu(DialogTypes::DialogRecord& d, int32_t item, bool disable) {
  const bool enable = !disable;
  if (AmplifierKind == kSivr) {
    SivrCalls::UpdateAdcMenu(&d, item, disable);
  } else if (AmplifierKind == kQor9) {
    if (Q9Base::IsQor9N) {
      for (int32_t b = 0; b < Q9Base::Q9Boards && b < Q9Select::kBoards; ++b) {
        const Q9Types::Q9StateRecord* st = Q9Select::GetStateAdr(b);
        if (st == nullptr) continue;
        if (!Setup::Settings.Qor10Quadro) Rename(d, item, st->MuxAdc, 16, "Imon1 (active)", 0, enable);
        Rename(d, item, st->VmonAdc, 16, "Vmon-", b + 1, enable);
        Rename(d, item, st->ImonAdc, 16, "Imon-", b + 1, enable);
      }
    } else {
      Rename(d, item, Q9().MuxAdc, 16, "Imon1", 0, enable);
      // Without an internal V-mon the two entries keep the text already in the list, and only
      // their enabled state changes.
      const bool internal = Q9().HasInternalVmon;
      Rename(d, item, Q9().ImonAdc, 16, internal ? "Imon2" : nullptr, 0, enable);
      Rename(d, item, Q9().VmonAdc, 16, internal ? "Vmon" : nullptr, 0, enable);
    }
  }
  // Runs last, so an entry enabled above is disabled again if the interface in use does not have
  // that input.
  for (int32_t n = VrlBase::NumberAdcChannels; n < 16; ++n)
    ModDialogUt::EnableItemInList(d, item, static_cast<int16_t>(n + 1), false);
}

void UpdateDacMenu(DialogTypes::DialogRecord& d, int32_t item, bool disable) {
  const bool enable = !disable;
  if (AmplifierKind == kSivr) {
    SivrCalls::UpdateDacMenu(&d, item, disable);
  } else if (AmplifierKind == kQor9) {
    if (Q9Base::IsQor9N) {
      bool testDac = false;
      for (int32_t b = 0; b < Q9Base::Q9Boards && b < Q9Select::kBoards; ++b) {
        const Q9Types::Q9StateRecord* st = Q9Select::GetStateAdr(b);
        if (st == nullptr) continue;
        Rename(d, item, st->StimDac, 8, "Stim-", b + 1, enable);
        // The test DAC is offered when external stimulation uses path 1 and either the multiplexer
        // routing is off or the interface code is below 3. These conditions come from the working
        // state, so the loop adds only that at least one board has a state.
        if ((!Q9().MuxRouting || Setup::Settings.ADBoard < 3) && Q9().ExtStimPath == 1) testDac = true;
      }
      if (testDac) Rename(d, item, Q9().TestDac, 8, "Test-DA", 0, enable);
    } else {
      Rename(d, item, Q9().StimDac, 8, "Stim-DA", 0, enable);
    }
  }
  // As in the input list, outputs that the interface lacks are disabled after the naming, so this
  // has the last word.
  for (int32_t n = VrlBase::NumberDacChannels; n < 8; ++n)
    ModDialogUt::EnableItemInList(d, item, static_cast<int16_t>(n + 1), false);
}

void DisableStimDACsInList(DialogTypes::DialogRecord& d, int32_t item) {
  for (int32_t n = 0; n < VrlBase::NumberDacChannels && n < 8; ++n)
    if (Qor9n::IsStimDac(n)) ModDialogUt::EnableItemInList(d, item, static_cast<int16_t>(n + 1), false);
}

bool IsAmplifierChannel(int32_t adc) {
  switch (AmplifierKind) {
    case kSivr:
      for (int16_t c : SivrMonitorAdcs())
        if (c == adc) return true;
      return false;
    case kQor9:
      // A single unit is tested against the working state alone. A multi-board unit counts the
      // monitor inputs of each board as amplifier channels, not only those of the active one.
      if (!Q9Base::IsQor9N) return adc == Q9().VmonAdc || adc == Q9().ImonAdc;
      for (int32_t b = 0; b < Q9Select::kBoards; ++b) {
        const Q9Types::Q9StateRecord* st = Q9Select::GetStateAdr(b);
        if (st != nullptr && (adc == st->VmonAdc || adc == st->ImonAdc)) return true;
      }
      return false;
    default: return false;
  }
}

namespace {

// The model-9/10 state of an amplifier stored with a series (the state node
// numbered like the amplifier below the series' amplifier-tree entry);
// FALSE when none is stored or the stored state is of another family.
bool GetQorState(const Vivero::SeriesRecord* series, int32_t amplifier, Q9Types::Q9StateRecord& record) {
  if (series == nullptr) return false;
  // Both conditions matter: the node may be absent, or it may hold a state of another family,
  // which `GetQorRecord` refuses.
  const AmplTree::AmplStateRecord* node = AmplTree::GetState(series->AmplStateSeries, amplifier);
  return node != nullptr && AmplState::GetQorRecord(node->State, record);
}

// The 1-based probe index of the amplifier a trace was recorded from; 0 when
// no amplifier state is stored for it. Without a series the boards' working
// states answer.
int32_t GetAmplIndex(const Vivero::SeriesRecord* series, const Vivero::TraceRecord* trace) {
  // Only the `kQor9` kind can have several amplifiers; for the other kinds each trace belongs to
  // number 1.
  if (AmplifierKind != kQor9) return 1;
  const int32_t amplifier = static_cast<uint8_t>(trace->AmplIndex);
  if (amplifier <= 0) return 0;
  if (series != nullptr) {
    Q9Types::Q9StateRecord stored{};
    if (!GetQorState(series, amplifier, stored)) return 0;
    // The probe number depends on board and selector position together, and both are taken from
    // the state stored with the series, so later changes at the rig do not alter the assignment of
    // old traces.
    return ProbeCalls::StateToAmplIndex(stored.Board, stored.Selector);
  }
  const Q9Types::Q9StateRecord* st = Q9Select::GetStateAdr(amplifier - 1);
  if (st == nullptr) return 0;
  return ProbeCalls::StateToAmplIndex(st->Board, st->Selector);
}

}  // namespace

bool Trace_to_TcAmplKind(Vivero::SeriesRecord* series, Vivero::TraceRecord* trace) {
  if (trace == nullptr) return false;
  int32_t code = 0;
  const int32_t adc = trace->SourceNumber;
  if (AmplSettings::ActiveAmpl != 0) {
    // The multiplexer input can carry the current of whichever board is active, so a trace from it
    // is not tied to one amplifier and gets no kind.
    if (!Setup::Settings.Qor10Quadro && adc == Q9().MuxAdc) return false;
    // Without a stored amplifier state the trace belongs to amplifier 1; a
    // kind index below 0 would name no amplifier.
    int32_t index = GetAmplIndex(series, trace);
    if (index < 1) index = 1;
    // Each amplifier owns two codes in a row, the even one for data-kind bit 8 and the odd one for
    // bit 16. Amplifier 3 has 2 x 2 = 4 and 5. With both bits set the even code wins, and with
    // neither the trace is left unchanged.
    if ((trace->DataKind & 8) != 0) {
      code = 2 * (index - 1);
    } else if ((trace->DataKind & 16) != 0) {
      code = 2 * (index - 1) + 1;
    } else {
      return false;
    }
  } else {
    code = -1;
    // For the two-electrode clamp the code is the position of the input among its four monitors;
    // an input that is none of them is refused.
    const std::array<int16_t, 4> monitors = SivrMonitorAdcs();
    for (int32_t i = 0; i < 4; ++i)
      if (monitors[i] == adc) code = i;
    if (code < 0) return false;
  }
  trace->TcKind = 1;
  trace->TcEnumerator = code;
  return true;
}

void MapTrace(Vivero::TraceRecord* trace) {
  // An index of 0 means that no amplifier was recorded, which is taken as amplifier 1; other
  // numbers are kept.
  if (trace != nullptr && trace->AmplIndex == 0) trace->AmplIndex = 1;
}

void NameAndSerialNumber(Vivero::SeriesRecord* series, Strings::Str text) {
  Strings::Assign(text, "NoName - 000000");
  // One character longer than the 16-character fields copied into it, so a serial number that
  // fills its field still gets a closing 0.
  char serial[17] = {};
  if (series != nullptr) {
    Q9Types::Q9StateRecord stored{};
    // Without a usable stored state the placeholder assigned above stays as the answer; the name
    // of the amplifier now in use would be wrong for an older series.
    if (!GetQorState(series, 1, stored)) return;
    Q9Base::GetName(static_cast<Q9Types::Q9AmplKind>(stored.AmplKind), text);
    Strings::Assign(serial, Strings::CStr(stored.SerialNumber, sizeof stored.SerialNumber));
  } else {
    Strings::Assign(text, StimBase::State.AmplifierName);
    Strings::Assign(serial, Strings::CStr(Q9Base::SerialNumber, 16));
  }
  Strings::Concat(text, "_");
  Strings::Concat(text, serial[0] != 0 ? Strings::CStr::Z(serial) : Strings::CStr("000000"));
}

int32_t EIS_GetCurrentRangeIndex(Vivero::SeriesRecord* series) {
  if (AmplifierKind != kQor9) return -1;
  // Range and gain are folded into one negative number with six gains per range: range 1 and gain
  // 3 give -(6 + 3) = -9. Without a series the working state answers, otherwise the state stored
  // for amplifier 1.
  if (series == nullptr) return -(6 * Q9().Range + Q9().Gain);
  Q9Types::Q9StateRecord stored{};
  if (!GetQorState(series, 1, stored)) return -1;
  return -(6 * stored.Range + stored.Gain);
}

bool MoveStates(Vivero::SeriesRecord* series, void* amplSeriesNode) {
  Tree::TreeDescriptor* tree = StimBase::State.DataFile.AmplTree;
  // All reasons to refuse are checked before anything is moved, so after false the series still
  // owns its state.
  if (series == nullptr || amplSeriesNode == nullptr || tree == nullptr) return false;
  auto* node = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(tree, amplSeriesNode));
  if (node == nullptr) return false;
  node->NodeFlags = 0;
  // The node gets number 1 because later readers look a state up by amplifier number, as
  // `GetQorState` does.
  node->StateNumber = 1;
  node->Kind = 1;
  node->State = series->AmplState;
  // The state is moved, not shared: the copy in the series is cleared once the node holds it, and
  // the lock-in parameters below are treated the same way.
  series->AmplState = AmplifierState{};
  node->LockInParams = series->LockInParams;
  series->LockInParams = LockIn::LockInSeriesParams{};
  return true;
}

// ---- Stored amplifier state ---------------------------------------------------------

bool FileToState(const void* fileBlock, AmplifierState& state, bool swapped) {
  return AmplState::FileToState(fileBlock, state, swapped);
}
void StateToFile(const AmplifierState& state, void* fileBlock) { AmplState::StateToFile(state, fileBlock); }
bool FileV8ToStateV9(const void* image, AmplifierState& state, bool swapped) {
  return AmplState::FileV8ToStateV9(image, state, swapped);
}
void StateV9ToFileV8(const AmplifierState& state, void* image) { AmplState::StateV9ToFileV8(state, image); }

// ---- Test dovur -------------------------------------------------------------------

void InstallMenu() { AmplMenus::InstallMenu(); }
void SetTestDovurTitle() { AmplMenus::SetTestDovurTitle(); }

void TestDovur() { StimSeal::TestDovur(); }
void StopTestDovur() { StimSeal::Stop(); }
void SetDovurType(bool noise, uint8_t kind) { AmplProcs::SetDovurType(noise, kind); }
void RmembFromTestSeq(Vivero::SweepRecord* sweep) { TestSequence::RmembFromTestSeq(sweep); }

void InstallIOAmplCalls() {
  // Hands this module's functions over as a table, so that the input and output code can call them
  // without depending on the amplifier layer directly.
  IOAmplCalls::SetProcs(IOAmplCalls::Procs{
      .EnableVrl = EnableVrl,
      .OutputDigital = OutputDigital,
      .SetVHold = SetVHold,
      .UpdateElectrodeArea = UpdateElectrodeArea,
      .UpdateGain = UpdateGain,
      .CheckBounds = Lookups::CheckBounds,
      .IsStimDac = Qor9n::IsStimDac,
      .SetRefreshProc = Monitor::SetRefreshProc,
      .AllParameters = Monitor::AllParameters,
      .ForceNextUpdate = Monitor::ForceNextUpdate,
      .ModuleInit =
          [] {
            // The initialisation itself is part of the table, so code that knows only the table
            // can still bring the amplifier modules up. Each call is harmless when repeated, as
            // far as this module's own `ModuleInit` goes.
            ModuleInit();
            Monitor::ModuleInit();
            Lookups::ModuleInit();
            Qor9n::ModuleInit();
          },
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a module that calls back in here while it is being initialised
  // returns at once instead of recursing without end.
  done = true;
  // Installed first, so the table is already filled if one of the modules initialised below uses
  // it.
  InstallIOAmplCalls();
  StimBase::ModuleInit();
  Setup::ModuleInit();
  Digitizer::ModuleInit();
  AmplSettings::ModuleInit();
  AmplInit::ModuleInit();
  AmplMenus::ModuleInit();
  AmplProcs::ModuleInit();
  AmplState::ModuleInit();
  AutoZero::ModuleInit();
  Lookups::ModuleInit();
  Qor9n::ModuleInit();
  StimSeal::ModuleInit();
  Q9Types::ModuleInit();
  Q9Base::ModuleInit();
  Q9Select::ModuleInit();
  Q9Panel::ModuleInit();
  Qor9Base::ModuleInit();
  QorInitCalls::ModuleInit();
  Qor8Calls::ModuleInit();
  SivrCalls::ModuleInit();
  KdrlBoards::ModuleInit();
  Vrl::ModuleInit();
  IOControls::ModuleInit();
  TermIO::ModuleInit();
  Decode::ModuleInit();
  Strings::ModuleInit();
}

}  // namespace Amplifier
