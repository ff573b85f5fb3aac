// A window's window-switch list driven as a user drives it: two switch
// targets that record which one was picked, and the list brought into the
// window by broadcast 5 (as the icon configuration does), each entry picked
// with the mouse (pressed on the list, whose pop-up opens with the present
// entry under the mouse, moved onto the entry and released there).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "shell/WindowSwitch.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"

namespace windowswitchpick {

inline int32_t& SwitchedTo() {
  static int32_t target = -1;
  return target;
}

template <int32_t N>
void Switch() {
  SwitchedTo() = N;
}

// The Oscilloscope (0) and the Notebook (1) as the switch targets.
inline void InstallTwoTargets() {
  WindowSwitch::ModuleInit();
  WindowSwitch::InitModule();
  WindowSwitch::InstallWindowTargets();
  WindowSwitch::SetSwitchProc(0, "Oscilloscope", nullptr, &Switch<0>);
  WindowSwitch::SetSwitchProc(1, "Notebook", nullptr, &Switch<1>);
}

// Brings the list of `item` into the window and picks the Notebook, then
// the Oscilloscope: each pick runs its target's switch.
inline void PickEachTarget(DialogTypes::DialogRecord& d, int16_t item) {
  ASSERT_TRUE(d.broadcastProc(5));
  const DialogTypes::DialogItem* list = DialogTypes::ItemOf(d, item);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->visible);
  ASSERT_GE(list->rect.left, 0) << "in the window";
  int32_t present = 0;
  for (const auto& [entry, target] : {std::pair{1, 1}, std::pair{0, 0}}) {
    SCOPED_TRACE(entry == 0 ? "Oscilloscope" : "Notebook");
    SwitchedTo() = -1;
    ModDialog::Show(d);
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveDialogPtr = &d;
    ModDialogLoop::ActiveTerminal = d.terminal;
    ToolkitEvents::AdvanceTicks(60);
    const auto at = frametest::HeldFramework::Middle(d, *list);
    const ToolkitTypes::Point onto{static_cast<int16_t>(at.v + (entry - present) * ToolkitMenus::MenuItemHeight()),
                                   at.h};
    ToolkitEvents::PostMouseDown(at);
    ToolkitEvents::PostMouseMove(onto);
    ToolkitEvents::PostMouseUp(onto);
    frametest::HeldFramework::Drain();
    EXPECT_EQ(SwitchedTo(), target);
    present = entry;
  }
}

}  // namespace windowswitchpick
