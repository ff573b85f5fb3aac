/*
 * Connects the scaling items of the Configuration window to the settings and to the digitizer's
 * tables and factors. FillProcs binds the items; a bound procedure then finds its descriptor, from
 * its fixed row, the selected channel or the active item, changes it and has ShowHideScaling or
 * UpdateDacScaling refresh the button. A general reload of the tables is put off: the procedures
 * raise SetupDialog::ReloadLookupTables, and LoadTablesIfNeeded acts on it later. RecreateIODialog
 * asks for a rebuild of the I/O Control window in the same way. ListScaling and the two text
 * functions turn the same descriptors into Notebook lines.
 */
#include "config/window/SetupScaling.h"

#include <algorithm>
#include <string>

#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/Amplifier.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupDialogBase.h"
#include "config/window/SetupHardware.h"
#include "config/window/SetupTraces.h"
#include "numerics/equations/ParserDialog.h"
#include "numerics/equations/ParserProcs.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/TermIO.h"
#include "base/Decode.h"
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

enum : int32_t {
  kIGainTableTitle = 99,
  kIGainTablePath = 100,
  kAdcScale = 147,
  kIGainValue = 150,
  kDacScale = 244,
  kDacFactor = 245,
  kDacTable = 246,
};

constexpr const char* kZeroFactor = "A scale factor of 0 is not allowed!";
// The offset is shown in the units of a 3200-step scale.
constexpr double kOffsetUnits = 3200.0;

Setup::SettingsRecord& S() { return Setup::Settings; }
DialogTypes::DialogRecord& D() { return SetupDialog::Dialog; }
bool Dragging() { return ModDialog::GetSelectionMode() == 1; }

bool Placed(int32_t item) {
  const DialogItem* it = DialogTypes::ItemOf(D(), item);
  return it != nullptr && it->kind != DialogTypes::KindNotKnown;
}

// A parameter row spans four items: the shown box at the base, the source at +1, the default value
// at +2 and the scale button at +3. Row 152 thus has its button at 155.
constexpr int32_t kAdcRowBase = 152, kIGainRow = 148;
// Source codes below Setup::AdcChannels name an AD input; this one means that the parameter uses
// its default value instead of a reading.
constexpr uint8_t kDefaultSource = 16;

bool IsAdc(uint8_t source) { return source < Setup::AdcChannels; }
// Only AD sources have a table.
void DropTable(uint8_t source) {
  // The table belongs to the AD input, not to the parameter, so a caller has to pass the source
  // that is being given up, not the one that follows it.
  if (IsAdc(source)) Digitizer::IO.AdcTables[source].Valid = false;
}
bool TableLoaded(uint8_t source) { return IsAdc(source) && Digitizer::IO.AdcTables[source].Valid; }

// Rows whose scale button has a procedure in this edition.
bool hasScaleProc[256] = {};

// The AD units per volt of the AD channel edited in the row "Scale".
double UnitsPerVolt() {
  // The clamp keeps the index inside AdcUnitsPerVolt. An entry that is not positive counts as 1.0,
  // because ScaleItem divides an offset by the result.
  const int32_t code = std::min<int32_t>(SetupDialogBase::SelectedAdcTheo, VrlBase::kAdcCodes - 1);
  const double u = VrlBase::AdcUnitsPerVolt[code];
  return u > 0.0 ? u : 1.0;
}

// The body of every scale button: linear scaling or a lookup table.
void ScaleItem(const char* title, Setup::ParamDescriptor& d, int32_t row) {
  const int32_t defaultButton = TableLoaded(d.Source) ? 2 : 1;
  if (Alert::Choice("Use Scaling factors or Lookup table?", "Scaling", "Lookup table", "", defaultButton) == 1) {
    // Linear scaling chosen: the row no longer names a table.
    d.Text[0] = 0;
    // Name and table go before the number dialog opens, so choosing "Scaling" gives up the table
    // even when that dialog is then cancelled.
    DropTable(d.Source);
    const bool adcRow = row == kAdcRowBase;
    const uint8_t channel = std::min<uint8_t>(SetupDialogBase::SelectedAdcTheo, Setup::AdcChannels - 1);
    const double u = UnitsPerVolt();
    const double savedFactor = d.Factor, savedOffset = d.Offset;
    // The row "Scale" keeps its factor in DefaultValue and its offset in AD units, while
    // GetScaleParams works on Factor and on an offset in volts. With 3200 units per volt, a stored
    // offset of 32 would go in as 0.01 and be multiplied by 3200 again on the way back.
    if (adcRow) {
      d.Factor = d.DefaultValue;
      d.Offset = d.Offset / u;
    }
    // A refusal undoes the temporary conversion. The other rows need no undo, because
    // GetScaleParams writes to the descriptor only when it succeeds.
    if (!GetScaleParams(title, d) && adcRow) {
      d.Factor = savedFactor;
      d.Offset = savedOffset;
    } else if (adcRow) {
      // The accepted factor has to reach three places: the default value shown in the row, the
      // present value and the digitizer's own factor for the channel.
      d.DefaultValue = d.Value = d.Factor;
      d.Offset = d.Offset * u;
      Digitizer::IO.Adc[channel].Factor = d.DefaultValue;
      if (D().open) ModDialog::UpdateItem(D(), kAdcRowBase + 2);
    }
  } else if (!IsAdc(d.Source)) {
    // Only an AD input has a table to load into.
    Alert::OK("The ADC to be used for input must be selected before!");
  } else {
    const std::string prompt = std::string(title) + " Lookup Table";
    if (SelectTable(CStr::Of(prompt), Str(d.Text, sizeof d.Text), Digitizer::IO.AdcTables[d.Source], false))
      SetupDialog::ReloadLookupTables = true;
  }
  // Runs after every outcome, refusals and cancels included, since the table or its name may have
  // changed above and the caption has to match.
  ShowHideScaling(d, row, false, true, true);
}

// Dialog procedures take no argument, so title, settings field and row are fixed as template
// arguments, with one instance for each row. The titles are named arrays because a string literal
// cannot be a template argument.
template <const char* Title, Setup::ParamDescriptor Setup::SettingsRecord::*Field, int32_t Row>
void ScaleParam() {
  ScaleItem(Title, S().*Field, Row);
}
// User parameter N sits in row 188 + 4 * N: 192 for N = 1 and 228 for N = 10. The first nine live
// in an array and the tenth in a field of its own, hence the same case split wherever they are
// walked.
template <int N>
void ScaleUser() {
  const std::string title = "User-" + std::to_string(N);
  ScaleItem(title.c_str(), N <= 9 ? S().UserParam[N - 1] : S().UserParam10, 188 + 4 * N);
}
// The row "Scale": the AD channel chosen in "AdcScale", titled by its name.
void ScaleAdcTheo() {
  const uint8_t channel = std::min<uint8_t>(SetupDialogBase::SelectedAdcTheo, Setup::AdcChannels - 1);
  Setup::ParamDescriptor& d = S().AdcTheo[channel];
  const std::string title = Strings::ToStd(CStr(d.Name, sizeof d.Name));
  ScaleItem(title.c_str(), d, kAdcRowBase);
}

constexpr char kBandwidth[] = "Bandwidth", kTemperature[] = "Temperature", kCSlow[] = "C-slow",
               kRSeries[] = "R-series", kGLeak[] = "G-Leak", kRsValue[] = "Rs-value", kPipPress[] = "Pipette Pressure",
               kExtPhase[] = "PL-Phase", kCellPot[] = "Cell Potential", kOCP[] = "OCP",
               kElectrodeArea[] = "Electrode Area";

// The current gain is shown in V/pA in the acquisition and analysis
// editions; 0 stores nothing.
double iGainShown = 0.0;
// The setting is in A/V but the item shows V/pA, so each is 1e-12 divided by the other: a default
// of 2e-12 A/V shows as 0.5. Zero is passed through to avoid dividing by it.
void UpdateIGainDefault() {
  const double v = S().IGain.DefaultValue;
  iGainShown = v == 0.0 ? 0.0 : 1e-12 / v;
}
// A gain taken from its default value is in use at once: the monitor's
// passes give the gain the value entered last.
void SetIGainDefault() {
  // Zero has no reciprocal and is ignored, and so are the values passed through during a drag.
  if (Dragging() || iGainShown == 0.0) return;
  Setup::ParamDescriptor& g = S().IGain;
  // With any other source the gain is stored as the default only; ChangeSource puts it to use when
  // the row is switched to its default value.
  if (g.Source == kDefaultSource) {
    Setup::EnterValue(g, 1e-12 / iGainShown);
  } else {
    g.DefaultValue = 1e-12 / iGainShown;
  }
}

void SetDacChanged() { SetupDialogBase::DacTheoChanged = true; }

// Common end of the three ways through SetDacScale: marks the DA settings as changed, asks for the
// tables to be loaded again and shows the new kind. A cancelled choice must return without coming
// here.
void TerminateSetDacScale() {
  SetDacChanged();
  SetupDialog::ReloadLookupTables = true;
  UpdateDacScaling();
}

// The DA channel's scaling: a lookup table, an equation or a factor.
char equationString[256] = {};
// Runs when the equation editor accepts its text. It receives no argument, so the channel comes
// from the current selection and the text from equationString. Kind 2 is set only here, which
// leaves the former scaling untouched until the equation is accepted.
void TerminateDacScaleEquation() {
  Setup::DacDescriptor& dac = S().DacTheo[SetupDialogBase::SelectedDacTheo % Setup::DacChannels];
  dac.Kind = 2;
  Strings::Assign(Str(dac.Text, sizeof dac.Text), CStr(equationString, sizeof equationString));
  TerminateSetDacScale();
}

void SetDacScale() {
  const uint8_t channel = SetupDialogBase::SelectedDacTheo % Setup::DacChannels;
  Setup::DacDescriptor& dac = S().DacTheo[channel];
  // The kind is 0 for a factor, 1 for a lookup table and 2 for an equation, while the buttons
  // count equation 1, lookup 2, scaling 3. This maps the one to the other so that the present kind
  // is the default answer.
  const int32_t defaultButton = dac.Kind == 1 ? 2 : dac.Kind == 2 ? 1 : 3;
  const int32_t answer = Alert::Choice("Scale Dac output using:", "Equation", "Lookup", "Scaling", defaultButton);
  const std::string number = std::to_string(channel);
  if (answer == 2) {
    // A local copy receives the file name, so an unsuccessful choice leaves the descriptor's kind
    // and text as they were. It starts empty unless the kind is 1, since dac.Text may also hold an
    // equation.
    char file[256] = {};
    if (dac.Kind == 1) Strings::Assign(Str(file, sizeof file), CStr(dac.Text, sizeof dac.Text));
    const std::string prompt = "Lookup Table for Dac-" + number;
    if (!SelectTable(CStr::Of(prompt), Str(file, sizeof file), Digitizer::IO.DacTables[channel], false)) return;
    dac.Kind = 1;
    Strings::Assign(Str(dac.Text, sizeof dac.Text), CStr(file, sizeof file));
    TerminateSetDacScale();
    return;
  }
  if (answer == 1) {
    // The same care the other way round: a table's file name must not turn up as an equation. The
    // buffer is not a local one because TerminateDacScaleEquation reads it, and the editor hands
    // that procedure no text.
    equationString[0] = 0;
    if (dac.Kind == 2) Strings::Assign(Str(equationString, sizeof equationString), CStr(dac.Text, sizeof dac.Text));
    const std::string title = "Scaling Equation of Dac-" + number + ":";
    EditEquation(CStr::Of(title), Str(equationString, sizeof equationString), &TerminateDacScaleEquation);
    return;
  }
  double factor = SetupDialogBase::DacFactors[channel];
  const std::string title = "Dac-" + number + ":";
  if (!InputDialog::One(CStr::Of(title), "     Scale Factor", &factor, InputDialog::KindReal64)) return;
  if (factor == 0.0) {
    Alert::OK(CStr::Z(kZeroFactor));
    return;
  }
  SetupDialogBase::DacFactors[channel] = factor;
  // A factor needs no text, so a former table name or equation is cleared together with the change
  // of kind.
  dac.Kind = 0;
  dac.Text[0] = 0;
  TerminateSetDacScale();
}

void SelectDac() {
  // An out-of-range selection is written back as 0, so that the list and the later handlers agree
  // on the channel.
  if (SetupDialogBase::SelectedDacTheo >= Setup::DacChannels) SetupDialogBase::SelectedDacTheo = 0;
  UpdateDacScaling();
}

// Marks the row only when its button item exists in the dialog. ShowHideScaling treats a row
// without the mark as unusable, except row 152, which it judges by the source alone.
void BindScale(int32_t row, DialogTypes::NoArgProc proc) {
  if (!Placed(row + 3)) return;
  ModDialogUt::FillProcField(D(), row + 3, nullptr, proc, nullptr);
  hasScaleProc[row] = true;
}

// A compile-time loop over N = 1 to 10, needed because each ScaleUser<N> is a separate function.
// The constexpr test ends the instantiation at 11.
template <int N>
void BindUsers() {
  if constexpr (N <= 10) {
    BindScale(188 + 4 * N, &ScaleUser<N>);
    BindUsers<N + 1>();
  }
}

}  // namespace

bool (*SelectTable)(Strings::CStr, Strings::Str, Digitizer::LookupTable&, bool) = &Lookups::SelectAndLoadTable;

namespace {
void OpenEquationEditor(Strings::CStr title, Strings::Str text, void (*done)()) {
  ParserDialog::Edit(title, text, "", 0.0, nullptr, &ParserProcs::ParserExtension, done, false);
}
}  // namespace
void (*EditEquation)(Strings::CStr, Strings::Str, void (*)()) = &OpenEquationEditor;

bool GetScaleParams(const char* title, Setup::ParamDescriptor& d) {
  double factor = d.Factor;
  // The offset appears multiplied by the factor: with factor 2, a stored offset of 0.01 is shown
  // as 0.01 * 3200 * 2 = 64.
  double offset = d.Offset * kOffsetUnits * d.Factor;
  const std::string text = std::string(title) + ":";
  if (!InputDialog::Two(CStr::Of(text), "     Scale Factor", &factor, InputDialog::KindReal64, "     Scale Offset",
                        &offset, InputDialog::KindReal64))
    return false;
  if (factor == 0.0) {
    Alert::OK(CStr::Z(kZeroFactor));
    return false;
  }
  d.Factor = factor;
  // The typed offset is divided by the new factor, not the old one: 64 left standing while the
  // factor goes from 2 to 4 is stored as 64 / 12800 = 0.005. The test for zero has to come before
  // this division.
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
    // The item points straight at the selected channel's entry, so this has to be repeated
    // whenever the selection changes; otherwise edits would go to the former channel.
    factor->value = &SetupDialogBase::DacFactors[channel];
    factor->enabled = kind == 0;
  }
  // The items' fields are set even while the window is closed, which lets FillProcs call this
  // early; only the drawing needs an open window.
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
  // The dialog has already written the new choice into d->Source. It is remembered here and the
  // former source is put back, because ChangeSource compares the two and would otherwise see no
  // change and return at once.
  const uint8_t chosen = d->Source;
  ModDialog::RestoreLastValue(D());
  // The row base used below comes from rounding the item down in steps of four: item 161 gives 148
  // + 13 / 4 * 4 = 160.
  const int32_t item = ModDialog::GetActiveItem(D());
  // The row's scale button follows the new source: usable for an AD input.
  if (ChangeSource(*d, adcEntry, chosen)) ShowHideScaling(*d, 148 + (item - 148) / 4 * 4, adcEntry >= 0, true, true);
  // Shows the former source again after a refusal, and after an accepted change any value that
  // ChangeSource has set.
  ModDialog::UpdateValues(D());
}

// A parameter whose source is the default value takes that value at once
// (for the monitor's passes too); an AD channel's scale follows it.
void SetParamsValue() {
  if (Dragging()) return;
  int32_t adcEntry = -1;
  Setup::ParamDescriptor* d = ParameterOfItem(ModDialog::GetActiveItem(D()), adcEntry);
  // With another source the typed number stays a mere default, already stored through the item's
  // binding, and takes no effect yet.
  if (d == nullptr || d->Source != 16) return;
  Setup::EnterValue(*d, d->DefaultValue);
  if (adcEntry >= 0) Digitizer::IO.Adc[adcEntry].Factor = d->DefaultValue;
}

constexpr int32_t kFirstRow = 148, kLastRow = 228, kAdcRow = 152;

// The unit each row's value is shown and typed in.
std::string RowUnit(int32_t row, const Setup::ParamDescriptor& d) {
  if (row >= 192 && row <= kLastRow) return Strings::ToStd(CStr(d.Unit, sizeof d.Unit));
  switch (row) {
    case 148: return " A/V";
    case 156: return " F";
    case 160: case 168: return " \xBD";  // the ohm sign
    case 164: return " S";
    case 172: return " Hz";
    case 176: return " V";
    case 180: return " C";
    case 188: return "\xA1";  // the degree sign
    // An area for a field named seal resistance: FillProcs binds this row only for the
    // potentiostat, where it is the electrode area.
    case 236: return " cm2";
    default: return "";
  }
}

// Ties the source and value items of a row to the fields of its descriptor. For row 152 that
// descriptor depends on the selected AD channel, so SelectAdcTheo has to call this again for each
// selection.
void BindSource(int32_t row) {
  int32_t adcEntry = -1;
  Setup::ParamDescriptor* d = ParameterOfItem(row, adcEntry);
  if (d == nullptr) return;
  if (Placed(row + 1)) ModDialogUt::FillProcField(D(), row + 1, &d->Source, &SetParamsSource, nullptr);
  // The current gain's value is shown in V/pA by its own procedures in the
  // acquisition and analysis editions.
  if (row == kIGainRow && StimBase::ProgramKind <= 1) return;
  if (!Placed(row + 2)) return;
  ModDialogUt::FillProcField(D(), row + 2, &d->DefaultValue, &SetParamsValue, nullptr);
  // Units that take no magnitude letter (a temperature, an angle, an
  // area) show fixed decimals; the others engineering notation.
  const bool fixed = row == 180 || row == 188 || row == 236;
  ModDialogUt::FillDragField(D(), row + 2, CStr::Of(RowUnit(row, *d)), fixed ? 1 : 3, DialogTypes::ValueReal, 10,
                             fixed ? 3 : 8, 0.1, -3.4028234663852886e38, 3.4028234663852886e38, 1, true, 0);
}

}  // namespace

Setup::ParamDescriptor* ParameterOfItem(int32_t item, int32_t& adcEntry) {
  Setup::SettingsRecord& s = S();
  adcEntry = -1;
  // 243 is the scale button of the last row, 240 + 3.
  if (item < kFirstRow || item > 243) return nullptr;
  // Whole-number division finds the row base: item 201 gives 148 + 53 / 4 * 4 = 200, which is
  // index 2 of the user parameters.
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
  // adcEntry is -1 for rows that do not edit an AD channel, so this test concerns row 152 only.
  if (adcEntry >= 0 && source == adcEntry) {
    Alert::Beep();
    Alert::OK("Adc Scale: ADC source cannot be the ADC itself!");
    return false;
  }
  // SourceAdcIsFree takes no argument and judges the settings as they stand, so the new source has
  // to be in place before the call and is taken back when the answer is no.
  d.Source = source;
  if (!SetupTraces::SourceAdcIsFree()) {
    d.Source = old;
    return false;
  }
  // Applies when an AD input is given up altogether, for instance input 0 for the default source.
  // A move from one AD input to another keeps the name in d.Text, and the reload requested below
  // then works with the new source.
  if (old < Setup::AdcChannels && source >= Setup::AdcChannels) {
    Digitizer::IO.AdcTables[old].Valid = false;
    d.Text[0] = 0;
    if (adcEntry >= 0) {
      // The channel being edited now takes its value from its default.
      Setup::EnterValue(d, 1.0);
      Digitizer::IO.Adc[adcEntry].Factor = 1.0;
      Digitizer::IO.Adc[adcEntry].Offset = 0.0;
    }
  }
  // A parameter given its default value as source uses that value from now
  // on: the last reading of its former source (which the monitor's passes
  // would keep giving it) goes.
  if (source == kDefaultSource) {
    Setup::EnterValue(d, d.DefaultValue);
    if (adcEntry >= 0) Digitizer::IO.Adc[adcEntry].Factor = d.DefaultValue;
  }
  // Reached only after an accepted change; a refusal or an unchanged source returns earlier and
  // costs neither a rebuild nor a reload.
  SetupDialog::RecreateIODialog = true;
  SetupDialog::ReloadLookupTables = true;
  return true;
}

namespace {
// Declared ahead because SelectAdcTheo binds it before its definition further down.
void SetRecreateIOControls();
}  // namespace

void SelectAdcTheo(uint8_t entry) {
  if (entry >= Setup::AdcChannels) return;
  SetupDialogBase::SelectedAdcTheo = entry;
  Setup::ParamDescriptor& d = S().AdcTheo[entry];
  if (d.Source == entry) {
    d.Source = 16;
    Setup::EnterValue(d, 1.0);
    d.Offset = 0.0;
  }
  SetupDialog::RecreateIODialog = true;
  // The box keeps asking for the I/O Control window to be rebuilt.
  if (Placed(kAdcRow)) ModDialogUt::FillProcField(D(), kAdcRow, &d.Show, &SetRecreateIOControls, nullptr);
  // The row's source and value items still point at the previously selected channel's descriptor;
  // without new bindings, edits would go to that channel.
  BindSource(kAdcRow);
  if (D().open) ModDialog::UpdateValues(D());
}

namespace {

// A base item that is missing or disabled makes the whole row inactive, and ShowHideScaling then
// leaves its button, name and table alone.
bool RowActive(int32_t row) {
  const DialogItem* it = DialogTypes::ItemOf(D(), row);
  return it != nullptr && it->kind != DialogTypes::KindNotKnown && it->enabled;
}

// The current-gain table: with Shift its name is edited as text.
void ChangeIGainLookup() {
  Setup::ParamDescriptor& g = S().IGain;
  if ((ANSITerm::KeyDown() & DialogTypes::ModShift) != 0) {
    // Cancel leaves the name as it was; the item is shown again either way
    (void)Alert::EditBigString(CStr::Z("I-Gain Lookup Table"), Str(g.Text, sizeof g.Text), true);
    if (D().open) ModDialog::UpdateItem(D(), kIGainTablePath);
    return;
  }
  if (!IsAdc(g.Source)) {
    Alert::OK("The ADC to be used for input must be selected before!");
  } else {
    UpdateLookups();
    // The current gain has a table slot of its own, apart from those of the AD inputs, and is the
    // one table chosen here with the inverse flag set.
    if (SelectTable(CStr::Z("I-Gain Lookup Table"), Str(g.Text, sizeof g.Text), Digitizer::IO.IGainTable, true))
      SetupDialog::ReloadLookupTables = true;
  }
  ShowHideScaling(g, kIGainRow, true, true, true);
  // All rows are refreshed, not just this one, because UpdateLookups may have reset the AD
  // channels of the voltage and current inputs.
  ShowHideScalingIcons(true);
}

// The list "AdcScale": the AD channel the row "Scale" edits.
void SetScaleAdcTheo() {
  if (Dragging()) return;
  SelectAdcTheo(SetupDialogBase::SelectedAdcTheo);
  const uint8_t channel = std::min<uint8_t>(SetupDialogBase::SelectedAdcTheo, Setup::AdcChannels - 1);
  ShowHideScaling(S().AdcTheo[channel], kAdcRowBase, true, true, true);
}

}  // namespace

// First decides whether the button can be used, then applies the result to the name, the table and
// the button item. With paint and clear both false, only the caption and the button's state
// change; FillProcs relies on this to set up the rows without losing a table name.
void ShowHideScaling(Setup::ParamDescriptor& d, int32_t row, bool /*isAdc*/, bool paint, bool clear) {
  if (Dragging() || !RowActive(row)) return;
  DialogItem* button = DialogTypes::ItemOf(D(), row + 3);
  bool usable = false;
  if (row == kAdcRowBase) {
    usable = d.Source <= kDefaultSource;
  } else {
    usable = hasScaleProc[row] && IsAdc(d.Source);
    if (row == kIGainRow) usable = usable && Amplifier::AmplifierKind != 0 && Amplifier::AmplifierKind != 3;
  }
  if (usable) {
    // The current gain counts as linear only with the default source, and with that source its
    // button is unusable. Its caption set here is therefore "table" even while no table is loaded.
    const bool linear = d.Source == kDefaultSource || (row != kIGainRow && !TableLoaded(d.Source));
    if (button != nullptr)
      Strings::Assign(Str(button->text, sizeof button->text), CStr::Z(linear ? "scale" : "table"));
    // A telegraph row that names a table whose file did not load (missing
    // when the amplifier was chosen, say) keeps the name: the table loads
    // once its file is back, and meanwhile the monitor leaves the telegraph
    // unconverted and says so, instead of its volts being taken as the
    // value. Choosing "Scaling" empties the name itself.
    const bool awaitingItsFile = d.Source != kDefaultSource && d.Text[0] != 0;
    if (linear && paint && !awaitingItsFile) {
      d.Text[0] = 0;
      DropTable(d.Source);
    }
  } else if (clear) {
    d.Text[0] = 0;
    DropTable(d.Source);
  }
  // Name and table have been dealt with by now, so a missing button item skips only the display
  // part.
  if (button == nullptr) return;
  // An unusable button is not greyed but hidden: painted over in the window
  // colour (while it is still drawable) and then left out of drawing and
  // clicks until its row takes an AD input again.
  if (paint && D().open && !usable) {
    const Setup::SettingsRecord::RGB& hard = S().HardRGB;
    ModDialog::PaintItem(D(), row + 3, DialogTypes::RGBColor{hard.red, hard.green, hard.blue});
  }
  button->enabled = usable;
  button->hidden = !usable;
  if (paint && D().open && usable) ModDialog::UpdateItem(D(), row + 3);
}

void DoShowHideScalingIcons(bool paint, bool clear) {
  Setup::SettingsRecord& s = S();
  const uint8_t channel = std::min<uint8_t>(SetupDialogBase::SelectedAdcTheo, Setup::AdcChannels - 1);
  ShowHideScaling(s.AdcTheo[channel], kAdcRowBase, true, paint, clear);
  ShowHideScaling(s.IGain, kIGainRow, true, paint, clear);
  for (int32_t n = 0; n < 10; ++n) ShowHideScaling(n < 9 ? s.UserParam[n] : s.UserParam10, 192 + 4 * n, false, paint, clear);
  ShowHideScaling(s.CellPotential, 176, false, paint, clear);
  ShowHideScaling(s.Bandwidth, 172, false, paint, clear);
  ShowHideScaling(s.Temperature, 180, false, paint, clear);
  // These cases mirror the rows for which FillProcs binds a scale button in each edition. A row
  // added there has to be added here too, or its button will not follow its source.
  if (StimBase::ProgramKind == StimBase::KindPotentiostat) {
    ShowHideScaling(s.SealResistance, 236, false, paint, clear);
  } else if (StimBase::ProgramKind <= 1) {
    ShowHideScaling(s.CSlow, 156, false, paint, clear);
    ShowHideScaling(s.RSeries, 160, false, paint, clear);
    ShowHideScaling(s.RsValue, 168, false, paint, clear);
    ShowHideScaling(s.GLeak, 164, false, paint, clear);
    ShowHideScaling(s.LockInExtPhase, 188, false, paint, clear);
    ShowHideScaling(s.PipettePressure, 184, false, paint, clear);
  }
}

void ShowHideScalingIcons(bool clear) {
  if (Dragging()) return;
  SetupDialog::RecreateIODialog = true;
  DoShowHideScalingIcons(true, clear);
}

void UpdateLookups() {
  if (Dragging()) return;
  Setup::SettingsRecord& s = S();
  for (int16_t channel : {s.VoltageIn, s.CurrentIn}) {
    // A setting outside the channel range is skipped, as it would index beyond AdcTheo and
    // AdcTables.
    if (channel < 0 || channel >= Setup::AdcChannels) continue;
    Setup::ParamDescriptor& d = s.AdcTheo[channel];
    d.Text[0] = 0;
    d.Source = kDefaultSource;
    Digitizer::IO.AdcTables[channel].Valid = false;
  }
  const bool telegraphs = Amplifier::AmplifierKind == 4;
  for (int32_t item : {kIGainTablePath, kIGainTableTitle})
    if (DialogItem* it = DialogTypes::ItemOf(D(), item)) it->enabled = telegraphs;
  SetupHardware::UpdateQ9Lists(true);
  if (D().open && Placed(kIGainTablePath)) ModDialog::UpdateItem(D(), kIGainTablePath);
}

namespace {

constexpr int32_t kColumn = 28;
constexpr int32_t kListButton = 146;

// Leading blanks until the text is 28 characters long.
void RightAlign(std::string& text) {
  // Longer text is left as it is, and the scaling then starts further to the right. The name
  // "Temperature" with " default:  " has 22 characters and gets 6 blanks in front.
  if (static_cast<int32_t>(text.size()) < kColumn) text.insert(0, static_cast<size_t>(kColumn) - text.size(), ' ');
}

std::string Engineering(double value) {
  char number[32] = {};
  Decode::Engineering(value, Str(number, sizeof number), 10);
  return number;
}

std::string AmplifierName() {
  char name[32] = {};
  Amplifier::ToAmplifierName(S().ActiveAmpl, S().AmplVersion, Str(name, sizeof name));
  return Strings::ToStd(CStr(name, sizeof name));
}

void WriteLine(std::string text, size_t capacity) {
  if (text.size() > capacity) text.resize(capacity);
  TermIO::WriteLine(CStr::Of(text));
}

}  // namespace

// The source code picks the wording: the default value, an AD input, the amplifier for 17 and, for
// AD channels only, the gains of 18 and of 19 to 26. Any other code leaves just the padded name.
std::string ParamScalingText(const Setup::ParamDescriptor& d, bool isAdc) {
  std::string text = Strings::ToStd(CStr(d.Name, sizeof d.Name));
  std::string after;
  if (d.Source == kDefaultSource) {
    text += " default:  ";
    after = Engineering(d.DefaultValue);
  } else if (IsAdc(d.Source)) {
    text += " AD-" + std::to_string(d.Source) + ":  ";
    // The name decides here, not the loaded state, so a table whose file did not load is still
    // listed as a lookup.
    if (d.Text[0] != 0) {
      after = "lookup: " + Strings::ToStd(CStr(d.Text, sizeof d.Text));
    } else {
      after = "scale: " + Engineering(d.Factor) + ", offset: " + Engineering(d.Offset);
    }
  } else if (d.Source == 17) {
    text += ' ';
    text += AmplifierName();
    text += "   ";
  } else if (isAdc && d.Source == 18) {
    text += " scale:  ";
    after = "QOR8/TOL8 gain";
  } else if (isAdc && d.Source >= 19 && d.Source <= 26) {
    text += " scale:  ";
    after = AmplifierName();
    // Codes 19 to 26 become numbers 1 to 8: with several boards, source 21 prints the amplifier's
    // name followed by "_3".
    if (StimBase::State.MultiBoard) {
      after += '_';
      after += std::to_string(d.Source - 18);
    }
    after += " gain";
  }
  RightAlign(text);
  text += after;
  if (text.size() > 128) text.resize(128);
  return text;
}

std::string DacScalingText(const Setup::DacDescriptor& d) {
  std::string text = Strings::ToStd(CStr(d.Name, sizeof d.Name));
  std::string after;
  if (d.Kind == 1 || d.Kind == 2) {
    text += d.Kind == 1 ? " lookup: " : " equation: ";
    after = Strings::ToStd(CStr(d.Text, sizeof d.Text));
  } else {
    text += " scale:  ";
    after = Engineering(d.Factor);
  }
  RightAlign(text);
  text += after;
  // The Notebook keeps at most 255 characters of a line.
  if (text.size() > 255) text.resize(255);
  return text;
}

void ListScaling() {
  Setup::SettingsRecord& s = S();
  TermIO::WriteLn();
  // A pending reload runs first, so the scaling lines are written after the table loader has done
  // its work.
  LoadTablesIfNeeded();
  TermIO::WriteLn();
  auto param = [](const Setup::ParamDescriptor& d) { WriteLine(ParamScalingText(d, false), 128); };
  const uint8_t kind = StimBase::ProgramKind;
  if (kind <= 2) {
    // The current gain is listed only for amplifier kind 4, the same kind for which UpdateLookups
    // enables the items of its table.
    if (Amplifier::AmplifierKind == 4) param(s.IGain);
    param(s.Bandwidth);
    param(s.Temperature);
  }
  for (int32_t n = 0; n < 10; ++n) param(n < 9 ? s.UserParam[n] : s.UserParam10);
  if (kind == StimBase::KindPotentiostat) {
    param(s.CellPotential);
    param(s.SealResistance);
  } else if (kind <= 1) {
    for (const Setup::ParamDescriptor* d :
         {&s.CSlow, &s.RSeries, &s.GLeak, &s.RsValue, &s.CellPotential, &s.PipettePressure, &s.LockInExtPhase,
          &s.PipetteResistance, &s.SealResistance, &s.RMSNoise})
      param(*d);
  }
  // List entries count from 1 and channels from 0, so channel 0 is checked as entry 1. A channel
  // whose entry is disabled in the list is left out.
  for (int32_t n = 0; n < Setup::AdcChannels; ++n)
    if (ModDialogUt::ItemEnabled(D(), kAdcScale, static_cast<int16_t>(n + 1)))
      WriteLine(ParamScalingText(s.AdcTheo[n], true), 128);
  for (int32_t n = 0; n < Setup::DacChannels; ++n)
    if (ModDialogUt::ItemEnabled(D(), kDacScale, static_cast<int16_t>(n + 1))) WriteLine(DacScalingText(s.DacTheo[n]), 256);
}

// Each value item keeps a unit text of its own, so a unit edited in the descriptor shows up there
// only after this copy.
void CopyUnits() {
  for (int32_t n = 0; n < 10; ++n) {
    const Setup::ParamDescriptor& d = n < 9 ? S().UserParam[n] : S().UserParam10;
    if (DialogItem* it = DialogTypes::ItemOf(D(), 192 + 4 * n + 2))
      Strings::Assign(Str(it->unit, sizeof it->unit), CStr(d.Unit, sizeof d.Unit));
  }
}

namespace {

void SetRecreateIOControls() { SetupDialog::RecreateIODialog = true; }

// The copy has to come before the drawing, because the value items show their own unit text. With
// the window closed the copy alone is enough.
void UpdateUnits() {
  SetupDialog::RecreateIODialog = true;
  CopyUnits();
  if (!D().open) return;
  for (int32_t n = 0; n < 10; ++n) ModDialog::UpdateItem(D(), 192 + 4 * n + 2);
}

// The name and unit of the user parameters, and every row's shown box.
void BindNamesAndBoxes() {
  Setup::SettingsRecord& s = S();
  for (int32_t n = 0; n < 10; ++n) {
    Setup::ParamDescriptor& d = n < 9 ? s.UserParam[n] : s.UserParam10;
    // Name and unit items come in pairs: 256 and 257 for the first user parameter, 274 and 275 for
    // the tenth.
    const int32_t name = 256 + 2 * n;
    if (Placed(name)) {
      ModDialogUt::FillProcField(D(), name, nullptr, &SetRecreateIOControls, nullptr);
      // The length limit is one below the size of the field, which leaves room for the closing
      // zero.
      ModDialogUt::FillEdittextField(D(), name, d.Name, static_cast<int16_t>(sizeof d.Name - 1));
    }
    if (Placed(name + 1)) {
      ModDialogUt::FillProcField(D(), name + 1, nullptr, &UpdateUnits, nullptr);
      ModDialogUt::FillEdittextField(D(), name + 1, d.Unit, static_cast<int16_t>(sizeof d.Unit - 1));
    }
  }
  for (int32_t row = 148; row <= 240; row += 4) {
    int32_t adcEntry = -1;
    Setup::ParamDescriptor* d = ParameterOfItem(row, adcEntry);
    if (d != nullptr && Placed(row)) ModDialogUt::FillProcField(D(), row, &d->Show, &SetRecreateIOControls, nullptr);
  }
  CopyUnits();
}

}  // namespace

void LoadTablesIfNeeded() {
  if (!SetupDialog::ReloadLookupTables) return;
  // Cleared before loading, so that several changes cost one reload and a request raised during
  // the load is not lost.
  SetupDialog::ReloadLookupTables = false;
  // The table loader reads the table names and sources from the
  // configuration itself.
  Lookups::LoadAllTables(false);
}

// Needs the dialog's items in place, because Placed decides which of them get a binding. The
// bindings point straight into the settings, so an edit in the window changes the configuration
// itself.
void FillProcs() {
  using R = Setup::SettingsRecord;
  for (int32_t row = kFirstRow; row <= kLastRow; row += 4) BindSource(row);
  // The potentiostat's electrode area row (its value kept as the seal
  // resistance's).
  if (StimBase::ProgramKind == StimBase::KindPotentiostat) BindSource(236);
  // Marks from an earlier call must not survive, or a row without a procedure in the present
  // edition would count as usable.
  std::fill(std::begin(hasScaleProc), std::end(hasScaleProc), false);
  BindScale(172, &ScaleParam<kBandwidth, &R::Bandwidth, 172>);
  BindScale(180, &ScaleParam<kTemperature, &R::Temperature, 180>);
  BindScale(kAdcRowBase, &ScaleAdcTheo);
  // This row offers no choice of linear scaling: its button goes to the table chooser, as does the
  // item that shows the table's name.
  BindScale(kIGainRow, &ChangeIGainLookup);
  if (Placed(kIGainTablePath)) ModDialogUt::FillProcField(D(), kIGainTablePath, nullptr, &ChangeIGainLookup, nullptr);
  if (Placed(kAdcScale))
    ModDialogUt::FillProcField(D(), kAdcScale, &SetupDialogBase::SelectedAdcTheo, &SetScaleAdcTheo, nullptr);
  BindUsers<1>();
  // Row 176 edits the same setting in both cases and only its title differs; row 236 gets a scale
  // button for the potentiostat alone.
  if (StimBase::ProgramKind == StimBase::KindPotentiostat) {
    BindScale(176, &ScaleParam<kOCP, &R::CellPotential, 176>);
    BindScale(236, &ScaleParam<kElectrodeArea, &R::SealResistance, 236>);
  } else {
    BindScale(176, &ScaleParam<kCellPot, &R::CellPotential, 176>);
  }
  if (StimBase::ProgramKind <= 1) {
    BindScale(156, &ScaleParam<kCSlow, &R::CSlow, 156>);
    BindScale(160, &ScaleParam<kRSeries, &R::RSeries, 160>);
    BindScale(164, &ScaleParam<kGLeak, &R::GLeak, 164>);
    BindScale(168, &ScaleParam<kRsValue, &R::RsValue, 168>);
    BindScale(184, &ScaleParam<kPipPress, &R::PipettePressure, 184>);
    BindScale(188, &ScaleParam<kExtPhase, &R::LockInExtPhase, 188>);
    if (Placed(kIGainValue)) {
      // The item edits iGainShown and not the setting: UpdateIGainDefault fills it from the
      // setting, and SetIGainDefault converts the typed value back.
      ModDialogUt::FillProcField(D(), kIGainValue, &iGainShown, &SetIGainDefault, &UpdateIGainDefault);
      ModDialogUt::FillDragField(D(), kIGainValue, " V/pA", 1, DialogTypes::ValueReal, 10, 3, 0.1, 0,
                                 3.4028234663852886e38, 1, false, 0);
    }
  }
  if (Placed(kDacScale)) ModDialogUt::FillProcField(D(), kDacScale, &SetupDialogBase::SelectedDacTheo, &SelectDac, nullptr);
  if (Placed(kDacFactor)) {
    // Entry 0 is only a first binding; the call of UpdateDacScaling below points the item at the
    // selected channel's factor.
    ModDialogUt::FillProcField(D(), kDacFactor, &SetupDialogBase::DacFactors[0], &SetDacChanged, nullptr);
    ModDialogUt::FillDragField(D(), kDacFactor, "", 1, DialogTypes::ValueReal, 10, 3, 0.1, -3.4028234663852886e38,
                               3.4028234663852886e38, 1, false, 0);
  }
  if (Placed(kDacTable)) ModDialogUt::FillProcField(D(), kDacTable, nullptr, &SetDacScale, nullptr);
  UpdateDacScaling();
  if (Placed(kListButton)) ModDialogUt::FillProcField(D(), kListButton, nullptr, &ListScaling, nullptr);
  BindNamesAndBoxes();
  // Has to follow the BindScale calls, whose marks decide which buttons are usable. Nothing is
  // drawn or forgotten at this stage.
  DoShowHideScalingIcons(false, false);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so that a module which comes back here during its own start returns at
  // once instead of going round in a circle.
  done = true;
  Setup::ModuleInit();
  SetupDialog::ModuleInit();
}

}  // namespace SetupScaling
