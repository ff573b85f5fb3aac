// Stand-in; see MacScreen.h.
#include "standins/MacScreen.h"

#include <cstdio>

#include "platform/MacRoman.h"

namespace MacScreen {

// Replaces the window system with tokens, settable answers and counters, and sends logo messages
// to the console. Most window calls do nothing.
bool FailMenuBar = false;
int32_t ReportedVersion = 0;
int32_t LogoWindowsMade = 0;
bool Echo = true;
std::string LastMessage;

namespace {
// Only the address matters: it is a non-null handle.
char gMenuBarToken;
char gLogoToken;
}  // namespace

void* LoadMenuBar(int32_t) { return FailMenuBar ? nullptr : &gMenuBarToken; }
void InstallMenuBar(void*) {}
int32_t ToolkitVersion() { return ReportedVersion; }

void* CreateLogoWindow() {
  ++LogoWindowsMade;
  return &gLogoToken;
}
void ShowWindow(void*) {}
void HideWindow(void*) {}
void DisposeWindow(void*) {}

void DrawLogo(void*, Strings::CStr message) {
  // Kept in Mac Roman and even with Echo off; only the console output is converted to UTF-8.
  LastMessage = Strings::ToStd(message);
  if (Echo) std::fprintf(stderr, "%s\n", MacRoman::ToUtf8(LastMessage).c_str());
}

void DrawMark(void*, char) {}
void RunAbout(void*) {}

void ModuleInit() {}

}  // namespace MacScreen
