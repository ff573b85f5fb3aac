// ShowVivero: see ShowVivero.h.
#include "replay/ShowVivero.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "replay/ShowAmplifier.h"
#include "amplifier/control/Amplifier.h"
#include "config/SetupProcs.h"
#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/Strings.h"
#include "base/TellTaleFile.h"
#include "base/TextFile.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "lab/solutions/SolFile.h"
#include "lab/solutions/SolutionDialog.h"
#include "records/ForAll.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "replay/ShowViveroBase.h"
#include "replay/ShowViveroFill.h"
#include "replay/ShowViveroProcs.h"
#include "replay/TreeProcs.h"
#include "hooks/RunControl.h"
#include "hooks/WindowTargets.h"
#include "hooks/ExportCalls.h"
#include "export/base/ExpBase.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/TermIO.h"

namespace ShowVivero {

uint8_t TempFlagBlock[4096] = {};
ViveroRootRecord* LastRootPtr = nullptr;
GroupRecord* LastGroupPtr = nullptr;
SeriesRecord* LastSeriesPtr = nullptr;
SweepRecord* LastSweepPtr = nullptr;
TraceRecord* LastTracePtr = nullptr;
int32_t LastActivePane = 1;
bool AllowAddingSolutions = false;
int32_t TargetCalls = 0;
DialogTypes::DialogRecord Dialog;
DialogTypes::ItemVector DialogItems[ShowViveroBase::kItems + 1];

namespace {

using ShowViveroBase::Flag;
using ShowViveroBase::ItemVector;
using ShowViveroBase::kGroupBytes;
using ShowViveroBase::WriteFlags;
using ShowViveroProcs::DecodeDate;
using ShowViveroProcs::DecodeInt;
using ShowViveroProcs::DecodeReal;
using ShowViveroProcs::DecodeTime;
using ShowViveroProcs::FillupAndConcat;
using ShowViveroProcs::WriteTitles;
using ShowViveroProcs::WriteToOutput;
using ShowViveroFill::Window;

TreeDefs::TreeHandle& H() { return StimBase::State.DataFile; }
bool Quote() { return ShowViveroBase::QuoteString; }
std::string Str(const char* chars, size_t capacity) { return std::string(chars, strnlen(chars, capacity)); }
template <size_t N>
std::string Str(const char (&chars)[N]) {
  return Str(chars, N);
}
std::string Num(int32_t v) { return std::to_string(v); }

// Item values.
void SetText(int32_t n, const std::string& text) {
  Strings::AssignStd(ItemVector[n].Text, text.substr(0, 79));
}
void SetInt(int32_t n, int32_t v) { ItemVector[n].IntValue = v; }
void SetReal(int32_t n, double v) { ItemVector[n].Value = v; }
void SetUnit(int32_t n, const std::string& unit) { Strings::AssignStd(ItemVector[n].Unit, unit.substr(0, 8)); }

std::string Bits16(uint16_t word) {
  char text[24] = {};
  Decode::Set16(word, text, 16, 16);
  return text;
}

void SetPaneRange(int32_t pane, int32_t first, int32_t last, int32_t header) {
  for (int32_t i = first; i <= last + 2 && i <= ShowViveroBase::kItems; ++i)
    ItemVector[i].Pane = static_cast<int8_t>(pane);
  for (int32_t i = header; i <= header + 2; ++i) ItemVector[i].Pane = static_cast<int8_t>(pane);
}

void FillProcs() {
  for (int32_t n = ShowViveroBase::kFirstField; n <= 753; n += 3) {
    ShowViveroFill::RowFormat f{};
    if (!ShowViveroFill::FormatOf(n, f)) continue;
    if (f.Integer) ShowViveroFill::FillDragLInt(n);
    if (f.Real) ShowViveroFill::FillDragLReal(n, f.Unit, 3, 7, 7);
  }
  ShowAmplifier::FillAmplDragItems();
  SetPaneRange(1, 21, 60, 945);
  SetPaneRange(2, 63, 138, 942);
  SetPaneRange(3, 141, 249, 939);
  SetPaneRange(4, 252, 390, 936);
  SetPaneRange(5, 393, 603, 933);
  ItemVector[1].Pane = ItemVector[9].Pane = 5;
  SetPaneRange(6, 756, 921, 927);
  SetPaneRange(7, 606, 753, 930);
  for (int32_t i : {60, 66, 138, 183, 955}) ItemVector[i].AlwaysExecute = true;
  for (int32_t i = 2; i <= 7; ++i) ItemVector[i].FlagPtr = &WriteFlags[i];
  const int32_t item = WriteFlags[6] != 0 ? 6 : WriteFlags[5] != 0 ? 5 : WriteFlags[4] != 0 ? 4 : 3;
  SetActiveBlock(item);
}

void SetDefaultFlagsIn(uint8_t* group) {
  WriteFlags[0] = 1;
  for (int32_t n : {942, 939, 936, 933, 63, 75, 141, 144, 156, 159, 162, 252, 255, 267, 270, 393, 396, 414})
    group[n] = 1;
  uint8_t* saved = ShowViveroBase::FlagsPtr;
  ShowViveroBase::FlagsPtr = group;
  ShowAmplifier::SetDefaultFlags();
  ShowViveroBase::FlagsPtr = saved;
}

// The descriptor's unit and name for a user or Aux row (the default name
// when the descriptor has none).
void AssignParamDescr(const Vivero::ParamDescr& d, const char* defaultName, int32_t position) {
  SetUnit(position, Str(d.Unit));
  const std::string name = Str(d.Name);
  SetText(position + 1, name.empty() ? defaultName : name);
}

void ShowRoot(ViveroRootRecord* root) {
  SetText(21, ShowViveroProcs::TimeToDate(root->StartTime));
  SetInt(24, Tree::Entries(root));
  SetText(27, Str(root->VersionName));
  SetText(60, Str(root->RootText));
}

void ShowGroup(GroupRecord* g, std::string& id) {
  id = "_" + Num(g->GroupCount);
  SetText(63, "GROUP" + id);
  SetText(66, Str(g->Label));
  SetInt(69, g->GroupCount);
  SetInt(72, Tree::Entries(g));
  SetInt(75, g->ExpNumber);
  SetText(138, Str(g->GroupText));
  SetReal(78, g->MatrixWidth);
  SetReal(81, g->MatrixHeight);
}

constexpr int32_t kAuxPositions[6] = {168, 171, 174, 177, 180, 189};

void ShowSeries(SeriesRecord* s, std::string& id) {
  id += "_" + Num(s->SeriesCount);
  SetText(141, "SERIES" + id);
  SetText(144, Str(s->Label));
  SetInt(147, s->SeriesCount);
  SetInt(150, Tree::Entries(s));
  SetInt(153, s->NumberSweeps);
  SetText(156, Str(s->UserName));
  SetText(159, ShowViveroProcs::TimeToDate(s->Time));
  SetText(162, ShowViveroProcs::TimeText(s->Time, true));
  SetText(165, ShowViveroProcs::TimeText(GetSeriesTimer(s), true));
  for (int32_t i = 0; i < 6; ++i) SetReal(kAuxPositions[i], s->AuxValues[i]);
  SetText(186, Str(s->Method));
  SetText(183, Str(s->Comment));
  static const char* const kUser[10] = {"User1", "User2", "User3", "User4", "User5",
                                        "User6", "User7", "User8", "User9", "User10"};
  static const char* const kAux[6] = {"Aux1", "Aux2", "Aux3", "Aux4", "Aux5", "Aux6"};
  for (int32_t i = 0; i < 10; ++i) AssignParamDescr(s->UserParams[i], kUser[i], 282 + 3 * i);
  for (int32_t i = 0; i < 6; ++i) AssignParamDescr(s->AuxParams[i], kAux[i], kAuxPositions[i]);
}

void ShowSweep(SweepRecord* w, std::string& id) {
  id += "_" + Num(w->SweepCount);
  SetText(252, "SWEEP" + id);
  SetText(255, Str(w->Label));
  SetInt(258, w->SweepCount);
  SetInt(261, Tree::Entries(w));
  SetInt(264, w->StimIndex);
  SetText(267, ShowViveroProcs::TimeText(w->Time, true));
  SetText(270, ShowViveroProcs::TimeText(w->Timer, true));
  SetReal(273, w->Temperature);
  for (int32_t i = 0; i < 10; ++i) SetReal(282 + 3 * i, w->UserValues[i]);
  SetReal(279, w->RmsNoise);
  SetReal(276, w->PipettePressure);
  SetText(315, Bits16(w->DigitalIn));
  SetText(312, Bits16(w->DigitalOut));
}

void SetSolutions(TraceRecord* t) {
  SetInt(489, t->IntSolution);
  SetInt(495, t->ExtSolution);
  SetReal(492, ShowViveroProcs::SolutionValue(t, true));
  SetReal(498, ShowViveroProcs::SolutionValue(t, false));
  SetText(489, ShowViveroProcs::SolutionToText(t, true));
  SetText(495, ShowViveroProcs::SolutionToText(t, false));
}

void ShowTrace(SeriesRecord* series, TraceRecord* t, std::string& id) {
  id += "_" + Num(t->TraceCount);
  SetText(393, "TRACE" + id);
  SetText(396, Str(t->Label));
  SetInt(399, t->TraceCount);
  SetInt(402, t->DataPoints);
  SetInt(405, t->AverageCount);
  SetInt(408, t->LeakCount);
  SetInt(411, t->LeakTraces);
  std::string offset = Num(t->DataOffset);
  if (t->InTempFile) offset += "-temp";
  SetText(504, offset);
  SetText(417, DecodeMode(t->RecordingMode));
  char ampl[32] = {};
  ShowAmplifier::DecodeAmplIndex(series, t, ampl, sizeof ampl);
  SetText(420, ampl);
  SetText(414, ShowViveroProcs::DecodeDataKind(t));
  SetText(423, DecodeDataFormat(t->DataFormat));
  SetReal(426, t->DataFactor);
  SetReal(429, t->TimeOffset);
  SetText(435, Str(t->YUnit));
  SetText(438, Str(t->XUnit));
  SetReal(441, t->XInterval);
  SetReal(444, t->XStart);
  SetReal(450, t->YOffset);
  SetReal(447, t->YRange);
  SetReal(453, t->YMin);
  SetReal(456, t->YMax);
  SetReal(432, t->ZeroOffset);
  SetReal(459, t->Bandwidth);
  SetInt(501, t->DAChannel);
  SetInt(486, t->SourceChannel);
  SetReal(507, t->Holding);
  SetReal(462, t->PipetteResistance);
  SetReal(465, t->CellPotential);
  SetReal(468, t->SealResistance);
  SetReal(471, t->CSlow);
  SetReal(474, GSeriesToValue(t->GSeries));
  SetReal(477, t->RsValue);
  SetReal(480, t->LeakComp);
  SetReal(483, t->MConductance);
  SetReal(510, t->XPosition);
  SetReal(513, t->YPosition);
  SetReal(516, t->ZPosition);
  for (int32_t n : {432, 447, 450, 453, 456}) SetUnit(n, Str(t->YUnit));
  for (int32_t n : {429, 441, 444}) SetUnit(n, Str(t->XUnit));
  SetUnit(507, t->RecordingMode == 4 ? "A" : "V");
  SetSolutions(t);
}

// The scan block of a series (the microscope's scan record): its tag
// "SCM" says that it holds a scan. The bytes are, in the record's order,
// scan mode, scan axis, alternate flag, operation mode, regulation input
// and collision prevention; the words the matrix X and Y indices; the reals
// S1..S26 the origin, start, slopes, scan speed, stop level, line wait,
// HPGL scaling, minimum increment, CD amplitude and frequency, break
// after delta, Y (or Z) and X increment, pull-up distance, piezo step
// size, measure interval, CD distance and slope distance, and the track
// set point, slope and gain.
bool HasScan(const SeriesRecord* series) {
  return series != nullptr && Setup::Settings.SECM && std::memcmp(series->ScanParams.Code, "SCM", 3) == 0;
}

struct ScanReal {
  int32_t position;
  double SECMFiles::ScanRecord::*field;
};

using Scan = SECMFiles::ScanRecord;
// In the order of the listing.
constexpr ScanReal kScanReals1[] = {{621, &Scan::S22}, {624, &Scan::S23}, {630, &Scan::S24}, {633, &Scan::S25},
                                    {636, &Scan::S26}, {639, &Scan::S1},  {642, &Scan::S2},  {645, &Scan::S3},
                                    {693, &Scan::S4},  {696, &Scan::S5},  {699, &Scan::S6},  {648, &Scan::S7},
                                    {651, &Scan::S8},  {654, &Scan::S9},  {657, &Scan::S10}, {660, &Scan::S11},
                                    {663, &Scan::S13}};
constexpr ScanReal kScanReals2[] = {{666, &Scan::S12}, {669, &Scan::S14}, {672, &Scan::S15}, {675, &Scan::S16},
                                    {681, &Scan::S18}, {678, &Scan::S17}, {684, &Scan::S19}, {687, &Scan::S20},
                                    {690, &Scan::S21}};

void ShowMirelt(SeriesRecord* series) {
  if (!HasScan(series)) {
    SetText(606, DecodeScanMode(series != nullptr ? series->ScanParams.ScanMode : 0));
    return;
  }
  const Scan& scan = series->ScanParams;
  SetText(606, DecodeScanMode(scan.ScanMode));
  SetText(609, ShowViveroProcs::DecodeYesNo(scan.Byte6 != 0));
  SetText(612, DecodeScanAxis(scan.Byte5));
  SetText(615, DecodeOperationMode(scan.Byte7));
  SetText(618, DecodeRegulationInput(scan.Byte196));
  SetText(627, ShowViveroProcs::DecodeYesNo(scan.Byte197 != 0));
  for (const ScanReal& r : kScanReals1) SetReal(r.position, scan.*r.field);
  for (const ScanReal& r : kScanReals2) SetReal(r.position, scan.*r.field);
  SetInt(702, scan.Word1);
  SetInt(705, scan.Word2);
  // Depth scans step in Z; spectra scan frequencies.
  Strings::Assign(ItemVector[679].Text, scan.ScanMode == 3 ? "Z Increment" : "Y Increment");
  SetUnit(654, std::string(DecodeScanMode(scan.ScanMode)) == "SF-Spectra" ? " Hz/s" : " m/s");
}

void Colour(int32_t item, const Setup::RGB& c) {
  ItemVector[item].Colour[0] = c.red;
  ItemVector[item].Colour[1] = c.green;
  ItemVector[item].Colour[2] = c.blue;
}

// Level walk of the Notebook and file listings.
bool MarkedOk(const void* node) { return !StimBase::State.OnlyMarked || Tree::GetMark(node); }

// The amplifier state of a trace in a listing: a trace whose series has no
// state stored writes none and the listing goes on; only a failed write to
// the export file ends it.
bool TraceAmplState(SeriesRecord* s, TraceRecord* t, bool titles) {
  if (ShowAmplifier::OutputAmplState(s, t, titles, false)) return true;
  return !ShowViveroBase::WriteToFile || ExpBase::WritingOK;
}

bool WriteTrace(GroupRecord* g, SeriesRecord* s, SweepRecord* w, TraceRecord* t, void*) {
  if (!MarkedOk(t)) return true;
  const bool first = Tree::Get(w, 1) == t;
  WriteTitles(393, 603, Flag(933) && Flag(934) && first);
  if (!OutputTrace(g, s, w, t)) return false;
  return !Flag(924) || TraceAmplState(s, t, first);
}

bool WriteSweep(GroupRecord* g, SeriesRecord* s, SweepRecord* w, void*) {
  if (MarkedOk(w)) {
    WriteTitles(252, 390, Flag(936) && Flag(937) && Tree::Get(s, 1) == w);
    if (!OutputSweep(g, s, w)) return false;
  }
  return ForAll::InSweep(g, s, w, &WriteTrace, nullptr, false);
}

bool WriteSeries(GroupRecord* g, SeriesRecord* s, void*) {
  if (MarkedOk(s)) {
    WriteTitles(141, 249, Flag(939) && Flag(940));
    if (!OutputSeries(g, s)) return false;
    if (Flag(927) && !ShowAmplifier::OutputAmplState(s, nullptr, true, true)) return false;
    if (Flag(753) && !OutputSecm(s, true)) return false;
  }
  return ForAll::InSeries(g, s, &WriteSweep, nullptr);
}

bool WriteGroup(GroupRecord* g, void*) {
  if (MarkedOk(g)) {
    WriteTitles(63, 138, Flag(942) && Flag(943));
    if (!OutputGroup(g)) return false;
  }
  return ForAll::InGroup(g, &WriteSeries, nullptr);
}

bool WriteRoot(ViveroRootRecord* root) {
  if (MarkedOk(root)) {
    WriteTitles(21, 60, Flag(945) && Flag(946));
    if (!OutputRoot(root)) return false;
  }
  return ForAll::InRoot(root, &WriteGroup, nullptr);
}

// The clipboard copies write only the record itself and an empty line.
template <typename Output>
bool ClipRecord(int32_t header, int32_t first, int32_t last, Output output) {
  WriteTitles(first, last, Flag(header) && Flag(header + 1));
  const bool ok = output();
  ShowViveroProcs::WriteLn();
  return ok;
}

// One level's record for the clipboard copy of a level pane: its level
// flag is on for the call.
template <typename Output>
bool ForcedLevel(int32_t header, Output output) {
  uint8_t& flag = ShowViveroBase::FlagsPtr[header];
  const uint8_t saved = flag;
  flag = 1;
  const bool ok = output();
  flag = saved;
  return ok;
}

bool WriteClipboard() {
  TreeDefs::TreeHandle& h = H();
  auto root = [&h] { return ClipRecord(945, 21, 60, [&h] { return OutputRoot(h.Root); }); };
  auto group = [&h] { return ClipRecord(942, 63, 138, [&h] { return OutputGroup(h.Group); }); };
  auto series = [&h] { return ClipRecord(939, 141, 249, [&h] { return OutputSeries(h.Group, h.Series); }); };
  auto sweep = [&h] {
    return ClipRecord(936, 252, 390, [&h] { return OutputSweep(h.Group, h.Series, h.Sweep); });
  };
  auto trace = [&h] {
    return ClipRecord(933, 393, 603, [&h] { return OutputTrace(h.Group, h.Series, h.Sweep, h.Trace); });
  };
  switch (Window.ActivePane) {
    case 1: return ForcedLevel(945, root);
    case 2: return ForcedLevel(942, group);
    case 3: return ForcedLevel(939, series);
    case 4: return ForcedLevel(936, sweep);
    case 5: return ForcedLevel(933, trace);
    case 6: return ShowAmplifier::OutputAmplState(h.Series, h.Trace, true, false);
    case 7: return OutputSecm(h.Series, true);
    default:
      return root() && group() && series() && sweep() && trace() && TraceAmplState(h.Series, h.Trace, true) &&
             OutputSecm(h.Series, true);
  }
}

bool WriteByLevel() {
  TreeDefs::TreeHandle& h = H();
  switch (h.TargetLevel) {
    case 0: return WriteRoot(h.Root);
    case 1: return WriteGroup(h.Group, nullptr);
    case 2: return WriteSeries(h.Group, h.Series, nullptr);
    case 3: return WriteSweep(h.Group, h.Series, h.Sweep, nullptr);
    default: return WriteTrace(h.Group, h.Series, h.Sweep, h.Trace, nullptr);
  }
}

void Listing(bool toFile, bool marked) {
  ShowViveroBase::WriteToFile = toFile;
  ShowViveroBase::WriteToClip = false;
  StimBase::State.OnlyMarked = marked;
  StimBase::State.MarkedIteration = marked;
  DoWrite();
}

// Runs an info listing of one level in the info flag group.
template <typename Output>
void Info(int32_t levelFlag, bool changed, TraceRecord* trace, const std::function<void()>& retarget, Output output) {
  if (!Flag(levelFlag) || trace == nullptr) return;
  ShowViveroProcs::ParamOutputState saved{};
  ShowViveroProcs::PushState(saved);
  if (changed) retarget();
  ShowViveroProcs::WriteLn();
  // PushState lists to the Notebook: only a file write can fail
  (void)output();
  ShowViveroProcs::PopState(saved);
}


// ---- the window ----

void RedrawWindow(bool valuesOnly);

// What each item showed when it was last drawn: a new target redraws only
// the items whose value, text, unit, flag or enabling changed (a series
// whose parameter has another unit but the same value is drawn anew).
struct DrawnState {
  double value;
  int32_t intValue;
  uint8_t flag;
  bool enabled;
  char text[sizeof ShowViveroBase::ValueItem::Text];
  char unit[sizeof ShowViveroBase::ValueItem::Unit];
};
DrawnState Drawn[ShowViveroBase::kItems + 1];

DrawnState StateOf(int32_t i) {
  const ShowViveroBase::ValueItem& v = ItemVector[i];
  DrawnState d{};
  d.value = v.Value;
  d.intValue = v.IntValue;
  d.flag = v.FlagPtr != nullptr ? *v.FlagPtr : 0;
  d.enabled = v.Enabled;
  std::memcpy(d.text, v.Text, sizeof d.text);
  std::memcpy(d.unit, v.Unit, sizeof d.unit);
  return d;
}

// Whether item i still shows what was drawn, read from the model in place:
// the refresh of every sweep looks at all the items and copies only those
// that changed.
bool DrawnAsIs(int32_t i, const DrawnState& drawn) {
  const ShowViveroBase::ValueItem& v = ItemVector[i];
  const uint8_t flag = v.FlagPtr != nullptr ? *v.FlagPtr : 0;
  // Bytewise for the reals too: a NaN shown stays the same NaN.
  return std::memcmp(&v.Value, &drawn.value, sizeof drawn.value) == 0 && v.IntValue == drawn.intValue &&
         flag == drawn.flag && v.Enabled == drawn.enabled && std::memcmp(v.Text, drawn.text, sizeof drawn.text) == 0 &&
         std::memcmp(v.Unit, drawn.unit, sizeof drawn.unit) == 0;
}

using DialogTypes::DialogItem;

constexpr int32_t kTabs[8] = {2, 948, 949, 950, 951, 952, 953, 954};

uint8_t DialogKind(const ShowViveroBase::ValueItem& v) {
  using ShowViveroBase::ItemKind;
  switch (v.Kind) {
    case ItemKind::Button: return DialogTypes::KindButton;
    case ItemKind::Pane: return DialogTypes::KindPane;
    case ItemKind::Switch: return DialogTypes::KindSwitch;
    case ItemKind::List: return DialogTypes::KindList;
    case ItemKind::Text: return DialogTypes::KindText;
    case ItemKind::CheckBox: return DialogTypes::KindCheckBox;
    case ItemKind::FramedText:
    case ItemKind::User: return DialogTypes::KindFramedText;
    case ItemKind::FramedNumber: return DialogTypes::KindFramedNumber;
    default: return DialogTypes::KindNotKnown;
  }
}

// v times the screen factor, rounded to the nearest whole number, halves
// away from zero (std::lround's rounding, without a library call per item:
// every refresh places all the window's items).
int16_t Scaled(int32_t v) {
  const double factor = MacEnv::ScreenFactor;
  if (factor == 1.0) return static_cast<int16_t>(v);
  const double x = v * factor;
  if (!(std::fabs(x) < 2147483648.0)) return static_cast<int16_t>(std::lround(x));
  int64_t whole = static_cast<int64_t>(x);  // towards zero
  const double fraction = x - static_cast<double>(whole);  // exact
  if (fraction >= 0.5) {
    ++whole;
  } else if (fraction <= -0.5) {
    --whole;
  }
  return static_cast<int16_t>(whole);
}

// The window's item n, as DialogTypes::ItemOf gives it, read in place.
DialogItem* ItemAt(int32_t n) {
  return Dialog.items == nullptr || n < 0 || n > Dialog.lastItem ? nullptr : Dialog.items[n];
}

// The one procedure of every acting item: the item that acts decides.
void ItemAction() {
  const int32_t item = ModDialog::GetActiveItem(Dialog);
  switch (item) {
    case 1: EditTraceIntSol(); break;
    case 2: ShowCollapsedPane(); break;
    case 3:
    case 4:
    case 5:
    case 6: SetFlagBlock(item); break;
    case 9: EditTraceExtSol(); break;
    case 10:
    case 11:
    case 12:
    case 13:
      if (ModDialog::GetSelectionMode() == 3) DoCopyFlags(item - 10);
      break;
    case 15: DoTargetToNotebook(); break;
    case 16: DoMarkedToNotebook(); break;
    case 17: DoTargetToFile(); break;
    case 18: DoMarkedToFile(); break;
    case 19: DoDefaultFlags(); break;
    case 20: DoClearAllFlags(); break;
    case 60: DoRootText(); break;
    case 66: DoGroupLabel(); break;
    case 138: DoGroupText(); break;
    case 183: DoComment(); break;
    case 955:
      if (DialogItems[955] != nullptr) SwitchToWindow(DialogTypes::ValueAsByte(*DialogItems[955]));
      return;
    default:
      if (item >= 948 && item <= 954) SetPane(item);
      break;
  }
  Redraw();
}

// The window's item names must be unique and not empty: a clashing name
// gets the item's number. The places are given unscaled: opening the window
// multiplies every item by the screen factor.
void FillWindow() {
  std::set<std::string> names;
  for (int32_t i = 1; i <= ShowViveroBase::kItems; ++i) {
    const ShowViveroBase::ValueItem& v = ItemVector[i];
    const uint8_t kind = DialogKind(v);
    if (!v.Defined || kind == DialogTypes::KindNotKnown) continue;
    std::string name = Str(v.Name);
    if (name.empty() || !names.insert(name).second) {
      name = "Item" + Num(i);
      names.insert(name);
    }
    ModDialogUt::FillTextField(Dialog, i, kind, Strings::CStr::Of(name), v.Macro, Strings::CStr::Z(v.Text),
                               static_cast<int16_t>(v.Left), static_cast<int16_t>(v.Bottom),
                               static_cast<int16_t>(v.Width), static_cast<int16_t>(v.Height));
  }
}

void FillWindowLists() {
  if (DialogItems[7] != nullptr && DialogItems[7]->kind == DialogTypes::KindList) {
    ModDialogUt::CreateMenuList(Dialog, 7, "");
    for (const char* entry : ShowViveroFill::kInfoEntries) ModDialogUt::AddListItem(Dialog, 7, Strings::CStr::Z(entry));
  }
  if (DialogItems[955] != nullptr && DialogItems[955]->kind == DialogTypes::KindList)
    WindowTargets::CreateMenuList(Dialog, 955);
}

// Binds the window's items to the model's values and procedures.
void FillWindowProcs() {
  for (int32_t i = 1; i <= ShowViveroBase::kItems; ++i) {
    DialogItem* d = DialogTypes::ItemOf(Dialog, i);
    const ShowViveroBase::ValueItem& v = ItemVector[i];
    if (d == nullptr || d->kind == DialogTypes::KindNotKnown) continue;
    const bool field = i >= ShowViveroBase::kFirstField && i <= ShowViveroBase::kLastField &&
                       (i - ShowViveroBase::kFirstField) % 3 == 0;
    if (d->kind == DialogTypes::KindFramedText) {
      ModDialogUt::FillEdittextField(Dialog, i, ItemVector[i].Text, static_cast<int16_t>(sizeof v.Text - 1));
    }
    const bool acts = (i >= 1 && i <= 20) || i == 60 || i == 66 || i == 138 || i == 183 || i >= 948;
    if (acts) d->executeProc = &ItemAction;
    if (d->kind == DialogTypes::KindList || d->kind == DialogTypes::KindFramedList) {
      if (i != 7 && i != 955) d->drawProc = &DrawFramedList;
      if (i == 7) d->value = &WriteFlags[7];
      d->valueKind = DialogTypes::ValueByte;
    }
    d->executeAlways = v.AlwaysExecute;
    // The value items show; only the three free texts act on a click: a
    // click opens their editor.
    if (field && i != 60 && i != 66 && i != 138 && i != 183) d->executable = false;
    if (v.Kind == ShowViveroBase::ItemKind::User) d->executable = true;
  }
}

void DrawWithWholeUnit(int32_t item) {
  if (item >= 1 && item <= ShowViveroBase::kItems)
    ModDialogIcons::FrameNumberWithUnit(item, Strings::CStr::Z(ItemVector[item].Unit));
}

// Strings::Assign of a model text to an item's, left out when it would
// change nothing (the item holds the same characters, ended at the same
// place): a refresh assigns the captions of all the items.
template <size_t N>
void AssignText(char (&to)[N], const char* from) {
  for (size_t k = 0; k < N && to[k] == from[k]; ++k) {
    if (to[k] == 0) return;
  }
  Strings::Assign(Strings::Str(to), Strings::CStr::Z(from));
}

// Whether the unit fills the item's unit field (eight characters or more).
bool FillsUnitField(const char* unit) {
  for (size_t k = 0; k < sizeof DialogTypes::DialogItem::unit; ++k) {
    if (unit[k] == 0) return false;
  }
  return true;
}

// TRUE when the item appeared, went or moved: what it left must be erased.
bool SyncItem(int32_t i) {
  DialogItem* d = ItemAt(i);
  const ShowViveroBase::ValueItem& v = ItemVector[i];
  if (d == nullptr || d->kind == DialogTypes::KindNotKnown) return false;
  const int32_t pane = Window.ActivePane;
  const bool wasVisible = d->visible;
  const DialogTypes::Rect wasAt = d->rect;
  d->visible = v.Defined && v.Visible && (pane <= 0 || v.Pane == 0 || v.Pane == pane);
  d->enabled = v.Enabled;
  d->style = v.Bold ? 1 : 0;
  if (v.OwnBackground) d->backColor = DialogTypes::RGBColor{v.Background[0], v.Background[1], v.Background[2]};
  // The place: the model moves rows between the panes and the collapsed view.
  const int16_t top = Scaled(v.Bottom - v.Height), left = Scaled(v.Left);
  if (top != d->rect.top || left != d->rect.left)
    ModDialogUt::RepositionItem(Dialog, i, static_cast<int16_t>(left - d->rect.left),
                                static_cast<int16_t>(top - d->rect.top));
  d->rect.right = static_cast<int16_t>(d->rect.left + Scaled(v.Width));
  d->rect.bottom = static_cast<int16_t>(d->rect.top + Scaled(v.Height));
  switch (d->kind) {
    case DialogTypes::KindCheckBox:
    case DialogTypes::KindSwitch:
      // The collapsed view shows its headers and titles as captions only.
      if (d->kind == DialogTypes::KindCheckBox)
        d->drawProc = v.TextOnly ? &ModDialogIcons::TextOnly : &ModDialogIcons::CheckBox;
      if (v.FlagPtr != nullptr) {
        d->value = v.FlagPtr;
        d->valueKind = DialogTypes::ValueByte;
      }
      AssignText(d->text, v.Text);
      break;
    case DialogTypes::KindButton:
    case DialogTypes::KindPane: AssignText(d->text, v.Text); break;
    case DialogTypes::KindText:
      AssignText(d->text, v.Text);
      d->alignment = v.Centred ? 1 : v.RightJustified ? 2 : 0;
      break;
    case DialogTypes::KindFramedText: d->alignment = v.Centred ? 1 : v.RightJustified ? 2 : 0; break;
    case DialogTypes::KindFramedNumber:
      if (v.IsInteger) {
        d->value = &ItemVector[i].IntValue;
        d->valueKind = DialogTypes::ValueInt32;
      } else {
        d->value = &ItemVector[i].Value;
        d->valueKind = DialogTypes::ValueReal;
      }
      d->numberFormat = v.NumberFormat;
      if (v.Length > 0) d->length = v.Length;
      d->digits = v.Digits;
      AssignText(d->unit, v.Unit);
      // A unit from the records can use all eight of its characters, one
      // more than the item's unit field holds: such a unit is drawn whole
      // from the row's own text, or two units that differ only in their
      // last character would look the same.
      d->drawProc = FillsUnitField(v.Unit) ? &DrawWithWholeUnit : &ModDialogIcons::FrameNumber;
      d->alignment = v.Centred ? 1 : v.RightJustified ? 2 : 0;
      break;
    default: break;
  }
  return d->visible != wasVisible ||
         (d->visible && (d->rect.top != wasAt.top || d->rect.left != wasAt.left || d->rect.bottom != wasAt.bottom ||
                         d->rect.right != wasAt.right));
}

void WindowActivated() {
  if (Dialog.open) Window.Shown = Dialog.visible;
  Activate();
  Redraw();
}

bool WindowClosed(int32_t) {
  ModDialog::Hide(Dialog);
  return HideDialog();
}

bool WindowBroadcast(int32_t code) {
  // always TRUE: the broadcast is answered
  (void)BroadcastCall(code);
  return true;
}

bool WindowMayExecute(int32_t item) { return !CheckModification(item); }

bool OpenWindow() {
  const Setup::SettingsRecord& s = Setup::Settings;
  ModDialogUt::ClearRecord(Dialog);
  // Place and size unscaled, as the configuration keeps them: opening the
  // window scales them to the screen.
  if (!ModDialogUt::InitializeRecord(Dialog, DialogItems, false, true, "Parameters", "Parameters", s.DialogFont,
                                     s.DialogFontSize, static_cast<int16_t>(ShowViveroBase::kItems),
                                     static_cast<int16_t>(Window.Left), static_cast<int16_t>(Window.Top + Window.Height),
                                     static_cast<int16_t>(Window.Width), static_cast<int16_t>(Window.Height),
                                     0)) {
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 2, &FillWindow, &FillWindowLists, false, true, false, false, false, "P")) {
    return false;
  }
  FillWindowProcs();
  // The tabs: the collapsed view owns no pane (every item is its own
  // judge), the level tabs panes 1..7; the active tab stands open on a line
  // that runs along the window under the others.
  for (int32_t tab : kTabs) {
    if (DialogItems[tab] == nullptr || DialogItems[tab]->kind != DialogTypes::KindPane) continue;
    ModDialogUt::FillPaneRect(Dialog, tab, -1, Scaled(ShowViveroFill::DialogWidth), 0);
    ModDialogUt::SetPaneOwner(Dialog, static_cast<int16_t>(ShowViveroFill::PaneOfTab(tab)), tab);
  }
  ModDialog::SetProcs(Dialog, Dialog.helpProc, Dialog.itemProc, &WindowActivated, Dialog.deactivateProc,
                      Dialog.beforeFilter, Dialog.notProcessedFilter, Dialog.afterFilter, Dialog.updateProc,
                      &WindowClosed, &WindowBroadcast, &WindowMayExecute);
  return true;
}
}  // namespace

void InitModule() {
  ShowViveroBase::FlagsPtr = WriteFlags;
  ShowViveroBase::PasteBuffer = nullptr;
  LastRootPtr = nullptr;
  LastGroupPtr = nullptr;
  LastSeriesPtr = nullptr;
  LastSweepPtr = nullptr;
  LastTracePtr = nullptr;
  ShowViveroBase::QuoteString = true;
  ShowViveroBase::WriteToFile = false;
  ShowViveroBase::WriteToClip = false;
  ShowViveroBase::MinStringLength = 16;
  LastActivePane = 1;
  AllowAddingSolutions = false;
  TargetCalls = 0;
  ShowViveroBase::ClearItems();
  Window = ShowViveroFill::WindowRecord{};
  ModDialogUt::ClearRecord(Dialog);
  std::memset(WriteFlags, 0, sizeof WriteFlags);
}

bool Initialize() {
  if (Window.SetUp) return true;
  // A marker file in force is said on the Notebook, as every marker is.
  AllowAddingSolutions = TellTaleFile::Exists("AllowAddingSolutions.On");
  if (WriteFlags[0] == 0) SetDefaultFlags();
  ShowViveroFill::GetDialogSize();
  ShowViveroBase::ClearItems();
  Window = ShowViveroFill::WindowRecord{true,
                                        false,
                                        Setup::Settings.ShowParamTop,
                                        Setup::Settings.ShowParamLeft,
                                        ShowViveroFill::DialogWidth,
                                        ShowViveroFill::DialogHeight,
                                        -1,
                                        0};
  ShowViveroFill::FillDialog();
  ShowViveroFill::CreateLists();
  FillProcs();
  ItemVector[1].Visible = false;
  ItemVector[9].Visible = false;
  if (WriteFlags[2] != 0) {
    ShowViveroFill::ShowPaneItems(2, true, true);
  } else {
    ShowViveroFill::ShowPaneItems(950, true, false);
  }
  if (!OpenWindow()) {
    ModDialog::Shutdown(Dialog);
    Window = ShowViveroFill::WindowRecord{};
    Alert::OK("ShowVivero: could not initialize");
    return false;
  }
  if (Setup::Settings.ShowParamShow) {
    Window.Shown = true;
    (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
  }
  ModDialog::StoreAndAlert(Dialog, "Parameters");
  Redraw();
  return true;
}

void Shutdown() {
  ModDialog::Shutdown(Dialog);
  ModDialogUt::ClearRecord(Dialog);
  Window = ShowViveroFill::WindowRecord{};
}

void FollowAmplifier() {
  if (ShowAmplifier::ItemsFitAmplifier()) return;
  if (!Window.SetUp) {
    for (int32_t i = ShowViveroBase::kFirstAmplItem; i <= ShowViveroBase::kLastAmplItem; ++i)
      ItemVector[i] = ShowViveroBase::ValueItem{};
    return;
  }
  // The place and the shown state as the configuration keeps them, so that
  // the window made again opens there.
  Setup::SettingsRecord& s = Setup::Settings;
  const bool shown = Window.Shown && Dialog.open && Dialog.visible;
  const int32_t tab = Window.ActiveTab;
  // Captured unscaled, as the file keeps it; the window made again scales
  // it to the screen once.
  if (Dialog.open)
    SetupProcs::ScaleDialogPos(&Dialog, true, &s.ShowParamLeft, &s.ShowParamTop, nullptr, nullptr, nullptr);
  const bool showSetting = s.ShowParamShow;
  s.ShowParamShow = false;  // made hidden: it keeps its place among the windows
  Shutdown();
  const bool made = Initialize();
  s.ShowParamShow = showSetting;
  if (!made) return;
  if (tab != 2 && tab != Window.ActiveTab && ShowViveroFill::PaneOfTab(tab) > 0) {
    SetPane(tab);
    Window.Shown = false;  // a pane switch counts the window as shown
  }
  if (!shown) return;
  Window.Shown = true;
  ModDialog::Show(Dialog);
  const TreeDefs::TreeHandle& h = H();
  Target(h.Root, h.Group, h.Series, h.Sweep, h.Trace, h.TargetLevel);
}

void Redraw() { RedrawWindow(false); }

namespace {
// valuesOnly: a new target changed the values, not the items (the refresh
// of every replayed or acquired sweep).
void RedrawWindow(bool valuesOnly) {
  if (!Dialog.open) return;
  bool moved = false;
  // The shown items whose value, flag or enabling changed, noted while each
  // item is at hand: the steps after the walk move no item and change no
  // value, so these are the items to redraw when nothing moved.
  int16_t changed[ShowViveroBase::kItems];
  int32_t changes = 0;
  for (int32_t i = 1; i <= ShowViveroBase::kItems; ++i) {
    moved = SyncItem(i) || moved;
    const DialogItem* d = ItemAt(i);
    if (d != nullptr && d->visible && !DrawnAsIs(i, Drawn[i])) changed[changes++] = static_cast<int16_t>(i);
  }
  // The window's open tab follows the model's pane.
  const int32_t pane = std::max(Window.ActivePane, 0);
  const int32_t tab = pane == 0 ? 2 : 947 + pane;
  DialogItem* tabItem = DialogTypes::ItemOf(Dialog, tab);
  if (tabItem != nullptr && tabItem->kind == DialogTypes::KindPane &&
      (Dialog.activePane != pane || DialogTypes::ValueAsByte(*tabItem) == 0)) {
    ModDialog::SetActivePane(Dialog, tab);
    moved = true;
  }
  int32_t top = 0, left = 0, height = 0, width = 0;
  ModDialog::GetWindowPos(Dialog, top, left, height, width);
  // The window keeps its place; the size is given unscaled (the framework
  // scales it).
  if (height != Scaled(Window.Height) || width != Scaled(Window.Width))
    ModDialog::SetWindowPos(Dialog, 0, 0, Window.Height, Window.Width);
  // The window shown from outside (the Windows menu, a window list) counts
  // as shown; the model's own showing brings it up. Closing hides it
  // (HideDialog).
  if (Dialog.visible) Window.Shown = true;
  if (Window.Shown && !Dialog.visible) (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
  if (!Dialog.visible) return;
  if (valuesOnly && !moved) {
    for (int32_t k = 0; k < changes; ++k) {
      const int32_t i = changed[k];
      Drawn[i] = StateOf(i);
      ModDialog::UpdateItem(Dialog, i);
    }
    return;
  }
  for (int32_t i = 1; i <= ShowViveroBase::kItems; ++i) Drawn[i] = StateOf(i);
  if (moved) ModDialog::Clear(Dialog);
  ModDialog::Update(Dialog);
}
}  // namespace

void DrawFramedList(int32_t item) {
  ModDialogIcons::GetPopupText(item);
  ModDialog::DrawNewText(item, 0);
  ModDialogIcons::SimpleFrame(item);
}

void BringToFront() {
  if (!Dialog.open) return;
  Window.Shown = true;
  (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
  Redraw();
}

bool ProcessSettings(bool toDisk) {
  if (toDisk || Setup::LayoutVersion(Setup::Settings.Header) > 933) {
    TextFile::ProcessByteArray("WriteFlags", WriteFlags, ShowViveroBase::kFlagBytes);
    return TextFile::ErrorNumber == 0;
  }
  // Older files: four groups of 512 bytes, converted run by run; the bytes
  // no run covers keep their values.
  std::memset(TempFlagBlock, 0, sizeof TempFlagBlock);
  const int32_t missing = TextFile::ID_NotFound;
  TextFile::ProcessByteArray("WriteFlags", TempFlagBlock, ShowViveroBase::kFlagBytes);
  if (TextFile::ErrorNumber != 0) return false;
  if (TextFile::ID_NotFound > missing) return true;
  struct Run {
    int32_t from, to, length;
  };
  static constexpr Run kRuns[] = {{0, 0, 21},      {21, 21, 15},     {36, 63, 24},   {60, 141, 45},
                                  {105, 252, 57}, {162, 393, 111}, {273, 756, 105}, {378, 924, 27}};
  const bool exactly933 = Setup::LayoutVersion(Setup::Settings.Header) == 933;
  for (int32_t g = 0; g < 4; ++g) {
    for (const Run& r : kRuns)
      std::memcpy(WriteFlags + g * kGroupBytes + r.to, TempFlagBlock + g * 512 + r.from, static_cast<size_t>(r.length));
    if (exactly933) std::memcpy(WriteFlags + g * kGroupBytes + 189, TempFlagBlock + g * 512 + 406, 30);
  }
  return true;
}

void Target(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
            TraceRecord* trace, int32_t level) {
  ++TargetCalls;
  if (!Window.SetUp) return;
  if (level >= 0 && !Window.Shown) return;
  LastRootPtr = root;
  LastGroupPtr = group;
  LastSeriesPtr = series;
  LastSweepPtr = sweep;
  LastTracePtr = trace;
  if (trace == nullptr) {
    if (!ItemVector[21].Enabled) return;
    for (int32_t n = ShowViveroBase::kFirstField; n <= ShowViveroBase::kLastField; n += 3) {
      ItemVector[n].Enabled = false;
      ItemVector[n].Value = 0;
      ItemVector[n].IntValue = 0;
    }
    ShowAmplifier::EnableItems(false);
    RedrawWindow(true);
    return;
  }
  if (level >= 0) {
    static constexpr int32_t kLevelItems[5] = {945, 942, 939, 936, 933};
    for (int32_t item : kLevelItems) Colour(item, Setup::Settings.HardRGB);
    if (level <= 4) Colour(kLevelItems[level], Setup::Settings.SwitchOnRGB);
  }
  if (!ItemVector[21].Enabled)
    for (int32_t n = ShowViveroBase::kFirstField; n <= ShowViveroBase::kLastField; n += 3) ItemVector[n].Enabled = true;
  std::string id;
  bool amplOk = false;
  if (root != nullptr) ShowRoot(root);
  if (group != nullptr) {
    ShowGroup(group, id);
    if (series != nullptr) {
      ShowSeries(series, id);
      if (sweep != nullptr) {
        ShowSweep(sweep, id);
        ShowTrace(series, trace, id);
        amplOk = ShowAmplifier::AmplTarget(series, trace, level);
        ShowMirelt(series);
      }
    }
  }
  if (Window.Shown) ShowAmplifier::EnableItems(amplOk);
  RedrawWindow(true);
}

void TargetReset() { Target(nullptr, nullptr, nullptr, nullptr, nullptr, 0); }

void Update() {
  Activate();
  Redraw();
}

void NewFileOpened() {
  ShowViveroFill::ShowHideEditSolItems();
  Redraw();
}

void Activate() {
  CopyToClipboard::SetCopyPasteProcs(true, &ToClipboard, false, [] {});
  const TreeDefs::TreeHandle& h = H();
  Target(h.Root, h.Group, h.Series, h.Sweep, h.Trace, h.TargetLevel);
}

bool HideDialog() {
  Window.Shown = false;
  return true;
}

bool BroadcastCall(int32_t code) {
  if (code == Amplifier::kAmplifierChanged) FollowAmplifier();
  // 5: item configuration or macro recording begins; 6: both have ended.
  // The window-switch list is out of view from the window's start (its place
  // mirrored to the left) and stays so on both: a macro recording must not
  // leave the window looking otherwise than it did before.
  if (code == 5 || code == 6) {
    ShowViveroBase::ValueItem& list = ItemVector[955];
    if (list.Left > 0) list.Left = static_cast<int16_t>(-(list.Left + list.Width));
    list.Visible = false;
    Redraw();
  }
  // 2: colours, 3: the dialog font changed; the free texts keep their own
  // colours.
  if (code == 2) ShowViveroFill::CustomColors();
  if (code >= 1 && code <= 3) {
    // always TRUE: the broadcast is answered
    (void)DialogUt::AnswerBroadcast(Dialog, code, 0, nullptr);
    Redraw();
  }
  return true;
}

bool CheckModification(int32_t item) {
  if (item < 1 || item > ShowViveroBase::kItems) return true;
  const ShowViveroBase::ValueItem& it = ItemVector[item];
  if (!it.Executable || !it.Visible || !it.Enabled) return true;
  const TreeDefs::TreeHandle& h = H();
  const bool field = item >= 21 && item < 927 && (item - 21) % 3 == 0;
  if (h.DataFileRec.isOpen && !h.Writable && field) {
    if (StimBase::State.Acquiring || StimBase::State.ProtocolRunning) {
      TermIO::WriteAlertLine("Cannot modify: still executing or acquiring... ");
      return true;
    }
    if (item == 60 || item == 138 || item == 183) return false;
    Alert::Beep();
    Alert::OK("Cannot modify: data file opened read-only.");
    return true;
  }
  if (item == 18 && StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("Cannot output: still acquiring... ");
    return true;
  }
  return false;
}

void SwitchToWindow(int32_t row) { WindowTargets::ListSwitch(row); }

void SetActiveBlock(int32_t item) {
  for (int32_t b = 3; b <= 6; ++b) WriteFlags[b] = b == item ? 1 : 0;
  AssignFlagPtr(item);
}

void AssignFlagPtr(int32_t item) {
  if (item < 3 || item > 6) return;
  uint8_t* group = WriteFlags + (item - 3) * kGroupBytes;
  ShowViveroBase::FlagsPtr = group;
  for (int32_t n = ShowViveroBase::kFirstField; n <= ShowViveroBase::kLastField; n += 3) {
    ItemVector[n + 1].FlagPtr = group + n;
    ItemVector[n + 2].FlagPtr = group + n + 1;
  }
  for (int32_t l = ShowViveroBase::kFirstLevel; l <= ShowViveroBase::kLastLevel; l += 3) {
    ItemVector[l].FlagPtr = group + l;
    ItemVector[l + 1].FlagPtr = group + l + 1;
  }
}

void SetFlagBlock(int32_t item) { SetActiveBlock(item); }

int32_t ActiveGroup() {
  for (int32_t b = 3; b <= 5; ++b)
    if (WriteFlags[b] != 0) return b - 2;
  return 4;
}

void DoCopyFlags(int32_t source) {
  const int32_t active = ActiveGroup() - 1;
  if (source < 0 || source > 3 || source == active) return;
  // Only the flags: the window state in bytes 0..20 of the active group stays.
  std::memcpy(WriteFlags + active * kGroupBytes + ShowViveroBase::kFirstField,
              WriteFlags + source * kGroupBytes + ShowViveroBase::kFirstField,
              static_cast<size_t>(kGroupBytes - ShowViveroBase::kFirstField));
}

void DoClearAllFlags() {
  std::memset(ShowViveroBase::FlagsPtr + ShowViveroBase::kFirstField, 0, 954 - ShowViveroBase::kFirstField + 1);
}

void DoDefaultFlags() {
  DoClearAllFlags();
  SetDefaultFlagsIn(ShowViveroBase::FlagsPtr);
}

void SetDefaultFlags() { SetDefaultFlagsIn(WriteFlags); }

void SetPane(int32_t item) {
  const uint8_t before = WriteFlags[2];
  WriteFlags[2] = item == 2 ? 1 : 0;
  // While the info listings use another group than "Gr.1", a pane switch
  // makes flag group 2 the active group.
  if (WriteFlags[7] != 0) SetActiveBlock(4);
  const bool shown = Window.Shown;
  Window.Shown = false;
  ShowViveroFill::ShowPaneItems(item, false, before != WriteFlags[2]);
  Window.Shown = shown || Window.SetUp;
}

void ShowCollapsedPane() {
  if (Window.ActivePane >= 1 && Window.ActivePane <= 7) {
    LastActivePane = Window.ActivePane;
    SetPane(2);
    return;
  }
  // Back to the remembered pane; the sweep pane (4) and anything unknown
  // return to the root pane.
  int32_t tab = 948;
  switch (LastActivePane) {
    case 2: tab = 949; break;
    case 3: tab = 950; break;
    case 5: tab = 952; break;
    case 6: tab = 953; break;
    case 7: tab = 954; break;
    default: break;
  }
  SetPane(tab);
}

void DoRootText() {
  if (TreeProcs::SetRootText(LastRootPtr) && LastRootPtr != nullptr) SetText(60, Str(LastRootPtr->RootText));
}

void DoGroupText() {
  if (TreeProcs::SetGroupText(LastGroupPtr) && LastGroupPtr != nullptr) SetText(138, Str(LastGroupPtr->GroupText));
}

void DoComment() {
  if (TreeProcs::SetSeriesComment(LastSeriesPtr) && LastSeriesPtr != nullptr)
    SetText(183, Str(LastSeriesPtr->Comment));
}

void DoGroupLabel() {}

void EditTraceIntSol() { EditSolution("Internal Solution", ItemVector[489].IntValue, true); }

void EditTraceExtSol() {
  const int32_t kind = StimBase::ProgramKind;
  EditSolution(kind == 2 || kind > 3 ? "Solution" : "External Solution", ItemVector[495].IntValue, false);
}

void EditSolution(const char* title, int32_t& index, bool internal) {
  const TreeDefs::TreeHandle& h = H();
  const bool mayAdd = AllowAddingSolutions && h.Writable && h.SolTree != nullptr && h.SolRoot != nullptr &&
                      LastTracePtr != nullptr && LastSeriesPtr != nullptr && LastSweepPtr != nullptr;
  if (mayAdd) {
    const std::string prompt = std::string(title) + ": new index:";
    const int32_t answer = Alert::Number(Strings::CStr::Of(prompt), index);
    if (answer != index) {
      index = answer;
      const int32_t count = LastTracePtr->TraceCount;
      for (int32_t w = Tree::GetEntry(LastSweepPtr); w <= Tree::Entries(LastSeriesPtr); ++w) {
        TraceRecord* t = nullptr;
        if (!Display::TraceCountToTrace(Tree::Get(LastSeriesPtr, w), count, t) || t == nullptr) break;
        (internal ? t->IntSolution : t->ExtSolution) = answer;
      }
      // The editor opens on the solution of that index, else on the tree's
      // first one.
      Solution::SolutionRecord* solution = nullptr;
      if (!SolFile::Locate(h.SolRoot, answer, solution) || solution == nullptr) {
        Alert::OK(Strings::CStr::Of(std::string(title) + " with index " + std::to_string(answer) + " not found."));
        solution = Tree::Entries(h.SolRoot) > 0 ? static_cast<Solution::SolutionRecord*>(Tree::Get(h.SolRoot, 1))
                                                : nullptr;
      }
      if (solution != nullptr) SolutionDialog::EditSolution(Strings::CStr::Z(title), h.SolTree, solution, false, false);
      SetSolutions(LastTracePtr);
      if (Dialog.open) ModDialog::Update(Dialog);
      return;
    }
  }
  // Otherwise the stored solution of that index is shown, read-only.
  SolFile::EditSolution(Strings::CStr::Z(title), index, true);
}

void DoTargetToNotebook() { Listing(false, false); }
void DoMarkedToNotebook() { Listing(false, true); }
void DoTargetToFile() { Listing(true, false); }
void DoMarkedToFile() { Listing(true, true); }

void ToClipboard() {
  if (CopyToClipboard::OptionCopyDialog()) return;
  ShowViveroBase::PasteBuffer = ScrapUtil::NewPasteBuffer();
  if (ShowViveroBase::PasteBuffer == nullptr) {
    TermIO::WriteAlertLine("Could not create paste buffer.");
    return;
  }
  ShowViveroProcs::ParamOutputState saved{};
  ShowViveroProcs::PushState(saved);
  ShowViveroBase::WriteToClip = true;
  StimBase::State.OnlyMarked = false;
  StimBase::State.MarkedIteration = false;
  DoWrite();
  ScrapUtil::PutPasteBuffer();
  ShowViveroProcs::PopState(saved);
}

namespace {

void WriteListing();

}  // namespace

// The marked-only and leaf-marks switches hold for this listing only: they
// are cleared however it ends (no trace, the file chooser cancelled, the
// file refused or not opened), so that no later replay, export or listing
// acts on marked records alone.
void DoWrite() {
  WriteListing();
  StimBase::State.OnlyMarked = false;
  StimBase::State.MarkedIteration = false;
}

namespace {

void WriteListing() {
  if (H().Trace == nullptr) {
    TermIO::WriteAlertLine("Cannot write: no valid selection in Tree!");
    return;
  }
  const int32_t cursor = Mouse::GetCursorShape();
  ExpBase::WritingOK = true;
  ExpBase::ClearWork();
  const bool toFile = ShowViveroBase::WriteToFile;
  if (toFile) {
    if (!ExportCalls::SelectFile("ASCII parameter file", ".asc")) return;
    // The listing replaces the whole file, and only once it is written whole.
    if (!ExpBase::OpenOutput(ExpBase::FileName)) {
      TermIO::WriteAlertLine("Problems opening ASCII file.");
      return;
    }
  }
  RunControl::StartRunning("exporting");
  const bool ok = ShowViveroBase::WriteToClip && !toFile ? WriteClipboard() : WriteByLevel();
  StimBase::State.OnlyMarked = false;
  StimBase::State.MarkedIteration = false;
  // The listing's lines are queued: the close writes the last of them.
  const bool closed = !toFile || ExpBase::CloseFile(ok);
  if (!ok || !closed) TermIO::WriteAlertLine("Problems generating Parameter Table.");
  RunControl::StopRunning();
  Mouse::SetCursorShape(cursor);
}

}  // namespace

bool OutputRoot(ViveroRootRecord* root) {
  SpinMouse();
  ExpBase::ClearWork();
  if (root != nullptr && Flag(945)) {
    DecodeDate(21, root->StartTime);
    ShowViveroProcs::DecodeEntries(24, root);
    FillupAndConcat(27, Str(root->VersionName), Quote());
    FillupAndConcat(60, Str(root->RootText), Quote());
  }
  return WriteToOutput();
}

bool OutputGroup(GroupRecord* g) {
  SpinMouse();
  ExpBase::ClearWork();
  if (g != nullptr && Flag(942)) {
    FillupAndConcat(63, "GROUP_" + Num(g->GroupCount), false);
    FillupAndConcat(66, Str(g->Label), Quote());
    DecodeInt(69, g->GroupCount);
    ShowViveroProcs::DecodeEntries(72, g);
    DecodeInt(75, g->ExpNumber);
    FillupAndConcat(138, Str(g->GroupText), Quote());
    if (Setup::Settings.SECM) {
      DecodeReal(78, g->MatrixWidth);
      DecodeReal(81, g->MatrixHeight);
    }
  }
  return WriteToOutput();
}

bool OutputSeries(GroupRecord* g, SeriesRecord* s) {
  SpinMouse();
  ExpBase::ClearWork();
  if (s != nullptr && Flag(939)) {
    const std::string header = "SERIES_" + Num(g != nullptr ? g->GroupCount : 0) + "_" + Num(s->SeriesCount);
    FillupAndConcat(141, header.substr(0, 32), false);
    FillupAndConcat(144, Str(s->Label), Quote());
    DecodeInt(147, s->SeriesCount);
    ShowViveroProcs::DecodeEntries(150, s);
    DecodeInt(153, s->NumberSweeps);
    FillupAndConcat(156, Str(s->UserName), Quote());
    DecodeDate(159, s->Time);
    DecodeTime(162, s->Time, true);
    DecodeTime(165, GetSeriesTimer(s), true);
    for (int32_t i = 0; i < 6; ++i) DecodeReal(kAuxPositions[i], s->AuxValues[i]);
    FillupAndConcat(183, Str(s->Comment), Quote());
    FillupAndConcat(186, Str(s->Method), Quote());
  }
  return WriteToOutput();
}

bool OutputSweep(GroupRecord* g, SeriesRecord* s, SweepRecord* w) {
  SpinMouse();
  ExpBase::ClearWork();
  if (w != nullptr && Flag(936)) {
    FillupAndConcat(252,
                    "SWEEP_" + Num(g != nullptr ? g->GroupCount : 0) + "_" + Num(s != nullptr ? s->SeriesCount : 0) +
                        "_" + Num(w->SweepCount),
                    false);
    FillupAndConcat(255, Str(w->Label), Quote());
    DecodeInt(258, w->SweepCount);
    ShowViveroProcs::DecodeEntries(261, w);
    DecodeInt(264, w->StimIndex);
    DecodeTime(267, w->Time, true);
    DecodeTime(270, w->Timer, true);
    DecodeReal(273, w->Temperature);
    for (int32_t i = 0; i < 10; ++i) DecodeReal(282 + 3 * i, w->UserValues[i]);
    DecodeReal(279, w->RmsNoise);
    DecodeReal(276, w->PipettePressure);
    FillupAndConcat(315, Bits16(w->DigitalIn), false);
    FillupAndConcat(312, Bits16(w->DigitalOut), false);
  }
  return WriteToOutput();
}

bool OutputTrace(GroupRecord* g, SeriesRecord* s, SweepRecord* w, TraceRecord* t) {
  SpinMouse();
  ExpBase::ClearWork();
  if (t != nullptr && Flag(933)) {
    FillupAndConcat(393,
                    "TRACE_" + Num(g != nullptr ? g->GroupCount : 0) + "_" + Num(s != nullptr ? s->SeriesCount : 0) +
                        "_" + Num(w != nullptr ? w->SweepCount : 0) + "_" + Num(t->TraceCount),
                    false);
    FillupAndConcat(396, Str(t->Label), Quote());
    DecodeInt(399, t->TraceCount);
    DecodeInt(402, t->DataPoints);
    DecodeInt(405, t->AverageCount);
    DecodeInt(408, t->LeakCount);
    DecodeInt(411, t->LeakTraces);
    if (Flag(504)) ShowViveroProcs::DecodeFileOffset(504, t->DataOffset, t->InTempFile);
    FillupAndConcat(417, DecodeMode(t->RecordingMode), false);
    char ampl[32] = {};
    ShowAmplifier::DecodeAmplIndex(s, t, ampl, sizeof ampl);
    FillupAndConcat(420, ampl, false);
    FillupAndConcat(414, ShowViveroProcs::DecodeDataKind(t), false);
    FillupAndConcat(423, DecodeDataFormat(t->DataFormat), Quote());
    DecodeReal(426, t->DataFactor);
    DecodeReal(429, t->TimeOffset);
    FillupAndConcat(435, Str(t->YUnit), Quote());
    FillupAndConcat(438, Str(t->XUnit), Quote());
    DecodeReal(441, t->XInterval);
    DecodeReal(444, t->XStart);
    DecodeReal(450, t->YOffset);
    DecodeReal(447, t->YRange);
    DecodeReal(453, t->YMin);
    DecodeReal(456, t->YMax);
    DecodeReal(432, t->ZeroOffset);
    DecodeReal(459, t->Bandwidth);
    DecodeInt(501, t->DAChannel);
    DecodeInt(486, t->SourceChannel);
    DecodeReal(507, t->Holding);
    const int32_t kind = StimBase::ProgramKind;
    if (kind == 2) {
      DecodeReal(465, t->CellPotential);
      DecodeReal(468, t->SealResistance);
    } else if (kind <= 1) {
      DecodeReal(462, t->PipetteResistance);
      DecodeReal(465, t->CellPotential);
      DecodeReal(468, t->SealResistance);
      DecodeReal(471, t->CSlow);
      DecodeReal(474, GSeriesToValue(t->GSeries));
      DecodeReal(477, t->RsValue);
      DecodeReal(480, t->LeakComp);
      DecodeReal(483, t->MConductance);
    }
    if (Setup::Settings.SECM) {
      DecodeReal(510, t->XPosition);
      DecodeReal(513, t->YPosition);
      DecodeReal(516, t->ZPosition);
    }
    ShowViveroProcs::DecodeSolution(489, t, true);
    ShowViveroProcs::DecodeSolution(495, t, false);
    ShowViveroProcs::DecodeSolValue(492, t, true);
    ShowViveroProcs::DecodeSolValue(498, t, false);
  }
  return WriteToOutput();
}

bool OutputSecm(SeriesRecord* series, bool titles) {
  if (!HasScan(series)) return true;
  const Scan& scan = series->ScanParams;
  WriteTitles(606, 753, Flag(931) && titles);
  SpinMouse();
  ExpBase::ClearWork();
  FillupAndConcat(606, DecodeScanMode(scan.ScanMode), false);
  FillupAndConcat(609, ShowViveroProcs::DecodeYesNo(scan.Byte6 != 0), false);
  FillupAndConcat(627, ShowViveroProcs::DecodeYesNo(scan.Byte197 != 0), false);
  FillupAndConcat(612, DecodeScanAxis(scan.Byte5), false);
  FillupAndConcat(615, DecodeOperationMode(scan.Byte7), false);
  FillupAndConcat(618, DecodeRegulationInput(scan.Byte196), false);
  for (const ScanReal& r : kScanReals1) DecodeReal(r.position, scan.*r.field);
  DecodeInt(702, scan.Word1);
  DecodeInt(705, scan.Word2);
  for (const ScanReal& r : kScanReals2) DecodeReal(r.position, scan.*r.field);
  return WriteToOutput();
}

void RootInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
              TraceRecord* trace) {
  Info(945, LastRootPtr != root, trace, [&] { Target(root, group, series, sweep, trace, -1); },
       [&] { return OutputRoot(root); });
}

void GroupInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
               TraceRecord* trace) {
  Info(942, LastGroupPtr != group, trace, [&] { Target(root, group, series, sweep, trace, -1); },
       [&] { return OutputGroup(group); });
}

void SeriesInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
                TraceRecord* trace) {
  Info(939, LastSeriesPtr != series, trace, [&] { Target(root, group, series, sweep, trace, -1); }, [&] {
    if (!OutputSeries(group, series)) return false;
    // the info listing goes to the Notebook: only a file write can fail
    if (Flag(927)) (void)ShowAmplifier::OutputAmplState(series, nullptr, false, true);
    // the info listing goes to the Notebook: only a file write can fail
    if (Flag(753)) (void)OutputSecm(series, false);
    return true;
  });
}

void SweepInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
               TraceRecord* trace) {
  Info(936, LastSweepPtr != sweep, trace, [&] { Target(root, group, series, sweep, trace, -1); },
       [&] { return OutputSweep(group, series, sweep); });
}

void TraceInfo(ViveroRootRecord* root, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
               TraceRecord* trace) {
  Info(933, LastTracePtr != trace, trace, [&] { Target(root, group, series, sweep, trace, -1); }, [&] {
    const bool ok = OutputTrace(group, series, sweep, trace);
    // the info listing goes to the Notebook: only a file write can fail
    if (Flag(924)) (void)ShowAmplifier::OutputAmplState(series, trace, true, false);
    return ok;
  });
}

const char* DecodeMode(int32_t mode) {
  static const char* const kModes[5] = {"In-Out", "On-Cell", "Out-Out", "Whole-Cell", "C-Clamp"};
  const int32_t kind = StimBase::ProgramKind;
  if (kind == 2) {
    if (mode == 4) return "Galvanostatic";
    return mode == 3 ? "Potentiostatic" : "-------";
  }
  if (kind >= 3) return "-------";
  return mode >= 0 && mode <= 4 ? kModes[mode] : "-------";
}

const char* DecodeDataFormat(int32_t format) {
  static const char* const k[4] = {"2-byte integer", "4-byte integer", "4-byte real", "8-byte real"};
  return format >= 0 && format <= 3 ? k[format] : "-------";
}

const char* DecodeScanMode(int32_t mode) {
  static const char* const k[18] = {"no scan",          "TipDown",     "2D-Scan",      "Depth-Scan",
                                    "3D-Scan",          "Matrix",      "Template",     "Const-Dist. 3D",
                                    "C.D. Matrix",      "unknown",     "SF-Spectra",   "PullUp",
                                    "unknown",          "Fast 3D-Scan", "Fast Matrix", "Fast C.D. 3D-Scan",
                                    "Fast C.D. Matrix", "Z-Tracking 3D"};
  return mode >= 0 && mode <= 17 ? k[mode] : "unknown";
}

const char* DecodeScanAxis(int32_t axis) {
  static const char* const k[6] = {"Time", "X", "Y", "Z", "Piezo", "SF Frequency"};
  return axis >= 0 && axis <= 5 ? k[axis] : "unknown";
}

const char* DecodeOperationMode(int32_t mode) {
  static const char* const k[5] = {"Shear Force", "Surface Track.", "DC Hopping", "Z-mod. Hopping", "SVET"};
  return mode >= 0 && mode <= 4 ? k[mode] : "unknown";
}

const char* DecodeRegulationInput(int32_t input) {
  static const char* const k[6] = {"Imon-1", "Imon-2", "Vmon-1", "Vmon-1", "SF Amplitude", "SF Phase"};
  return input >= 0 && input <= 5 ? k[input] : "unknown";
}

double GSeriesToValue(double gseries) {
  if (StimBase::ProgramKind > 1) return gseries;
  return gseries > 0 ? 1.0 / gseries : 0.0;
}

double GetSeriesTimer(SeriesRecord* series) {
  auto* first = static_cast<SweepRecord*>(Tree::Get(series, 1));
  if (first == nullptr) return 0;
  return series->Time + first->Timer - first->Time;
}

void SpinMouse() {
  const int32_t shape = Mouse::GetCursorShape();
  if ((shape >= 3000 && shape <= 3007) || (shape >= 4000 && shape <= 4007)) Mouse::SetWaitOrWatchCursor();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ShowViveroBase::ModuleInit();
  ShowViveroFill::ModuleInit();
  ShowViveroProcs::ModuleInit();
  ShowAmplifier::ModuleInit();
  InitModule();
}

}  // namespace ShowVivero
