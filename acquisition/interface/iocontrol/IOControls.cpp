/*
 * Builds and runs the I/O Control window, which shows and sets digital ports, DACs, ADCs, free
 * values, the serial port, solutions and parameter rows. Initialize computes the height, has
 * FillDialog place the items the settings ask for, and lets FillProcs tie them to their variables
 * and procedures; items left out stay undefined, hence the many Defined tests. An edit runs from
 * the item's variable through its execute procedure to Vrl or IOAmplCalls. Refresh, called by the
 * monitor, goes the other way and redraws what changed. A new layout needs Recreate. Mode() 1
 * marks a running drag.
 */
#include "acquisition/interface/iocontrol/IOControls.h"

#include <array>
#include <cstring>
#include <cmath>
#include <string>
#include <utility>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "base/Decode.h"
#include "base/LongMath.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "acquisition/interface/iocontrol/IOAmplCalls.h"
#include "acquisition/interface/iocontrol/SerialCalls.h"
#include "acquisition/interface/iocontrol/SolutionCalls.h"
#include "config/Setup.h"
#include "hooks/RunControl.h"
#include "hooks/SweepCalls.h"
#include "hooks/WindowTargets.h"
#include "platform/toolkit/ToolkitFonts.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace IOControls {

using namespace DialogTypes;

DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[ItemCount + 1] = {};
// Set from ComputeHeight at the start of a build. FillDialog hangs the window-switch list 5 above
// the lower edge with it, so it has to be right before the items are placed.
int32_t DialogHeight = 300;
int32_t MaxInDigits = 16;
// The output bits this window may change, derived in DoUpdateLimits from the highest output bit:
// MaxDigitalOut 7 gives (1 << 8) - 1 = 255. DoSetDigs carries the bits outside the mask over from
// the present output.
uint16_t LowMask = 255;
bool SingleBitEnabled = true;
int32_t LastIntSolEntry = 0, LastExtSolEntry = 0;

namespace {

// Item numbers, counted from 1. Blocks are addressed by offset: kDac0 + n reaches 13 to 20, kAdc0
// + n 22 to 37, kValue1 + i 39 to 70 and kValueLabel1 + i 71 to 102, so a new item must not be put
// inside one of them. CheckItems relies on 5 to 20 being the digital and DAC items.
enum Item : int32_t {
  kSerialText = 1, kSerialConfig = 2, kSerialSend = 3, kSerialFrame = 4,
  kDigClear = 5, kDigBits = 6, kDigWord = 7, kDigIn = 8, kDigMode = 9, kDigLabel = 10, kDigOutFrame = 11,
  kDigInFrame = 12, kDac0 = 13, kSolAmpl = 105, kIntSolList = 106, kExtSolList = 107, kIntSol = 108,
  kIntSolLabel = 109, kExtSol = 110, kExtSolLabel = 111, kDacFrame = 21, kAdc0 = 22, kAdcFrame = 38, kValue1 = 39, kValueLabel1 = 71,
  kValuesFrame = 104,
  // The parameter rows: the value field (even) with its label one above.
  kGain = 112, kAdcTheo0 = 114, kUser1 = 146, kUser10 = 164, kBandwidth = 166, kExtPhase = 168, kTemperature = 170,
  kCSlow = 172, kRSeries = 174, kRsValue = 176, kGLeak = 178, kCellPotential = 180, kPipPressure = 182,
  kPipResistance = 184, kSealResistance = 186, kRmsNoise = 188,
  kWindowSwitch = 190
};

// Close to the lowest finite double. ClearOld writes it into the last-drawn values; no real
// reading equals it, so the next Refresh draws the fields again.
constexpr double Unset = -1.797693134862314e308;

// The items' own values.
uint16_t digBits = 0;
// The same output word as digBits, held as a 32-bit number for the drag field; GetDigOutState and
// DoUpdateDigitals set the two together.
int32_t digWord = 0;
// What the DAC fields edit, in volts. The channel's own record keeps HoldValue in the channel's
// unit, with volts = HoldValue x Factor.
double dacVolts[8] = {};
// Readings as last drawn, so that an unchanged one costs no redraw.
double lastAdc[16];
double lastDac[8];
int32_t lastDigIn = -1, lastDigOut = -1;

// S and P return the same record, so a change made through one is seen through the other.
Setup::SettingsRecord& S() { return Setup::Settings; }
Setup::SettingsRecord& P() { return Setup::Settings; }
using MonitorParam = Setup::ParamDescriptor;
// Source of a parameter whose value is entered in the window.
constexpr uint8_t kSourceByHand = 16;
// User parameter n (0..9).
MonitorParam& UserParam(int32_t n) { return n < 9 ? P().UserParam[n] : P().UserParam10; }

constexpr int32_t ListEntries = 31;
uint8_t intSolEntry = 0, extSolEntry = 0;  // the lists' values (entry - 1)
uint8_t solAmpl = 0;                       // the amplifier list's value
// The number fields and the lists work through these two pointers. UpdateSolPointers moves them to
// the slot of the selected amplifier and must run after a change of solAmpl or ShowSol.
int32_t* intSol = &Setup::Settings.IntSols[0];
int32_t* extSol = &Setup::Settings.ExtSols[0];
bool InternalRow() { return StimBase::ProgramKind != StimBase::KindPotentiostat; }
// TRUE leaves out the digital, DAC and ADC sections and, through LowerSections, the serial,
// solution and parameter rows. The free values do not depend on it.
bool AnalysisOnly() { return StimBase::State.AnalysisEdition || StimBase::ProgramKind > 3; }
// The serial, solution and parameter sections.
bool LowerSections() { return !AnalysisOnly() && !StimBase::AmplOnly; }
bool Kind01() { return StimBase::ProgramKind <= StimBase::KindAnalysis; }
bool Kind2() { return StimBase::ProgramKind == StimBase::KindPotentiostat; }

DialogItem* It(int32_t n) { return DialogTypes::ItemOf(Dialog, n); }

// An item the present layout defines.
bool Defined(int32_t n) {
  const DialogItem* item = It(n);
  return item != nullptr && item->kind != KindNotKnown;
}

// Does nothing while the window is closed or the item is not in the layout, so callers need not
// test the settings first.
void Redraw(int32_t n) {
  if (Dialog.open && Defined(n)) ModDialog::UpdateItem(Dialog, n);
}

uint8_t Mode() { return ModDialog::GetSelectionMode(); }

// The item numbers leave room for 8 DACs and 16 ADCs. A board with more shows its first channels,
// one with fewer leaves the remaining items undefined.
int32_t DacCount() { return VrlBase::NumberDacChannels < 8 ? VrlBase::NumberDacChannels : 8; }
int32_t AdcCount() { return VrlBase::NumberAdcChannels < 16 ? VrlBase::NumberAdcChannels : 16; }

void NumberedName(Strings::Str name, const char* stem, int32_t n) {
  Strings::Assign(name, Strings::CStr::Z(stem));
  Decode::Integer(n, name, 0);
}

// An illegal channel is reported in the Notebook, and nothing is put out or stored. The test uses
// the board's own channel count, which may exceed the window's 8, so the store into IO.Dac further
// down has a bound of its own.
void OutputDacValue(int32_t n, double volts) {
  if (n >= VrlBase::NumberDacChannels || n < 0) {
    char line[80] = " ## SetDac: illegal DA-channel: ";
    Decode::Integer(n, line, 0);
    Strings::Concat(line, " ## ");
    TermIO::WriteLine(line);
    return;
  }
  // When the interface is not enabled the board is left alone, yet Volts is still recorded below.
  if (IOAmplCalls::EnableVrl()) Vrl::SetDacReal(n, volts);
  // The voltage the output now holds: a sweep on it starts from it and
  // returns to it.
  if (n < 8) Digitizer::IO.Dac[n].Volts = volts;
}

// Shows a voltage only. Output and HoldValue are the caller's work, done before this call.
void UpdateDacItem(int32_t n, double volts) {
  if (!Dialog.open || !S().ShowDacs || n < 0 || n >= DacCount()) return;
  dacVolts[n] = volts;
  Redraw(kDac0 + n);
}

void UpdateDacArray(int32_t n, double value) {
  if (n >= 0 && n < DacCount()) Digitizer::IO.Dac[n].HoldValue = value;
}

// Answers 1 for a channel outside 0 to 7, so a caller can scale before the range is tested. A
// factor of 0 is passed on as it is, which is why the divisions by it store 0 in that case.
double Factor(int32_t n) { return n >= 0 && n < 8 ? Digitizer::IO.Dac[n].Factor : 1; }

// During a drag both variables hold what the user is editing and must not be overwritten.
// Otherwise both take the present output state, cut to LowMask.
void GetDigOutState() {
  if (Mode() == 1) return;
  digBits = static_cast<uint16_t>(Vrl::GetDigitalOutState() & LowMask);
  digWord = digBits;
}

void ReadDigIn() {
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("cannot read the digital-in port during acquisition! ");
    return;
  }
  if (!IOAmplCalls::EnableVrl()) return;
  // A refused read (reported by the front) leaves the field at its last reading.
  uint16_t word = 0;
  // The word is kept in a signed 16-bit field with its bit pattern unchanged: 0x8000 is stored as
  // -32768.
  if (Vrl::ReadDigitalIO(word)) StimBase::State.DigitalIn = static_cast<int16_t>(word);
}

// Shows the word as it comes, without LowMask, and does not write the port.
void DoUpdateDigitals(uint16_t word) {
  if (!Dialog.open) return;
  digBits = word;
  digWord = word;
  Redraw(kDigBits);
  Redraw(kDigWord);
}

void DoSetDigs(uint16_t word, bool echo) {
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("cannot set the digital-in port during acquisition! ");
    return;
  }
  // Bits outside LowMask keep their present level: with LowMask 0x00FF, state 0x1234 and word
  // 0xAB56 the port gets 0x1256.
  const uint16_t out = static_cast<uint16_t>((word & LowMask) | (Vrl::GetDigitalOutState() & ~LowMask));
  IOAmplCalls::OutputDigital(out);
  // The output is made with the window closed too; only the echo, the input reading and the fields
  // need it open. The fields are filled from the output state asked for anew, not from word.
  if (!Dialog.open) return;
  GetDigOutState();
  if (echo) {
    char line[80] = "digital out:";
    Decode::Integer(digWord, line, 6);
    Strings::Concat(line, " - ");
    TermIO::WriteString(line);
    TermIO::WriteSet16(digBits, StimBase::State.MaxDigitalOut + 1);  // every output bit, leading zeros too
    TermIO::WriteLn();
  }
  ReadDigIn();
  Redraw(kDigIn);
  Redraw(kDigBits);
  Redraw(kDigWord);
}

void ClearDigOut() { DoSetDigs(0, true); }

void SetDigBitsOut() {
  uint16_t word = digBits;
  // In single-bit mode the bits already on are taken out, so that just the newly ticked one stays:
  // state 0b0100 with bit 3 added gives 0b1100 & ~0b0100 = 0b1000. Unticking the one lit bit
  // leaves 0 and clears the outputs.
  if (S().OneDigBit) word = static_cast<uint16_t>(word & ~Vrl::GetDigitalOutState());
  DoSetDigs(word, true);
}

// Writes the port in modes 3 and 0 only; otherwise, as during a drag, the word is merely mirrored
// in the bit boxes. Single-bit mode cuts the word to its highest bit, so 6 becomes 4, and digWord
// is changed along with it.
void SetDigWordOut() {
  uint16_t word = static_cast<uint16_t>(digWord & 0xFFFF);
  if (Mode() == 3 || Mode() == 0) {
    if (S().OneDigBit) {
      word = GetHighestBit(word);
      digWord = word;
    }
    DoSetDigs(word, true);
  } else {
    digBits = word;
    Redraw(kDigBits);
  }
}

// Runs when the mode box is switched. With several outputs on, only the highest stays: 0b0110 is
// written as 0b0100. A word with one bit or none is left alone and nothing is written.
void SetSingleBit() {
  if (!S().OneDigBit) return;
  const uint16_t word = GetHighestBit(static_cast<uint16_t>(digWord));
  if (word != digWord) DoSetDigs(word, true);
}

void DoSetDac(int32_t item) {
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("cannot set a DAC during acquisition! ");
    return;
  }
  const int32_t n = item - kDac0;
  // OutputDacValue is called here for its message alone: it refuses the channel before any output.
  if (n >= VrlBase::NumberDacChannels) {
    OutputDacValue(n, 0);
    return;
  }
  if (Mode() == 1) return;  // a drag outputs only when it ends
  const double volts = dacVolts[n];
  OutputDacValue(n, volts);
  const double factor = Factor(n);
  // Turns the volts back into the channel's unit: 0.5 V with a factor of 0.1 gives a holding value
  // of 5. A factor of 0 has no inverse, so 0 is stored.
  Digitizer::IO.Dac[n].HoldValue = factor == 0 ? 0 : volts / factor;
  char line[80] = "DA-";
  Decode::Integer(n, line, 0);
  Strings::Concat(line, " =");
  Decode::Fixed(volts, line, 8, 3);
  Strings::Concat(line, " V. ");
  TermIO::WriteLine(line);
}

// The dialog takes procedures without arguments, so the channel number has to be fixed as a
// template argument, one instance for each of the 8 fields.
template <int32_t N>
void SetDacItem() {
  DoSetDac(kDac0 + N);
}

// The value the DAC really produces replaces the channel's value.
template <int32_t N>
void UpdateDacItemValue() {
  // Works on a copy, so dacVolts, the number in the field, is not changed here. There is also no
  // call to OutputDacValue; just the channel's HoldValue follows.
  double volts = dacVolts[N];
  Vrl::VoltsToDacUnits(N, volts);
  const double factor = Factor(N);
  Digitizer::IO.Dac[N].HoldValue = factor == 0 ? 0 : volts / factor;
}

// Entry n belongs to item kDac0 + n. FillProcs indexes both tables by channel, so they must stay
// in channel order and as long as the limit in DacCount.
constexpr void (*DacProcs[8])() = {SetDacItem<0>, SetDacItem<1>, SetDacItem<2>, SetDacItem<3>,
                                   SetDacItem<4>, SetDacItem<5>, SetDacItem<6>, SetDacItem<7>};
constexpr void (*DacUpdateProcs[8])() = {UpdateDacItemValue<0>, UpdateDacItemValue<1>, UpdateDacItemValue<2>,
                                         UpdateDacItemValue<3>, UpdateDacItemValue<4>, UpdateDacItemValue<5>,
                                         UpdateDacItemValue<6>, UpdateDacItemValue<7>};

// n indexes AdcValues and lastAdc unchecked and must be 0 to 15; UpdateAdc tests it and Refresh
// loops within it.
void DoUpdateAdc(int32_t n) {
  if ((S().ShowAdcs & (1u << n)) == 0) return;
  const double v = StimBase::State.AdcValues[n];
  // A NaN reading is drawn again on each call, because it equals no earlier value.
  if (std::isnan(v) || v != lastAdc[n]) {
    Redraw(kAdc0 + n);
    lastAdc[n] = v;
  }
}

void DoUpdateLimits() {
  // The limits are the highest bit numbers, so the count of bits is one more.
  MaxInDigits = StimBase::State.MaxDigitalIn + 1;
  const int32_t b = StimBase::State.MaxDigitalOut < 15 ? StimBase::State.MaxDigitalOut : 15;
  // b = 3 gives 0x000F and b = 15 gives 0x10000 - 1 = 0xFFFF. The shift is done in 32 bits, and
  // the cap at 15 keeps the result within the 16-bit mask.
  LowMask = static_cast<uint16_t>((1u << (b + 1)) - 1);
  if (!Dialog.open) return;
  if (S().ShowDigIn && Defined(kDigIn)) It(kDigIn)->digits = static_cast<int16_t>(MaxInDigits);
  if (S().ShowDigOut && Defined(kDigBits)) It(kDigBits)->digits = static_cast<int16_t>(b + 1);
  if (Defined(kDigLabel)) {
    // One row of bit numbers serves both rows of boxes when both are shown, so it takes the larger
    // count: 8 outputs and 16 inputs give 16 numbers.
    int32_t labels = S().ShowDigOut ? b + 1 : MaxInDigits;
    if (S().ShowDigIn && S().ShowDigOut && MaxInDigits > labels) labels = MaxInDigits;
    It(kDigLabel)->digits = static_cast<int16_t>(labels);
  }
  if (S().ShowDigOut && Defined(kDigWord)) {
    ModDialogUt::FillDragField(Dialog, kDigWord, "", 0, ValueInt32, 6, 6, 1, 0, LowMask, 1, false, 0);
  }
  for (int32_t n = 0; n < DacCount() && S().ShowDacs; ++n) {
    ModDialogUt::FillDragField(Dialog, kDac0 + n, " V", 1, ValueReal, 9, 3, 0.001, VrlBase::MinOutVolts,
                               VrlBase::MaxOutVolts, 1, true, 0);
    // A voltage from before may lie outside the board's present range. It is clamped in the field
    // only; the output and HoldValue stay as they are.
    if (dacVolts[n] < VrlBase::MinOutVolts) dacVolts[n] = VrlBase::MinOutVolts;
    if (dacVolts[n] > VrlBase::MaxOutVolts) dacVolts[n] = VrlBase::MaxOutVolts;
  }
  for (int32_t n = 0; n < AdcCount(); ++n) {
    if ((S().ShowAdcs & (1u << n)) != 0) {
      ModDialogUt::FillDragField(Dialog, kAdc0 + n, " V", 1, ValueReal, 9, 3, 0.001, -3.402823466385288e38,
                                 3.402823466385288e38, 1, false, 0);
    }
  }
}

// ---- parameter rows ----

constexpr double MaxReal = 3.402823466385288e38;

// The parameter behind a row's value field; nil for any other item.
MonitorParam* ParamOf(int32_t item) {
  // Value fields have an even offset from the start of their block and labels an odd one: item 118
  // is AdcTheo[(118 - 114) / 2] = AdcTheo[2], while 119 is its label and gives nil.
  Setup::SettingsRecord& p = P();
  if (item >= kAdcTheo0 && item < kUser1) return (item - kAdcTheo0) % 2 == 0 ? &p.AdcTheo[(item - kAdcTheo0) / 2] : nullptr;
  if (item >= kUser1 && item <= kUser10) return (item - kUser1) % 2 == 0 ? &UserParam((item - kUser1) / 2) : nullptr;
  switch (item) {
    case kGain: return &p.IGain;
    case kBandwidth: return &p.Bandwidth;
    case kExtPhase: return &p.LockInExtPhase;
    case kTemperature: return &p.Temperature;
    case kCSlow: return &p.CSlow;
    case kRSeries: return &p.RSeries;
    case kRsValue: return &p.RsValue;
    case kGLeak: return &p.GLeak;
    case kCellPotential: return &p.CellPotential;
    case kPipPressure: return &p.PipettePressure;
    case kPipResistance: return &p.PipetteResistance;
    case kSealResistance: return &p.SealResistance;
    case kRmsNoise: return &p.RMSNoise;
    default: return nullptr;
  }
}

// The value fields of the rows, top down.
struct RowList {
  // 16 scales, the gain, 10 user parameters and 12 others make 39. One row more fails to compile,
  // as the list is filled in a constant expression. A slot left over would hold item 0, for which
  // ParamOf gives nil, and ComputeHeight dereferences the result.
  int32_t items[39];
};
constexpr RowList MakeRowOrder() {
  RowList rows{};
  int32_t k = 0;
  for (int32_t n = 0; n < 16; ++n) rows.items[k++] = kAdcTheo0 + 2 * n;
  rows.items[k++] = kGain;
  for (int32_t n = 0; n < 10; ++n) rows.items[k++] = kUser1 + 2 * n;
  for (int32_t item : {kTemperature, kBandwidth, kExtPhase, kCSlow, kRSeries, kRsValue, kGLeak, kCellPotential,
                       kPipPressure, kPipResistance, kSealResistance, kRmsNoise}) {
    rows.items[k++] = item;
  }
  return rows;
}
constexpr RowList RowOrder = MakeRowOrder();

// Whether the present program kind has a row for a parameter.
bool KindHasRow(int32_t item) {
  switch (item) {
    case kBandwidth:
    case kCellPotential:
    case kSealResistance: return StimBase::ProgramKind <= StimBase::KindPotentiostat;
    case kExtPhase:
    case kCSlow:
    case kRSeries:
    case kRsValue:
    case kGLeak:
    case kPipPressure:
    case kPipResistance:
    case kRmsNoise: return Kind01();
    default: return true;
  }
}

// Decides which rows FillDialog places. ComputeHeight counts the rows with a test of its own, so a
// change of the rule here has to be followed there.
bool RowBuilt(int32_t item) {
  const MonitorParam* p = ParamOf(item);
  return p != nullptr && p->Show && KindHasRow(item);
}

// The value field's item name ("CurrentGain", "User_3", the ADC channel's
// parameter name with " Scale" and without blanks, ...).
void FieldName(int32_t item, Strings::Str name) {
  // For the scales ParamOf is dereferenced without a test, so item must be a value field, not a
  // label. A channel parameter named "AD 3" becomes "AD3Scale"; item 150 becomes "User_3", from
  // (150 - 146) / 2 + 1.
  Strings::Clear(name);
  if (item >= kAdcTheo0 && item < kUser1) {
    std::string text = Strings::ToStd(ParamOf(item)->Name) + " Scale";
    std::erase(text, ' ');
    Strings::AssignStd(name, text);
    return;
  }
  if (item >= kUser1 && item <= kUser10) {
    NumberedName(name, "User_", (item - kUser1) / 2 + 1);
    return;
  }
  const char* text = "";
  switch (item) {
    case kGain: text = "CurrentGain"; break;
    case kBandwidth: text = "Bandwidth"; break;
    case kExtPhase: text = "LockInExtPhase"; break;
    case kTemperature: text = "Temperature"; break;
    case kCSlow: text = "CSlow"; break;
    case kRSeries: text = "RSeries"; break;
    case kRsValue: text = "RsValue"; break;
    case kGLeak: text = "GLeak"; break;
    // A potentiostat uses two of the parameters under other names: CellPotential as "OCP" and,
    // further down, SealResistance as "ElectrodeArea".
    case kCellPotential: text = Kind2() ? "OCP" : "CellPotential"; break;
    case kPipPressure: text = "PipettePressure"; break;
    case kPipResistance: text = "PipetteResistance"; break;
    case kSealResistance: text = Kind2() ? "ElectrodeArea" : "SealResistance"; break;
    case kRmsNoise: text = "RMSNoise"; break;
    default: break;
  }
  Strings::Assign(name, Strings::CStr::Z(text));
}

// The unit a parameter's field shows (Mac Roman: \xBD ohm, \xA1 degree).
void UnitOf(int32_t item, Strings::Str unit) {
  const char* text = "";
  if (item >= kAdcTheo0 && item < kUser1) {
    text = " V/V";
  } else if (item >= kUser1 && item <= kUser10) {
    Strings::Assign(unit, ParamOf(item)->Unit);
    return;
  } else {
    switch (item) {
      case kBandwidth: text = " Hz"; break;
      case kTemperature: text = " C"; break;
      case kCellPotential: text = " V"; break;
      case kSealResistance: text = Kind2() ? " cm2" : " \xBD"; break;
      case kExtPhase: text = "\xA1"; break;
      case kCSlow: text = " F"; break;
      case kRSeries:
      case kRsValue:
      case kPipResistance: text = " \xBD"; break;
      case kGLeak: text = " S"; break;
      case kRmsNoise: text = " A"; break;
      default: break;
    }
  }
  Strings::Assign(unit, Strings::CStr::Z(text));
}

// A typed value is kept as the parameter's stored value (saved with the
// settings) and as the fixed value the monitor gives it on every pass.
template <int32_t Item>
void StoreTyped() {
  // The field is bound to p->Value in FillParamProcItem, so the typed number is taken from the
  // record itself. Item must be a value field, or p would be nil.
  MonitorParam* p = ParamOf(Item);
  Setup::EnterValue(*p, p->Value);
}

// An ADC channel's scale entered by hand becomes the channel's factor.
template <int32_t Item>
void SetAdcTheo() {
  if (Mode() == 1) return;
  // Turns the item number back into the channel: item 120 is (120 - 114) / 2 = 3.
  constexpr int32_t n = (Item - kAdcTheo0) / 2;
  MonitorParam& p = P().AdcTheo[n];
  // A scale that comes from another source is only displayed here, so the channel's factor is not
  // touched.
  if (p.Source != kSourceByHand) return;
  Setup::EnterValue(p, p.Value);
  Digitizer::IO.Adc[n].Factor = p.Value;
}

// Expands the indexes 0 to 15 into SetAdcTheo<114>, SetAdcTheo<116> and so on up to
// SetAdcTheo<144>, so that entry n is the procedure of channel n.
template <size_t... N>
constexpr std::array<void (*)(), sizeof...(N)> AdcTheoProcs(std::index_sequence<N...>) {
  return {&SetAdcTheo<kAdcTheo0 + 2 * static_cast<int32_t>(N)>...};
}
template <size_t... N>
constexpr std::array<void (*)(), sizeof...(N)> UserProcs(std::index_sequence<N...>) {
  return {&StoreTyped<kUser1 + 2 * static_cast<int32_t>(N)>...};
}

// The steps of a drag are entered as they come, but the amplifier is told only outside the drag.
void SetVHold() {
  MonitorParam& p = P().CellPotential;
  Setup::EnterValue(p, p.Value);
  if (Mode() != 1) IOAmplCalls::SetVHold();
}

void SetElectrodeArea() {
  MonitorParam& p = P().SealResistance;
  if (!Kind2()) {
    Setup::EnterValue(p, p.Value);
    return;
  }
  // A hidden row stores nothing. For a shown one the area is entered in any mode, while the
  // amplifier's update runs in mode 3 only.
  if (!p.Show) return;
  Setup::EnterValue(p, p.Value);
  if (Mode() == 3) IOAmplCalls::UpdateElectrodeArea();
}

// The execute procedure of a parameter's field; nil for display only.
DialogTypes::NoArgProc ExecuteOf(int32_t item) {
  // Both tables are indexed by (item - first) / 2, so item must be a value field. The gain is not
  // in the switch because FillParamProcItem gives it procedures of its own.
  static constexpr auto adcTheo = AdcTheoProcs(std::make_index_sequence<16>());
  static constexpr auto users = UserProcs(std::make_index_sequence<10>());
  if (item >= kAdcTheo0 && item < kUser1) return adcTheo[static_cast<size_t>((item - kAdcTheo0) / 2)];
  if (item >= kUser1 && item <= kUser10) return users[static_cast<size_t>((item - kUser1) / 2)];
  switch (item) {
    case kBandwidth: return &StoreTyped<kBandwidth>;
    case kTemperature: return &StoreTyped<kTemperature>;
    case kExtPhase: return &StoreTyped<kExtPhase>;
    case kCSlow: return &StoreTyped<kCSlow>;
    case kRSeries: return &StoreTyped<kRSeries>;
    case kRsValue: return &StoreTyped<kRsValue>;
    case kGLeak: return &StoreTyped<kGLeak>;
    case kPipPressure: return &StoreTyped<kPipPressure>;
    case kPipResistance: return &StoreTyped<kPipResistance>;
    case kCellPotential: return &SetVHold;
    case kSealResistance: return Kind2() ? &SetElectrodeArea : nullptr;
    default: return nullptr;
  }
}

// The current gain is held in amperes per volt; program kinds 0 and 1 show
// its inverse. The field has a value of its own, shown times the factor.
double gainField = 0;

struct GainFormat {
  const char* unit;
  uint8_t format;
  int16_t digits;
  double factor;
};
// The factor turns gainField into the number shown. For kinds 0 and 1 gainField is in volts per
// ampere: a gain of 1e-9 A/V gives 1e9, and times 1e-9 that is 1 mV/pA.
GainFormat GainFormatNow() {
  if (!Kind01()) return {" A/V", 3, 6, 1};
  const Digitizer::LookupTable& table = Digitizer::IO.IGainTable;
  // The coarser unit keeps low gains readable with 3 decimals: 5e6 V/A shows as 5 mV/nA, where
  // mV/pA would show 0.005.
  if (table.Valid && table.Entries[0][1] < 900000000) return {" mV/nA", 1, 3, 1e-6};
  // The literal is split because "\xB5A" would be read as one long hex escape.
  if (StimBase::State.AmplifierKind == 3) return {" V/\xB5" "A", 1, 3, 1e-6};  // two-electrode clamp
  return {" mV/pA", 1, 3, 1.000000000000001e-9};
}

// Fills gainField from the stored gain. It also serves as the field's update procedure and puts
// the old number back after a refused entry.
void ConvertIGain() {
  const double gain = P().IGain.Value;
  gainField = Kind01() ? 1 / gain : gain;
}

void SetIGain() {
  if (Mode() == 1) return;
  double b = gainField;
  MonitorParam& gain = P().IGain;
  // Written as !(b > 0) so that NaN is refused together with 0 and negative numbers; this keeps
  // the divisions below away from zero.
  if (!ModDialogTools::ConversionOK || !(b > 0)) {
    ConvertIGain();  // the present gain again
    return;
  }
  // From here on b is in volts per ampere for every program kind, the form handed to CheckBounds.
  // The last inversion brings it back to amperes per volt: a b of 2e9 is stored as 5e-10.
  if (!Kind01()) b = 1 / b;
  if (gain.Source == kSourceByHand && Digitizer::IO.IGainTable.Valid) {
    b = IOAmplCalls::CheckBounds(b, Digitizer::IO.IGainTable);
  }
  Setup::EnterValue(gain, 1 / b);
  IOAmplCalls::UpdateGain();
  StimBase::State.TestViverOrawn = false;  // the next test dovur is drawn with the new scaling
}

// Formats the field of a shown parameter.
void FillParamProcItem(int32_t item) {
  MonitorParam* p = ParamOf(item);
  if (!Defined(item) || p == nullptr || !p->Show) return;
  if (item == kGain) {
    const GainFormat f = GainFormatNow();
    // The field edits gainField rather than the parameter, since kinds 0 and 1 show the inverse.
    // It therefore needs the ConvertIGain call below before it holds a number.
    ModDialogUt::FillProcField(Dialog, kGain, &gainField, &SetIGain, &ConvertIGain);
    ModDialogUt::FillDragField(Dialog, kGain, Strings::CStr::Z(f.unit), f.format, ValueReal, 13, f.digits, 0,
                               -MaxReal, MaxReal, f.factor, false, 0);
    ConvertIGain();
    return;
  }
  char unit[8] = {};
  UnitOf(item, unit);
  ModDialogUt::FillProcField(Dialog, item, &p->Value, ExecuteOf(item), nullptr);
  ModDialogUt::FillDragField(Dialog, item, unit, 3, ValueReal, 7, 7, 0, -MaxReal, MaxReal, 1, false, 0);
  // This second call replaces the general format set just above: the lower limit of 1e-18 keeps an
  // entered area positive, and FrameElectrodeArea writes the text itself.
  if (item == kSealResistance && Kind2()) {
    ModDialogUt::FillDragField(Dialog, item, unit, 1, ValueReal, 9, 3, 0, 1e-18, MaxReal, 1, false, 0);
    It(item)->drawProc = &FrameElectrodeArea;
  }
}

// Redraws a parameter's field when its value changed since it was drawn.
void DoUpdateOne(MonitorParam& p, int32_t item) {
  if (!p.Show || !Dialog.open) return;
  if (!std::isnan(p.Value) && p.Value == p.LastShown) return;
  // LastShown stays untouched during a drag, so a value that changed meanwhile is drawn by the
  // first call after it.
  if (Mode() == 1) return;
  Redraw(item);
  p.LastShown = p.Value;
}

// ---- serial port ----

void UpdateSerialPort() {
  if (!Defined(kSerialFrame)) return;
  char title[80] = "Serial Port";
  if (P().SerialOn != 0) SerialCalls::GetPortName(P().SerialOn, title);
  // Refresh comes through here on each pass with the window open; an unchanged title returns
  // before the redraw.
  if (Strings::Equal(It(kSerialFrame)->text, title)) return;
  Strings::Assign(It(kSerialFrame)->text, title);
  Redraw(kSerialFrame);
}

void DoSendSerial() { SerialCalls::SendString(P().SerialString); }

void UpdateSendSerial() {
  if (Defined(kSerialSend)) It(kSerialSend)->enabled = SerialCalls::PortIsOpen();
}

void CheckSerialString() {
  if (Mode() != 1) SerialCalls::CheckEscapedChars(P().SerialString);
}

void SwitchToWindow() {
  if (Defined(kWindowSwitch)) WindowTargets::ListSwitch(DialogTypes::ValueAsByte(*It(kWindowSwitch)));
}

void Activate() {
  Redraw(kSerialSend);  // its enabled state follows the port
  CopyToClipboard::DisableEditMenu();
}

// Places an item with its own font size.
void Place(int32_t item, uint8_t kind, Strings::CStr name, bool macro, Strings::CStr text, int16_t x, int16_t y,
           int16_t width, int16_t height, int16_t size) {
  ModDialogUt::FillTextField(Dialog, item, kind, name, macro, text, x, y, width, height);
  if (size > 0 && Defined(item)) It(item)->size = size;
}

// A section's title in the top left corner of its frame, above the fields
// that fill the frame's lower part (the framework would centre it on them).
// Where a row of fields starts beside the corner (room: the width left of
// it), a title too wide for the room at its size is drawn smaller, down to
// 9 points, so that it never lies over a field.
void TopTitle(int32_t item, int16_t room = 0) {
  if (!Defined(item)) return;
  DialogItem& it = *It(item);
  it.textLeft = 3;
  if (room > 0) {
    const auto length = static_cast<int32_t>(std::strlen(it.text));
    // With a room of 49 the title may take 46 pixels beside its left margin of 3. The loop stops
    // at 9 points even if the title is still wider.
    while (it.size > 9 && ToolkitFonts::TextWidth(it.font, it.size, it.style, it.text, length) > room - it.textLeft) {
      it.size = static_cast<int16_t>(it.size - 1);
    }
  }
  // Set after the loop because the base line follows the size finally chosen: 12 points give 14.
  it.textBase = static_cast<int16_t>(it.size + 2);
}

// Places the sections from the top down, with y as the running position. An item's y is its lower
// edge: the Dig-In frame at y + 30 with height 28 spans y + 2 to y + 30. ComputeHeight mirrors the
// steps, so spacing must be changed in both; Dig-In adds 32 here and raises the height from 6 to
// 38 there.
void FillDialog() {
  int16_t y = 1;
  const bool hardware = !AnalysisOnly();
  if (hardware && S().ShowDigIn) {
    Place(kDigInFrame, KindText, "DigInH", false, "Dig-In", 5, y + 30, 230, 28, 12);
    Place(kDigIn, KindMultiCheck, "DigIN", false, "", 54, y + 17, 180, 14, 12);
    Place(kDigLabel, KindMultiCheck, "DigLabel", false, "", 54, y + 28, 180, 14, 9);
    y = static_cast<int16_t>(y + 32);
  }
  if (hardware && S().ShowDigOut) {
    if (S().ShowDigIn) {
      y = static_cast<int16_t>(y - 9);  // the label row above serves both bit rows
      Place(kDigOutFrame, KindText, "DigOutH", false, "Dig-Out", 5, y + 36, 230, 34, 12);
      TopTitle(kDigOutFrame, 54 - 5);  // the output bits start at 54
    } else {
      Place(kDigOutFrame, KindText, "DigOutH", false, "Dig-Out", 5, y + 47, 230, 46, 12);
      Place(kDigLabel, KindMultiCheck, "DigLabel", false, "", 54, y + 15, 180, 14, 9);
      y = static_cast<int16_t>(y + 9);
    }
    Place(kDigBits, KindMultiCheck, "DigBitsOUT", true, "", 54, y + 17, 180, 14, 12);
    Place(kDigClear, KindButton, "DigClear", true, "Clear", 8, y + 33, 47, 14, 10);
    Place(kDigWord, KindDrag, "DigWordOUT", true, "", 58, y + 32, 45, 12, 9);
    Place(kDigMode, KindCheckBox, "DigMode", true, "Single Bit", 120, y + 33, 70, 14, 10);
    y = static_cast<int16_t>(y + 38);
  }
  if (hardware && S().ShowDacs) {
    Place(kDacFrame, KindText, "DacsH", false, "DA-Channels", 5, y + 34, 230, 32, 12);
    TopTitle(kDacFrame);
    y = static_cast<int16_t>(y + 17);
    int16_t x = 8;
    for (int32_t n = 0; n < DacCount(); ++n) {
      // Four fields to a line, at x = 8, 64, 120 and 176; channel 4 opens the next line.
      if (n % 4 == 0) {
        y = static_cast<int16_t>(y + 14);
        x = 8;
      } else {
        x = static_cast<int16_t>(x + 56);
      }
      char name[16] = {};
      NumberedName(name, "Dac", n);
      Place(kDac0 + n, KindDrag, name, true, "", x, y, 54, 12, 9);
    }
    y = static_cast<int16_t>(y + 6);
  }
  if (hardware && S().ShowAdcs != 0) {
    Place(kAdcFrame, KindText, "ADH", false, "AD-Channels", 5, y + 46, 230, 44, 12);
    TopTitle(kAdcFrame);
    y = static_cast<int16_t>(y + 17);
    int16_t x = 8;
    for (int32_t n = 0; n < AdcCount(); ++n) {
      if (n % 4 == 0) {
        y = static_cast<int16_t>(y + 13);
        x = 8;
      } else {
        x = static_cast<int16_t>(x + 56);
      }
      char name[16] = {};
      NumberedName(name, "AD", n);
      // A channel that is switched off keeps its place and shows "--", so the others do not move
      // and the height does not depend on which channels are shown.
      const bool shown = (S().ShowAdcs & (1u << n)) != 0;
      Place(kAdc0 + n, shown ? KindFramedNumber : KindFramedText, name, false, Strings::CStr::Z(shown ? "" : "--"), x,
            y, 55, 12, 9);
    }
    y = static_cast<int16_t>(y + 5);
  }
  if (!StimBase::AmplOnly && S().ShownValues > 0) {
    // Adding 3 before the division rounds up to whole lines of four: 5 values give 8 / 4 = 2 lines
    // and a frame of 2 x 26 + 3 = 55.
    const int16_t h = static_cast<int16_t>((S().ShownValues + 3) / 4 * 26 + 3);
    Place(kValuesFrame, KindText, "ValuesH", false, "", 5, y + h + 2, 230, h, 12);
    int16_t x = 8;
    for (int32_t i = 0; i < S().ShownValues && i < 32; ++i) {
      if (i % 4 == 0) {
        y = static_cast<int16_t>(y + 26);
        x = 8;
      } else {
        x = static_cast<int16_t>(x + 56);
      }
      char label[16] = {}, field[16] = {};
      NumberedName(label, "ValueH", i + 1);
      NumberedName(field, "Value", i + 1);
      Place(kValueLabel1 + i, KindText, label, false, S().ValueNames[i], x, y - 13, 54, 12, 9);
      Place(kValue1 + i, KindDrag, field, true, "", x, y - 1, 54, 12, 9);
    }
    y = static_cast<int16_t>(y + 8);
  }
  const int16_t size = S().DialogFontSize > 0 ? S().DialogFontSize : 12;
  if (LowerSections() && P().SerialOn != 0) {
    Place(kSerialFrame, KindText, "SerialH", false, "Serial Port", 5, static_cast<int16_t>(y + 34), 230, 32, 12);
    Place(kSerialConfig, KindButton, "SerialConfig", false, "Configure", 153, static_cast<int16_t>(y + 18), 80, 14,
          10);
    Place(kSerialSend, KindButton, "SerialSend", true, "Send", 8, static_cast<int16_t>(y + 31), 47, 14, 10);
    Place(kSerialText, KindEditText, "Serial", true, "", 58, static_cast<int16_t>(y + 30), 172, 12, 9);
    y = static_cast<int16_t>(y + 36);
  }
  if (LowerSections() && S().ShowSol != 0) {
    auto field = [&](int32_t item, uint8_t kind, const char* name, bool macro, const char* text, int16_t x,
                     int16_t width) {
      Place(item, kind, Strings::CStr::Z(name), macro, Strings::CStr::Z(text), x, y, width, 14, size);
    };
    if (InternalRow()) {
      y = static_cast<int16_t>(y + 16);
      field(kIntSol, KindDrag, "IntSol", true, "", 117, 80);
      // The amplifier list starts at x = 71, inside the 111 wide label that begins at 5, so the
      // label below uses its short text in this case.
      if (S().ShowSol == 2) field(kSolAmpl, KindList, "SolAmpl", true, "", 71, 44);
      field(kIntSolLabel, KindText, "IntSolH", false, S().ShowSol == 2 ? "Internal Sol." : "Internal Solution", 5,
            111);
      if (S().SolBaseOn) {
        y = static_cast<int16_t>(y + 16);
        field(kIntSolList, KindList, "IntSolList", true, "", 8, 189);
      }
    }
    y = static_cast<int16_t>(y + 16);
    field(kExtSol, KindDrag, "ExtSol", true, "", 117, 80);
    field(kExtSolLabel, KindText, "ExtSolH", false,
          StimBase::ProgramKind == StimBase::KindPotentiostat ? "Solution" : "External Solution", 5, 111);
    if (S().SolBaseOn) {
      y = static_cast<int16_t>(y + 16);
      field(kExtSolList, KindList, "ExtSolList", true, "", 8, 189);
    }
  }
  if (LowerSections()) {
    for (const int32_t item : RowOrder.items) {
      if (!RowBuilt(item)) continue;
      y = static_cast<int16_t>(y + 16);
      const MonitorParam& p = *ParamOf(item);
      // A parameter entered by hand gets an editable drag field and the macro flag; the others
      // become plain framed numbers.
      const bool byHand = p.Source == kSourceByHand;
      char name[80] = {};
      FieldName(item, name);
      Place(item, byHand ? KindDrag : KindFramedNumber, name, byHand, "", 117, y, 80, 14, size);
      // The label takes the next item number, the odd offset for which ParamOf answers nil, and
      // the field's name with an H: "User_3" and "User_3H".
      Strings::Concat(name, "H");
      Place(item + 1, KindText, name, false, p.Name, 5, y, 111, 14, size);
    }
  }
  // Placed whatever the settings say, so even an otherwise empty layout has it. Its position needs
  // the DialogHeight computed beforehand.
  ModDialogUt::FillTextField(Dialog, kWindowSwitch, KindList, "WindowSwitch", true, "", -325,
                             static_cast<int16_t>(DialogHeight - 5), 123, 14);
  DialogUt::SetColors(Dialog, nullptr);
}

void CreateMenuLists() {
  char blanks[41] = {};
  for (int32_t i = 0; i < 40; ++i) blanks[i] = ' ';
  for (int32_t list : {kIntSolList, kExtSolList}) {
    if (!Defined(list)) continue;
    ModDialogUt::CreateMenuList(Dialog, list, "");
    // The lines are made once, filled with blanks. UpdateSolutionMenu later only exchanges their
    // texts by line number, so there must be exactly ListEntries of them.
    for (int32_t n = 0; n < ListEntries; ++n) ModDialogUt::AddListItem(Dialog, list, blanks);
  }
  if (Defined(kSolAmpl)) {
    ModDialogUt::CreateMenuList(Dialog, kSolAmpl, "");
    for (int32_t k = 1; k <= S().AmplBoards && k <= 8; ++k) {
      char entry[16] = {};
      Decode::Integer(k, entry, 0);
      Strings::Concat(entry, ". ampl.");
      ModDialogUt::AddListItem(Dialog, kSolAmpl, entry);
    }
  }
  if (Defined(kWindowSwitch)) WindowTargets::CreateMenuList(Dialog, kWindowSwitch);
}

// A solution of the base as the lists show it: the number and the name.
struct BaseSolution {
  int32_t Number = 0;
  char Name[80] = {};
};

BaseSolution FromRecord(const Solution::SolutionRecord* record) {
  BaseSolution solution;
  solution.Number = record->Index;
  // Copies the full 80 bytes, so the record's Name must be at least that long. The copy no longer
  // depends on the record in the base.
  std::memcpy(solution.Name, record->Name, sizeof solution.Name);
  return solution;
}

// The base solution with that number and its position in the base (from 1).
bool GetBaseEntry(int32_t number, BaseSolution& solution, int32_t& position) {
  // Searches by solution number, where GetEntry takes a position. On a failure solution and
  // position keep what the caller put in.
  Solution::SolutionRecord* record = nullptr;
  if (!SolutionCalls::GetBaseEntry(number, record)) return false;
  solution = FromRecord(record);
  position = Tree::GetEntry(record);
  return true;
}

// The base solution at a position (from 1).
bool GetEntry(int32_t position, BaseSolution& solution) {
  Solution::SolutionRecord* record = nullptr;
  if (!SolutionCalls::GetEntry(position, record)) return false;
  solution = FromRecord(record);
  return true;
}

void SolutionText(const BaseSolution& solution, Strings::Str text) {
  Strings::Clear(text);
  Decode::Integer(solution.Number, text, 0);
  Strings::Concat(text, ": ");
  char name[41] = {};
  Strings::Assign(name, solution.Name);
  Strings::Concat(text, name);
}

void UpdateSolPointers() {
  // Slot 0 serves the layouts without an amplifier list and also an amplifier value outside 0 to
  // 7.
  const int32_t k = S().ShowSol == 2 && solAmpl < 8 ? solAmpl : 0;
  intSol = &S().IntSols[k];
  extSol = &S().ExtSols[k];
  // Binding the new variable sets the procedures as well, so the item's present execute procedure
  // is handed back in.
  if (Defined(kIntSol)) ModDialogUt::FillProcField(Dialog, kIntSol, intSol, It(kIntSol)->executeProc, nullptr);
  if (Defined(kExtSol)) ModDialogUt::FillProcField(Dialog, kExtSol, extSol, It(kExtSol)->executeProc, nullptr);
}

// A typed number must be in the base; a refused one is put back to the
// value the field held before the typing (whoever had set it).
void CheckSol(int32_t list, const int32_t* number, int32_t& record) {
  if (Mode() == 1) return;
  // a refusal is said in the Notebook and the field gets back its value
  (void)SolutionIndexToList(Dialog, list, *number, record, false, true);
}

void CheckIntSol() { CheckSol(kIntSolList, intSol, LastIntSolEntry); }
void CheckExtSol() { CheckSol(kExtSolList, extSol, LastExtSolEntry); }

// a refusal is said in the Notebook and the list shows the current one again
void SetIntSolList() { (void)SolutionListToIndex(Dialog, kIntSolList, kIntSol, *intSol, LastIntSolEntry); }
// a refusal is said in the Notebook and the list shows the current one again
void SetExtSolList() { (void)SolutionListToIndex(Dialog, kExtSolList, kExtSol, *extSol, LastExtSolEntry); }

void SetSolAmpl() {
  if (Mode() == 1) return;
  // Must come first: the redraws and the list look-ups below read through intSol and extSol.
  UpdateSolPointers();
  Redraw(kIntSol);
  Redraw(kExtSol);
  if (!S().SolBaseOn) return;
  // undefined allowed: always TRUE
  if (InternalRow()) (void)SolutionIndexToList(Dialog, kIntSolList, *intSol, LastIntSolEntry, true, false);
  // undefined allowed: always TRUE
  (void)SolutionIndexToList(Dialog, kExtSolList, *extSol, LastExtSolEntry, true, false);
}

void FillProcs() {
  if (Defined(kDigIn)) {
    ModDialogUt::FillProcField(Dialog, kDigIn, &StimBase::State.DigitalIn, &ReadDigIn, nullptr);
    // The inputs are shown, not set by a click. CheckItems passes over items that are not
    // executable, so this one raises no message there.
    It(kDigIn)->executable = false;
  }
  if (Defined(kDigLabel)) {
    It(kDigLabel)->executable = false;
    It(kDigLabel)->drawProc = &ModDialogIcons::MultiCheckLabel;  // bit numbers, not boxes
  }
  // Clear, the word and the mode box are placed together with the bit boxes, so this one test
  // covers the four items.
  if (Defined(kDigBits)) {
    ModDialogUt::FillProcField(Dialog, kDigClear, nullptr, &ClearDigOut, nullptr);
    ModDialogUt::FillProcField(Dialog, kDigBits, &digBits, &SetDigBitsOut, &GetDigOutState);
    ModDialogUt::FillProcField(Dialog, kDigWord, &digWord, &SetDigWordOut, &GetDigOutState);
    ModDialogUt::FillProcField(Dialog, kDigMode, &S().OneDigBit, &SetSingleBit, nullptr);
    It(kDigMode)->enabled = SingleBitEnabled;
  }
  for (int32_t n = 0; n < DacCount(); ++n) {
    if (!Defined(kDac0 + n)) continue;
    // Worked out from the channel's record, so a rebuilt window shows the stored holding and not
    // what the field held before.
    dacVolts[n] = Digitizer::IO.Dac[n].HoldValue * Factor(n);
    ModDialogUt::FillProcField(Dialog, kDac0 + n, &dacVolts[n], DacProcs[n], DacUpdateProcs[n]);
  }
  for (int32_t n = 0; n < AdcCount(); ++n) {
    if (Defined(kAdc0 + n) && (S().ShowAdcs & (1u << n)) != 0) {
      ModDialogUt::FillProcField(Dialog, kAdc0 + n, &StimBase::State.AdcValues[n], nullptr, nullptr);
    }
  }
  for (int32_t i = 0; i < S().ShownValues && i < 32; ++i) {
    if (!Defined(kValue1 + i)) continue;
    ModDialogUt::FillProcField(Dialog, kValue1 + i, &S().Values[i], nullptr, nullptr);
    ModDialogUt::FillDragField(Dialog, kValue1 + i, "", 3, ValueReal, 7, 7, 0, -MaxReal, MaxReal, 1, true, 0);
  }
  if (Defined(kIntSol)) {
    ModDialogUt::FillProcField(Dialog, kIntSol, intSol, &CheckIntSol, nullptr);
    ModDialogUt::FillDragField(Dialog, kIntSol, "", 0, ValueInt32, 9, 9, 1, -2147483648.000001, 2147483647, 1, false,
                               0);
  }
  if (Defined(kExtSol)) {
    ModDialogUt::FillProcField(Dialog, kExtSol, extSol, &CheckExtSol, nullptr);
    ModDialogUt::FillDragField(Dialog, kExtSol, "", 0, ValueInt32, 9, 9, 1, -2147483648.000001, 2147483647, 1, false,
                               0);
  }
  if (Defined(kIntSolList)) ModDialogUt::FillProcField(Dialog, kIntSolList, &intSolEntry, &SetIntSolList, nullptr);
  if (Defined(kExtSolList)) ModDialogUt::FillProcField(Dialog, kExtSolList, &extSolEntry, &SetExtSolList, nullptr);
  if (Defined(kSolAmpl)) ModDialogUt::FillProcField(Dialog, kSolAmpl, &solAmpl, &SetSolAmpl, nullptr);
  // Has to follow the bindings above, since it reads the execute procedures back from the two
  // number fields.
  UpdateSolPointers();
  if (Defined(kSerialText)) {
    ModDialogUt::FillProcField(Dialog, kSerialText, P().SerialString, &CheckSerialString, nullptr);
    // One less than the buffer leaves room for the closing zero.
    ModDialogUt::FillEdittextField(Dialog, kSerialText, P().SerialString, sizeof P().SerialString - 1);
  }
  if (Defined(kSerialConfig)) ModDialogUt::FillProcField(Dialog, kSerialConfig, nullptr, &SerialCalls::Configure, nullptr);
  if (Defined(kSerialSend)) ModDialogUt::FillProcField(Dialog, kSerialSend, nullptr, &DoSendSerial, &UpdateSendSerial);
  for (const int32_t item : RowOrder.items) FillParamProcItem(item);
  if (Defined(kWindowSwitch)) {
    ModDialogUt::FillProcField(Dialog, kWindowSwitch, &P().WindowSwitch[73], &SwitchToWindow, nullptr);
  }
  ModDialog::SetProcs(Dialog, &CheckItems, nullptr, &Activate, nullptr, nullptr, nullptr, nullptr, nullptr,
                      &HideDialog, &BroadcastCall, nullptr);
}

}  // namespace

// Adds up the sections that FillDialog will place. With Dig-Out and 4 DACs alone it gives 6 + 49 +
// 17 + 14 + 6 = 92, before the free values and parameter rows are added.
int32_t ComputeHeight() {
  int32_t h = 0;
  if (!AnalysisOnly()) {
    h = 6;
    if (S().ShowDigIn) h = 38;
    if (S().ShowDigOut) h += S().ShowDigIn ? 29 : 49;
    if (S().ShowDacs) {
      h += 17;
      for (int32_t n = 0; n < VrlBase::NumberDacChannels && n < 8; ++n) {
        if (n % 4 == 0) h += 14;
      }
      h += 6;
    }
    // Counts lines by the channels of the board, hidden ones included, because FillDialog keeps
    // their places.
    if (S().ShowAdcs != 0) {
      h += 17;
      for (int32_t n = 0; n < VrlBase::NumberAdcChannels && n < 16; ++n) {
        if (n % 4 == 0) h += 13;
      }
      h += 5;
    }
  }
  // These assignments change the settings themselves. They run before FillDialog reads them, so a
  // section left out of the height is left out of the layout too.
  if (StimBase::AmplOnly) {
    S().ShownValues = 0;
    P().SerialOn = 0;
  } else {
    if (S().ShownValues > 0) h += (S().ShownValues + 3) / 4 * 26 + 7;
    if (StimBase::State.AnalysisEdition) P().SerialOn = 0;
  }
  if (!LowerSections()) return h;
  if (P().SerialOn != 0) h += 36;
  // One line of 16 for the external solution, a second for the internal one, and twice that with
  // the base lists: at most 64.
  if (S().ShowSol != 0) h += (InternalRow() ? 32 : 16) * (S().SolBaseOn ? 2 : 1);
  for (const int32_t item : RowOrder.items) {
    // The bandwidth counts for every program kind, though only kinds 0 to 2
    // have its row.
    if (ParamOf(item)->Show && (KindHasRow(item) || item == kBandwidth)) h += 16;
  }
  return h;
}

bool Initialize() {
  // Done even when the window is already open: the last-drawn values are forgotten and the next
  // Refresh draws the fields anew.
  ClearOld();
  if (Dialog.open) return true;
  // Needed before InitializeRecord, which takes the height, and before FillDialog, which places
  // the window-switch list by it.
  DialogHeight = ComputeHeight();
  const int16_t size = S().DialogFontSize > 0 ? S().DialogFontSize : 12;
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, false, "I/O Control", "IOControl", S().DialogFont,
                                     size, ItemCount, S().IOParamLeft,
                                     static_cast<int16_t>(S().IOParamTop + DialogHeight), 239,
                                     static_cast<int16_t>(DialogHeight), 900)) {
    Alert::OK("Cannot setup IODialog");
    return false;
  }
  // Shown (and in front) only when the configuration shows it.
  if (!ModDialog::Initialize(Dialog, 1, &FillDialog, &CreateMenuLists, true, true, S().IOParamShow, S().IOParamShow,
                             false, "IOControl")) {
    Alert::OK("Cannot initialize IODialog");
    return false;
  }
  // The items exist only after ModDialog::Initialize has run FillDialog and CreateMenuLists, so
  // the bindings come here. DoUpdateLimits then adds the formats and ranges of the digital and DAC
  // fields, which FillProcs leaves open.
  FillProcs();
  UpdateSerialPort();
  DoUpdateLimits();
  UpdateSolutionMenus();
  if (ModDialogTools::ConfigMode == 1 && Defined(kWindowSwitch)) DialogUt::MoveHideIcon(*It(kWindowSwitch), true);
  ModDialog::Update(Dialog);
  ModDialog::StoreAndAlert(Dialog, "IOControl");
  return true;
}

namespace {
// The list item of an open dialog; nil when the layout has none.
DialogItem* ListOf(DialogRecord& dialog, int32_t list) {
  DialogItem* item = dialog.open ? DialogTypes::ItemOf(dialog, list) : nullptr;
  return item != nullptr && item->kind == KindList ? item : nullptr;
}
}  // namespace

int32_t UpdateSolutionMenu(DialogRecord& dialog, int32_t list, int32_t number) {
  if (ListOf(dialog, list) == nullptr) return NoSolution;
  BaseSolution current{};
  int32_t position = 0;
  const bool found = GetBaseEntry(number, current, position);
  for (int16_t entry = 1; entry <= ListEntries; ++entry) {
    char text[80] = "...";
    BaseSolution solution{};
    if (GetEntry(entry, solution)) SolutionText(solution, text);
    ModDialogUt::ChangeListText(dialog, list, entry, text);
  }
  int32_t record = NoSolution;
  int32_t marked = ListEntries;
  BaseSolution last{};
  if (found && position <= ListEntries) {
    marked = position;
    if (GetEntry(ListEntries, last)) record = last.Number;
  } else if (found) {
    char text[80] = {};
    SolutionText(current, text);
    ModDialogUt::ChangeListText(dialog, list, ListEntries, text);
    record = current.Number;
  } else {
    ModDialogUt::ChangeListText(dialog, list, ListEntries, "undefined");
  }
  (void)DialogTypes::StoreReal(*DialogTypes::ItemOf(dialog, list), marked - 1);  // a whole number into the item's own value: it cannot be refused
  return record;
}

void UpdateSolutionMenus() {
  if (!Dialog.open || S().ShowSol == 0) return;
  if (InternalRow()) LastIntSolEntry = UpdateSolutionMenu(Dialog, kIntSolList, *intSol);
  LastExtSolEntry = UpdateSolutionMenu(Dialog, kExtSolList, *extSol);
}

// The two flags only decide whether a number missing from the base is reported; the list shows
// "undefined" either way.
void UpdateSolutions(bool reportInternal, bool reportExternal) {
  if (!Dialog.open || S().ShowSol == 0) return;
  if (InternalRow()) Redraw(kIntSol);
  Redraw(kExtSol);
  if (!S().SolBaseOn) return;
  // undefined allowed: always TRUE
  if (InternalRow()) (void)SolutionIndexToList(Dialog, kIntSolList, *intSol, LastIntSolEntry, true, reportInternal);
  // undefined allowed: always TRUE
  (void)SolutionIndexToList(Dialog, kExtSolList, *extSol, LastExtSolEntry, true, reportExternal);
}

bool SolutionIndexToList(DialogRecord& dialog, int32_t list, int32_t number, int32_t& record, bool allowUndefined,
                         bool report) {
  DialogItem* item = ListOf(dialog, list);
  // Without a base or a list, or during a drag, there is nothing to check a number against, which
  // counts as accepted.
  if (!S().SolBaseOn || item == nullptr || Mode() == 1) return true;
  BaseSolution solution{};
  int32_t position = 0;
  if (GetBaseEntry(number, solution, position)) {
    if (position >= ListEntries) {
      if (record != solution.Number) {
        char text[80] = {};
        SolutionText(solution, text);
        ModDialogUt::ChangeListText(dialog, list, ListEntries, text);
        record = solution.Number;
      }
      position = ListEntries;
    }
    (void)DialogTypes::StoreReal(*item, position - 1);  // a whole number into the item's own value: it cannot be refused
  } else {
    if (report) TermIO::WriteAlertLine("Solution not found in Solution Base.");
    if (!allowUndefined) {
      // Refused: the number field gets back the value it had before.
      ModDialog::RestoreLastValue(dialog);
      return false;
    }
    ModDialogUt::ChangeListText(dialog, list, ListEntries, "undefined");
    record = NoSolution;
    (void)DialogTypes::StoreReal(*item, ListEntries - 1);  // a whole number into the item's own value: it cannot be refused
  }
  ModDialog::UpdateItem(dialog, list);
  return true;
}

bool SolutionListToIndex(DialogRecord& dialog, int32_t list, int32_t numberItem, int32_t& number, int32_t& record) {
  DialogItem* item = ListOf(dialog, list);
  if (!S().SolBaseOn || item == nullptr || Mode() == 1) return false;
  // The list's value counts from 0 and base positions from 1: a value of 4 is position 5.
  const int32_t entry = LongMath::ToInt32Sat(DialogTypes::ValueAsReal(*item)) + 1;
  BaseSolution solution{};
  int32_t position = 0;
  // Entry 31 shows the solution whose number the record holds: it selects
  // exactly that one ("undefined" selects none).
  const bool found = entry < ListEntries ? GetEntry(entry, solution)
                                         : record != NoSolution && GetBaseEntry(record, solution, position);
  if (!found) {
    // undefined allowed: always TRUE
    (void)SolutionIndexToList(dialog, list, number, record, true, false);  // the list shows the current one again
    TermIO::WriteAlertLine("Solution not found in Solution Base.");
    return false;
  }
  // In this window number refers to the settings slot behind intSol or extSol, so the choice is
  // stored here; the UpdateItem call below only shows it in the number field.
  number = solution.Number;
  // undefined allowed: always TRUE
  if (entry >= ListEntries) (void)SolutionIndexToList(dialog, list, number, record, true, false);
  ModDialog::UpdateItem(dialog, numberItem);
  return true;
}

void Recreate() {
  if (!Dialog.open) return;
  bool asyncUpdates = false;
  // Asynchronous updates stay blocked until RestoreAsyncUpdates at the end, so no return may be
  // added in between.
  DialogUt::BlockAsyncUpdates(asyncUpdates);
  // Visibility and position go into the settings before the shutdown, because Initialize reads
  // them from there to bring the window back as it was.
  S().IOParamShow = Dialog.visible;
  int32_t left = 0, top = 0, width = 0, height = 0;
  ModDialogUt::GetDialogPosition(Dialog, left, top, width, height);
  S().IOParamLeft = static_cast<int16_t>(left);
  S().IOParamTop = static_cast<int16_t>(top);
  // The items' command keys survive the rebuild (the layout may change, the
  // keys the user gave the items stay with their numbers).
  struct Key {
    uint8_t code, modifiers;
    char character;
    bool anyModifier, frontOnly;
  };
  // Index 0 stays unused, as item numbers begin at 1. The keys must be copied before Shutdown
  // gives up the old items.
  Key keys[ItemCount + 1] = {};
  for (int32_t n = 1; n <= ItemCount; ++n) {
    if (const DialogItem* item = It(n); item != nullptr) {
      keys[n] = {item->keyCode, item->keyModifiers, item->keyChar, item->anyModifier, item->frontOnly};
    }
  }
  // only raises the oscilloscope; a refused switch leaves the windows as they are
  if (Dialog.inFront) (void)WindowTargets::ToOsci();
  ModDialog::Shutdown(Dialog);
  if (Initialize()) {
    for (int32_t n = 1; n <= ItemCount; ++n) {
      const Key& k = keys[n];
      // An item the new layout leaves out gets no key back.
      if (Defined(n)) {
        ModDialogUt::SetCommandKey(Dialog, n, k.code, k.character, k.modifiers, k.anyModifier, k.frontOnly);
      }
    }
  }
  UpdateSolutionMenus();
  DialogUt::RestoreAsyncUpdates(asyncUpdates);
}

void RecreateSerial() {
  if (!Dialog.open || AnalysisOnly()) return;
  // The Send button is a button exactly when the serial section was built.
  const bool built = Defined(kSerialSend) && It(kSerialSend)->kind == KindButton;
  // When the serial section appears or goes, the rows below it move and the height changes, which
  // takes a full rebuild. Otherwise a new title is enough.
  if (built != (P().SerialOn != 0)) {
    Recreate();
    return;
  }
  UpdateSerialPort();
  ModDialog::Update(Dialog);
}

void Shutdown() { ModDialog::Shutdown(Dialog); }

void SetDac(int32_t channel, double value) {
  OutputDacValue(channel, value);
  ScaleAndUpdateDac(channel, value);
}

// Scaled, value is in the channel's unit: 5 with a factor of 0.1 stores 5 and puts out 0.5 V. Not
// scaled, value is the voltage: 0.5 is put out as it is and 5 is stored as the holding value.
void SetDacWithScaleOption(int32_t channel, double value, bool scaled) {
  const double factor = Factor(channel);
  double volts = value;
  if (scaled) {
    UpdateDacArray(channel, value);
    volts = value * factor;
  } else {
    UpdateDacArray(channel, factor == 0 ? 0 : value / factor);
  }
  OutputDacValue(channel, volts);
  UpdateDacItem(channel, volts);
}

// Stores and shows a holding value without putting it out. value is in the channel's unit, and the
// field gets it times the factor.
void ScaleAndUpdateDac(int32_t channel, double value) {
  if (channel < 0 || channel >= DacCount()) return;
  UpdateDacArray(channel, value);
  if (S().ShowDacs) UpdateDacItem(channel, value * Factor(channel));
}

// Clears the channel records and their fields; no voltage is put out here.
void ResetDacs() {
  // The amplifier's stimulus output keeps the holding the amplifier put out:
  // a stimulus relative to the holding starts from it.
  for (int32_t n = 0; n < 8; ++n)
    if (!IOAmplCalls::IsStimDac(n)) Digitizer::IO.Dac[n].HoldValue = 0;
  if (!Dialog.open || !S().ShowDacs) return;
  for (int32_t n = 0; n < 8; ++n) UpdateDacItem(n, Digitizer::IO.Dac[n].HoldValue * Factor(n));
}

void SetDigs(uint16_t word) { DoSetDigs(word, false); }

// Changes one bit of the present state: 0b0101 with bit 1 on gives 0b0111, with bit 0 off 0b0100.
// A bit above the highest output is ignored without a message.
void SetDig(int32_t bit, bool on) {
  if (bit < 0 || bit > 15 || bit > StimBase::State.MaxDigitalOut) return;
  const uint16_t state = Vrl::GetDigitalOutState();
  const uint16_t mask = static_cast<uint16_t>(1u << bit);
  SetDigs(static_cast<uint16_t>(on ? (state | mask) : (state & ~mask)));
}

// Writes the complete present output word to the port again, without LowMask, and shows it.
void ResetDigs() {
  const uint16_t out = Vrl::GetDigitalOutState();
  IOAmplCalls::OutputDigital(out);
  DoUpdateDigitals(out);
}

// Takes the word over as the remembered output state and shows it; the port itself is not written.
void UpdateDigitals(uint16_t word) {
  VrlBase::DigitalOutState = word;
  DoUpdateDigitals(word);
}

// Brings the remembered level of the test trigger bit to rest, low for a positive amplitude and
// high otherwise. It acts only if the digital field shows the bit as set. With bit 2, a positive
// amplitude and state 0b0110 the remembered word becomes 0b0010.
void CheckTriggerBit() {
  if (!Dialog.open) return;
  const int32_t bit = S().TestTrigBit;
  if (bit < 0 || bit > 15) return;
  const auto mask = static_cast<uint16_t>(1u << bit);
  if ((digBits & mask) == 0) return;
  const bool on = (Vrl::GetDigitalOutState() & mask) != 0;
  const bool idleLow = P().TestTrigAmplitude > 0;
  // Equal means the wrong level: low is wanted and the bit is on, or high is wanted and it is off.
  if (idleLow == on) {
    // Only the remembered word changes; the port is written by the dovur.
    VrlBase::DigitalOutState = static_cast<uint16_t>(idleLow ? VrlBase::DigitalOutState & ~mask
                                                              : VrlBase::DigitalOutState | mask);
  }
  GetDigOutState();
  Redraw(kDigBits);
  Redraw(kDigWord);
}

void UpdateDigIn(uint16_t word) {
  if (!Dialog.open) return;
  StimBase::State.DigitalIn = static_cast<int16_t>(word);
  Redraw(kDigIn);
}

// Disabling the box also ends single-bit mode; otherwise the outputs would stay limited to one bit
// with no way to untick it. SingleBitEnabled keeps the state for a window built later.
void SetDigMode(bool enabled) {
  SingleBitEnabled = enabled;
  if (!enabled) S().OneDigBit = false;
  if (Dialog.open && S().ShowDigOut && Defined(kDigMode) && It(kDigMode)->enabled != enabled) {
    It(kDigMode)->enabled = enabled;
    Redraw(kDigMode);
  }
}

uint16_t GetHighestBit(uint16_t word) {
  // Without this test a word of 0 would never leave the loop, since the shifted bit runs out to 0
  // and matches nothing. For 0b0110 the loop walks from 0x8000 down to 0x0004.
  if (word == 0) return 0;
  uint16_t bit = 0x8000;
  while ((word & bit) == 0) bit = static_cast<uint16_t>(bit >> 1);
  return bit;
}

void UpdateLimits() {
  if (!Dialog.open) return;
  DoUpdateLimits();
  ModDialog::Update(Dialog);
}

void UpdateAdc(int32_t channel) {
  if (Dialog.open && channel >= 0 && channel < 16) DoUpdateAdc(channel);
}

// Installed as the monitor's refresh procedure. It compares values with those last drawn and
// redraws only the differences; during a drag the digital outputs, the DACs and the gain wait for
// a later pass.
void Refresh() {
  if (!Dialog.open) return;
  if (S().ShowDigIn && StimBase::State.DigitalIn != lastDigIn) {
    Redraw(kDigIn);
    lastDigIn = StimBase::State.DigitalIn;
  }
  if (S().ShowAdcs != 0) {
    for (int32_t n = 0; n < 16; ++n) DoUpdateAdc(n);
  }
  if (Mode() != 1 && S().ShowDigOut) {
    GetDigOutState();
    if (digBits != lastDigOut) {
      Redraw(kDigBits);
      Redraw(kDigWord);
      lastDigOut = digBits;
    }
  }
  if (Mode() != 1 && S().ShowDacs) {
    for (int32_t n = 0; n < DacCount(); ++n) {
      // The amplifier's stimulus DAC is the amplifier's to set.
      if (Defined(kDac0 + n)) It(kDac0 + n)->enabled = !IOAmplCalls::IsStimDac(n);
      const double value = Digitizer::IO.Dac[n].HoldValue;
      // The holding value is compared, not the volts; the volts are worked out only for the
      // redraw.
      if (std::isnan(value) || value != lastDac[n]) {
        dacVolts[n] = value * Factor(n);
        Redraw(kDac0 + n);
        lastDac[n] = value;
      }
    }
  }
  UpdateSerialPort();
  for (int32_t item : RowOrder.items) {
    // The current gain is told to the amplifier below.
    if (item != kGain && (KindHasRow(item) || item == kBandwidth)) DoUpdateOne(*ParamOf(item), item);
  }
  MonitorParam& gain = P().IGain;
  // The gain is handled apart from the rows above because a change is also passed to the
  // amplifier. LastShown is set afterwards, so one change is passed on once.
  if (Mode() != 1 && (std::isnan(gain.Value) || gain.Value != gain.LastShown)) {
    IOAmplCalls::UpdateGain();
    Redraw(kGain);
    gain.LastShown = gain.Value;
    StimBase::State.TestViverOrawn = false;  // the next test dovur is drawn with the new scaling
  }
}

void ClearOld() {
  for (double& v : lastAdc) v = Unset;
  for (double& v : lastDac) v = Unset;
  lastDigIn = -1;
  lastDigOut = -1;
  for (int32_t item : RowOrder.items) {
    // The gain is left out: forgetting its last value would make the next Refresh pass an
    // unchanged gain to the amplifier again.
    if (item != kGain) ParamOf(item)->LastShown = Setup::UnsetValue();
  }
}

void UpdateAll(double value, bool readAdcs, bool updateMembrane, bool passOn, bool restartTimer) {
  if (AnalysisOnly()) return;
  // Asked for ahead of the access test, so it takes effect even when hardware access is refused at
  // the moment.
  if (restartTimer) IOAmplCalls::ForceNextUpdate();
  if (!RunControl::AllowHardwareAccess()) return;
  IOAmplCalls::AllParameters(value, readAdcs, updateMembrane, passOn);
}

// Asked by the dialog about an item; TRUE, given after a message, means it is refused during an
// acquisition. Only 5 to 20, the digital and DAC items, are held back, and of those just the ones
// in the layout that can be executed.
bool CheckItems(int32_t item) {
  if (item < 5 || item > 20 || !Defined(item) || !It(item)->executable) return false;
  if (SweepCalls::IsAcquiring()) {
    TermIO::WriteAlertLine("DA- and AD-functions are NOT allowed during gap-free acquisition!");
    return true;
  }
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("Function cannot run while acquiring a Series!");
    return true;
  }
  return false;
}

bool HideDialog(int32_t) {
  ModDialog::Hide(Dialog);
  return true;
}

bool BroadcastCall(int32_t message) {
  // Item configuration or macro recording (5): the window-switch list can be reached.
  return DialogUt::AnswerBroadcast(Dialog, message, kWindowSwitch, nullptr);
}

void UpdateGain() { DoUpdateOne(P().IGain, kGain); }
void UpdateCSlow() { DoUpdateOne(P().CSlow, kCSlow); }
void UpdateRSeries() { DoUpdateOne(P().RSeries, kRSeries); }
void UpdateGLeak() { DoUpdateOne(P().GLeak, kGLeak); }
void UpdateRsValue() { DoUpdateOne(P().RsValue, kRsValue); }
void UpdateBandwidth() { DoUpdateOne(P().Bandwidth, kBandwidth); }
void UpdateRpip() { DoUpdateOne(P().PipetteResistance, kPipResistance); }

void UpdateUsers() {
  for (int32_t n = 0; n < 10; ++n) DoUpdateOne(UserParam(n), kUser1 + 2 * n);
}

// The value is entered before the amplifier is told, and the field is redrawn last.
void UpdateElectrodeArea() {
  MonitorParam& area = P().SealResistance;
  Setup::EnterValue(area, area.Value);
  IOAmplCalls::UpdateElectrodeArea();
  DoUpdateOne(area, kSealResistance);
}

void UpdateValue(int32_t n) {
  if (n >= 0 && n < 32) Redraw(kValue1 + n);
}

void FrameElectrodeArea(int32_t item) {
  DialogItem* it = It(item);
  if (it == nullptr) return;
  const double area = DialogTypes::ValueAsReal(*it);
  char text[80] = {};
  // The bound lies just under 0.01, so 0.01 itself is still written with fixed decimals, as 0.010
  // with the 3 digits set in FillParamProcItem. Smaller areas go to scientific form, where fixed
  // decimals would lose their digits: 0.0004 would read 0.000.
  if (area > 0.00999) {
    Decode::Fixed(area, text, 9, it->digits);
  } else {
    Decode::Scientific(area, text, 9);
  }
  Strings::TrimLeading(text, ' ');
  Strings::Concat(text, it->unit);
  Strings::Assign(it->text, text);
  ModDialogIcons::DropShadow(item);
}

void InitModule() {
  DialogHeight = 300;
  MaxInDigits = 16;
  LowMask = 255;
  SingleBitEnabled = true;
  ModDialogUt::ClearRecord(Dialog);
  ClearOld();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a module reaching back here during its own start returns
  // at once instead of starting the chain again.
  done = true;
  ModDialog::ModuleInit();
  ModDialogUt::ModuleInit();
  Vrl::ModuleInit();
  Digitizer::ModuleInit();
  StimBase::ModuleInit();
  Alert::ModuleInit();
  TermIO::ModuleInit();
  DialogUt::ModuleInit();
  CopyToClipboard::ModuleInit();
  ModDialogIcons::ModuleInit();
  ModDialogTools::ModuleInit();
  IOAmplCalls::ModuleInit();
  RunControl::ModuleInit();
  SweepCalls::ModuleInit();
  SerialCalls::ModuleInit();
  Setup::ModuleInit();
  WindowTargets::ModuleInit();
  // From here on the monitor can call Refresh, which returns at once until the window is open.
  IOAmplCalls::SetRefreshProc(&Refresh);
  InitModule();
}

}  // namespace IOControls
