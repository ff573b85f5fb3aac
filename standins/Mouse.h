// Mouse (stand-in): cursor shapes.
//
// Stand-in until the window layer's Mouse module exists: the shape is only recorded.
#pragma once

#include <cstdint>

namespace Mouse {

void SetArrowCursor();
void SetWaitOrWatchCursor();
// 0 arrow, 1 wait, 2 watch, 3 edit, 4 cross.
int32_t GetCursorShape();
void SetCursorShape(int32_t shape);

void ModuleInit();

}  // namespace Mouse
