// IconWindow: see IconWindow.h.
#include "ui/dialogs/IconWindow.h"

#include "ui/windows/MacEnv.h"
#include "records/StimBase.h"
#include "hooks/MenuBar.h"
#include "config/Setup.h"
#include "ui/windows/TermWindow.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"

namespace IconWindow {

using namespace DialogTypes;

bool WindowsHidden = false;

namespace {

DialogRecord Dialog{};
ItemVector Items[2] = {};
bool NotebookWasVisible = false;
// The window in front at HideAll: the Notebook, a dialog, or neither.
bool FrontWasNotebook = false;
DialogRecord* FrontDialogPtr = nullptr;

void Activate() { CopyToClipboard::DisableEditMenu(); }

void BeforeFilter(uint8_t& code, uint8_t&, uint8_t&) {
  switch (code) {
    case KeyMouse:
    case KeyWindow:
    case KeyMoved:
    case KeyIconize:
    case KeyResized:
    case KeyWindowClose:
    case KeyOSEvent: break;
    default: return;
  }
  // The user interface is never locked in this system (no login lock).
  if (StimBase::State.UserActionsDisabled || MacEnv::gInBackground) return;
  code = KeyHandled;
  RestoreAll();
}

bool CloseProc(int32_t) {
  RestoreAll();
  return true;
}

void Fill() {
  // Broadcasts pass on (TRUE): the window is built at start-up, and an answer
  // FALSE would keep every window opened before it from hearing them.
  ModDialog::SetProcs(Dialog, &ModDialogUt::ReturnFALSE, &ModDialogUt::NoItem, &Activate, &ModDialogUt::NoProc,
                      &BeforeFilter, &ModDialogUt::NoKey, &ModDialogUt::NoKey, &ModDialogUt::NoProc, &CloseProc,
                      &ModDialogUt::ReturnTRUE, &ModDialogUt::ReturnTRUE);
}

void HideOne(DialogRecord& d) {
  if (&d == &Dialog) return;
  d.hiddenByIconWindow = d.open && d.visible;
  if (d.hiddenByIconWindow) ModDialog::Hide(d);
}

void ShowOne(DialogRecord& d) {
  if (&d == &Dialog || !d.hiddenByIconWindow) return;
  ModDialog::Show(d);
  d.hiddenByIconWindow = false;
}

}  // namespace

DialogRecord& Record() { return Dialog; }

bool Initialize() {
  const Setup::SettingsRecord& s = Setup::Settings;
  if (!ModDialogUt::InitializeRecord(Dialog, Items, false, false, StimBase::ProgramName, "IconWindow", s.DialogFont,
                                     s.DialogFontSize, 1, s.IconLeft,
                                     static_cast<int16_t>(s.IconTop + s.IconHeight), s.IconWidth, s.IconHeight, 0)) {
    return false;
  }
  if (!ModDialog::Initialize(Dialog, 1, &Fill, nullptr, false, true, false, false, false, "")) return false;
  ModDialog::StoreAndAlert(Dialog, "IconWindow");
  return true;
}

void HideAll() {
  // Hiding twice would forget which windows the first call hid.
  if (WindowsHidden) return;
  FrontWasNotebook = TermWindow::IsInFront();
  FrontDialogPtr = nullptr;
  DialogRecord* front = nullptr;
  if (!FrontWasNotebook && ModDialog::FrontDialog(front) && front != nullptr && front->open) FrontDialogPtr = front;
  WindowsHidden = true;
  NotebookWasVisible = TermWindow::Visible;
  if (Dialog.open) (void)ModDialog::BringToFront(Dialog);  // only raises a window: it cannot fail
  TermWindow::Close();
  ModDialogLoop::ForAllDo(&HideOne);
  MenuBar::Update();
}

void RestoreAll() {
  if (!WindowsHidden) return;
  WindowsHidden = false;
  if (NotebookWasVisible) {
    TermWindow::DoOpen();
    NotebookWasVisible = false;
  }
  ModDialogLoop::ForAllDo(&ShowOne);
  if (Dialog.open) ModDialog::Hide(Dialog);
  MenuBar::Update();
  if (FrontWasNotebook) {
    TermWindow::ToFront();
  } else if (FrontDialogPtr != nullptr && FrontDialogPtr->open) {
    (void)ModDialog::BringToFront(*FrontDialogPtr);  // only raises a window: it cannot fail
  }
}

void InitModule() {
  ModuleInit();
  FrontDialogPtr = nullptr;
  FrontWasNotebook = false;
  WindowsHidden = false;
  NotebookWasVisible = false;
  if (!Dialog.open) ModDialogUt::ClearRecord(Dialog);
}

void Shutdown() {
  if (Dialog.open) ModDialog::Shutdown(Dialog);
}

void ModuleInit() {}

}  // namespace IconWindow
