// MacScreen (stand-in): the window-system calls of the program environment.
//
// Stand-in until the window toolkit is wired in: the menu bar, the toolkit
// version query and the logo window. There is no display here: the menu bar
// is a token, the version query answers 0 (which passes), and the logo
// window is a token whose progress messages go to the console.
#pragma once

#include <cstdint>
#include <string>

#include "base/Strings.h"

namespace MacScreen {

// Loads menu bar `id`; nil when it cannot be loaded.
void* LoadMenuBar(int32_t id);
void InstallMenuBar(void* menuBar);
// The version of the classic window toolkit (0 when unknown).
int32_t ToolkitVersion();

// The logo window: created visible and in front; nil when it cannot be made.
void* CreateLogoWindow();
void ShowWindow(void* window);
void HideWindow(void* window);
void DisposeWindow(void* window);
// Draws the logo contents and the progress message (Mac Roman).
void DrawLogo(void* window, Strings::CStr message);
// Draws the progress mark.
void DrawMark(void* window, char mark);
// The about box: waits for the user (returns at once here).
void RunAbout(void* window);

void ModuleInit();

// ---- stand-in only, for tests ----
extern bool FailMenuBar;         // LoadMenuBar answers nil
extern int32_t ReportedVersion;  // what ToolkitVersion answers
extern int32_t LogoWindowsMade;  // count of CreateLogoWindow calls
extern bool Echo;                // progress messages to stderr (on)
extern std::string LastMessage;  // last progress message drawn (Mac Roman)

}  // namespace MacScreen
