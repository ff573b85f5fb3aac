// Mouse: cursor shapes, busy animations and reading the mouse.
//
// Shape codes (ActiveCursor): 0 arrow (the help cursor 5010 while help mode
// is on), 1 wait (animated 3000..3007), 2 watch (animated 4000..4007),
// 3 edit (5002, else the system text cursor), 4 cross (CrossCursorIndex,
// else the system cross hair). A missing cursor image leaves the cursor as
// it was.
//
// Busy animations share WaitCursorTime: each call advances at most once per
// second of RealTime::GetTime. The wait animation restarts at 3000 when
// another shape was shown; the watch goes on from its current frame.
//
// Button word of Read and ReadEvent: 0 button up (or no mouse-down event);
// else the held modifiers 2 shift, 4 caps lock, 8 option, 16 control,
// 32 command; 1 when the button is down and none is held.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/RealTime.h"

namespace Graphics {
struct GraphicsWindow;
}

namespace Mouse {

inline constexpr int32_t kArrow = 0;
inline constexpr int32_t kWait = 1;
inline constexpr int32_t kWatch = 2;
inline constexpr int32_t kEdit = 3;
inline constexpr int32_t kCross = 4;

// The modifier bits of the button word of Read and ReadEvent.
inline constexpr uint16_t kButtonShift = 2;
inline constexpr uint16_t kButtonCapsLock = 4;
inline constexpr uint16_t kButtonOption = 8;
inline constexpr uint16_t kButtonControl = 16;
inline constexpr uint16_t kButtonCommand = 32;

extern uint8_t ActiveCursor;
extern int32_t CrossCursorIndex;  // 5003 and following
extern int32_t WatchCursorIndex;  // 4000..4007
extern int32_t WaitCursorIndex;   // 3000..3007
extern RealTime::ProgramTime WaitCursorTime;   // the busy animation may advance from then on
extern RealTime::ProgramTime CrossCursorTime;  // the stepping cross hair may advance after then
extern bool ShowHelp;

int32_t GetCursorShape();
// Nothing when the shape is shown already; else 1 wait, 2 watch, 3 edit,
// 4 cross, any other code the arrow.
void SetCursorShape(int32_t shape);
// Shows the current shape again (after the program comes to the front).
void ShowCursorShape();
void SetArrowCursor();
void SetEditCursor();
void SetCrossCursor();
// Stepping: the image advances by one when more than half a second passed
// since the last step; else the image becomes 5003 + n. A missing image
// returns to 5003.
void SelectCrossCursor(int32_t n, bool stepping);
void SetWaitCursor();
void SetWatchCursor();
void SetWaitOrWatchCursor();
void SetHelpCursor(bool on);

// The live mouse in `target`'s real coordinates, read in the port of
// `window` (an offscreen window's parent); TRUE when the pixel position lies
// strictly inside `target`'s rectangle. FALSE and nothing read for a nil
// window.
bool Read(Graphics::GraphicsWindow* window, Graphics::GraphicsWindow* target, double& x, double& y,
          uint16_t& button);
// The same for the current event, when it is a mouse-down (else FALSE, x
// and y unchanged, button 0).
bool ReadEvent(Graphics::GraphicsWindow* window, Graphics::GraphicsWindow* target, double& x, double& y,
               uint16_t& button);
bool ButtonDown();
void WaitButtonUp();
void Show();
void Hide();

// The start values, then the arrow.
void Initialize();
void ModuleInit();

}  // namespace Mouse
