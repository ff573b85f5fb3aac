#include "platform/toolkit/ToolkitMenus.h"

#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitFonts.h"
#include "platform/toolkit/ToolkitScreen.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace ToolkitMenus {

using namespace ToolkitTypes;
namespace TD = ToolkitDraw;

namespace {

std::vector<Menu*> gMenus;
std::vector<int16_t> gBar;   // menu ids in the bar, left to right
std::vector<int16_t> gHier;  // ids in the hierarchical / pop-up list
int16_t gHilited = 0;        // highlighted title
Menu* gHelp = nullptr;       // the help menu, once asked for
NotifyProc gNotify = nullptr;
void* gNotifyUser = nullptr;

// An open menu keeps the menu itself: pop-up lists may share one id (the
// dialogs give each list the same number), so the id alone could name
// another list's menu.
//
// A menu taller than the screen shows the part that fits (`rect`, from the
// menu bar to the bottom of the screen) and scrolls: `top` is where its
// first entry lies, above `rect` when entries are hidden above. An arrow
// area at either end of `rect` stands where entries are hidden beyond it;
// while the mouse rests on one the menu scrolls that way, and the wheel
// scrolls it too.
struct OpenMenu {
  Menu* menu = nullptr;
  int16_t id = 0;
  Rect rect;         // the part on the screen
  int16_t top = 0;   // the top of entry 1
  int16_t item = 0;  // highlighted item
  int16_t parentItem = 0;
};
std::vector<OpenMenu> gOpen;  // pulled-down menus, outermost first

// Auto-scrolling: one entry every kScrollTicks while the mouse rests on an
// arrow area; the wheel moves kWheelEntries entries per notch.
constexpr uint32_t kScrollTicks = 3;
constexpr int16_t kWheelEntries = 3;
Point gLastMouse{0, 0};     // where the mouse was at the last tracking step
uint32_t gScrollTick = 0;  // the time the auto-scrolling has reached

int16_t ItemHeight() { return ToolkitScreen::Scaled(18); }
int16_t FontSize() { return ToolkitScreen::ScaledFont(12); }

Menu* Valid(MenuRef m) {
  for (Menu* x : gMenus)
    if (x == m) return x;
  return nullptr;
}

bool ValidItem(MenuRef m, int16_t item) {
  return Valid(m) && item >= 1 && item <= static_cast<int16_t>(m->items.size());
}

bool IsSeparator(const MenuItem& it) { return !it.text.empty() && it.text[0] == '-'; }

void Notify(MenuEvent kind, int16_t id, int16_t item) {
  if (gNotify) gNotify(kind, id, item, gNotifyUser);
}

int16_t TextW(const std::string& s, uint8_t face = 0) {
  return ToolkitFonts::TextWidth(systemFont, FontSize(), face, s.data(), static_cast<int32_t>(s.size()));
}

std::vector<std::pair<int16_t, Rect>> TitleRects() {
  std::vector<std::pair<int16_t, Rect>> out;
  int16_t x = ToolkitScreen::Scaled(10);
  for (int16_t id : gBar) {
    Menu* m = GetMenuHandle(id);
    if (!m) continue;
    int16_t w = static_cast<int16_t>(TextW(m->title) + 2 * ToolkitScreen::Scaled(8));
    out.emplace_back(id, Rect{0, x, ToolkitScreen::MenuBarHeight(), static_cast<int16_t>(x + w)});
    x = static_cast<int16_t>(x + w);
  }
  return out;
}

std::string KeyText(uint8_t key) {
  if (!key) return "";
  std::string s = "^";
  s.push_back(static_cast<char>(key >= 'a' && key <= 'z' ? key - 32 : key));
  return s;
}

// Places a menu whose entry 1 would lie at `top`: a menu that fits moves
// onto the screen whole; a taller one fills the screen below the menu bar,
// its entries placed as asked as far as no gap is left at either end.
void PlaceMenu(OpenMenu& om, int16_t top, int16_t left) {
  Menu* m = om.menu;
  int16_t w = ToolkitScreen::Scaled(60);
  for (const MenuItem& it : m->items)
    w = std::max<int16_t>(w, static_cast<int16_t>(TextW(it.text) + TextW(KeyText(it.cmdKey)) + ToolkitScreen::Scaled(44)));
  const int32_t h = int32_t(ItemHeight()) * static_cast<int32_t>(std::max<size_t>(1, m->items.size()));
  const auto& cfg = ToolkitScreen::Config();
  const int16_t barBottom = ToolkitScreen::MenuBarHeight();
  Rect r{top, left, static_cast<int16_t>(std::min<int32_t>(top + h, 32767)), static_cast<int16_t>(left + w)};
  if (r.right > cfg.width) OffsetRect(r, static_cast<int16_t>(cfg.width - r.right), 0);
  if (r.left < 0) OffsetRect(r, static_cast<int16_t>(-r.left), 0);
  if (h > cfg.height - barBottom) {
    om.top = static_cast<int16_t>(std::clamp<int32_t>(top, cfg.height - h, barBottom));
    r.top = barBottom;
    r.bottom = cfg.height;
  } else {
    if (r.bottom > cfg.height) OffsetRect(r, 0, static_cast<int16_t>(cfg.height - r.bottom));
    if (r.top < barBottom) OffsetRect(r, 0, static_cast<int16_t>(barBottom - r.top));
    om.top = r.top;
  }
  om.rect = r;
}

int16_t Count(const OpenMenu& om) { return static_cast<int16_t>(om.menu->items.size()); }
// Entries hidden above or below the part on the screen.
bool HiddenAbove(const OpenMenu& om) { return om.top < om.rect.top; }
bool HiddenBelow(const OpenMenu& om) { return int32_t(om.top) + int32_t(Count(om)) * ItemHeight() > om.rect.bottom; }
Rect UpArrow(const OpenMenu& om) {
  return Rect{om.rect.top, om.rect.left, static_cast<int16_t>(om.rect.top + ItemHeight()), om.rect.right};
}
Rect DownArrow(const OpenMenu& om) {
  return Rect{static_cast<int16_t>(om.rect.bottom - ItemHeight()), om.rect.left, om.rect.bottom, om.rect.right};
}
// -1 on the upper arrow area, +1 on the lower one, 0 elsewhere.
int ArrowAt(const OpenMenu& om, Point p) {
  if (HiddenAbove(om) && PtInRect(p, UpArrow(om))) return -1;
  if (HiddenBelow(om) && PtInRect(p, DownArrow(om))) return 1;
  return 0;
}
// The top of entry `item` (from 1) on the screen.
int16_t EntryTop(const OpenMenu& om, int16_t item) { return static_cast<int16_t>(om.top + (item - 1) * ItemHeight()); }
// Entries are shown whole between the arrow areas; an entry cut off by an
// arrow area is not shown.
int16_t FirstShown(const OpenMenu& om) { return static_cast<int16_t>(HiddenAbove(om) ? om.rect.top + ItemHeight() : om.rect.top); }
int16_t LastShown(const OpenMenu& om) { return static_cast<int16_t>(HiddenBelow(om) ? om.rect.bottom - ItemHeight() : om.rect.bottom); }
bool Shown(const OpenMenu& om, int16_t item) {
  if (item < 1 || item > Count(om)) return true;  // clamped to the ends by the caller
  const int32_t top = EntryTop(om, item);
  return top >= FirstShown(om) && top + ItemHeight() <= LastShown(om);
}

bool Choosable(Menu* m, int16_t item) {
  if (!m || !m->enabled || item < 1 || item > static_cast<int16_t>(m->items.size())) return false;
  const MenuItem& it = m->items[static_cast<size_t>(item - 1)];
  return it.enabled && !IsSeparator(it) && it.submenuId == 0;
}

void CloseFrom(size_t level) {
  while (gOpen.size() > level) {
    int16_t id = gOpen.back().id;
    gOpen.pop_back();
    Notify(MenuEvent::Closed, id, 0);
  }
  ToolkitScreen::Invalidate();
}

void OpenMenuAt(Menu* m, int16_t top, int16_t left, int16_t parentItem) {
  if (!m) return;
  const int16_t id = m->id;
  OpenMenu om;
  om.menu = m;
  om.id = id;
  PlaceMenu(om, top, left);
  om.parentItem = parentItem;
  gOpen.push_back(om);
  Notify(MenuEvent::Opening, id, 0);
  ToolkitScreen::Invalidate();
}

void OpenAt(int16_t id, int16_t top, int16_t left, int16_t parentItem) {
  OpenMenuAt(GetMenuHandle(id), top, left, parentItem);
}

// The menu of an open level, when it still exists.
Menu* MenuOf(const OpenMenu& om) { return Valid(om.menu); }

// Follows the mouse over the open menus; answers the level and item under it.
void Hover(Point p) {
  // Deepest open menu containing the point.
  int level = -1;
  for (int i = static_cast<int>(gOpen.size()) - 1; i >= 0; --i)
    if (PtInRect(p, gOpen[static_cast<size_t>(i)].rect)) {
      level = i;
      break;
    }
  if (level < 0) {
    if (!gOpen.empty() && gOpen.back().item != 0) {
      gOpen.back().item = 0;
      ToolkitScreen::Invalidate();
    }
    return;
  }
  OpenMenu& om = gOpen[static_cast<size_t>(level)];
  Menu* m = MenuOf(om);
  if (!m) return;
  if (ArrowAt(om, p) != 0 || !Shown(om, static_cast<int16_t>((p.v - om.top) / ItemHeight() + 1))) {
    // An arrow area, or an entry cut off beside it, chooses nothing.
    if (om.item != 0 || gOpen.size() > static_cast<size_t>(level) + 1) {
      CloseFrom(static_cast<size_t>(level) + 1);
      gOpen[static_cast<size_t>(level)].item = 0;
      ToolkitScreen::Invalidate();
    }
    return;
  }
  int16_t item = static_cast<int16_t>((p.v - om.top) / ItemHeight() + 1);
  item = std::clamp<int16_t>(item, 1, static_cast<int16_t>(m->items.size()));
  if (item != om.item) {
    CloseFrom(static_cast<size_t>(level) + 1);
    OpenMenu& cur = gOpen[static_cast<size_t>(level)];
    cur.item = item;
    ToolkitScreen::Invalidate();
    Notify(MenuEvent::Target, cur.id, item);
    const MenuItem& it = m->items[static_cast<size_t>(item - 1)];
    if (it.submenuId != 0 && it.enabled && m->enabled)
      OpenAt(it.submenuId, EntryTop(cur, item), static_cast<int16_t>(cur.rect.right - 2), item);
  }
}

// Scrolls an open menu by `entries` (positive: towards its end); the
// menus it opened close, and the entry now under the mouse is the target.
void ScrollBy(size_t level, int32_t entries) {
  if (level >= gOpen.size() || entries == 0 || !MenuOf(gOpen[level])) return;
  OpenMenu& om = gOpen[level];
  const int32_t lowest = int32_t(om.rect.bottom) - int32_t(Count(om)) * ItemHeight();
  if (lowest >= om.rect.top) return;  // everything is shown
  const int32_t top = std::clamp<int32_t>(int32_t(om.top) - entries * ItemHeight(), lowest, om.rect.top);
  if (top == om.top) return;
  CloseFrom(level + 1);
  gOpen[level].top = static_cast<int16_t>(top);
  gOpen[level].item = 0;
  ToolkitScreen::Invalidate();
}

// The deepest open menu under the point, or -1.
int LevelAt(Point p) {
  for (int i = static_cast<int>(gOpen.size()) - 1; i >= 0; --i)
    if (PtInRect(p, gOpen[static_cast<size_t>(i)].rect)) return i;
  return -1;
}

// Starts the scrolling state of a tracking loop.
void StartScrolling(Point p) {
  gLastMouse = p;
  gScrollTick = ToolkitEvents::TickCount();
  (void)ToolkitEvents::TakeWheel();  // turns from before the menu opened
}

// One tracking step's scrolling, before the mouse's new position `p` is
// followed: while the mouse rested on an arrow area since the last step,
// the menu scrolled an entry every kScrollTicks; then the wheel's notches.
// TRUE when a menu scrolled.
bool Scroll(Point p) {
  bool scrolled = false;
  const uint32_t now = ToolkitEvents::TickCount();
  const int level = LevelAt(gLastMouse);
  const int arrow = level >= 0 ? ArrowAt(gOpen[static_cast<size_t>(level)], gLastMouse) : 0;
  if (arrow == 0) {
    gScrollTick = now;
  } else if (now - gScrollTick >= kScrollTicks) {
    const uint32_t steps = (now - gScrollTick) / kScrollTicks;
    gScrollTick += steps * kScrollTicks;
    ScrollBy(static_cast<size_t>(level), arrow * static_cast<int32_t>(std::min<uint32_t>(steps, 32767)));
    scrolled = true;
  }
  const int32_t notches = ToolkitEvents::TakeWheel();
  if (notches != 0 && !gOpen.empty()) {
    const int under = LevelAt(p);
    ScrollBy(under >= 0 ? static_cast<size_t>(under) : gOpen.size() - 1,
             -std::clamp<int32_t>(notches, -1000, 1000) * kWheelEntries);
    scrolled = true;
  }
  gLastMouse = p;
  return scrolled;
}

int32_t Choice() {
  for (int i = static_cast<int>(gOpen.size()) - 1; i >= 0; --i) {
    const OpenMenu& om = gOpen[static_cast<size_t>(i)];
    if (om.item == 0) continue;
    if (i + 1 < static_cast<int>(gOpen.size()) && gOpen[static_cast<size_t>(i) + 1].parentItem == om.item) continue;
    Menu* m = MenuOf(om);
    if (Choosable(m, om.item)) return (int32_t(om.id) << 16) | uint16_t(om.item);
    return 0;
  }
  return 0;
}

void DrawMenu(const OpenMenu& om) {
  Menu* m = MenuOf(om);
  if (!m) return;
  Rect r = om.rect;
  Rect shadow = r;
  OffsetRect(shadow, 1, 1);
  shadow.left = static_cast<int16_t>(shadow.left + 1);
  shadow.top = static_cast<int16_t>(shadow.top + 1);
  TD::PaintRect(shadow);
  TD::EraseRect(r);
  TD::FrameRect(r);
  TD::FontInfo fi;
  TD::GetFontInfo(fi);
  const int16_t first = FirstShown(om), last = LastShown(om);
  for (int up = 0; up < 2; ++up) {
    if (up ? !HiddenAbove(om) : !HiddenBelow(om)) continue;
    // A solid triangle pointing the way the entries lie.
    const Rect a = up ? UpArrow(om) : DownArrow(om);
    const int16_t cx = static_cast<int16_t>((a.left + a.right) / 2);
    const int16_t size = static_cast<int16_t>(ItemHeight() / 3);
    const int16_t base = static_cast<int16_t>((a.top + a.bottom) / 2 + (up ? size / 2 : -size / 2));
    for (int16_t k = 0; k <= size; ++k) {
      const int16_t y = static_cast<int16_t>(up ? base - k : base + k);
      TD::MoveTo(static_cast<int16_t>(cx - (size - k)), y);
      TD::LineTo(static_cast<int16_t>(cx + (size - k)), y);
    }
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    Rect ir{static_cast<int16_t>(om.top + i * ItemHeight()), static_cast<int16_t>(r.left + 1),
            static_cast<int16_t>(om.top + (i + 1) * ItemHeight()), static_cast<int16_t>(r.right - 1)};
    if (ir.top < first || ir.bottom > last) continue;
    if (IsSeparator(it)) {
      TD::PenPat(TD::Gray());
      int16_t y = static_cast<int16_t>((ir.top + ir.bottom) / 2);
      TD::MoveTo(ir.left, y);
      TD::LineTo(static_cast<int16_t>(ir.right - 1), y);
      TD::PenNormal();
      continue;
    }
    bool on = om.item == static_cast<int16_t>(i + 1) && it.enabled && m->enabled;
    if (!(it.enabled && m->enabled)) TD::RGBForeColor(RGBColor{0x8888, 0x8888, 0x8888});
    int16_t base = static_cast<int16_t>(ir.top + (ItemHeight() + fi.ascent - fi.descent) / 2);
    if (it.mark) {
      TD::MoveTo(static_cast<int16_t>(ir.left + ToolkitScreen::Scaled(3)), base);
      char mark = it.mark == checkMark ? static_cast<char>(0xC3) : static_cast<char>(it.mark);
      TD::DrawChar(mark);
    }
    TD::MoveTo(static_cast<int16_t>(ir.left + ToolkitScreen::Scaled(16)), base);
    TD::DrawText(it.text.data(), 0, static_cast<int32_t>(it.text.size()));
    std::string key = it.submenuId ? std::string(">") : KeyText(it.cmdKey);
    if (!key.empty()) {
      TD::MoveTo(static_cast<int16_t>(ir.right - ToolkitScreen::Scaled(6) - TextW(key)), base);
      TD::DrawText(key.data(), 0, static_cast<int32_t>(key.size()));
    }
    TD::ForeColor(blackColor);
    if (on) TD::InvertRect(ir);
  }
}

}  // namespace

MenuRef NewMenu(int16_t id, const char* title) {
  ModuleInit();
  if (id < 1 || !ToolkitScreen::Config().menus) return nullptr;
  Menu* m = new (std::nothrow) Menu();
  if (!m) return nullptr;
  m->id = id;
  m->title = title ? title : "";
  gMenus.push_back(m);
  return m;
}

void DisposeMenu(MenuRef m) {
  if (!Valid(m)) return;
  if (m == gHelp) gHelp = nullptr;
  DeleteMenu(m->id);
  gMenus.erase(std::find(gMenus.begin(), gMenus.end(), m));
  delete m;
}

void InsertMenu(MenuRef m, int16_t beforeId) {
  if (!Valid(m)) return;
  if (beforeId == hierMenu) {
    if (std::find(gHier.begin(), gHier.end(), m->id) == gHier.end()) gHier.push_back(m->id);
    return;
  }
  if (std::find(gBar.begin(), gBar.end(), m->id) != gBar.end()) return;
  // "At the end" is before the help menu, which stays last.
  if (beforeId == 0 && gHelp != nullptr && m != gHelp) beforeId = gHelp->id;
  auto it = std::find(gBar.begin(), gBar.end(), beforeId);
  gBar.insert(beforeId == 0 ? gBar.end() : it, m->id);
  ToolkitScreen::Invalidate();
}

MenuRef GetHelpMenu(int16_t& firstItem) {
  firstItem = 0;
  if (gHelp == nullptr) {
    gHelp = NewMenu(helpMenuId, "Help");
    if (gHelp == nullptr) return nullptr;
  }
  InsertMenu(gHelp, 0);
  firstItem = 1;  // no items of the toolkit's own
  return gHelp;
}

void DeleteMenu(int16_t id) {
  gBar.erase(std::remove(gBar.begin(), gBar.end(), id), gBar.end());
  gHier.erase(std::remove(gHier.begin(), gHier.end(), id), gHier.end());
  if (gHilited == id) gHilited = 0;
  ToolkitScreen::Invalidate();
}

MenuRef GetMenuHandle(int16_t id) {
  // Menus in the bar or the list first, then any menu made with that id.
  for (Menu* m : gMenus)
    if (m->id == id &&
        (std::find(gBar.begin(), gBar.end(), id) != gBar.end() || std::find(gHier.begin(), gHier.end(), id) != gHier.end()))
      return m;
  for (Menu* m : gMenus)
    if (m->id == id) return m;
  return nullptr;
}

void DrawMenuBar() { ToolkitScreen::Invalidate(); }
void InvalMenuBar() { ToolkitScreen::Invalidate(); }
void HiliteMenu(int16_t id) {
  gHilited = id;
  ToolkitScreen::Invalidate();
}

void AppendMenuItemText(MenuRef m, const char* text) {
  if (!Valid(m)) return;
  MenuItem it;
  it.text = text ? text : "";
  if (IsSeparator(it)) it.enabled = false;
  m->items.push_back(it);
}

void InsertMenuItemText(MenuRef m, const char* text, int16_t afterItem) {
  if (!Valid(m)) return;
  MenuItem it;
  it.text = text ? text : "";
  if (IsSeparator(it)) it.enabled = false;
  size_t pos = static_cast<size_t>(std::clamp<int>(afterItem, 0, static_cast<int>(m->items.size())));
  m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(pos), it);
}

void DeleteMenuItem(MenuRef m, int16_t item) {
  if (ValidItem(m, item)) m->items.erase(m->items.begin() + (item - 1));
}

void SetMenuItemText(MenuRef m, int16_t item, const char* text) {
  if (item == 0 && Valid(m)) {  // the title: the bar is drawn again with it
    m->title = text ? text : "";
    ToolkitScreen::Invalidate();
  } else if (ValidItem(m, item)) {
    m->items[static_cast<size_t>(item - 1)].text = text ? text : "";
  }
}

void GetMenuItemText(MenuRef m, int16_t item, char* out, int32_t capacity) {
  if (!out || capacity <= 0) return;
  std::string t = item == 0 && Valid(m)  ? m->title
                  : ValidItem(m, item) ? m->items[static_cast<size_t>(item - 1)].text
                                       : std::string();
  int32_t n = std::min<int32_t>(static_cast<int32_t>(t.size()), capacity - 1);
  std::memcpy(out, t.data(), static_cast<size_t>(n));
  out[n] = 0;
}

int16_t CountMenuItems(MenuRef m) { return Valid(m) ? static_cast<int16_t>(m->items.size()) : 0; }

void EnableMenuItem(MenuRef m, int16_t item) {
  if (!Valid(m)) return;
  if (item == 0) m->enabled = true;
  else if (ValidItem(m, item)) m->items[static_cast<size_t>(item - 1)].enabled = true;
  ToolkitScreen::Invalidate();
}

void DisableMenuItem(MenuRef m, int16_t item) {
  if (!Valid(m)) return;
  if (item == 0) m->enabled = false;
  else if (ValidItem(m, item)) m->items[static_cast<size_t>(item - 1)].enabled = false;
  ToolkitScreen::Invalidate();
}

bool IsMenuItemEnabled(MenuRef m, int16_t item) {
  if (!Valid(m)) return false;
  if (item == 0) return m->enabled;
  return ValidItem(m, item) && m->items[static_cast<size_t>(item - 1)].enabled;
}

void CheckMenuItem(MenuRef m, int16_t item, bool checked) { SetItemMark(m, item, checked ? checkMark : 0); }
void SetItemMark(MenuRef m, int16_t item, uint8_t mark) {
  if (ValidItem(m, item)) m->items[static_cast<size_t>(item - 1)].mark = mark;
}
uint8_t GetItemMark(MenuRef m, int16_t item) { return ValidItem(m, item) ? m->items[static_cast<size_t>(item - 1)].mark : 0; }
void SetItemCmd(MenuRef m, int16_t item, uint8_t key) {
  if (ValidItem(m, item)) m->items[static_cast<size_t>(item - 1)].cmdKey = key;
}
uint8_t GetItemCmd(MenuRef m, int16_t item) { return ValidItem(m, item) ? m->items[static_cast<size_t>(item - 1)].cmdKey : 0; }
void SetMenuItemHierarchicalID(MenuRef m, int16_t item, int16_t submenuId) {
  if (ValidItem(m, item)) m->items[static_cast<size_t>(item - 1)].submenuId = submenuId;
}
int16_t GetMenuItemHierarchicalID(MenuRef m, int16_t item) {
  return ValidItem(m, item) ? m->items[static_cast<size_t>(item - 1)].submenuId : 0;
}

void AppendFontItems(MenuRef m) {
  for (const std::string& name : ToolkitFonts::FontNames()) AppendMenuItemText(m, name.c_str());
}

int32_t MenuSelect(Point start) {
  CloseFrom(0);
  Point p = start;
  std::vector<std::pair<int16_t, Rect>> titles = TitleRects();
  auto step = [&](Point q) {
    if (q.v >= 0 && q.v < ToolkitScreen::MenuBarHeight()) {
      for (const auto& [id, r] : titles) {
        if (!PtInRect(q, r)) continue;
        if (gOpen.empty() || gOpen.front().id != id) {
          CloseFrom(0);
          gHilited = id;
          OpenAt(id, r.bottom, r.left, 0);
        }
        if (!gOpen.empty() && gOpen.front().item != 0) {
          CloseFrom(1);
          gOpen.front().item = 0;
        }
        return;
      }
    }
    Hover(q);
  };
  StartScrolling(p);
  step(p);
  bool cancelled = false;
  while (ToolkitEvents::TrackMouse(p, cancelled)) {
    (void)Scroll(p);  // whether the items moved is not needed: step draws the menu either way
    step(p);
  }
  if (!cancelled) {
    (void)Scroll(p);  // whether the items moved is not needed: step draws the menu either way
    step(p);
  }
  // Escape while the menu is held dismisses it: nothing is chosen.
  int32_t choice = cancelled ? 0 : Choice();
  CloseFrom(0);
  if (choice == 0) gHilited = 0;
  ToolkitScreen::Invalidate();
  return choice;
}

namespace {
int32_t KeyIn(Menu* m, uint8_t ch, int depth) {
  if (!m || !m->enabled || depth > 8) return 0;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if (!it.enabled) continue;
    if (it.submenuId) {
      int32_t r = KeyIn(GetMenuHandle(it.submenuId), ch, depth + 1);
      if (r) return r;
      continue;
    }
    uint8_t a = it.cmdKey >= 'a' && it.cmdKey <= 'z' ? static_cast<uint8_t>(it.cmdKey - 32) : it.cmdKey;
    if (a && a == ch) return (int32_t(m->id) << 16) | uint16_t(i + 1);
  }
  return 0;
}
}  // namespace

int32_t MenuKey(uint8_t ch) {
  if (ch == 0) return 0;
  uint8_t c = ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 32) : ch;
  for (int16_t id : gBar) {
    int32_t r = KeyIn(GetMenuHandle(id), c, 0);
    if (r) {
      gHilited = static_cast<int16_t>(r >> 16);
      ToolkitScreen::Invalidate();
      return r;
    }
  }
  return 0;
}

int32_t PopUpMenuSelect(MenuRef m, int16_t top, int16_t left, int16_t popUpItem) {
  if (!Valid(m) || m->items.empty()) return 0;
  CloseFrom(0);
  int16_t item = std::clamp<int16_t>(popUpItem, 1, static_cast<int16_t>(m->items.size()));
  OpenMenuAt(m, static_cast<int16_t>(std::clamp<int32_t>(int32_t(top) - (item - 1) * ItemHeight(), -32768, 32767)), left, 0);
  // The movements since the press are followed one by one below: resting
  // on an arrow area scrolls for as long as the mouse rested there.
  Point p = ToolkitEvents::LastMouse();
  const Point pressed = ToolkitEvents::PressPoint();
  bool moved = p.h != pressed.h || p.v != pressed.v;
  StartScrolling(p);
  Hover(p);
  bool cancelled = false;
  while (ToolkitEvents::TrackMouse(p, cancelled)) {
    // A scrolled list has other entries under the mouse: as good as a move.
    moved = Scroll(p) || moved || p.h != pressed.h || p.v != pressed.v;
    Hover(p);
  }
  if (cancelled) {
    // Escape while the list is held dismisses it: the value stays.
    CloseFrom(0);
    return 0;
  }
  moved = Scroll(p) || moved || p.h != pressed.h || p.v != pressed.v;
  Hover(p);
  int32_t choice = 0;
  // A press released where it went down chooses nothing: the list may have
  // been moved to stay on screen, putting another entry under the mouse.
  if (moved && !gOpen.empty() && PtInRect(p, gOpen.back().rect)) choice = Choice();
  bool inAny = false;
  for (const OpenMenu& om : gOpen) inAny = inAny || PtInRect(p, om.rect);
  if (!inAny) choice = 0;
  CloseFrom(0);
  return choice;
}

void SetNotifyProc(NotifyProc proc, void* user) {
  gNotify = proc;
  gNotifyUser = user;
}

void CompositeMenus(cairo_surface_t*) {
  TD::PortRef s = ToolkitScreen::ScreenPort();
  TD::SavedPort save;
  TD::SavePort(save);
  TD::SetPort(s);
  TD::InitPortState(s);
  TD::TextFont(systemFont);
  TD::TextSize(FontSize());
  TD::TextMode(srcOr);
  const auto& cfg = ToolkitScreen::Config();
  Rect bar{0, 0, ToolkitScreen::MenuBarHeight(), cfg.width};
  TD::EraseRect(bar);
  TD::MoveTo(0, static_cast<int16_t>(bar.bottom - 1));
  TD::LineTo(static_cast<int16_t>(cfg.width - 1), static_cast<int16_t>(bar.bottom - 1));
  TD::FontInfo fi;
  TD::GetFontInfo(fi);
  for (const auto& [id, r] : TitleRects()) {
    Menu* m = GetMenuHandle(id);
    if (!m->enabled) TD::RGBForeColor(RGBColor{0x8888, 0x8888, 0x8888});
    TD::MoveTo(static_cast<int16_t>(r.left + ToolkitScreen::Scaled(8)),
               static_cast<int16_t>((r.bottom - 1 + fi.ascent - fi.descent) / 2));
    TD::DrawText(m->title.data(), 0, static_cast<int32_t>(m->title.size()));
    TD::ForeColor(blackColor);
    if (id == gHilited) {
      Rect h = r;
      h.bottom = static_cast<int16_t>(h.bottom - 1);
      TD::InvertRect(h);
    }
  }
  for (const OpenMenu& om : gOpen) DrawMenu(om);
  TD::RestorePort(save);
}

void DisposeAll() {
  gOpen.clear();
  for (Menu* m : gMenus) delete m;
  gMenus.clear();
  gBar.clear();
  gHier.clear();
  gHilited = 0;
  gHelp = nullptr;
  gNotify = nullptr;
  gNotifyUser = nullptr;
}

Rect MenuTitleRect(int16_t id) {
  for (const auto& [mid, r] : TitleRects())
    if (mid == id) return r;
  return Rect{};
}

int16_t MenuItemHeight() { return ItemHeight(); }

void ModuleInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    ToolkitDraw::ModuleInit();
    ToolkitFonts::ModuleInit();
  });
}

}  // namespace ToolkitMenus
