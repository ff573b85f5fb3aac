// ChirpDialog: see ChirpDialog.h.
#include "electrochem/chirp/ChirpDialog.h"

#include <algorithm>
#include <string>

#include "acquisition/sweeps/TraceBuffer.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "electrochem/chirp/Chirp.h"
#include "electrochem/chirp/ChirpPgf.h"
#include "records/ForAll.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "replay/TreeProcs.h"
#include "hooks/RunControl.h"
#include "hooks/WindowTargets.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace ChirpDialog {

using namespace DialogTypes;

// Runs the spectroscopy settings window and the offline computation that is started from it. Check
// boxes and number fields point straight into Chirp::ChirpSettings, while the parent, correction
// and input lists and the radio buttons use small mirror variables, kept in step with the settings
// by the procedures below. Initialize builds the window in a fixed order: record, items and menus,
// then procedures and enabling. ComputeMarked checks that the program is idle, walks the tree down
// from the selected target, displays a sweep or trace before computing it, and then puts the
// display back in order.
DialogRecord Dialog{};
// One slot more than kItems, since item 0 stands for the window itself: FillFrame reads the
// window's size and background from it.
DialogTypes::ItemVector ItemVector[kItems + 1] = {};
// List position shown for the parent trace. The setting itself is a trace index or -1, so
// SetParentTrace and UpdateParentTrace convert between the two.
uint8_t ParentEntry = 0;
uint8_t CorrectionEntry = 0;

namespace {

bool initialized = false;
// Mirrors of settings that an item cannot point at directly: InputSource is a signed byte while
// the list works on an unsigned one, and the two radio buttons share the single flag
// RefElementUseRes.
uint8_t inputEntry = 0;
bool useMeasured = false, useResistor = false;

constexpr const char* kNotActivated = "The Spectroscopy Option in the Configuration Window has not been activated yet!";
constexpr const char* kNotInitialized = "Spectroscopy dialog not initialized!";

Chirp::ChirpSettingsRecord& S() { return Chirp::ChirpSettings; }
DialogItem* It(int32_t item) { return ItemOf(Dialog, item); }
// Tests the last item as well as the open flag, so redraws requested before the items exist are
// skipped.
bool Built() { return Dialog.open && It(kItems) != nullptr; }

// Limits the configured count to 0..32, so a setting of 40 counts as 32. The positions derived
// from it for the parent list therefore fit in a byte.
int32_t ShownTraces() { return std::clamp<int32_t>(Setup::Settings.ShownTraces, 0, 32); }

void FillItem(int32_t item, uint8_t kind, const std::string& name, const std::string& text, int left, int bottom,
              int width, int height = 14) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Of(name), true, Strings::CStr::Of(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height));
}

// A group's frame: its title on the frame's first line, left-aligned. A
// plain text item would centre its text in the frame's height, over the
// group's rows.
constexpr int16_t kFrameTextLeft = 5, kFrameTextBase = 13;
void FillFrame(int32_t item, const std::string& name, const std::string& text, int left, int bottom, int width,
               int height) {
  const DialogItem* window = It(0);
  // Without the window item there is no size or colour to copy, so the frame is left out.
  if (window == nullptr) return;
  // In the window's own size and background.
  const auto c = [](uint16_t v) { return static_cast<int16_t>(v); };
  ModDialogUt::FillItemField(Dialog, item, KindText, Strings::CStr::Of(name), true, Strings::CStr::Of(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height), kFrameTextLeft, kFrameTextBase, window->size, 0, 0, false,
                             c(window->backColor.red), c(window->backColor.green), c(window->backColor.blue));
}

// The three Y tables share one index with YRange and with Chirp::YPhase in FillProcs. Reordering
// one of them alone would put a label or unit on the wrong range.
const char* const kYNames[7] = {"AdmitY", "Phase", "RealY", "ImagY", "RealZ", "ImagZ", "ImpZ"};
const char* const kYTexts[7] = {"Admit(Y)", "Phase", "Real(Y)", "Imag(Y)", "Real(Z)", "-Imag(Z)", "Imp|Z|"};
const char* const kYUnits[7] = {"S", "\xA1", "S", "S", " \xBD", " \xBD", " \xBD"};
const char* const kCreateNames[8] = {"CreateAdmitY", "CreatePhase", "CreateRealY", "CreateImagY",
                                     "CreateRealZ",  "CreateImagZ", "CreateImpZ",  "CreateAvg"};
const char* const kCreateTexts[8] = {"Admit(Y)", "Phase", "Real(Y)", "Imag(Y)", "Real(Z)", "-Imag(Z)", "Imp|Z|",
                                     "Average"};

// Maps a check box number to its setting, in the order of kCreateNames. The number must lie in
// 0..7, as nothing checks it. The pointer leads into the global settings, so it stays valid for as
// long as an item holds it.
bool* CreateFlag(int32_t n) {
  Chirp::ChirpSettingsRecord& s = S();
  bool* flags[8] = {&s.CreateAdmitY, &s.CreatePhase, &s.CreateRealY, &s.CreateImagY,
                    &s.CreateRealZ,  &s.CreateImagZ, &s.CreateImpZ,  &s.CreateAvg};
  return flags[n];
}

void FillDialog() {
  FillItem(kWindowSwitch, KindList, "WindowSwitch", "", -166, 16, 160);
  FillItem(kCorrectionH, KindText, "ChirpModeH", "Correction Mode", 8, 22, 110);
  FillItem(kCorrection, KindList, "ChirpMode", "", 120, 22, 120);
  FillItem(kInputSourceH, KindText, "InputSourceH", "Input Source", 8, 40, 110);
  FillItem(kInputSource, KindList, "InputSource", "", 120, 40, 120);
  // Vertical positions name the lower edge of an item. This frame reaches from 112 - 66 = 46 down
  // to 112 and so encloses the rows at 62, 80 and 98.
  FillFrame(kRefCorrectionH, "RefCorrectionH", "", 4, 112, 244, 66);
  FillItem(kRefCorrection, KindCheckBox, "RefCorrection", "Reference Element Correction", 8, 62, 220);
  FillItem(kRefUseMeasured, KindRadioButton, "RefUseMeasured", "Measured Resistance", 16, 80, 200);
  FillItem(kRefUseResistor, KindRadioButton, "RefUseResistor", "Given Resistance", 16, 98, 120);
  FillItem(kRefResistor, KindDrag, "RefResistor", "", 140, 98, 100);
  FillItem(kLogCompression, KindCheckBox, "LogCompression", "Log Compression", 8, 130, 120);
  FillItem(kLogCompFactorH, KindText, "LogCompFactorH", "Comp.Factor", 130, 130, 60);
  FillItem(kLogCompFactor, KindDrag, "LogCompFactor", "", 192, 130, 56);
  FillFrame(kOfflineH, "OfflineH", "Offline Computation - Traces to create:", 4, 250, 244, 114);
  for (int32_t n = 0; n < 8; ++n) {
    // Two columns, filled row by row: n = 5 gives column 1 and row 2, so left is 8 + 120 = 128 and
    // bottom is 170 + 36 = 206. The last row ends at 224, above the parent list at 242.
    FillItem(kCreateFirst + n, KindCheckBox, kCreateNames[n], kCreateTexts[n], 8 + 120 * (n % 2), 170 + 18 * (n / 2),
             110);
  }
  FillItem(kParentH, KindText, "ChirpParentH", "Parent AD-Trace", 8, 242, 110);
  FillItem(kParent, KindList, "ChirpParent", "", 120, 242, 120);
  FillItem(kCompute, KindButton, "Compute", "Compute Spectroscopy of Marked Targets", 8, 270, 240);
  // The rows start below the frame's title line.
  FillFrame(kYRangeBack, "YRangeBack", "Default Y-ranges:", 4, 434, 244, 154);
  for (int32_t n = 0; n < 7; ++n) {
    FillItem(kYRangeHFirst + n, KindText, std::string("YRange") + kYNames[n] + "H", kYTexts[n], 8, 318 + 18 * n, 100);
    FillItem(kYRangeFirst + n, KindDrag, std::string("YRange") + kYNames[n], "", 120, 318 + 18 * n, 120);
  }
}

// The order of the entries is part of the logic: SetParentTrace expects the traces first, and
// SetCorrectionTrace expects them after two fixed entries. Adding or moving an entry means
// changing that arithmetic too.
void CreateMenus() {
  ModDialogUt::CreateMenuList(Dialog, kParent, "");
  TraceBuffer::AppendTraceMenuList(Dialog, kParent, false, "");
  ModDialogUt::AddListItem(Dialog, kParent, "-");
  ModDialogUt::AddListItem(Dialog, kParent, "All");
  ModDialogUt::CreateMenuList(Dialog, kCorrection, "");
  ModDialogUt::AddListItem(Dialog, kCorrection, "None");
  ModDialogUt::AddListItem(Dialog, kCorrection, "-");
  TraceBuffer::AppendTraceMenuList(Dialog, kCorrection, true, "");
  ModDialogUt::CreateMenuList(Dialog, kInputSource, "");
  ModDialogUt::AddListItem(Dialog, kInputSource, "Raw Data Trace");
  // The position in this list is stored unchanged as InputSource: 0 for raw data, 1 for the
  // average.
  ModDialogUt::AddListItem(Dialog, kInputSource, "Average");
  WindowTargets::CreateMenuList(Dialog, kWindowSwitch);
}

void Redraw() {
  if (Built()) ModDialog::Update(Dialog);
}

void UpdateItems(std::initializer_list<int32_t> items) {
  if (!Built()) return;
  for (int32_t item : items) ModDialog::UpdateItem(Dialog, item);
}

void Enable(int32_t item, bool on) {
  if (DialogItem* it = It(item)) it->enabled = on;
}

// The reference and compression items follow their switches.
void UpdateEnabling() {
  const Chirp::ChirpSettingsRecord& s = S();
  // Derives both buttons from the one flag, so exactly one of them is on whatever a click did to
  // its own variable.
  useMeasured = !s.RefElementUseRes;
  useResistor = s.RefElementUseRes;
  Enable(kRefUseMeasured, s.RefElementCorrection);
  Enable(kRefUseResistor, s.RefElementCorrection);
  // The resistance can be edited only when the correction is on and the given value is the chosen
  // source. This sets flags only; callers redraw the items afterwards.
  Enable(kRefResistor, s.RefElementCorrection && s.RefElementUseRes);
  Enable(kLogCompFactor, s.LogCompression);
  Enable(kLogCompFactorH, s.LogCompression);
}

void SelectMeasured() {
  // Changes the flag first, because SetRefCorrection derives the button states and the enabling
  // from it.
  S().RefElementUseRes = false;
  SetRefCorrection();
}
void SelectResistor() {
  S().RefElementUseRes = true;
  SetRefCorrection();
}

void InputSourceChanged() {
  // In selection mode 1 the setting stays as it is; the same test guards the parent and correction
  // lists.
  if (ModDialog::GetSelectionMode() == 1) return;
  S().InputSource = static_cast<int8_t>(inputEntry);
}
// A stored value other than 1 is shown as entry 0, the raw data trace.
void ShowInputSource() { inputEntry = S().InputSource == 1 ? 1 : 0; }

void SwitchToWindow() {
  if (ModDialog::GetSelectionMode() != 3) return;
  // FillProcs supplies no variable for this list, so the chosen entry is read through the item's
  // own value pointer, and nothing happens when that is null.
  if (DialogItem* it = It(kWindowSwitch); it != nullptr && it->value != nullptr) {
    WindowTargets::ListSwitch(*static_cast<uint8_t*>(it->value));
  }
}

// Binds items to their variables and procedures, so the items must have been created before. The
// bound variables are globals and outlive the window. The last three calls load the list positions
// from the settings, as the mirrors do not follow them by themselves.
void FillProcs() {
  Chirp::ChirpSettingsRecord& s = S();
  ModDialogUt::FillProcField(Dialog, kWindowSwitch, nullptr, &SwitchToWindow, nullptr);
  ModDialogUt::FillProcField(Dialog, kCompute, nullptr, &ComputeMarked, nullptr);
  ModDialogUt::FillProcField(Dialog, kParent, &ParentEntry, &SetParentTrace, &UpdateParentTrace);
  ModDialogUt::FillProcField(Dialog, kCorrection, &CorrectionEntry, &SetCorrectionTrace, &UpdateCorrectionTrace);
  ModDialogUt::FillProcField(Dialog, kInputSource, &inputEntry, &InputSourceChanged, &ShowInputSource);
  ModDialogUt::FillProcField(Dialog, kRefCorrection, &s.RefElementCorrection, &SetRefCorrection, nullptr);
  ModDialogUt::FillProcField(Dialog, kRefUseMeasured, &useMeasured, &SelectMeasured, nullptr);
  ModDialogUt::FillProcField(Dialog, kRefUseResistor, &useResistor, &SelectResistor, nullptr);
  ModDialogUt::FillProcField(Dialog, kRefResistor, &s.RefElementResistor, nullptr, nullptr);
  ModDialogUt::FillDragField(Dialog, kRefResistor, " \xBD", 3, ValueReal, 10, 7, 1, -1e300, 1e300, 1, true, 0);
  ModDialogUt::FillProcField(Dialog, kLogCompression, &s.LogCompression, &SetLogCompression, nullptr);
  ModDialogUt::FillProcField(Dialog, kLogCompFactor, &s.LogCompFactor, nullptr, nullptr);
  ModDialogUt::FillDragField(Dialog, kLogCompFactor, "", 1, ValueReal, 6, 2, 0.001, 1, 2, 1, false, 0);
  for (int32_t n = 0; n < 7; ++n) {
    ModDialogUt::FillProcField(Dialog, kYRangeFirst + n, &s.YRange[n], nullptr, nullptr);
    ModDialogUt::FillDragField(Dialog, kYRangeFirst + n, Strings::CStr::Z(kYUnits[n]), 3, ValueReal, 10, 7,
                               n == Chirp::YPhase ? 0.01 : 0.001, 0, 3.4e38, 1, n != Chirp::YPhase, 0);
  }
  for (int32_t n = 0; n < 8; ++n) ModDialogUt::FillProcField(Dialog, kCreateFirst + n, CreateFlag(n), nullptr, nullptr);
  UpdateParentTrace();
  UpdateCorrectionTrace();
  ShowInputSource();
}

void Activate() {
  DialogRecord* front = nullptr;
  // The edit menu is switched off when no front dialog is found or when it is another one than
  // this.
  if (!ModDialog::FrontDialog(front) || front != &Dialog) CopyToClipboard::DisableEditMenu();
}

void EventNotProcessed(uint8_t& code, uint8_t& character, uint8_t& /*modifiers*/) {
  // 27 is the Escape key; other keys pass through unchanged.
  if (character != 27) return;
  Hide();
  if (OsciDialog::Dialog.open) (void)ModDialog::BringToFront(OsciDialog::Dialog);  // only raises a window: it cannot fail
  // Clearing both arguments tells the caller that the key has been used up.
  code = 0;
  character = 0;
}

bool HideDialog(int32_t /*item*/) {
  Hide();
  return true;
}

void ResetColors() { Redraw(); }

bool BroadcastCall(int32_t message) { return DialogUt::AnswerBroadcast(Dialog, message, kWindowSwitch, &ResetColors); }

// Requires the root record as well as the open flag, since ComputeMarked hands that root to the
// tree walk.
bool FileOpen() {
  const auto& h = StimBase::State.DataFile;
  return h.DataFileRec.isOpen && h.ViveroRoot != nullptr;
}

// Finds the stimulation a sweep was recorded with, by its index below the stimulation root. The
// result points into the tree and is null when there is no sweep or no such root.
Stim::StimulationRecord* SequenceOf(const Vivero::SweepRecord* sweep) {
  const auto& h = StimBase::State.DataFile;
  if (sweep == nullptr || h.StimRoot == nullptr) return nullptr;
  return static_cast<Stim::StimulationRecord*>(Tree::Get(h.StimRoot, sweep->StimIndex));
}

bool ComputeTraceNode(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                      Vivero::TraceRecord* trace) {
  // The trace is displayed first, and a failure there ends the step before anything is computed.
  if (!Display::Trace(group, series, sweep, trace, true)) return false;
  return Chirp::ComputeTrace(series, sweep, trace, SequenceOf(sweep), true);
}

}  // namespace

bool Open() { return Dialog.open; }

// ---- item procedures ----

void SetParentTrace() {
  if (ModDialog::GetSelectionMode() == 1) return;
  // Positions below the trace count are trace indices; the rest mean all traces. With 4 shown
  // traces, entry 2 stores 2, while entry 4 (the separator) and entry 5 (All) both store -1.
  S().ParentTrace = ParentEntry < ShownTraces() ? ParentEntry : -1;
  // Converting back moves a click on the separator to the All entry: with 4 traces, -1 becomes
  // position 5.
  UpdateParentTrace();
  UpdateItems({kParent});
}

void UpdateParentTrace() {
  const int32_t p = S().ParentTrace;
  // The upper bound of 255 keeps a large stored index from wrapping round in the byte.
  ParentEntry = static_cast<uint8_t>(p < 0 ? ShownTraces() + 1 : std::min(p, 255));
}

void SetCorrectionTrace() {
  if (ModDialog::GetSelectionMode() == 1) return;
  // Entries 0 (None) and 1 (the separator) switch the correction off. Traces start at entry 2, so
  // entry 3 is converted as trace selection 1.
  S().CorrectionMode = CorrectionEntry > 1 ? TraceBuffer::TraceSelectionToTraceCount(CorrectionEntry - 2) : 0;
}

void UpdateCorrectionTrace() {
  const int32_t mode = S().CorrectionMode;
  // The reverse of SetCorrectionTrace: the two fixed entries are added back, and a mode of zero or
  // below shows None.
  CorrectionEntry = static_cast<uint8_t>(mode > 0 ? TraceBuffer::TraceCountToTraceSelection(mode) + 2 : 0);
}

void SetRefCorrection() {
  // A resistance of exactly zero counts as not set and gets a starting value; other values,
  // negative ones included, are kept.
  if (S().RefElementResistor == 0.0) S().RefElementResistor = 10000.0;
  UpdateEnabling();
  UpdateItems({kRefUseMeasured, kRefUseResistor, kRefResistor});
}

void SetLogCompression() {
  // Factors below 1 are replaced by 2; a factor of exactly 1 stays.
  if (S().LogCompFactor < 1.0) S().LogCompFactor = 2.0;
  UpdateEnabling();
  UpdateItems({kLogCompFactor, kLogCompFactorH});
}

// ---- the offline computation ----

bool ComputeSweep(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, Vivero::SweepRecord* sweep,
                  void* /*flag*/) {
  Mouse::SetWaitCursor();
  // A sweep that cannot be displayed is reported as failed and is not computed.
  if (!TreeProcs::DisplaySweep(group, series, sweep)) return false;
  return Chirp::ComputeSweep(series, sweep, SequenceOf(sweep), true);
}

bool ComputeSeries(Vivero::GroupRecord* group, Vivero::SeriesRecord* series, void* flag) {
  // Moves the tree selection along with the walk. The number is the level of the node moved to: 2
  // for a series here, 1 for a group in ComputeGroup.
  TreeProcs::MoveSelection(group, series, 2);
  return ForAll::InSeries(group, series, &ComputeSweep, flag);
}

bool ComputeGroup(Vivero::GroupRecord* group, void* flag) {
  TreeProcs::MoveSelection(Tree::GetParent(group), group, 1);
  return ForAll::InGroup(group, &ComputeSeries, flag);
}

// The three checks come before any state is changed, so their early returns need no cleanup. From
// StartRunning on, the function runs straight to its end, and a failed computation passes through
// the same restoring steps as a successful one.
void ComputeMarked() {
  StimBase::StateRecord& state = StimBase::State;
  if (state.ActionRunning || state.Acquiring || state.ProtocolRunning) {
    TermIO::WriteAlertLine("Cannot compute while performing another task such as acquiring! ");
    return;
  }
  if (!FileOpen()) {
    Alert::OK("No open data file!");
    return;
  }
  if (!TreeProcs::TargetHasMarks()) {
    Alert::OK("There are no marked targets in the tree!");
    return;
  }
  auto& h = state.DataFile;
  // Fills in the group, series, sweep, trace and stimulation that belong to the target. They are
  // copied to locals so that the walk starts from these nodes even if the selection moves in the
  // meantime.
  TreeTools::GetRelatives(h, h.Target);
  const int32_t level = h.TargetLevel;
  Vivero::GroupRecord* group = h.Group;
  Vivero::SeriesRecord* series = h.Series;
  Vivero::SweepRecord* sweep = h.Sweep;
  Vivero::TraceRecord* trace = h.Trace;
  Stim::StimulationRecord* sequence = h.Stimulation;
  // Both flags are shared program state and hold for the length of the walk. They must be cleared
  // again below, so a return added in between would leave them set.
  state.OnlyMarked = true;
  state.MarkedIteration = true;
  const int32_t cursor = Mouse::GetCursorShape();
  RunControl::StartRunning("recalculating");
  Mouse::SetWaitCursor();
  TreeProcs::MoveTreeLevel();
  bool ok = false;
  // Levels count down from the root: 0 root, 1 group, 2 series, 3 sweep, 4 trace. Starting at a
  // group, for example, runs ComputeGroup, which leads to ComputeSeries and then to ComputeSweep.
  switch (level) {
    case 0: ok = ForAll::InRoot(h.ViveroRoot, &ComputeGroup, nullptr); break;
    case 1: ok = ComputeGroup(group, nullptr); break;
    case 2: ok = ComputeSeries(group, series, nullptr); break;
    case 3: ok = ComputeSweep(group, series, sweep, nullptr); break;
    case 4:
      // The stimulation serves only as a precondition here; ComputeTraceNode looks it up again
      // from the sweep.
      ok = sequence != nullptr && ComputeTraceNode(group, series, sweep, trace);
      break;
    default: Alert::OK("illegal Tree level."); break;
  }
  if (ok) TreeProcs::MoveLeft(level);
  // No sweep of the walk counts as shown: the target is drawn afresh, and
  // the Oscilloscope's redraws and cursors follow what it then shows.
  Display::Last.Valid = false;
  Display::Last.SweepComplete = false;
  state.OnlyMarked = false;
  state.MarkedIteration = false;
  Display::FlushTraces();
  Display::Wipe();
  Redraw();
  TreeProcs::UpdateTreeWindow();
  (void)TreeProcs::ShowTarget();  // FALSE only when no target is open: nothing to show
  RunControl::StopRunning();
  Mouse::SetCursorShape(cursor);
}

// ---- the window ----

bool Initialize() {
  // Repeated calls are harmless: an open dialog is kept as it is.
  if (Dialog.open) return true;
  ModDialogUt::ClearRecord(Dialog);
  const Setup::SettingsRecord& s = Setup::Settings;
  // A stored coordinate of 0 counts as not set, so a window placed exactly at 0 opens at the
  // default position instead.
  const int16_t left = s.ChirpLeft != 0 ? s.ChirpLeft : 120;
  const int16_t top = s.ChirpTop != 0 ? s.ChirpTop : 80;
  constexpr int16_t kWidth = 252, kHeight = 440;
  // The record takes the lower edge, not the upper one: a top of 80 gives 80 + 440 = 520. The
  // second call runs only if the first succeeds, and it receives the functions that create the
  // items and menus.
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, true, "Spectroscopy Configuration", "Spectroscopy",
                                     s.DialogFont, s.DialogFontSize, kItems, left, static_cast<int16_t>(top + kHeight),
                                     kWidth, kHeight, 0) ||
      !ModDialog::Initialize(Dialog, 2, &FillDialog, &CreateMenus, false, true, false, false, false, "Spectroscopy")) {
    Alert::Beep();
    Alert::OK(Strings::CStr::Z(kNotInitialized));
    return false;
  }
  FillProcs();
  // Procedures that stay unchanged are passed back from the record itself, so whatever was set
  // there is kept.
  ModDialog::SetProcs(Dialog, Dialog.helpProc, Dialog.itemProc, &Activate, Dialog.deactivateProc,
                      Dialog.beforeFilter, &EventNotProcessed, Dialog.afterFilter, Dialog.updateProc, &HideDialog,
                      &BroadcastCall, Dialog.mayExecuteProc);
  UpdateEnabling();
  if (!ChirpPgf::InitDialog()) {
    // Without its companion dialog this one is closed again, so that Open does not report a
    // half-built pair.
    ModDialog::Shutdown(Dialog);
    return false;
  }
  // The window comes back as it was left when the program last ended.
  if (s.SpectroscopyOn && s.ChirpShow) {
    ModDialog::Show(Dialog);
  } else {
    ModDialog::Hide(Dialog);
  }
  Redraw();
  ModDialog::StoreAndAlert(Dialog, "Spectroscopy");
  return true;
}

void Configure() {
  const StimBase::StateRecord& state = StimBase::State;
  if (!Setup::Settings.SpectroscopyOn) {
    // While a protocol or an acquisition runs, the message goes to a text line instead of an alert
    // box.
    if (state.ProtocolRunning || state.Acquiring) {
      TermIO::WriteAlertLine(Strings::CStr::Z(kNotActivated));
    } else {
      Alert::Beep();
      Alert::OK(Strings::CStr::Z(kNotActivated));
    }
    return;
  }
  if (state.Acquiring) {
    TermIO::WriteAlertLine("Cannot configure Spectroscopy while acquiring!");
    return;
  }
  // Builds the window on first use; if that fails, Initialize has already cleaned up or shown its
  // message.
  if (!Dialog.open && !Initialize()) return;
  Redraw();
  if (!ModDialog::BringToFront(Dialog)) {
    Alert::Beep();
    Alert::OK("Spectroscopy dialog: BringToFront failed!");
  }
}

void Hide() {
  if (Dialog.open) ModDialog::Hide(Dialog);
}

void Shutdown() {
  if (Dialog.open) ModDialog::Shutdown(Dialog);
  // The record is cleared even if the window was not open, which leaves it ready for another
  // Initialize.
  ModDialogUt::ClearRecord(Dialog);
}

void InitModule() {
  // An open dialog keeps its record, since clearing it would cut the window off from its items.
  if (!Dialog.open) ModDialogUt::ClearRecord(Dialog);
  ParentEntry = CorrectionEntry = inputEntry = 0;
}

void ModuleInit() {
  if (initialized) return;
  // Set before the nested initialisation, so a call that comes back here returns at once.
  initialized = true;
  Chirp::ModuleInit();
  InitModule();
}

}  // namespace ChirpDialog
