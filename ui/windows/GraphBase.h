// GraphBase: the graphics workspace heap and the port rectangle query.
//
// Every program window, graphics window and polyline buffer of the drawing
// layer is carved from one heap-organised named buffer, "Graphics.Heap".
#pragma once

#include "base/Buffer.h"
#include "platform/toolkit/ToolkitTypes.h"
#include "platform/toolkit/ToolkitWindows.h"

namespace GraphBase {

// The name of the workspace heap buffer.
inline constexpr char HeapName[] = "Graphics.Heap";

// The workspace heap: the existing "Graphics.Heap" when it is a heap buffer
// (nil when the name is taken by a buffer of another organisation), else a
// new heap buffer of that name (nil when it cannot be made).
Buffer::NamedBuffer WorkspaceHandle();

// The bounds of a window's port, (0, 0, height, width); all zeros for nil.
void GetPortRect(ToolkitWindows::WindowRef window, ToolkitTypes::Rect& rect);

void ModuleInit();

}  // namespace GraphBase
