#include "platform/toolkit/ToolkitSdl.h"

#include "platform/HostSystem.h"
#include "platform/MacRoman.h"
#include "platform/toolkit/ToolkitCursors.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "platform/toolkit/ToolkitTypes.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace ToolkitSdl {

using namespace ToolkitTypes;

namespace {

SDL_Window* gWindow = nullptr;
uint32_t gStart = 0;
int gWidth = 0, gHeight = 0;
// Placement of the virtual screen inside the desktop window.
double gScale = 1.0;
int gOffX = 0, gOffY = 0;
uint8_t gPendingVKey = 0;      // virtual key of a key whose character comes as text input
uint16_t gPendingMods = 0;
bool gPendingRepeat = false;
bool gSuppressText = false;    // the key's character was already posted
// The character of a key pressed with Ctrl (or Super), posted as a command
// key: the desktop may send it once more as text input (Ctrl-. gives "."),
// which is not typed text. 0: none expected.
uint8_t gCommandEcho = 0;
SDL_Cursor* gCursors[4] = {};
ToolkitBackend::Ops gOps;
bool gDisplayLost = false;     // the X server went away
bool gLossReported = false;

uint8_t VKeyOf(SDL_Scancode s) {
  switch (s) {
    case SDL_SCANCODE_A: return 0x00;
    case SDL_SCANCODE_S: return 0x01;
    case SDL_SCANCODE_D: return 0x02;
    case SDL_SCANCODE_F: return 0x03;
    case SDL_SCANCODE_H: return 0x04;
    case SDL_SCANCODE_G: return 0x05;
    case SDL_SCANCODE_Z: return 0x06;
    case SDL_SCANCODE_X: return 0x07;
    case SDL_SCANCODE_C: return 0x08;
    case SDL_SCANCODE_V: return 0x09;
    case SDL_SCANCODE_B: return 0x0B;
    case SDL_SCANCODE_Q: return 0x0C;
    case SDL_SCANCODE_W: return 0x0D;
    case SDL_SCANCODE_E: return 0x0E;
    case SDL_SCANCODE_R: return 0x0F;
    case SDL_SCANCODE_Y: return 0x10;
    case SDL_SCANCODE_T: return 0x11;
    case SDL_SCANCODE_1: return 0x12;
    case SDL_SCANCODE_2: return 0x13;
    case SDL_SCANCODE_3: return 0x14;
    case SDL_SCANCODE_4: return 0x15;
    case SDL_SCANCODE_6: return 0x16;
    case SDL_SCANCODE_5: return 0x17;
    case SDL_SCANCODE_EQUALS: return 0x18;
    case SDL_SCANCODE_9: return 0x19;
    case SDL_SCANCODE_7: return 0x1A;
    case SDL_SCANCODE_MINUS: return 0x1B;
    case SDL_SCANCODE_8: return 0x1C;
    case SDL_SCANCODE_0: return 0x1D;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1E;
    case SDL_SCANCODE_O: return 0x1F;
    case SDL_SCANCODE_U: return 0x20;
    case SDL_SCANCODE_LEFTBRACKET: return 0x21;
    case SDL_SCANCODE_I: return 0x22;
    case SDL_SCANCODE_P: return 0x23;
    case SDL_SCANCODE_RETURN: return VKey::Return;
    case SDL_SCANCODE_L: return 0x25;
    case SDL_SCANCODE_J: return 0x26;
    case SDL_SCANCODE_APOSTROPHE: return 0x27;
    case SDL_SCANCODE_K: return 0x28;
    case SDL_SCANCODE_SEMICOLON: return 0x29;
    case SDL_SCANCODE_BACKSLASH: return 0x2A;
    case SDL_SCANCODE_COMMA: return 0x2B;
    case SDL_SCANCODE_SLASH: return 0x2C;
    case SDL_SCANCODE_N: return 0x2D;
    case SDL_SCANCODE_M: return 0x2E;
    case SDL_SCANCODE_PERIOD: return 0x2F;
    case SDL_SCANCODE_TAB: return VKey::Tab;
    case SDL_SCANCODE_SPACE: return VKey::Space;
    case SDL_SCANCODE_GRAVE: return 0x32;
    case SDL_SCANCODE_BACKSPACE: return VKey::Delete;
    case SDL_SCANCODE_ESCAPE: return VKey::Escape;
    case SDL_SCANCODE_KP_PERIOD: return VKey::KeypadPoint;
    case SDL_SCANCODE_KP_MULTIPLY: return VKey::KeypadStar;
    case SDL_SCANCODE_KP_PLUS: return VKey::KeypadPlus;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VKey::KeypadClear;
    case SDL_SCANCODE_KP_DIVIDE: return VKey::KeypadSlash;
    case SDL_SCANCODE_KP_ENTER: return VKey::KeypadEnter;
    case SDL_SCANCODE_KP_MINUS: return VKey::KeypadMinus;
    case SDL_SCANCODE_KP_EQUALS: return VKey::KeypadEquals;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_1: return 0x53;
    case SDL_SCANCODE_KP_2: return 0x54;
    case SDL_SCANCODE_KP_3: return 0x55;
    case SDL_SCANCODE_KP_4: return 0x56;
    case SDL_SCANCODE_KP_5: return 0x57;
    case SDL_SCANCODE_KP_6: return 0x58;
    case SDL_SCANCODE_KP_7: return 0x59;
    case SDL_SCANCODE_KP_8: return VKey::Keypad8;
    case SDL_SCANCODE_KP_9: return VKey::Keypad9;
    case SDL_SCANCODE_F1: return VKey::F1;
    case SDL_SCANCODE_F2: return VKey::F2;
    case SDL_SCANCODE_F3: return VKey::F3;
    case SDL_SCANCODE_F4: return VKey::F4;
    case SDL_SCANCODE_F5: return VKey::F5;
    case SDL_SCANCODE_F6: return VKey::F6;
    case SDL_SCANCODE_F7: return VKey::F7;
    case SDL_SCANCODE_F8: return VKey::F8;
    case SDL_SCANCODE_F9: return VKey::F9;
    case SDL_SCANCODE_F10: return VKey::F10;
    case SDL_SCANCODE_F11: return VKey::F11;
    case SDL_SCANCODE_F12: return VKey::F12;
    case SDL_SCANCODE_F13: return VKey::F13;
    case SDL_SCANCODE_F14: return VKey::F14;
    case SDL_SCANCODE_F15: return VKey::F15;
    case SDL_SCANCODE_INSERT: return VKey::Help;
    case SDL_SCANCODE_HOME: return VKey::Home;
    case SDL_SCANCODE_PAGEUP: return VKey::PageUp;
    case SDL_SCANCODE_DELETE: return VKey::ForwardDelete;
    case SDL_SCANCODE_END: return VKey::End;
    case SDL_SCANCODE_PAGEDOWN: return VKey::PageDown;
    case SDL_SCANCODE_LEFT: return VKey::Left;
    case SDL_SCANCODE_RIGHT: return VKey::Right;
    case SDL_SCANCODE_DOWN: return VKey::Down;
    case SDL_SCANCODE_UP: return VKey::Up;
    default: return 0x7F;
  }
}

// The character of keys that give no text input.
int CharOf(SDL_Scancode s) {
  switch (s) {
    case SDL_SCANCODE_RETURN: return 13;
    case SDL_SCANCODE_KP_ENTER: return 3;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_DELETE: return 127;
    case SDL_SCANCODE_LEFT: return 28;
    case SDL_SCANCODE_RIGHT: return 29;
    case SDL_SCANCODE_UP: return 30;
    case SDL_SCANCODE_DOWN: return 31;
    case SDL_SCANCODE_HOME: return 1;
    case SDL_SCANCODE_END: return 4;
    case SDL_SCANCODE_PAGEUP: return 11;
    case SDL_SCANCODE_PAGEDOWN: return 12;
    case SDL_SCANCODE_INSERT: return 5;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 27;
    case SDL_SCANCODE_KP_PERIOD: return '.';
    case SDL_SCANCODE_KP_MULTIPLY: return '*';
    case SDL_SCANCODE_KP_PLUS: return '+';
    case SDL_SCANCODE_KP_DIVIDE: return '/';
    case SDL_SCANCODE_KP_MINUS: return '-';
    case SDL_SCANCODE_KP_EQUALS: return '=';
    case SDL_SCANCODE_KP_0: return '0';
    default:
      if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return '1' + (s - SDL_SCANCODE_KP_1);
      if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return 16;
      if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F15) return 16;
      return -1;
  }
}

bool IsKeypad(SDL_Scancode s) {
  return (s >= SDL_SCANCODE_KP_DIVIDE && s <= SDL_SCANCODE_KP_PERIOD) || s == SDL_SCANCODE_KP_EQUALS;
}

// The desktop's modifier keys as the classic modifier word: Ctrl serves as
// the command key, Alt as option, the Super (Windows) key as control.
uint16_t Mods(uint16_t m) {
  uint16_t r = 0;
  if (m & KMOD_CTRL) r |= cmdKey;
  if (m & KMOD_LSHIFT) r |= shiftKey;
  if (m & KMOD_RSHIFT) r |= shiftKey | rightShiftKey;
  if (m & KMOD_LALT) r |= optionKey;
  if (m & KMOD_RALT) r |= optionKey | rightOptionKey;
  if (m & KMOD_GUI) r |= controlKey;
  if (m & KMOD_CAPS) r |= alphaLock;
  return r;
}

Point Map(int x, int y) {
  double vx = (x - gOffX) / gScale, vy = (y - gOffY) / gScale;
  vx = std::clamp(vx, 0.0, gWidth - 1.0);
  vy = std::clamp(vy, 0.0, gHeight - 1.0);
  return Point{static_cast<int16_t>(vy), static_cast<int16_t>(vx)};
}

uint32_t Ticks() { return static_cast<uint32_t>((uint64_t(SDL_GetTicks() - gStart) * 60) / 1000); }

void HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      ToolkitEvents::PostQuit();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ToolkitEvents::PostSuspendResume(false);
      else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) ToolkitEvents::PostSuspendResume(true);
      ToolkitScreen::Invalidate();
      break;
    case SDL_MOUSEMOTION:
      ToolkitEvents::PostMouseMove(Map(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEWHEEL: {
      // Positive away from the user, whichever way the desktop turns it.
      const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      ToolkitEvents::PostMouseWheel(static_cast<int16_t>(std::clamp(notches, -100, 100)));
      break;
    }
    case SDL_MOUSEBUTTONDOWN: {
      uint16_t m = Mods(SDL_GetModState());
      if (e.button.button == SDL_BUTTON_RIGHT) m |= controlKey;
      ToolkitEvents::PostMouseDown(Map(e.button.x, e.button.y), m);
      break;
    }
    case SDL_MOUSEBUTTONUP:
      ToolkitEvents::PostMouseUp(Map(e.button.x, e.button.y), Mods(SDL_GetModState()));
      break;
    case SDL_KEYDOWN: {
      SDL_Scancode s = e.key.keysym.scancode;
      uint8_t vk = VKeyOf(s);
      uint16_t m = Mods(e.key.keysym.mod);
      bool repeat = e.key.repeat != 0;
      int ch = CharOf(s);
      SDL_Keycode sym = e.key.keysym.sym;
      gCommandEcho = 0;
      if (ch >= 0) {
        ToolkitEvents::PostKeyDown(static_cast<uint8_t>(ch), vk, m, 0, repeat);
        if (IsKeypad(s)) gSuppressText = true;
      } else if ((m & (cmdKey | controlKey)) && sym > 0 && sym < 128) {
        ToolkitEvents::PostKeyDown(static_cast<uint8_t>(sym), vk, m, 0, repeat);
        gCommandEcho = static_cast<uint8_t>(sym);
      } else if (sym >= 32 && sym < 127) {
        gPendingVKey = vk;  // the character follows as text input
        gPendingMods = m;
        gPendingRepeat = repeat;
      }
      break;
    }
    case SDL_KEYUP:
      ToolkitEvents::PostKeyUp(0, VKeyOf(e.key.keysym.scancode), Mods(e.key.keysym.mod));
      break;
    case SDL_TEXTINPUT: {
      if (gSuppressText) {
        gSuppressText = false;
        break;
      }
      std::string mr = MacRoman::FromUtf8(e.text.text);
      const uint8_t echo = gCommandEcho;
      gCommandEcho = 0;
      if (echo != 0 && mr.size() == 1 && static_cast<uint8_t>(mr[0]) == echo) break;
      for (char c : mr) {
        ToolkitEvents::PostKeyDown(static_cast<uint8_t>(c), gPendingVKey, gPendingMods, 0, gPendingRepeat);
        gPendingVKey = 0;
      }
      break;
    }
    default:
      break;
  }
}

void Pump(uint32_t waitTicks) {
  if (gDisplayLost) {
    // Nothing more comes from a display that is gone: the program is asked
    // to end as on a termination signal (unattended, files closed).
    if (!gLossReported) {
      gLossReported = true;
      HostSystem::RequestTermination();
    }
    SDL_Delay(waitTicks * 1000 / 60);
    return;
  }
  SDL_Event e;
  if (waitTicks > 0 && SDL_WaitEventTimeout(&e, static_cast<int>(waitTicks * 1000 / 60)) == 1) HandleEvent(e);
  while (SDL_PollEvent(&e) == 1) HandleEvent(e);
}

// The X library ends the process when the connection to its server breaks,
// in the middle of whatever call found it out: open files would not be
// closed. Where the library lets a program go on (an exit handler that
// returns), the loss is noted instead and the program ends through its own
// shutdown; the calls on the dead connection do nothing from then on.
extern "C" int OnXIOError(void*) { return 0; }
extern "C" void OnXIOErrorExit(void*, void*) {
  if (!gDisplayLost) {
    static const char kMessage[] = "The display went away: ending.\n";
    ssize_t written = write(2, kMessage, sizeof kMessage - 1);
    (void)written;
  }
  gDisplayLost = true;
}

void WatchDisplayLoss() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(gWindow, &info) || info.subsystem != SDL_SYSWM_X11) return;
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (x11 == nullptr) return;
  using IOErrorHandler = int (*)(void*);
  using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
  using ExitHandler = void (*)(void*, void*);
  using SetExitHandler = void (*)(void*, ExitHandler, void*);
  auto setHandler = reinterpret_cast<SetIOErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
  auto setExit = reinterpret_cast<SetExitHandler>(dlsym(x11, "XSetIOErrorExitHandler"));
  if (setHandler != nullptr && setExit != nullptr) {
    setHandler(&OnXIOError);
    setExit(info.info.x11.display, &OnXIOErrorExit, nullptr);
  }
  dlclose(x11);
}

void Present(cairo_surface_t* screen) {
  if (!gWindow || !screen) return;
  SDL_Surface* ws = SDL_GetWindowSurface(gWindow);
  if (!ws) return;
  cairo_surface_flush(screen);
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(screen), gWidth, gHeight, 32,
                                                        cairo_image_surface_get_stride(screen), SDL_PIXELFORMAT_ARGB8888);
  if (!src) return;
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  if (ws->w == gWidth && ws->h == gHeight) {
    gScale = 1.0;
    gOffX = gOffY = 0;
    SDL_BlitSurface(src, nullptr, ws, nullptr);
  } else {
    gScale = std::min(double(ws->w) / gWidth, double(ws->h) / gHeight);
    SDL_Rect dst;
    dst.w = static_cast<int>(gWidth * gScale);
    dst.h = static_cast<int>(gHeight * gScale);
    dst.x = gOffX = (ws->w - dst.w) / 2;
    dst.y = gOffY = (ws->h - dst.h) / 2;
    SDL_FillRect(ws, nullptr, SDL_MapRGB(ws->format, 0, 0, 0));
    // Smooth resampling: nearest-pixel scaling would drop whole columns of
    // text when the window is smaller than the virtual screen.
    cairo_surface_t* scaled = ScaledScreen(screen, dst.w, dst.h);
    SDL_Surface* small =
        scaled == nullptr ? nullptr
                          : SDL_CreateRGBSurfaceWithFormatFrom(cairo_image_surface_get_data(scaled), dst.w, dst.h, 32,
                                                               cairo_image_surface_get_stride(scaled),
                                                               SDL_PIXELFORMAT_ARGB8888);
    if (small != nullptr) {
      SDL_SetSurfaceBlendMode(small, SDL_BLENDMODE_NONE);
      SDL_BlitSurface(small, nullptr, ws, &dst);
      SDL_FreeSurface(small);
    } else {
      SDL_BlitScaled(src, nullptr, ws, &dst);
    }
    if (scaled != nullptr) cairo_surface_destroy(scaled);
  }
  SDL_FreeSurface(src);
  SDL_UpdateWindowSurface(gWindow);
}

}  // namespace

void Deliver(const SDL_Event& e) { HandleEvent(e); }

cairo_surface_t* ScaledScreen(cairo_surface_t* screen, int width, int height) {
  if (screen == nullptr || width <= 0 || height <= 0) return nullptr;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(out);
    return nullptr;
  }
  cairo_t* cr = cairo_create(out);
  cairo_scale(cr, double(width) / cairo_image_surface_get_width(screen),
              double(height) / cairo_image_surface_get_height(screen));
  cairo_set_source_surface(cr, screen, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out);
  return out;
}

namespace {

void SetCursor(int16_t cursor, bool visible) {
  SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
  int slot = 0;
  if ((cursor >= 3000 && cursor <= 3007) || (cursor >= 4000 && cursor <= 4007) ||
      cursor == -1 - ToolkitCursors::watchCursor) {
    id = SDL_SYSTEM_CURSOR_WAIT;
    slot = 1;
  } else if (cursor == 5002 || cursor == -1 - ToolkitCursors::iBeamCursor) {
    id = SDL_SYSTEM_CURSOR_IBEAM;
    slot = 2;
  } else if ((cursor >= 5003 && cursor <= 5009) || cursor == -1 - ToolkitCursors::crossCursor) {
    id = SDL_SYSTEM_CURSOR_CROSSHAIR;
    slot = 3;
  }
  if (!gCursors[slot]) gCursors[slot] = SDL_CreateSystemCursor(id);
  if (gCursors[slot]) SDL_SetCursor(gCursors[slot]);
  SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool GetClipboard(std::string& utf8) {
  if (!SDL_HasClipboardText()) {
    utf8.clear();
    return false;
  }
  char* t = SDL_GetClipboardText();
  utf8 = t ? t : "";
  SDL_free(t);
  return true;
}

void SetClipboard(const std::string& utf8) { SDL_SetClipboardText(utf8.c_str()); }

void Raise() {
  if (gWindow) SDL_RaiseWindow(gWindow);
}

void Shutdown() {
  for (SDL_Cursor*& c : gCursors) {
    if (c) SDL_FreeCursor(c);
    c = nullptr;
  }
  if (gWindow && !gDisplayLost) SDL_DestroyWindow(gWindow);
  gWindow = nullptr;
  if (gDisplayLost) return;  // the connection is gone: nothing to close
  SDL_StopTextInput();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

bool DisplayAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

void FitToDisplay(int displayWidth, int displayHeight, int& width, int& height) {
  if (displayWidth <= 0 || displayHeight <= 0) return;
  width = std::clamp(displayWidth, 320, 32000);
  height = std::clamp(displayHeight, 200, 32000);
}

bool Open(int& width, int& height, const char* utf8Title, std::string& error) {
  ModuleInit();
  if (gWindow) return true;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return false;
  }
  // A display that cannot be reached makes SDL fall back to drivers that
  // show nothing; only a real video driver will do.
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string name = driver != nullptr ? driver : "";
  if (name.empty() || name == "offscreen" || name == "dummy" || name == "evdev") {
    error = "no usable video driver" + (name.empty() ? std::string() : " (" + name + ")");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) FitToDisplay(usable.w, usable.h, width, height);
  gWindow = SDL_CreateWindow(utf8Title && *utf8Title ? utf8Title : "Torvane", usable.x, usable.y, width, height,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (!gWindow) {
    error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  gWidth = width;
  gHeight = height;
  gStart = SDL_GetTicks();
  gDisplayLost = gLossReported = false;
  WatchDisplayLoss();
  SDL_StartTextInput();
  gOps.name = "sdl2";
  gOps.virtualClock = false;
  gOps.ticks = Ticks;
  gOps.pump = Pump;
  gOps.present = Present;
  gOps.setCursor = SetCursor;
  gOps.getClipboard = GetClipboard;
  gOps.setClipboard = SetClipboard;
  gOps.raise = Raise;
  gOps.shutdown = Shutdown;
  return true;
}

const ToolkitBackend::Ops& Ops() { return gOps; }

void WindowPosition(int& x, int& y) {
  x = y = 0;
  if (gWindow) SDL_GetWindowPosition(gWindow, &x, &y);
}

void ModuleInit() {
  static std::once_flag once;
  std::call_once(once, [] { MacRoman::ModuleInit(); });
}

}  // namespace ToolkitSdl
