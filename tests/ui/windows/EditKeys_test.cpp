/*
 * Runs the editor's key commands on small texts and checks the text, the cursor, the messages and
 * the stores they leave. A test sets text and cursor with SetText, calls a command with a repeat
 * count, and compares the outcome, often from a table of cases. Direction, search string,
 * selection and deleted text are global EditState, so a test sets what its command depends on
 * first. Commands that prompt for a name read it from the event queue, which is why the answer is
 * posted before the call. Further tests follow the paste buffer and the bytes of a saved file.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/IOBase.h"
#include "base/Store.h"
#include "tests/ui/windows/EditorTestSupport.h"

#include "ui/windows/ModWindow.h"

namespace {

using edittest::EditorFixture;
using Lines = std::vector<std::string>;
using Pos = std::pair<int32_t, int32_t>;

class EditKeysTest : public EditorFixture {};

TEST_F(EditKeysTest, MovesInTheCurrentDirection) {
  struct Case {
    const char* name;
    bool forward;
    Pos from;
    void (*command)(int32_t);
    int32_t n;
    Pos to;
  };
  // A line end counts as one position: five characters on from {1, 4} are {1, 5}, {1, 6}, {2, 1},
  // {2, 2} and {2, 3}. Going backward, the first step of ToNextLine from inside a line reaches
  // that line's own start, while from column 1 it reaches the line above. Counts that run past the
  // text stop at its start or at the end of the last line, even the largest 32-bit count.
  const Case cases[] = {
      {"char over a line end", true, {1, 4}, EditKeys::Char, 5, {2, 3}},
      {"char back to the start", false, {2, 2}, EditKeys::Char, 50, {1, 1}},
      {"eol forward", true, {1, 2}, EditKeys::EOL, 1, {1, 6}},
      {"eol from a line end", true, {1, 6}, EditKeys::EOL, 1, {2, 6}},
      {"eol backward", false, {3, 2}, EditKeys::EOL, 1, {2, 6}},
      {"eol backward on line 1", false, {1, 3}, EditKeys::EOL, 1, {1, 1}},
      {"next line", true, {1, 3}, EditKeys::ToNextLine, 2, {3, 1}},
      {"next line past the end", true, {2, 3}, EditKeys::ToNextLine, 9, {3, 6}},
      {"next line backward within", false, {3, 3}, EditKeys::ToNextLine, 1, {3, 1}},
      {"next line backward", false, {3, 1}, EditKeys::ToNextLine, 2, {1, 1}},
      {"word", true, {1, 1}, EditKeys::Word, 1, {1, 6}},
      {"bottom", true, {1, 1}, EditKeys::Bottom, 1, {3, 6}},
      {"top", true, {3, 4}, EditKeys::Top, 1, {1, 1}},
      {"huge count", true, {1, 1}, EditKeys::Char, 2147483647, {3, 6}},
      {"zero count moves one", true, {1, 1}, EditKeys::Char, 0, {1, 2}},
  };
  for (const Case& c : cases) {
    SetText({"alpha", "bravo", "charl"}, c.from.first, c.from.second);
    // The direction is global, so each row sets it before its command and does not inherit it from
    // the row before.
    EditState::Forward = c.forward;
    c.command(c.n);
    EXPECT_EQ(Cursor(), c.to) << c.name;
  }
  EditState::Forward = true;
}

TEST_F(EditKeysTest, VerticalMovesKeepTheDesiredColumn) {
  SetText({"long line here", "ab", "another long line"}, 1, 10);
  EditKeys::MoveDown(1);
  EXPECT_EQ(Cursor(), (Pos{2, 3}));
  EditKeys::MoveDown(1);
  EXPECT_EQ(Cursor(), (Pos{3, 10}));
  EditKeys::MoveDown(5);
  EXPECT_EQ(Cursor(), (Pos{3, 10}));
}

TEST_F(EditKeysTest, MouseCellsAreClampedToTheText) {
  SetText({"abc", "de"}, 1, 1);
  EditKeys::Position(0, 1);  // above the window while line 1 is first
  EXPECT_EQ(Cursor(), (Pos{1, 1}));
  EditKeys::Position(40, 30);
  EXPECT_EQ(Cursor(), (Pos{2, 3}));
  // A column left of the window is clamped by itself; the row is valid and keeps its line.
  EditKeys::Position(1, -5);
  EXPECT_EQ(Cursor(), (Pos{1, 1}));
}

TEST_F(EditKeysTest, DeletesFillTheirStoresAndUndeleteRestores) {
  struct Case {
    const char* name;
    Pos from;
    void (*del)(int32_t);
    int32_t n;
    Lines after;
    void (*undelete)(int32_t);
  };
  // There are three stores: DeleteChar and Rubout share the one for characters, both word commands
  // the one for words, and the three line commands the one for lines. DeleteWord takes the blank
  // behind the word too, so "abcd " goes and "ef" stays. DeleteLine from column 3 also takes the
  // line end and pulls "gh" up, whereas DeleteEOL leaves it.
  const Case cases[] = {
      {"char", {1, 2}, EditKeys::DeleteChar, 1, {"acd ef", "gh"}, EditKeys::UndeleteChar},
      {"char over line end", {1, 8}, EditKeys::DeleteChar, 1, {"abcd efgh"}, EditKeys::UndeleteChar},
      {"rubout", {1, 4}, EditKeys::Rubout, 1, {"abd ef", "gh"}, EditKeys::UndeleteChar},
      {"rubout over line end", {2, 1}, EditKeys::Rubout, 1, {"abcd efgh"}, EditKeys::UndeleteChar},
      {"word", {1, 1}, EditKeys::DeleteWord, 1, {"ef", "gh"}, EditKeys::UndeleteWord},
      {"previous word", {1, 8}, EditKeys::DeletePrevWord, 1, {"abcd ", "gh"}, EditKeys::UndeleteWord},
      {"line from column 3", {1, 3}, EditKeys::DeleteLine, 1, {"abgh"}, EditKeys::UndeleteLine},
      {"to end of line", {1, 3}, EditKeys::DeleteEOL, 1, {"ab", "gh"}, EditKeys::UndeleteLine},
      {"to beginning of line", {1, 3}, EditKeys::DeleteBOL, 1, {"cd ef", "gh"}, EditKeys::UndeleteLine},
  };
  for (const Case& c : cases) {
    SetText({"abcd ef", "gh"}, c.from.first, c.from.second);
    c.del(c.n);
    EXPECT_EQ(Text(), c.after) << c.name;
    // The undelete runs at the cursor the delete left behind, without a move in between, so it
    // also shows that this cursor is the place where the text was taken out.
    c.undelete(1);
    EXPECT_EQ(Text(), (Lines{"abcd ef", "gh"})) << c.name;
  }
}

TEST_F(EditKeysTest, DeleteLineOfTheLastLineKeepsNoLineEnd) {
  SetText({"one", "two"}, 2, 1);
  EditKeys::DeleteLine(1);
  EXPECT_EQ(Text(), (Lines{"one", ""}));
  EXPECT_STREQ(EditState::DeletedLine, "two");
  // The flag records whether a line end was taken along with the text. The last line gives up only
  // its characters and stays as an empty line.
  EXPECT_FALSE(EditState::DeletedLineCR);
}

TEST_F(EditKeysTest, TypingAndLineEnds) {
  SetText({""});
  EditKeys::InsertCharacter('x', 300);
  // A line holds at most 256 characters; the other 44 of the 300 are dropped and do not start a
  // new line.
  EXPECT_EQ(Text()[0].size(), 256u);
  SetText({"abcd"}, 1, 3);
  EditKeys::Return(2);
  EXPECT_EQ(Text(), (Lines{"ab", "", "cd"}));
  EXPECT_EQ(Cursor(), (Pos{3, 1}));
  SetText({"abcd"}, 1, 3);
  // Splits the line as Return does, but the cursor stays in front of the new line end.
  EditKeys::OpenLine(1);
  EXPECT_EQ(Text(), (Lines{"ab", "cd"}));
  EXPECT_EQ(Cursor(), (Pos{1, 3}));
  // The value is reduced to one byte: 65 + 256 = 321 gives 65, the letter A. By the same rule 256
  // becomes 0, which is refused and leaves a message.
  EditKeys::SpecialInsert(65 + 256);
  EXPECT_EQ(Text()[0], "abA");
  EditKeys::SpecialInsert(256);
  EXPECT_EQ(MessageText(), "Illegal character value for Special Insert.");
}

TEST_F(EditKeysTest, TabBlanks) {
  struct Case {
    Lines text;
    Pos at;
    bool fixed;
    int32_t n;
    int32_t blanks;
  };
  // Fixed stops stand at columns 1, 4, 7 and so on, so column 1 needs 3 blanks, column 2 needs 2,
  // and three tabs from column 1 need 9. Column 256 is itself a stop and the next would be 259.
  // Without fixed stops the blanks reach the next word of the line above: "beta" starts at column
  // 7, so column 1 needs 6.
  const Case cases[] = {
      {{""}, {1, 1}, true, 1, 3},
      {{"x"}, {1, 2}, true, 1, 2},
      {{""}, {1, 1}, true, 3, 9},
      {{std::string(255, 'x')}, {1, 256}, true, 1, 0},  // the first stop would pass 256
      {{"alpha beta", ""}, {2, 1}, false, 1, 6},
      {{"alpha beta", ""}, {2, 1}, false, 5, 6},  // the count is not used
      {{"a", ""}, {2, 1}, false, 1, 3},           // a short line above: fixed stops
      {{""}, {1, 1}, false, 1, 3},                // line 1
  };
  for (const Case& c : cases) {
    SetText(c.text, c.at.first, c.at.second);
    EXPECT_EQ(EditKeys::TabBlanks(c.n, c.fixed), c.blanks) << c.text[0] << " " << c.fixed;
  }
}

TEST_F(EditKeysTest, ChangeCaseByTheFirstCharacter) {
  struct Case {
    std::string line;
    std::string after;
  };
  // The first character decides for the whole range: a capital turns all 11 characters to small
  // letters, a small letter turns them to capitals, and a digit leaves them as they are. The
  // cursor moves past the range in all three cases, from column 1 to 12.
  for (const Case& c : {Case{"Hello world", "hello world"}, Case{"hello World", "HELLO WORLD"},
                        Case{"1ello World", "1ello World"}}) {
    SetText({c.line});
    EditState::Forward = true;
    EditKeys::ChangeCase(11);
    EXPECT_EQ(Text()[0], c.after);
    EXPECT_EQ(Cursor(), (Pos{1, 12}));
  }
}

TEST_F(EditKeysTest, SearchAndLineNumbers) {
  SetText({"a", "b", "c", "needle", "e", "needle"});
  EditState::Forward = true;
  Strings::Assign(EditState::SearchString, "needle");
  EditKeys::FindNext(2);
  EXPECT_EQ(Cursor(), (Pos{6, 1}));
  EditKeys::FindNext(1);
  EXPECT_EQ(MessageText(), "Search string not found");
  // With this flag set, FindNext reads the search string as a line number. The whole string has to
  // be a number, so "3a" is refused although it starts with a digit.
  EditState::DoSearchLine = true;
  Strings::Assign(EditState::SearchString, "3");
  EditKeys::FindNext(1);
  EXPECT_EQ(Cursor(), (Pos{3, 1}));
  Strings::Assign(EditState::SearchString, "3a");
  EditKeys::FindNext(1);
  EXPECT_EQ(MessageText(), "False line number");
  Strings::Assign(EditState::SearchString, "999");  // beyond the text: the last line
  EditKeys::FindNext(1);
  EXPECT_EQ(Cursor(), (Pos{6, 1}));
  EditState::DoSearchLine = false;
  EditState::SearchString[0] = 0;
  EditKeys::FindNext(1);
  EXPECT_EQ(MessageText(), "No search string");
}

TEST_F(EditKeysTest, ReplaceAndSubstituteUseThePasteBuffer) {
  ToolkitClipboard::PutText("XY");
  SetText({"ab ab cd ab"}, 1, 1);
  Strings::Assign(EditState::SearchString, "ab");
  EditKeys::Replace(3);  // only one occurrence stands at the cursor
  EXPECT_EQ(Text()[0], "XY ab cd ab");
  EditDisplay::MoveCursor(1, 4);
  EditState::Forward = true;
  // Unlike Replace, Substitute goes on to the next occurrence after each replacement. From column
  // 4 it changes two and then runs out, so a count above the number of occurrences does no harm to
  // the rest of the text.
  EditKeys::Substitute(5);
  EXPECT_EQ(Text()[0], "XY XY cd XY");
}

TEST_F(EditKeysTest, CutAndPasteATwoLineSelection) {
  SetText({"one two", "three four"}, 1, 5);
  EditKeys::Select(1);
  EditDisplay::MoveCursor(2, 6);
  EditKeys::Cut(1);
  // The selection runs from the t of "two" up to, but not including, the blank before "four". Both
  // remaining blanks therefore meet in the joined line.
  EXPECT_EQ(Text(), (Lines{"one  four"}));
  std::string clip;
  ASSERT_TRUE(ToolkitClipboard::GetText(clip));
  // The toolkit clipboard separates lines with a carriage return, and Paste turns it back into a
  // line end.
  EXPECT_EQ(clip, "two\rthree");
  EditKeys::Paste(1);
  EXPECT_EQ(Text(), (Lines{"one two", "three four"}));
  EXPECT_EQ(Cursor(), (Pos{2, 6}));
}

TEST_F(EditKeysTest, CommandsThatNeedASelectionSaySo) {
  SetText({"abc"});
  EditKeys::Cut(1);
  EXPECT_EQ(MessageText(), "No select active");
  EditKeys::Append(1);
  EXPECT_EQ(MessageText(), "No select range");
  EditKeys::Write(1);  // no prompt
  EXPECT_EQ(MessageText(), "No select range");
  EditKeys::FindSelection(1);
  EXPECT_EQ(MessageText(), "No select active ");
  EditKeys::Select(1);
  // The second Select does not move the anchor; it is answered with a message while a selection is
  // active.
  EditKeys::Select(1);
  EXPECT_EQ(MessageText(), "Select range already active.");
}

TEST_F(EditKeysTest, ReadAndWriteNamedBuffersThroughThePrompt) {
  SetText({"hello world"}, 1, 1);
  EditKeys::Select(1);
  EditDisplay::MoveCursor(1, 6);
  // The name and its Return are queued first because Write reads them from the event queue during
  // the call.
  ToolkitEvents::PostText("Saved\r");
  EditKeys::Write(2);
  BufferText::TextBuffer saved = Buffer::Lookup("Saved");
  ASSERT_NE(saved, nullptr);
  // The count of 2 writes the selected "hello" twice, one record each. Reading the buffer back
  // puts a line end between the records but none behind the last, which gives the two lines
  // expected below.
  EXPECT_EQ(BufferText::RecordCount(saved), 2);
  EXPECT_FALSE(EditState::SelectActive);
  EditDisplay::MoveCursor(1, 12);
  ToolkitEvents::PostText("Saved\r");
  EditKeys::Read(1);
  EXPECT_EQ(Text(), (Lines{"hello worldhello", "hello"}));
  ToolkitEvents::PostText("Nothing\r");
  EditKeys::Read(1);
  EXPECT_EQ(MessageText(), "Could not open buffer: Nothing");
  // A name ended by another key is refused.
  ToolkitEvents::PostText("Saved");
  // The buffer "Saved" exists by now, so the refusal can only come from the Tab that ends the
  // name.
  PostKey(ToolkitTypes::VKey::Tab, 9);
  EditKeys::Read(1);
  EXPECT_EQ(MessageText(), "Name must be terminated with RETURN or ENTER");
}

// The prompt holds 63 characters but a buffer name 31: a longer name is
// refused by both prompts, so two names that share their first 31
// characters never write into one buffer.
TEST_F(EditKeysTest, OverlongBufferNamesAreRefused) {
  // This is the longest name that is accepted. With a suffix of three characters it has 34, which
  // the prompt still takes in full.
  const std::string shared(31, 'b');
  SetText({"hello world"}, 1, 1);
  for (const std::string suffix : {"One", "Two"}) {
    EditDisplay::MoveCursor(1, 1);
    EditKeys::Select(1);
    EditDisplay::MoveCursor(1, 6);
    ToolkitEvents::PostText((shared + suffix + "\r").c_str());
    EditKeys::Write(1);
    EXPECT_EQ(MessageText(), "Buffer name too long: " + shared + suffix);
    // Looks up the shortened name, since a name cut to 31 characters would have created exactly
    // this buffer.
    EXPECT_EQ(Buffer::Lookup(Strings::CStr::Of(shared)), nullptr) << suffix;
    // Ends the selection so that the Select of the next round can set a fresh anchor and is not
    // refused as already active.
    EditState::SelectActive = false;
  }
  ToolkitEvents::PostText((shared + "Three\r").c_str());
  EditKeys::Read(1);
  EXPECT_EQ(MessageText(), "Buffer name too long: " + shared + "Three");
  EXPECT_EQ(Text(), (Lines{"hello world"}));
  // 31 characters are a name.
  EditDisplay::MoveCursor(1, 1);
  EditKeys::Select(1);
  EditDisplay::MoveCursor(1, 6);
  ToolkitEvents::PostText((shared + "\r").c_str());
  EditKeys::Write(1);
  EXPECT_NE(Buffer::Lookup(Strings::CStr::Of(shared)), nullptr);
}

}  // namespace

namespace {

using edittest::EditorFixture;
using Lines = std::vector<std::string>;
using Pos = std::pair<int32_t, int32_t>;

class PasteBufferTest : public EditorFixture {
 protected:
  // Sets the anchor at the current cursor and stretches the selection to the given position, so
  // the cursor has to be placed first. The end column is not included: from {1, 1} to {1, 3}
  // selects two characters.
  static void SelectTo(int32_t line, int32_t column) {
    EditKeys::Select(1);
    EditDisplay::MoveCursor(line, column);
  }
  static std::string Clipboard() {
    std::string clip;
    // The result is not looked at, so an empty string stands for a clipboard without text as well
    // as for empty text.
    ToolkitClipboard::GetText(clip);
    return clip;
  }
};

TEST_F(PasteBufferTest, AppendAddsToThePasteBuffer) {
  SetText({"ab cd ef"}, 1, 1);
  SelectTo(1, 3);
  EditKeys::Cut(1);
  SelectTo(1, 3);  // " c" of " cd ef" after the cut
  EditKeys::Append(1);
  EXPECT_EQ(Text()[0], "d ef");
  // The appended piece starts a line of its own, hence the carriage return before " c".
  EXPECT_EQ(Clipboard(), "ab\r c");
}

TEST_F(PasteBufferTest, PasteOverASelectionIsUndoneWithTheSelectionBack) {
  ToolkitClipboard::PutText("NEW");
  SetText({"keep old keep"}, 1, 6);
  SelectTo(1, 9);
  Gold();
  // Gold and then $ runs Paste through the key path of the editor, not by a direct call. The text
  // put on the clipboard replaces "old", and one undo with Gold and ! reverses both the removal
  // and the insertion.
  Type("$");
  EXPECT_EQ(Text()[0], "keep NEW keep");
  EXPECT_STREQ(EditMenus::UndoText(), "Undo Paste");
  Gold();
  Type("!");
  EXPECT_EQ(Text()[0], "keep old keep");
}

TEST_F(PasteBufferTest, ClearEmptiesTheClipboardAndCanBeUndone) {
  SetText({"word"}, 1, 1);
  SelectTo(1, 5);
  EditKeys::CopyToPaste(1);
  EditKeys::Clear(1);
  EXPECT_EQ(MessageText(), "Paste buffer cleared.");
  // Clear removes the named buffer itself as well as the clipboard text, so Undo has to create it
  // again with its old record.
  EXPECT_EQ(Buffer::Lookup("Edit.Paste"), nullptr);
  EXPECT_EQ(Clipboard(), "");
  EditKeys::Undo(1);
  BufferText::TextBuffer paste = Buffer::Lookup("Edit.Paste");
  ASSERT_NE(paste, nullptr);
  char line[16];
  BufferText::Get(paste, 1, line);
  EXPECT_STREQ(line, "word");
}

TEST_F(PasteBufferTest, FindSelectionSearchesForTheSelectedText) {
  SetText({"find me", "no", "find me too"}, 1, 1);
  EditState::Forward = true;
  SelectTo(1, 5);
  EditKeys::FindSelection(1);
  EXPECT_STREQ(EditState::SearchString, "find");
  EXPECT_FALSE(EditState::SelectActive);
  EXPECT_EQ(Cursor(), (Pos{3, 1}));
}

TEST_F(PasteBufferTest, ArrowsWithASelectionGoToItsEnds) {
  SetText({"abcdefgh"}, 1, 3);
  SelectTo(1, 6);
  EditKeys::MoveLeft(1);
  EXPECT_EQ(Cursor(), (Pos{1, 3}));
  EXPECT_FALSE(EditState::SelectActive);
  // MoveLeft left the cursor at the old start, column 3, so this selects the same three characters
  // again.
  SelectTo(1, 6);
  EditKeys::MoveRight(2);  // the end, then one more
  EXPECT_EQ(Cursor(), (Pos{1, 7}));
}

TEST_F(PasteBufferTest, PageKeysKeepTheDirection) {
  std::vector<std::string> lines(60, "x");
  SetText(lines, 30, 1);
  EditState::Forward = false;
  Key(Editor::kPageDown);
  EXPECT_GT(EditState::CursorLine, 30);
  EXPECT_FALSE(EditState::Forward);
}

TEST_F(PasteBufferTest, TripleClickSelectsTheLineWithItsLineEnd) {
  SetText({"one", "two words", "three"}, 2, 5);
  // The last window event was the edit window's own (its activation).
  ASSERT_EQ(ANSITerm::ActiveWindow(), ModWindow::GetMacWindow(EditState::Window));
  uint8_t code = Editor::kTripleClick, ch = 0, mods = 0;
  EXPECT_TRUE(Editor::ProcessCommand(code, ch, mods));
  ASSERT_TRUE(EditState::SelectActive);
  // The whole line counts from its column 1 to column 1 of the line below, which is what brings
  // its line end into the selection. The column 5 where the cursor stood plays no part.
  EXPECT_EQ((Pos{EditState::SelectLine, EditState::SelectColumn}), (Pos{2, 1}));
  EXPECT_EQ(Cursor(), (Pos{3, 1}));
}

}  // namespace

// Return and Open Line at the end of the text (the cursor behind the last
// line, as in an empty editor or after the last line end of a file read
// in) add one line end each, and the text saved has exactly those line
// ends: an empty editor with one Return saves one empty line, not two.
TEST_F(EditKeysTest, LineEndsAtTheEndOfTheTextAreSavedOnce) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tvn_editreturn_" + std::to_string(::getpid()) + ".txt");
  struct Case {
    const char* name;
    Lines text;
    Pos at;
    std::vector<uint8_t> keys;  // typed characters; 0 is GOLD keypad 0 (Open Line)
    std::string saved;          // with "\n" for each line end
    Pos cursor;
  };
  // A cursor on the line behind the last one is how an empty editor and a file just read in
  // present themselves. In the third row the typed c has no Return after it, yet the saved text
  // ends its line, giving "ab\nc\n". Open Line adds the same line end as Return but leaves the
  // cursor at {1, 1}.
  const Case cases[] = {
      {"empty, Return", {}, {1, 1}, {13}, "\n", {2, 1}},
      {"empty, Return twice", {}, {1, 1}, {13, 13}, "\n\n", {3, 1}},
      {"empty, a line typed", {}, {1, 1}, {'a', 'b', 13, 'c'}, "ab\nc\n", {2, 2}},
      {"after a file's last line", {"abc"}, {2, 1}, {13}, "abc\n\n", {3, 1}},
      {"empty, Open Line", {}, {1, 1}, {0}, "\n", {1, 1}},
      {"inside the last line", {"abc"}, {1, 2}, {13}, "a\nbc\n", {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(c.text, c.at.first, c.at.second);
    for (uint8_t k : c.keys) {
      if (k == 0) {
        Gold();
        Keypad(0);
      } else {
        Key(Editor::kChar, k);
      }
    }
    EXPECT_EQ(Cursor(), c.cursor);
    // Removes the file of the round before, so that the bytes read below can only come from this
    // save.
    std::filesystem::remove(file);
    ASSERT_EQ(Store::Text(text, Strings::CStr::Of(file.string()), nullptr), 0);
    // Binary mode keeps the line ends as they were written, without translation by the stream.
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string expected;
    char end[4] = {};
    int32_t n = 0;
    // Asks IOBase for the line end characters and their count, so the expected bytes follow its
    // setting and not a fixed "\n". The length 3 leaves the last byte of the array for a
    // terminating zero.
    IOBase::LineEndMode_To_LineEndChars(Strings::Str(end, 3), n);
    for (char ch : std::string(c.saved)) expected += ch == '\n' ? std::string(end, static_cast<size_t>(n)) : std::string(1, ch);
    EXPECT_EQ(bytes, expected);
  }
  std::filesystem::remove(file);
}
