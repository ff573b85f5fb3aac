// Show_Sivr: see Show_Sivr.h.
#include "replay/Show_Sivr.h"

#include <cstring>
#include <string>

#include "replay/ShowAmplifier.h"
#include "base/Strings.h"
#include "files/AmplTree.h"
#include "amplifier/control/SvStateFile.h"
#include "records/StimBase.h"
#include "replay/ShowVivero.h"
#include "replay/ShowViveroBase.h"
#include "replay/ShowViveroFill.h"
#include "replay/ShowViveroProcs.h"

namespace Show_Sivr {

namespace {

using ShowViveroBase::ItemVector;
using SvTypes::SvStateRecord;

// Turns a stored or working two-electrode amplifier state into table rows, for the Parameters
// window or for a text listing. ReadStateRecord unpacks the stored bytes, DecodeState converts the
// record into a Fields buffer indexed by item position, and Show copies a row to the window's
// items while Write appends it to the output line. The table kRows ties these steps together: it
// fixes the order, the titles and whether a row is a number or a text. The items must be defined
// before their titles are used, which WriteState ensures for itself through EnsureItems.
constexpr int32_t kFirst = 756, kLastRow = 921, kSection = 927, kTitles = 928, kAmplifier = 756, kClampMode = 759,
                  kHolding = 762;

// An empty unit is not the same as nil: "Clamp Ctrl. Gain" has "" and is still a number row.
struct Row {
  int32_t position;
  const char* title;
  const char* unit;  // nil: a text row
};

// In table order, which is also the output order.
constexpr Row kRows[] = {
    {756, "Amplifier", nullptr},         {759, "Clamp Mode", nullptr},
    {762, "V-membrane", " V"},           {765, "Gain", " V/\xB5" "A"},
    {777, "Current Filter", " Hz"},      {783, "Stim. Filter Tau", " s"},
    {786, "V-pel Offset", " V"},         {789, "V-pel Status", nullptr},
    {792, "R-pel", "\xBD"},              {795, "R-pel Status", nullptr},
    {798, "V-cel Offset", " V"},         {801, "V-cel Status", nullptr},
    {804, "R-cel", "\xBD"},              {807, "R-cel Status", nullptr},
    {810, "Clamp Ctrl. Mode", nullptr},  {813, "Clamp Ctrl. Gain", ""},
    {816, "Clamp Ctrl. Tau", " s"},      {819, "PI Clamp Ctrl. Offset", " V"},
    {822, "I-cel Offset", " V"},         {825, "V-comp Offset", " V"},
    {828, "V-comp Status", nullptr},     {831, "R-comp", "\xBD"},
    {834, "R-comp Status", nullptr},     {837, "Comp. Ctrl. Mode", nullptr},
    {843, "Comp. Ctrl. Gain", ""},       {846, "Comp. Ctrl. Tau", " s"},
    {849, "PI Comp. Ctrl. Offset", " V"}, {852, "Comp. Scale", ""},
    {855, "I-comp Offset", " V"},        {840, "Calibration Date", nullptr},
    {858, "Serial Number", nullptr},
};

// One text and one number slot per position, 268 of each, indexed by position minus 756: row 921
// would be slot 165. A position below 756 or from 1024 on lies outside the arrays. IsNumberRow
// decides which of the two slots a row uses.
struct Fields {
  std::string text[1024 - 756];
  double value[1024 - 756] = {};
  std::string& Text(int32_t p) { return text[p - 756]; }
  double& Value(int32_t p) { return value[p - 756]; }
};

// A position that is not in kRows counts as text.
bool IsNumberRow(int32_t position) {
  for (const Row& r : kRows)
    if (r.position == position) return r.unit != nullptr;
  return false;
}

// The record's character arrays may be filled to the last byte without a terminator, so the length
// comes from the array size and the text is cut at the first zero byte. Without a zero byte find
// gives npos and the whole array is kept.
std::string Fixed(const char* chars, size_t n) {
  std::string s(chars, n);
  return s.substr(0, s.find('\0'));
}

const char* Ready(bool ready) { return ready ? "ready" : "--"; }

bool VoltageClamp(const SvStateRecord& s) { return s.ClampMode == SvTypes::kVoltageClamp; }

// A stored two-electrode state: the whole identifier is "Sv_v9".
bool ReadStateRecord(const uint8_t* block, SvStateRecord& s) {
  // The comparison covers the three zero bytes too, so a longer identifier that merely begins with
  // "Sv_v9" is rejected.
  static const char kId[8] = {'S', 'v', '_', 'v', '9', 0, 0, 0};
  return block != nullptr && std::memcmp(block, kId, sizeof kId) == 0 && SvStateFile::FileToState(block, s, false);
}

// The clamp was in Tune when the state was stored: active, with the
// hardware held in its safe controller setting (Clamp clears the save mode,
// Off the active flag).
bool TuneMode(const SvStateRecord& s) { return s.SaveMode && s.Active; }

// The order sets the priority: a trace's recording mode wins over the Tune state, and that wins
// over the plain clamp mode.
std::string ClampText(const SvStateRecord& s, const Vivero::TraceRecord* trace) {
  if (trace != nullptr) return ShowVivero::DecodeMode(trace->RecordingMode);
  if (TuneMode(s)) return "Tune-Mode";
  return VoltageClamp(s) ? "V-Clamp" : "C-Clamp";
}

// The window flag affects just the calibration date: an empty one becomes "n.a." in the window and
// stays empty in a listing.
void DecodeState(const SvStateRecord& s, const Vivero::TraceRecord* trace, bool window, Fields& f) {
  f.Text(756) = Fixed(s.AmplName, sizeof s.AmplName);
  f.Text(759) = ClampText(s, trace);
  // One row serves both holding values. The callers change the title letter to match, and
  // AmplTarget the unit as well.
  f.Value(762) = VoltageClamp(s) ? s.VHold : s.IHold;
  // The gain is stored per ampere and shown per microampere: 5e6 V/A becomes 5 V/µA.
  f.Value(765) = s.IcelGain * 1e-6;
  f.Value(777) = s.IcelBandwidth;
  f.Value(783) = s.StimFilterTau;
  f.Value(786) = s.VpelOffset;
  f.Text(789) = Ready(s.VpelOffsetReady);
  f.Value(792) = s.RpelValue;
  f.Text(795) = Ready(s.RpelReady);
  f.Value(798) = s.VcelOffset;
  f.Text(801) = Ready(s.VcelOffsetReady);
  f.Value(804) = s.RcelValue;
  f.Text(807) = Ready(s.RcelReady);
  f.Text(810) = s.ClampCtrlMode == 0 ? "P" : s.ClampCtrlMode == 1 ? "PI" : "unknown";
  f.Value(813) = s.ClampCtrlGain;
  f.Value(816) = s.ClampCtrlTau;
  f.Value(819) = s.PIClampCtrlOffset;
  f.Value(822) = s.IcelOffset;
  f.Value(825) = s.VcompOffset;
  f.Text(828) = Ready(s.VcompOffsetReady);
  f.Value(831) = s.RcompValue;
  f.Text(834) = Ready(s.RcompReady);
  f.Text(837) = s.CompCtrlMode == 0 ? "OFF" : s.CompCtrlMode == 1 ? "P" : s.CompCtrlMode == 2 ? "PI" : "unknown";
  f.Value(843) = s.CompCtrlGain;
  f.Value(846) = s.CompCtrlTau;
  f.Value(849) = s.PICompCtrlOffset;
  f.Value(852) = s.CompScale;
  f.Value(855) = s.IcompOffset;
  const std::string date = Fixed(s.CalibDate, sizeof s.CalibDate);
  f.Text(840) = date.empty() && window ? "n.a." : date;
  const std::string serial = Fixed(s.SerialNumber, sizeof s.SerialNumber);
  if (serial.empty()) {
    f.Text(858) = "n.a.";
  } else {
    // The version character is a suffix: serial "123" with version 'B' reads "123-B", and a zero
    // version adds nothing.
    f.Text(858) = serial;
    if (s.Version != 0) f.Text(858) += std::string("-") + s.Version;
  }
}

// The window's counterpart of Write: it fills the item and appends nothing to the work line.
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

// A listing can be asked for before the window has laid out this section. The amplifier item
// stands for the whole table here, and the drag fields come second because FillAmplDragItems skips
// undefined items.
void EnsureItems() {
  if (!ItemVector[kAmplifier].Defined) {
    FillAmplItems(0, 0, 200, 0);
    FillAmplDragItems();
  }
}

// State 1 of the target's series; FALSE when none is stored.
bool FindState(Vivero::SeriesRecord* target, const AmplTree::AmplStateRecord*& node) {
  node = target != nullptr ? AmplTree::GetState(target->AmplStateSeries, 1) : nullptr;
  return node != nullptr;
}

}  // namespace

int32_t GetItems() { return 20; }

void FillAmplItems(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  int16_t y = y1;
  ShowViveroFill::FillTitle(kSection, "AmplifierState", "Amplifier State", x1, y);
  y = static_cast<int16_t>(y + 14);
  ShowViveroFill::FillCheckBox(925, "AmplWithTrace", "List with Traces", static_cast<int16_t>(x1 + 7), y, 230);
  int16_t x = x1;
  for (const Row& r : kRows) {
    // These two rows open the second and third column. Position 840 stands after 855 in kRows, so
    // the date heads the third column with the serial number below it. With x1 = 10 and x2 = 210
    // the third column starts at 410.
    if (r.position == 825 || r.position == 840) {
      x = r.position == 825 ? x2 : static_cast<int16_t>(2 * x2 - x1);
      y = static_cast<int16_t>(y2 + 4);
    }
    ShowViveroFill::FillDragAndTitle(r.position, "Ampl", r.title,
                                     r.unit != nullptr ? ShowViveroBase::ItemKind::FramedNumber
                                                       : ShowViveroBase::ItemKind::FramedText,
                                     x, y);
  }
}

void FillAmplDragItems() {
  for (const Row& r : kRows)
    if (r.unit != nullptr && ItemVector[r.position].Defined) ShowViveroFill::FillDragLReal(r.position, r.unit, 3, 7, 7);
}

void SetDefaultFlags() {
  for (int32_t p : {kSection, 756, 759, 762, 765, 777}) ShowViveroBase::SetFlag(p, true);
}

// Runs over the whole range of positions, including those without a row in kRows, such as 768.
void EnableItems(bool enable) {
  for (int32_t p = kFirst; p <= kLastRow; ++p) ItemVector[p].Enabled = enable;
}

// The level argument is ignored. With no stored state the items keep their contents; with an
// unreadable one just the first two are overwritten.
bool AmplTarget(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, int32_t) {
  const AmplTree::AmplStateRecord* node = nullptr;
  if (!FindState(target, node)) return false;
  SvStateRecord s{};
  if (!ReadStateRecord(node->State.Bytes, s)) {
    Strings::Assign(ItemVector[kAmplifier].Text, "--");
    Strings::Assign(ItemVector[kClampMode].Text,
                    Strings::CStr::Z(ShowVivero::DecodeMode(trace != nullptr ? trace->RecordingMode : 6)));
    return false;
  }
  static Fields f;
  // The buffer is static and keeps its contents between calls, so it is emptied before each
  // decoding.
  f = Fields{};
  DecodeState(s, trace, true, f);
  for (const Row& r : kRows) Show(r.position, f);
  ShowViveroBase::ValueItem& holding = ItemVector[kHolding];
  // Changes the title in place, "V-membrane" to "I-membrane" in current clamp, and sets the unit
  // to agree with the value DecodeState chose.
  ShowViveroBase::Title(kHolding)[0] = VoltageClamp(s) ? 'V' : 'I';
  Strings::Assign(holding.Unit, Strings::CStr::Z(VoltageClamp(s) ? " V" : " A"));
  return true;
}

// A nil state is valid and gives the "--" line with the clamp mode.
bool WriteState(const SvStateRecord* state, const Vivero::TraceRecord* trace) {
  EnsureItems();
  static Fields f;
  f = Fields{};
  const bool titles = ShowViveroBase::Flag(kTitles);
  if (state != nullptr) {
    DecodeState(*state, trace, false, f);
    char* title = ShowViveroBase::Title(kHolding);
    // The title belongs to the window's item, which may be showing another state. Its letter is
    // borrowed for the title line and put back before the values are written.
    const char saved = title[0];
    title[0] = VoltageClamp(*state) ? 'V' : 'I';
    ShowViveroProcs::WriteTitles(kFirst, kLastRow, titles);
    title[0] = saved;
    for (const Row& r : kRows) Write(r.position, f);
  } else {
    f.Text(kAmplifier) = "--";
    f.Text(kClampMode) = ShowVivero::DecodeMode(trace != nullptr ? trace->RecordingMode : 6);
    if (ShowViveroBase::Flag(kAmplifier)) {
      ShowViveroProcs::WriteTitles(kFirst, kLastRow, titles);
      Write(kAmplifier, f);
    }
    // Without a state the two window items are updated as well, whatever the write flags say.
    Show(kAmplifier, f);
    Show(kClampMode, f);
    Write(kClampMode, f);
  }
  const bool ok = ShowViveroProcs::WriteToOutput();
  // The clipboard gets an extra line end after the block; the result of the write was taken before
  // it.
  if (ShowViveroBase::WriteToClip) ShowViveroProcs::WriteLn();
  return ok;
}

bool OutputAmplState(Vivero::SeriesRecord* target, const Vivero::TraceRecord* trace, bool, bool all) {
  const AmplTree::AmplStateRecord* node = nullptr;
  // A series listed without a stored state writes nothing and is no
  // failure; a trace asked for alone reports that it has none.
  if (!FindState(target, node)) return all && target != nullptr;
  SvStateRecord s{};
  const bool sivr = ReadStateRecord(node->State.Bytes, s);
  // A stored state of another kind is passed on as nil, so it still produces a line.
  return WriteState(sivr ? &s : nullptr, trace);
}

namespace {

void WriteWorkingState() {
  // A blank trace carrying just the current recording mode makes ClampText name that mode instead
  // of the state's own flags.
  Vivero::TraceRecord trace{};
  trace.RecordingMode = StimBase::State.RecordingMode;
  // listed to the Notebook or the clipboard: only a file write can fail
  (void)WriteState(&SvTypes::State, &trace);
}

}  // namespace

void ListState() { ShowAmplifier::ListWith(&WriteWorkingState); }

void ToClipboard() { ShowAmplifier::CopyWith(&WriteWorkingState); }

void DecodeAmplIndex(Vivero::SeriesRecord* target, char* text, int32_t capacity) {
  if (text == nullptr || capacity <= 0) return;
  const AmplTree::AmplStateRecord* node = nullptr;
  SvStateRecord s{};
  // The order matters: node is valid after FindState succeeds, and s after ReadStateRecord does. A
  // failure of either reads as "No_HV".
  const bool hv = FindState(target, node) && ReadStateRecord(node->State.Bytes, s) && s.HighVoltage;
  Strings::Assign(Strings::Str(text, capacity), Strings::CStr::Z(hv ? "HV" : "No_HV"));
}

void ModuleInit() {}

}  // namespace Show_Sivr
