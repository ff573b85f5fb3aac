/*
 * Checks the editor's helpers for buffer windows, insertion, copying between buffers, searching
 * and cursor arithmetic by calling them directly instead of sending keys. The text functions
 * depend on the current buffer and the cursor in EditState, so their tests place both first.
 * InsertString, InsertLine and the character and word moves hand a place back through reference
 * arguments, whereas BufferRead and FindString move the cursor itself. Two rules recur in the
 * expected values: a line holds at most 256 characters, and a range ends before its second column.
 */
#include "tests/ui/windows/EditorTestSupport.h"

#include "ui/windows/EditUtility.h"

namespace {

using edittest::EditorFixture;
using Lines = std::vector<std::string>;

class EditUtilityTest : public EditorFixture {};

TEST_F(EditUtilityTest, StaggeredWindowsOpenAtTheDefaultPlaceShiftedByTheirNumber) {
  // The fixture's window was the first (top 62, left 36).
  EditUtility::BufferWindowState s;
  EditUtility::GetBufferState(text, s);
  EXPECT_EQ(s.parameters.top, 62);
  EXPECT_EQ(s.parameters.left, 36);
  BufferText::TextBuffer other = Buffer::Create("Other", Buffer::OrgText);
  // The second window opens one step of 16 further down and right: 62 + 16 = 78 and 36 + 16 = 52.
  ASSERT_TRUE(EditUtility::OpenBufferWindow(other, true));
  EditUtility::GetBufferState(other, s);
  EXPECT_EQ(s.parameters.top, 78);
  EXPECT_EQ(s.parameters.left, 52);
  EXPECT_EQ(s.parameters.bottom, 472 + 32);
  EXPECT_TRUE(EditUtility::BufferWindowIsOpen(other));
  // A window that is open already is made current and gives FALSE.
  EXPECT_FALSE(EditUtility::OpenBufferWindow(other, true));
  // The result tells whether a window was closed, so a repeated call gives false.
  EXPECT_TRUE(EditUtility::CloseBufferWindow(other));
  EXPECT_FALSE(EditUtility::BufferWindowIsOpen(other));
  EXPECT_FALSE(EditUtility::CloseBufferWindow(other));
}

TEST_F(EditUtilityTest, EachBufferKeepsItsCursorAndSelection) {
  SetText({"first buffer", "line two"}, 2, 5);
  BufferText::TextBuffer other = Buffer::Create("Other", Buffer::OrgText);
  BufferText::Append(other, "other");
  ASSERT_TRUE(EditUtility::OpenBufferWindow(other, true));
  // EditState holds one cursor for whichever buffer is current. The switch therefore has to store
  // (2, 5) for the first buffer, or the return to it below could not restore that place.
  EditUtility::SetupBuffer(other, true, false, true);
  EXPECT_EQ(EditState::EditBuffer, other);
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{1, 1}));  // never edited: defaults
  EditDisplay::MoveCursor(1, 4);
  EditUtility::SetupBuffer(text, false, false, true);
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{2, 5}));
  EditUtility::SetupBuffer(other, false, false, true);
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{1, 4}));
  EditUtility::CloseBufferWindow(other);
  // The fixture's buffer is made current again before TearDown closes its window.
  EditUtility::SetupBuffer(text, false, false, true);
}

TEST_F(EditUtilityTest, SelectRangeIsInTextOrder) {
  SetText({"abcdef", "ghijkl"}, 1, 2);
  // The cursor is one end of the selection, SelectLine and SelectColumn are the other. Here the
  // cursor, at column 2, comes first.
  EditState::SelectActive = true;
  EditState::SelectLine = 1;
  EditState::SelectColumn = 5;
  int32_t l1, c1, l2, c2;
  EditUtility::GetSelectRange(l1, c1, l2, c2);
  EXPECT_EQ((std::vector<int32_t>{l1, c1, l2, c2}), (std::vector<int32_t>{1, 2, 1, 5}));
  // Lines count before columns: (1, 2) still precedes (2, 1) although its column is larger.
  EditState::SelectLine = 2;
  EditState::SelectColumn = 1;
  EditUtility::GetSelectRange(l1, c1, l2, c2);
  EXPECT_EQ((std::vector<int32_t>{l1, c1, l2, c2}), (std::vector<int32_t>{1, 2, 2, 1}));
}

TEST_F(EditUtilityTest, InsertStringKeepsOnlyWholeCopiesThatFitAndNeverTheTextAfterTheCursor) {
  struct Case {
    int32_t lineLength, cursor, count;
    std::string text;
    int32_t expectedLength, expectedColumn;
  };
  // The room is 256 less the line length. With 240 characters 16 are free, so one copy of 10 goes
  // in and the column moves from 121 to 131; with 250 only 6 are free and no part of a copy is
  // inserted.
  const Case cases[] = {
      {240, 121, 30, "0123456789", 250, 131},  // one copy fits
      {250, 1, 3, "0123456789", 250, 1},       // none fits: nothing changes
      {0, 1, 300, "x", 256, 257},              // a count of 300 gives 256 characters
      {10, 5, 2, "ab", 14, 9},
  };
  for (const Case& c : cases) {
    std::string line(static_cast<size_t>(c.lineLength), 'L');
    // An empty line has no last character to mark, and back() on an empty string is undefined.
    if (c.lineLength > 0) line.back() = 'E';  // the last character must survive
    SetText({line, "next"}, 1, c.cursor);
    int32_t l = 0, col = 0;
    EditUtility::InsertString(c.count, Strings::CStr::Of(c.text), l, col);
    const Lines now = Text();
    EXPECT_EQ(static_cast<int32_t>(now[0].size()), c.expectedLength) << c.lineLength << " " << c.count;
    EXPECT_EQ(col, c.expectedColumn);
    if (c.lineLength > 0) {
      EXPECT_EQ(now[0].back(), 'E');
    }
    EXPECT_EQ(now[1], "next");
  }
}

TEST_F(EditUtilityTest, InsertStringAtTheEndOfTheTextAppendsALine) {
  SetText({"a"}, 2, 1);
  int32_t l = 0, c = 0;
  EditUtility::InsertString(2, "xy", l, c);
  EXPECT_EQ(Text(), (Lines{"a", "xyxy"}));
  EXPECT_EQ(l, 2);
  EXPECT_EQ(c, 5);
}

TEST_F(EditUtilityTest, InsertLineSplitsTheCursorLine) {
  SetText({"abcdef"}, 1, 3);
  int32_t l = 0, c = 0;
  EditUtility::InsertLine(3, "T", l, c);
  EXPECT_EQ(Text(), (Lines{"abT", "T", "T", "cdef"}));
  EXPECT_EQ(l, 4);
  EXPECT_EQ(c, 1);
}

TEST_F(EditUtilityTest, BufferReadSplitsTheLineAroundAThreeLineText) {
  BufferText::TextBuffer source = Buffer::Create("Source", Buffer::OrgText);
  for (const char* s : {"one", "two", "three"}) BufferText::Append(source, Strings::CStr::Z(s));
  // Column 2 parts "<" from "cursor>". The first source line joins the former and the last one the
  // latter, with the cursor left behind "three" at column 6.
  SetText({"<cursor>", "after"}, 1, 2);
  ASSERT_TRUE(EditUtility::BufferRead(source));
  EXPECT_EQ(Text(), (Lines{"<one", "two", "threecursor>", "after"}));
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{3, 6}));
}

TEST_F(EditUtilityTest, BufferReadIntoALongLineKeepsTheTextAfterTheCursor) {
  // Joining 200 + 100 characters would pass 256: the rest goes on in a
  // further line instead of being cut off.
  BufferText::TextBuffer source = Buffer::Create("Source", Buffer::OrgText);
  BufferText::Append(source, Strings::CStr::Of(std::string(100, 'p')));
  std::string line = std::string(150, 'a') + std::string(50, 'z');
  SetText({line}, 1, 151);
  ASSERT_TRUE(EditUtility::BufferRead(source));
  const Lines now = Text();
  ASSERT_EQ(now.size(), 2u);
  // The 300 characters make a line of 256 and one of 44. Comparing the joined lines shows that
  // none is lost at the break.
  EXPECT_EQ(now[0] + now[1], std::string(150, 'a') + std::string(100, 'p') + std::string(50, 'z'));
  EXPECT_EQ(now[0].size(), 256u);
  // The cursor stands behind the inserted text.
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{1, 251}));
}

TEST_F(EditUtilityTest, BufferWriteCopiesARangeLineByLine) {
  SetText({"abcdef", "ghij", "klmn"});
  BufferText::TextBuffer target = Buffer::Create("Target", Buffer::OrgText);
  // The range from (1, 3) to just before (3, 2) gives "cdef", "ghij" and "k". The next call adds
  // its line behind these.
  EditUtility::BufferWrite(target, 1, 3, 3, 2);
  EditUtility::BufferWrite(target, 2, 2, 2, 2);  // empty range: one empty line
  char buf[64];
  std::vector<std::string> got;
  for (int32_t i = 1; i <= BufferText::RecordCount(target); ++i) {
    BufferText::Get(target, i, buf);
    got.emplace_back(buf);
  }
  EXPECT_EQ(got, (Lines{"cdef", "ghij", "k", ""}));
}

TEST_F(EditUtilityTest, FindStringSearchesInTheDirection) {
  SetText({"xx ab ab", "ab", "aaaa"}, 1, 4);
  EditState::Forward = true;
  ASSERT_TRUE(EditUtility::FindString("ab"));  // from the character after the cursor
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{1, 7}));
  ASSERT_TRUE(EditUtility::FindString("ab"));
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{2, 1}));
  // No match lies ahead, and a failed search must leave the cursor where it was.
  EXPECT_FALSE(EditUtility::FindString("ab"));
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{2, 1}));
  // Backward from the end of "aaaa": the last of the overlapping matches.
  EditState::Forward = false;
  EditDisplay::MoveCursor(3, 5);
  // "aa" starts at columns 1, 2 and 3 of the line, and the one nearest before column 5 is 3.
  ASSERT_TRUE(EditUtility::FindString("aa"));
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{3, 3}));
  EXPECT_TRUE(EditUtility::AtString("aa"));
  EXPECT_FALSE(EditUtility::AtString(""));
}

TEST_F(EditUtilityTest, CharacterAndWordMoves) {
  SetText({"one two  three", "four"}, 1, 1);
  int32_t l, c, other;
  // The first line has 14 characters: 14 steps reach column 15, and the fifteenth passes the line
  // end. The cursor stays at (1, 1), so the next calls count from there too.
  EditUtility::CharsForward(15, l, c);  // the line end counts as one character
  EXPECT_EQ((std::pair<int32_t, int32_t>{l, c}), (std::pair<int32_t, int32_t>{2, 1}));
  EditUtility::CharsForward(100, l, c);
  EXPECT_EQ((std::pair<int32_t, int32_t>{l, c}), (std::pair<int32_t, int32_t>{2, 5}));
  // A word takes the blanks behind it along: "one" leads to column 5, "two" and its two blanks to
  // column 10. The last argument receives the column where the final step began, here 5.
  EditUtility::WordsForward(2, l, c, other);
  EXPECT_EQ((std::pair<int32_t, int32_t>{l, c}), (std::pair<int32_t, int32_t>{1, 10}));
  EXPECT_EQ(other, 5);
  EditUtility::WordsForward(6, l, c, other);  // three, line end, four, then stops behind "four"
  EXPECT_EQ((std::pair<int32_t, int32_t>{l, c}), (std::pair<int32_t, int32_t>{2, 5}));
  EditDisplay::MoveCursor(2, 1);
  EditUtility::WordsBackward(2, l, c, other);  // line end, then "three"
  EXPECT_EQ((std::pair<int32_t, int32_t>{l, c}), (std::pair<int32_t, int32_t>{1, 10}));
  EXPECT_EQ(other, 15);
  EditUtility::CharsBackward(100, l, c);
  EXPECT_EQ((std::pair<int32_t, int32_t>{l, c}), (std::pair<int32_t, int32_t>{1, 1}));
}

}  // namespace
