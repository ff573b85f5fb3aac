// ScrollBars: the scroll bars of text windows.
//
// A text window's terminal gets a vertical bar along the right edge and a
// horizontal bar along the right part of the bottom edge (room for a
// message is left at its left). The bars show, and change, the text
// editor's current state (EditState: the current edit buffer, its first
// shown line and column, the window height): the vertical bar by lines,
// pages or the thumb, the horizontal bar by columns. Buffers of more than
// 255 lines beyond the window are shown on a 0..255 scale (the terminal's
// `scale`).
//
// Every call sets the window's port, draws with the clip opened to the
// whole window, and leaves the clip on the terminal's text rectangle. A nil
// terminal, and a terminal without bars, are ignored. Main thread only.
#pragma once

#include <cstdint>

#include "platform/toolkit/ToolkitTypes.h"
#include "ui/windows/ANSITerm.h"

namespace ScrollBars {

// Width of the bars in pixels (16).
int32_t ScrollBarWidth();
// TRUE while a click in a bar is being tracked.
extern bool Scrolling;
// The terminal whose bar is (or was last) tracked.
extern ANSITerm::Terminal* ScrollTerminal;

// Left edge of the horizontal bar for a window's port rectangle: the bar
// covers the right quarter of the width left of the vertical bar, but at
// least 60 pixels (all of it in a narrower window).
int16_t LeftPosition(const ToolkitTypes::Rect& portRect);

// Makes both bars (value and range 0), visible when the window is the
// front window, else hidden as in every inactive window.
void Create(ANSITerm::Terminal* term);
// Brings the bars up to date with the editor's state (not while the program
// is in the background).
void Update(ANSITerm::Terminal* term);
// Shows the bars and the size box (when show is TRUE and the program is in
// the foreground), else hides the bars.
void Show(ANSITerm::Terminal* term, bool show);
// Moves and sizes both bars to the window's current size.
void Resize(ANSITerm::Terminal* term);
// When the current mouse-down lies in one of the terminal's bars: tracks it,
// scrolls the editor's window and answers TRUE.
bool Track(ANSITerm::Terminal* term);

void InitModule();
void ModuleInit();

}  // namespace ScrollBars
