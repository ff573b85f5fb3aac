#include "ui/windows/ModWindow.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/toolkit/ToolkitScreen.h"
#include "standins/MacScreen.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/GraphBase.h"
#include "ui/windows/Graphics.h"

namespace ModWindow {

using ToolkitTypes::Rect;

namespace {

// Where a window goes when its parameters hold no rectangle.
constexpr Rect kDefaultRect{60, 40, 460, 640};

WindowData* DataOf(Graphics::ProgramWindow* pw) {
  return pw != nullptr ? static_cast<WindowData*>(pw->layerData) : nullptr;
}

ToolkitWindows::WindowRef WindowOf(Graphics::GraphicsWindow* window) {
  Graphics::ProgramWindow* pw = ProgramWindowOf(window);
  if (pw == nullptr || pw->window == nullptr || !ToolkitWindows::IsValidWindow(pw->window)) return nullptr;
  return pw->window;
}

}  // namespace

Graphics::ProgramWindow* ProgramWindowOf(Graphics::GraphicsWindow* window) {
  return window != nullptr ? window->programWindow : nullptr;
}

Graphics::GraphicsWindow* Create(int32_t resourceId, const WindowParameters& parameters, int32_t windowKind,
                                 Strings::CStr title, bool inFront, bool closeBox, bool visible) {
  ModuleInit();
  MacScreen::StartToolkit();
  ToolkitWindows::WindowRef behind = inFront ? ToolkitWindows::InFront : ToolkitWindows::BehindAll;
  ToolkitWindows::WindowRef window = nullptr;
  if (resourceId > 0) window = ToolkitWindows::GetNewCWindow(static_cast<int16_t>(resourceId), behind);
  const int16_t procID = windowKind == ToolkitTypes::dialogKind ? ToolkitTypes::noGrowDocProc
                                                                 : ToolkitTypes::zoomDocProc;
  if (window == nullptr) {
    Rect rect{parameters.top, parameters.left, parameters.bottom, parameters.right};
    if (ToolkitTypes::EmptyRect(rect)) rect = kDefaultRect;
    ClipToActiveScreen(rect);
    const std::string text = Strings::ToStd(title);
    window = ToolkitWindows::NewCWindow(rect, text.c_str(), visible, procID, behind, closeBox, 0);
  }
  if (window == nullptr) return nullptr;
  ToolkitWindows::SetWindowKind(window, static_cast<int16_t>(windowKind));
  Graphics::ProgramWindow* pw = Graphics::NewProgramWindow(window, nullptr, 1);
  WindowData* data = pw != nullptr ? new (std::nothrow) WindowData() : nullptr;
  if (data == nullptr) {
    Graphics::DisposeProgramWindow(pw);
    ToolkitWindows::DisposeWindow(window);
    return nullptr;
  }
  pw->layerData = data;
  pw->zoomable = procID == ToolkitTypes::zoomDocProc;
  pw->zoomed = false;
  pw->colorDepth = GetColors(pw->root);
  if (parameters.fontSize > 0) Graphics::SetFont(pw->root, parameters.fontNumber, parameters.fontSize, 0);
  Graphics::ResetWindow(pw->root);
  GetWindowParameters(pw->root, data->parameters);
  return pw->root;
}

void Remove(Graphics::GraphicsWindow*& window) {
  if (window == nullptr) return;
  Graphics::ProgramWindow* pw = ProgramWindowOf(window);
  if (pw == nullptr) {
    window = nullptr;
    return;
  }
  ToolkitWindows::WindowRef system = pw->window;
  // The event source must not report a window that is gone.
  if (ANSIEvents::FoundWindow == system) ANSIEvents::FoundWindow = nullptr;
  delete DataOf(pw);
  pw->layerData = nullptr;
  if (system != nullptr && ToolkitWindows::IsValidWindow(system)) ToolkitWindows::HideWindow(system);
  Graphics::DisposeProgramWindow(pw);
  if (system != nullptr && ToolkitWindows::IsValidWindow(system)) ToolkitWindows::DisposeWindow(system);
  window = nullptr;
}

void BringToFront(Graphics::GraphicsWindow* window) {
  ToolkitWindows::WindowRef w = WindowOf(window);
  if (w == nullptr) return;
  ToolkitWindows::ShowWindow(w);
  ToolkitWindows::SelectWindow(w);
}

void ClipToActiveScreen(Rect& rect) {
  const Rect screen = ToolkitScreen::Started() ? ToolkitScreen::AvailableBounds() : ToolkitScreen::ScreenBounds();
  // Keep the size where it fits, moving the rectangle onto the screen first.
  if (rect.right > screen.right) ToolkitTypes::OffsetRect(rect, static_cast<int16_t>(screen.right - rect.right), 0);
  if (rect.bottom > screen.bottom)
    ToolkitTypes::OffsetRect(rect, 0, static_cast<int16_t>(screen.bottom - rect.bottom));
  rect.left = std::max(rect.left, screen.left);
  rect.top = std::max<int16_t>(rect.top, static_cast<int16_t>(screen.top + ToolkitScreen::Scaled(20)));
  rect.right = std::min(rect.right, screen.right);
  rect.bottom = std::min(rect.bottom, screen.bottom);
}

void DoZoom(Graphics::GraphicsWindow* window, Rect& rect, bool zoomOut) {
  Graphics::ProgramWindow* pw = ProgramWindowOf(window);
  ToolkitWindows::WindowRef w = WindowOf(window);
  rect = Rect{};
  if (w == nullptr) return;
  rect = ToolkitWindows::GetWindowPortBounds(w);
  if (!pw->zoomable || pw->zoomed == zoomOut) return;
  ToolkitWindows::ZoomWindow(w, zoomOut ? ToolkitTypes::inZoomOut : ToolkitTypes::inZoomIn, false);
  rect = ToolkitWindows::GetWindowPortBounds(w);
  ToolkitWindows::InvalWindowRect(w, rect);
  pw->zoomed = zoomOut;
  // The root graphics window follows the port.
  Graphics::ResizeWindowInt(pw->root, rect.left, rect.top, rect.right - 1, rect.bottom - 1);
}

void ZoomOut(Graphics::GraphicsWindow* window) {
  Rect rect;
  DoZoom(window, rect, true);
}

void ZoomIn(Graphics::GraphicsWindow* window) {
  Rect rect;
  DoZoom(window, rect, false);
}

int32_t GetColors(Graphics::GraphicsWindow* window) {
  return WindowOf(window) != nullptr ? ToolkitScreen::ScreenDepth() : 0;
}

ToolkitWindows::WindowRef GetMacWindow(Graphics::GraphicsWindow* window) { return WindowOf(window); }

void GetWindowParameters(Graphics::GraphicsWindow* window, WindowParameters& parameters) {
  ToolkitWindows::WindowRef w = WindowOf(window);
  if (w == nullptr) return;
  const Rect content = ToolkitWindows::GetWindowContentRect(w);
  parameters.top = content.top;
  parameters.left = content.left;
  parameters.bottom = content.bottom;
  parameters.right = content.right;
  Graphics::ProgramWindow* pw = ProgramWindowOf(window);
  // After a resize or zoom the root graphics window takes the port's size.
  const Rect port = ToolkitWindows::GetWindowPortBounds(w);
  Graphics::GraphicsWindow* root = pw->root;
  if (root->right != port.right - 1 || root->bottom != port.bottom - 1 || root->left != port.left ||
      root->top != port.top) {
    Graphics::ResizeWindowInt(root, port.left, port.top, port.right - 1, port.bottom - 1);
  }
  parameters.fontNumber = static_cast<int16_t>(pw->root->font);
  parameters.fontSize = static_cast<int16_t>(pw->root->fontSize);
  if (WindowData* data = DataOf(pw)) data->parameters = parameters;
}

void SetTitle(Graphics::GraphicsWindow* window, Strings::CStr title) {
  ToolkitWindows::WindowRef w = WindowOf(window);
  if (w == nullptr || Strings::Length(title) == 0) return;
  ToolkitWindows::SetWTitle(w, Strings::ToStd(title).c_str());
}

void Validate(Graphics::GraphicsWindow* window) {
  ToolkitWindows::WindowRef w = WindowOf(window);
  if (w == nullptr) return;
  ToolkitWindows::ValidWindowRect(w, ToolkitWindows::GetWindowPortBounds(w));
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  GraphBase::ModuleInit();
  Graphics::ModuleInit();
  MacScreen::ModuleInit();
}

}  // namespace ModWindow
