/*
 * Keeps one cursor number and one visibility flag and hands both to the backend's setCursor, when
 * there is one, after each change; beeps are only counted and tones are refused.
 */
#include "platform/toolkit/ToolkitCursors.h"

#include "platform/toolkit/ToolkitBackend.h"
#include "platform/toolkit/ToolkitScreen.h"

namespace ToolkitCursors {

namespace {
int16_t gCursor = -1 - arrowCursor;
bool gVisible = true;
int32_t gBeeps = 0;

void Show() {
  const auto& ops = ToolkitBackend::Active();
  if (ops.setCursor) ops.setCursor(gCursor, gVisible);
}
}  // namespace

bool HasCursor(int16_t n) {
  return (n >= 3000 && n <= 3007) || (n >= 4000 && n <= 4007) || (n >= 4998 && n <= 5010);
}

bool SetCursorNumber(int16_t number) {
  if (!HasCursor(number)) return false;
  gCursor = number;
  Show();
  return true;
}

void SetSystemCursor(int16_t which) {
  if (which != iBeamCursor && which != crossCursor && which != watchCursor) which = arrowCursor;
  // Stored below zero so that it cannot clash with the numbered sets: the arrow is -1, the busy
  // cursor -5.
  gCursor = static_cast<int16_t>(-1 - which);
  Show();
}

void InitCursor() {
  // Set first, so that the one Show inside SetSystemCursor passes on both changes.
  gVisible = true;
  SetSystemCursor(arrowCursor);
}

int16_t CurrentCursor() { return gCursor; }

void ShowCursor() {
  gVisible = true;
  Show();
}

void HideCursor() {
  gVisible = false;
  Show();
}

bool CursorVisible() { return gVisible; }

void SysBeep(int16_t) { ++gBeeps; }
int32_t BeepCount() { return gBeeps; }

bool ToneStart(double, double) { return false; }
void ToneStop() {}
bool ToneIsOn() { return false; }

void ModuleInit() {}

}  // namespace ToolkitCursors
