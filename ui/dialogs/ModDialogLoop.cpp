/*
 * Drives the program through repeated passes around one shared pair, ActiveTerminal and
 * ActiveDialogPtr, which says where events are read and who gets them. DoPoll makes a full pass;
 * Execute and ModalDialog repeat it, Poll throttles it, and ModalPoll instead reads its own
 * dialog's terminal. Activation events, ForceActive and Forget move the pair, and ModalDialog
 * saves and restores it so that loops can nest. Terminate just marks dialogs as done and lets the
 * loops unwind; ShutAllModules does the actual closing.
 */
#include "ui/dialogs/ModDialogLoop.h"

#include <string>

#include "base/Decode.h"
#include "ui/windows/MacEnv.h"
#include "base/RealTime.h"
#include "base/TellTaleFile.h"
#include "ui/dialogs/HelpDialog.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/dialogs/LoopDialog.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialogConfig.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/TermWindow.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditUtility.h"

namespace ModDialogLoop {

using namespace DialogTypes;

ANSITerm::Terminal* ActiveTerminal = nullptr;
// The head record of the dialog list stands in here until a real dialog becomes active. The list
// walks below start at its next.
DialogRecord* ActiveDialogPtr = &ModDialogTools::RootDialog;
double PollIncrement = 0.1;
double PollTime = 0;
bool DoProtocol = false;
bool AllowAsyncUpdates = true;
ClockProc Clock = &RealTime::GetTime;

namespace {

bool IsNotebook(ANSITerm::Terminal* t) { return t != nullptr && t == TermWindow::Terminal; }

// Gives null while the Notebook has no window, so callers rule out a null window before comparing;
// otherwise two nulls would match.
ToolkitWindows::WindowRef NotebookWindow() {
  return TermWindow::Window != nullptr ? ModWindow::GetMacWindow(TermWindow::Window) : nullptr;
}

// The window of the last mouse or window event, as terminal and dialog.
void GetEventWindow(ANSITerm::Terminal*& t, DialogRecord*& d) {
  // Both parameters come in holding the active pair. With no event window d is cleared but t keeps
  // its value, and the same holds for a window that is neither a dialog nor the Notebook.
  ToolkitWindows::WindowRef w = ANSITerm::ActiveWindow();
  if (w == nullptr) {
    d = nullptr;
    return;
  }
  d = ModDialogTools::MacWindowToDialogPtr(w);
  if (d != nullptr) {
    t = d->terminal;
  } else if (w == NotebookWindow()) {
    t = TermWindow::Terminal;
  }
}

void DeactivateWindow(ANSITerm::Terminal* t, DialogRecord* d) {
  if (IsNotebook(t)) {
    TermWindow::Deactivate();
    return;
  }
  if (d == nullptr || !d->active) return;
  // While the whole program is in the background the dialog keeps its active and inFront flags and
  // its deactivateProc does not run.
  if (!MacEnv::gInBackground) {
    d->deactivateProc();
    d->active = false;
    d->inFront = false;
  }
  if (d->contentsShown) ModDialogTools::ResizeIcon(*d, 0, false);
}

void FilterOnce(bool fromMainLoop) {
  uint8_t code = 0, ch = 0, mods = 0;
  ModDialog::GlobalEventFilter(ActiveTerminal, ActiveDialogPtr, code, ch, mods, fromMainLoop);
}

std::string Hex(const void* p) {
  char text[20] = {};
  Decode::Hexadecimal(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu), text, 8);
  return text;
}

bool Redraw(ToolkitWindows::WindowRef w) {
  if (w == nullptr || !ToolkitWindows::IsValidWindow(w)) return false;
  if (DialogRecord* d = ModDialogTools::MacWindowToDialogPtr(w)) {
    ToolkitWindows::BeginUpdate(w);
    ModDialog::Update(*d);
    ToolkitWindows::EndUpdate(w);
    if (DoProtocol) TermIO::WriteLine(Strings::CStr::Of("ProcUpdate: " + Strings::ToStd(d->name)));
    return true;
  }
  if (ANSITerm::TerminalOf(w) != nullptr) {
    bool result = false;
    ToolkitWindows::BeginUpdate(w);
    if (w == NotebookWindow()) {
      TermWindow::Update();
    } else {
      result = EditUtility::UpdateMacWindow(w);
    }
    ToolkitWindows::EndUpdate(w);
    if (DoProtocol) {
      TermIO::WriteLine(Strings::CStr::Of(w == NotebookWindow() ? std::string("ProcUpdate: Notebook")
                                                                 : "ProcUpdate (ANSI)    wind:" + Hex(w)));
    }
    return result;
  }
  if (w == MacEnv::LogoWindowPtr) {
    ToolkitWindows::BeginUpdate(w);
    MacEnv::UpdateLogo();
    ToolkitWindows::EndUpdate(w);
    if (DoProtocol) TermIO::WriteLine("ProcUpdate: Logo");
    return true;
  }
  return false;
}

// ModalDialog and ModalPoll test done to leave their loops; cancelled is set with it so that the
// exit does not pass for a confirmed one.
void MarkTerminated(DialogRecord& d) {
  d.done = true;
  d.cancelled = true;
}

}  // namespace

// The key log switch is read once per call, so creating the file later has no effect on a running
// loop. At least one pass is made, even if stop is already true.
void Execute(ANSITerm::Terminal* terminal, DialogRecord* dialog, EventFilterProc filter, bool& stop) {
  ModDialogTools::UserEventFilter = filter != nullptr ? filter : &ModDialogUt::NoFilterProc;
  ActiveTerminal = terminal;
  ActiveDialogPtr = dialog;
  DoProtocol = TellTaleFile::Exists("WriteKey.On");
  MacEnv::HideLogo();
  if (ActiveDialogPtr != nullptr) (void)ModDialog::BringToFront(*ActiveDialogPtr);  // only raises a window: it cannot fail
  do {
    // the answer only says whether an event was handled
    (void)DoPoll(true);
  } while (!stop && !MacEnv::Terminated);
}

bool DoPoll(bool fromMainLoop) {
  // Ordinary events go to the active pair; the window events below redirect t and d to the window
  // they concern.
  ANSITerm::Terminal* t = ActiveTerminal;
  DialogRecord* d = ActiveDialogPtr;
  uint8_t code = 0, ch = 0, mods = 0;
  // Set at the start of each pass, so a pass made by another loop also postpones the next Poll: at
  // clock 12.0 with an increment of 0.1, Poll waits until 12.1.
  PollTime = Clock() + PollIncrement;
  // Without an active terminal the code stays 0, and the pass still runs the filters and the
  // updates.
  const bool gotEvent = ActiveTerminal != nullptr && ANSITerm::NextEvent(ActiveTerminal, code, ch, mods);
  if (gotEvent) {
    if (DoProtocol) ModDialogTools::WriteKey(code, ch, mods);
    switch (code) {
      case KeyDeactivate:
        GetEventWindow(t, d);
        DeactivateWindow(t, d);
        break;
      case KeyActivate:
        GetEventWindow(t, d);
        // Switches the old window off even if no deactivate event came for it. A dialog already
        // inactive is left alone by DeactivateWindow.
        if (t != ActiveTerminal) DeactivateWindow(ActiveTerminal, ActiveDialogPtr);
        ActiveTerminal = t;
        ActiveDialogPtr = d;
        if (d != nullptr && d->open && d->packed) {
          ModDialogUt::UpdateWindowPosition(*d);
          ModDialog::Unpack(*d);
        }
        break;
      case KeyWindow:
        // A visible front-only dialog that is in front keeps the focus: the event is marked
        // handled and the active pair does not move.
        if (ActiveDialogPtr != nullptr && ActiveDialogPtr->visible && ActiveDialogPtr->frontOnly &&
            ActiveDialogPtr->inFront) {
          code = KeyHandled;
        } else {
          GetEventWindow(t, d);
          DeactivateWindow(ActiveTerminal, ActiveDialogPtr);
          ActiveTerminal = t;
          ActiveDialogPtr = d;
        }
        break;
      case KeyUpdate:
      case KeyMoved:
      case KeyIconize:
      case KeyResized: GetEventWindow(t, d); break;
      case KeyShowWindow: break;
      case KeyWindowClose:
        GetEventWindow(t, d);
        DeactivateWindow(t, d);
        break;
      default: break;
    }
  }
  if (MacEnv::Terminated) return false;
  // The global filter is given the active pair, whereas the steps after it use t and d, which can
  // name another window for an update or a deactivation.
  ModDialog::GlobalEventFilter(ActiveTerminal, ActiveDialogPtr, code, ch, mods, fromMainLoop);
  if (IsNotebook(t)) {
    TermWindow::ProcessEvent(code, ch, mods);
  } else if (d != nullptr && d->open) {
    // The before and after filters run on each pass, event or not, while Process needs a code
    // above 1. The open flag is tested again after each step because a handler may close the
    // dialog.
    d->beforeFilter(code, ch, mods);
    if (code > 1 && !ModDialog::Process(*d, code, ch, mods, &UpdateBackground) && d->open) {
      d->notProcessedFilter(code, ch, mods);
    }
    if (d->open) d->afterFilter(code, ch, mods);
  }
  // A dialog that closed on this event must not remain the active one; if it refused and is still
  // open, it stays.
  if (gotEvent && code == KeyWindowClose && d == ActiveDialogPtr && d != nullptr && !d->open) ActiveDialogPtr = nullptr;
  // Comes last, so that changes made by the handlers are drawn within the same pass.
  ModDialogTools::ForAllDo(&ModDialogTools::ConditionalUpdate);
  return gotEvent;
}

bool Poll() {
  // With PollTime at 12.1, a call at 12.05 returns here without even running the filter.
  if (Clock() < PollTime) return false;
  if (ActiveTerminal != nullptr && ANSITerm::Poll(ActiveTerminal)) return DoPoll(false);
  FilterOnce(false);
  return false;
}

void SetPollIncrement(double seconds) {
  PollIncrement = seconds;
  // Restarts the wait from now, so that a longer increment set earlier no longer delays the next
  // pass: at clock 10 with 0.5 seconds it is due at 10.5.
  PollTime = Clock() + seconds;
}

void CallGlobalFilter(int32_t) { FilterOnce(false); }

void ModalDialog(DialogRecord& dialog, bool& stop) {
  if (!dialog.open) return;
  // Kept in locals, so each nested modal loop puts back the pair of the loop around it. The caller
  // has to clear done beforehand, which ModalPoll does for itself.
  ANSITerm::Terminal* savedTerminal = ActiveTerminal;
  DialogRecord* savedDialog = ActiveDialogPtr;
  ActiveTerminal = dialog.terminal;
  ActiveDialogPtr = &dialog;
  MacEnv::HideLogo();
  (void)ModDialog::BringToFront(dialog);  // only raises a window: it cannot fail
  do {
    // the answer only says whether an event was handled
    (void)DoPoll(true);
  } while (!dialog.done && !stop && !MacEnv::Terminated);
  ActiveTerminal = savedTerminal;
  ActiveDialogPtr = savedDialog;
  // The window active before may have been shut down meanwhile.
  if (savedDialog != nullptr && savedDialog != &ModDialogTools::RootDialog && !savedDialog->open) {
    Forget(*savedDialog, savedTerminal);
  }
}

// Does not set the active pair itself, so it has nothing to restore. The loop procedure runs after
// the event and before the exit test, so it can end the loop by setting done; the global filter
// then no longer runs.
void ModalPoll(DialogRecord& dialog, NoArgProc loopProc, bool withFilter) {
  dialog.done = false;
  dialog.cancelled = false;
  ModDialog::Update(dialog);
  for (;;) {
    uint8_t code = 0, ch = 0, mods = 0;
    if (dialog.open && ANSITerm::NextEvent(dialog.terminal, code, ch, mods)) {
      // the answer only says whether the event was the dialog's
      (void)ModDialog::Process(dialog, code, ch, mods, &UpdateBackground);
    }
    if (MacEnv::Terminated) break;
    if (loopProc != nullptr) loopProc();
    if (dialog.done || !dialog.open) break;
    if (withFilter) ModDialog::GlobalEventFilter(dialog.terminal, &dialog, code, ch, mods, true);
  }
}

bool ForceActive(DialogRecord& dialog) {
  if (!dialog.open) return false;
  // Tried before the state is touched, so that a refusal leaves the active pair and the old
  // window's flags as they were.
  if (!ModDialog::BringToFront(dialog)) return false;
  if (ActiveDialogPtr != nullptr) DeactivateWindow(ActiveTerminal, ActiveDialogPtr);
  ActiveTerminal = dialog.terminal;
  ActiveDialogPtr = &dialog;
  if (dialog.packed) ModDialog::Unpack(dialog);
  ModDialogTools::ResizeIcon(dialog, 0, true);
  if (!dialog.active) {
    dialog.activateProc();
    dialog.active = true;
  }
  dialog.inFront = true;
  return true;
}

void Forget(const DialogRecord& dialog, const ANSITerm::Terminal* terminal) {
  // A dialog that is neither active nor owner of the active terminal leaves the pair alone.
  if (ActiveDialogPtr != &dialog && (terminal == nullptr || ActiveTerminal != terminal)) return;
  // The window now in front takes the passes, as its activation makes it.
  ActiveTerminal = nullptr;
  ActiveDialogPtr = nullptr;
  const ToolkitWindows::WindowRef front = ToolkitWindows::FrontWindow();
  DialogRecord* d = ModDialogTools::MacWindowToDialogPtr(front);
  // The dialog being forgotten may still own the front window, so it is excluded explicitly. If
  // nothing suitable is in front, both pointers stay null and DoPoll reads no events.
  if (d != nullptr && d != &dialog && d->open) {
    ActiveTerminal = d->terminal;
    ActiveDialogPtr = d;
  } else if (front != nullptr && front == NotebookWindow()) {
    ActiveTerminal = TermWindow::Terminal;
  }
}

void ForAllDo(DialogProc proc) { ModDialogTools::ForAllDo(proc); }

bool WindowNameToDialogPtr(Strings::CStr name, DialogRecord*& dialog) {
  // Closed dialogs are skipped; among open ones with equal names the first in list order wins, and
  // a failed search leaves null in dialog.
  for (DialogRecord* d = ModDialogTools::RootDialog.next; d != nullptr; d = d->next) {
    if (d->open && Strings::EqualCap(d->name, name)) {
      dialog = d;
      return true;
    }
  }
  dialog = nullptr;
  return false;
}

void UpdateAll() {
  ModDialogTools::ForAllDo([](DialogRecord& d) { ModDialog::Update(d); });
  DialogRecord* current = ModDialog::DialogPtr;
  ModDialogTools::DialogState state;
  // The current dialog's state is saved around the Notebook's drawing and put back afterwards.
  if (current != nullptr && current->open && ModDialogTools::GetState(state, current)) {
    TermWindow::Update();
    ModDialogTools::ResetState(state);
  }
}

// AllowAsyncUpdates blocks this path alone; UpdateBackground redraws regardless of it.
bool UpdateKnownWindow(ToolkitWindows::WindowRef window) { return AllowAsyncUpdates && Redraw(window); }

bool UpdateBackground() { return Redraw(ANSITerm::ActiveWindow()); }

void CloseFrontWindow() {
  ToolkitWindows::WindowRef front = ToolkitWindows::FrontWindow();
  if (DialogRecord* d = ModDialogTools::MacWindowToDialogPtr(front)) {
    // the answer only says whether the window closed; a refused close keeps it open, as asked
    (void)ModDialog::Close(*d);
  } else if (front != nullptr && front == NotebookWindow()) {
    TermWindow::Close();
  }
}

void Terminate() {
  // The dialogs stay open here because modal loops further up the call stack still use their
  // records.
  for (DialogRecord* d = ModDialogTools::RootDialog.next; d != nullptr; d = d->next) {
    if (d->open) MarkTerminated(*d);
  }
  MacEnv::Terminate();
}

// Clock is not reset, so a virtual clock set by a test survives.
void InitModule() {
  ActiveTerminal = nullptr;
  ActiveDialogPtr = &ModDialogTools::RootDialog;
  PollIncrement = 0.1;
  PollTime = 0;
  DoProtocol = false;
  AllowAsyncUpdates = true;
  ModDialogTools::DefaultLoopProc = &CallGlobalFilter;
}

void InitAllModules() {
  ModuleInit();
  InitModule();
  ModDialog::InitModule();
  ModDialogConfig::InitModule();
  TermWindow::InitModule();
  MacrosTools::InitModule();
  InputDialog::InitModule();
  LoopDialog::InitModule();
  HelpDialog::InitModule();
}

void ShutAllModules() {
  // Recording is stopped while the dialogs still exist.
  if (ModDialog::RecordingActive) {
    MacrosTools::SetRecordMode(false, &MacrosTools::NoNotify, &ModDialogUt::NoProc, &ModDialogUt::NoProc, "", -1);
  }
  DialogRecord* d = ModDialogTools::RootDialog.next;
  while (d != nullptr) {
    // The link is read before Shutdown, which may take the record out of the list.
    DialogRecord* next = d->next;
    ModDialog::Shutdown(*d);
    d = next;
  }
  HelpDialog::Shutdown();
  LoopDialog::Shutdown();
  TermWindow::Shutdown();
  ModDialogConfig::Shutdown();
}

void ModuleInit() {
  // Repeated calls do nothing, in contrast to InitModule, which resets the state each time.
  static bool done = false;
  if (done) return;
  done = true;
  ModDialog::ModuleInit();
  MacEnv::ModuleInit();
  TellTaleFile::ModuleInit();
}

}  // namespace ModDialogLoop
