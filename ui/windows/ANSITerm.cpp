/*
 * Draws a grid of character cells in a toolkit window and carries out cursor, erase, scroll and
 * message operations on it. Write queues characters in the terminal record and Update draws the
 * queue in one run at the cursor, so operations that move or erase first go through Update or
 * DoCursorHide; otherwise queued text would land in the wrong place. SetSize measures the font and
 * DECSTBM turns the window's edges into rows, columns and the text rectangle that the rest work
 * from. Drawing happens inside InPort, which selects the terminal's port and then puts the
 * caller's back. Input and Poll take events from ANSIEvents, and the blink timer is shared by all
 * terminals.
 */
#include "ui/windows/ANSITerm.h"

#include <algorithm>
#include <new>
#include <unordered_set>
#include <vector>

#include "base/Buffer.h"
#include "ui/windows/MacEnv.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/GraphBase.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/ScrollBars.h"

#if __has_include("ui/windows/EditState.h")
#include "ui/windows/EditState.h"
// With the editor's state header present, ConsoleResized and SetMessageWidth write into it;
// without it both do nothing.
#define TORVANE_HAVE_EDITSTATE 1
#endif

namespace ANSITerm {

using ToolkitTypes::Rect;

// While set, Poll reports something waiting even if the event queue is empty; Initialize and Flush
// clear it.
bool ProcessingKeyWindow = false;
bool ReportFrontClick = true;
bool EnableApplicationMode = true;
// 2 inverts the whole cell, 1 draws a thin vertical line at the cell's left edge; with another
// value nothing is drawn, although cursorShown still toggles.
uint8_t CursorShape = 2;
// Makes Initialize return false after the switches are reset but before the heap is looked up.
bool FailInitialize = false;

namespace {

constexpr char kHeapName[] = "ANSITerm.Heap";
constexpr char kTag[8] = {'A', 'N', 'S', 'I', 0, 0, 0, 0};

uint32_t gNextInversion = 0;  // shared by all terminals: only the polled one blinks
// Records made by Create and not yet closed. Membership is tested before a record is read, so an
// unknown pointer is turned down without being dereferenced.
std::unordered_set<const void*> gLive;

// Looked up on every use: the buffer heap may have been reset meanwhile.
Buffer::NamedBuffer Heap() {
  Buffer::NamedBuffer heap = Buffer::Lookup(kHeapName);
  if (heap == nullptr) {
    heap = Buffer::Create(kHeapName, Buffer::OrgHeap);
  } else if (Buffer::GetOrganization(heap) != Buffer::OrgHeap) {
    // A buffer of this name with another organization counts as no heap: Create then returns nil.
    heap = nullptr;
  }
  return heap;
}

// Clamps instead of wrapping, so a coordinate of 40000 becomes 32767 and not a negative number on
// the other side of the window.
int16_t S16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

Rect MakeRect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  return Rect{S16(top), S16(left), S16(bottom), S16(right)};
}

Graphics::ProgramWindow* ProgramOf(Terminal* term) {
  return term->graphicsWindow != nullptr ? term->graphicsWindow->programWindow : nullptr;
}

// Inverse mode has the same background colour as normal; its inversion comes from the back pattern
// and text mode that SelectPort sets.
ToolkitTypes::RGBColor BackOf(Terminal* term, int32_t mode) {
  if (mode == 1) return Graphics::HiliteColor;
  Graphics::ProgramWindow* pw = ProgramOf(term);
  return pw != nullptr ? pw->backColor : ToolkitTypes::RGBColor{65535, 65535, 65535};
}

// The rendition of a terminal (0 normal, 1 highlight, 2 inverse), kept in a
// side table because the record has only the text mode.
int32_t& ModeOf(Terminal* term);

bool MessageStrip(Terminal* term, Rect& strip, bool& covers);

// The editor's view of the current console's size.
void ConsoleResized(Terminal* term) {
#ifdef TORVANE_HAVE_EDITSTATE
  if (term == nullptr || static_cast<void*>(term) != static_cast<void*>(EditState::Console)) return;
  EditState::WindowWidth = term->columns;
  EditState::WindowHeight = term->rows;
  // The band is held to a third of the rows: a console of 24 rows allows at most 8.
  if (EditState::WindowBandSize > term->rows / 3) EditState::WindowBandSize = term->rows / 3;
#else
  (void)term;
#endif
}

// StartMessage sets the editor's width to that of the message strip, and EndMessage sets it back
// to the terminal's columns.
void SetMessageWidth(Terminal* term, int32_t width) {
#ifdef TORVANE_HAVE_EDITSTATE
  (void)term;
  EditState::WindowWidth = width;
#else
  (void)term;
  (void)width;
#endif
}

// Makes the terminal's window the current port with the window's font and
// the terminal's rendition. The drawing layer re-applies its own state the
// next time it draws (its active window is cleared).
void SelectPort(Terminal* term) {
  ToolkitDraw::PortRef port = ToolkitWindows::GetWindowPort(term->window);
  ToolkitDraw::SetPort(port);
  // The calls below act on the current port, so a window without one stops here.
  if (port == nullptr) return;
  Graphics::ProgramWindow* pw = ProgramOf(term);
  if (pw != nullptr) pw->active = nullptr;
  Graphics::GraphicsWindow* gw = term->graphicsWindow;
  ToolkitDraw::TextFont(static_cast<int16_t>(gw->font));
  ToolkitDraw::TextSize(static_cast<int16_t>(gw->fontSize));
  ToolkitDraw::TextFace(gw->textFace);
  const int32_t mode = ModeOf(term);
  const ToolkitTypes::RGBColor back = BackOf(term, mode);
  const bool dark = Graphics::ColorLessThanThreshold(back);
  ToolkitDraw::RGBBackColor(back);
  ToolkitDraw::RGBForeColor(dark ? ToolkitTypes::RGBColor{65535, 65535, 65535} : ToolkitTypes::RGBColor{0, 0, 0});
  // EraseRect fills with the back pattern, so in inverse mode the black pattern gives erased cells
  // the foreground colour, matching text drawn with notSrcCopy.
  ToolkitDraw::BackPat(mode == 2 ? ToolkitDraw::Black() : ToolkitDraw::White());
  ToolkitDraw::TextMode(static_cast<int16_t>(term->textMode));
  // A text window's terminal owns the window: its output stays inside the
  // text area (or the message strip while a message is shown there), even
  // after others changed the clipping.
  if (term->hasScrollBars) {
    Rect strip;
    bool covers = false;
    // savedTop is -1 while no message is open. A message in the strip has moved top away from
    // savedTop; a message in the last line leaves top alone and keeps the text area as the clip.
    const bool inStrip = term->savedTop >= 0 && term->top != term->savedTop && MessageStrip(term, strip, covers);
    ToolkitDraw::ClipRect(inStrip ? strip : term->textRect);
  }
}

// Runs `body` with the terminal's port selected and the caller's port kept.
template <typename F>
void InPort(Terminal* term, F&& body) {
  // The caller's choice of port is restored, but the font, colours and clip stay set in the
  // terminal's own port.
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  SelectPort(term);
  body();
  ToolkitDraw::SetPort(saved);
}

// Uses the current top, so while a message is shown in the strip row 0 is the strip's line. With
// top 3, lineHeight 12 and row 2 the result is 27.
int32_t RowTop(Terminal* term) { return term->top + term->row * term->lineHeight; }

// The inversion step of the cursor (see the file comment of the header).
void InversionStep(Terminal* term) {
  // A column equal to the column count is accepted, because the cursor rests there after text has
  // filled the line.
  const bool inside = term->column >= 0 && term->column <= term->columns && term->row >= 0 &&
                      term->row < term->scrollBottom;
  // In the background a visible cursor may still be taken off, but a hidden one is not drawn.
  // Outside the grid the flag is cleared without drawing.
  if (!inside || (MacEnv::gInBackground && !term->cursorShown)) {
    term->cursorShown = false;
  } else {
    InPort(term, [&] {
      const int32_t x = term->left + term->column * term->charWidth;
      const int32_t y = RowTop(term);
      if (CursorShape == 2) {
        // Inverting the cell is what drawing a space in the inverting text
        // mode does.
        ToolkitDraw::InvertRect(MakeRect(y, x, y + term->lineHeight, x + term->charWidth));
      } else if (CursorShape == 1) {
        ToolkitDraw::PenState pen;
        ToolkitDraw::GetPenState(pen);
        ToolkitDraw::PenNormal();
        ToolkitDraw::PenMode(ToolkitTypes::patXor);
        // The line lies one pixel left of the cell. DECSTBM starts textRect at left - 1, so that
        // it is inside the clip in column 0 as well.
        ToolkitDraw::MoveTo(S16(x - 1), S16(y));
        // The pen covers the end point too: with lineHeight 12 a move of 11 paints 12 pixels, the
        // full height of the row.
        ToolkitDraw::Line(0, S16(term->lineHeight - 1));
        ToolkitDraw::SetPenState(pen);
      }
      ToolkitDraw::PortChanged(ToolkitDraw::GetPort());
    });
    // Inverting the same pixels twice restores them, so one step serves to show and to hide. The
    // flag must match the screen, and the cursor must be taken off before the row, column or
    // geometry changes.
    term->cursorShown = !term->cursorShown;
  }
  gNextInversion = ToolkitEvents::TickCount() + ToolkitEvents::GetCaretTime();
}

// A cursor already on is left alone, since another inversion would remove it; its next blink is
// put off by one caret time.
void Show(Terminal* term) {
  if (term->cursorShown) {
    gNextInversion = ToolkitEvents::TickCount() + ToolkitEvents::GetCaretTime();
  } else {
    InversionStep(term);
  }
}

void Erase(Terminal* term, int32_t top, int32_t left, int32_t bottom, int32_t right) {
  if (bottom <= top || right <= left) return;
  InPort(term, [&] { ToolkitDraw::EraseRect(MakeRect(top, left, bottom, right)); });
}

void Scroll(Terminal* term, const Rect& r, int32_t dh, int32_t dv) {
  if (ToolkitTypes::EmptyRect(r)) return;
  InPort(term, [&] {
    ToolkitRegions::RgnHandle scratch = ToolkitRegions::NewRgn();
    // ScrollRect fills the vacated area with the background itself and reports it in the scratch
    // region, which is not needed here.
    ToolkitDraw::ScrollRect(r, S16(dh), S16(dv), scratch);
    ToolkitRegions::DisposeRgn(scratch);
  });
}

struct Side {
  Terminal* term;
  int32_t mode;
};
std::vector<Side> gModes;

// Adds an entry with mode 0 on first use. The reference must be used at once: adding or removing
// another entry can move the vector's elements.
int32_t& ModeOf(Terminal* term) {
  for (Side& s : gModes)
    if (s.term == term) return s.mode;
  gModes.push_back(Side{term, 0});
  return gModes.back().mode;
}

void ForgetMode(Terminal* term) {
  gModes.erase(std::remove_if(gModes.begin(), gModes.end(), [&](const Side& s) { return s.term == term; }),
               gModes.end());
}

// Without a display, input comes only from the queue (and from timers that
// fill it): once the queue has stayed empty for a minute of the virtual
// clock, waiting longer would wait for ever.
bool NothingCanArrive(uint32_t start) {
  // At 60 ticks a second, 3600 ticks make the minute.
  constexpr uint32_t kPatienceTicks = 60 * 60;
  return ToolkitScreen::ActiveBackend() != ToolkitScreen::Backend::Sdl && ToolkitEvents::QueuedInputs() == 0 &&
         ToolkitEvents::TickCount() - start > kPatienceTicks;
}

}  // namespace

bool IsTerminal(const void* record) {
  if (record == nullptr || gLive.count(record) == 0) return false;
  return std::equal(kTag, kTag + 8, static_cast<const Terminal*>(record)->tag);
}

Terminal* TerminalOf(ToolkitWindows::WindowRef window) {
  if (window == nullptr || !ToolkitWindows::IsValidWindow(window)) return nullptr;
  // The window's reference value may hold something other than a terminal, so it is treated as a
  // bare address until IsTerminal has accepted it.
  void* record = reinterpret_cast<void*>(ToolkitWindows::GetWRefCon(window));
  return IsTerminal(record) ? static_cast<Terminal*>(record) : nullptr;
}

bool Initialize() {
  ModuleInit();
  ANSIEvents::Reset();
  CursorShape = 2;
  EnableApplicationMode = true;
  ProcessingKeyWindow = false;
  ReportFrontClick = true;
  if (FailInitialize) return false;
  return Heap() != nullptr;
}

Terminal* Create(bool hasScrollBars, Graphics::GraphicsWindow* graphicsWindow) {
  // SelectPort reads the font through the graphics window without a check, so a terminal cannot
  // exist without one.
  if (graphicsWindow == nullptr) return nullptr;
  Buffer::NamedBuffer heap = Heap();
  if (heap == nullptr) return nullptr;
  void* memory = nullptr;
  Buffer::Allocate(heap, static_cast<int32_t>(sizeof(Terminal)), memory);
  if (memory == nullptr) return nullptr;
  Terminal* term = new (memory) Terminal();
  std::copy(kTag, kTag + 8, term->tag);
  term->graphicsWindow = graphicsWindow;
  term->window = graphicsWindow->window;
  term->hasScrollBars = hasScrollBars;
  gLive.insert(term);
  // Zero makes the next blink due at once.
  gNextInversion = 0;
  // SGR sets the text mode that SelectPort uses; SetSize then measures the font in that port and
  // lays out the grid.
  SGR(term, 0);
  SetSize(term);
  return term;
}

void Close(Terminal*& term) {
  if (term == nullptr) return;
  // Must come before the bookkeeping is undone: it may draw queued text, and drawing looks up the
  // mode, which would add the entry again after ForgetMode.
  DoCursorHide(term);
  // With the tag cleared and the address out of gLive, TerminalOf returns nil for a window that
  // still refers to this record.
  term->tag[0] = 0;
  gLive.erase(term);
  ForgetMode(term);
  if (ANSIEvents::FoundWindow == term->window) ANSIEvents::FoundWindow = nullptr;
  void* memory = term;
  if (Buffer::NamedBuffer heap = Heap()) Buffer::Deallocate(heap, static_cast<int32_t>(sizeof(Terminal)), memory);
  term = nullptr;
}

void SetEventProcs(Terminal* term, TermProc updateProc, TermProc resizeProc, void* owner) {
  if (term == nullptr) return;
  term->updateProc = updateProc;
  term->resizeProc = resizeProc;
  term->owner = owner;
}

void SetSize(Terminal* term) {
  if (term == nullptr) return;
  // Queued text belongs to the old cell size, so it is drawn before the font is measured again.
  Update(term);
  InPort(term, [&] {
    ToolkitDraw::GetFontInfo(term->fontInfo);
    term->charWidth = ToolkitDraw::CharWidth('M');
  });
  // The font's leading is left out: ascent 9 and descent 3 give rows of 12 pixels.
  term->lineHeight = term->fontInfo.ascent + term->fontInfo.descent;
  // A font that cannot be measured still gives a usable grid.
  if (term->lineHeight < 1) term->lineHeight = 1;
  if (term->charWidth < 1) term->charWidth = 1;
  // The last line is cut to the number of rows that fit, so 32767 selects the whole window.
  DECSTBM(term, 1, 32767);
  // Makes the next EDc lay out and repaint the window frame as well as the text.
  term->needsRedraw = true;
  ConsoleResized(term);
}

void GetSize(Terminal* term, int32_t& rows, int32_t& columns) {
  if (term == nullptr) return;
  rows = term->rows;
  columns = term->columns;
}

void BringToFront(Terminal* term) {
  if (term == nullptr) return;
  ModWindow::BringToFront(term->graphicsWindow);
}

// Only queues the text; it appears at the next Update. Each input byte takes one cell: a tab is
// stored as an underscore, and other codes below 32 as code 8. The result is the full length of
// the text.
int32_t Write(Terminal* term, Strings::CStr text) {
  if (term == nullptr) return 0;
  const int32_t length = Strings::Length(text);
  for (int32_t i = 0; i < length; ++i) {
    if (term->pendingCount >= kPendingCapacity) Update(term);
    // Unsigned, so that bytes from 128 up are not taken for control codes where char is signed.
    const uint8_t c = static_cast<uint8_t>(text.p[i]);
    char stored = static_cast<char>(c);
    if (c == 9) {
      stored = '_';
    } else if (c < 32) {
      stored = 8;
    }
    term->pending[term->pendingCount++] = stored;
  }
  return length;
}

// Draws the queue without wrapping: the column moves on by the whole count, even past the last
// cell, where a text window's clip cuts the text off.
void Update(Terminal* term) {
  if (term == nullptr || term->pendingCount == 0) return;
  int32_t x = term->left;
  int32_t skip = 0;
  if (term->column > 0) {
    x = term->left + term->column * term->charWidth;
  } else {
    // A negative column means the text starts left of the area. With column -3 and 5 queued
    // characters, the first 3 are skipped, 2 are drawn at the left edge and the column ends at 2.
    skip = -term->column;
  }
  if (skip < term->pendingCount) {
    // InversionStep is called directly because DoCursorHide would call Update again with the queue
    // still full.
    if (term->cursorShown) InversionStep(term);
    InPort(term, [&] {
      // DrawText places the baseline at the pen, so the pen goes down from the row's top by the
      // ascent.
      ToolkitDraw::MoveTo(S16(x), S16(RowTop(term) + term->fontInfo.ascent));
      ToolkitDraw::DrawText(term->pending, skip, term->pendingCount - skip);
      ToolkitDraw::PortChanged(ToolkitDraw::GetPort());
    });
  }
  term->column += term->pendingCount;
  term->pendingCount = 0;
}

// Line and column count from 1 and are limited at the upper end. A column below 1 is kept as a
// negative column, which Update uses to skip text: column -2 is stored as -3.
void CUP(Terminal* term, int32_t line, int32_t column) {
  if (term == nullptr) return;
  DoCursorHide(term);
  term->row = std::min(line, term->scrollBottom) - 1;
  term->column = std::min(column, term->columns) - 1;
}

void GetCUP(Terminal* term, int32_t& line, int32_t& column) {
  if (term == nullptr) return;
  // Queued text has not moved the column yet: with column 0 and 4 characters queued, the reported
  // column is 5.
  Update(term);
  line = term->row + 1;
  column = term->column + 1;
}

void CUU(Terminal* term, int32_t n) {
  if (term == nullptr) return;
  DoCursorHide(term);
  term->row = term->row < n ? 0 : term->row - n;
}

void CUD(Terminal* term, int32_t n) {
  if (term == nullptr) return;
  DoCursorHide(term);
  // No lower limit is applied; InversionStep draws no cursor once the row reaches scrollBottom.
  term->row += n;
}

void CUF(Terminal* term, int32_t n) {
  if (term == nullptr) return;
  DoCursorHide(term);
  term->column += n;
}

void CUB(Terminal* term, int32_t n) {
  if (term == nullptr) return;
  DoCursorHide(term);
  term->column = term->column < n ? 0 : term->column - n;
}

void IND(Terminal* term) {
  if (term == nullptr) return;
  DoCursorHide(term);
  if (term->row + 1 < term->scrollBottom) {
    ++term->row;
  } else {
    // On the last row the text moves up one line and the cursor row stays.
    Scroll(term, term->textRect, 0, -term->lineHeight);
  }
}

void RI(Terminal* term) {
  if (term == nullptr) return;
  DoCursorHide(term);
  if (term->row < 1) {
    // The reverse of IND: on the first row the text moves down one line instead.
    Scroll(term, term->textRect, 0, term->lineHeight);
  } else {
    --term->row;
  }
}

void NEL(Terminal* term) {
  if (term == nullptr) return;
  IND(term);
  // IND has drawn the queued text by now; clearing the column earlier would draw it at the start
  // of the line.
  term->column = 0;
}

void IL(Terminal* term, int32_t n) {
  if (term == nullptr) return;
  DoCursorHide(term);
  if (n < 1 || term->row >= term->scrollBottom) return;
  Rect r = term->textRect;
  r.top = S16(RowTop(term));
  // Lines from the cursor row down move by n rows, 24 pixels for n = 2 and lineHeight 12; those
  // pushed past the bottom of textRect are lost. The column stays, unlike in DL.
  Scroll(term, r, 0, n * term->lineHeight);
}

void DL(Terminal* term, int32_t n) {
  if (term == nullptr) return;
  DoCursorHide(term);
  if (n < 1) return;
  if (term->row < term->scrollBottom) {
    Rect r = term->textRect;
    r.top = S16(RowTop(term));
    Scroll(term, r, 0, -n * term->lineHeight);
  }
  // The column is cleared even when the row is below the scroll area and nothing was scrolled.
  term->column = 0;
}

namespace {

Rect LineFromCursor(Terminal* term) {
  const int32_t y = RowTop(term);
  return MakeRect(y, term->left + term->column * term->charWidth, y + term->lineHeight, term->textRect.right);
}

}  // namespace

void ICH(Terminal* term, int32_t n) {
  if (term == nullptr) return;
  DoCursorHide(term);
  if (n < 1 || term->column >= term->columns) return;
  // Characters pushed past the right edge of the text area are lost.
  Scroll(term, LineFromCursor(term), n * term->charWidth, 0);
}

void DCH(Terminal* term, int32_t n) {
  if (term == nullptr) return;
  DoCursorHide(term);
  if (n < 1 || term->column >= term->columns) return;
  Scroll(term, LineFromCursor(term), -n * term->charWidth, 0);
}

void ECH(Terminal* term, int32_t n) {
  if (term == nullptr) return;
  Update(term);
  if (n >= 1 && term->column < term->columns) {
    const int32_t y = RowTop(term);
    const int32_t x = term->left + term->column * term->charWidth;
    Erase(term, y, x, y + term->lineHeight, x + n * term->charWidth);
  }
  term->cursorShown = false;
}

void ELb(Terminal* term) {
  if (term == nullptr) return;
  Update(term);
  const int32_t y = RowTop(term);
  // The cell under the cursor is included: column 4 erases 5 cells, 35 pixels at charWidth 7.
  Erase(term, y, term->left, y + term->lineHeight, term->left + (term->column + 1) * term->charWidth);
  // A block cursor's cell has just been erased with its inversion, so the flag is cleared;
  // inverting again would draw a cursor.
  term->cursorShown = false;
}

void ELc(Terminal* term) {
  if (term == nullptr) return;
  Update(term);
  const int32_t y = RowTop(term);
  // Queued text was drawn at the old column first, so it is erased with the line and does not turn
  // up later.
  Erase(term, y, term->left, y + term->lineHeight, term->textRect.right);
  term->cursorShown = false;
  term->column = 0;
}

void ELe(Terminal* term) {
  if (term == nullptr) return;
  Update(term);
  const Rect r = LineFromCursor(term);
  Erase(term, r.top, r.left, r.bottom, r.right);
  term->cursorShown = false;
}

void EDb(Terminal* term) {
  if (term == nullptr) return;
  ELb(term);
  // ELb has handled the cursor's row, so this covers the rows above it; on row 0 there are none.
  if (term->row > 0) Erase(term, term->textRect.top, term->textRect.left, RowTop(term), term->textRect.right);
  term->cursorShown = false;
}

void EDe(Terminal* term) {
  if (term == nullptr) return;
  ELe(term);
  // On the last row of the scroll area this rectangle is empty, and Erase returns without drawing.
  Erase(term, RowTop(term) + term->lineHeight, term->textRect.left, term->textRect.bottom, term->textRect.right);
  term->cursorShown = false;
}

void EDc(Terminal* term) {
  if (term == nullptr) return;
  Update(term);
  bool filled = false;
  if (term->needsRedraw) {
    // The empty update pair marks the window's update region as done, because everything in it is
    // repainted below.
    ToolkitWindows::BeginUpdate(term->window);
    ToolkitWindows::EndUpdate(term->window);
    SetSize(term);
    if (term->hasScrollBars) {
      InPort(term, [&] {
        Rect port;
        GraphBase::GetPortRect(term->window, port);
        // SelectPort clips to the text area, which would cut off the grow icon and scroll bars.
        // The white pattern keeps the frame from being filled black in inverse mode.
        ToolkitDraw::ClipRect(port);
        ToolkitDraw::BackPat(ToolkitDraw::White());
        ToolkitDraw::EraseRect(port);
        ToolkitWindows::DrawGrowIcon(term->window);
        ToolkitControls::DrawControls(term->window);
        ToolkitDraw::ClipRect(term->textRect);
      });
      filled = true;
    }
  }
  // Text mode 0 is srcCopy, where erasing the whole port has already cleared the text area. In
  // inverse mode the area must be filled again with the black pattern.
  if (!(filled && term->textMode == 0)) Erase(term, term->textRect.top, term->textRect.left,
                                               term->textRect.bottom, term->textRect.right);
  term->row = 0;
  term->column = 0;
  term->cursorShown = false;
  // Comes last because SetSize above has set the flag again.
  term->needsRedraw = false;
}

void DECSTBM(Terminal* term, int32_t first, int32_t last) {
  if (term == nullptr) return;
  // Queued text and the cursor are dealt with while the old geometry still holds. An invalid range
  // then leaves the geometry unchanged.
  DoCursorHide(term);
  if (first < 1 || first >= last) return;
  term->scrollTop = first;
  term->scrollBottom = last;
  // Ends an open message without restoring it: its saved top belongs to the old layout, and
  // EndMessage does nothing but reset the rendition when this is negative.
  term->savedTop = -1;
  int32_t insetLeft = 5, insetRight = 2, insetTop = 3, insetBottom = 0;
  // Row 0 becomes line `first`: with first 3 and lineHeight 12 the inset is 3 + 24 = 27.
  if (first > 1) insetTop += (first - 1) * term->lineHeight;
  int32_t baseTop, baseLeft, baseBottom, baseRight;
  if (term->hasScrollBars) {
    insetRight += ScrollBars::ScrollBarWidth();
    insetBottom += ScrollBars::ScrollBarWidth();
    Rect port;
    GraphBase::GetPortRect(term->window, port);
    baseTop = port.top;
    baseLeft = port.left;
    baseBottom = port.bottom;
    baseRight = port.right;
  } else {
    baseTop = term->graphicsWindow->top;
    baseLeft = term->graphicsWindow->left;
    // The graphics window's edges are inclusive.
    baseBottom = term->graphicsWindow->bottom + 1;
    baseRight = term->graphicsWindow->right + 1;
  }
  term->left = baseLeft + insetLeft;
  term->right = baseRight - insetRight;
  term->top = baseTop + insetTop;
  term->bottom = baseBottom - insetBottom;
  // A window too small for a single line gives 0 rows, not a negative count.
  term->rows = std::max(0, (term->bottom - term->top) / term->lineHeight);
  // Partial cells do not count: 500 pixels at charWidth 7 give 499 / 7 = 71 columns.
  term->columns = std::max(0, (term->right - term->left - 1) / term->charWidth);
  if (term->columns >= kMaxColumns + 1) term->columns = kMaxColumns;
  if (term->scrollBottom > term->rows) term->scrollBottom = term->rows;
  // The bottom ends at a whole line, so scrolling does not carry a partial row along.
  term->textRect = MakeRect(term->top, term->left - 1, term->top + term->scrollBottom * term->lineHeight,
                            term->right);
}

void DECKPAM(Terminal* term) {
  if (term != nullptr) term->keypadApplicationMode = true;
}

void DECKPNM(Terminal* term) {
  if (term != nullptr) term->keypadApplicationMode = false;
}

void SGR(Terminal* term, int32_t mode) {
  if (term == nullptr) return;
  // Queued text is drawn in the old rendition before the mode changes.
  DoCursorHide(term);
  if (mode != 1 && mode != 2) mode = 0;
  ModeOf(term) = mode;
  term->textMode = mode == 2 ? ToolkitTypes::notSrcCopy : ToolkitTypes::srcCopy;
  // Selecting the port applies the rendition to it.
  InPort(term, [] {});
}

void CursorOn(Terminal* term) {
  if (term == nullptr) return;
  term->cursorEnabled = true;
  Show(term);
}

void CursorOff(Terminal* term) {
  if (term == nullptr) return;
  DoCursorHide(term);
  term->cursorEnabled = false;
}

void CursorShow(Terminal* term) {
  // Unlike CursorOn, leaves a cursor that has been switched off hidden.
  if (term == nullptr || !term->cursorEnabled) return;
  Update(term);
  Show(term);
}

void CursorHide(Terminal* term) { DoCursorHide(term); }

void DoCursorHide(Terminal* term) {
  if (term == nullptr) return;
  Update(term);
  // Tested after Update, which has already taken the cursor off if it drew text.
  if (term->cursorShown) InversionStep(term);
}

void InvertCursor(Terminal* term) {
  if (term == nullptr) return;
  Update(term);
  // A shown cursor counts even when it is disabled, so it can still be taken off.
  if (term->cursorEnabled || term->cursorShown) InversionStep(term);
}

void DoBlinkCursor(Terminal* term) {
  if (term == nullptr) return;
  if (ToolkitEvents::TickCount() > gNextInversion) InvertCursor(term);
}

void BlinkCursor(Terminal* term) {
  if (term == nullptr) return;
  Update(term);
  if (term->cursorEnabled || term->cursorShown) DoBlinkCursor(term);
}

namespace {

// The strip of the horizontal scroll bar where a message goes; FALSE when
// the message goes into the last line instead. `covers` tells whether the
// strip lies over the horizontal scroll bar.
bool MessageStrip(Terminal* term, Rect& strip, bool& covers) {
  covers = false;
  // The strip is 14 pixels high, so larger fonts use the last text line.
  if (!term->hasScrollBars || term->graphicsWindow->fontSize > 14) return false;
  Rect port;
  GraphBase::GetPortRect(term->window, port);
  const int16_t width = static_cast<int16_t>(ScrollBars::ScrollBarWidth());
  strip = Rect{static_cast<int16_t>(port.bottom - 14), port.left, port.bottom, port.right};
  if (term->horizontalScrollBar != nullptr) {
    strip.right = ScrollBars::LeftPosition(port);
    // Under 120 pixels beside the scroll bar is too narrow, so the strip runs over the bar: with a
    // port from 0 to 300 and the bar starting at 100, it reaches 285.
    if (strip.right - strip.left < 120) {
      strip.right = static_cast<int16_t>(port.right - 15);
      covers = true;
    }
  } else {
    strip.right = static_cast<int16_t>(port.right - (width - 1));
  }
  return true;
}

}  // namespace

void StartMessage(Terminal* term) {
  if (term == nullptr) return;
  DoCursorHide(term);
  // Saved after DoCursorHide, because drawing queued text moves the column.
  term->savedRow = term->row;
  term->savedColumn = term->column;
  term->savedTop = term->top;
  Rect strip;
  bool covers = false;
  if (MessageStrip(term, strip, covers)) {
    Rect port;
    GraphBase::GetPortRect(term->window, port);
    // Moving top makes the ordinary row arithmetic draw in the strip: with the port's bottom at
    // 400 and bars 16 wide, row 0 starts at 387.
    term->top = port.bottom - (ScrollBars::ScrollBarWidth() - 3);
    SetMessageWidth(term, (strip.right - strip.left) / term->charWidth - 1);
    InPort(term, [&] {
      ToolkitDraw::ClipRect(strip);
      ToolkitDraw::EraseRect(strip);
    });
    CUP(term, 1, 1);
  } else {
    CUP(term, term->rows, 1);
    ELe(term);
  }
}

void EndMessage(Terminal* term) {
  if (term == nullptr) return;
  // Draws the message's queued text while top still points to its line, then returns to the normal
  // rendition.
  SGR(term, 0);
  if (term->savedTop < 0) return;
  if (term->top != term->savedTop) {
    // The explicit clip is needed because SelectPort still chooses the strip until top is
    // restored.
    InPort(term, [&] { ToolkitDraw::ClipRect(term->textRect); });
    SetMessageWidth(term, term->columns);
  }
  term->top = term->savedTop;
  term->savedTop = -1;
  // The saved position counts from 0 and CUP from 1. CUP also limits it, so a cursor saved just
  // past the last column returns on the last cell.
  CUP(term, term->savedRow + 1, term->savedColumn + 1);
}

void ClearMessage(Terminal* term) {
  if (term == nullptr) return;
  SGR(term, 0);
  // Opening an empty message erases its place, and EndMessage then restores the cursor.
  StartMessage(term);
  Rect strip;
  bool covers = false;
  if (MessageStrip(term, strip, covers) && covers && term->horizontalScrollBar != nullptr) {
    InPort(term, [&] {
      // Hiding and showing the control repaints the part of the scroll bar that the strip covered.
      ToolkitControls::HideControl(term->horizontalScrollBar);
      ToolkitControls::ShowControl(term->horizontalScrollBar);
    });
  }
  EndMessage(term);
}

bool NextEvent(Terminal* term, uint8_t& keyCode, uint8_t& character, uint8_t& modifiers) {
  return ANSIEvents::NextEvent(term, keyCode, character, modifiers);
}

void Input(Terminal* term, uint8_t& keyCode, uint8_t& character) {
  keyCode = 0;
  character = 0;
  if (term == nullptr) return;
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  Update(term);
  // A pushed-back event is returned at once, so the cursor need not be shown for it.
  if (!ANSIEvents::Again && term->cursorEnabled) CursorShow(term);
  uint8_t modifiers = 0;
  const uint32_t start = ToolkitEvents::TickCount();
  while (!ANSIEvents::NextEvent(term, keyCode, character, modifiers)) {
    // The wait can end without an event, on termination or when no input can arrive any more.
    if (MacEnv::Terminated || NothingCanArrive(start)) break;
  }
  ToolkitDraw::SetPort(saved);
}

bool Poll(Terminal*) {
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  // EventAvailable stands first so that its handling of waiting events runs even when one of the
  // flags is set.
  const bool waiting = ANSIEvents::EventAvailable() || ProcessingKeyWindow || ANSIEvents::Again;
  ToolkitDraw::SetPort(saved);
  return waiting;
}

// Holds a single event, the last one recorded in ANSIBase; a second call before it is read
// overwrites it.
void ReadAgain(Terminal*) {
  ANSIEvents::Again = true;
  ANSIEvents::AgainKey = ANSIBase::LastKeyCode;
  ANSIEvents::AgainCharacter = ANSIBase::LastCharacter;
  ANSIEvents::AgainModifiers = ANSIBase::LastModifiers;
}

void Flush() {
  // After a redraw event this state is kept, so ActiveWindow still gives the window that needs
  // drawing. The toolkit's queue is emptied either way.
  if (ANSIBase::LastKeyCode != ANSIEvents::Key::Redraw) {
    ProcessingKeyWindow = false;
    ANSIEvents::Again = false;
    ANSIEvents::FoundWindow = nullptr;
    ANSIBase::LastKeyCode = 0;
    ANSIBase::LastCharacter = 0;
  }
  ToolkitEvents::FlushEvents(ToolkitTypes::everyEvent, 0);
}

ToolkitWindows::WindowRef ActiveWindow() {
  const uint8_t code = ANSIBase::LastKeyCode;
  // These codes are the mouse and window events, for which FoundWindow is meaningful; keys, menus
  // and suspend or resume give nil.
  if ((code >= 48 && code <= 58) || code == 60) return ANSIEvents::FoundWindow;
  return nullptr;
}

uint8_t KeyDown() { return ANSIEvents::KeyDown(); }

void GetMouseCUP(Terminal* term, int32_t& row, int32_t& column) {
  if (term == nullptr) return;
  row = term->mouseRow;
  column = term->mouseColumn;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a module that calls back in here returns at once.
  done = true;
  ANSIBase::ModuleInit();
  Buffer::ModuleInit();
  Graphics::ModuleInit();
  ANSIEvents::ModuleInit();
  GraphBase::ModuleInit();
  MacEnv::ModuleInit();
  ModWindow::ModuleInit();
  ScrollBars::ModuleInit();
  Strings::ModuleInit();
  ANSIEvents::Dragging = false;
}

}  // namespace ANSITerm
