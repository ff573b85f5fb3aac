// Cursor shapes and mouse reading; see Mouse.h.
#include "ui/windows/Mouse.h"

#include "base/IOFiles.h"
#include "platform/toolkit/ToolkitCursors.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitTypes.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/Graphics.h"

namespace Mouse {

uint8_t ActiveCursor = kArrow;
int32_t CrossCursorIndex = 5003;
int32_t WatchCursorIndex = 4000;
int32_t WaitCursorIndex = 3000;
RealTime::ProgramTime WaitCursorTime = 0;
RealTime::ProgramTime CrossCursorTime = 0;
bool ShowHelp = false;

namespace {

constexpr int16_t kFirstWait = 3000, kLastWait = 3007;
constexpr int16_t kFirstWatch = 4000, kLastWatch = 4007;
constexpr int16_t kEditImage = 5002;
constexpr int16_t kFirstCross = 5003;
constexpr int16_t kHelpImage = 5010;

bool ShowImage(int32_t number) {
  if (number < 0 || number > 32767) return false;
  return ToolkitCursors::SetCursorNumber(static_cast<int16_t>(number));
}

void StartValues() {
  ActiveCursor = kArrow;
  CrossCursorIndex = kFirstCross;
  WatchCursorIndex = kFirstWatch;
  WaitCursorIndex = kFirstWait;
  WaitCursorTime = 0;
  CrossCursorTime = 0;
  ShowHelp = false;
}

// The graphics window whose port a reading uses: offscreen windows draw
// through their parent.
Graphics::GraphicsWindow* OnScreen(Graphics::GraphicsWindow* w) {
  while (w != nullptr && w->offscreen && w->parent != nullptr) w = w->parent;
  return w;
}

// The pixel position made local to the port of `window`.
bool LocalPoint(Graphics::GraphicsWindow* window, ToolkitTypes::Point& p) {
  Graphics::GraphicsWindow* on = OnScreen(window);
  if (on == nullptr || on->window == nullptr) return false;
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(on->window));
  ToolkitDraw::GlobalToLocal(p);
  ToolkitDraw::SetPort(saved);
  return true;
}

bool Convert(Graphics::GraphicsWindow* target, const ToolkitTypes::Point& p, double& x, double& y) {
  Graphics::LocalToWindow(target, p.h, p.v, x, y);
  return p.h > target->left && p.h < target->right && p.v > target->top && p.v < target->bottom;
}

bool KeyHeld(const uint8_t keys[16], int key) { return (keys[key / 8] >> (key % 8)) & 1; }

// The modifier bits of the button word from the toolkit's modifier word.
uint16_t ModifierBits(uint16_t m) {
  uint16_t button = 0;
  if (m & ToolkitTypes::cmdKey) button |= kButtonCommand;
  if (m & ToolkitTypes::shiftKey) button |= kButtonShift;
  if (m & ToolkitTypes::alphaLock) button |= kButtonCapsLock;
  if (m & ToolkitTypes::optionKey) button |= kButtonOption;
  if (m & ToolkitTypes::controlKey) button |= kButtonControl;
  return button;
}

}  // namespace

int32_t GetCursorShape() { return ActiveCursor; }

void SetCursorShape(int32_t shape) {
  if (shape == ActiveCursor) return;
  switch (shape) {
    case kWait: SetWaitCursor(); break;
    case kWatch: SetWatchCursor(); break;
    case kEdit: SetEditCursor(); break;
    case kCross: SetCrossCursor(); break;
    default: SetArrowCursor(); break;
  }
}

void ShowCursorShape() {
  switch (ActiveCursor) {
    // a cursor the host does not have keeps the current one: only its look
    case kWait: (void)ShowImage(WaitCursorIndex); break;
    // a cursor the host does not have keeps the current one: only its look
    case kWatch: (void)ShowImage(WatchCursorIndex); break;
    case kEdit: SetEditCursor(); break;
    case kCross: SetCrossCursor(); break;
    default: SetArrowCursor(); break;
  }
}

void SetArrowCursor() {
  if (!(ShowHelp && ShowImage(kHelpImage))) ToolkitCursors::SetSystemCursor(ToolkitCursors::arrowCursor);
  ActiveCursor = kArrow;
}

void SetEditCursor() {
  // The toolkit always carries the system text cursor, so the fall-back shows.
  if (!ShowImage(kEditImage)) ToolkitCursors::SetSystemCursor(ToolkitCursors::iBeamCursor);
  ActiveCursor = kEdit;
}

void SetCrossCursor() {
  if (!ShowImage(CrossCursorIndex)) ToolkitCursors::SetSystemCursor(ToolkitCursors::crossCursor);
  ActiveCursor = kCross;
}

void SelectCrossCursor(int32_t n, bool stepping) {
  if (stepping) {
    const RealTime::ProgramTime t = RealTime::GetTime();
    if (!(t > CrossCursorTime)) return;
    CrossCursorTime = t + 0.5;
    ++CrossCursorIndex;
  } else {
    CrossCursorIndex = kFirstCross + n;
  }
  if (CrossCursorIndex < 0 || CrossCursorIndex > 32767 ||
      !ToolkitCursors::HasCursor(static_cast<int16_t>(CrossCursorIndex)))
    CrossCursorIndex = kFirstCross;
  SetCrossCursor();
}

void SetWaitCursor() {
  const RealTime::ProgramTime t = RealTime::GetTime();
  if (ActiveCursor != kWait) {
    WaitCursorIndex = kFirstWait;
  } else if (t >= WaitCursorTime) {
    ++WaitCursorIndex;
  } else {
    return;
  }
  if (WaitCursorIndex > kLastWait || WaitCursorIndex < kFirstWait) WaitCursorIndex = kFirstWait;
  // a cursor the host does not have keeps the current one: only its look
  (void)ShowImage(WaitCursorIndex);
  ActiveCursor = kWait;
  WaitCursorTime = t + 1;
}

void SetWatchCursor() {
  const RealTime::ProgramTime t = RealTime::GetTime();
  if (t >= WaitCursorTime) {
    ++WatchCursorIndex;
  } else if (ActiveCursor == kWatch) {
    return;
  }
  if (WatchCursorIndex > kLastWatch || WatchCursorIndex < kFirstWatch) WatchCursorIndex = kFirstWatch;
  // a cursor the host does not have keeps the current one: only its look
  (void)ShowImage(WatchCursorIndex);
  ActiveCursor = kWatch;
  WaitCursorTime = t + 1;
}

void SetWaitOrWatchCursor() {
  if (ActiveCursor == kWatch) {
    SetWatchCursor();
  } else {
    SetWaitCursor();
  }
}

void SetHelpCursor(bool on) {
  if (on == ShowHelp) return;
  ShowHelp = on;
  if (ActiveCursor == kArrow) SetArrowCursor();
}

bool Read(Graphics::GraphicsWindow* window, Graphics::GraphicsWindow* target, double& x, double& y,
          uint16_t& button) {
  if (window == nullptr || target == nullptr) return false;
  ToolkitTypes::Point p{};
  ToolkitEvents::GetMouse(p);
  if (!LocalPoint(window, p)) return false;
  button = 0;
  if (ToolkitEvents::Button()) {
    uint8_t keys[16] = {};
    ToolkitEvents::GetKeys(keys);
    if (KeyHeld(keys, 55)) button |= kButtonCommand;
    if (KeyHeld(keys, 56) || KeyHeld(keys, 60)) button |= kButtonShift;
    if (KeyHeld(keys, 57)) button |= kButtonCapsLock;
    if (KeyHeld(keys, 58)) button |= kButtonOption;
    if (KeyHeld(keys, 59)) button |= kButtonControl;
    // The toolkit keeps modifiers that came with mouse input in its
    // modifier word rather than its key map.
    button |= ModifierBits(ToolkitEvents::GetModifiers());
    if (button == 0) button = 1;
  }
  return Convert(target, p, x, y);
}

bool ReadEvent(Graphics::GraphicsWindow* window, Graphics::GraphicsWindow* target, double& x, double& y,
               uint16_t& button) {
  if (window == nullptr || target == nullptr) return false;
  window = OnScreen(window);
  target = OnScreen(target);
  button = 0;
  const ToolkitTypes::EventRecord& event = ANSIEvents::TheEvent;
  if (event.what != ToolkitTypes::mouseDown) return false;
  ToolkitTypes::Point p = event.where;
  if (!LocalPoint(window, p)) return false;
  button = ModifierBits(event.modifiers);
  if (button == 0) button = 1;
  return Convert(target, p, x, y);
}

bool ButtonDown() { return ToolkitEvents::Button(); }

void WaitButtonUp() {
  ToolkitTypes::Point p{};
  while (ButtonDown()) {
    if (!ToolkitEvents::TrackMouse(p)) break;
  }
}

void Show() { ToolkitCursors::ShowCursor(); }
void Hide() { ToolkitCursors::HideCursor(); }

void Initialize() {
  StartValues();
  ToolkitCursors::InitCursor();
  SetArrowCursor();
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  RealTime::ModuleInit();
  Graphics::ModuleInit();
  ANSIEvents::ModuleInit();
  // The base library's file copy shows the wait cursor through these.
  IOFiles::SetCursorProcs(&GetCursorShape, &SetCursorShape, &SetWaitOrWatchCursor);
  StartValues();
}

}  // namespace Mouse
