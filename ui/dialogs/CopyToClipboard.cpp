// CopyToClipboard: see CopyToClipboard.h.
#include "ui/dialogs/CopyToClipboard.h"

#include <string>

#include "base/IOBase.h"
#include "records/StimBase.h"
#include "files/FileIO.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditUndo.h"
#include "ui/windows/LineEditor.h"
#include "ui/windows/ModMenus.h"

namespace CopyToClipboard {

using namespace DialogTypes;

char Path[256] = {};

namespace {

constexpr int32_t kDeviceScreen = 0, kDeviceFile = 2, kDeviceClipboard = 3;
constexpr int32_t kCopyItem = 4, kPasteItem = 5;

// Neither pointer is ever null: NoProc stands for a missing procedure, so the handlers call them
// without a test.
NoArgProc TheCopyProc = &ModDialogUt::NoProc;
NoArgProc ThePasteProc = &ModDialogUt::NoProc;

void HandleCopy() {
  // The editor is asked at each menu choice, not when the procedures are installed, so one menu
  // entry serves both an edited text and the window.
  if (LineEditor::Editting) {
    LineEditor::DoCopy();
  } else {
    TheCopyProc();
  }
}

void HandlePaste() {
  if (LineEditor::Editting) {
    LineEditor::DoPaste();
  } else {
    ThePasteProc();
  }
}

}  // namespace

void SetCopyPasteProcs(bool copy, NoArgProc copyProc, bool paste, NoArgProc pasteProc) {
  // With neither command wanted, the procedures and the enabled items of the previous call stay as
  // they are.
  if (!copy && !paste) {
    ModMenus::AdjustMenus(true);
    return;
  }
  TheCopyProc = copyProc != nullptr ? copyProc : &ModDialogUt::NoProc;
  ThePasteProc = pasteProc != nullptr ? pasteProc : &ModDialogUt::NoProc;
  const int32_t edit = ModMenus::EditMenu;
  ModMenus::SetItemProc(edit, kCopyItem, &HandleCopy);
  ModMenus::SetItemProc(edit, kPasteItem, &HandlePaste);
  // The loop also switches off items 4 and 5, so it has to run before the two flags are applied.
  for (int32_t i = 1; i <= 31; ++i) ModMenus::EnableItem(edit, i, false);
  ModMenus::EnableItem(edit, kCopyItem, copy);
  ModMenus::EnableItem(edit, kPasteItem, paste);
  ModMenus::AdjustMenus(true);
}

void DisableEditMenu() { SetCopyPasteProcs(true, &CopyDialog, false, &ModDialogUt::NoProc); }

void DefaultName(Strings::Str name) {
  const TreeDefs::TreeHandle& data = StimBase::State.DataFile;
  const bool open = data.DataFileRec.isOpen && data.DataFileName[0] != 0;
  // The data file supplies the folder only while Path is empty; once set, Path is kept for later
  // pictures. A hidden data file gives no folder, though its name is still used below.
  if (Path[0] == 0 && open && !FileIO::IsHidden(data.DataFileName, true)) {
    IOBase::ExtractPath(data.DataFileName, Path);
  }
  char fileName[256] = "NoName";
  if (open) IOBase::ExtractNameFromPath(data.DataFileName, fileName);
  Strings::AssignStd(name, Strings::ToStd(Path) + Strings::ToStd(fileName));
  IOBase::StripExtension(name);
}

// On TRUE, asynchronous updates stay blocked and the caller must end with ResetOutput, passing the
// same saved value. On FALSE they have been restored already and ResetOutput must not follow.
bool SetOutput(Graphics::GraphicsWindow* window, bool& saved, Strings::Str name) {
  DialogUt::BlockAsyncUpdates(saved);
  if ((ANSITerm::KeyDown() & ModShift) != 0) {
    Strings::Concat(name, ".Pict");
    // The file chooser answers in the program's own text of a path (the
    // picture file is opened from that text) and refuses a path too long
    // to keep.
    if (!FileIO::SelectFile(name, "PICT file", ".Pict", 0, false)) {
      DialogUt::RestoreAsyncUpdates(saved);
      return false;
    }
    // Redraws the dialog after the file chooser while output still goes to the screen; after the
    // switch below, this drawing would land in the picture.
    if (ModDialog::DialogPtr != nullptr && ModDialog::DialogPtr->open) ModDialog::Update(*ModDialog::DialogPtr);
    IOBase::ExtractPath(name, Path);
    if (Graphics::SetOutputDevice(window, kDeviceFile, name.p)) return true;
  } else if (Graphics::SetOutputDevice(window, kDeviceClipboard, nullptr)) {
    return true;
  }
  // No picture can be recorded: the caller skips its drawing and does not
  // reset the output, so the updates are let go here. No picture was begun:
  // back to the screen cannot fail.
  (void)Graphics::SetOutputDevice(window, kDeviceScreen, nullptr);
  DialogUt::RestoreAsyncUpdates(saved);
  return false;
}

// The screen comes back before the updates are let go, so that no asynchronous drawing ends up in
// the picture.
void ResetOutput(Graphics::GraphicsWindow* window, bool saved) {
  // a picture that could not be written is said by Graphics (Error and a Notebook line)
  (void)Graphics::SetOutputDevice(window, kDeviceScreen, nullptr);
  DialogUt::RestoreAsyncUpdates(saved);
}

void CopyDialog() {
  DialogRecord* d = ModDialog::DialogPtr;
  if (d == nullptr || !d->open || d->window == nullptr) return;
  EditUndo::ClearUndo();
  char name[256] = {};
  DefaultName(name);
  char folder[256] = {};
  IOBase::ExtractPath(name, folder);
  // Only the folder of the default name is kept. A dialog named Scope gives the file name
  // Dialog_Scope, and strnlen stops at 80 characters if the name fills its array.
  std::string pictureName = Strings::ToStd(folder) + "Dialog_" + std::string(d->name, strnlen(d->name, 80));
  Strings::AssignStd(name, pictureName);
  bool saved = false;
  if (!SetOutput(d->window, saved, name)) return;
  // The whole dialog is redrawn while output is redirected, which is what records it; the
  // rectangle then frames it.
  ModDialog::ForceUpdate(*d);
  ModDialog::Update(*d);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Graphics::GetScaling(d->window, x0, y0, x1, y1);
  Graphics::Rectangle(d->window, x0, y0, x1, y1);
  ResetOutput(d->window, saved);
  // The first redraw went into the picture, so the dialog is drawn again for the screen.
  ModDialog::ForceUpdate(*d);
  ModDialog::Update(*d);
}

bool OptionCopyDialog() {
  // The undo state is cleared even when option is not held and FALSE is returned.
  EditUndo::ClearUndo();
  if ((ANSITerm::KeyDown() & ModOption) == 0) return false;
  CopyDialog();
  return true;
}

void InitModule() {
  ModuleInit();
  Path[0] = 0;
  TheCopyProc = &ModDialogUt::NoProc;
  ThePasteProc = &ModDialogUt::NoProc;
}

void ModuleInit() {}

}  // namespace CopyToClipboard
