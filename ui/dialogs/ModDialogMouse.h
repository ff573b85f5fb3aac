// ModDialogMouse: the pointer while a value is dragged with the mouse.
#pragma once

#include <cstdint>

namespace ModDialogMouse {

void OpenMouseDevice();
// The pointer in the current dialog window's coordinates.
void GetMouseLocation(int32_t& h, int32_t& v);
// Moves the pointer to a point of the current dialog window.
void SetMouseLocation(int32_t h, int32_t v);
// The drag cursor 5000 (+1 for two axes, -2 on a dark highlight); the cross
// hair when the toolkit has none.
void SetDragCursor(bool twoAxes, bool dark);
void ModuleInit();

}  // namespace ModDialogMouse
