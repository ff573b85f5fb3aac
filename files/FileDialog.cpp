// FileDialog: see FileDialog.h.
#include "files/FileDialog.h"

#include "config/Setup.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "hooks/TraceDisplayCalls.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"
#include "ui/dialogs/ModDialogUt.h"

namespace FileDialog {

using namespace DialogTypes;

// Keeps one window record for the whole run: InitDialog builds it hidden and wires its buttons,
// and Initialize shows it again on request. The edition, read through Analysis() while building,
// picks the width, texts and command letters. A button or key goes through CloseWindow first and
// then, unless it only cancels, into a FileIO command. Dialog, Items and DWidth are the state
// these steps share, so the width must be set before the rows are laid out.
DialogRecord Dialog{};
int16_t DWidth = 246;

namespace {

// Buttons have even numbers because each one's description takes the next: 2/3, 4/5, 6/7 and 8/9,
// which makes kLast the description of kCreate.
constexpr int32_t kHeading = 1, kQuit = 2, kModify = 4, kRead = 6, kCreate = 8, kLast = 9;
constexpr int16_t kHeight = 182;

ItemVector Items[kLast + 1] = {};

bool Analysis() { return StimBase::ProgramKind == StimBase::KindAnalysis; }

// A row: the description (the button's item + 1, named after the button
// with "H") and the button; the next row lies 34 lower.
void FillField(int32_t button, int16_t& y, const char* name, const char* description) {
  char descriptionName[32] = {};
  Strings::Assign(descriptionName, Strings::CStr::Z(name));
  Strings::Concat(descriptionName, "H");
  // With DWidth 246 the description is 164 wide from 12, so it ends at 176, just where the button
  // starts.
  ModDialogUt::FillTextField(Dialog, button + 1, KindText, Strings::CStr::Z(descriptionName), true,
                             Strings::CStr::Z(description), 12,
                             static_cast<int16_t>(y - 1), static_cast<int16_t>(DWidth - 82), 18);
  ModDialogUt::FillTextField(Dialog, button, KindButton, Strings::CStr::Z(name), true, Strings::CStr::Z(name),
                             static_cast<int16_t>(DWidth - 70), y, 60, 19);
  y = static_cast<int16_t>(y + 34);
}

void CustomColors() {
  if (Items[kHeading] != nullptr) {
    const Setup::RGB& c = Setup::Settings.WBackRGB;
    Items[kHeading]->backColor = RGBColor{c.red, c.green, c.blue};
  }
}

void FillDialog() {
  ModDialogUt::FillTextField(Dialog, kHeading, KindText, Strings::CStr::Z("GetFileH"), true,
                             Strings::CStr::Z(Analysis() ? "Open Files" : "Open Data File"), 12, 32,
                             static_cast<int16_t>(DWidth - 21), 16);
  Items[kHeading]->alignment = 1;
  // The order of these calls, not the item numbers, sets the rows from top to bottom: 68 for
  // Modify, then 102, 136 and so on.
  int16_t y = 68;
  FillField(kModify, y, "Modify", Analysis() ? "Open data file allowing changes" : "Modify an existing file");
  FillField(kRead, y, "Read", Analysis() ? "Read data file preventing changes" : "Read and display old file");
  FillField(kQuit, y, "Quit", "Quit without change");
  FillField(kCreate, y, Analysis() ? "Analysis" : "Create",
            Analysis() ? "Create or modify analysis file only" : "Create a new file");
  DialogUt::SetColors(Dialog, &CustomColors);
}

void FillProcField(int32_t item, NoArgProc proc, char key) {
  ModDialogUt::FillProcField(Dialog, item, nullptr, proc, nullptr);
  ModDialogUt::SetCommandKey(Dialog, item, KeyCharacter, key, 0, true, true);
}

void FillProcs() {
  FillProcField(kModify, &OpenModify, 'M');
  FillProcField(kRead, &OpenReadOnly, 'R');
  FillProcField(kQuit, &HandleCancel, 'Q');
  FillProcField(kCreate, &OpenNew, Analysis() ? 'A' : 'C');
  Dialog.notProcessedFilter = &EventNotProcessed;
}

// The frame drawing procedure is the only mark of the default button, so changing drawProc in
// Initialize also changes what Return does.
bool IsDefault(int32_t item) {
  return Items[item] != nullptr && Items[item]->drawProc == &ModDialogIcons::FrameDefaultButton;
}

// Hides the window without shutting it down, so that Initialize can show the same record again.
void CloseWindow() {
  Dialog.done = true;
  ModDialog::Hide(Dialog);
  DialogTypes::DialogRecord* const control = TraceDisplayCalls::ControlWindow();
  if (control != nullptr && control->open) (void)ModDialog::BringToFront(*control);  // only raises a window: it cannot fail
}

}  // namespace

bool InitDialog() {
  if (Dialog.open) return true;
  // InitializeRecord and FillDialog both read the width, so it is chosen before either can run.
  DWidth = Analysis() ? 286 : 246;
  ModDialogUt::ClearRecord(Dialog);
  if (!ModDialogUt::InitializeRecord(Dialog, Items, false, false, Strings::CStr::Z("Get File"),
                                     Strings::CStr::Z("GetFile"), Setup::Settings.DialogFont,
                                     Setup::Settings.DialogFontSize, kLast, 40, static_cast<int16_t>(40 + kHeight),
                                     DWidth, kHeight, 0)) {
    return false;
  }
  // Built hidden at start-up; shown only when asked for (Initialize).
  if (!ModDialog::Initialize(Dialog, 2, &FillDialog, nullptr, false, false, false, false, false,
                             Strings::CStr::Z("GetFile"))) {
    return false;
  }
  FillProcs();
  ModDialog::StoreAndAlert(Dialog, Strings::CStr::Z("GetFile"));
  return true;
}

bool Initialize() {
  if (StimBase::AmplOnly || !InitDialog()) return false;
  Items[kCreate]->drawProc = &ModDialogIcons::FrameDefaultButton;
  Items[kRead]->drawProc = &ModDialogIcons::FrameButton;
  // CloseWindow left done set at the last use; it is cleared before the window is shown again.
  Dialog.done = false;
  Dialog.cancelled = false;
  ModDialog::Show(Dialog);
  return ModDialog::BringToFront(Dialog);
}

void InitModule() {
  DWidth = 246;
  ModDialogUt::ClearRecord(Dialog);
}

void Shutdown() { ModDialog::Shutdown(Dialog); }

void OpenNew() {
  // The window goes before the command runs, so a file chooser cancelled there does not bring it
  // back.
  CloseWindow();
  // In the analysis edition this opens a file read-only for analysis.
  FileIO::DoNew();
}

void OpenModify() {
  CloseWindow();
  FileIO::DoOpenModify();
}

void OpenReadOnly() {
  CloseWindow();
  FileIO::DoOpenReadOnly();
}

void HandleCancel() { CloseWindow(); }

// Compares character codes: 13 is Return, 27 is Escape. Other keys are left alone.
void EventNotProcessed(uint8_t& code, uint8_t& character, uint8_t& /*modifiers*/) {
  if (code != KeyCharacter) return;
  if (character == 13) {
    if (IsDefault(kRead)) {
      OpenReadOnly();
    } else if (IsDefault(kCreate)) {
      OpenNew();
    }
  } else if (character == 27) {
    CloseWindow();
  }
}

void ModuleInit() {
  // Guards InitModule: a second run would clear the record of a window already built.
  static bool done = false;
  if (done) return;
  done = true;
  FileIO::ModuleInit();
  InitModule();
}

}  // namespace FileDialog
