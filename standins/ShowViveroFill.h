// ShowViveroFill (stand-in): the Parameters window's procedures that build
// a section's rows and titles. Stand-in until replay and parameters exist:
// the items are records of ShowViveroBase; rows are one row height apart.
#pragma once

#include <cstdint>

namespace ShowViveroFill {

inline constexpr int16_t kRowHeight = 14;

// One row at the position: value item (number or text), title check box and
// line-end check box, named by the prefix and the title without blanks,
// parentheses, hyphens and points; y moves down one row and the position
// enters the list of rows.
void FillDragAndTitle(int32_t position, const char* prefix, const char* title, bool number, int16_t x, int16_t& y);
// The row's value is a draggable real with that unit.
void FillDragLReal(int32_t position, const char* unit);
// A section title (its check box at the position); y moves down one row.
void FillTitle(int32_t position, const char* name, const char* title, int16_t x, int16_t& y);

}  // namespace ShowViveroFill
