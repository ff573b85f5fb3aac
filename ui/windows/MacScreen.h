// MacScreen: the window-system calls of the program environment (MacEnv).
//
// It starts the window toolkit (SDL2 when a display is available, otherwise
// headless, saying so on standard error), builds the menu bar's about menu
// (the program's other menus are made through ModMenus), answers the
// toolkit version, and draws the logo window with its progress messages and
// the about box (MacEnv waits for the user's answer to it).
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace MacScreen {

// Starts the toolkit once: the backend is chosen automatically, or headless
// when the environment variable TORVANE_BACKEND is "headless". Also makes
// the toolkit's quit request reach the host's request queue; with the SDL2
// backend, termination signals become quit requests too.
void StartToolkit();

// The about menu's number in the menu bar.
inline constexpr int16_t kAppleMenu = 1;

// Loads menu bar `id`; nil when it cannot be loaded.
void* LoadMenuBar(int32_t id);
void InstallMenuBar(void* menuBar);
// The version of the window toolkit the host reports (0x160 is 1.6).
int32_t ToolkitVersion();

// The logo window "About": 328 by 242 points at (140, 102) on the screen
// (scaled by MacEnv::ScreenFactor), a modal dialog frame without close box,
// created visible and in front; nil when it cannot be made.
void* CreateLogoWindow();
void ShowWindow(void* window);
void HideWindow(void* window);
void DisposeWindow(void* window);
// Draws the logo contents and the progress message (Mac Roman) in the
// progress strip.
void DrawLogo(void* window, Strings::CStr message);
// Draws the progress mark, a character, in the progress strip.
void DrawMark(void* window, char mark);
// Draws the about box: the logo contents and the default button "OK".
void DrawAbout(void* window);

void ModuleInit();

}  // namespace MacScreen
