// Mouse (stand-in): cursor shapes.
//
// Stand-in until the window layer's Mouse module exists: the shapes are shown
// through the toolkit's cursor sets (arrow, animated wait 3000.., animated
// watch 4000.., text edit 5002, cross 5003).
#pragma once

#include <cstdint>

namespace Graphics {
struct GraphicsWindow;
}

namespace Mouse {

// Cursor shapes.
inline constexpr int32_t kArrow = 0;
inline constexpr int32_t kWait = 1;
inline constexpr int32_t kWatch = 2;
inline constexpr int32_t kEdit = 3;
inline constexpr int32_t kCross = 4;

void SetArrowCursor();
void SetEditCursor();
// The busy cursor: the watch when it is the current shape, else the wait
// cursor; each advances to its next picture at most once a second.
void SetWaitOrWatchCursor();
// 0 arrow, 1 wait, 2 watch, 3 edit, 4 cross.
int32_t GetCursorShape();
// Shows the shape unless it is already the current one.
void SetCursorShape(int32_t shape);
// Shows the current shape again (after the program comes to the front).
void ShowCursorShape();

// TRUE when the current event of the event source is a mouse-down strictly
// inside the pixel rectangle of `coordinates` (an offscreen window counts as
// its parent); gives the click in that window's real coordinates and the
// modifier bits (1 when none, 2 shift, 4 caps lock, 8 option, 16 control,
// 32 command). `window` is the program window clicked into.
bool ReadEvent(Graphics::GraphicsWindow* window, Graphics::GraphicsWindow* coordinates, double& x, double& y,
               int32_t& modifiers);

void ModuleInit();

}  // namespace Mouse
