// ScrollBars (stand-in): the scroll bars of text windows.
//
// Stand-in until the window layer's ScrollBars module exists: the bars are
// real toolkit scroll bars placed along the right and bottom edges of a
// terminal's window. Without installed procedures they scroll the editor's
// current edit window (its console): the vertical bar by lines, pages or to
// the thumb's line, the horizontal one by columns; the ranges come from the
// editor's first line, line count and first column.
#pragma once

#include <cstdint>

#include "platform/toolkit/ToolkitTypes.h"
#include "ui/windows/ANSITerm.h"

namespace ScrollBars {

// Width of the scroll bars of text windows in pixels.
int32_t ScrollBarWidth();
// Left edge of a text window's horizontal scroll bar: the bar is shortened
// from the left by a quarter of the available width, but by at least four
// bar widths less four pixels where the window is wide enough, leaving room
// for a message at its left.
int16_t LeftPosition(const ToolkitTypes::Rect& portRect);

// Makes both bars of the terminal's window and clips drawing to textRect.
void Create(ANSITerm::Terminal* term);
// Moves and sizes the bars after the window changed size.
void Resize(ANSITerm::Terminal* term);
// Shows the bars and the grow box (visible and in the foreground) or hides
// them; nothing for a terminal without bars.
void Show(ANSITerm::Terminal* term, bool visible);
// When the current mouse-down lies in one of the terminal's bars: tracks it,
// scrolls through the scroll procedure and answers TRUE.
bool Track(ANSITerm::Terminal* term);
// Sets the bars' values and ranges from the range procedure.
void Update(ANSITerm::Terminal* term);

// vertical FALSE: the horizontal bar. part: a toolkit control part
// (inUpButton, inDownButton, inPageUp, inPageDown, inThumb); value: the
// bar's value after a thumb drag.
using ScrollProc = void (*)(ANSITerm::Terminal* term, bool vertical, int16_t part, int16_t value);
// The first line, the number of lines, the first column and the number of
// columns of the text shown in the terminal.
using RangeProc = void (*)(ANSITerm::Terminal* term, int32_t& firstLine, int32_t& lines, int32_t& firstColumn,
                           int32_t& columns);
// Other scrolling than the editor's (nil: the editor's again).
void SetProcs(ScrollProc scroll, RangeProc range);

void InitModule();
void ModuleInit();

}  // namespace ScrollBars
