#include "ui/windows/LineEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditorTestSupport.h"
#include "ui/windows/ScrapUtil.h"

namespace {

namespace VK = ToolkitTypes::VKey;

// Edits in the terminal of the fixture's text window; the keys are queued
// first, and the edit ends by itself when no further input can come.
class LineEditorTest : public edittest::EditorFixture {
 protected:
  void SetUp() override {
    edittest::EditorFixture::SetUp();
    LineEditor::ModuleInit();
    LineEditor::Inserting = true;
    LineEditor::StackIndex = 0;
    for (auto& line : LineEditor::Stack) line[0] = 0;
    ANSITerm::CUP(EditState::Console, 2, 1);
  }
  static std::string Edit(const std::string& start, bool clear = false) {
    char text[256];
    Strings::Assign(text, Strings::CStr::Of(start));
    if (clear) {
      LineEditor::ReadClearString(text);
    } else {
      LineEditor::ReadString(text);
    }
    return text;
  }
};

TEST_F(LineEditorTest, TypingMovingAndDeleting) {
  struct Case {
    const char* what;
    std::string start;
    bool clear;
    std::vector<std::pair<uint8_t, uint8_t>> keys;  // virtual key, character
    std::string result;
  };
  const std::vector<Case> cases = {
      {"type into whole selection", "old", true, {{0, 'x'}}, "x"},
      {"left ends the selection at the start", "old", true, {{VK::Left, 0}, {0, 'x'}}, "xold"},
      {"backspace erases the selection", "old", true, {{VK::Delete, 0}}, ""},
      {"backspace one left", "abc", false, {{VK::Delete, 0}}, "ab"},
      {"delete right of cursor", "abc", false, {{VK::Left, 0}, {VK::Left, 0}, {VK::ForwardDelete, 0}}, "ac"},
      {"replace mode", "abc", false, {{0, 8}, {0, 1}, {0, 'X'}, {0, 'Y'}}, "XYc"},
      {"control-Z restores", "abc", false, {{0, 'd'}, {VK::Delete, 0}, {VK::Delete, 0}, {0, 26}}, "abc"},
      {"escape deletes left", "abc def", false, {{VK::Left, 0}, {VK::Left, 0}, {VK::Escape, 27}}, "ef"},
      {"control-J deletes a word", "ab cd  ", false, {{0, 10}}, "ab "},
      {"return ends the edit", "a", false, {{0, 'b'}, {VK::Return, 13}, {0, 'c'}}, "ab"},
  };
  for (const Case& c : cases) {
    LineEditor::Inserting = true;
    for (const auto& [vk, ch] : c.keys) PostKey(vk, ch);
    EXPECT_EQ(Edit(c.start, c.clear), c.result) << c.what;
    Drain();
  }
}

TEST_F(LineEditorTest, TheLimitBeepsButReplaceStillReplaces) {
  const int64_t beeps = HostSystem::BeepCount();
  char small[4] = "abc";  // capacity 4: at most 3 characters
  PostKey(0, 'd');
  LineEditor::ReadString(small);
  EXPECT_EQ(std::string(small), "abc");
  EXPECT_EQ(HostSystem::BeepCount(), beeps + 1);
  PostKey(VK::Left, 0);
  PostKey(0, 1);  // replace mode
  PostKey(0, 'Z');
  LineEditor::ReadString(small);
  EXPECT_EQ(std::string(small), "abZ");
}

TEST_F(LineEditorTest, HistoryRingBringsBackTheNewestFirst) {
  for (const char* s : {"one", "two", "three", "four", "five"}) {
    PostKey(VK::Return, 13);
    Edit(s);
  }
  std::vector<std::string> seen;
  for (int i = 1; i <= 5; ++i) {
    for (int k = 0; k < i; ++k) PostKey(VK::Up, 0);
    PostKey(VK::Return, 13);
    seen.push_back(Edit(""));
    LineEditor::StackIndex = 5;  // each recall starts from the slot after the five
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"five", "four", "three", "two", "one"}));
}

TEST_F(LineEditorTest, FunctionKeyEndsTheEditAndIsReadAgain) {
  PostKey(0, 'x');
  PostKey(VK::F5, 0);
  EXPECT_EQ(Edit("a"), "ax");
  EXPECT_GE(LineEditor::LastKeyCode, 25);
  EXPECT_LE(LineEditor::LastKeyCode, 39);
  uint8_t k = 0, c = 0, m = 0;
  ASSERT_TRUE(ANSITerm::NextEvent(EditState::Console, k, c, m));
  EXPECT_EQ(k, LineEditor::LastKeyCode);
}

TEST_F(LineEditorTest, CopyAndCutNeedTheWholeSelectionPasteInserts) {
  Buffer::NamedBuffer paste = Buffer::Create(ScrapUtil::kPasteBufferName, Buffer::OrgText);
  BufferText::Append(paste, "kept");
  ScrapUtil::PutPasteBuffer();
  // Copy with a normal cursor: nothing.
  LineEditor::DoCopy();
  PostKey(0, 'q');  // the request is handled instead of this event
  EXPECT_EQ(Edit("abc"), "abc");
  EXPECT_EQ(ToolkitClipboard::HostText(), "kept");
  // Cut with the whole text selected.
  LineEditor::DoCut();
  PostKey(0, 'q');
  EXPECT_EQ(Edit("cut me", true), "");
  EXPECT_EQ(ToolkitClipboard::HostText(), "cut me");
  // Paste at the cursor.
  LineEditor::DoPaste();
  PostKey(0, 'q');
  PostKey(0, '!');
  EXPECT_EQ(Edit("<>"), "<>cut me!");
  EXPECT_FALSE(LineEditor::Editting);
}

TEST_F(LineEditorTest, EditorPromptKeepsTheStringOnWindowEventsAndDeletesOneCharacter) {
  PostKey(VK::Delete, 0);
  PostKey(VK::Return, 13);
  char text[32] = "find";
  LineEditor::ReadEditorString(text);
  EXPECT_EQ(std::string(text), "fin");  // DeleteAll is off in editor prompts
  PostKey(0, 'x');
  ToolkitEvents::PostClick(ToolkitTypes::Point{5, 5});  // a click elsewhere ends the prompt
  LineEditor::ReadEditorString(text);
  EXPECT_EQ(std::string(text), "fin");
  EXPECT_GT(LineEditor::LastKeyCode, 47);
}

TEST_F(LineEditorTest, TerminalShowsTheTextAndTheCursorAfterIt) {
  LineEditor::DisplayLength = 10;
  PostKey(0, 'z');
  PostKey(VK::Return, 13);
  ANSITerm::CUP(EditState::Console, 3, 5);
  Edit("abc");
  EXPECT_EQ(LineEditor::Position, 4);
  int32_t row = 0, column = 0;
  ANSITerm::GetCUP(EditState::Console, row, column);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 9);  // column 5 + 4 characters
}

}  // namespace

namespace {

// Edits inside a graphics window: a field in a window nested in the text
// window, events from the window's terminal.
class GraphicsFieldTest : public LineEditorTest {
 protected:
  void SetUp() override {
    LineEditorTest::SetUp();
    field = Graphics::CreateWindowInt(EditState::Window, 20, 20, 220, 50);
    ASSERT_NE(field, nullptr);
    Graphics::SetScaling(field, 0, 0, 200, 30);
    clip = ToolkitTypes::Rect{-32768, -32768, 32767, 32767};
  }
  void TearDown() override {
    Graphics::RemoveWindow(field);
    LineEditorTest::TearDown();
  }
  std::string Edit(const std::string& start, double width = 190) {
    char text[256];
    Strings::Assign(text, Strings::CStr::Of(start));
    LineEditor::ReadClearGraphicsString(field, 5, 10, width, text, 255, clip);
    return text;
  }
  ToolkitTypes::Point Global(double x, double y) const {
    int32_t h = 0, v = 0;
    Graphics::WindowToGlobal(field, x, y, h, v);
    return ToolkitTypes::Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
  }
  Graphics::GraphicsWindow* field = nullptr;
  ToolkitTypes::Rect clip{};
};

TEST_F(GraphicsFieldTest, TypingReplacesTheSelectedTextAndReturnEnds) {
  PostKey(0, 'x');
  PostKey(VK::Return, 13);
  EXPECT_EQ(Edit("old"), "x");
  EXPECT_EQ(LineEditor::LastKeyChar, 13);
  // Left first: the text stays and the character goes in front.
  PostKey(VK::Left, 0);
  PostKey(0, 'x');
  PostKey(VK::Return, 13);
  EXPECT_EQ(Edit("old"), "xold");
}

TEST_F(GraphicsFieldTest, AClickOutsideEndsTheEditAndIsReadAgain) {
  PostKey(0, 'y');
  ToolkitEvents::PostClick(Global(100, -15));  // below the field
  EXPECT_EQ(Edit("old"), "y");
  EXPECT_EQ(LineEditor::LastKeyCode, 48);
  uint8_t k = 0, c = 0, m = 0;
  ASSERT_TRUE(ANSITerm::NextEvent(EditState::Console, k, c, m));
  EXPECT_EQ(k, 48);
}

TEST_F(GraphicsFieldTest, AWideTextShowsItsStartWithTheCharacterLeftOfTheCursor) {
  PostKey(VK::Right, 0);  // normal cursor at the end
  PostKey(VK::Return, 13);
  const std::string text = "abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(Edit(text, 40), text);
  const std::string shown = LineEditor::DisString;
  ASSERT_GE(shown.size(), 3u);
  EXPECT_LT(shown.size(), text.size());
  EXPECT_EQ(shown.back(), 'z');
  EXPECT_EQ(shown.substr(0, shown.size() - 1), text.substr(0, shown.size() - 1));
  EXPECT_FALSE(LineEditor::VerticalCursor);
}

// A click in the field puts the cursor between characters; a second click
// at the same place within the double-click time selects the whole text
// (typed text replaces it), one further away than 3 pixels does not.
TEST_F(GraphicsFieldTest, DoubleClickSelectsTheWholeText) {
  struct Case {
    const char* what;
    double secondDy;  // field units (1 per pixel here)
    uint32_t pause;   // ticks between the clicks
    std::string result;
  };
  const std::vector<Case> cases = {
      {"double click", 2, 0, "x"},
      {"double click 3 pixels away", 3, 0, "x"},
      {"second click 6 pixels away", 6, 0, "olxd"},
      {"second click too late", 0, 200, "olxd"},
  };
  for (const Case& c : cases) {
    const double width = Graphics::TextWidth(field, "ol");  // between "ol" and "d"
    PostKey(VK::Right, 0);  // a normal cursor first
    ToolkitEvents::PostClick(Global(5 + width, 12));
    ToolkitEvents::PostMouseMove(Global(5 + width, 12 + c.secondDy), ToolkitEvents::TickCount() + c.pause);
    ToolkitEvents::PostClick(Global(5 + width, 12 + c.secondDy));
    PostKey(0, 'x');
    PostKey(VK::Return, 13);
    EXPECT_EQ(Edit("old"), c.result) << c.what;
  }
}

}  // namespace
