/*
 * Tests how one undo takes back typing, deletion, copying, cutting, pasting and a change of case.
 * The tests fill the buffer with SetText, make an edit by key events or EditKeys calls, and then
 * compare the text, the name in the undo menu or the selection. The undo record is state shared
 * with the whole editor: SetText clears it, so the edit under test has to come after that call.
 */
#include "tests/ui/windows/EditorTestSupport.h"

namespace {

using edittest::EditorFixture;
using Lines = std::vector<std::string>;
using Pos = std::pair<int32_t, int32_t>;

class EditUndoTest : public EditorFixture {
 protected:
  static std::string Menu() { return EditMenus::UndoText(); }
  // GOLD is a prefix, so the "!" right after it is taken as the undo command and not typed into
  // the text.
  static void Undo() {
    Gold();
    Type("!");
  }
  // Both ends come in text order, and the second is exclusive: "abc" typed at column 2 is the
  // range 2 to 5.
  static std::pair<Pos, Pos> Selection() {
    int32_t l1, c1, l2, c2;
    EditUtility::GetSelectRange(l1, c1, l2, c2);
    return {{l1, c1}, {l2, c2}};
  }
};

TEST_F(EditUndoTest, TypingIsUndoneAndTheUndoItselfUndone) {
  SetText({"xy"}, 1, 2);
  Type("abc");
  EXPECT_EQ(Menu(), "Undo Typing");
  Undo();
  EXPECT_EQ(Text()[0], "xy");
  EXPECT_EQ(Menu(), "Undo last Undo");
  // The second undo puts the typed text back and leaves it selected.
  Undo();
  EXPECT_EQ(Text()[0], "xabcy");
  ASSERT_TRUE(EditState::SelectActive);
  EXPECT_EQ(Selection(), (std::pair<Pos, Pos>{{1, 2}, {1, 5}}));
}

TEST_F(EditUndoTest, TypingOverASelectionBringsTheWordBackSelected) {
  SetText({"one word two"}, 1, 5);
  EditKeys::Select(1);
  EditDisplay::MoveCursor(1, 9);
  Type("X");
  EXPECT_EQ(Text()[0], "one X two");
  Undo();
  EXPECT_EQ(Text()[0], "one word two");
  ASSERT_TRUE(EditState::SelectActive);
  EXPECT_EQ(Selection(), (std::pair<Pos, Pos>{{1, 5}, {1, 9}}));
}

TEST_F(EditUndoTest, ConsecutiveDeletionsAccumulateInTheirOrder) {
  struct Case {
    const char* name;
    Pos from;
    uint8_t key;
    int times;
    std::string after;
  };
  // Either direction must give one record in text order. Forward takes "b", "c", "d" from column
  // 2; backward takes "d" and then "c" before column 5, so there a later character belongs in
  // front of the earlier one.
  const Case cases[] = {
      {"forward", {1, 2}, Editor::kDeleteRight, 3, "aef"},
      {"backward", {1, 5}, Editor::kDeleteLeft, 2, "abef"},
  };
  for (const Case& c : cases) {
    SetText({"abcdef"}, c.from.first, c.from.second);
    for (int i = 0; i < c.times; ++i) Key(c.key);
    EXPECT_EQ(Text()[0], c.after) << c.name;
    EXPECT_EQ(Menu(), "Undo Delete") << c.name;
    Undo();
    EXPECT_EQ(Text()[0], "abcdef") << c.name;
    EXPECT_TRUE(EditState::SelectActive) << c.name;
  }
}

TEST_F(EditUndoTest, ACursorMoveBetweenDeletionsEndsTheRecord) {
  SetText({"abcdef"}, 1, 1);
  Key(Editor::kDeleteRight);  // "bcdef"
  Key(Editor::kRight);
  Key(Editor::kDeleteRight);  // "bdef"
  // The cursor move split the deletions into two records. The undo takes back the newer one: "c"
  // returns while "a" stays deleted.
  Undo();
  EXPECT_EQ(Text()[0], "bcdef");
}

TEST_F(EditUndoTest, DeletingLinesIsUndoneWithTheirLineEnds) {
  SetText({"one", "two", "three"}, 1, 2);
  Keypad(0);  // to line 2
  // The two presses take out "two" and "three", and a single undo must bring back both.
  Key(Editor::kKeypadStar);
  Key(Editor::kKeypadStar);
  EXPECT_EQ(Text(), (Lines{"one", ""}));  // the last line keeps its place
  Undo();
  EXPECT_EQ(Text(), (Lines{"one", "two", "three"}));
}

TEST_F(EditUndoTest, CopyUndoneRestoresTheOldPasteBuffer) {
  SetText({"alpha beta"}, 1, 1);
  EditKeys::Select(1);
  EditDisplay::MoveCursor(1, 6);
  EditKeys::CopyToPaste(1);  // paste buffer "alpha"
  EditDisplay::MoveCursor(1, 7);
  EditKeys::Select(1);
  EditDisplay::MoveCursor(1, 11);
  EditKeys::CopyToPaste(1);  // paste buffer "beta"
  EXPECT_EQ(Menu(), "Undo Copy");
  Undo();
  // An undone copy offers no second undo, whereas undone typing gives "Undo last Undo".
  EXPECT_EQ(Menu(), "Can't Undo");
  char line[32];
  BufferText::Get(Buffer::Lookup("Edit.Paste"), 1, line);
  EXPECT_STREQ(line, "alpha");
}

TEST_F(EditUndoTest, AnotherBufferCannotUndo) {
  SetText({"abc"}, 1, 4);
  Type("d");
  BufferText::TextBuffer other = Buffer::Create("Other", Buffer::OrgText);
  BufferText::Append(other, "zzz");
  ASSERT_TRUE(EditUtility::OpenBufferWindow(other, true));
  EditUtility::SetupBuffer(other, true, false, true);
  // The record belongs to the buffer where "d" was typed, so an undo given while the other one is
  // current must change neither text.
  Undo();
  EXPECT_EQ(Menu(), "Can't Undo");
  char line[32];
  BufferText::Get(other, 1, line);
  EXPECT_STREQ(line, "zzz");
  EditUtility::CloseBufferWindow(other);
  EditUtility::SetupBuffer(text, true, false, true);
  EXPECT_EQ(Text()[0], "abcd");
}

TEST_F(EditUndoTest, ChangeCaseOfASelectedWordIsUndone) {
  SetText({"say Hello"}, 1, 5);
  EditKeys::Select(1);
  EditDisplay::MoveCursor(1, 10);
  Gold();
  Keypad(1);
  EXPECT_EQ(Text()[0], "say hello");
  EXPECT_EQ(Menu(), "Undo Change Case");
  Undo();
  EXPECT_EQ(Text()[0], "say Hello");
  EXPECT_EQ(Menu(), "Undo last Undo");
  ASSERT_TRUE(EditState::SelectActive);
  EXPECT_EQ(Selection(), (std::pair<Pos, Pos>{{1, 5}, {1, 10}}));
}

TEST_F(EditUndoTest, CutIsUndoneByPuttingTheTextBackSelected) {
  SetText({"keep cut keep"}, 1, 6);
  EditKeys::Select(1);
  // The range 6 to 10 takes in the blank behind "cut", which leaves a single blank between the two
  // words.
  EditDisplay::MoveCursor(1, 10);
  Gold();
  Type("@");
  EXPECT_EQ(Text()[0], "keep keep");
  EXPECT_EQ(Menu(), "Undo Cut");
  Undo();
  EXPECT_EQ(Text()[0], "keep cut keep");
  EXPECT_TRUE(EditState::SelectActive);
}

// A buffer at its maximum line count loses its first lines when lines are
// inserted: what was typed or pasted there is still what an undo takes out.
TEST_F(EditUndoTest, InsertingIntoAFullBufferIsUndone) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing: the fixture's key
    // helpers are static.
    void (*insert)();
    Lines after;
  };
  const Case cases[] = {
      {"typing with a line end",
       [] {
         Type("ab");
         Key(Editor::kChar, 13);
         Type("cd");
       },
       {"two", "three", "fourab", "cd"}},
      {"pasting two lines",
       [] {
         ToolkitClipboard::PutText("p1\rp2");
         Gold();
         Type("$");
       },
       {"two", "three", "fourp1", "p2"}},
  };
  for (const Case& c : cases) {
    SetText({"one", "two", "three", "four"}, 4, 5);
    // Set after SetText, so the four lines fill the buffer exactly. The line end in either
    // insertion then makes a fifth line and pushes "one" out.
    BufferText::SetMaxRecords(text, 4);
    c.insert();
    EXPECT_EQ(Text(), c.after) << c.name;
    Undo();
    EXPECT_EQ(Text(), (Lines{"two", "three", "four"})) << c.name;
    BufferText::SetMaxRecords(text, 0);
  }
}

// Undoing a cut in a buffer that reached its maximum line count meanwhile
// (the Notebook gets the program's lines while its text is edited) puts the
// cut text back, first lines giving way as for any insertion; it is never
// dropped without a word.
TEST_F(EditUndoTest, CutIsUndoneInABufferThatFilledMeanwhile) {
  SetText({"one", "two", "three", "four"}, 2, 1);
  BufferText::SetMaxRecords(text, 4);
  EditKeys::Select(1);
  // The cut runs from (2, 1) to just before (3, 3): "two", its line end and "th", which leaves
  // "ree".
  EditDisplay::MoveCursor(3, 3);
  Gold();
  Type("@");
  ASSERT_EQ(Text(), (Lines{"one", "ree", "four"}));
  BufferText::Append(text, "five");  // another writer fills the buffer
  // Putting the line end back makes five lines where four are allowed, so "one" gives way.
  Undo();
  EXPECT_EQ(Text(), (Lines{"two", "three", "four", "five"}));
  BufferText::SetMaxRecords(text, 0);
}

}  // namespace
