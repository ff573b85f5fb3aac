// ANSITerm: the character terminal behind every window, and the public face
// of the event source.
//
// A terminal draws the window font's text in a grid of equal cells directly
// into its window: a short run of pending characters, a blinking text cursor
// drawn by inverting pixels, a scroll region, three renditions (normal,
// highlight, inverse) and a one-line message at the bottom of a text window.
// It keeps no screen contents: scrolling moves pixels, and whatever must be
// redrawn is redrawn by the window's owner through the update procedure.
// The operations carry the names of the VT100 control functions but are
// called directly; no escape sequence is parsed.
//
// Coordinates: `row` and `column` are 0-based inside the scroll region; the
// procedures that take a line and column (CUP, GetCUP) count from 1. Cell
// (row, column) covers the pixels from (top + row * lineHeight,
// left + column * charWidth), one line high and one cell wide.
//
// Every operation accepts a nil terminal and does nothing. Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "platform/toolkit/ToolkitControls.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "platform/toolkit/ToolkitTypes.h"
#include "platform/toolkit/ToolkitWindows.h"

namespace Graphics {
struct GraphicsWindow;
}

namespace ANSITerm {

struct Terminal;
using TermProc = void (*)(Terminal* term);

inline constexpr int32_t kPendingCapacity = 256;
inline constexpr int32_t kMaxColumns = 255;

struct Terminal {
  char tag[8] = {};  // "ANSI" and four zero bytes; [0] cleared on Close
  ToolkitWindows::WindowRef window = nullptr;
  Graphics::GraphicsWindow* graphicsWindow = nullptr;
  TermProc updateProc = nullptr;
  TermProc resizeProc = nullptr;
  void* owner = nullptr;
  ToolkitControls::ControlRef verticalScrollBar = nullptr;
  ToolkitControls::ControlRef horizontalScrollBar = nullptr;
  double scale = 1.0;
  ToolkitTypes::Point lastClick;  // window coordinates of the last user event
  ToolkitTypes::Rect textRect;    // the scroll region, window coordinates
  ToolkitDraw::FontInfo fontInfo;
  char pending[kPendingCapacity] = {};
  uint32_t clickDeadline = 0;
  int32_t pendingCount = 0;
  int32_t lineHeight = 0;
  int32_t charWidth = 0;
  int32_t textMode = 0;
  int32_t row = 0;
  int32_t column = 0;
  int32_t rows = 0;
  int32_t columns = 0;
  int32_t mouseRow = 1;
  int32_t mouseColumn = 1;
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  int32_t scrollTop = 1;
  int32_t scrollBottom = 0;
  int32_t savedTop = -1, savedRow = 0, savedColumn = 0;
  bool needsRedraw = true;
  bool cursorShown = false;
  bool cursorEnabled = true;
  bool keypadApplicationMode = true;
  bool hasScrollBars = false;
};

// TRUE when `record` points to a live terminal (tag "ANSI").
bool IsTerminal(const void* record);
// The terminal of a toolkit window (its reference value), nil when none.
Terminal* TerminalOf(ToolkitWindows::WindowRef window);

// ---- event-source state (see ANSIEvents.h) --------------------------------

// A click into a background window was reported as 55 and is to be reported
// once more as a click; a user may clear it after a 55 to drop the second
// report.
extern bool ProcessingKeyWindow;
// TRUE (the default): a click that brings a window to the front is also
// reported as a click into it.
extern bool ReportFrontClick;
// Allows keypad application mode (TRUE after Initialize).
extern bool EnableApplicationMode;
// 1 bar cursor, 2 block cursor (2 after Initialize).
extern uint8_t CursorShape;

// ---- life cycle -----------------------------------------------------------

// Sets the event state and finds or creates the heap "ANSITerm.Heap";
// FALSE when it exists with another organisation or cannot be made.
bool Initialize();
// A new terminal on the graphics window's toolkit window; nil when the
// graphics window is nil or memory is exhausted. The owner adds scroll bars
// and stores the terminal as the window's reference value.
Terminal* Create(bool hasScrollBars, Graphics::GraphicsWindow* graphicsWindow);
// Hides the cursor, clears the tag and returns the record to the heap.
void Close(Terminal*& term);
void SetEventProcs(Terminal* term, TermProc updateProc, TermProc resizeProc, void* owner);
// Recomputes the font metrics and the geometry (scroll region 1..32767).
void SetSize(Terminal* term);
void GetSize(Terminal* term, int32_t& rows, int32_t& columns);
void BringToFront(Terminal* term);

// ---- output ---------------------------------------------------------------

// Appends the characters to the pending run (a tab becomes "_", any other
// control character the character 8); answers the number written.
int32_t Write(Terminal* term, Strings::CStr text);
// Draws the pending run at the cursor and moves the cursor past it.
void Update(Terminal* term);

// ---- cursor position ------------------------------------------------------

void CUP(Terminal* term, int32_t line, int32_t column);
void GetCUP(Terminal* term, int32_t& line, int32_t& column);
void CUU(Terminal* term, int32_t n);
void CUD(Terminal* term, int32_t n);
void CUF(Terminal* term, int32_t n);
void CUB(Terminal* term, int32_t n);
void IND(Terminal* term);
void RI(Terminal* term);
void NEL(Terminal* term);

// ---- inserting, deleting, erasing -----------------------------------------

void IL(Terminal* term, int32_t n);
void DL(Terminal* term, int32_t n);
void ICH(Terminal* term, int32_t n);
void DCH(Terminal* term, int32_t n);
void ECH(Terminal* term, int32_t n);
void ELb(Terminal* term);
void ELc(Terminal* term);
void ELe(Terminal* term);
void EDb(Terminal* term);
void EDc(Terminal* term);
void EDe(Terminal* term);

// ---- modes ----------------------------------------------------------------

void DECSTBM(Terminal* term, int32_t first, int32_t last);
void DECKPAM(Terminal* term);
void DECKPNM(Terminal* term);
// 0 normal, 1 highlight, 2 inverse; other values act as 0.
void SGR(Terminal* term, int32_t mode);

// ---- the text cursor ------------------------------------------------------

void CursorOn(Terminal* term);
void CursorOff(Terminal* term);
void CursorShow(Terminal* term);
void CursorHide(Terminal* term);
void DoCursorHide(Terminal* term);
void InvertCursor(Terminal* term);
void DoBlinkCursor(Terminal* term);
void BlinkCursor(Terminal* term);

// ---- the message line -----------------------------------------------------

void StartMessage(Terminal* term);
void EndMessage(Terminal* term);
void ClearMessage(Terminal* term);

// ---- events (the work is done in ANSIEvents) ------------------------------

// TRUE when an event is returned in the triple.
bool NextEvent(Terminal* term, uint8_t& keyCode, uint8_t& character, uint8_t& modifiers);
// Draws pending output, shows the cursor and waits for the next event.
// Gives 0 and 0 when the program is ending, and without a display once the
// input queue has stayed empty for a minute of the toolkit's virtual clock.
void Input(Terminal* term, uint8_t& keyCode, uint8_t& character);
// TRUE when an event is waiting (the terminal is not used).
bool Poll(Terminal* term);
// Pushes the last triple back: the next NextEvent returns it again.
void ReadAgain(Terminal* term);
// Forgets the event state (unless the last event was an update) and
// discards every pending system event.
void Flush();
// The window of the last mouse or window event; nil after keys and menus.
ToolkitWindows::WindowRef ActiveWindow();
// Modifier keys held now (1 command, 2 shift, 4 caps lock, 8 option,
// 16 control).
uint8_t KeyDown();
// 1-based cell of the last click.
void GetMouseCUP(Terminal* term, int32_t& row, int32_t& column);

void ModuleInit();

// For tests of the start-up chain: makes Initialize fail as when the heap
// cannot be had.
extern bool FailInitialize;

}  // namespace ANSITerm
