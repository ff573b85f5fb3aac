// What the dialog framework's fuzz targets share: a headless screen with the
// framework started and one open dialog ("Fuzz") holding an item of each
// kind that layout files, macro lines, shortcut lines and help entries
// address.
#pragma once

#include <cstdlib>

#include "base/Buffer.h"
#include "ui/windows/MacEnv.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Graphics.h"

namespace FuzzDialogs {

using namespace DialogTypes;

// Builds one dialog on a headless screen, with an item of each needed kind bound to a plain
// variable. Start brings up the screen and the window modules, then hands Fill and AfterFill to
// ModDialog::Initialize, and last connects the items to the variables below. Items are numbered
// from 1, so the array has kLast + 1 places and place 0 stays unused; a new item goes before
// kLast, which must equal the highest number. Failure in the checked start-up steps aborts the
// run.
enum Item { kOk = 1, kSwitch, kMulti, kNumber, kDrag, kEdit, kList, kDrag2, kPane, kLast = kPane };

inline DialogRecord Dialog{};
// The dialog stays open for the whole run and is given the addresses of these variables, so they
// must live at namespace scope and not inside Start.
inline ItemVector Items[kLast + 1] = {};
inline bool SwitchOn = false;
inline uint16_t Multi = 0;
inline double Number = 1, Drag = 0;
inline char Edit[40] = "text";
inline uint8_t List = 0;
inline bool PaneOn = false;

inline void Fill() {
  ModDialogUt::FillTextField(Dialog, kOk, KindButton, "OK", true, "OK", 10, 40, 80, 20);
  ModDialogUt::FillTextField(Dialog, kSwitch, KindSwitch, "Switch", true, "Switch", 100, 40, 80, 20);
  ModDialogUt::FillTextField(Dialog, kMulti, KindMultiCheck, "Multi", true, "", 10, 70, 100, 16);
  ModDialogUt::FillTextField(Dialog, kNumber, KindFramedNumber, "Number", true, "N: ", 120, 70, 90, 16);
  // A number item takes two calls: the text field sets its kind and place, this one its unit,
  // format and limits.
  ModDialogUt::FillDragField(Dialog, kNumber, "mV", 1, ValueReal, 8, 2, 0, 0, 0, 1000, false, 0);
  ModDialogUt::FillTextField(Dialog, kDrag, KindDrag, "Drag", true, "", 10, 100, 90, 18);
  ModDialogUt::FillDragField(Dialog, kDrag, "s", 3, ValueReal, 8, 2, 0.1, -100, 100, 1, true, 0);
  ModDialogUt::FillTextField(Dialog, kEdit, KindEditText, "Edit", true, "", 120, 100, 120, 18);
  ModDialogUt::FillTextField(Dialog, kList, KindList, "List", true, "", 10, 130, 100, 18);
  ModDialogUt::FillTextField(Dialog, kDrag2, KindDrag2, "Both", true, "<>", 120, 130, 40, 20);
  ModDialogUt::FillTextField(Dialog, kPane, KindPane, "Pane", true, "Pane", 170, 130, 60, 18);
}

inline void AfterFill() {
  // The list has to exist before entries can be added to it.
  ModDialogUt::CreateMenuList(Dialog, kList, "");
  for (const char* e : {"zero", "one", "two"}) ModDialogUt::AddListItem(Dialog, kList, Strings::CStr::Z(e));
}

// Starts everything once; the dialog stays open for the whole run.
inline void Start() {
  // Start is called again for later inputs, and a second pass would open the dialog twice.
  static bool started = false;
  if (started) return;
  started = true;
  ToolkitScreen::ScreenConfig config;
  if (ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless) != 0) std::abort();
  Buffer::InitModule();
  ANSITerm::ModuleInit();
  Graphics::InitModule();
  if (!Graphics::Initialize() || !ANSITerm::Initialize()) std::abort();
  MacEnv::CombinedNames = false;
  ModDialogLoop::InitAllModules();
  // The record must be set up with Items before the dialog is opened; the || skips the opening
  // when the set-up fails, and either failure aborts.
  if (!ModDialogUt::InitializeRecord(Dialog, Items, true, true, "Fuzz", "Fuzz", 0, 12, kLast, 100, 400, 300, 200, 0) ||
      !ModDialog::Initialize(Dialog, 0, &Fill, &AfterFill, false, true, true, true, false, "Fuzz")) {
    std::abort();
  }
  ModDialogUt::FillProcField(Dialog, kOk, nullptr, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kSwitch, &SwitchOn, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kMulti, &Multi, nullptr, nullptr);
  // Reached through the item itself, so it must come after the set-up that fills Items.
  Items[kMulti]->digits = 4;
  ModDialogUt::FillProcField(Dialog, kNumber, &Number, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kDrag, &Drag, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kEdit, Edit, nullptr, nullptr);
  // One less than the 40 bytes of Edit, leaving room for the terminating zero.
  ModDialogUt::FillEdittextField(Dialog, kEdit, Edit, 39);
  ModDialogUt::FillProcField(Dialog, kList, &List, nullptr, nullptr);
  ModDialogUt::FillProcField(Dialog, kPane, &PaneOn, nullptr, nullptr);
}

}  // namespace FuzzDialogs
