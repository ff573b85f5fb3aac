// The character terminal: geometry, pending output, cursor moves, scrolling,
// erasing, renditions, the text cursor and the message line, checked on the
// pixels of the headless screen.
#include "ui/windows/ANSITerm.h"

#include "platform/toolkit/ToolkitCursors.h"
#include "tests/ui/windows/TerminalTestSupport.h"
#include "ui/windows/EditState.h"

namespace {

using termtest::kBlack;
using termtest::kWhite;
using termtest::TerminalFixture;
using termtest::Win;
using ANSITerm::Terminal;

class TerminalTest : public TerminalFixture {
 protected:
  // The colour at the middle of a cell (0-based row and column).
  uint32_t CellColour(const Win& w, int row, int column) {
    // The position is built from the current left and top, so row 0 means the first line of the
    // present scroll region and shifts when DECSTBM moves top. One sample suffices for erased
    // cells, which are filled evenly; glyphs need Ink, as their middle pixel may be blank.
    const Terminal* t = w.term;
    return Pixel(w, t->left + column * t->charWidth + t->charWidth / 2, t->top + row * t->lineHeight + t->lineHeight / 2);
  }
  // Number of non-white pixels in a cell.
  int Ink(const Win& w, int row, int column) {
    const Terminal* t = w.term;
    int n = 0;
    // Anything but pure white counts, antialiased edges and filled backgrounds included. Zero
    // therefore proves a blank cell, while a positive count doesn't tell a glyph from a black
    // fill.
    for (int y = 0; y < t->lineHeight; ++y)
      for (int x = 0; x < t->charWidth; ++x)
        if (Pixel(w, t->left + column * t->charWidth + x, t->top + row * t->lineHeight + y) != kWhite) ++n;
    return n;
  }
  int LineInk(const Win& w, int row) {
    int n = 0;
    for (int c = 0; c < 20; ++c) n += Ink(w, row, c);
    return n;
  }
  // Paints rows first..last black in the inverse rendition.
  void Blacken(const Win& w, int first, int last) {
    // Rendition 2 makes ECH fill with the foreground, which is black here. Going back to 0 at the
    // end matters, because a later erase would otherwise paint black again. The position is left
    // at column 1 of the last painted row, so callers must set it anew with CUP.
    ANSITerm::SGR(w.term, 2);
    for (int r = first; r <= last; ++r) {
      ANSITerm::CUP(w.term, r + 1, 1);
      ANSITerm::ECH(w.term, w.term->columns);
    }
    ANSITerm::SGR(w.term, 0);
  }
  void SetUp() override {
    TerminalFixture::SetUp();
    ANSITerm::EDc(front.term);
    ANSITerm::CursorOff(front.term);
  }
};

TEST_F(TerminalTest, GeometryFollowsTheWindowAndFont) {
  Terminal* t = front.term;
  ASSERT_GT(t->charWidth, 0);
  ASSERT_GT(t->lineHeight, 0);
  // A 600 x 200 window without scroll bars: insets left 5, right 2, top 3.
  EXPECT_EQ(t->left, 5);
  EXPECT_EQ(t->top, 3);
  // The 7 is the left inset of 5 plus the right inset of 2, and one further pixel is held back
  // before dividing. textRect starts at 4, one pixel left of the text, which is where a bar cursor
  // in the first column falls.
  EXPECT_EQ(t->columns, (600 - 7 - 1) / t->charWidth);
  EXPECT_EQ(t->rows, (200 - 3) / t->lineHeight);
  EXPECT_EQ(t->scrollBottom, t->rows);
  EXPECT_EQ(t->textRect.left, 4);
  EXPECT_EQ(t->textRect.bottom, 3 + t->rows * t->lineHeight);

  // With scroll bars the port is the base and the bars take 16 pixels.
  Win text = MakeWindow(150, 300, 500, 800, true);
  // The window is 500 wide and 350 high. The 18 is the right inset of 2 plus 16 for the bar,
  // leaving 476 pixels for columns and 331 for rows.
  EXPECT_EQ(text.term->columns, (500 - 5 - 18 - 1) / text.term->charWidth);
  EXPECT_EQ(text.term->rows, (350 - 3 - 16) / text.term->lineHeight);

  // A tiny font in a wide window: at most 255 columns.
  Win wide = MakeWindow(100, 0, 300, 1020, false);
  Graphics::SetFont(wide.gw, 22, 2, 0);
  ANSITerm::SetSize(wide.term);
  // Guards the check below: 1012 pixels give 253 columns at a character width of 4, which would
  // never reach the limit, so the font has to be at most 3 pixels wide.
  ASSERT_GE((1020 - 7 - 1) / wide.term->charWidth, 256);
  EXPECT_EQ(wide.term->columns, 255);
}

TEST_F(TerminalTest, SetSizeTellsTheEditorAboutItsConsole) {
  EditState::Console = front.term;
  // A start value the result cannot equal by chance: at most 197 rows fit in this window, so a
  // third of them is at most 65.
  EditState::WindowBandSize = 100;
  ANSITerm::SetSize(front.term);
  EXPECT_EQ(EditState::WindowWidth, front.term->columns);
  EXPECT_EQ(EditState::WindowHeight, front.term->rows);
  EXPECT_EQ(EditState::WindowBandSize, front.term->rows / 3);
  // Console is global and would otherwise still point at this test's terminal when the next test
  // runs.
  EditState::Console = nullptr;
}

TEST_F(TerminalTest, ScrollRegionIgnoresBadLimits) {
  Terminal* t = front.term;
  const int top = t->top, bottom = t->scrollBottom;
  ANSITerm::DECSTBM(t, 5, 5);
  ANSITerm::DECSTBM(t, 0, 5);
  EXPECT_EQ(t->top, top);
  EXPECT_EQ(t->scrollBottom, bottom);
  ANSITerm::DECSTBM(t, 3, 6);
  EXPECT_EQ(t->top, top + 2 * t->lineHeight);
  EXPECT_EQ(t->scrollBottom, 6);
  EXPECT_EQ(t->textRect.bottom, t->top + 6 * t->lineHeight);
}

TEST_F(TerminalTest, WriteKeepsARunAndMapsControlCharacters) {
  Terminal* t = front.term;
  ANSITerm::CUP(t, 1, 1);
  EXPECT_EQ(ANSITerm::Write(t, "a\tb\rc"), 5);
  // The literal is split because a hex escape takes every hex digit that follows: "\x08c" would be
  // read as one character. Tab is stored as "_" and return as 0x08, and each fills a cell, so five
  // characters end at column 5.
  EXPECT_EQ(std::string(t->pending, 5), std::string("a_b\x08" "c"));
  EXPECT_EQ(Ink(front, 0, 0), 0);  // nothing drawn yet
  ANSITerm::Update(t);
  EXPECT_GT(Ink(front, 0, 0), 0);
  EXPECT_GT(Ink(front, 0, 1), 0);  // the tab's "_"
  EXPECT_EQ(t->column, 5);

  // 300 characters: a run of 256 is drawn, 44 wait.
  ANSITerm::CUP(t, 2, 1);
  const std::string many(300, 'x');
  EXPECT_EQ(ANSITerm::Write(t, Strings::CStr::Of(many)), 300);
  EXPECT_EQ(t->pendingCount, 44);
  int32_t line = 0, column = 0;
  ANSITerm::GetCUP(t, line, column);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 301);
  EXPECT_EQ(t->pendingCount, 0);
}

TEST_F(TerminalTest, OutputLeftOfTheWindowIsSkipped) {
  Terminal* t = front.term;
  // CUP doesn't raise a low column to 1. From column -1, "a" falls outside, "b" lands in cell 0
  // and "c" in cell 1, and the column still advances by all three characters to 2. From -4 the run
  // ends at -1 with nothing visible.
  ANSITerm::CUP(t, 1, 0);  // column -1
  ANSITerm::Write(t, "abc");
  ANSITerm::Update(t);
  EXPECT_EQ(t->column, 2);
  EXPECT_GT(Ink(front, 0, 0), 0);  // "b"
  EXPECT_GT(Ink(front, 0, 1), 0);  // "c"
  EXPECT_EQ(Ink(front, 0, 2), 0);

  ANSITerm::CUP(t, 2, -3);  // column -4
  ANSITerm::Write(t, "abc");
  ANSITerm::Update(t);
  EXPECT_EQ(t->column, -1);
  EXPECT_EQ(LineInk(front, 1), 0);
}

TEST_F(TerminalTest, CursorMovesKeepTheirBounds) {
  Terminal* t = front.term;
  int32_t line = 0, column = 0;
  ANSITerm::CUP(t, 1000, 1000);
  ANSITerm::GetCUP(t, line, column);
  EXPECT_EQ(line, t->scrollBottom);
  EXPECT_EQ(column, t->columns);
  ANSITerm::CUP(t, 3, 4);
  ANSITerm::CUU(t, 5);
  ANSITerm::CUB(t, 9);
  ANSITerm::GetCUP(t, line, column);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 1);
  ANSITerm::CUD(t, 2);
  ANSITerm::CUF(t, 7);
  ANSITerm::GetCUP(t, line, column);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(column, 8);
  ANSITerm::NEL(t);
  ANSITerm::GetCUP(t, line, column);
  EXPECT_EQ(line, 4);
  EXPECT_EQ(column, 1);
}

TEST_F(TerminalTest, InsertAndDeleteLinesMovePixels) {
  Terminal* t = front.term;
  ANSITerm::CUP(t, 1, 1);
  ANSITerm::Write(t, "A");
  ANSITerm::CUP(t, 1, 4);
  // The position is at column 4 to show that the whole line moves, including the "A" to its left.
  // No Update is called, so the pending "A" must reach the screen before the pixels are shifted.
  ANSITerm::IL(t, 1);
  EXPECT_EQ(t->column, 3);  // IL keeps the column
  EXPECT_EQ(Ink(front, 0, 0), 0);
  EXPECT_GT(Ink(front, 1, 0), 0);
  ANSITerm::CUP(t, 1, 4);
  ANSITerm::DL(t, 1);
  EXPECT_EQ(t->column, 0);  // DL goes to column 0
  EXPECT_GT(Ink(front, 0, 0), 0);
  EXPECT_EQ(Ink(front, 1, 0), 0);

  // Scrolling at the bottom of the region.
  ANSITerm::CUP(t, t->scrollBottom, 1);
  // On the last line of the region, IND cannot move down, so it scrolls the region up by one line
  // and row 0 is lost.
  ANSITerm::IND(t);
  EXPECT_EQ(Ink(front, 0, 0), 0);  // the "A" moved up out of the region
}

TEST_F(TerminalTest, InsertAndDeleteCharactersMoveTheRestOfTheLine) {
  Terminal* t = front.term;
  ANSITerm::CUP(t, 1, 1);
  ANSITerm::Write(t, "AB");
  ANSITerm::CUP(t, 1, 1);
  ANSITerm::ICH(t, 2);
  EXPECT_EQ(Ink(front, 0, 0), 0);
  EXPECT_GT(Ink(front, 0, 2), 0);
  EXPECT_GT(Ink(front, 0, 3), 0);
  ANSITerm::DCH(t, 2);
  EXPECT_GT(Ink(front, 0, 0), 0);
  EXPECT_EQ(Ink(front, 0, 2), 0);
}

TEST_F(TerminalTest, InverseErasePaintsTheForeground) {
  Terminal* t = front.term;
  ANSITerm::SGR(t, 2);
  ANSITerm::CUP(t, 2, 3);
  // Three cells from column 3 are the 0-based cells 2 to 4, so cells 1 and 5 are checked as the
  // untouched neighbours.
  ANSITerm::ECH(t, 3);
  EXPECT_EQ(CellColour(front, 1, 1), kWhite);
  EXPECT_EQ(CellColour(front, 1, 2), kBlack);
  EXPECT_EQ(CellColour(front, 1, 4), kBlack);
  EXPECT_EQ(CellColour(front, 1, 5), kWhite);
  EXPECT_EQ(t->textMode, 4);
  ANSITerm::SGR(t, 7);  // unknown renditions act as normal
  EXPECT_EQ(t->textMode, 0);
}

TEST_F(TerminalTest, EraseInLine) {
  Terminal* t = front.term;
  struct Case {
    const char* name;
    void (*erase)(Terminal*);
    int column;  // 1-based cursor column
    std::vector<uint32_t> expected;  // cells 0..5 afterwards
  };
  // The cursor cell belongs to the erased part in both directions: at column 3, ELb clears cells 0
  // to 2 and ELe clears from cell 2 on. ELc has to stay the last case, because the column check
  // after the loop relies on it.
  const std::vector<Case> cases = {
      {"ELb at column 1 erases exactly the first cell", &ANSITerm::ELb, 1,
       {kWhite, kBlack, kBlack, kBlack, kBlack, kBlack}},
      {"ELb through the cursor cell", &ANSITerm::ELb, 3, {kWhite, kWhite, kWhite, kBlack, kBlack, kBlack}},
      {"ELe from the cursor", &ANSITerm::ELe, 3, {kBlack, kBlack, kWhite, kWhite, kWhite, kWhite}},
      {"ELc the whole line", &ANSITerm::ELc, 3, {kWhite, kWhite, kWhite, kWhite, kWhite, kWhite}},
  };
  for (const Case& c : cases) {
    Blacken(front, 2, 2);
    ANSITerm::CUP(t, 3, c.column);
    c.erase(t);
    std::vector<uint32_t> got;
    for (int i = 0; i < 6; ++i) got.push_back(CellColour(front, 2, i));
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_FALSE(t->cursorShown) << c.name;
  }
  EXPECT_EQ(t->column, 0);  // after ELc
}

TEST_F(TerminalTest, EraseInDisplay) {
  Terminal* t = front.term;
  const int last = t->scrollBottom - 1;
  Blacken(front, last - 2, last);
  // CUP counts from 1, so this is row last - 1, cell 3. EDe clears from that cell to the end of
  // the region, while cell 2 and the row above stay black.
  ANSITerm::CUP(t, last, 4);  // second-to-last line, fourth cell
  ANSITerm::EDe(t);
  EXPECT_EQ(CellColour(front, last - 2, 5), kBlack);
  EXPECT_EQ(CellColour(front, last - 1, 2), kBlack);
  EXPECT_EQ(CellColour(front, last - 1, 3), kWhite);
  EXPECT_EQ(CellColour(front, last, 0), kWhite);

  Blacken(front, 0, 2);
  ANSITerm::CUP(t, 2, 2);
  ANSITerm::EDb(t);
  EXPECT_EQ(CellColour(front, 0, 7), kWhite);
  EXPECT_EQ(CellColour(front, 1, 1), kWhite);
  EXPECT_EQ(CellColour(front, 1, 2), kBlack);
  EXPECT_EQ(CellColour(front, 2, 0), kBlack);

  ANSITerm::CUP(t, 3, 3);
  ANSITerm::EDc(t);
  EXPECT_EQ(CellColour(front, 2, 0), kWhite);
  int32_t line = 0, column = 0;
  ANSITerm::GetCUP(t, line, column);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 1);
  EXPECT_FALSE(t->needsRedraw);
}

TEST_F(TerminalTest, DarkBackgroundGetsWhiteText) {
  Terminal* t = front.term;
  front.gw->programWindow->backColor = ToolkitTypes::RGBColor{20000, 20000, 20000};  // sum 60000: dark
  ANSITerm::SGR(t, 0);
  ANSITerm::CUP(t, 1, 1);
  ANSITerm::ECH(t, 2);
  ANSITerm::Write(t, "W");
  ANSITerm::Update(t);
  // Each channel keeps its high byte: 20000 / 256 is 78, or 0x4E. ECH cleared two cells and "W"
  // covers only the first, so cell 1 shows the bare background.
  EXPECT_EQ(CellColour(front, 0, 1), 0x4E4E4Eu);
  uint32_t brightest = 0;
  for (int y = 0; y < t->lineHeight; ++y)
    for (int x = 0; x < t->charWidth; ++x) brightest = std::max(brightest, Pixel(front, t->left + x, t->top + y));
  EXPECT_GE(brightest >> 16, 0xF0u);  // white glyph (antialiased edges aside)
}

TEST_F(TerminalTest, BlockCursorInvertsItsCell) {
  Terminal* t = front.term;
  ANSITerm::CursorShape = 2;
  ANSITerm::CUP(t, 2, 3);
  ANSITerm::CursorOn(t);
  EXPECT_TRUE(t->cursorShown);
  EXPECT_EQ(CellColour(front, 1, 2), kBlack);
  // The block is drawn by inverting, so drawing it a second time would turn the cell white again.
  // A shown cursor must therefore be left alone.
  ANSITerm::CursorShow(t);  // already shown: stays
  EXPECT_EQ(CellColour(front, 1, 2), kBlack);
  ANSITerm::CursorHide(t);
  EXPECT_FALSE(t->cursorShown);
  EXPECT_EQ(CellColour(front, 1, 2), kWhite);

  // Output never lands on a shown cursor.
  ANSITerm::CursorShow(t);
  ANSITerm::Write(t, "-");
  ANSITerm::Update(t);
  EXPECT_FALSE(t->cursorShown);
  EXPECT_EQ(CellColour(front, 1, 2) == kBlack, false);

  // Blinking toggles once per caret interval.
  ANSITerm::CUP(t, 4, 4);
  ANSITerm::CursorShow(t);
  // One tick past the interval makes a toggle due. The toggle restarts the wait, so the second
  // call without new ticks changes nothing and the third needs another advance.
  ToolkitEvents::AdvanceTicks(ToolkitEvents::GetCaretTime() + 1);
  ANSITerm::DoBlinkCursor(t);
  EXPECT_FALSE(t->cursorShown);
  ANSITerm::DoBlinkCursor(t);
  EXPECT_FALSE(t->cursorShown);  // not due yet
  ToolkitEvents::AdvanceTicks(ToolkitEvents::GetCaretTime() + 1);
  ANSITerm::DoBlinkCursor(t);
  EXPECT_TRUE(t->cursorShown);
  ANSITerm::CursorOff(t);
  EXPECT_EQ(CellColour(front, 3, 3), kWhite);
}

TEST_F(TerminalTest, BarCursorIsOnePixelLeftOfTheCell) {
  Terminal* t = front.term;
  ANSITerm::CursorShape = 1;
  ANSITerm::CUP(t, 2, 3);
  ANSITerm::CursorOn(t);
  const int x = t->left + 2 * t->charWidth - 1;
  const int y = t->top + t->lineHeight + 1;
  EXPECT_EQ(Pixel(front, x, y), kBlack);
  EXPECT_EQ(Pixel(front, x + 1, y), kWhite);
  ANSITerm::CursorHide(t);
  EXPECT_EQ(Pixel(front, x, y), kWhite);
  // CursorShape is shared by all terminals and outlives the test, so the block shape is put back.
  ANSITerm::CursorShape = 2;
}

TEST_F(TerminalTest, CursorOutsideTheRegionOrInTheBackground) {
  Terminal* t = front.term;
  ANSITerm::CUP(t, 2, -1);
  ANSITerm::CursorOn(t);
  EXPECT_FALSE(t->cursorShown);

  // In the background the cursor is not drawn, but a shown one is removed.
  ANSITerm::CUP(t, 2, 2);
  ANSITerm::CursorShow(t);
  ASSERT_TRUE(t->cursorShown);
  MacEnv::gInBackground = true;
  // Hiding must work in the background as well, or the inverted cell would stay on the screen.
  // Showing is refused there even though the cursor is still on.
  ANSITerm::CursorHide(t);
  EXPECT_EQ(CellColour(front, 1, 1), kWhite);
  ANSITerm::CursorShow(t);
  EXPECT_FALSE(t->cursorShown);
  EXPECT_EQ(CellColour(front, 1, 1), kWhite);
  MacEnv::gInBackground = false;
}

TEST_F(TerminalTest, MessageGoesToTheLastLine) {
  Terminal* t = front.term;
  ANSITerm::CUP(t, 2, 5);
  ANSITerm::StartMessage(t);
  int32_t line = 0, column = 0;
  ANSITerm::GetCUP(t, line, column);
  EXPECT_EQ(line, t->rows);
  EXPECT_EQ(column, 1);
  // savedTop doubles as the sign of an open message: it is -1 when there is none, and EndMessage
  // sets it back after restoring the position.
  EXPECT_GE(t->savedTop, 0);
  ANSITerm::SGR(t, 1);
  ANSITerm::Write(t, "note");
  ANSITerm::EndMessage(t);
  EXPECT_EQ(t->savedTop, -1);
  EXPECT_EQ(t->textMode, 0);
  ANSITerm::GetCUP(t, line, column);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 5);
}

TEST_F(TerminalTest, MessageOfATextWindowGoesBesideItsScrollBar) {
  Win text = MakeWindow(150, 300, 500, 800, true);
  Terminal* t = text.term;
  ANSITerm::EDc(t);
  // The width in EditState follows only the console's terminal, so this one has to take that role.
  // During the message, top moves to 337 and the width shrinks to the space beside the scroll bar;
  // EndMessage must restore both along with the position.
  EditState::Console = t;
  const int top = t->top;
  ANSITerm::CUP(t, 3, 3);
  ANSITerm::StartMessage(t);
  EXPECT_EQ(t->top, 350 - 13);
  EXPECT_EQ(t->row, 0);
  EXPECT_EQ(EditState::WindowWidth, (ScrollBars::LeftPosition(ToolkitTypes::Rect{0, 0, 350, 500}) / t->charWidth) - 1);
  ANSITerm::Write(t, "Found");
  ANSITerm::EndMessage(t);
  EXPECT_EQ(t->top, top);
  EXPECT_EQ(EditState::WindowWidth, t->columns);
  EXPECT_EQ(t->row, 2);
  EXPECT_EQ(t->column, 2);
  EditState::Console = nullptr;
}

TEST_F(TerminalTest, EndMessageAloneOnlyResetsTheRendition) {
  Terminal* t = front.term;
  ANSITerm::CUP(t, 4, 6);
  ANSITerm::SGR(t, 2);
  ANSITerm::EndMessage(t);
  EXPECT_EQ(t->textMode, 0);
  EXPECT_EQ(t->row, 3);
  EXPECT_EQ(t->column, 5);
}

TEST_F(TerminalTest, NilTerminalIsIgnored) {
  Terminal* none = nullptr;
  EXPECT_EQ(ANSITerm::Create(false, nullptr), nullptr);
  EXPECT_EQ(ANSITerm::Write(none, "abc"), 0);
  ANSITerm::Update(none);
  ANSITerm::CUP(none, 1, 1);
  ANSITerm::EDc(none);
  ANSITerm::SGR(none, 2);
  ANSITerm::CursorOn(none);
  ANSITerm::StartMessage(none);
  ANSITerm::EndMessage(none);
  ANSITerm::Close(none);
  int32_t r = 7, c = 7;
  // Without a terminal the output arguments are left as they were, so callers must set them
  // beforehand.
  ANSITerm::GetMouseCUP(none, r, c);
  EXPECT_EQ(r, 7);
}

TEST_F(TerminalTest, CloseForgetsTheTerminal) {
  Win other = MakeWindow(150, 400, 450, 900, false);
  EXPECT_EQ(ANSITerm::TerminalOf(other.window), other.term);
  Terminal* term = other.term;
  ANSITerm::Close(term);
  EXPECT_EQ(term, nullptr);
  EXPECT_EQ(ANSITerm::TerminalOf(other.window), nullptr);
  // Close clears only the pointer it is handed, here the local copy. The fixture's own entry for
  // this window still holds the old address and is cleared by hand, so the terminal isn't closed
  // twice.
  windows.back().term = nullptr;
}

TEST_F(TerminalTest, InitializeNeedsAHeapBuffer) {
  Buffer::NamedBuffer heap = Buffer::Lookup("ANSITerm.Heap");
  ASSERT_NE(heap, nullptr);
  // Terminals go before the buffer is deleted, and closing through the reference also clears each
  // fixture entry. A text buffer then takes the same name, so Initialize finds a buffer of the
  // wrong organisation and fails, after which Create returns null even for a valid window.
  for (Win& w : windows) ANSITerm::Close(w.term);
  Buffer::Delete(heap);
  ASSERT_NE(Buffer::Create("ANSITerm.Heap", Buffer::OrgText), nullptr);
  EXPECT_FALSE(ANSITerm::Initialize());
  EXPECT_EQ(ANSITerm::Create(false, front.gw), nullptr);
}

}  // namespace
