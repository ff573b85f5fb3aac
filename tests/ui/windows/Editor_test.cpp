/*
 * Tests the command interpreter from the key to its effect, by two routes. Key, Type, Gold and
 * Keypad hand a command straight to Editor::ProcessCommand, while the Post calls queue events that
 * RunEditor reads through the editor's own loop, as the macro, find prompt and mouse tests do.
 * State carries over from key to key: GOLD gives the next key another function, digits after it
 * build a repeat count, and a macro being learned records the steps. Results are read from the
 * text, the cursor, the message and EditState.
 */
#include "tests/ui/windows/EditorTestSupport.h"

namespace {

using edittest::EditorFixture;
using Lines = std::vector<std::string>;
using Pos = std::pair<int32_t, int32_t>;

class EditorTest : public EditorFixture {};

TEST_F(EditorTest, RepeatCountsGoToThePlainOrTheGoldFunction) {
  SetText({"abcdefghij"});
  EditState::Forward = true;
  Count(5);
  Keypad(3);  // the character command, five times
  EXPECT_EQ(Cursor(), (Pos{1, 6}));
  // A second GOLD after the digits picks the key's GOLD function, which takes the count as a
  // character code: 65 is "A".
  Count(65);
  Gold();
  Keypad(3);  // special insert with the count: "A"
  EXPECT_EQ(Text()[0], "abcdeAfghij");
  Gold();
  Type("12");
  EXPECT_EQ(MessageText(), "Repeat count: 12");
  // While a count is pending, ESC drops it and does not delete to the beginning of the line. The
  // cursor then moves by one, from 7 to 8.
  Type("\x1b");
  EXPECT_EQ(MessageText(), "Repeat count cancelled");
  Keypad(3);  // count 1 again
  EXPECT_EQ(Cursor(), (Pos{1, 8}));
  Count(2147483);
  // The digits would make 2147483999, which is above 2147483647. The move with that count stops
  // behind the 11 characters, at column 12.
  Type("999");  // a count past the 32-bit range is kept at its limit
  EXPECT_EQ(Editor::Count, 2147483647);
  Keypad(3);
  EXPECT_EQ(Cursor(), (Pos{1, 12}));
}

TEST_F(EditorTest, SecondGoldOnlyRenewsThePrefix) {
  ToolkitClipboard::PutText("P");
  SetText({"ab"}, 1, 2);
  Gold();
  Gold();
  Keypad(6);
  EXPECT_EQ(Text()[0], "aPb");
}

TEST_F(EditorTest, InvalidKeysAreReported) {
  SetText({"x"});
  struct Case {
    std::vector<uint8_t> prefix;
    uint8_t code, character, modifiers;
    std::string message;
  };
  // The plain message lists the key code, the character and the modifiers held. The rows without a
  // prefix follow rows with GOLD, so they also show that an invalid key uses up the prefix.
  const std::vector<Case> cases = {
      {{Editor::kKeypadClear}, Editor::kChar, 'D', 0, "Invalid key following GOLD"},
      {{Editor::kKeypadClear}, Editor::kChar, 'm', 0, "Invalid key following GOLD"},
      {{Editor::kKeypadClear}, Editor::kF1, 0, 0, "Undefined function key with GOLD."},
      {{Editor::kKeypadClear}, Editor::kKeypad0 + 8, 0, 0, "Invalid key following GOLD"},
      {{Editor::kKeypadClear}, Editor::kHome, 0, 0, "Invalid key following GOLD"},
      {{}, Editor::kF1 + 3, 0, Editor::kShift | Editor::kControl, "Invalid key: 28, 0, shift, control"},
      {{}, Editor::kInsert, 0, Editor::kCommand, "Invalid key: 45, 0, command"},
      {{}, Editor::kChar, 1, 0, "Invalid key: 2, 1"},
  };
  for (const Case& c : cases) {
    for (uint8_t p : c.prefix) Key(p);
    Key(c.code, c.character, c.modifiers);
    // The cast makes a failure print the code as a number, since a uint8_t would be written as a
    // character.
    EXPECT_EQ(MessageText(), c.message) << int(c.code);
  }
}

TEST_F(EditorTest, GoldTTogglesTheTabModeWithAMessage) {
  SetText({""});
  EditState::FixHorizontalTab = false;
  Gold();
  Type("t");
  // The flag and the message run opposite ways: true is reported as "OFF."
  EXPECT_TRUE(EditState::FixHorizontalTab);
  EXPECT_EQ(MessageText(), "Align TAB: OFF.");
  Gold();
  Type("T");
  EXPECT_EQ(MessageText(), "Align TAB: ON.");
}

TEST_F(EditorTest, ControlKeysAndEscape) {
  SetText({"abc def"}, 1, 5);
  // The cursor is on "d", so the deletion takes "abc " with its blank and leaves the character
  // under the cursor.
  Type("\x1b");  // ESC: delete to the beginning of the line
  EXPECT_EQ(Text()[0], "def");
  SetText({"abc def"}, 1, 5);
  Key(Editor::kChar, 27, Editor::kOption);  // with option: to the end of the line
  EXPECT_EQ(Text()[0], "abc ");
  Type("\x1d");
  EXPECT_TRUE(EditState::DoSearchLine);
  Type("\x1c");
  EXPECT_FALSE(EditState::DoSearchLine);
  Type("\x17");  // control-W only redraws
  EXPECT_EQ(Text()[0], "abc ");
}

TEST_F(EditorTest, DoubleClickSelectsAWordOrANumber) {
  struct Case {
    std::string line;
    int32_t column;
    bool active;
    int32_t from, to;
  };
  // A point belongs to a number but separates words: "3.14" is selected whole from 5 to 9, while
  // in "foo.bar" only "bar" is, from 5 to 8. On "+" nothing is selected.
  const Case cases[] = {
      {"12345 rest", 1, true, 1, 6},
      {"x = 3.14;", 5, true, 5, 9},
      {"foo.bar baz", 6, true, 5, 8},
      {"a + b", 3, false, 0, 0},
  };
  for (const Case& c : cases) {
    SetText({c.line}, 1, c.column);
    Editor::SelectWord();
    EXPECT_EQ(EditState::SelectActive, c.active) << c.line;
    if (c.active) {
      EXPECT_EQ(EditState::SelectColumn, c.from) << c.line;
      EXPECT_EQ(EditState::CursorColumn, c.to) << c.line;
    }
  }
}

TEST_F(EditorTest, CopyLineAndPasteLine) {
  SetText({"first", "second"}, 1, 3);
  // The whole line is copied although the cursor is at column 3, and the cursor goes to the start
  // of the next line. The paste therefore lands above "second".
  Key(Editor::kF1 + 2);  // F3
  EXPECT_EQ(Cursor(), (Pos{2, 1}));
  Key(Editor::kF1);  // F1 pastes it
  EXPECT_EQ(Text(), (Lines{"first", "first", "second"}));
}

TEST_F(EditorTest, MacroIsLearnedAndPlayedThroughTheEventReader) {
  SetText({""});
  EditState::TraceLimit = 0;
  // GOLD L, "ab", GOLD S: the macro types "ab".
  PostGold();
  ToolkitEvents::PostText("lab");
  PostGold();
  ToolkitEvents::PostText("s");
  // The keys act on the text while they are being learned, so "ab" is there before the macro is
  // ever played.
  RunEditor();
  EXPECT_EQ(Text()[0], "ab");
  EXPECT_EQ(EditState::TraceState, EditState::kTraceIdle);
  // The closing GOLD and "s" are recorded as well, but GOLD L, which started the learning, is not.
  EXPECT_EQ(EditState::TraceLimit, 4);  // "a", "b", GOLD, "s"
  // GOLD 3 GOLD X plays it three times; GOLD 3 X types three X.
  PostGold();
  ToolkitEvents::PostText("3");
  PostGold();
  ToolkitEvents::PostText("x");
  // Three plays add "ab" three times to the "ab" already typed, giving eight characters.
  RunEditor();
  EXPECT_EQ(Text()[0], "abababab");
  PostGold();
  ToolkitEvents::PostText("3X");
  RunEditor();
  EXPECT_EQ(Text()[0], "ababababXXX");
}

TEST_F(EditorTest, MacroKeepsAtMost512StepsAndRefusesExecutionWhileLearning) {
  SetText({""});
  PostGold();
  ToolkitEvents::PostText("l");
  PostGold();
  ToolkitEvents::PostText("x");  // refused and not stored
  RunEditor();
  EXPECT_EQ(MessageText(), "Macro execution not allowed in macro definition.  Ignored.");
  EXPECT_EQ(EditState::TraceEntry, 1);  // only the GOLD before the "x"
  // 600 characters are posted, but after the stored GOLD there is room for 511 more steps.
  for (int i = 0; i < 3; ++i) {
    ToolkitEvents::PostText(std::string(200, 'k').c_str());
    RunEditor();
  }
  EXPECT_EQ(EditState::TraceEntry, 512);
  PostGold();
  ToolkitEvents::PostText("s");
  RunEditor();
  EXPECT_EQ(EditState::TraceLimit, 512);
  SetText({""});
  // The closing GOLD and "s" no longer fitted into the 512 steps, so the playback has to end at
  // TraceLimit and still return to the idle state.
  Editor::MacroExecute(1);
  RunEditor();
  EXPECT_EQ(EditState::TraceState, EditState::kTraceIdle);
  EXPECT_EQ(Text()[0].size(), 256u);  // 511 "k" steps into one line of at most 256
  Gold();
  Type("s");
  EXPECT_EQ(MessageText(), "No macro definition in progress.");
  // A limit of 0 stands for no macro at all.
  EditState::TraceLimit = 0;
  Gold();
  Type("x");
  EXPECT_EQ(MessageText(), "No macro defined.");
}

TEST_F(EditorTest, FindPromptReadsTheSearchTextAndDirection) {
  SetText({"one", "two", "one"}, 3, 1);
  EditState::Forward = true;
  PostGold();
  ToolkitEvents::PostText("fone");
  PostKey(0x57, '5');  // keypad 5 ends the prompt and searches backward
  RunEditor();
  EXPECT_STREQ(EditState::SearchString, "one");
  EXPECT_FALSE(EditState::Forward);
  EXPECT_EQ(Cursor(), (Pos{1, 1}));
}

}  // namespace

namespace {

class EditorEventsTest : public edittest::EditorFixture {};

TEST_F(EditorEventsTest, TypedLinesScrollTheWindowWithTheCursor) {
  SetText({""});
  const int32_t rows = EditState::WindowHeight;
  ASSERT_GT(rows, 3);
  std::string many;
  // Starting from one empty line, rows + 3 line ends give rows + 4 lines, more than the window can
  // show.
  for (int i = 0; i < rows + 3; ++i) many += "words\r";
  ToolkitEvents::PostText(many.c_str());
  RunEditor();
  EXPECT_EQ(static_cast<int32_t>(Text().size()), rows + 4);
  EXPECT_EQ(Cursor(), (Pos{rows + 4, 1}));
  // The cursor's line is shown, within the scroll margin of the bottom.
  EXPECT_EQ(EditState::FirstLine, rows + 4 - rows + 1);
}

// The global position of a text cell of the edit window.
ToolkitTypes::Point CellPoint(int32_t row, int32_t column) {
  // Rows and columns count from 1. Half a cell is added each way so that the point falls in the
  // middle of the cell, clear of rounding at its edges.
  ANSITerm::Terminal* term = EditState::Console;
  const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(term->window);
  ToolkitTypes::Point p;
  p.v = static_cast<int16_t>(content.top + term->top + (row - 1) * term->lineHeight + term->lineHeight / 2);
  p.h = static_cast<int16_t>(content.left + term->left + (column - 1) * term->charWidth + term->charWidth / 2);
  return p;
}

TEST_F(EditorEventsTest, ClicksPlaceTheCursorAndShiftClicksSelect) {
  SetText({"first line", "second line", "third"}, 1, 1);
  ToolkitEvents::PostClick(CellPoint(2, 4));
  RunEditor();
  EXPECT_EQ(Cursor(), (Pos{2, 4}));
  EXPECT_FALSE(EditState::SelectActive);
  ToolkitEvents::AdvanceTicks(120);  // not a double click
  // Column 40 lies far behind "third", so the cursor goes to column 6, just behind its five
  // letters. The place of the first click becomes the other end of the selection.
  ToolkitEvents::PostClick(CellPoint(3, 40), ToolkitTypes::shiftKey);
  RunEditor();
  EXPECT_EQ(Cursor(), (Pos{3, 6}));  // kept within the line
  ASSERT_TRUE(EditState::SelectActive);
  EXPECT_EQ(EditState::SelectLine, 2);
  EXPECT_EQ(EditState::SelectColumn, 4);
}

TEST_F(EditorEventsTest, CloseBoxClosesTheFrontBufferWindow) {
  uint8_t code = Editor::kCloseBox, ch = 0, mods = 0;
  // TearDown closes the window again, which by then merely gives false.
  EXPECT_TRUE(Editor::ProcessCommand(code, ch, mods));
  EXPECT_FALSE(EditUtility::BufferWindowIsOpen(text));
}

TEST_F(EditorEventsTest, TheHelpWindowEndsWithAKeyAndRestoresTheEditor) {
  SetText({"abc"}, 1, 2);
  ANSITerm::Terminal* console = EditState::Console;
  const int32_t height = EditState::WindowHeight, width = EditState::WindowWidth;
  // The key is queued first because the help reads its events inside the Key call below and needs
  // one to end.
  ToolkitEvents::PostText("q");
  Key(Editor::kHelp);
  EXPECT_EQ(EditState::Console, console);
  EXPECT_EQ(EditState::WindowHeight, height);
  EXPECT_EQ(EditState::WindowWidth, width);
  EXPECT_EQ(EditState::EditBuffer, text);
  EXPECT_EQ(Cursor(), (Pos{1, 2}));
  EXPECT_EQ(Text()[0], "abc");  // the key that ended the help is not typed
}

}  // namespace
