/*
 * Converts pointer positions between the screen and the current dialog's window by the corner of
 * its content rectangle, and picks the cursor for a drag.
 */
#include "ui/dialogs/ModDialogMouse.h"

#include "base/SysLib.h"
#include "platform/toolkit/ToolkitCursors.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "ui/windows/Mouse.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/windows/ModWindow.h"

namespace ModDialogMouse {

namespace {

ToolkitTypes::Rect Content() {
  DialogTypes::DialogRecord* d = ModDialog::DialogPtr;
  // The empty rectangle has its corner at 0,0, so without an open window both conversions leave
  // screen coordinates unchanged.
  if (d == nullptr || !d->open || d->macWindow == nullptr) return ToolkitTypes::Rect{};
  return ToolkitWindows::GetWindowContentRect(d->macWindow);
}

}  // namespace

void OpenMouseDevice() { SysLib::WMInitialize(); }

void GetMouseLocation(int32_t& h, int32_t& v) {
  ToolkitTypes::Point p;
  ToolkitEvents::GetMouse(p);
  const ToolkitTypes::Rect c = Content();
  h = p.h - c.left;
  v = p.v - c.top;
}

void SetMouseLocation(int32_t h, int32_t v) {
  const ToolkitTypes::Rect c = Content();
  SysLib::WarpTo(h + c.left, v + c.top);
}

void SetDragCursor(bool twoAxes, bool dark) {
  // One axis on a dark highlight gives 5000 + 0 - 2 = 4998; two axes without it give 5001.
  const int16_t number = static_cast<int16_t>(5000 + (twoAxes ? 1 : 0) - (dark ? 2 : 0));
  if (!ToolkitCursors::SetCursorNumber(number)) Mouse::SetCursorShape(Mouse::kCross);
}

void ModuleInit() {}

}  // namespace ModDialogMouse
