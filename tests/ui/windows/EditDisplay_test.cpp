/*
 * Checks how the edit window's first line and column follow the cursor, how positions outside the
 * text are clamped, and how a deletion joins lines. The tests load a text through the fixture,
 * call EditDisplay and then read the global EditState, which holds the cursor, the scroll position
 * and the selection anchor. Cursor lines and columns count from 1, and a column may stand one
 * behind the last character.
 */
#include "tests/ui/windows/EditorTestSupport.h"

namespace {

using edittest::EditorFixture;

class EditDisplayTest : public EditorFixture {
 protected:
  void Lines(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
    SetText(lines);
    EditState::WindowHeight = 20;
    EditState::WindowBandSize = 1;
    EditDisplay::MoveCursor(1, 1);
  }
};

TEST_F(EditDisplayTest, TheWindowFollowsTheCursorWithItsScrollMargin) {
  Lines(100);
  struct Step {
    int32_t line;
    int32_t firstLine;
  };
  // From line 1 to 50: the cursor in the last row but one; to 100: the last
  // 20 lines; back to 1: line 1 first.
  for (const Step& s : {Step{50, 32}, Step{100, 81}, Step{1, 1}, Step{20, 2}}) {
    EditDisplay::MoveCursor(s.line, 1);
    EXPECT_EQ(EditState::FirstLine, s.firstLine) << s.line;
    EXPECT_EQ(EditState::CursorLine, s.line);
  }
}

TEST_F(EditDisplayTest, AShortTextShowsLineOneFirst) {
  Lines(5);
  EditDisplay::MoveCursor(5, 1);
  EXPECT_EQ(EditState::FirstLine, 1);
}

TEST_F(EditDisplayTest, CursorPositionsAreKeptWithinTheText) {
  Lines(5);
  EditDisplay::MoveCursor(50, 40);
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{6, 1}));  // the end of the text
  EditDisplay::MoveCursor(2, 400);
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{2, 7}));
  EditDisplay::MoveCursor(-3, -3);
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{1, 1}));
}

TEST_F(EditDisplayTest, SetPositionScrollsWithoutMovingTheCursor) {
  Lines(100);
  EditDisplay::SetPosition(0);
  EXPECT_EQ(EditState::FirstLine, 1);
  EditDisplay::SetPosition(500);
  EXPECT_EQ(EditState::FirstLine, 81);
  EXPECT_TRUE(EditState::Scrolled);
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{1, 1}));
  EditDisplay::Scroll(Editor::kPageUp);
  // A page is the window height less one line, 20 - 1 = 19, so 81 becomes 62 and one line of the
  // old page stays in view.
  EXPECT_EQ(EditState::FirstLine, 62);
  EditDisplay::InsertionPoint();
  EXPECT_EQ(EditState::FirstLine, 1);
  EXPECT_FALSE(EditState::Scrolled);
}

TEST_F(EditDisplayTest, HorizontalScrollingFollowsTheColumn) {
  SetText({std::string(200, 'a')});
  const int32_t w = EditState::WindowWidth;
  ASSERT_GT(w, 10);
  EditDisplay::MoveCursor(1, 150);
  // FirstColumn counts the columns hidden on the left: a width of 80 would give 70, with column
  // 150 the last one shown.
  EXPECT_EQ(EditState::FirstColumn, 150 - w);
  EditDisplay::MoveCursor(1, 1);
  EXPECT_EQ(EditState::FirstColumn, 0);
}

TEST_F(EditDisplayTest, DeletingAcrossLinesJoinsThemAndMovesTheAnchor) {
  SetText({"abcdef", "ghij", "klmnop", "tail"}, 1, 3);
  EditState::SelectActive = false;
  EditState::SelectLine = 3;
  EditState::SelectColumn = 5;  // right of the end of the deletion
  EditDisplay::Delete(3, 3);
  EXPECT_EQ(Text(), (std::vector<std::string>{"abmnop", "tail"}));
  EXPECT_EQ(Cursor(), (std::pair<int32_t, int32_t>{1, 3}));
  EXPECT_EQ(EditState::SelectLine, 1);
  // The anchor stood 5 - 3 = 2 columns right of the deletion's end and keeps that distance from
  // the cursor's column 3, so it still marks the o.
  EXPECT_EQ(EditState::SelectColumn, 5);
}

TEST_F(EditDisplayTest, JoiningTwoLongLinesKeepsAllTheirText) {
  SetText({std::string(200, 'a'), std::string(100, 'b')}, 1, 201);
  EditDisplay::Delete(2, 1);  // the line end between them
  const std::vector<std::string> now = Text();
  ASSERT_EQ(now.size(), 2u);
  // The 300 characters exceed the 256 that one line holds, so the join leaves two lines. Where the
  // text is divided between them is not fixed by this test.
  EXPECT_EQ(now[0] + now[1], std::string(200, 'a') + std::string(100, 'b'));
}

TEST_F(EditDisplayTest, MessagesAreShownAndCleared) {
  EditDisplay::Message("Hello");
  EXPECT_TRUE(EditState::MessageActive);
  EXPECT_STREQ(EditState::MessageText, "Hello");
  EditDisplay::MessageClear();
  EXPECT_FALSE(EditState::MessageActive);
}

}  // namespace
