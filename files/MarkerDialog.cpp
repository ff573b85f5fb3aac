// MarkerDialog: see MarkerDialog.h.
#include "files/MarkerDialog.h"

#include <cmath>
#include <string>

#include "base/RealTime.h"
#include "config/Setup.h"
#include "files/MarkerProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "hooks/TraceDisplayCalls.h"
#include "hooks/ReplayRoute.h"
#include "hooks/WindowTargets.h"
#include "base/Buffer.h"
#include "base/BufferText.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ScrapUtil.h"
#include "ui/windows/TermIO.h"

namespace MarkerDialog {

using namespace DialogTypes;

// Keeps one window in step with the marker tree, which it reaches by 0-based index through
// MarkerProcs. Initialize builds the items, binds their variables and actions, and ends in Reset,
// which shows the first marker and enables the add section to suit the open experiment. From then
// on the actions share OldMarkerIndex: stepping, adding and finding set it through ShowMarker,
// while editing and deleting act on whatever it points to. The text helpers do nothing while the
// window is not built, so Reset and AddMarker may be called without it.
DialogRecord Dialog{};
// Bound to the two text items in FillProcs. The items accept 79 characters, which leaves the last
// byte for the terminating zero.
char NewMarkerText[80] = {};
char OldMarkerText[80] = {};
int32_t OldMarkerIndex = -1;

namespace {

// Indexed directly by the item constants, which start at 1, hence the extra element.
ItemVector Items[kLast + 1] = {};
// Rows of the two trace lists: 0 is "Sweep", 1 the first trace entry. The row is what a marker
// stores as its value.
uint8_t NewTraceRow = 0, OldTraceRow = 0;
uint8_t SwitchEntry = 0;  // the window-switch list's choice

// The item pointers are null until the window is set up, so code that reads or writes an item's
// text asks this first.
bool Built() { return Dialog.open && Items[kOldText] != nullptr; }
TreeHandle& Handle() { return StimBase::State.DataFile; }

// Changes only the item's displayed text, not a variable bound to it. A caller that changes
// OldMarkerText therefore passes it here as well.
void SetText(int32_t item, const std::string& text) {
  if (!Built()) return;
  Strings::Assign(Items[item]->text, Strings::CStr::Of(text));
  ModDialog::UpdateItem(Dialog, item);
}

// Strips blanks at both ends and keeps those inside: "  a b " becomes "a b". Text of blanks only
// has no first non-blank and becomes empty.
void Trim(char (&text)[80]) {
  std::string t(text);
  const size_t first = t.find_first_not_of(' ');
  const size_t last = t.find_last_not_of(' ');
  t = first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
  Strings::AssignStd(text, t);
}

// The arrows and the position text "index + 1 of count".
void UpdateCounters() {
  if (!Built()) return;
  const int32_t count = MarkerProcs::GetEntries();
  Items[kPrevMarker]->enabled = OldMarkerIndex > 0;
  Items[kNextMarker]->enabled = OldMarkerIndex <= count;
  for (int32_t item : {kPrevMarker, kNextMarker}) ModDialog::UpdateItem(Dialog, item);
  // Index 2 of 5 markers reads "3 of 5"; index -1 reads "0 of 5".
  SetText(kOldMarkerIndex, std::to_string(OldMarkerIndex + 1) + " of " + std::to_string(count));
}

// The add section works only while the experiment is writable.
void UpdateEnabling() {
  if (!Built()) return;
  const bool writable = Handle().DataFileRec.isOpen && Handle().Writable;
  // Relies on the add section's items being numbered without a gap from kNewMarker (1) to kNewText
  // (7). An item given a number outside that range would not follow the writable state.
  for (int32_t item = kNewMarker; item <= kNewText; ++item) {
    Items[item]->enabled = writable;
    ModDialog::UpdateItem(Dialog, item);
  }
  UpdateCounters();
}

// Leaves OldMarkerIndex and the counters alone; a caller that needs them changed does so itself.
void ShowNoMarker() {
  Strings::Assign(OldMarkerText, "- no marker -");
  OldTraceRow = 0;
  SetText(kOldText, OldMarkerText);
  SetText(kOldTime, "");
}

std::string DateText(double time) {
  char text[32] = {};
  RealTime::ToAltDate(time, text, true, false);
  return text;
}

// The time typed for a new marker: empty now, a date (with "-" or "/") with
// an optional time of day, or a time of day of today; FALSE when the text is
// no such time (a day the month does not have, 25 o'clock, a minute 60, a
// date that is no date), which the readers would take as another time.
bool NewTime(double& time) {
  const std::string t = Built() ? Items[kNewTime]->text : "";
  // A window that is not built counts as an empty text, so the result is the present time.
  if (t.empty()) {
    time = RealTime::GetTime();
    return true;
  }
  const Strings::CStr typed = Strings::CStr::Of(t);
  // A dash or slash anywhere selects the date reader, so "14:30" is a time of day of today.
  if (t.find('-') != std::string::npos || t.find('/') != std::string::npos) {
    if (!RealTime::IsDate(typed)) return false;
    time = RealTime::FromDate(typed);
    return time > 0.0;
  }
  if (!RealTime::IsTimeOfDay(typed)) return false;
  time = RealTime::FromTime(typed);
  return true;
}

// TRUE means the user was told and the caller must stop. An experiment that is not open is refused
// the same way.
bool RefuseReadOnly() {
  if (Handle().DataFileRec.isOpen && Handle().Writable) return false;
  Alert::OK("Data file cannot be modified: It is \"read-only\".");
  return true;
}

// End of the trace in seconds after the sweep's start. Offset 0.1, start 0 and 1000 points at
// 0.001 give 1.1. A trace over another unit than "s" has no duration and counts as 0.
double TraceLength(const TraceRecord* trace) {
  if (std::string(trace->XUnit) != "s") return 0.0;
  return trace->TimeOffset + trace->XStart + trace->DataPoints * trace->XInterval;
}

// The longest trace decides; a sweep without traces, or with none over seconds, has length 0.
double SweepLength(const void* sweep) {
  double length = 0.0;
  for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
    length = std::max(length, TraceLength(static_cast<const TraceRecord*>(Tree::Get(sweep, t))));
  }
  return length;
}

// The last child of node (from the end) that started before t.
void* LastBefore(void* node, double t, double (*start)(void*)) {
  for (int32_t i = Tree::Entries(node); i >= 1; --i) {
    void* child = Tree::Get(node, i);
    // Strictly before: with starts at 10, 20 and 30, t = 25 finds the child at 20, but t = 20
    // finds the one at 10.
    if (start(child) < t) return child;
  }
  return nullptr;
}
// A group has no time of its own here, so its first series stands for it. An empty group gets a
// start beyond any real time, which makes LastBefore pass over it.
double GroupStart(void* group) {
  void* series = Tree::Get(group, 1);
  return series != nullptr ? static_cast<SeriesRecord*>(series)->Time : 1e300;
}
double SeriesStart(void* series) { return static_cast<SeriesRecord*>(series)->Time; }
double SweepStart(void* sweep) { return static_cast<SweepRecord*>(sweep)->Time; }

void FillItem(int32_t item, uint8_t kind, const char* name, const char* text, int16_t x, int16_t y, int16_t w,
              int16_t h) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Z(name), true, Strings::CStr::Z(text), x, y, w, h);
}

// An item's y is its lower edge: the first frame reaches from 71 - 67 = 4 to 71, the second from
// 76 to 143, inside the window's height of 168.
void FillDialog() {
  FillItem(kNewMarkerH, KindText, "NewMarkerH", "New Marker", 2, 71, 369, 67);
  FillItem(kNewMarker, KindButton, "NewMarker", "Add Marker", 4, 34, 80, 14);
  FillItem(kNewTextH, KindText, "NewTextH", "Text", 100, 34, 40, 14);
  FillItem(kNewText, KindEditText, "NewText", "", 142, 34, 160, 14);
  FillItem(kNewTraceH, KindText, "NewTraceH", "Trace", 100, 50, 40, 14);
  FillItem(kNewTrace, KindList, "NewTrace", "", 142, 50, 160, 14);
  FillItem(kNewTimeH, KindText, "NewTimeH", "Time", 100, 66, 40, 14);
  FillItem(kNewTime, KindEditText, "NewTime", "", 142, 66, 160, 14);
  FillItem(kNewGetTime, KindButton, "NewGetTime", "From Sweep", 303, 66, 64, 14);
  FillItem(kOldMarkerH, KindText, "OldMarkerH", "Edit Marker", 2, 143, 369, 67);
  FillItem(kMarkerToSweep, KindButton, "MarkerToSweep", "Show Sweep", 4, 106, 80, 14);
  FillItem(kSweepToMarker, KindButton, "SweepToMarker", "Show Marker", 4, 122, 80, 14);
  FillItem(kDeleteMarker, KindButton, "DeleteMarker", "Delete", 4, 138, 80, 14);
  FillItem(kOldMarkerIndex, KindText, "OldMarkerIndex", "0 of 0", 142, 90, 80, 14);
  FillItem(kOldTextH, KindText, "OldTextH", "Text", 100, 106, 40, 14);
  FillItem(kOldText, KindEditText, "OldText", "", 142, 106, 160, 14);
  FillItem(kOldTraceH, KindText, "OldTraceH", "Trace", 100, 122, 40, 14);
  FillItem(kOldTrace, KindList, "OldTrace", "", 142, 122, 160, 14);
  FillItem(kOldTimeH, KindText, "OldTimeH", "Time", 100, 138, 40, 14);
  FillItem(kOldTime, KindFramedText, "OldTime", "", 142, 138, 160, 14);
  FillItem(kPrevMarker, KindButton, "PrevMarker", "", 306, 106, 14, 14);
  FillItem(kNextMarker, KindButton, "NextMarker", "", 306, 138, 14, 14);
  FillItem(kWindowSwitch, KindList, "WindowSwitch", "", -166, 162, 160, 14);
  FillItem(kListMarkers, KindButton, "ListMarkers", "Write to Notebook", 200, 162, 120, 14);
}

// "Sweep", then one entry per shown trace.
void CreateMenus() {
  // Both lists get the same entries in the same order, because the row picked in the first is
  // stored in the marker and later selects the row in the second.
  for (int32_t item : {kNewTrace, kOldTrace}) {
    ModDialogUt::CreateMenuList(Dialog, item, "");
    ModDialogUt::AddListItem(Dialog, item, "Sweep");
    for (int32_t i = 0; i < Setup::Settings.TcCount; ++i) {
      char name[80] = {};
      DialogUt::TraceMenuIndex_to_Name(i, "", name);
      ModDialogUt::AddListItem(Dialog, item, name);
    }
  }
  WindowTargets::CreateMenuList(Dialog, kWindowSwitch);
}

void TrimNew() { Trim(NewMarkerText); }
// The time item has no bound buffer, so the trimming goes through a local copy and back into the
// item's own text.
void TrimTime() {
  char text[80] = {};
  Strings::Assign(text, Strings::CStr::Z(Items[kNewTime]->text));
  Trim(text);
  Strings::Assign(Items[kNewTime]->text, text);
}

void SwitchToWindow() { WindowTargets::ListSwitch(SwitchEntry); }

void FillProcs() {
  ModDialogUt::FillProcField(Dialog, kNewMarker, nullptr, &AddNewMarker, nullptr);
  ModDialogUt::FillProcField(Dialog, kNewText, NewMarkerText, &TrimNew, nullptr);
  ModDialogUt::FillEdittextField(Dialog, kNewText, NewMarkerText, 79);
  ModDialogUt::FillProcField(Dialog, kNewTrace, &NewTraceRow, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kNewTime, nullptr, &TrimTime, nullptr);
  ModDialogUt::FillProcField(Dialog, kNewGetTime, nullptr, &NewGetTime, nullptr);
  ModDialogUt::FillProcField(Dialog, kMarkerToSweep, nullptr, &MarkerToSweep, nullptr);
  ModDialogUt::FillProcField(Dialog, kSweepToMarker, nullptr, &SweepToMarker, nullptr);
  ModDialogUt::FillProcField(Dialog, kDeleteMarker, nullptr, &DeleteMarker, nullptr);
  // Editing the shown text or choosing another trace runs ModifyOldMarker directly; the window has
  // no separate button to apply a change.
  ModDialogUt::FillProcField(Dialog, kOldText, OldMarkerText, &ModifyOldMarker, nullptr);
  ModDialogUt::FillEdittextField(Dialog, kOldText, OldMarkerText, 79);
  ModDialogUt::FillProcField(Dialog, kOldTrace, &OldTraceRow, &ModifyOldMarker, nullptr);
  ModDialogUt::FillProcField(Dialog, kPrevMarker, nullptr, &PrevMarker, nullptr);
  ModDialogUt::FillProcField(Dialog, kNextMarker, nullptr, &NextMarker, nullptr);
  ModDialogUt::FillProcField(Dialog, kListMarkers, nullptr, &ListMarkers, nullptr);
  ModDialogUt::FillProcField(Dialog, kWindowSwitch, &SwitchEntry, &SwitchToWindow, nullptr);
}

// Only hides the window; Shutdown is what ends it.
bool Close(int32_t) {
  ModDialog::Hide(Dialog);
  return true;
}

// The window in front takes the Edit menu: Copy lists the markers to the
// clipboard, Paste has nothing to paste.
void Activate() { CopyToClipboard::SetCopyPasteProcs(true, &ToClipboard, false, nullptr); }

bool Broadcast(int32_t message) { return DialogUt::AnswerBroadcast(Dialog, message, kWindowSwitch, nullptr); }

// The window's top left corner: the stored one, or below (and left-aligned
// with) the Control window where a coordinate is 0.
void Placement(int16_t& left, int16_t& top) {
  const Setup::SettingsRecord& s = Setup::Settings;
  left = s.MarkerLeft != 0 ? s.MarkerLeft : s.CtrlLeft;
  // With the Control window at 100 and 200 high, the result is 100 + 200 + 23 = 323.
  top = s.MarkerTop != 0 ? s.MarkerTop : static_cast<int16_t>(s.CtrlTop + s.CtrlHeight + 23);
}

}  // namespace

void ShowMarker(int32_t index) {
  const int32_t count = MarkerProcs::GetEntries();
  // Of 5 markers, index 7 becomes 4. Without markers the result is 0, which is no valid index
  // either, so the count is tested again before reading.
  index = std::max(0, std::min(index, count - 1));
  double time = 0.0;
  int32_t value = 0;
  uint8_t kind = 0;
  char text[80] = {};
  if (count > 0 && MarkerProcs::GetMarkerInfo(index, time, value, kind, text)) {
    Strings::Assign(OldMarkerText, text);
    // The row is a byte, so a stored value outside 0 to 255 is limited first: 300 becomes 255
    // instead of wrapping to 44.
    OldTraceRow = static_cast<uint8_t>(std::max(0, std::min(value, 255)));
    SetText(kOldText, OldMarkerText);
    SetText(kOldTime, DateText(time));
    OldMarkerIndex = index;
    UpdateCounters();
  } else {
    ShowNoMarker();
  }
}

// The new marker is not shown; only the position of the shown one is corrected. With index 2
// shown, an insertion at 1 makes it 3. The state past the end survives too: index 5 of 5 becomes 6
// of 6 when a marker is appended.
bool AddMarker(uint8_t kind, int32_t value, double time, Strings::CStr text, int32_t& index, Strings::Str error) {
  if (!MarkerProcs::AddMarker(kind, value, time, text, index, error)) return false;
  // A marker placed at or before the one the window shows moves that one a
  // place on: the window follows it, so that an edit or "Delete" still acts
  // on the marker shown.
  if (OldMarkerIndex >= 0 && index <= OldMarkerIndex) ++OldMarkerIndex;
  UpdateCounters();
  return true;
}

void AddNewMarker() {
  double time = 0.0;
  if (!NewTime(time)) {
    Alert::Beep();
    Alert::OK(Strings::CStr::Of("The marker time \"" + std::string(Items[kNewTime]->text) + "\" cannot be read."));
  } else {
    int32_t index = 0;
    char error[256] = {};
    // Calls MarkerProcs directly, since ShowMarker then sets the index and the counters for the
    // new marker.
    if (MarkerProcs::AddMarker(0, NewTraceRow, time, NewMarkerText, index, error)) {
      ShowMarker(index);
    } else {
      Alert::Beep();
      Alert::OK(error);
    }
  }
  // Cleared after a failed attempt too, and only after the message has quoted it. The next marker
  // is then stamped with the current time unless a new one is typed.
  if (Built() && Items[kNewTime]->text[0] != 0) SetText(kNewTime, "");
}

void NewGetTime() {
  TreeHandle& h = Handle();
  // Sets h.Sweep from the selected target, so it has to run before the sweep is tested.
  TreeTools::GetRelatives(h, h.Target);
  if (h.Sweep == nullptr) {
    SetText(kNewTime, DateText(RealTime::GetTime()));
    return;
  }
  // The sweep's start to the millisecond, rounded up: "Add Marker" reads the
  // text back, and a time cut to the second (or rounded down) would put the
  // marker before the sweep's start, into the sweep before it.
  char text[32] = {};
  // A start at 12.3451 s is written as 12.346.
  RealTime::ToAltDate(std::ceil(h.Sweep->Time * 1000.0) / 1000.0, text, true, true);
  SetText(kNewTime, text);
}

// From the state past the end, index 5 of 5, this returns to the last marker, index 4.
void PrevMarker() { ShowMarker(std::max(0, OldMarkerIndex - 1)); }

void NextMarker() {
  const int32_t count = MarkerProcs::GetEntries();
  if (OldMarkerIndex + 1 < count) {
    ShowMarker(OldMarkerIndex + 1);
  } else {
    // Set directly because ShowMarker would limit the index to the last marker. A further step
    // leaves it at the count.
    OldMarkerIndex = count;
    ShowNoMarker();
    UpdateCounters();
  }
}

void ModifyOldMarker() {
  if (OldMarkerIndex < 0 || RefuseReadOnly()) return;
  if (ModDialog::GetSelectionMode() != 3) return;
  Trim(OldMarkerText);
  double time = 0.0;
  int32_t value = 0;
  uint8_t kind = 0;
  char text[80] = {};
  // Fetches the time and kind so that they are stored back unchanged; the window holds the time
  // only as text and the kind not at all. The text read here is not used.
  if (!MarkerProcs::GetMarkerInfo(OldMarkerIndex, time, value, kind, text)) return;
  if (!MarkerProcs::SetMarkerInfo(OldMarkerIndex, time, OldTraceRow, kind, OldMarkerText)) {
    Alert::OK("New marker text could not be stored.");
    return;
  }
  TraceDisplayCalls::DrawLast();
}

void DeleteMarker() {
  // Removes the marker from the tree in memory, also of a read-only
  // experiment: nothing is written to its file.
  if (OldMarkerIndex < 0) return;
  MarkerProcs::DeleteMarker(OldMarkerIndex);
  // The same index now means the marker that followed. After deleting index 4 of 5, the limit in
  // ShowMarker gives 3.
  ShowMarker(OldMarkerIndex);
  // Needed when the last remaining marker was deleted, as ShowMarker does not update the counters
  // then.
  UpdateCounters();
}

void ListMarkers() { MarkerProcs::ListToNotebook(nullptr, false); }

void ToClipboard() {
  if (CopyToClipboard::OptionCopyDialog()) return;
  BufferText::TextBuffer paste = ScrapUtil::NewPasteBuffer();
  if (paste == nullptr) return;
  MarkerProcs::ListToNotebook(paste, false);
  BufferText::AppendChars(paste, "", 0);
  ScrapUtil::PutPasteBuffer();
}

void SweepToMarker() {
  TreeHandle& h = Handle();
  TreeTools::GetRelatives(h, h.Target);
  SweepRecord* sweep = h.Sweep;
  if (sweep == nullptr || Tree::Get(h.StimRoot, sweep->StimIndex) == nullptr) return;
  int32_t index = -1;
  // Searches the sweep's own time span: a start of 100 s and a length of 2 s give 100 to 102.
  if (MarkerProcs::GetMarkerByTime(sweep->Time, sweep->Time + SweepLength(sweep), false, true, index)) {
    ShowMarker(index);
  } else {
    ShowNoMarker();
  }
}

void MarkerToSweep() {
  TreeHandle& h = Handle();
  if (StimBase::State.Acquiring) {
    TermIO::WriteAlertLine("Cannot change Sweep while acquiring.");
    return;
  }
  if (OldMarkerIndex >= MarkerProcs::GetEntries()) {
    Alert::OK("No marker selected.");
    return;
  }
  // Nothing shown yet means the first marker. If there is none, the index stays -1 and the lookup
  // below reports it.
  if (OldMarkerIndex < 0) ShowMarker(0);
  double t = 0.0;
  int32_t value = 0;
  uint8_t kind = 0;
  char text[80] = {};
  if (!MarkerProcs::GetMarkerInfo(std::max(0, OldMarkerIndex), t, value, kind, text)) {
    Alert::OK("Marker not found.");
    return;
  }
  void* root = h.ViveroRoot;
  void* group = LastBefore(root, t, &GroupStart);
  void* series = group != nullptr ? LastBefore(group, t, &SeriesStart) : nullptr;
  void* sweep = series != nullptr ? LastBefore(series, t, &SweepStart) : nullptr;
  // A marker earlier than every sweep, or one whose group or series gave no match, starts the
  // search at the first sweep.
  if (sweep == nullptr) sweep = Tree::SearchFirst(root, 3);
  // Passes sweeps that ended before the marker. One at 10 s lasting 2 s is passed for t = 13; a
  // next one starting at 15 s is accepted, so a marker in a gap leads to the sweep after it.
  while (sweep != nullptr && static_cast<SweepRecord*>(sweep)->Time + SweepLength(sweep) < t) {
    sweep = Tree::NextSister(sweep);
  }
  if (sweep == nullptr) {
    // No group means that the marker precedes them all, so the first sweep is the nearest to
    // select; otherwise it is the last.
    void* last = group != nullptr ? Tree::SearchLast(root, 3) : Tree::SearchFirst(root, 3);
    if (last != nullptr) ReplayRoute::NewSelection(last, true);
    Alert::OK("No matching sweep found.");
    return;
  }
  TraceDisplayCalls::Wipe();
  TraceDisplayCalls::ForgetLastDrawn();
  ReplayRoute::NewSelection(sweep, true);
  auto* found = static_cast<SweepRecord*>(sweep);
  auto* owner = static_cast<SeriesRecord*>(Tree::GetParent(sweep));
  double page = 1.0;
  // With a page width of 2 s, a marker 3 s into the sweep gives 0.9 + 1.5 = 2.4, so the page
  // begins a little ahead of it. At 0.1 s the result is 0.95, which is raised to 1 below.
  if (t >= found->Time && owner->PageWidth > 0) page = 0.9 + (t - found->Time) / owner->PageWidth;
  StimBase::State.PageNumber = page < 1.0 ? 1.0 : page;
  TraceDisplayCalls::SetPage();
  // The page was chosen for the marker: drawing must not send this new
  // series back to its first page.
  // drawing only: the marker is set whether or not the sweep is drawn
  (void)TraceDisplayCalls::DisplaySweep(static_cast<GroupRecord*>(Tree::GetParent(owner)), owner, found, true, false, false);
}

void Reset() {
  OldMarkerIndex = -1;
  NewMarkerText[0] = 0;
  OldMarkerText[0] = 0;
  if (!Built()) return;
  SetText(kNewTime, "");
  NewTraceRow = 0;
  ShowMarker(0);
  // Without markers ShowMarker leaves the index alone, so it is set here for both cases before the
  // counters are drawn.
  OldMarkerIndex = MarkerProcs::GetEntries() > 0 ? 0 : -1;
  UpdateEnabling();
}

bool Initialize() {
  if (Dialog.open) return true;
  ModDialogUt::ClearRecord(Dialog);
  const Setup::SettingsRecord& s = Setup::Settings;
  int16_t left = 0, top = 0;
  Placement(left, top);
  if (!ModDialogUt::InitializeRecord(Dialog, Items, false, false, "Markers", "Markers", s.DialogFont, s.DialogFontSize,
                                     kLast, left, static_cast<int16_t>(top + 168), 374, 168, 0)) {
    Alert::OK("Cannot setup Markers Dialog");
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenus, false, true, false, false, false, "Markers")) {
    Alert::OK("Cannot initialize Markers Dialog");
    return false;
  }
  FillProcs();
  // Passes the record's present procedures back in, so that only activation, closing and
  // broadcasts get handlers of this module.
  ModDialog::SetProcs(Dialog, Dialog.helpProc, Dialog.itemProc, &Activate, Dialog.deactivateProc, Dialog.beforeFilter,
                      Dialog.notProcessedFilter, Dialog.afterFilter, Dialog.updateProc, &Close, &Broadcast,
                      Dialog.mayExecuteProc);
  ModDialog::StoreAndAlert(Dialog, "Markers");
  // Has to follow the setup, because the items are filled only once Built() holds.
  Reset();
  return true;
}

void InitModule() {
  ModDialogUt::ClearRecord(Dialog);
  NewMarkerText[0] = 0;
  OldMarkerText[0] = 0;
  OldMarkerIndex = -1;
}

void Shutdown() { ModDialog::Shutdown(Dialog); }

void ModuleInit() {
  static bool done = false;
  // A second pass would clear the record of a window that may be open.
  if (done) return;
  done = true;
  MarkerProcs::ModuleInit();
  InitModule();
}

}  // namespace MarkerDialog
