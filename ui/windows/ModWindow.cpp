#include "ui/windows/ModWindow.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "ui/windows/MacEnv.h"
#include "ui/windows/Shell.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/MacScreen.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/GraphBase.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ScrollBars.h"

namespace ModWindow {

using ToolkitTypes::Rect;

namespace {

// A top-level program window's record; nil for nil and nested windows.
Graphics::ProgramWindow* TopLevel(Graphics::GraphicsWindow* window) {
  if (window == nullptr || window->parent != nullptr) return nullptr;
  return window->programWindow;
}

ToolkitWindows::WindowRef WindowOf(Graphics::GraphicsWindow* window) {
  Graphics::ProgramWindow* pw = ProgramWindowOf(window);
  if (pw == nullptr || pw->window == nullptr || !ToolkitWindows::IsValidWindow(pw->window)) return nullptr;
  return pw->window;
}

Rect Ordered(const WindowParameters& p) {
  return Rect{std::min(p.top, p.bottom), std::min(p.left, p.right), std::max(p.top, p.bottom),
              std::max(p.left, p.right)};
}

void StoreRect(WindowParameters& p, const Rect& r) {
  p.top = r.top;
  p.left = r.left;
  p.bottom = r.bottom;
  p.right = r.right;
}

// The root graphics window takes the port's extents.
void FitRoot(Graphics::ProgramWindow* pw, const Rect& port) {
  Graphics::GraphicsWindow* root = pw->root;
  if (root->right != port.right - 1 || root->bottom != port.bottom - 1 || root->left != port.left ||
      root->top != port.top) {
    Graphics::ResizeWindowInt(root, port.left, port.top, port.right - 1, port.bottom - 1);
  }
}

// After a new size: a terminal's bars and resize procedure follow it.
void TerminalResized(ToolkitWindows::WindowRef w, bool redraw) {
  ANSITerm::Terminal* term = ANSITerm::TerminalOf(w);
  if (term == nullptr) return;
  if (redraw) {
    ANSITerm::SetSize(term);
    ANSITerm::EDc(term);
  }
  ScrollBars::Resize(term);
  if (term->resizeProc != nullptr) term->resizeProc(term);
}

// After a new font: a terminal measures its character grid again (its text
// is placed by columns of the measured width, so a grid measured for another
// font puts the pieces of a line apart from the line drawn whole) and the
// window is drawn again from its text.
void FontChanged(ToolkitWindows::WindowRef w) {
  ANSITerm::Terminal* term = ANSITerm::TerminalOf(w);
  if (term == nullptr) return;
  ANSITerm::SetSize(term);
  ScrollBars::Resize(term);
  ToolkitWindows::InvalWindowRect(w, ToolkitWindows::GetWindowPortBounds(w));
}

// Moves and sizes a window to a rectangle (see SetWindowParameters); a
// stored place made for another screen is moved so that the window's title
// bar lies on the screen below the menu bar.
void MoveAndSize(ToolkitWindows::WindowRef w, const Rect& stored) {
  if (ToolkitTypes::EmptyRect(stored)) return;
  const Rect current = ToolkitWindows::GetWindowContentRect(w);
  const Rect frame = ToolkitWindows::GetWindowStructureRect(w);
  const Rect target = OnScreen(stored, current.top - frame.top > 4 ? kZoomWindow : kDialogFrame);
  if (current.top == target.top && current.left == target.left && current.bottom == target.bottom &&
      current.right == target.right) {
    return;
  }
  const bool visible = ToolkitWindows::IsWindowVisible(w);
  if (visible) ToolkitWindows::HideWindow(w);
  ToolkitWindows::SizeWindow(w, static_cast<int16_t>(target.right - target.left),
                             static_cast<int16_t>(target.bottom - target.top), true);
  ToolkitWindows::MoveWindow(w, target.left, target.top, false);
  if (visible) ToolkitWindows::ShowWindow(w);
  TerminalResized(w, false);
}

// Get and Set share one procedure.
void Parameters(Graphics::GraphicsWindow* window, WindowParameters& p, bool set) {
  Graphics::ProgramWindow* pw = TopLevel(window);
  ToolkitWindows::WindowRef w = WindowOf(window);
  if (pw == nullptr || w == nullptr) return;
  Graphics::PortSave save;
  if (!Graphics::SetPort(window, save)) return;
  double rx0, ry0, rx1, ry1, ix0, iy0, ix1, iy1;
  Graphics::GetScaling(window, rx0, ry0, rx1, ry1);
  Graphics::GetScalingInt(window, ix0, iy0, ix1, iy1);
  if (set) {
    pw->zoomed = false;
    MoveAndSize(w, Ordered(p));
  } else {
    p.fontNumber = static_cast<int16_t>(window->font);
    p.fontSize = static_cast<int16_t>(window->fontSize);
  }
  const bool fontChanged = window->font != p.fontNumber || window->fontSize != p.fontSize;
  window->font = p.fontNumber;
  window->fontSize = p.fontSize;
  StoreRect(p, ToolkitWindows::GetWindowContentRect(w));
  FitRoot(pw, ToolkitWindows::GetWindowPortBounds(w));
  Graphics::SetScaling(window, rx0, ry0, rx1, ry1);
  Graphics::SetScalingInt(window, ix0, iy0, ix1, iy1);
  Graphics::EndPort(window, save);
  if (set && fontChanged) FontChanged(w);
}

void Clip(WindowParameters& p, int32_t menuBar) {
  Rect s = ToolkitScreen::Started() ? ToolkitScreen::ScreenBounds() : Rect{0, 0, 480, 640};
  if (ToolkitTypes::EmptyRect(s)) s = Rect{0, 0, 480, 640};
  s.left = static_cast<int16_t>(s.left + 1);
  s.right = static_cast<int16_t>(s.right - 1);
  s.bottom = static_cast<int16_t>(s.bottom - 1);
  p.fontSize = std::clamp<int16_t>(p.fontSize, 6, 48);
  int32_t left = std::max<int32_t>(p.left, s.left);
  int32_t right = std::min<int32_t>(p.right, s.right);
  int32_t bottom = std::min<int32_t>(p.bottom, s.bottom);
  int32_t top = p.top;
  if (top < s.top + menuBar) top = s.top + menuBar + 3;
  left = std::min<int32_t>(left, s.right - 20);
  right = std::max(right, left + 20);
  top = std::min<int32_t>(top, s.bottom - 10);
  bottom = std::max(bottom, top + 10);
  p.left = static_cast<int16_t>(left);
  p.right = static_cast<int16_t>(right);
  p.top = static_cast<int16_t>(top);
  p.bottom = static_cast<int16_t>(bottom);
}

}  // namespace

Graphics::ProgramWindow* ProgramWindowOf(Graphics::GraphicsWindow* window) {
  return window != nullptr ? window->programWindow : nullptr;
}

WindowData* DataOf(Graphics::GraphicsWindow* window) {
  Graphics::ProgramWindow* pw = TopLevel(window);
  return pw != nullptr ? static_cast<WindowData*>(pw->layerData) : nullptr;
}

Rect OnScreen(Rect content, int16_t kind) {
  if (!ToolkitScreen::Started()) return content;
  const Rect screen = ToolkitScreen::ScreenBounds();
  // The frame around the content: the title bar above a document window,
  // a 4-pixel border around a dialog frame.
  const int32_t above = kind == kDialogFrame ? 4 : ToolkitScreen::Scaled(20);
  const int32_t side = kind == kDialogFrame ? 4 : 1;
  int32_t dx = 0, dy = 0;
  if (content.right + side > screen.right) dx = screen.right - side - content.right;
  if (content.left + dx - side < screen.left) dx = screen.left + side - content.left;
  if (content.bottom + side > screen.bottom) dy = screen.bottom - side - content.bottom;
  const int32_t minTop = screen.top + ToolkitScreen::MenuBarHeight() + above;
  if (content.top + dy < minTop) dy = minTop - content.top;
  ToolkitTypes::OffsetRect(content, static_cast<int16_t>(dx), static_cast<int16_t>(dy));
  return content;
}

namespace {

bool Overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

Rect Grown(const Rect& r, int32_t by) {
  return Rect{static_cast<int16_t>(r.top - by), static_cast<int16_t>(r.left - by), static_cast<int16_t>(r.bottom + by),
              static_cast<int16_t>(r.right + by)};
}

struct Placed {
  ToolkitWindows::WindowRef window;
  Rect frame;  // title bar and border included
  Rect title;  // the strip of the frame above the content
};

Placed Moved(const Placed& p, int32_t dx, int32_t dy) {
  Placed m = p;
  ToolkitTypes::OffsetRect(m.frame, static_cast<int16_t>(dx), static_cast<int16_t>(dy));
  ToolkitTypes::OffsetRect(m.title, static_cast<int16_t>(dx), static_cast<int16_t>(dy));
  return m;
}

}  // namespace

int32_t SeparateWindows() {
  if (!ToolkitScreen::Started()) return 0;
  constexpr int32_t kGap = 2;  // pixels left between two windows moved apart
  // Windows placed edge to edge share a border line or two: that hides
  // nothing.
  constexpr int32_t kTouch = 4;
  const Rect screen = ToolkitScreen::ScreenBounds();
  const int32_t menuBottom = screen.top + ToolkitScreen::MenuBarHeight();
  std::vector<Placed> windows;
  for (ToolkitWindows::WindowRef w : ToolkitWindows::WindowList()) {
    // Program windows only: the start-up logo (a bare toolkit window) goes
    // away by itself.
    if (!ToolkitWindows::IsWindowVisible(w) || ToolkitWindows::GetWRefCon(w) == 0) continue;
    const Rect frame = ToolkitWindows::GetWindowStructureRect(w);
    const Rect content = ToolkitWindows::GetWindowContentRect(w);
    windows.push_back(Placed{w, frame, Rect{frame.top, frame.left, content.top, frame.right}});
  }
  auto area = [](const Placed& p) {
    return static_cast<int64_t>(p.frame.right - p.frame.left) * (p.frame.bottom - p.frame.top);
  };
  // Largest first; windows of one size in their order front to back.
  std::stable_sort(windows.begin(), windows.end(), [&](const Placed& a, const Placed& b) { return area(a) > area(b); });
  std::vector<Placed> placed;
  int32_t moved = 0;
  for (const Placed& window : windows) {
    // Free: no placed window on it, borders aside; or, less strictly, no
    // title bar covered either way.
    auto free = [&](const Placed& at, bool strict) {
      for (const Placed& p : placed) {
        if (strict ? Overlap(Grown(at.frame, -kTouch), p.frame)
                   : Overlap(at.title, p.frame) || Overlap(at.frame, p.title)) {
          return false;
        }
      }
      return true;
    };
    auto onScreen = [&](const Placed& at) {
      return at.frame.left >= screen.left && at.frame.right <= screen.right && at.frame.top >= menuBottom &&
             at.frame.bottom <= screen.bottom;
    };
    if (free(window, true)) {
      placed.push_back(window);
      continue;
    }
    // Candidates: beside or below each placed window, level with it or
    // where the window is.
    std::vector<Placed> candidates;
    const Rect& f = window.frame;
    for (const Placed& p : placed) {
      const int32_t right = p.frame.right + kGap - f.left;
      const int32_t below = p.frame.bottom + kGap - f.top;
      candidates.push_back(Moved(window, right, 0));
      candidates.push_back(Moved(window, right, p.frame.top - f.top));
      candidates.push_back(Moved(window, 0, below));
      candidates.push_back(Moved(window, p.frame.left - f.left, below));
    }
    const Placed* best = nullptr;
    int64_t bestDistance = 0;
    for (bool strict : {true, false}) {
      for (const Placed& c : candidates) {
        if (!onScreen(c) || !free(c, strict)) continue;
        const int64_t dx = c.frame.left - f.left, dy = c.frame.top - f.top;
        const int64_t distance = dx * dx + dy * dy;
        if (best == nullptr || distance < bestDistance) {
          best = &c;
          bestDistance = distance;
        }
      }
      if (best != nullptr) break;
    }
    if (best == nullptr) {
      placed.push_back(window);
      continue;
    }
    const Rect content = ToolkitWindows::GetWindowContentRect(window.window);
    ToolkitWindows::MoveWindow(window.window, static_cast<int16_t>(content.left + best->frame.left - f.left),
                               static_cast<int16_t>(content.top + best->frame.top - f.top), false);
    placed.push_back(*best);
    ++moved;
  }
  return moved;
}

bool PlaceClear(ToolkitWindows::WindowRef window) {
  if (!ToolkitScreen::Started() || window == nullptr) return false;
  constexpr int32_t kGap = 2;    // pixels left between the window and its neighbour
  constexpr int32_t kTouch = 4;  // borders lying on each other hide nothing
  const Rect screen = ToolkitScreen::ScreenBounds();
  const int32_t menuBottom = screen.top + ToolkitScreen::MenuBarHeight();
  std::vector<Rect> others;
  for (ToolkitWindows::WindowRef w : ToolkitWindows::WindowList()) {
    if (w == window || !ToolkitWindows::IsWindowVisible(w) || ToolkitWindows::GetWRefCon(w) == 0) continue;
    others.push_back(ToolkitWindows::GetWindowStructureRect(w));
  }
  const Rect f = ToolkitWindows::GetWindowStructureRect(window);
  auto fits = [&](const Rect& at) {
    if (at.left < screen.left || at.right > screen.right || at.top < menuBottom || at.bottom > screen.bottom) {
      return false;
    }
    for (const Rect& o : others) {
      if (Overlap(Grown(at, -kTouch), o)) return false;
    }
    return true;
  };
  if (fits(f)) return false;
  auto moved = [&](int32_t dx, int32_t dy) {
    Rect r = f;
    ToolkitTypes::OffsetRect(r, static_cast<int16_t>(dx), static_cast<int16_t>(dy));
    return r;
  };
  std::vector<Rect> candidates;
  for (const Rect& o : others) {
    const int32_t right = o.right + kGap - f.left, below = o.bottom + kGap - f.top;
    candidates.push_back(moved(right, o.top - f.top));
    candidates.push_back(moved(right, menuBottom - f.top));
    candidates.push_back(moved(o.left - f.left, below));
    candidates.push_back(moved(screen.left - f.left, below));
  }
  const Rect* best = nullptr;
  int64_t bestDistance = 0;
  for (const Rect& c : candidates) {
    if (!fits(c)) continue;
    const int64_t dx = c.left - f.left, dy = c.top - f.top;
    const int64_t distance = dx * dx + dy * dy;
    if (best == nullptr || distance < bestDistance) {
      best = &c;
      bestDistance = distance;
    }
  }
  if (best == nullptr) return false;
  const Rect content = ToolkitWindows::GetWindowContentRect(window);
  ToolkitWindows::MoveWindow(window, static_cast<int16_t>(content.left + best->left - f.left),
                             static_cast<int16_t>(content.top + best->top - f.top), false);
  return true;
}

namespace {

// The title bar within its border lines: a neighbour lying edge to edge
// shares those and hides nothing of it.
Rect InnerTitle(const Placed& p) {
  return Rect{p.title.top, static_cast<int16_t>(p.title.left + 2), static_cast<int16_t>(p.title.bottom - 1),
              static_cast<int16_t>(p.title.right - 2)};
}

// Whether a window's frame hides part of the other's title bar when it lies
// in front of it.
bool Hides(const Placed& front, const Placed& behind) { return Overlap(front.frame, InnerTitle(behind)); }

// Two title bars lie apart: with the lower one in front neither hides the
// other, whatever the windows' sizes.
bool TitlesApart(const Placed& a, const Placed& b) {
  return !Overlap(InnerTitle(a), b.title) && !Overlap(a.title, InnerTitle(b));
}

}  // namespace

int32_t ShowAllTitleBars() {
  if (!ToolkitScreen::Started()) return 0;
  const Rect screen = ToolkitScreen::ScreenBounds();
  const int32_t menuBottom = screen.top + ToolkitScreen::MenuBarHeight();
  std::vector<Placed> windows;  // front to back
  for (ToolkitWindows::WindowRef w : ToolkitWindows::WindowList()) {
    if (!ToolkitWindows::IsWindowVisible(w) || ToolkitWindows::GetWRefCon(w) == 0) continue;
    const Rect frame = ToolkitWindows::GetWindowStructureRect(w);
    const Rect content = ToolkitWindows::GetWindowContentRect(w);
    windows.push_back(Placed{w, frame, Rect{frame.top, frame.left, content.top, frame.right}});
  }
  if (windows.empty()) return 0;
  // A title bar on the screen below the menu bar; a window wider than the
  // screen shows its title from the left edge.
  auto titleOnScreen = [&](const Placed& p) {
    const bool tooWide = p.frame.right - p.frame.left > screen.right - screen.left;
    return p.frame.top >= menuBottom && p.title.bottom <= screen.bottom && p.frame.left >= screen.left &&
           (p.frame.right <= screen.right || (tooWide && p.frame.left == screen.left));
  };
  auto allShown = [&](const std::vector<Placed>& order) {
    for (size_t i = 0; i < order.size(); ++i) {
      if (!titleOnScreen(order[i])) return false;
      for (size_t j = 0; j < i; ++j) {
        if (Hides(order[j], order[i])) return false;
      }
    }
    return true;
  };
  if (allShown(windows)) return 0;

  // The front window stays in front, its title bar brought onto the screen.
  std::vector<Placed> target = windows;
  {
    Placed& front = target[0];
    const int32_t width = front.frame.right - front.frame.left;
    int32_t dx = 0, dy = 0;
    if (front.frame.right > screen.right) dx = screen.right - front.frame.right;
    if (front.frame.left + dx < screen.left) dx = screen.left - front.frame.left;
    if (width > screen.right - screen.left) dx = screen.left - front.frame.left;
    if (front.title.bottom > screen.bottom) dy = screen.bottom - front.title.bottom;
    if (front.frame.top + dy < menuBottom) dy = menuBottom - front.frame.top;
    front = Moved(front, dx, dy);
  }
  // Every other window's title bar apart from the others' title bars and
  // off the front window. Windows whose title bars lie so already keep
  // their places; the others go to the nearest place that is free so.
  std::vector<bool> settled(target.size(), false);
  settled[0] = true;
  auto free = [&](const Placed& at, size_t self) {
    if (!titleOnScreen(at) || Hides(target[0], at)) return false;
    for (size_t j = 1; j < target.size(); ++j) {
      if (j != self && settled[j] && !TitlesApart(at, target[j])) return false;
    }
    return true;
  };
  for (size_t i = 1; i < target.size(); ++i) settled[i] = free(target[i], i);
  bool room = true;
  for (size_t i = 1; i < target.size() && room; ++i) {
    if (settled[i]) continue;
    const Placed& window = target[i];
    const Rect& f = window.frame;
    const int32_t width = f.right - f.left;
    const int32_t titleHeight = window.title.bottom - window.title.top;
    // Places touching what must stay free (the front window's frame, the
    // title bars kept), an edge of the screen, or level with the window's
    // own place.
    std::vector<int32_t> xs{f.left, screen.left, screen.right - width};
    std::vector<int32_t> ys{f.top, menuBottom};
    auto edges = [&](const Rect& r) {
      xs.push_back(r.right);
      xs.push_back(r.left - width);
      ys.push_back(r.bottom);
      ys.push_back(r.top - titleHeight);
    };
    edges(target[0].frame);
    for (size_t j = 1; j < target.size(); ++j) {
      if (settled[j]) edges(target[j].title);
    }
    const Placed* best = nullptr;
    Placed bestPlace{};
    int64_t bestDistance = 0;
    // The whole window on the screen first; else its lower part below the
    // screen's bottom edge.
    for (bool whole : {true, false}) {
      for (int32_t x : xs) {
        for (int32_t y : ys) {
          const Placed c = Moved(window, x - f.left, y - f.top);
          if (whole && c.frame.bottom > screen.bottom) continue;
          if (!free(c, i)) continue;
          const int64_t dx = x - f.left, dy = y - f.top;
          const int64_t distance = dx * dx + dy * dy;
          if (best == nullptr || distance < bestDistance) {
            bestPlace = c;
            best = &bestPlace;
            bestDistance = distance;
          }
        }
      }
      if (best != nullptr) break;
    }
    if (best == nullptr) {
      room = false;
      break;
    }
    target[i] = *best;
    settled[i] = true;
  }

  std::vector<Placed> order;  // the new stacking, front to back
  if (room) {
    // The stacking: a window goes in front of every window whose title bar
    // its frame would hide. The title bars lying apart, such a window's
    // title bar lies lower than the one it would hide, so an order exists;
    // the front window first, the others in their present order where
    // they may keep it.
    order.push_back(target[0]);
    std::vector<Placed> rest(target.begin() + 1, target.end());
    while (!rest.empty()) {
      size_t pick = 0;
      for (size_t k = 0; k < rest.size(); ++k) {
        bool hidesNone = true;
        for (size_t m = 0; m < rest.size() && hidesNone; ++m) hidesNone = m == k || !Hides(rest[k], rest[m]);
        if (hidesNone) {
          pick = k;
          break;
        }
      }
      order.push_back(rest[pick]);
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(pick));
    }
  }
  if (!room || !allShown(order)) {
    // No room for the title bars beside the front window: the windows in
    // their order as a cascade from the top left, each one title bar lower
    // (and, where the screen's width allows, further right) than the one
    // behind it, the front window lowest.
    order.clear();
    int32_t top = menuBottom;
    int32_t step = 0;
    for (size_t k = windows.size(); k-- > 0;) {
      const Placed& window = windows[k];
      const int32_t width = window.frame.right - window.frame.left;
      const int32_t left =
          std::max<int32_t>(screen.left, std::min<int32_t>(screen.left + step, screen.right - width));
      order.insert(order.begin(), Moved(window, left - window.frame.left, top - window.frame.top));
      const int32_t titleHeight = window.title.bottom - window.title.top;
      top += titleHeight;
      step += titleHeight;
    }
  }

  int32_t moved = 0;
  for (const Placed& p : order) {
    const Rect now = ToolkitWindows::GetWindowStructureRect(p.window);
    if (now.top == p.frame.top && now.left == p.frame.left) continue;
    const Rect content = ToolkitWindows::GetWindowContentRect(p.window);
    ToolkitWindows::MoveWindow(p.window, static_cast<int16_t>(content.left + p.frame.left - now.left),
                               static_cast<int16_t>(content.top + p.frame.top - now.top), false);
    ++moved;
  }
  bool reordered = false;
  for (size_t k = 0; k < order.size(); ++k) reordered = reordered || order[k].window != windows[k].window;
  if (reordered) {
    for (size_t k = 1; k < order.size(); ++k) ToolkitWindows::SendBehind(order[k].window, order[k - 1].window);
  }
  return moved;
}

Graphics::GraphicsWindow* Create(int32_t resourceId, WindowParameters& parameters, int32_t procId,
                                 Strings::CStr title, bool inFront, bool closeBox, bool visible) {
  ModuleInit();
  MacScreen::StartToolkit();
  if (Strings::Length(title) == 0) return nullptr;
  WindowData* data = new (std::nothrow) WindowData();
  if (data == nullptr) return nullptr;
  const int16_t kind = (procId == kDialogFrame || procId == kNoGrowWindow) ? static_cast<int16_t>(procId)
                                                                            : kZoomWindow;
  ToolkitWindows::WindowRef behind = inFront ? ToolkitWindows::InFront : ToolkitWindows::BehindAll;
  const std::string text = Strings::ToStd(title);
  ToolkitWindows::WindowRef window = nullptr;
  if (resourceId >= 1) {
    window = ToolkitWindows::GetNewCWindow(static_cast<int16_t>(resourceId), behind);
    if (window != nullptr) ToolkitWindows::SetWTitle(window, text.c_str());
  }
  if (window == nullptr) {
    window =
        ToolkitWindows::NewCWindow(OnScreen(Ordered(parameters), kind), text.c_str(), visible, kind, behind, closeBox, 0);
  }
  Graphics::ProgramWindow* pw = window != nullptr ? Graphics::NewProgramWindow(window, nullptr, 1) : nullptr;
  if (pw == nullptr) {
    if (window != nullptr) ToolkitWindows::DisposeWindow(window);
    delete data;
    return nullptr;
  }
  data->procId = kind;
  pw->layerData = data;
  pw->zoomable = true;
  pw->zoomed = false;
  pw->colorDepth = GetColors(pw->root);
  ToolkitWindows::SetWRefCon(window, reinterpret_cast<intptr_t>(pw));
  Graphics::SetDefaultState(pw->root);
  if (parameters.fontSize > 0) Graphics::SetFont(pw->root, parameters.fontNumber, parameters.fontSize, 0);
  Graphics::ResetWindow(pw->root);
  StoreRect(parameters, ToolkitWindows::GetWindowContentRect(window));
  FitRoot(pw, ToolkitWindows::GetWindowPortBounds(window));
  return pw->root;
}

void Remove(Graphics::GraphicsWindow*& window) {
  if (window == nullptr) return;
  Graphics::ProgramWindow* pw = TopLevel(window);
  if (pw == nullptr) {
    if (window->parent == nullptr) window = nullptr;
    return;
  }
  ToolkitWindows::WindowRef system = pw->window;
  // The event source must not report a window that is gone.
  if (ANSIEvents::FoundWindow == system) ANSIEvents::FoundWindow = nullptr;
  delete static_cast<WindowData*>(pw->layerData);
  pw->layerData = nullptr;
  const bool live = system != nullptr && ToolkitWindows::IsValidWindow(system);
  if (live) {
    ToolkitWindows::HideWindow(system);
    ToolkitWindows::SetWRefCon(system, 0);
  }
  Graphics::DisposeProgramWindow(pw);
  if (live) ToolkitWindows::DisposeWindow(system);
  window = nullptr;
}

void GetWindowParameters(Graphics::GraphicsWindow* window, WindowParameters& parameters) {
  Parameters(window, parameters, false);
}

void SetWindowParameters(Graphics::GraphicsWindow* window, WindowParameters& parameters) {
  Parameters(window, parameters, true);
}

void SetTitle(Graphics::GraphicsWindow* window, Strings::CStr title) {
  ToolkitWindows::WindowRef w = WindowOf(window);
  if (w == nullptr || Strings::Length(title) == 0) return;
  ToolkitWindows::SetWTitle(w, Strings::ToStd(title).c_str());
}

void BringToFront(Graphics::GraphicsWindow* window) {
  ToolkitWindows::WindowRef w = WindowOf(window);
  if (w == nullptr) return;
  ToolkitWindows::ShowWindow(w);
  ToolkitWindows::SelectWindow(w);
}

void Show(Graphics::GraphicsWindow* window) {
  if (ToolkitWindows::WindowRef w = WindowOf(window)) ToolkitWindows::ShowWindow(w);
}

void Hide(Graphics::GraphicsWindow* window) {
  if (ToolkitWindows::WindowRef w = WindowOf(window)) ToolkitWindows::HideWindow(w);
}

bool IsInFront(Graphics::GraphicsWindow* window) {
  ToolkitWindows::WindowRef w = WindowOf(window);
  return w != nullptr && !MacEnv::gInBackground && ToolkitWindows::FrontWindow() == w;
}

ToolkitWindows::WindowRef GetMacWindow(Graphics::GraphicsWindow* window) { return WindowOf(window); }

void Clear(Graphics::GraphicsWindow* window) {
  if (WindowOf(window) != nullptr) Graphics::ClearWindow(window);
}

void Validate(Graphics::GraphicsWindow* window) {
  ToolkitWindows::WindowRef w = WindowOf(window);
  if (w == nullptr) return;
  ToolkitWindows::ValidWindowRect(w, ToolkitWindows::GetWindowPortBounds(w));
}

int32_t GetColors(Graphics::GraphicsWindow* window) {
  return WindowOf(window) != nullptr ? ToolkitScreen::ScreenDepth() : 0;
}

void DoZoom(Graphics::GraphicsWindow* window, Rect& rect, bool zoomOut, bool front) {
  Graphics::ProgramWindow* pw = TopLevel(window);
  WindowData* data = DataOf(window);
  ToolkitWindows::WindowRef w = WindowOf(window);
  if (pw == nullptr || data == nullptr || w == nullptr) return;
  if (!pw->zoomable || pw->zoomed == zoomOut) return;
  if (zoomOut) data->userRect = ToolkitWindows::GetWindowContentRect(w);
  if (!data->ownZoom) {
    ToolkitWindows::ZoomWindow(w, zoomOut ? ToolkitTypes::inZoomOut : ToolkitTypes::inZoomIn, front);
  } else {
    const Rect& target = zoomOut ? data->zoomRect : data->userRect;
    ToolkitWindows::MoveWindow(w, target.left, target.top, front);
    ToolkitWindows::SizeWindow(w, static_cast<int16_t>(target.right - target.left),
                               static_cast<int16_t>(target.bottom - target.top), true);
  }
  rect = ToolkitWindows::GetWindowPortBounds(w);
  ToolkitWindows::InvalWindowRect(w, rect);
  pw->zoomed = zoomOut;
  FitRoot(pw, rect);
}

namespace {

void Zoom(Graphics::GraphicsWindow* window, bool zoomOut) {
  ToolkitWindows::WindowRef w = WindowOf(window);
  if (w == nullptr || TopLevel(window) == nullptr) return;
  Graphics::PortSave save;
  if (!Graphics::SetPort(window, save)) return;
  const Rect before = ToolkitWindows::GetWindowPortBounds(w);
  Rect rect = before;
  DoZoom(window, rect, zoomOut, true);
  if (ANSITerm::TerminalOf(w) != nullptr) {
    TerminalResized(w, true);
  } else if (rect.right != before.right || rect.bottom != before.bottom) {
    ToolkitDraw::EraseRect(rect);
  }
  Graphics::EndPort(window, save);
}

}  // namespace

void ZoomOut(Graphics::GraphicsWindow* window) { Zoom(window, true); }

void ZoomIn(Graphics::GraphicsWindow* window) { Zoom(window, false); }

void ClipToMainScreen(WindowParameters& parameters) { Clip(parameters, MenuBarHeight()); }

void ClipToActiveScreen(WindowParameters& parameters) { Clip(parameters, MenuBarHeight()); }

void ClipToActiveScreen(Rect& rect) {
  WindowParameters p;
  StoreRect(p, rect);
  Clip(p, MenuBarHeight());
  rect = Rect{p.top, p.left, p.bottom, p.right};
}

int32_t MenuBarHeight() { return ToolkitScreen::Started() ? ToolkitScreen::MenuBarHeight() : 0; }

void AllToFront() {
  MacEnv::gInBackground = false;
  ToolkitScreen::BringProcessToFront();
}

Graphics::GraphicsWindow* MainRootWindow() { return Shell::RootWindow; }

void SetFrameWindowRect(Rect&) {}

void GetFrameWindowRect(Rect&) {}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  GraphBase::ModuleInit();
  Graphics::ModuleInit();
  MacScreen::ModuleInit();
  MacEnv::ModuleInit();
}

}  // namespace ModWindow
