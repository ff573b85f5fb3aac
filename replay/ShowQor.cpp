// ShowQor: see ShowQor.h.
#include "replay/ShowQor.h"

#include <cstring>
#include <string>

#include "amplifier/control/AmplState.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "replay/ShowAmplifier.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "files/AmplTree.h"
#include "records/StimBase.h"
#include "replay/ShowVivero.h"
#include "replay/ShowViveroBase.h"
#include "replay/ShowViveroFill.h"
#include "replay/ShowViveroProcs.h"

namespace ShowQor {

namespace {

using ShowViveroBase::ItemVector;

// One row of the section. The unit also decides the row's kind everywhere below: with a unit, even
// an empty one as for "Ext.Stimulation", the row is a number kept in Fields::value; with nil it is
// a text kept in Fields::text.
struct Row {
  int32_t position;
  const char* title;
  const char* unit;  // nil: a text row
};

// In the order the rows are placed; the first column ends with "Liquid
// Junction" (and, without the second C-slow rows, "V-offset" and "CC-gain").
constexpr Row kRows[] = {
    {756, "Amplifier", nullptr},        {759, "Clamp Mode", nullptr},    {762, "V-pipette", " V"},
    {765, "Gain", " V/pA"},             {768, "Ext.Stimulation", ""},    {774, "Filter 1", nullptr},
    {777, "Filter 2", " Hz"},           {780, "Filter 2 Type", nullptr}, {783, "Stimulus Filter", " Hz"},
    {786, "C-fast", " F"},              {789, "C-fast Tau", " s"},       {843, "C-fast Range", nullptr},
    {795, "C-slow Range", nullptr},     {792, "C-slow", " F"},           {798, "R-series", " \xBD"},
    {864, "C-slow2", " F"},             {867, "R-series2", " \xBD"},     {801, "Rs-comp.", " %"},
    {804, "Rs-comp. Tau", " s"},        {807, "Leak Comp.", " S"},       {810, "Liquid Junction", " V"},
    {813, "V-offset", " V"},            {816, "CC-gain", nullptr},       {819, "Low Freq VC", nullptr},
    {822, "LFVC V-memb", " V"},         {825, "CC-fast", nullptr},       {831, "Auto C-fast", nullptr},
    {834, "Auto C-slow", nullptr},      {837, "V-mon Scale", nullptr},   {861, "Stim Scale", nullptr},
    {846, "Electrode Mode", nullptr},   {840, "Calibration Date", nullptr}, {858, "Serial Number", nullptr},
    {771, "LockIn Phase", "\xA1"},      {855, "LockIn Attenuation", ""}, {852, "LockIn Mode", nullptr},
    {849, "LockIn Calibration", nullptr},
};
// These four come from the lock-in parameters stored beside the state, not from the state record.
// They are therefore decoded, shown and written apart from the others and are missing from
// kOutputOrder.
constexpr int32_t kLockInRows[4] = {771, 855, 852, 849};

// The order of the text output.
constexpr int32_t kOutputOrder[] = {756, 759, 762, 765, 768, 774, 780, 777, 783, 786, 789, 843, 795, 792, 798, 864, 867,
                                    801, 804, 807, 810, 813, 816, 819, 822, 825, 831, 834, 837, 861, 846, 840, 858};

const char* Pick(int32_t n, std::initializer_list<const char*> texts) {
  if (n < 0 || n >= static_cast<int32_t>(texts.size())) return "???";
  return texts.begin()[n];
}

// A state is decoded as the model-9/10 line's when its identifier begins
// "QOR" and its mode is a real one.
bool IsQorState(const Q9Types::Q9StateRecord& s) { return std::strncmp(s.StateId, "QOR", 3) == 0 && s.Mode < 3; }

std::string Number(int32_t n) { return std::to_string(n); }

// The texts and numbers of one state, as the rows show them.
struct Fields {
  // Both arrays are indexed by position less 756, so they take positions 756 to 1023; row 849, for
  // example, is element 93. A position outside that range must not be passed.
  std::string text[1024 - 756];
  double value[1024 - 756] = {};
  std::string& Text(int32_t p) { return text[p - 756]; }
  double& Value(int32_t p) { return value[p - 756]; }
};

// Fills every row except the four lock-in rows. The trace may be nil; window chooses between the
// wording of the window's rows and that of the text output.
void DecodeState(const Q9Types::Q9StateRecord& s, const Vivero::TraceRecord* trace, bool window, Fields& f) {
  char name[32] = {};
  Q9Base::GetName(s.AmplKind, name);
  std::string amplifier = name;
  // The board is stored counting from 0 and shown counting from 1: board 0 of 3 with selector 2
  // adds "/3-1/2" to the name.
  if (s.AmplKind >= 2) {
    if (s.IsQor9N) {
      amplifier += '/';
      amplifier += Number(s.BoardCount);
      amplifier += '-';
      amplifier += Number(s.Board + 1);
    }
    if (s.Selector != 0) {
      amplifier += '/';
      amplifier += Number(s.Selector);
    }
  }
  f.Text(756) = amplifier;
  bool cc = s.Mode == Q9Types::kCurrentClamp;
  // A trace's own recording mode takes precedence over the state's mode for the clamp name, but
  // test mode is named whatever the trace says.
  if (trace != nullptr) cc = trace->RecordingMode == Amplifier::kCClamp;
  f.Text(759) = s.Mode == Q9Types::kTestMode ? "Test-Mode" : cc ? "C-Clamp" : "V-Clamp";
  // The holding value goes by the state's mode alone, as its title letter and unit do, so that
  // value, title and unit agree even where the trace names another clamp.
  const bool ccState = s.Mode == Q9Types::kCurrentClamp;
  f.Value(762) = ccState ? s.CCIHold : (s.InvertCurrent ? -s.VHold : s.VHold);
  // From volts per ampere to the row's V/pA: 1e10 becomes 0.01.
  f.Value(765) = s.CurrentGain * 1e-12;
  f.Value(768) = s.StimScale;
  f.Text(774) = Pick(s.Filter1, {"Bessel-100kHz", "Bessel-30kHz", "Bessel-10kHz",
                                 s.BoardVersion == 'Y' ? "Bessel-15Hz" : "HQ-30kHz"});
  // Responses 3 and 4 are the two "V_" names of the list below; for them the filter's bandwidth is
  // the one kept for the voltage monitor.
  f.Value(777) = s.Filter2Response == 3 || s.Filter2Response == 4 ? s.VmonBandwidth : s.ImonBandwidth;
  f.Text(780) = Pick(s.Filter2Response, {"Bessel", "Butterworth", "Bypass", "V_Bessel", "V_Butterworth"});
  f.Value(783) = s.StimFilterFrequency;
  f.Value(786) = s.CFast1 + s.CFast2;
  f.Value(789) = Q9Panel::GetCFastTauReal(s.CFast1, s.CFast2, s.CFastTau);
  f.Text(843) = s.CFastHigh ? "Extended" : "Normal";
  f.Text(795) = Pick(s.CSlowRange, {"CSlowOff", "CSlow30", "CSlow100", "CSlow1000"});
  f.Value(792) = s.CSlow;
  // The record keeps a conductance and the row shows a resistance: 5e-8 S becomes 2e7. Zero or
  // less shows 0, which avoids a division by zero.
  f.Value(798) = s.GSeries > 0 ? 1 / s.GSeries : 0;
  // A second C-slow that is not being subtracted shows as 0, whatever values the record still
  // holds.
  f.Value(864) = s.SubtractCSlow2 ? s.CSlow2 : 0;
  f.Value(867) = s.SubtractCSlow2 ? s.RSeries2 : 0;
  f.Value(801) = s.RsFraction * 100;
  f.Value(804) = s.RsTau;
  f.Value(807) = s.GLeak;
  f.Value(810) = s.VLiquidJunction;
  f.Value(813) = s.VpOffset;
  f.Text(816) = Pick(s.CCGain, {"0.1pA/mV", "1.0pA/mV", "10.0pA/mV", "100.0pA/mV"});
  f.Text(819) = Pick(s.CCTrackTau, {"LFVC_Off", "LFVC_1", "LFVC_3", "LFVC_10", "LFVC_30", "LFVC_100"});
  f.Value(822) = s.CCTrackHold;
  f.Text(825) = s.CCSpeed != 0 ? "CC-fast" : "CC-slow";
  // The text output's words name their row themselves, so they can be read in a line without
  // titles.
  if (window) {
    f.Text(831) = s.CFastStatus == 1 ? "success" : s.CFastStatus == 2 ? "failed" : "undefined";
    f.Text(834) = s.CSlowStatus == 1 ? "success" : s.CSlowStatus == 2 ? "failed" : "undefined";
  } else {
    f.Text(831) = s.CFastStatus == 1 ? "AutoCFast-ok" : s.CFastStatus == 2 ? "AutoCFast-err" : "AutoCFast-???";
    f.Text(834) = s.CSlowStatus == 1 ? "AutoCSlow-ok" : s.CSlowStatus == 2 ? "AutoCSlow-err" : "AutoCSlow-???";
  }
  f.Text(837) = s.VrefX2 ? (s.VmonX100 ? "20x" : "2x") : (s.VmonX100 ? "100x" : "10x");
  f.Text(861) = s.VrefX2 ? "5x" : "10x";
  f.Text(846).assign(1, s.BathSense ? '3' : '2');
  // The zeroed buffer supplies the ending zero when the date fills its whole field, so it must
  // stay longer than the field. The serial number below is handled in the same way. An empty date
  // is "n.a." in the window but an empty text in the output.
  char date[17] = {};
  std::memcpy(date, s.CalibrationDate, sizeof s.CalibrationDate);
  f.Text(840) = date[0] == 0 && window ? "n.a." : date;
  char serial[9] = {};
  std::memcpy(serial, s.SerialNumber, sizeof s.SerialNumber);
  if (serial[0] == 0) {
    f.Text(858) = "n.a.";
  } else {
    f.Text(858) = serial;
    // The board version is a single character: serial "123" with version 'Y' gives "123-Y".
    if (s.BoardVersion != 0) f.Text(858) += std::string("-") + s.BoardVersion;
  }
}

void DecodeLockIn(const LockIn::LockInSeriesParams& l, Fields& f) {
  f.Value(771) = l.IntPhase;
  f.Value(855) = l.IntAttenuation;
  f.Text(852) = Pick(l.LMode, {"Off", "Sine+DC", "Piecewise_Linear", "On_Cell", "Basic"});
  f.Text(849) = Pick(l.Calibration, {"Measured", "Calculated", "Manual"});
}

// The "Amplifier" text of a state of another amplifier.
std::string OtherAmplifier(const Amplifier::AmplifierState& state) {
  // A state that is no DefState is named "QOR7"; otherwise its first eight bytes are the name,
  // ended by the ninth, zeroed byte of id.
  if (!AmplState::IsDefState(state)) return "QOR7";
  char id[9] = {};
  std::memcpy(id, state.Bytes, 8);
  return id;
}

bool IsNumberRow(int32_t position) {
  // A position that is not in the table counts as a text row.
  for (const Row& r : kRows)
    if (r.position == position) return r.unit != nullptr;
  return false;
}

void Show(int32_t position, Fields& f) {
  ShowViveroBase::ValueItem& it = ItemVector[position];
  if (IsNumberRow(position)) {
    it.Value = f.Value(position);
  } else {
    Strings::AssignStd(it.Text, f.Text(position));
  }
}

void Write(int32_t position, Fields& f) {
  if (IsNumberRow(position)) {
    ShowViveroProcs::DecodeReal(position, f.Value(position));
  } else {
    ShowViveroProcs::FillupAndConcat(position, f.Text(position), false);
  }
}

// The first letter of the holding row's title and its unit by the clamp.
void HoldingTitle(bool currentClamp) {
  // Only the first letter of the title is exchanged, in place: "V-pipette" becomes "I-pipette" and
  // back.
  ShowViveroBase::ValueItem& it = ItemVector[kVpipette];
  ShowViveroBase::Title(kVpipette)[0] = currentClamp ? 'I' : 'V';
  Strings::Assign(it.Unit, Strings::CStr::Z(currentClamp ? " A" : " V"));
}

// The rows exist also when the Parameters window was never built.
void EnsureItems() {
  // WriteState changes and writes the titles held by the items, so they must exist before it runs.
  // The places given here serve only to build them.
  if (!ItemVector[kAmplifier].Defined) {
    FillAmplItems(0, 0, 200, 0);
    FillAmplDragItems();
  }
}

const AmplTree::AmplStateRecord* FindState(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace,
                                           int32_t level) {
  if (target == nullptr) return nullptr;
  // States are counted from 1. A trace with amplifier index 2 gets state 2 at level 4, but state 1
  // at any other level; an index of 0 or less also gives state 1.
  const int32_t index = trace != nullptr && level == 4 && trace->AmplIndex > 0 ? trace->AmplIndex : 1;
  return AmplTree::GetState(target->AmplStateSeries, index);
}

}  // namespace

int32_t GetItems() { return 21; }

void FillAmplItems(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  const bool second = Setup::Settings.ShowCSlow2;
  int16_t y = y1;
  ShowViveroFill::FillTitle(kSection, "AmplifierState", "Amplifier State", x1, y);
  y = static_cast<int16_t>(y + 14);
  ShowViveroFill::FillCheckBox(925, "AmplWithTrace", "List with Traces", static_cast<int16_t>(x1 + 7), y, 230);
  int16_t x = x1;
  // Without the second C-slow rows, "V-offset" and "CC-gain" take their two places, so the first
  // column has 21 rows either way, the number GetItems returns. A row added to the first column
  // must be counted there too.
  const int32_t secondColumn = second ? 813 : 819;
  for (const Row& r : kRows) {
    if ((r.position == 864 || r.position == 867) && !second) continue;
    if (r.position == secondColumn) {
      x = x2;
      y = static_cast<int16_t>(y2 + 4);
    }
    ShowViveroFill::FillDragAndTitle(r.position, "Ampl", r.title,
                                     r.unit != nullptr ? ShowViveroBase::ItemKind::FramedNumber
                                                       : ShowViveroBase::ItemKind::FramedText,
                                     x, y);
  }
}

void FillAmplDragItems() {
  // The second C-slow rows may not have been built; undefined rows are passed over.
  for (const Row& r : kRows)
    if (r.unit != nullptr && ItemVector[r.position].Defined) ShowViveroFill::FillDragLReal(r.position, r.unit, 3, 7, 7);
}

void SetDefaultFlags() {
  for (int32_t p : {kSection, 756, 759, 762, 765, 777, 786, 792}) ShowViveroBase::SetFlag(p, true);
}

void EnableItems(bool enable) {
  for (int32_t p = kFirst; p <= kLastRow; ++p) ItemVector[p].Enabled = enable;
  // Must follow the loop, which has just set these four positions together with the rest.
  for (int32_t p : kLockInRows) ItemVector[p].Enabled = true;
}

bool AmplTarget(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, int32_t level) {
  const AmplTree::AmplStateRecord* node = FindState(target, trace, level);
  if (node == nullptr) return false;
  static Fields f;
  // The record is static and keeps the last call's contents, so it is emptied first; otherwise
  // texts of an earlier state could reappear.
  f = Fields{};
  DecodeLockIn(node->LockInParams, f);
  // Shown before the state is looked at, so the lock-in rows are up to date even when the state
  // turns out to be another amplifier's.
  for (int32_t p : kLockInRows) Show(p, f);
  Q9Types::Q9StateRecord s{};
  if (!AmplState::GetQorRecord(node->State, s) || !IsQorState(s)) {
    // Only the name and the clamp mode are replaced; the other rows keep what they held. The FALSE
    // returned makes ShowVivero::Target disable them.
    Strings::AssignStd(ItemVector[kAmplifier].Text, OtherAmplifier(node->State));
    Strings::Assign(ItemVector[kClampMode].Text,
                    Strings::CStr::Z(ShowVivero::DecodeMode(trace != nullptr ? trace->RecordingMode : 6)));
    return false;
  }
  DecodeState(s, trace, true, f);
  // The table includes the lock-in rows, so f must still hold what DecodeLockIn put there.
  for (const Row& r : kRows) Show(r.position, f);
  HoldingTitle(s.Mode == Q9Types::kCurrentClamp);
  return true;
}

bool WriteState(const Amplifier::AmplifierState& state, const Vivero::TraceRecord* trace,
                const LockIn::LockInSeriesParams* lockIn, bool withTitles) {
  EnsureItems();
  static Fields f;
  f = Fields{};
  // Titles need both the caller's wish and the section's "Titles" check box.
  const bool titles = withTitles && ShowViveroBase::Flag(kTitles);
  Q9Types::Q9StateRecord s{};
  if (AmplState::GetQorRecord(state, s) && IsQorState(s)) {
    DecodeState(s, trace, false, f);
    char* title = ShowViveroBase::Title(kVpipette);
    // The title belongs to the window's item, which may be showing a state of the other clamp. The
    // letter is changed only while the titles are written and then put back.
    const char saved = title[0];
    title[0] = s.Mode == Q9Types::kCurrentClamp ? 'I' : 'V';
    ShowViveroProcs::WriteTitles(kFirst, kLastRow, titles);
    title[0] = saved;
    for (int32_t p : kOutputOrder) Write(p, f);
  } else {
    // Only these two fields can be told for a state of another amplifier. Mode 6, used without a
    // trace, is outside DecodeMode's names and gives "-------".
    f.Text(kAmplifier) = OtherAmplifier(state);
    f.Text(kClampMode) = ShowVivero::DecodeMode(trace != nullptr ? trace->RecordingMode : 6);
    if (ShowViveroBase::Flag(kAmplifier)) {
      ShowViveroProcs::WriteTitles(kFirst, 855, titles);
      Write(kAmplifier, f);
    }
    Show(kAmplifier, f);
    Show(kClampMode, f);
    Write(kClampMode, f);
  }
  if (lockIn != nullptr) {
    DecodeLockIn(*lockIn, f);
    for (int32_t p : kLockInRows) Write(p, f);
  }
  const bool ok = ShowViveroProcs::WriteToOutput();
  // On the clipboard a line end follows each state; the result returned is still that of the write
  // before it.
  if (ShowViveroBase::WriteToClip) ShowViveroProcs::WriteLn();
  return ok;
}

bool OutputAmplState(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, bool withTitles, bool all) {
  if (target == nullptr) return false;
  if (all && AmplTree::GetSeries(target->AmplStateSeries) != nullptr) {
    bool ok = true;
    // The states are counted up from 1 until GetState finds none. WriteState stands before "&& ok"
    // so that a failed state does not keep the later ones from being written, while the failure is
    // still returned.
    for (int32_t i = 1;; ++i) {
      const AmplTree::AmplStateRecord* node = AmplTree::GetState(target->AmplStateSeries, i);
      if (node == nullptr) break;
      ok = WriteState(node->State, trace, &node->LockInParams, withTitles) && ok;
    }
    return ok;
  }
  // With all, this is reached only when the series has no list of states; the trace is then left
  // out and state 1 is asked for.
  const AmplTree::AmplStateRecord* node = FindState(target, all ? nullptr : trace, all ? 0 : 4);
  // A series listed without a stored state (a photometry histogram series,
  // a file whose amplifier file is missing) writes nothing and is no
  // failure: the listing goes on with the next record. A trace asked for
  // alone reports that it has none.
  if (node == nullptr) return all;
  return WriteState(node->State, trace, &node->LockInParams, withTitles);
}

namespace {

// The working state is packed into a general state record so that it takes the same path through
// WriteState as a stored one. The local trace only carries the recording mode that names the
// clamp, and the nil lock-in parameters leave those rows out.
void WriteWorkingState() {
  Amplifier::AmplifierState state{};
  AmplState::PutQorRecord(Q9Types::State, state);
  Vivero::TraceRecord trace{};
  trace.RecordingMode = StimBase::State.RecordingMode;
  // listed to the Notebook or the clipboard: only a file write can fail
  (void)WriteState(state, &trace, nullptr, true);
}

}  // namespace

// ListWith sets up the output, calls the writer and restores the output afterwards;
// WriteWorkingState itself chooses no destination.
void ListState() { ShowAmplifier::ListWith(&WriteWorkingState); }

void ToClipboard() { ShowAmplifier::CopyWith(&WriteWorkingState); }

void DecodeAmplIndex(const Vivero::TraceRecord* trace, char* text, int32_t capacity) {
  if (text == nullptr || capacity <= 0) return;
  // A clipped trace with amplifier index 2 gives "CLIP-2"; without a trace the text is "NoClip".
  std::string t = trace != nullptr && (trace->DataKind & 32u) != 0 ? "CLIP" : "NoClip";
  if (trace != nullptr && trace->AmplIndex != 0) {
    t += '-';
    t += Number(static_cast<uint8_t>(trace->AmplIndex));
  }
  Strings::AssignStd(Strings::Str(text, capacity), t);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  AmplState::ModuleInit();
  Q9Base::ModuleInit();
}

}  // namespace ShowQor
