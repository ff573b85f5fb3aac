// The program's menu bar on the headless screen for tests that use the menus
// the way a user does: the bar installed as start-up installs it, an item
// found by its text, and an item picked with the mouse (pressed on the
// title, moved down onto the item, released there).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "records/StimBase.h"
#include "shell/MainMenus.h"
#include "shell/MenuProcs.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/Shell.h"
#include "ui/windows/TermWindow.h"

namespace menutest {

// Installs the acquisition program's menu bar; Remove puts the modules and
// the program kind back (the shell's window list goes with the buffer heap:
// the test forgets it once the heap is gone).
class ProgramMenus {
 public:
  // With `startWindows` the Notebook window and the Help menu come as the
  // program's start installs them: the window before the menus, the Help
  // menu after them.
  void Install(bool startWindows = false) {
    ASSERT_TRUE(Shell::InitializeVariables());
    MenuProcs::ModuleInit();
    ModMenus::InitModule();
    TermWindow::InitModule();
    MainMenus::InitModule();
    kind_ = StimBase::ProgramKind;
    amplOnly_ = StimBase::AmplOnly;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::AmplOnly = false;
    if (startWindows) MainMenus::InstallNotebookWindow();
    ASSERT_TRUE(MainMenus::InstallMenus());
    if (startWindows) MainMenus::InitializeHelp();
    MainMenus::UpdateFileMenu();
    MainMenus::Update();
  }
  void Remove() {
    MainMenus::InitModule();
    TermWindow::InitModule();
    ModMenus::InitModule();
    StimBase::ProgramKind = kind_;
    StimBase::AmplOnly = amplOnly_;
  }

 private:
  uint8_t kind_ = 0;
  bool amplOnly_ = false;
};

// The number of the item with the text in the menu (0 and a failure when
// there is none).
inline int32_t Item(int32_t menu, const std::string& text) {
  for (int32_t i = 1; i <= ModMenus::CountItems(menu); ++i) {
    char item[ModMenus::kNameLength] = {};
    ModMenus::GetItemText(menu, i, item);
    if (text == item) return i;
  }
  ADD_FAILURE() << "no item \"" << text << "\"";
  return 0;
}

// Picks the item of a menu in the bar with the mouse: pressed on the title,
// moved down onto the item, released there; the `modifiers` keys (shift,
// option, ...) held meanwhile.
inline void Pick(int32_t menu, const std::string& text, uint16_t modifiers = 0) {
  const int32_t item = Item(menu, text);
  // The Help slot's menu is the platform's, known in the bar by its own identifier.
  const int32_t id = menu == ModMenus::HelpMenu && ModMenus::HelpMenuID != 0 ? ModMenus::HelpMenuID : menu;
  const ToolkitTypes::Rect title = ToolkitMenus::MenuTitleRect(static_cast<int16_t>(id));
  ASSERT_LT(title.left, title.right) << "the menu is in the bar";
  const int16_t h = static_cast<int16_t>(title.left + 8);
  const int16_t v = static_cast<int16_t>(title.bottom + (item - 1) * ToolkitMenus::MenuItemHeight() +
                                         ToolkitMenus::MenuItemHeight() / 2);
  ToolkitEvents::PostMouseDown(ToolkitTypes::Point{static_cast<int16_t>(title.top + 5), h}, modifiers);
  ToolkitEvents::PostMouseMove(ToolkitTypes::Point{v, h});
  ToolkitEvents::PostMouseUp(ToolkitTypes::Point{v, h}, modifiers);
  // The events the screen has pending before the click (window activation,
  // updates) come first.
  ToolkitTypes::EventRecord event{};
  for (int32_t n = 0; n < 100 && event.what != ToolkitTypes::mouseDown; ++n) {
    ASSERT_TRUE(ToolkitEvents::WaitNextEvent(ToolkitTypes::everyEvent, event, 0));
  }
  ASSERT_EQ(event.what, ToolkitTypes::mouseDown);
  const int32_t choice = ToolkitMenus::MenuSelect(event.where);
  ASSERT_EQ(choice & 0xFFFF, item) << text;
  ModMenus::ProcessMenuCommand(choice);
}

// The export format, chosen in the "Export Format" submenu.
inline void Format(const std::string& text) {
  ModMenus::ExecuteMenuProc(MainMenus::ExpTargetMenu, Item(MainMenus::ExpTargetMenu, text));
}

}  // namespace menutest
