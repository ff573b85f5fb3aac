/*
 * Connects the source, value and scale items of the I/O pane to the parameter descriptors in
 * Setup::Settings and to the DA factors in SetupDialogBase. FillProcs binds the items. A source or
 * value handler then asks ParameterOfItem which descriptor the active item belongs to, while a
 * scale button gets its descriptor from a template argument. UpdateDacScaling points the single DA
 * factor item at the selected channel, so it has to run after a change of channel or kind. Source
 * changes and new DA scalings also raise flags in SetupDialog, such as ReloadLookupTables.
 */
#include "config/SetupScaling.h"

#include <algorithm>
#include <string>

#include "config/SetupDialog.h"
#include "config/SetupDialogBase.h"
#include "config/SetupTraces.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"

namespace SetupScaling {

namespace {

using DialogTypes::DialogItem;
using Strings::CStr;
using Strings::Str;

// kIGainValue is the value item of row 148 (148 + 2). BindSource leaves it out, because it shows
// iGainShown and not the stored default.
enum : int32_t { kIGainValue = 150, kDacScale = 244, kDacFactor = 245, kDacTable = 246 };

constexpr const char* kZeroFactor = "A scale factor of 0 is not allowed!";
// The offset is shown in the units of a 3200-step scale.
constexpr double kOffsetUnits = 3200.0;

Setup::SettingsRecord& S() { return Setup::Settings; }
DialogTypes::DialogRecord& D() { return SetupDialog::Dialog; }
bool Dragging() { return ModDialog::GetSelectionMode() == 1; }

// An item can exist in the record without having been laid out; only a known kind counts, and the
// binders skip the rest.
bool Placed(int32_t item) {
  const DialogItem* it = DialogTypes::ItemOf(D(), item);
  return it != nullptr && it->kind != DialogTypes::KindNotKnown;
}

// The "Scaling" answer of a parameter row's scale button; the lookup-table
// answer belongs to the lookup-table loader.
void ScaleItem(const char* title, Setup::ParamDescriptor& d) {
  // Lookup table is preselected only for an AD source (below 16) that has a text: source 3 with a
  // text gives button 2, source 16 gives button 1.
  const int32_t defaultButton = d.Source < 16 && d.Text[0] != 0 ? 2 : 1;
  if (Alert::Choice("Use Scaling factors or Lookup table?", "Scaling", "Lookup table", "", defaultButton) != 1) return;
  d.Text[0] = 0;
  GetScaleParams(title, d);
}

// Turns a title and a member pointer into a function without arguments, the form a button's
// handler must have. The title has to be a named array, since a string literal cannot be a
// template argument.
template <const char* Title, Setup::ParamDescriptor Setup::SettingsRecord::*Field>
void ScaleParam() {
  ScaleItem(Title, S().*Field);
}
template <int N>
void ScaleUser() {
  const std::string title = "User-" + std::to_string(N);
  // Users 1 to 9 lie in the array at N - 1; the tenth has a field of its own.
  ScaleItem(title.c_str(), N <= 9 ? S().UserParam[N - 1] : S().UserParam10);
}

constexpr char kBandwidth[] = "Bandwidth", kTemperature[] = "Temperature", kCSlow[] = "C-slow",
               kRSeries[] = "R-series", kGLeak[] = "G-Leak", kRsValue[] = "Rs-value", kPipPress[] = "Pipette Pressure",
               kExtPhase[] = "PL-Phase";

// The current gain is shown in V/pA in the acquisition and analysis
// editions; 0 stores nothing.
double iGainShown = 0.0;
// The stored default is the reciprocal gain, so 1e-10 is shown as 1e-12 / 1e-10 = 0.01 V/pA. A
// stored 0 is shown as 0 to avoid the division.
void UpdateIGainDefault() {
  const double v = S().IGain.DefaultValue;
  iGainShown = v == 0.0 ? 0.0 : 1e-12 / v;
}
void SetIGainDefault() {
  if (Dragging() || iGainShown == 0.0) return;
  S().IGain.DefaultValue = 1e-12 / iGainShown;
}

void SetDacChanged() { SetupDialogBase::DacTheoChanged = true; }

void TerminateSetDacScale() {
  SetDacChanged();
  SetupDialog::ReloadLookupTables = true;
  UpdateDacScaling();
}

// Only the factor is edited here; tables and equations come from their
// own loaders.
void SetDacScale() {
  const uint8_t channel = SetupDialogBase::SelectedDacTheo;
  Setup::DacDescriptor& dac = S().DacTheo[channel];
  // The buttons stand in another order than the kinds: kind 1 (table) preselects button 2, kind 2
  // (equation) button 1, and kind 0 button 3.
  const int32_t defaultButton = dac.Kind == 1 ? 2 : dac.Kind == 2 ? 1 : 3;
  const int32_t answer = Alert::Choice("Scale Dac output using:", "Equation", "Lookup", "Scaling", defaultButton);
  if (answer == 1 || answer == 2) return;
  double factor = SetupDialogBase::DacFactors[channel];
  const std::string title = "Dac-" + std::to_string(channel) + ":";
  if (!InputDialog::One(CStr::Of(title), "     Scale Factor", &factor, InputDialog::KindReal64)) return;
  if (factor == 0.0) {
    Alert::OK(CStr::Z(kZeroFactor));
    return;
  }
  // The factor is kept in DacFactors, not in the descriptor. Kind must be 0 before
  // TerminateSetDacScale runs, because UpdateDacScaling reads it for the caption and to enable the
  // factor item.
  SetupDialogBase::DacFactors[channel] = factor;
  dac.Kind = 0;
  dac.Text[0] = 0;
  TerminateSetDacScale();
}

void SelectDac() {
  // SetDacScale uses the selection as an index without a check of its own, so an entry beyond the
  // last channel becomes channel 0 here.
  if (SetupDialogBase::SelectedDacTheo >= Setup::DacChannels) SetupDialogBase::SelectedDacTheo = 0;
  UpdateDacScaling();
}

// A parameter row takes four item numbers: the row itself, + 1 the source, + 2 the default value
// and + 3 the scale button.
void BindScale(int32_t row, DialogTypes::NoArgProc proc) {
  if (Placed(row + 3)) ModDialogUt::FillProcField(D(), row + 3, nullptr, proc, nullptr);
}

template <int N>
void BindUsers() {
  // Ends the recursion at user 10. User 1 has row 188 + 4 = 192, user 10 row 228.
  if constexpr (N <= 10) {
    BindScale(188 + 4 * N, &ScaleUser<N>);
    BindUsers<N + 1>();
  }
}

}  // namespace

bool GetScaleParams(const char* title, Setup::ParamDescriptor& d) {
  double factor = d.Factor;
  // With factor 2 and offset 0.01 the dialog shows 0.01 x 3200 x 2 = 64. The way back divides by
  // the new factor: if 64 is kept and the factor becomes 4, the stored offset is 64 / 12800 =
  // 0.005.
  double offset = d.Offset * kOffsetUnits * d.Factor;
  const std::string text = std::string(title) + ":";
  if (!InputDialog::Two(CStr::Of(text), "     Scale Factor", &factor, InputDialog::KindReal64, "     Scale Offset",
                        &offset, InputDialog::KindReal64))
    return false;
  // Tested before anything is stored, as the offset is divided by the factor below.
  if (factor == 0.0) {
    Alert::OK(CStr::Z(kZeroFactor));
    return false;
  }
  d.Factor = factor;
  d.Offset = offset / (kOffsetUnits * factor);
  return true;
}

void UpdateDacScaling() {
  const uint8_t channel = SetupDialogBase::SelectedDacTheo < Setup::DacChannels ? SetupDialogBase::SelectedDacTheo : 0;
  const uint8_t kind = S().DacTheo[channel].Kind;
  if (DialogItem* button = DialogTypes::ItemOf(D(), kDacTable)) {
    Strings::Assign(Str(button->text, sizeof button->text), CStr::Z(kind == 1 ? "table" : kind == 2 ? "equation" : "scale"));
  }
  if (DialogItem* factor = DialogTypes::ItemOf(D(), kDacFactor)) {
    // One item serves all DA channels, so its value pointer moves with the selection.
    factor->value = &SetupDialogBase::DacFactors[channel];
    factor->enabled = kind == 0;
  }
  if (!Dragging() && D().open) {
    ModDialog::UpdateItem(D(), kDacTable);
    ModDialog::UpdateItem(D(), kDacFactor);
  }
}

namespace {

void SetParamsSource() {
  if (Dragging()) return;
  int32_t adcEntry = -1;
  Setup::ParamDescriptor* d = ParameterOfItem(ModDialog::GetActiveItem(D()), adcEntry);
  if (d == nullptr) return;
  // The list has already written the new source into the descriptor. It is saved and the old one
  // restored first, because ChangeSource compares the two and would otherwise see no change.
  const uint8_t chosen = d->Source;
  ModDialog::RestoreLastValue(D());
  ChangeSource(*d, adcEntry, chosen);
  ModDialog::UpdateValues(D());
}

// An AD channel whose source is the default value uses that value.
void SetParamsValue() {
  if (Dragging()) return;
  int32_t adcEntry = -1;
  Setup::ParamDescriptor* d = ParameterOfItem(ModDialog::GetActiveItem(D()), adcEntry);
  // Only the AD row passes, and only with source 16, the default value; then the digitizer's
  // factor must follow the new default at once.
  if (d == nullptr || adcEntry < 0 || d->Source != 16) return;
  d->Value = d->DefaultValue;
  Digitizer::IO.Adc[adcEntry].Factor = d->DefaultValue;
}

constexpr int32_t kFirstRow = 148, kLastRow = 228, kAdcRow = 152;

void BindSource(int32_t row) {
  int32_t adcEntry = -1;
  Setup::ParamDescriptor* d = ParameterOfItem(row, adcEntry);
  if (d == nullptr) return;
  if (Placed(row + 1)) ModDialogUt::FillProcField(D(), row + 1, &d->Source, &SetParamsSource, nullptr);
  if (row != 148 && Placed(row + 2)) ModDialogUt::FillProcField(D(), row + 2, &d->DefaultValue, &SetParamsValue, nullptr);
}

}  // namespace

Setup::ParamDescriptor* ParameterOfItem(int32_t item, int32_t& adcEntry) {
  Setup::SettingsRecord& s = S();
  adcEntry = -1;
  if (item < kFirstRow || item > 243) return nullptr;
  // Rounds an item down to the start of its row: item 155 gives 148 + 7 / 4 * 4 = 152, the AD row.
  // adcEntry stays -1 for every other row, which tells callers that no AD channel is being edited.
  const int32_t row = kFirstRow + (item - kFirstRow) / 4 * 4;
  if (row >= 192 && row <= kLastRow) {
    const int32_t n = (row - 192) / 4;
    return n < 9 ? &s.UserParam[n] : &s.UserParam10;
  }
  switch (row) {
    case 148: return &s.IGain;
    case kAdcRow:
      adcEntry = std::min<int32_t>(SetupDialogBase::SelectedAdcTheo, Setup::AdcChannels - 1);
      return &s.AdcTheo[adcEntry];
    case 156: return &s.CSlow;
    case 160: return &s.RSeries;
    case 164: return &s.GLeak;
    case 168: return &s.RsValue;
    case 172: return &s.Bandwidth;
    case 176: return &s.CellPotential;
    case 180: return &s.Temperature;
    case 184: return &s.PipettePressure;
    case 188: return &s.LockInExtPhase;
    case 232: return &s.PipetteResistance;
    case 236: return &s.SealResistance;
    case 240: return &s.RMSNoise;
    default: return nullptr;
  }
}

bool ChangeSource(Setup::ParamDescriptor& d, int32_t adcEntry, uint8_t source) {
  const uint8_t old = d.Source;
  if (source == old) return true;
  if (adcEntry >= 0 && source == adcEntry) {
    Alert::Beep();
    Alert::OK("Adc Scale: ADC source cannot be the ADC itself!");
    return false;
  }
  // SourceAdcIsFree takes no argument, so the new source is stored before the check and put back
  // when it is refused.
  d.Source = source;
  if (!SetupTraces::SourceAdcIsFree()) {
    d.Source = old;
    return false;
  }
  // Applies only when the parameter leaves an AD channel for a source that is none: the old
  // channel's table becomes invalid and the text goes with it.
  if (old < Setup::AdcChannels && source >= Setup::AdcChannels) {
    Digitizer::IO.AdcTables[old].Valid = false;
    d.Text[0] = 0;
    if (adcEntry >= 0) {
      // The channel being edited now takes its value from its default.
      d.DefaultValue = d.Value = 1.0;
      Digitizer::IO.Adc[adcEntry].Factor = 1.0;
      Digitizer::IO.Adc[adcEntry].Offset = 0.0;
    }
  }
  SetupDialog::RecreateIODialog = true;
  SetupDialog::ReloadLookupTables = true;
  return true;
}

void SelectAdcTheo(uint8_t entry) {
  if (entry >= Setup::AdcChannels) return;
  SetupDialogBase::SelectedAdcTheo = entry;
  Setup::ParamDescriptor& d = S().AdcTheo[entry];
  // A channel cannot be its own source, so such an entry falls back to the default value with
  // factor 1 and offset 0.
  if (d.Source == entry) {
    d.Source = 16;
    d.DefaultValue = d.Value = 1.0;
    d.Offset = 0.0;
  }
  SetupDialog::RecreateIODialog = true;
  // The AD row's items still point into the descriptor of the channel selected before, so they are
  // bound again.
  if (Placed(kAdcRow)) ModDialogUt::FillProcField(D(), kAdcRow, &d.Show, nullptr, nullptr);
  BindSource(kAdcRow);
  if (D().open) ModDialog::UpdateValues(D());
}

void FillProcs() {
  using R = Setup::SettingsRecord;
  for (int32_t row = kFirstRow; row <= kLastRow; row += 4) BindSource(row);
  BindScale(172, &ScaleParam<kBandwidth, &R::Bandwidth>);
  BindScale(180, &ScaleParam<kTemperature, &R::Temperature>);
  BindUsers<1>();
  if (StimBase::ProgramKind <= 1) {
    BindScale(156, &ScaleParam<kCSlow, &R::CSlow>);
    BindScale(160, &ScaleParam<kRSeries, &R::RSeries>);
    BindScale(164, &ScaleParam<kGLeak, &R::GLeak>);
    BindScale(168, &ScaleParam<kRsValue, &R::RsValue>);
    BindScale(184, &ScaleParam<kPipPress, &R::PipettePressure>);
    BindScale(188, &ScaleParam<kExtPhase, &R::LockInExtPhase>);
    if (Placed(kIGainValue)) {
      ModDialogUt::FillProcField(D(), kIGainValue, &iGainShown, &SetIGainDefault, &UpdateIGainDefault);
      ModDialogUt::FillDragField(D(), kIGainValue, " V/pA", 1, DialogTypes::ValueReal, 10, 3, 0.1, 0,
                                 3.4028234663852886e38, 1, false, 0);
    }
  }
  if (Placed(kDacScale)) ModDialogUt::FillProcField(D(), kDacScale, &SetupDialogBase::SelectedDacTheo, &SelectDac, nullptr);
  if (Placed(kDacFactor)) {
    ModDialogUt::FillProcField(D(), kDacFactor, &SetupDialogBase::DacFactors[0], &SetDacChanged, nullptr);
    ModDialogUt::FillDragField(D(), kDacFactor, "", 1, DialogTypes::ValueReal, 10, 3, 0.1, -3.4028234663852886e38,
                               3.4028234663852886e38, 1, false, 0);
  }
  if (Placed(kDacTable)) ModDialogUt::FillProcField(D(), kDacTable, nullptr, &SetDacScale, nullptr);
  // Comes last: the factor item was bound to channel 0 above and is moved to the selected channel
  // here.
  UpdateDacScaling();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so that a module that calls back here returns at once.
  done = true;
  Setup::ModuleInit();
  SetupDialog::ModuleInit();
}

}  // namespace SetupScaling
