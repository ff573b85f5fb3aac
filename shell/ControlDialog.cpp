// ControlDialog: see ControlDialog.h. This file holds the window, the
// program status, the status line, the timer and the hardware gate; the
// pool rows, protocol starts and macro files are in ControlDialogPools.cpp.
#include "shell/ControlDialog.h"

#include <algorithm>
#include <cmath>

#include "acquisition/interface/Vrl.h"
#include "acquisition/sweeps/GapFree.h"
#include "amplifier/control/Amplifier.h"
#include "base/Buffer.h"
#include "base/Decode.h"
#include "ui/windows/MacEnv.h"
#include "base/RealTime.h"
#include "base/TellTaleFile.h"
#include "config/Setup.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciProcs.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "program/MemoryUsage.h"
#include "program/Login.h"
#include "hooks/RunControl.h"
#include "protocols/editor/ProtDialog.h"
#include "electrochem/EIS_Method.h"
#include "electrochem/scan/SECMProcs.h"
#include "replay/TreeProcs.h"
#include "shell/WindowSwitch.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/IconWindow.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace ControlDialog {

using namespace DialogTypes;

// The record and its item array live as long as the program; InitModule and Initialize clear the
// record and refill it. Items are numbered from 1 to kItemCount, hence the extra array element.
DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[kItemCount + 1] = {};
// The code whose text the status field holds. StatusUpdate rewrites the text only when the code
// changes, so code that alters the text under an unchanged code must set CodeOutdated first.
uint8_t Status = CodeIdle;
char StatusText[33] = {};
char StatusStack[StackSize][33] = {};
// The number of outer names saved on StatusStack, which is also the index of the next free slot.
int32_t StatusIndex = 0;
double NextTimeCheck = 0.0;
double NextTimerDisplay = 0.0;
double MacroBlinkTime = 0.0;
char MacroFile[256] = {};
// These names are references, not copies: a write here is seen at once by modules that read
// RunControl or StimBase::State directly.
bool& WaitingForTrigger = RunControl::WaitingForTrigger;
bool& TriggerItem = RunControl::TriggerItem;
int32_t& RunningAverage = RunControl::RunningAverage;
int32_t& OldRunningAverage = RunControl::OldRunningAverage;
bool& Terminate = StimBase::State.StopLoop;

// The procedure pointers are null until ResetClock has run, and TimerTick and ResetTimer call them
// unchecked, so ModuleInit must come before the first tick.
ClockProcs Clock{};

void ResetClock() { Clock = ClockProcs{&RealTime::GetTime, &RealTime::GetTimeDiff, &RealTime::Resync}; }

namespace {

constexpr int16_t kLayoutVersion = 900;
constexpr uint8_t kWindowSwitchByte = 78;  // the code of the ID-name "N"

// The shown values of the switches and of the blinking status field.
bool stopLit = false, breakLit = false, storeLit = false, nextLit = false, waitLit = false;
bool statusLit = false;
// The value being edited, kept apart from RunningAverage so that DoAverage can refuse or clamp an
// entry before it takes effect.
int32_t averageShown = 1;
char timeText[80] = {};
char timerText[80] = {};
char memoryText[80] = {};

StimBase::StateRecord& St() { return StimBase::State; }
const Setup::SettingsRecord& S() { return Setup::Settings; }

DialogItem* It(int32_t n) { return ItemOf(Dialog, n); }
// An item left out of the layout keeps KindNotKnown, so this one test lets the rest of the code
// address every item whatever the edition and settings. It is also false for a closed window.
bool Defined(int32_t n) {
  const DialogItem* item = Dialog.open ? It(n) : nullptr;
  return item != nullptr && item->kind != KindNotKnown;
}
void Redraw(int32_t n) {
  if (Defined(n)) ModDialog::UpdateItem(Dialog, n);
}

bool AnalysisOnly() { return St().AnalysisEdition; }
bool Locked() { return St().GlpMode && Login::IsLocked(); }

// ---- layout ---------------------------------------------------------------------

void Field(int32_t item, uint8_t kind, const char* name, const char* text, int32_t left, int32_t bottom, int32_t width,
           int32_t height) {
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Z(name), true, Strings::CStr::Z(text),
                             static_cast<int16_t>(left), static_cast<int16_t>(bottom), static_cast<int16_t>(width),
                             static_cast<int16_t>(height));
}

// One pool row at bottom y: frame, paging buttons, six numbered switches
// and the index field.
void PoolRow(int32_t first, int32_t y, const char* prefix, const char* title, const char* titleName,
             const char* begin, const char* left, const char* right, const char* end, const char* index) {
  // Item numbers are relative to first: 0 to 11 are the six switches (even) and their headings
  // (odd), 12 to 15 the paging buttons and 16 the frame. The index field lies just before first.
  const int32_t frame = first + 16;  // 33 or 51
  const int32_t indexItem = first - 1;
  Field(frame, KindText, titleName, title, 4, y + 2, 616, 18);
  Field(first + 12, KindButton, begin, "", 60, y, 15, 14);
  Field(first + 13, KindButton, left, "", 75, y, 15, 14);
  // Each pair takes 77 units. For k = 2, x0 is 245: the heading, item first + 5, starts there, and
  // the switch, item first + 4, starts at 261.
  for (int32_t k = 0; k < RowButtons; ++k) {
    const int32_t x0 = 91 + 77 * k;
    char name[16] = {};
    Strings::Assign(name, Strings::CStr::Z(prefix));
    char digits[4] = {};
    Decode::Integer(k + 1, digits, 0);
    Strings::Concat(name, digits);
    Field(first + 2 * k, KindSwitch, name, "", x0 + 16, y, 61, 14);
    // The same buffer is extended for the heading, "PG1" becoming "PG1H", so the switch has to be
    // filled before this line.
    Strings::Concat(name, "H");
    Field(first + 2 * k + 1, KindText, name, "", x0, y + 1, 15, 16);
  }
  Field(indexItem, KindDrag, index, "", 555, y, 28, 14);
  Field(first + 14, KindButton, right, "", 586, y, 15, 14);
  Field(first + 15, KindButton, end, "", 601, y, 15, 14);
}

// Clamped because the settings may hold any number, while the item numbers reserved for fixed
// protocols end at MaxFixedProtocols.
int32_t FixedCount() { return std::clamp<int32_t>(S().FixedProtocols, 0, MaxFixedProtocols); }

void NoColours() {}

// Called back by ModDialog::Initialize. x and y run along as the left edge and the bottom of the
// next item, y growing downwards, so a row that is switched off lets the later rows move up.
// DefaultHeight has to follow any change of the row heights made here.
void FillDialog() {
  const bool analysis = AnalysisOnly();
  int32_t x = 4;
  int32_t y = 19;
  Field(kStatus, KindFramedBool, "Status", "idle", x, y, 108, 16);
  x += 112;
  Field(kTime, KindFramedText, "Time", "", x, y, 90, 16);
  x += 94;
  Field(kTimer, KindFramedText, "Timer", "", x, y, 104, 16);
  // The button lies on the right end of the timer field: the field covers 210 to 314 and the
  // button 290 to 315. TimerTick therefore redraws the button after the field.
  Field(kTimerSet, KindButton, "TimerSet", "Set", x + 80, y - 3, 25, 14);
  y = 18;
  x = 318;
  struct SwitchDef {
    int32_t item;
    const char* name;
  };
  for (const SwitchDef& s : {SwitchDef{kStore, "Store"}, SwitchDef{kBreak, "Break"}, SwitchDef{kStop, "Stop"},
                             SwitchDef{kNext, "Next"}, SwitchDef{kWait, "Wait"}, SwitchDef{kResume, "Resume"}}) {
    Field(s.item, KindSwitch, s.name, s.name, x, y, s.item == kResume ? 48 : 46, 14);
    x += 50;
  }
  const char bullet[2] = {static_cast<char>(165), 0};
  Field(kHideAll, KindButton, "HideAll", bullet, 620, y, 16, 14);

  if (!analysis) {
    x = 4;
    y += 18;
    Field(kCommentH, KindText, "CommentH", "Comment", x, y, 60, 14);
    Field(kComment, KindEditText, "Comment", "", x + 57, y, 414, 14);
    Field(kAverageH, KindText, "AverageH", "Average", 503, y + 1, 52, 16);
    Field(kAverage, KindDrag, "Average", "", 555, y, 28, 14);
    x = 589;
    // Created hidden: a negative rectangle is the mirror image of 590 .. 730.
    Field(kWindowSwitch, KindList, "WindowSwitch", "", -(x + 1) - 140, y, 140, 14);
  }
  if (!analysis && !S().HideCtrlPGF) {
    x = 4;
    y += 19;
    PoolRow(kPgFirst, y, "PG", "PGF", "PGFTitle", "PGFBegin", "PGFPageLeft", "PGFPageRight", "PGFEnd", "PGFIndex");
  } else {
    y += 3;
  }
  if (!S().HideCtrlProt) {
    x = 4;
    y += 18;
    PoolRow(kPrFirst, y, "Pr", "Protocol", "ProtTitle", "ProtBegin", "ProtPageLeft", "ProtPageRight", "ProtEnd",
            "ProtIndex");
  }
  const int32_t n = FixedCount();
  if (n > 0) {
    // The frame's height is the number of rows of eight, rounded up, times 16 plus a margin of 2:
    // 10 protocols give 2 rows and 34.
    const int32_t g = ((n + 7) / 8) * 16 + 2;
    y += 4;
    Field(kFixedTitle, KindText, "FixedProtTitle", "", 6, y + g, 616, g);
    y += 16;
    x = 6;
    // One pass more than there are protocols; the extra one places the Assign button.
    for (int32_t k = 1; k <= n + 1; ++k) {
      if (k <= n) {
        char name[32] = "FixedProtocol";
        char digits[4] = {};
        Decode::Integer(k, digits, 0);
        Strings::Concat(name, digits);
        Field(kFixedFirst + k - 1, KindSwitch, name, "", x, y, 72, 14);
      } else {
        Field(kFixedAssign, KindButton, "FixedProtAssign", "Assign", x, y, 72, 14);
      }
      x += 77;
      // A new row after every eighth button; the Assign button ends the last.
      if (k <= n && k % 8 == 0) {
        x = 6;
        y += 16;
      }
    }
  }
  x = 4;
  y += 20;
  // The file is looked for only while the window is laid out, so creating or deleting it shows its
  // effect when the window is next built.
  if (TellTaleFile::Exists("ShowMemory.On")) {
    Field(kMemory, KindFramedText, "Memory", "", x, y, 120, 14);
    x += 128;
  }
  // The analysis edition has no comment row, which holds the list otherwise, so it goes on the
  // last row, again at mirrored negative coordinates to stay hidden.
  if (analysis) Field(kWindowSwitch, KindList, "WindowSwitch", "", -(x + 1) - 140, y, 140, 14);
  DialogUt::SetColors(Dialog, &NoColours);
}

// ---- item procedures --------------------------------------------------------------

void DoStop() { SetStatus(StimBase::StatusStop); }
void ShowStop() { stopLit = St().ProgramStatus == StimBase::StatusStop; }
// Unlike the other switches this one compares by order: it is lit for StatusBreak and for any
// status numbered above it.
void ShowBreak() { breakLit = St().ProgramStatus >= StimBase::StatusBreak; }
void ShowNext() { nextLit = St().ProgramStatus == StimBase::StatusNext; }
void ShowWait() { waitLit = St().ProgramStatus == StimBase::StatusWait; }
// storeLit is the value bound to the switch and serves here as the request. Afterwards ShowStore
// overwrites it with what FileIO reports, so the switch goes dark again when no file could be
// opened.
void DoStore() { SetStore(storeLit); }
void ShowStore() { storeLit = FileIO::Storing(); }
void DoNext() { SetNext(nextLit); }
// A press always asks for waiting, whatever the switch showed; the Resume switch ends the wait
// through DoResume.
void DoWait() { SetWait(true); }
void DoResume() { SetWait(false); }
void DoHideAll() {
  if (IconWindow::WindowsHidden) {
    IconWindow::RestoreAll();
  } else {
    IconWindow::HideAll();
  }
}

// During an acquisition the entry is refused and the field gets its last value back, leaving
// RunningAverage untouched.
void DoAverage() {
  if (St().Acquiring) {
    TermIO::WriteAlertLine("Cannot change Running Average while acquiring !");
    ModDialog::RestoreLastValue(Dialog);
    return;
  }
  RunningAverage = std::max<int32_t>(1, averageShown);
  // A valid average is at least 1, so 0 differs from every value RunningAverage can get here.
  OldRunningAverage = 0;
}
void ShowAverage() { averageShown = RunningAverage; }

void DoMemory() {
  MemoryUsage::WriteAlloc();
  UpdateMemory();
}

void DoWindowSwitch() {
  if (Defined(kWindowSwitch)) WindowSwitch::ListSwitch(ValueAsByte(*It(kWindowSwitch)));
}

// The close box only hides the window. The record is shut down through Shutdown or Recreate.
bool CloseWindow(int32_t) {
  ModDialog::Hide(Dialog);
  return true;
}

// Skips items absent from the layout, so FillProcs can list them all without asking for edition or
// settings. The value kind is ignored when no value is given, as for the HideAll and TimerSet
// buttons.
void Bind(int32_t item, void* value, uint8_t valueKind, NoArgProc execute, NoArgProc update) {
  if (!Defined(item)) return;
  ModDialogUt::FillProcField(Dialog, item, value, execute, update);
  if (value != nullptr) It(item)->valueKind = valueKind;
}

// Has to run after ModDialog::Initialize: Bind tests Defined, which needs an open window with its
// items filled.
void FillProcs() {
  Bind(kStop, &stopLit, ValueBool, &DoStop, &ShowStop);
  Bind(kBreak, &breakLit, ValueBool, &SetBreak, &ShowBreak);
  if (Defined(kBreak)) It(kBreak)->actOnPress = true;
  Bind(kStore, &storeLit, ValueBool, &DoStore, &ShowStore);
  Bind(kNext, &nextLit, ValueBool, &DoNext, &ShowNext);
  Bind(kWait, &waitLit, ValueBool, &DoWait, &ShowWait);
  Bind(kResume, &TriggerItem, ValueBool, &DoResume, nullptr);
  Bind(kHideAll, nullptr, ValueBool, &DoHideAll, nullptr);
  Bind(kTimerSet, nullptr, ValueBool, &ResetTimer, nullptr);
  Bind(kStatus, &statusLit, ValueBool, nullptr, nullptr);
  Bind(kTime, timeText, ValueText, nullptr, nullptr);
  Bind(kTimer, timerText, ValueText, nullptr, nullptr);
  // The limit of 79 characters leaves room for the terminating zero in the 80-byte buffers.
  if (Defined(kTime)) ModDialogUt::FillEdittextField(Dialog, kTime, timeText, 79);
  if (Defined(kTimer)) ModDialogUt::FillEdittextField(Dialog, kTimer, timerText, 79);
  if (Defined(kComment)) {
    Bind(kComment, St().Comment, ValueText, &SetNewComment, nullptr);
    ModDialogUt::FillEdittextField(Dialog, kComment, St().Comment, 79);
  }
  if (Defined(kAverage)) {
    Bind(kAverage, &averageShown, ValueInt32, &DoAverage, &ShowAverage);
    ModDialogUt::FillDragField(Dialog, kAverage, "", 0, ValueInt32, 4, 0, 1, 1, 2147483647, 1, false, 0);
  }
  if (Defined(kMemory)) {
    Bind(kMemory, memoryText, ValueText, &DoMemory, nullptr);
    ModDialogUt::FillEdittextField(Dialog, kMemory, memoryText, 79);
    It(kMemory)->executable = true;  // a click writes the heap's figures
  }
  // Bound straight to the settings byte, so a choice in the list changes the settings without a
  // copying step.
  Bind(kWindowSwitch, &Setup::Settings.WindowSwitch[kWindowSwitchByte], ValueByte, &DoWindowSwitch, nullptr);
  FillPoolProcs();
  ModDialog::SetProcs(Dialog, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &CloseWindow,
                      &BroadcastCall, nullptr);
}

// ---- status line -------------------------------------------------------------------

void SetStatusText(const char* text) {
  // Changes only the item's text; the caller has to redraw the field to make it visible.
  if (!Defined(kStatus)) return;
  Strings::Assign(It(kStatus)->text, Strings::CStr::Z(text));
}

// The code of the status line the program's state calls for, and its text.
uint8_t CurrentCode(const char*& text) {
  // The order of the tests is the priority. An acquisition started by a protocol shows
  // "acquiring", not "run protocol", and a named action appears only when no acquisition,
  // protocol, recording or macro is active.
  const StimBase::StateRecord& s = St();
  text = "idle";
  // Acquisition for test pulses does not count here; it falls through to the noise and test cases
  // below.
  if (s.Acquiring && s.TestDovurState == 0) {
    if (WaitingForTrigger) {
      text = "wait for trigger";
      return CodeTrigger;
    }
    if (s.ProgramStatus == StimBase::StatusWait) {
      text = "aq: waiting";
      return CodeWaiting;
    }
    text = GapFree::IsAcquiring() ? "gap-free" : "acquiring";
    return CodeAcquiring;
  }
  if (s.ProtocolRunning) {
    if (s.ProgramStatus == StimBase::StatusWait) {
      text = "ex: waiting";
      return CodeWaiting;
    }
    text = "run protocol";
    return CodeProtocol;
  }
  if (ModDialog::RecordingActive) {
    text = "recording";
    return CodeRecording;
  }
  if (MacrosTools::PlaybackActive) {
    text = "run macro";
    return CodeMacro;
  }
  if (s.ActionRunning) {
    // Points into the shared buffer instead of copying, so the caller must use the text before
    // StartRunning or StopRunning changes it.
    text = StatusText;
    return CodeActivity;
  }
  if (s.TestDovurState == 2) {
    text = "noise";
    return CodeNoise;
  }
  if (s.TestDovurState == 1) {
    text = S().TestDovurKind != 0 && Vrl::Status() >= 1 ? "test" : "idle";
    return CodeTest;
  }
  if (Locked()) {
    text = "locked";
    return CodeLocked;
  }
  return CodeIdle;
}

// The status line; draw redraws (and blinks) it.
void StatusUpdate(bool draw) {
  StimBase::StateRecord& s = St();
  // Done before the test for the window, so a stop request reaches ProgramStatus even when no
  // window exists.
  if (s.StopLoop) s.ProgramStatus = StimBase::StatusQuit;
  if (!Built()) return;
  const char* text = "idle";
  const uint8_t code = CurrentCode(text);
  if (code != Status) {
    SetStatusText(text);
    Status = code;
    // Going idle switches the highlight off and redraws once. Every other code is redrawn by the
    // blinking step below, so drawing it here too would be wasted.
    if (code == CodeIdle) {
      statusLit = false;
      if (draw) Redraw(kStatus);
    }
  }
  if (draw && code != CodeIdle) {
    // Each drawing call flips the highlight, so the blinking follows the rate of the calls: the
    // timer's, plus one for each change of status.
    statusLit = !statusLit;
    Redraw(kStatus);
  }
  if (draw) {
    // The Resume switch is bound to TriggerItem; it is put out here once the wait for the trigger
    // is over.
    if (TriggerItem && !WaitingForTrigger) {
      TriggerItem = false;
      Redraw(kResume);
    }
    UpdateMemory();
  }
}

// ---- hardware gate ------------------------------------------------------------------

bool AccessPermitted() {
  // In the background the hardware may be used only when the settings allow it; the access flag is
  // needed in either case.
  return St().HardwareAccess && (S().BackgroundEnabled || !MacEnv::gInBackground);
}

}  // namespace

// ---- life ------------------------------------------------------------------------------

bool Built() { return Dialog.open && It(kStatus) != nullptr && It(kStatus)->kind == KindFramedBool; }

// Runs while the window is being opened, before it counts as open.
void CreateMenuLists() {
  // Looks at the item directly because Defined would answer false for a window that is not yet
  // open.
  const DialogItem* item = It(kWindowSwitch);
  if (item != nullptr && item->kind != KindNotKnown) WindowSwitch::CreateMenuList(Dialog, kWindowSwitch);
}

void InitModule() {
  RunningAverage = 1;
  OldRunningAverage = 0;
  StatusText[0] = 0;
  for (auto& name : StatusStack) name[0] = 0;
  StatusIndex = 0;
  Status = CodeIdle;
  WaitingForTrigger = false;
  TriggerItem = false;
  NextTimeCheck = 0.0;
  NextTimerDisplay = 0.0;
  MacroBlinkTime = 0.0;
  MacroFile[0] = 0;
  // Clears the record without shutting the window down, so this must not run while the window is
  // open.
  ModDialogUt::ClearRecord(Dialog);
}

// Mirrors the rows of FillDialog. With the PGF row hidden, the protocol row shown and 10 fixed
// protocols the result is 62 + 2 * 16 + 4 = 98.
int16_t DefaultHeight() {
  int32_t h = 78;
  if (StimBase::ProgramKind == StimBase::KindAnalysis) {
    h = 45;
  } else if (S().HideCtrlPGF) {
    h = 62;
  }
  if (S().HideCtrlProt) h -= 18;
  const int32_t n = FixedCount();
  if (n > 0) h += ((n + 7) / 8) * 16 + 4;
  return static_cast<int16_t>(h);
}

bool Initialize() {
  if (Dialog.open) return true;
  Setup::SettingsRecord& s = Setup::Settings;
  // A height of 0 in the settings means "compute it"; Recreate stores 0 to get a height that fits
  // the changed layout.
  if (s.CtrlHeight == 0) s.CtrlHeight = DefaultHeight();
  ModDialogUt::ClearRecord(Dialog);
  const int16_t size = s.DialogFontSize > 0 ? s.DialogFontSize : 12;
  if (!ModDialogUt::InitializeRecord(Dialog, ItemVector, false, false, "Control Window", "Control", s.DialogFont, size,
                                     kItemCount, s.CtrlLeft, static_cast<int16_t>(s.CtrlTop + s.CtrlHeight),
                                     s.CtrlWidth, s.CtrlHeight, kLayoutVersion)) {
    Alert::OK("Cannot setup Control Dialog");
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 1, &FillDialog, &CreateMenuLists, true, true, false, s.CtrlShow, false, "N")) {
    Alert::OK("Cannot initialize Control Dialog");
    return false;
  }
  ModDialogUt::SetMaxZoom(Dialog, s.CtrlLeft, s.CtrlTop, 620, 100, true, false);
  // Makes the StatusUpdate below write the text whatever the state is. That call does not draw,
  // because ModDialog::Update then draws the whole window.
  Status = CodeOutdated;
  FillProcs();
  FillSequenceRow(false);
  UpdateProtocolPool(false);
  // Gives a newly built window the state that broadcast message 5 gives to an open one.
  if (ModDialogTools::ConfigMode == 1 && Defined(kWindowSwitch)) DialogUt::MoveHideIcon(*It(kWindowSwitch), true);
  ModDialogUt::CheckAllValues(Dialog);
  StatusUpdate(false);
  ModDialog::Update(Dialog);
  ModDialog::StoreAndAlert(Dialog, "Control");
  MacrosTools::SetBeforeRecordProc(&DoBeforeRecord);
  return true;
}

// Shuts the window down and builds it again, for settings that change which items exist. Position,
// width and visibility travel through the settings, where Initialize reads them.
void Recreate() {
  if (!Dialog.open) return;
  bool asyncUpdates = false;
  DialogUt::BlockAsyncUpdates(asyncUpdates);
  Setup::SettingsRecord& s = Setup::Settings;
  int32_t left = 0, top = 0, width = 0, height = 0;
  ModDialogUt::GetDialogPosition(Dialog, left, top, width, height);
  s.CtrlLeft = static_cast<int16_t>(left);
  s.CtrlTop = static_cast<int16_t>(top);
  s.CtrlWidth = static_cast<int16_t>(width);
  s.CtrlShow = Dialog.visible;
  s.CtrlHeight = 0;
  // Read before the shutdown, like the command keys below, which are copied by value because the
  // items are rebuilt.
  const bool inFront = Dialog.inFront;
  // Every item keeps the command key the user gave it (the layout may
  // change, the keys stay with the item numbers).
  struct Key {
    uint8_t code, modifiers;
    char character;
    bool anyModifier, frontOnly;
  };
  Key keys[kItemCount + 1] = {};
  for (int32_t n = 1; n <= kItemCount; ++n) {
    if (const DialogItem* item = It(n); item != nullptr) {
      keys[n] = {item->keyCode, item->keyModifiers, item->keyChar, item->anyModifier, item->frontOnly};
    }
  }
  ModDialog::Shutdown(Dialog);
  if (Initialize()) {
    for (int32_t n = 1; n <= kItemCount; ++n) {
      const Key& k = keys[n];
      // Only keys that were in use are set again. Mind the order of the arguments: the character
      // comes before the modifiers, unlike in Key.
      if (k.code != 0) ModDialogUt::SetCommandKey(Dialog, n, k.code, k.character, k.modifiers, k.anyModifier,
                                                  k.frontOnly);
    }
    if (inFront) (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
  } else {
    Alert::OK("ControlDialog failed to recreate.");
  }
  DialogUt::RestoreAsyncUpdates(asyncUpdates);
}

void Shutdown() {
  ModDialog::Shutdown(Dialog);
  // Ensures that the status text is written afresh when the window is opened again.
  Status = CodeOutdated;
}

void ResetColors() {
  if (!Built()) return;
  DialogUt::SetColors(Dialog, &NoColours);
  ModDialog::Update(Dialog);
}

// Messages 5 and 6 are the pair sent by DoBeforeRecord: the first sets the hide icon on the window
// list, the second takes it back and redraws the whole window. Unknown messages and a missing
// window are answered TRUE as well.
bool BroadcastCall(int32_t message) {
  if (!Built()) return true;
  switch (message) {
    case 1: ModDialog::Update(Dialog); break;
    case 2: ResetColors(); break;
    case 3:
      DialogUt::SetFont(Dialog, nullptr);
      ModDialog::Update(Dialog);
      break;
    case 5:
      if (Defined(kWindowSwitch)) DialogUt::MoveHideIcon(*It(kWindowSwitch), true);
      Redraw(kWindowSwitch);
      break;
    case 6:
      if (Defined(kWindowSwitch)) DialogUt::MoveHideIcon(*It(kWindowSwitch), false);
      ModDialog::Update(Dialog);
      break;
    default: break;
  }
  return true;
}

void DoBeforeRecord() {
  if (ModDialog::RecordingActive) {
    // the answer only says whether a window ended the broadcast
    (void)ModDialog::DoBroadcast(5);
  } else if (ModDialogTools::ConfigMode == 0) {
    // the answer only says whether a window ended the broadcast
    (void)ModDialog::DoBroadcast(6);
  }
}

// ---- status ------------------------------------------------------------------------------

void SetStatus(uint8_t status) {
  StimBase::StateRecord& s = St();
  // Taken before the status changes; the oscilloscope menus are updated only when waiting begins
  // or ends, not at every change.
  const bool wasWaiting = s.ProgramStatus == StimBase::StatusWait;
  s.ProgramStatus = status;
  // Nothing here clears StopLoop again. While it is set, StatusUpdate turns any status back into
  // StatusQuit.
  if (status >= StimBase::StatusQuit) s.StopLoop = true;
  if (Built()) {
    struct Shown {
      int32_t item;
      bool* lit;
      bool should;
    };
    const Shown shown[] = {{kBreak, &breakLit, status == StimBase::StatusBreak},
                           {kStop, &stopLit, status == StimBase::StatusStop},
                           {kWait, &waitLit, status == StimBase::StatusWait},
                           {kNext, &nextLit, status == StimBase::StatusNext}};
    for (const Shown& e : shown) {
      // Only compares the shown state with the wanted one. The lit flags are set by the items'
      // Show procedures when the item is drawn.
      if (*e.lit != e.should) Redraw(e.item);
    }
    StatusUpdate(true);
  }
  if (wasWaiting != (status == StimBase::StatusWait)) OsciProcs::UpdateMenus();
}

// Macro playback and the SECM procedures are told to abort first, then the status stops whatever
// polls it.
void SetBreak() {
  if (MacrosTools::PlaybackActive) MacrosTools::AbortExecution();
  SECMProcs::AbortExecution();
  SetStatus(StimBase::StatusBreak);
  Mouse::SetArrowCursor();
}

void SetNext(bool on) { SetStatus(on ? StimBase::StatusNext : StimBase::StatusRunning); }

void SetWait(bool on) {
  if (on) {
    StatusUpdate(false);
    const char* text = nullptr;
    // Waiting needs something that runs (the same rule without the window).
    if (CurrentCode(text) == CodeIdle) on = false;
  }
  SetStatus(on ? StimBase::StatusWait : StimBase::StatusRunning);
}

void UpdateStatus() { StatusUpdate(true); }

// Calls may nest: the outer action's name is saved and StopRunning brings it back. With a full
// stack the current name is replaced without being kept.
void StartRunning(Strings::CStr name) {
  StimBase::StateRecord& s = St();
  if (s.ActionRunning && StatusIndex < StackSize) {
    Strings::Assign(StatusStack[StatusIndex], StatusText);
    ++StatusIndex;
  }
  Strings::Assign(StatusText, name);
  s.ActionRunning = true;
  // A nested action keeps the same code and changes only the text, which StatusUpdate would
  // otherwise not notice.
  Status = CodeOutdated;
  // Inside an acquisition or protocol the status is left alone; resetting it would wipe out a
  // break or wait meant for the surrounding run.
  if (!s.Acquiring && !s.ProtocolRunning) {
    SetStatus(StimBase::StatusRunning);
  } else {
    StatusUpdate(true);
  }
}

void StopRunning() {
  StimBase::StateRecord& s = St();
  // After starting A and then B, the first stop shows A again and leaves ActionRunning set; the
  // second finds the stack empty and clears it.
  if (s.ActionRunning && StatusIndex > 0) {
    --StatusIndex;
    Strings::Assign(StatusText, StatusStack[StatusIndex]);
    StatusStack[StatusIndex][0] = 0;
  } else {
    s.ActionRunning = false;
  }
  Status = CodeOutdated;
  StatusUpdate(true);
}

// Drops all nested actions at once, where StopRunning would go back one level. ProgramStatus keeps
// its value.
void AbortRunning() {
  St().ActionRunning = false;
  for (auto& name : StatusStack) name[0] = 0;
  StatusIndex = 0;
  StatusText[0] = 0;
  Status = CodeOutdated;
  StatusUpdate(true);
}

bool Aborted() {
  // Handles events until none is left or the program quits. User actions can therefore change
  // state during this call, and callers must not rely on values read before it.
  while (St().ProgramStatus != StimBase::StatusQuit && ModDialogLoop::Poll()) {
  }
  // A named action already ends on StatusBreak; without one only StatusQuit or above counts as
  // aborted.
  if (St().ActionRunning) return St().ProgramStatus >= StimBase::StatusBreak;
  return St().ProgramStatus >= StimBase::StatusQuit;
}

// ---- timer -------------------------------------------------------------------------------

void TimerTick() {
  StimBase::StateRecord& s = St();
  double now = Clock.now();
  const bool acquiring = s.Acquiring && s.TestDovurState == 0;
  // A run keeps pushing the clock check 60 seconds ahead, so the clock is not moved during it or
  // just after it.
  if (s.ProtocolRunning || acquiring) NextTimeCheck = now + 60.0;
  if (!s.Acquiring && now >= NextTimeCheck) {
    const double drift = Clock.drift();
    if (std::fabs(drift) >= 10.0) {
      Clock.resync(drift);
      // The clock has just been moved, so the time is read again. The due times below belong to
      // the old clock and are set to 0, which makes them due at once instead of far in the future
      // or past.
      now = Clock.now();
      NextTimeCheck = 0.0;
      NextTimerDisplay = 0.0;
      s.MonitorDue = 0.0;
      s.TickLast = 0.0;
      s.CapTrackDelayEnd = 0.0;
      s.AutoZeroDue = 0.0;
    } else {
      NextTimeCheck = now + 60.0;
    }
  }
  if (Built() && now >= NextTimerDisplay) {
    RealTime::ToTime(now, timeText, true);
    RealTime::ToTime(now - s.TimerStart, timerText, true);
    // A hand-edited settings file may hold any number; the texts are cut
    // inside their 80-character items.
    const int32_t digits = std::clamp<int32_t>(S().TimerDigits, 8, 12);
    // Ten characters are refreshed every 0.1, eleven every 0.01 and all other lengths every 1.0
    // seconds.
    const double step = digits == 11 ? 0.01 : digits == 10 ? 0.1 : 1.0;
    NextTimerDisplay += step;
    // After a pause the missed steps are dropped: with step 1, a due time of 100 and now at 105,
    // the next is 105.5, not 101. Punctual calls keep the whole-second grid, while the finer steps
    // practically always take this branch.
    if (now + 0.1 >= NextTimerDisplay) NextTimerDisplay = now + step / 2.0;
    timeText[digits] = 0;
    timerText[digits] = 0;
    StatusUpdate(true);
    Redraw(kTimer);
    // Must follow the timer field, which would otherwise paint over the button lying on its right
    // end.
    Redraw(kTimerSet);
    Redraw(kTime);
  }
  // The protocol editor's macro-record switch blinks while a macro is recorded.
  if (ModDialog::RecordingActive && ProtDialog::IsRecording() && now >= MacroBlinkTime) {
    ProtDialog::InvertMacroRecord();
    MacroBlinkTime = now + 0.5;
  }
  // A running impedance event shows its progress in the protocol editor.
  EIS_Method::UpdateTimeTic();
}

void ResetTimer() {
  const double now = Clock.now();
  St().TimerStart = now;
  // Makes the display due now, so the TimerTick call shows the zeroed timer without waiting for
  // the next step.
  NextTimerDisplay = now;
  TimerTick();
}

// ---- hardware access ------------------------------------------------------------------------

bool AllowHardwareAccess() {
  if (GapFree::IsAcquiring()) return false;
  if (!AccessPermitted()) return false;
  return !St().HardwareBlocked;
}

void CheckHardwareAccess() {
  StimBase::StateRecord& s = St();
  const bool permitted = AccessPermitted();
  if (StimBase::AmplOnly || !s.HardwareAccess) {
    if (!permitted && !s.HardwareBlocked && Vrl::Status() >= 1) {
      // The test pulses are stopped before the interface they use is closed. HardwareBlocked then
      // keeps AllowHardwareAccess false and marks the interface for reopening.
      Amplifier::StopTestDovur();
      Vrl::Close();
      Display::Erase(true, true);
      s.HardwareBlocked = true;
    }
  }
  if (permitted && s.HardwareBlocked) {
    // On failure HardwareBlocked is left set here, so a later call with permission tries to reopen
    // again.
    if (Vrl::Reopen()) {
      s.HardwareBlocked = false;
    } else {
      Amplifier::ShutdownHardware();
    }
  }
}

// ---- store, comment, memory -------------------------------------------------------------------

void UpdateStore() { Redraw(kStore); }

void SetAverageEnabled(bool on) {
  // An unchanged state returns early, which saves a redraw when callers repeat the same setting.
  if (!Defined(kAverage) || It(kAverage)->enabled == on) return;
  It(kAverage)->enabled = on;
  Redraw(kAverage);
}

namespace {
// The field's update procedure takes `RunningAverage` when it is drawn.
void UpdateAverage() { Redraw(kAverage); }
}  // namespace

void SetStore(bool on) {
  St().StoreData = on;
  // Opens a file only when none is being stored to. Switching off clears the flag and leaves the
  // file open, and since the switch shows FileIO::Storing it can stay lit.
  if (on && !FileIO::Storing()) FileIO::DoNew();
  UpdateStore();
}

void ActivateStore() {
  // Does nothing unless automatic naming is on and a name is set, as the file name has to come
  // from there.
  if (FileIO::Storing() || !S().AutoName || S().NameDescr[0] == 0) return;
  // interactive: OpenFiles says why a file could not be made; the Store switch shows what is
  (void)FileIO::OpenFiles(false, true, 2, true);
  UpdateStore();
}

void UpdateComment() { Redraw(kComment); }

void SetNewComment() {
  StimBase::StateRecord& s = St();
  if (s.RecordingSeries != nullptr) {
    // The comment is copied into the running series before ClearComment may empty the field; the
    // other order would store an empty comment.
    Strings::Assign(s.RecordingSeries->Comment, s.Comment);
    TreeProcs::UpdateParameters();
  }
  if (S().ClearComment) {
    s.Comment[0] = 0;
    UpdateComment();
  }
}

void UpdateMemory() {
  if (!Defined(kMemory)) return;
  int64_t total = 0, used = 0, free = 0;
  Buffer::GetMemoryInfo(total, used, free);
  char number[32] = {};
  Decode::Engineering(static_cast<double>(total), number, 6);
  // Builds one line from the total and the free memory, in the form "<total>B -<free>B".
  Strings::Assign(memoryText, number);
  Strings::Concat(memoryText, "B -");
  Decode::Engineering(static_cast<double>(free), number, 6);
  Strings::Concat(memoryText, number);
  Strings::Concat(memoryText, "B");
  Redraw(kMemory);
}

namespace {
bool StatusOn() { return statusLit; }
void BringToFront() {
  if (Dialog.open) (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
}
}  // namespace

void InstallRunControl() {
  // C++ requires these designators in the declaration order of RunControl::Procs, so a new entry
  // must be inserted at the matching place.
  RunControl::SetProcs(RunControl::Procs{
      .SetStatus = SetStatus,
      .SetBreak = SetBreak,
      .SetWait = SetWait,
      .UpdateStatus = UpdateStatus,
      .StartRunning = StartRunning,
      .StopRunning = StopRunning,
      .Aborted = Aborted,
      .StatusOn = StatusOn,
      .ResetTimer = ResetTimer,
      .AllowHardwareAccess = AllowHardwareAccess,
      .CheckHardwareAccess = CheckHardwareAccess,
      .UpdateStore = UpdateStore,
      .ActivateStore = ActivateStore,
      .UpdateComment = UpdateComment,
      .SetAverageEnabled = SetAverageEnabled,
      .UpdateAverage = UpdateAverage,
      .UpdateMemory = UpdateMemory,
      .UpdatePGFPool = UpdatePGFPool,
      .UpdateSeqPool = UpdateSeqPool,
      .DoBeginSeqScroll = DoBeginSeqScroll,
      .ExecSequence = ExecSequence,
      .UpdateProtocolPool = UpdateProtocolPool,
      .ExecProtocol = ExecProtocol,
      .IsNonblockingProtocol = IsNonblockingProtocol,
      .Recreate = Recreate,
      .BringToFront = BringToFront,
      .ModuleInit = ModuleInit,
  });
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls, so a module that comes back here during its own initialization returns
  // at once. The RunControl table is installed first so that the modules initialized next can
  // already call through it.
  done = true;
  InstallRunControl();
  StimBase::ModuleInit();
  ModDialog::ModuleInit();
  MacrosTools::ModuleInit();
  ResetClock();
  InitModule();
}

}  // namespace ControlDialog
