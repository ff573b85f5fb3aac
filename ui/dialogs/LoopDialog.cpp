// LoopDialog: see LoopDialog.h.
#include "ui/dialogs/LoopDialog.h"

#include <cstring>

#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/Alert.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/Mouse.h"

namespace LoopDialog {

using namespace DialogTypes;

namespace {

// Runs a modal start/stop window around work that the caller supplies as procedures. Show stores
// the procedures and texts, Setup builds the items, and ModalPoll then calls ProcessEvents, which
// blinks a line, asks whether the work is done and runs the caller's loop step. WaitingForEvent is
// the central state: it is bound to the Start switch, and DoStart acts on its new value. The run
// ends through Dialog.done, with Dialog.cancelled telling an abort from a normal finish.
constexpr int32_t kStart = 1, kAbort = 2, kSelect = 3, kMessage = 4, kLast = 4;

DialogRecord Dialog{};
// One element more than kLast, because items are numbered from 1 and element 0 is the dialog's
// template item.
ItemVector Items[kLast + 1] = {};

// The caller's texts, kept as references for the whole run and read again
// at every start and stop: a start or stop procedure may change them (a
// status line naming what the start switched to).
const Strings::CStr kNone = Strings::CStr::Z("");
Strings::CStr WaitingForEventText = kNone, SelectStartText = kNone, StartText = kNone, AbortText = kNone,
              MessageText1 = kNone, MessageText2 = kNone;
// The message item is bound to this buffer, so a new message is copied here and the item redrawn.
char Text1Buffer[128];
// True while the work runs, false while the dialog waits for Start.
bool WaitingForEvent = false;
// Set when the text of the blinking line changes; the redraw then waits for the next Blink.
bool UpdatePending = false;
// Clock time after which the blinking line is inverted again; 0 makes that due at once.
double InvertTime = 0;
bool Running = false;  // Show is under way

StartProc TheStart = nullptr;
StopProc TheStop = nullptr;
AbortProc TheAbort = nullptr;
DoneProc TheDone = nullptr;
LoopProc TheLoop = nullptr;
bool DoBeep = false;

void SetStatus(Strings::CStr text) { Strings::Assign(Strings::Str(Items[kSelect]->text, 80), text); }

void SetCaption(const char* text) {
  Strings::Assign(Strings::Str(Items[kStart]->text, 80), Strings::CStr::Z(text));
  Items[kStart]->part.caption.captionPtr = nullptr;
}

// Setting cancelled as well as done is what makes Show report the run as aborted.
void DoExit() {
  Dialog.done = true;
  Dialog.cancelled = true;
  WaitingForEvent = false;
}

// Expects WaitingForEvent to hold the new state already: true starts the work, false stops it.
void DoStart() {
  if (WaitingForEvent) {
    Mouse::SetWatchCursor();
    InvertTime = 0;
    // Runs before the texts below are read, so a text that the start procedure changes appears in
    // this same update.
    if (!TheStart(nullptr)) DoExit();
    Strings::Assign(Text1Buffer, MessageText2);
    SetStatus(WaitingForEventText);
    // The captions are fixed from here on; the caller's StartText serves only as the first
    // caption.
    SetCaption("Stop");
  } else {
    TheStop();
    Strings::Assign(Text1Buffer, MessageText1);
    SetStatus(SelectStartText);
    SetCaption("Start");
    Mouse::SetArrowCursor();
  }
  for (int32_t item : {kStart, kMessage, kSelect}) {
    // Items whose text was empty were never filled and are passed over here.
    if (Items[item] != nullptr && Items[item]->kind != KindNotKnown) ModDialog::UpdateItem(Dialog, item);
  }
}

void DoAbort() {
  // The abort procedure can refuse by returning false, and the run then goes on.
  if (TheAbort(0)) DoExit();
}

// Redraws a changed text before inverting, so the inversion applies to the new text. With now at
// 10 and a period of 0.333, the next flip comes after 10.333.
void Blink(int32_t item, double now, double period) {
  if (UpdatePending) ModDialog::UpdateItem(Dialog, item);
  ModDialog::InvertItem(Dialog, item);
  InvertTime = now + period;
  UpdatePending = false;
}

void ProcessEvents() {
  const double now = ModDialogLoop::Clock();
  if (WaitingForEvent) {
    Mouse::SetWatchCursor();
    if (now > InvertTime) Blink(kSelect, now, 0.333);
    // Sets done without cancelled, so the run counts as finished, not aborted. The question is not
    // asked while waiting for Start.
    if (TheDone(nullptr)) Dialog.done = true;
  } else if (now > InvertTime) {
    Blink(kMessage, now, 2.0);
    if (DoBeep) Alert::Beep();
  }
  // Called in both states, also while waiting for Start and on the pass that has just set done, so
  // the caller's step must cope with that.
  TheLoop();
}

void FillItem(int32_t item, uint8_t kind, const char* name, Strings::CStr text, int16_t left, int16_t bottom,
              int16_t width, int16_t height) {
  // An empty text leaves the item out of the dialog altogether; Setup repeats this test before it
  // attaches procedures.
  if (Strings::Length(text) == 0) return;
  ModDialogUt::FillTextField(Dialog, item, kind, Strings::CStr::Z(name), false, text, left, bottom, width, height);
  DialogItem* it = Items[item];
  it->textLeft = 3;
  it->textBase = 13;
  it->size = 12;
  it->style = 1;  // bold
  it->alignment = 1;
  it->backColor = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
}

void FillDialog() {
  FillItem(kStart, KindSwitch, "Start", StartText, 173, 100, 80, 18);
  FillItem(kAbort, KindButton, "Abort", AbortText, 283, 100, 80, 18);
  FillItem(kSelect, KindText, "Select", SelectStartText, 14, 54, 508, 18);
  FillItem(kMessage, KindText, "Message", MessageText1, 14, 34, 508, 18);
}

// The record must be initialized and its items filled before procedures and keys are attached. On
// failure the clean-up is left to Show.
bool Setup(Strings::CStr title) {
  ModDialogUt::ClearRecord(Dialog);
  if (!ModDialogUt::InitializeRecord(Dialog, Items, true, false, title, "LoopDialog", Graphics::Helvetica, 12, kLast,
                                     100, 278, 536, 118, 0)) {
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 2, &FillDialog, nullptr, false, false, true, true, true, "LoopDialog")) {
    return false;
  }
  if (Strings::Length(StartText) > 0) {
    // Binds the switch to WaitingForEvent, the variable that DoStart reads to tell a start from a
    // stop.
    ModDialogUt::FillProcField(Dialog, kStart, &WaitingForEvent, &DoStart, nullptr);
    ModDialogUt::SetCommandKey(Dialog, kStart, KeyCharacter, 13, 0, true, true);
  }
  if (Strings::Length(AbortText) > 0) {
    ModDialogUt::FillProcField(Dialog, kAbort, nullptr, &DoAbort, nullptr);
    ModDialogUt::SetCommandKey(Dialog, kAbort, KeyCharacter, 27, 0, true, true);
  }
  if (Strings::Length(SelectStartText) > 0) ModDialogUt::FillProcField(Dialog, kSelect, nullptr, nullptr, nullptr);
  if (Strings::Length(MessageText1) > 0) {
    ModDialogUt::FillProcField(Dialog, kMessage, Text1Buffer, nullptr, nullptr);
    // 127 characters leave room for the terminator in the 128-byte buffer.
    ModDialogUt::FillEdittextField(Dialog, kMessage, Text1Buffer, 127);
  }
  return true;
}

}  // namespace

// Running keeps this true until Show has shut the dialog down, so a caller's procedure cannot
// start a nested run.
bool IsOpen() { return Running || Dialog.open; }

bool Show(Strings::CStr title, StartProc start, StopProc stop, AbortProc abort, DoneProc done, LoopProc loop,
          Strings::CStr waitingText, Strings::CStr selectText, Strings::CStr startText, Strings::CStr abortText,
          Strings::CStr messageText1, Strings::CStr messageText2, bool& aborted, bool doBeep) {
  ModuleInit();
  // One run at a time: a second Show would clear the record of the live one.
  if (IsOpen()) return false;
  WaitingForEventText = waitingText;
  SelectStartText = selectText;
  StartText = startText;
  AbortText = abortText;
  MessageText1 = messageText1;
  MessageText2 = messageText2;
  TheStart = start != nullptr ? start : [](void*) { return true; };
  TheStop = stop != nullptr ? stop : &ModDialogUt::NoProc;
  TheAbort = abort != nullptr ? abort : [](int32_t) { return true; };
  TheDone = done != nullptr ? done : [](void*) { return false; };
  TheLoop = loop != nullptr ? loop : &ModDialogUt::NoProc;
  DoBeep = doBeep;
  const int32_t cursor = Mouse::GetCursorShape();
  aborted = false;
  WaitingForEvent = false;
  UpdatePending = false;
  InvertTime = 0;
  if (!Setup(title)) {
    ModDialog::Shutdown(Dialog);
    Alert::OK("Cannot setup Loop Dialog");
    return false;
  }
  if (!ModDialog::BringToFront(Dialog)) {
    Alert::OK("BringToFront failed.");
    ModDialog::Shutdown(Dialog);
    return false;
  }
  Running = true;
  Strings::Assign(Text1Buffer, MessageText1);
  bool refused = false;
  if (Strings::Length(StartText) == 0) {
    // Sets by hand the state the switch would have given, so DoStart takes its start branch.
    WaitingForEvent = true;
    DoStart();
    // A start refused at once ends the dialog as aborted.
    refused = Dialog.cancelled;
  }
  if (!refused) ModDialogLoop::ModalPoll(Dialog, &ProcessEvents, true);
  // Read before Shutdown, while the record still describes this run.
  aborted = Dialog.cancelled;
  ModDialog::Shutdown(Dialog);
  Running = false;
  WaitingForEvent = false;
  // The references are dropped because the caller's texts need not outlive Show.
  WaitingForEventText = SelectStartText = StartText = AbortText = MessageText1 = MessageText2 = kNone;
  Mouse::SetCursorShape(cursor);
  return true;
}

// The line that is not blinking is redrawn at once, the blinking one at its next flip. While the
// work runs, a message therefore shows immediately and a status waits up to about a third of a
// second.
void NewMessages(Strings::CStr message, Strings::CStr status) {
  if (!Dialog.open) return;
  if (Strings::Length(message) > 0) {
    Strings::Assign(Text1Buffer, message);
    if (WaitingForEvent) {
      ModDialog::UpdateItem(Dialog, kMessage);
    } else {
      UpdatePending = true;
    }
  }
  if (Strings::Length(status) > 0) {
    // Lasts until the next start or stop, when DoStart writes the caller's own status text again.
    SetStatus(status);
    if (WaitingForEvent) {
      UpdatePending = true;
    } else {
      ModDialog::UpdateItem(Dialog, kSelect);
    }
  }
}

void HideStartItem() {
  if (!Dialog.open || Items[kStart] == nullptr) return;
  ModDialog::HideItem(Dialog, kStart);
  Items[kStart]->visible = false;
}

void InitModule() {
  ModuleInit();
  // The record of an open dialog is left alone, since clearing it would pull it from under the
  // live window.
  if (!Dialog.open) ModDialogUt::ClearRecord(Dialog);
  WaitingForEvent = false;
  InvertTime = 0;
  Text1Buffer[0] = 0;
}

void Shutdown() {
  if (Dialog.open) ModDialog::Shutdown(Dialog);
}

void ModuleInit() {}

}  // namespace LoopDialog
