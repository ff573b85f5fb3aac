/*
 * Lets a user set single DACs, switches, the mux and raw registers of the board from an extra
 * panel in the amplifier window. Its items point straight into shared data (the calibration block
 * of the present range, the switch image, the state record), so an edit changes that data first
 * and the item's procedure then sends it to the board. Initialize must decide DebugOn first.
 * FillDialog then lays the items out, CreateMenuLists fills the lists and FillProcFields binds
 * values and procedures. After a change of range or current-clamp gain, UpdateItems moves the
 * pointers to the matching entries.
 */
#include "amplifier/q9window/Qor9Debug.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "amplifier/control/AmplProcs.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Q9Window.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Measure.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQ9Base.h"
#include "base/LongMath.h"
#include "base/Strings.h"
#include "base/TellTaleFile.h"
#include "numerics/LinSearch.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/TermIO.h"

namespace Qor9Debug {

// A reference to Q9Window's flag, not a copy, so setting it here is seen by everything that reads
// it there.
bool& DebugOn = Q9Window::DebugOn;

namespace {

using DialogTypes::DialogItem;
using DialogTypes::DialogRecord;

DialogRecord& D() { return Qor9Base::Dialog; }
Q9Types::Q9StateRecord& S() { return Q9Types::State; }
// Returns a reference, so writing through it changes the stored calibration. A range above 2 falls
// back to block 0, which keeps the index valid.
Q9Scale::Q9RangeCalibration& Range() {
  const uint8_t r = S().Range < 3 ? S().Range : 0;
  return Q9Scale::Scale.Ranges[r];
}
// The offset belongs to the present CC gain, with entry 0 used for a gain above 3. CCStimDacOffset
// stores its result through this reference.
uint16_t& CCOffset() { return Q9Scale::Scale.CCOffsetDacs[S().CCGain < 4 ? S().CCGain : 0]; }

// Null while the dialog is closed. On then reads as false, and SetOn and Point do nothing.
DialogItem* It(int32_t item) { return D().open ? DialogTypes::ItemOf(D(), item) : nullptr; }
bool On(int32_t item) {
  const DialogItem* it = It(item);
  return it != nullptr && DialogTypes::ValueAsReal(*it) != 0;
}
void SetOn(int32_t item, bool on) {
  if (DialogItem* it = It(item)) (void)DialogTypes::StoreReal(*it, on ? 1 : 0);  // a whole number into the item's own value: it cannot be refused
}
void Flush() { KdrlBoards::FlushCache(); }
// The register address chosen in item 303 (0 until one is chosen).
int32_t Address() {
  const DialogItem* it = It(303);
  const auto a = it != nullptr ? static_cast<int32_t>(DialogTypes::ValueAsReal(*it)) : 0;
  // A value outside the register range also gives 0, because callers index SwitchState with the
  // result without checking it again.
  return a >= 0 && a < Q9Types::kRegisters ? a : 0;
}

void Define(DialogRecord& d, int32_t item, uint8_t kind, const char* name, bool macro, const char* title, int32_t left,
            int32_t bottom, int32_t width, int32_t height, int32_t inset, int32_t baseline, int32_t size,
            uint8_t align) {
  BravikQ9Base::DefineItem(d, item, kind, name, macro, title, left, bottom, width, height, inset, baseline, size, 0,
                           align);
}

// One DAC line of the panel: the item numbers of its drag field and its label, and the highest
// value the field accepts.
struct DacRow {
  int16_t drag, label;
  const char* name;
  const char* title;
  int32_t max;
};
// Used twice: FillDialog takes the layout from it, the row order being the order on screen, and
// FillProcFields takes the limits of the drag fields.
constexpr DacRow kDacRows[10] = {
    {273, 274, "Q9_IC12A", "IC12A - HFCompDac", 4095},   {275, 276, "Q9_IC12B", "IC12B - GainTrimDac", 4095},
    {277, 278, "Q9_IC7A", "IC7A - FastFeedback", 255},   {279, 280, "Q9_IC7B", "IC7B - FastSeries", 255},
    {281, 282, "Q9_IC8A", "IC8A - SlowFeedback", 255},   {283, 284, "Q9_IC8B", "IC8B - SlowSeries", 255},
    {285, 286, "Q9_IC77B", "IC77B - CCOffsetDac", 4095}, {287, 288, "Q9_IC25B", "IC25B - CSlowFracDac", 255},
    {289, 290, "Q9_IC41B", "IC41B - RsCompDac", 4095},   {294, 295, "Q9_RefGain", "RefGainTrimDac", 4095},
};

// A null value is passed for items whose state an update procedure works out, and for those that
// FillPointers aims afterwards.
void Bind(int32_t item, void* value, DialogTypes::NoArgProc execute, DialogTypes::NoArgProc update = nullptr) {
  ModDialogUt::FillProcField(D(), item, value, execute, update);
}
void Point(int32_t item, void* value) {
  if (DialogItem* it = It(item)) it->value = value;
}

// Binds the DAC fields to the values in force: the present range's block
// and the present CC gain's offset.
void FillPointers() {
  // These addresses hold only for the range and CC gain in force now. After either changes, the
  // fields would edit the previous entry until this runs again.
  Q9Scale::Q9RangeCalibration& r = Range();
  Point(273, &r.HFCompDac);
  Point(275, &r.GainTrimDac);
  Point(277, &r.TFastDac1);
  Point(279, &r.TFastDac2);
  Point(281, &r.TSlowDac1);
  Point(283, &r.TSlowDac2);
  Point(285, &CCOffset());
}

void SetTestMode() {
  if (On(272)) {
    Q9Panel::SetMode(Q9Types::kTestMode);
    Flush();
    ModDialog::Update(D());
  } else {
    // Leaving test mode goes through the general mode activation instead of setting a fixed mode
    // here.
    AmplProcs::ActivateMode();
  }
}
// The switch is derived from the mode, so it also follows mode changes made elsewhere.
void UpdateTestMode() { SetOn(272, S().Mode == Q9Types::kTestMode); }
void InitHardware() {
  Q9Set::InitHardware();
  Flush();
  ModDialog::Update(D());
}
void SetIC2cd() {
  uint16_t& w = Range().TRangeSwitches;
  // Both check boxes share this procedure, so the two low bits are rebuilt together and the higher
  // ones kept. For example, 13 with IC2c off and IC2d on gives 12 | 2 = 14. The result stays in
  // the present range's calibration block.
  w = static_cast<uint16_t>((w & ~3u) | (On(291) ? 1u : 0u) | (On(292) ? 2u : 0u));
  Q9Set::TRangeSwitches(w);
  Flush();
}
void UpdateIC2c() { SetOn(291, (Range().TRangeSwitches & 1) != 0); }
void UpdateIC2d() { SetOn(292, (Range().TRangeSwitches & 2) != 0); }
void SetIC45c() {
  // Set1Switch takes a bit number, and bit 2 is the mask 4 that UpdateIC45c tests. The register is
  // then sent as a whole.
  Q9Set::Set1Switch(38, 2, On(293));
  Q9Set::SendSwitchValue(38);
  Flush();
}
void UpdateIC45c() { SetOn(293, (Q9Set::SwitchState[38] & 4) != 0); }
void SetMuxChannel() {
  Q9Panel::SetMux(S().MuxChannel);
  Flush();
  // The refresh of the ADC and DAC values is left out while the selection mode is 1.
  if (ModDialog::GetSelectionMode() != 1) Amplifier::UpdateAdcAndDacValues();
}
void SetTestDacPath() {
  Q9Panel::SetTestDacPath(S().TestDacPath);
  Flush();
}
void SetF2Source() {
  Q9Panel::SetF2Source(S().Filter2Source);
  Flush();
}
void SetIC12A() {
  Q9Set::HFCompDac(Range().HFCompDac);
  Flush();
}
void SetIC12B() {
  Q9Set::GainTrimDac(Range().GainTrimDac);
  Flush();
}
void SetIC7() {
  // The two DACs are sent as a pair, so items 277 and 279 share this procedure. Note the order:
  // TFastDac2 comes first. SetIC8 follows the same pattern.
  Q9Set::TFastDacs(Range().TFastDac2, Range().TFastDac1);
  Flush();
}
void SetIC8() {
  Q9Set::TSlowDacs(Range().TSlowDac2, Range().TSlowDac1);
  Flush();
}
// No flush of its own: while the cache collects, the word goes with the next flush.
void SetIC77B() { Q9Set::CCOffsetDac(CCOffset()); }
void SetIC25B() {
  // Item 287 is bound directly to register 7 of the switch image, so the edited word is read back
  // from there.
  Q9Set::CSlowFractionDac(Q9Set::SwitchState[7]);
  Flush();
}
void SetIC41B() {
  Q9Set::RsCompDac(Q9Scale::Scale.RsTable.Dac);
  Flush();
}
void SetRefGainTrim() {
  Q9Panel::SetRefGainTrim(S().RefGainTrimOn, Q9Scale::Scale.RefGainTrimDac);
  Flush();
}
void SetSwitchAddress() {
  // Only moves field 305 to the chosen register and redraws it. Nothing reaches the board until
  // SendSwitch runs.
  Point(305, &Q9Set::SwitchState[Address()]);
  ModDialog::UpdateItem(D(), 305);
}

// Sends the register word at the chosen address, clamped to what the
// register holds; the clamped value stays in the image.
void SendSwitch() {
  // In other selection modes the edited word is already in the image but is not sent.
  if (ModDialog::GetSelectionMode() != 3) return;
  const auto a = static_cast<uint16_t>(Address());
  uint16_t& w = Q9Set::SwitchState[a];
  // Field 305 accepts up to 4095 for any address, so the limit has to come from the kind of
  // register. An entry of 300 becomes 255 for kind 0, and 20 becomes 15 for kind 2.
  switch (Q9Set::IC_Kind(a)) {
    case 0:
      if (w >= 256) w = 255;
      Q9Set::SendDAC8(a, w);
      break;
    case 1:
      if (w > 4095) w = 4095;
      Q9Set::SendDAC12(a, w);
      break;
    case 2:
      if (w > 15) w = 15;
      Q9Set::SendSwitchValue(a);
      break;
    case 3:
      // A free address only raises the alert. The word is still sent, without a clamp.
      TermIO::WriteAlertLine("free address");
      Q9Set::SendSwitchValue(a);
      break;
    default: TermIO::WriteAlertLine("unknown IC address"); break;
  }
  Flush();
}

void FillDrag(int32_t item, int32_t max, int16_t width) {
  ModDialogUt::FillDragField(D(), item, "", 0, DialogTypes::ValueInt16, width, width, 1, 0, max, 1, true, 0);
}

void WriteMillivolts(uint16_t v) {
  TermIO::WriteInt(v, 6);
  TermIO::WriteString(" = ");
  // Code 2048 is the zero point and one step is 0.15 mV, so 2148 prints as 15.0 mV and 0 as -307.2
  // mV.
  TermIO::WriteRealFixed((v - 2048.0) * 0.15, 10, 1);
  TermIO::WriteLine(" mV");
}

}  // namespace

void InitModule() { DebugOn = false; }

void Initialize() {
  Q9Set::DebugWrite = false;
  // In GLP mode DebugOn keeps the value it had, which is false after InitModule.
  if (StimBase::State.GlpMode) return;
  // The panel needs amplifier kind 0 and, in addition, either the request to write all dialogs or
  // the tell-tale file.
  DebugOn = StimBase::State.AmplifierKind == 0 && (ModDialog::WriteAllDialogs || TellTaleFile::Exists("Q9Debug.On"));
}

// Extra window width for the panel, 0 when it is off.
int32_t DebugWidth() { return DebugOn ? 210 : 0; }

// Lays the items out from x0 and y, then moves y past the block so that the caller can continue
// below it. With the panel off, y is unchanged.
void FillDialog(DialogRecord& d, int32_t x0, int32_t& y) {
  if (!DebugOn) return;
  using namespace DialogTypes;
  constexpr uint8_t L = 0, C = 1;
  Define(d, 272, KindSwitch, "Q9_TestMode", true, "Test Mode", x0, y, 85, 16, 3, 12, 10, C);
  Define(d, 299, KindSwitch, "Q9_DebugWrite", true, "Debug Write", x0 + 90, y, 85, 16, 3, 12, 10, C);
  Define(d, 307, KindButton, "Q9_CCStimDacOffs", true, "CCStimDacOffset", x0, y + 18, 85, 16, 3, 12, 10, C);
  Define(d, 300, KindSwitch, "Q9_ForceVrefX2", true, "Force VrefX2", x0 + 90, y + 18, 85, 16, 3, 12, 10, C);
  Define(d, 301, KindButton, "Q9_InitHardware", true, "Init Hardware", x0, y + 36, 85, 16, 3, 12, 10, C);
  Define(d, 302, KindButton, "Q9_ListState", true, "List State", x0 + 90, y + 36, 85, 16, 3, 12, 10, C);
  for (int32_t k = 0; k < 10; ++k) {
    const DacRow& r = kDacRows[k];
    // Rows are 19 apart: the first lies at y + 60 and the last at y + 231, just before the check
    // boxes at y + 247. A taller table would need everything below it moved.
    const int32_t b = y + 60 + 19 * k;
    char label[16];
    // The longest name, Q9_RefGain, takes 12 bytes with the H and the terminator, so it fits the
    // buffer.
    std::snprintf(label, sizeof label, "%sH", r.name);
    Define(d, r.label, KindText, label, false, r.title, x0, b, 177, 19, 5, 15, 10, L);
    // The drag field lies on the right part of its label, from 121 to 173 of the label's 177
    // width.
    Define(d, r.drag, KindDrag, r.name, true, "", x0 + 121, b - 3, 52, 14, 21, 11, 12, C);
  }
  Define(d, 291, KindCheckBox, "Q9_IC2c", true, "IC2c", x0, y + 247, 56, 14, 3, 11, 10, L);
  Define(d, 292, KindCheckBox, "Q9_IC2d", true, "IC2d", x0 + 59, y + 247, 56, 14, 3, 11, 10, L);
  Define(d, 293, KindCheckBox, "Q9_IC45c", true, "IC45c", x0 + 118, y + 247, 56, 14, 3, 11, 10, L);
  Define(d, 303, KindDrag, "Q9_Address", true, "", x0 + 104, y + 264, 45, 13, 24, 11, 12, C);
  Define(d, 304, KindText, "Q9_AddressH", false, "Switch Address", x0, y + 267, 153, 18, 3, 13, 12, L);
  Define(d, 305, KindDrag, "Q9_Switch", true, "", x0 + 104, y + 282, 45, 13, 24, 11, 12, C);
  Define(d, 306, KindText, "Q9_SwitchH", false, "Switch State", x0, y + 285, 153, 18, 3, 13, 12, L);
  Define(d, 296, KindList, "Q9_MuxChannel", true, "", x0, y + 301, 120, 14, 3, 11, 10, C);
  Define(d, 297, KindList, "Q9_TestDacPath", true, "", x0, y + 318, 120, 14, 3, 11, 10, C);
  Define(d, 298, KindList, "Q9_F2Source", true, "", x0, y + 335, 120, 14, 3, 11, 10, C);
  y += 372;
}

void CreateMenuLists(DialogRecord& d) {
  if (!DebugOn) return;
  auto list = [&](int32_t item, std::initializer_list<const char*> entries) {
    ModDialogUt::CreateMenuList(d, item, "");
    for (const char* e : entries) ModDialogUt::AddListItem(d, item, Strings::CStr::Z(e));
  };
  // The order of the entries carries meaning, as the choice is stored as a number in MuxChannel.
  // Counted from 0, IMON is 14, the channel that SetMuxChannelScaling leaves alone.
  list(296, {"VREF", "CSEEPROM", "PF10", "CSLOW", "PF1", "GND", "PROBEOUT", "FILTER1", "F2POL1", "CCAMP", "VMON",
             "STIMBUF", "GSERIES", "TSTDAC", "IMON", "MVPA05"});
  list(297, {"TestDA Off", "TestDA ProbeOut", "TestDA OutAmp", "TestDA StimIn", "TestDA TestInt"});
  list(298, {"F2 from IMon", "F2 from Mux", "F2 from VMon"});
}

void FillProcFields() {
  if (!DebugOn || !D().open) return;
  Q9Types::Q9StateRecord& s = S();
  Bind(272, nullptr, &SetTestMode, &UpdateTestMode);
  Bind(307, nullptr, &CCStimDacOffset);
  Bind(299, &Q9Set::DebugWrite, &UpdateItems);
  Bind(300, &Q9Base::ForceVrefX2, nullptr);
  Bind(301, nullptr, &InitHardware);
  Bind(302, nullptr, &ListState);
  Bind(291, nullptr, &SetIC2cd, &UpdateIC2c);
  Bind(292, nullptr, &SetIC2cd, &UpdateIC2d);
  Bind(293, nullptr, &SetIC45c, &UpdateIC45c);
  Bind(296, &s.MuxChannel, &SetMuxChannel);
  Bind(297, &s.TestDacPath, &SetTestDacPath);
  Bind(298, &s.Filter2Source, &SetF2Source);
  // Items 273 to 285 are bound without a value because their targets depend on range and CC gain.
  // FillPointers at the end supplies them.
  Bind(273, nullptr, &SetIC12A);
  Bind(275, nullptr, &SetIC12B);
  Bind(277, nullptr, &SetIC7);
  Bind(279, nullptr, &SetIC7);
  Bind(281, nullptr, &SetIC8);
  Bind(283, nullptr, &SetIC8);
  Bind(285, nullptr, &SetIC77B);
  Bind(287, &Q9Set::SwitchState[7], &SetIC25B);
  Bind(289, &Q9Scale::Scale.RsTable.Dac, &SetIC41B);
  Bind(294, &Q9Scale::Scale.RefGainTrimDac, &SetRefGainTrim);
  // Starts at register 0, the address that Address returns until one is chosen.
  Bind(305, &Q9Set::SwitchState[0], &SendSwitch);
  Bind(303, nullptr, &SetSwitchAddress);
  for (const DacRow& r : kDacRows) FillDrag(r.drag, r.max, 5);
  FillDrag(303, 47, 4);
  FillDrag(305, 4095, 5);
  FillPointers();
}

void UpdateItems() {
  if (!DebugOn || !D().open) return;
  // Must come before the redraw, which would otherwise show the values of the previous range or CC
  // gain.
  FillPointers();
  // The offset search is offered in current clamp only. Item 307 is in the list below, so the
  // change becomes visible at once.
  if (DialogItem* it = It(307)) it->enabled = S().Mode == Q9Types::kCurrentClamp;
  for (int32_t item : {307, 273, 275, 277, 279, 281, 283, 291, 292, 293, 285, 287, 289, 294, 303, 305})
    ModDialog::UpdateItem(D(), item);
}

// The register image: the DACs beside the switches, as the board layer lists it.
void ListState() {
  if (DebugOn) Q9Set::WriteState();
}

void SetMuxChannelScaling() {
  if (!DebugOn || S().MuxChannel == 14) return;
  const int32_t adc = S().MuxAdc;
  // Without a valid ADC number there is no channel record to label.
  if (adc < 0 || adc >= 16) return;
  Digitizer::DigitizerChannel& ch = Digitizer::IO.Adc[adc];
  ch.Name[0] = 0;
  Strings::Assign(ch.Name, "Mux");
  Strings::Assign(ch.Unit, "V");
  const double gain = Q9Scale::Scale.TestAdcGain;
  // The factor undoes the gain of the test input: a gain of 2 gives 0.5. A gain of 0 gives 1,
  // avoiding a division by zero.
  ch.Factor = gain != 0 ? 1 / gain : 1;
}

// Searches the DAC range for the offset at which the mean of the current-monitor input is zero,
// starting from the stored offset. Each pass sets the DAC, waits, measures, and lets LinSearch
// choose the next value.
void CCStimDacOffset() {
  if (!DebugOn) return;
  const uint8_t gain = S().CCGain;
  TermIO::WriteLine("");
  static const char* const kNames[4] = {"CC1pA", "CC10pA", "CC100pA", "CC1000pA"};
  if (gain < 4) TermIO::WriteLine(Strings::CStr::Z(kNames[gain]));
  LinSearch::LinSearchState search;
  LinSearch::Init(0, 4095, 256, 16, 256, search);
  double x = CCOffset();
  TermIO::WriteString("                  ");
  WriteMillivolts(static_cast<uint16_t>(x));
  int32_t count = 0;
  do {
    // The search works in real numbers, so its value is cut to a whole number and limited to 16
    // bits before it is sent.
    const auto v = LongMath::ToUInt16Sat(std::trunc(x));
    Q9Set::CCOffsetDac(v);
    // The wait stands between setting and measuring so that the reading belongs to the new DAC
    // value.
    KdrlBoards::Wait(0.1);
    double mean = 0, rms = 0;
    Q9Measure::MeanAndRms(S().ImonAdc, 1e-4, 1000, mean, rms, 0);
    // Replaces x with the next value to try, which is why the line printed below uses v, the value
    // just measured.
    LinSearch::Next(x, mean, search);
    TermIO::WriteString("   ");
    TermIO::WriteInt(v, 6);
    TermIO::WriteLine("");
    ++count;
  } while (!search.Done && count <= 25);
  Q9Measure::DataArrayInfo("Mean");
  const auto v = LongMath::ToUInt16Sat(std::trunc(x));
  // The last call to Next may have moved x away from the value measured last, so the final value
  // is sent once more.
  Q9Set::CCOffsetDac(v);
  Flush();
  TermIO::WriteString("iterations: ");
  TermIO::WriteInt(count, 2);
  TermIO::WriteString(" -> ");
  WriteMillivolts(v);
  // A search that ran out of iterations, or stopped at a limit without
  // finding the zero, must not pass for a calibration.
  if (!search.Done || search.LimitReached) TermIO::WriteAlertLine("CC offset calibration not converged");
  CCOffset() = v;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a module that leads back here returns at once instead of
  // looping.
  done = true;
  Q9Panel::ModuleInit();
  Q9Set::ModuleInit();
  Q9Scale::ModuleInit();
  LinSearch::ModuleInit();
  ModDialog::ModuleInit();
}

}  // namespace Qor9Debug
