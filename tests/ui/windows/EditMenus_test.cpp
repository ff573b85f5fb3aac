/*
 * Drives the Edit menu through its item procedures, its command keys and the mouse, and checks the
 * text, the clipboard and the recorded macro keys. Dialogs are answered without a user: a test
 * fills gAnswers, and Respond hands them out in order, with gAsked as the position. A test that
 * runs several dialogs has to set gAsked back to 0 along with new answers. Menus, editor state and
 * the responder are global, so SetUp brings them to a known start.
 */
#include "ui/windows/EditMenus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditorTestSupport.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "ui/windows/LineEditor.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/ScrapUtil.h"

namespace {

using V = std::vector<std::string>;

// Scripted answers of the Find and Replace dialogs: each fills the search
// text (and replacement), sets the backward and line-search boxes and
// answers an item.
struct Answer {
  std::string search;
  int16_t item = 1;
  bool backward = false;
  bool lineSearch = false;
  std::string replacement;
};
std::vector<Answer> gAnswers;
size_t gAsked = 0;

bool Respond(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  // Other dialogs are reported as not handled and use up no scripted answer.
  if (templateId != EditMenus::kFindDialog && templateId != EditMenus::kReplaceDialog) return false;
  // Once the answers are used up, item 2 is given, so a dialog asked more often than planned does
  // not read past the end of the vector.
  if (gAsked >= gAnswers.size()) {
    itemHit = 2;
    return true;
  }
  const Answer& a = gAnswers[gAsked++];
  ToolkitDialogs::SetDialogItemText(d, 7, a.search.c_str());
  if (templateId == EditMenus::kReplaceDialog) ToolkitDialogs::SetDialogItemText(d, 9, a.replacement.c_str());
  // The boxes are switched by clicking them, as the user would.
  const bool backward = ToolkitDialogs::GetDialogItemValue(d, 4) != 0;
  const bool lineSearch = templateId == EditMenus::kFindDialog && ToolkitDialogs::GetDialogItemValue(d, 5) != 0;
  if (backward != a.backward) {
    itemHit = 4;
    // One call can hit one item, so a box that differs is clicked first and the answer is kept for
    // the next call. With both boxes to switch, the same answer is used in three calls: item 4,
    // item 5, then its own item. The texts are filled in again each time.
    --gAsked;  // the same answer again after the click
    return true;
  }
  // The Replace dialog is left out here because its answers have no line-search box to switch.
  if (templateId == EditMenus::kFindDialog && lineSearch != a.lineSearch) {
    itemHit = 5;
    --gAsked;
    return true;
  }
  itemHit = a.item;
  return true;
}

class EditMenuTest : public edittest::EditorFixture {
 protected:
  void SetUp() override {
    edittest::EditorFixture::SetUp();
    EditMenus::ModuleInit();
    ModMenus::InitModule();
    EditMenus::CreateAndAppend();
    ToolkitDialogs::SetResponder(&Respond, nullptr);
    gAnswers.clear();
    gAsked = 0;
    EditState::SearchString[0] = 0;
    EditState::DoSearchLine = false;
    EditState::Forward = true;
    EditState::TraceState = 0;
    EditState::TraceEntry = 0;
  }
  void TearDown() override {
    // The responder goes first, so that no dialog can reach the scripted answers any more while
    // the menus and the fixture are taken down.
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    ModMenus::InitModule();
    edittest::EditorFixture::TearDown();
  }
};

TEST_F(EditMenuTest, MenuHasItsItemsAndCommandKeysThatWorkInTheTextWindow) {
  const int32_t edit = ModMenus::EditMenu;
  ASSERT_NE(edit, 0);
  EXPECT_EQ(ModMenus::CountItems(edit), 13);
  char text[80];
  ModMenus::GetItemText(edit, 11, text);
  EXPECT_STREQ(text, "Find Selection...");
  SetText({"hello world"}, 1, 1);
  EditKeys::Select(1);
  EditDisplay::MoveCursor(1, 6);
  ModMenus::ProcessMenuKey('c');  // Copy
  EXPECT_EQ(ToolkitClipboard::HostText(), "hello");
  // Ends the selection before the cursor moves. A selection still stretching to column 12 would be
  // replaced by the paste, and the text would not become "hello worldhello".
  EditKeys::Reset(1);
  EditDisplay::MoveCursor(1, 12);
  ModMenus::ProcessMenuKey('v');  // Paste
  EXPECT_EQ(Text(), V{"hello worldhello"});
  ModMenus::ProcessMenuKey('z');  // Undo
  EXPECT_EQ(Text(), V{"hello world"});
  // The first menu item shows the current undo text, so a change made through EditMenus has to be
  // visible in the menu at once.
  EditMenus::SetUndoText("Can't Undo");
  ModMenus::GetItemText(edit, 1, text);
  EXPECT_STREQ(text, "Can't Undo");
}

TEST_F(EditMenuTest, FindMovesToOccurrencesAndLines) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 20; ++i) lines.push_back("line " + std::to_string(i) + (i % 5 == 0 ? " mark" : ""));
  SetText(lines, 1, 1);
  gAnswers = {{"mark", 1, false, false, ""}};
  EditMenus::DoFind();
  EXPECT_EQ(Cursor(), std::make_pair(5, 8));
  EditMenus::DoFindSame();
  EXPECT_EQ(Cursor(), std::make_pair(10, 9));
  // Line search: 12 goes to line 12; 0 beeps and keeps the dialog open.
  const int64_t beeps = HostSystem::BeepCount();
  // Both answers serve one DoFind: 0 is no line, so the dialog asks again and takes the second
  // answer. The line-search box is switched once, for the first answer, and stays on.
  gAnswers = {{"0", 1, false, true, ""}, {"12", 1, false, true, ""}};
  gAsked = 0;
  EditMenus::DoFind();
  EXPECT_EQ(HostSystem::BeepCount(), beeps + 1);
  EXPECT_EQ(Cursor(), std::make_pair(12, 1));
  // At the last occurrence the cursor stays.
  EditState::DoSearchLine = false;
  Strings::Assign(EditState::SearchString, "mark");
  EditDisplay::MoveCursor(20, 9);
  EditMenus::DoFindSame();
  EXPECT_EQ(Cursor(), std::make_pair(20, 9));
  EXPECT_EQ(MessageText(), "Search string not found");
}

TEST_F(EditMenuTest, ReplaceAllEndsAndLeavesTheReplacementOnTheClipboard) {
  struct Case {
    const char* what;
    V text;
    std::pair<int, int> cursor;
    Answer answer;
    V result;
  };
  // Replace All works from the cursor in the chosen direction, so the a of "xa" before column 3
  // stays. The text put in is not searched again; otherwise replacing a by aa would find its own
  // result without end. The backward row starts behind the last a and reaches the first one. Item
  // 1 replaces a single occurrence, and the second cat stays.
  const std::vector<Case> cases = {
      {"forward a by b", {"xa a", "aaa"}, {1, 3}, {"a", 10, false, false, "b"}, {"xa b", "bbb"}},
      {"forward a by aa", {"a a"}, {1, 1}, {"a", 10, false, false, "aa"}, {"aa aa"}},
      {"backward a by aa", {"a a", "a"}, {2, 2}, {"a", 10, true, false, "aa"}, {"aa aa", "aa"}},
      {"replace once", {"cat cat"}, {1, 1}, {"cat", 1, false, false, "dog"}, {"dog cat"}},
  };
  for (const Case& c : cases) {
    SetText(c.text, c.cursor.first, c.cursor.second);
    // Starts each row forward, so the backward row gets its direction from the box in the dialog.
    EditState::Forward = true;
    gAnswers = {c.answer};
    gAsked = 0;
    EditMenus::DoReplace();
    EXPECT_EQ(Text(), c.result) << c.what;
  }
  // The last row put "dog" in, and the replacement is left in both the host clipboard and the
  // editor's own paste buffer.
  EXPECT_EQ(ToolkitClipboard::HostText(), "dog");
  BufferText::TextBuffer paste = Buffer::Lookup(ScrapUtil::kPasteBufferName);
  ASSERT_NE(paste, nullptr);
  EXPECT_EQ(BufferText::RecordCount(paste), 1);
}

TEST_F(EditMenuTest, ReplacingWithoutASearchTextSaysSo) {
  SetText({"abc"}, 1, 1);
  gAnswers = {{"", 10, false, false, "x"}};
  EditMenus::DoReplace();
  EXPECT_EQ(MessageText(), "No search string");
  EditState::MessageActive = false;
  EditMenus::DoReplaceSame();
  EXPECT_EQ(MessageText(), "No search string");
  EXPECT_EQ(Text(), V{"abc"});
}

// An item of the Edit menu picked with the mouse as a display reports it:
// pressed on the title, moved onto the item, released there, the modifier
// keys held coming with the mouse input.
void PickEditItem(int32_t item, uint16_t modifiers) {
  const ToolkitTypes::Rect title = ToolkitMenus::MenuTitleRect(static_cast<int16_t>(ModMenus::EditMenu));
  // An empty title rectangle would mean that the menu is not in the menu bar. The ASSERT leaves
  // only this helper, not the test that called it.
  ASSERT_LT(title.left, title.right);
  const int16_t h = static_cast<int16_t>(title.left + 8);
  // Aims at the middle of the item's row. With a row height of 16, item 13 lies 12 * 16 + 8 = 200
  // pixels below the title.
  const int16_t v = static_cast<int16_t>(title.bottom + (item - 1) * ToolkitMenus::MenuItemHeight() +
                                         ToolkitMenus::MenuItemHeight() / 2);
  // A Point takes the vertical coordinate first. The events are only queued here; the caller has
  // to drain them before the command runs.
  ToolkitEvents::PostMouseDown(ToolkitTypes::Point{static_cast<int16_t>(title.top + 5), h}, modifiers);
  ToolkitEvents::PostMouseMove(ToolkitTypes::Point{v, h});
  ToolkitEvents::PostMouseUp(ToolkitTypes::Point{v, h}, modifiers);
}

// Holding shift (either key) while choosing Replace Same searches backward.
TEST_F(EditMenuTest, ShiftHeldWhileChoosingReplaceSameSearchesBackward) {
  namespace TT = ToolkitTypes;
  struct Case {
    const char* what;
    uint16_t modifiers;
    bool forward;
    std::pair<int32_t, int32_t> cursor;
  };
  const std::vector<Case> cases = {
      {"no shift", 0, true, {1, 7}},
      {"shift", TT::shiftKey, false, {1, 1}},
      {"right shift", TT::shiftKey | TT::rightShiftKey, false, {1, 1}},
      {"option", TT::optionKey, true, {1, 7}},
  };
  for (const Case& c : cases) {
    // Column 5 is the x between the two words, so the direction alone decides which cat is
    // reached: column 7 forward, column 1 backward.
    SetText({"cat x cat"}, 1, 5);
    Strings::Assign(EditState::SearchString, "cat");
    PickEditItem(13, c.modifiers);  // Replace Same
    Drain();
    EXPECT_EQ(EditState::Forward, c.forward) << c.what;
    EXPECT_EQ(Cursor(), c.cursor) << c.what;
    EXPECT_EQ(Text(), V{"cat x cat"}) << c.what;  // the first Replace Same only moves
  }
}

TEST_F(EditMenuTest, LearningAMacroRecordsTheEditorKeys) {
  SetText({"abc", "de"}, 1, 1);
  EditState::TraceState = EditState::kTraceLearning;
  EditMenus::DoSelectAll();
  EditMenus::DoCopy();
  EditState::TraceState = 0;
  // Pairs of key code and character in the order they have to be played back. Select All and Copy
  // are recorded as editor keys, not as menu choices.
  const std::vector<std::pair<int, int>> want = {{40, 0}, {20, 0}, {41, 0}, {21, 0}, {2, '#'}};
  // The sizes must agree before the loop, which indexes TraceData by the expected entries. SetUp
  // put TraceEntry at 0, so it counts just the keys of this test.
  ASSERT_EQ(EditState::TraceEntry, static_cast<int32_t>(want.size()));
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(EditState::TraceData[i].keyCode, want[i].first) << i;
    EXPECT_EQ(EditState::TraceData[i].character, want[i].second) << i;
  }
  // Learning does not hold the commands back: the text was copied too. The host clipboard has "\n"
  // between the lines.
  EXPECT_EQ(ToolkitClipboard::HostText(), "abc\nde");
}

TEST_F(EditMenuTest, DuringALineEditCopyGoesToTheLineEditor) {
  // While this flag is set, Copy and Paste just leave a number in Action for the line editor to
  // act on, 3 for Copy and 1 for Paste.
  LineEditor::Editting = true;
  LineEditor::Action = 0;
  EditMenus::DoCopy();
  EXPECT_EQ(LineEditor::Action, 3);
  EditMenus::DoPaste();
  EXPECT_EQ(LineEditor::Action, 1);
  // Both variables are global and would send the menu commands of later tests to the line editor.
  // The checks above use EXPECT, so this is reached even when one fails.
  LineEditor::Editting = false;
  LineEditor::Action = 0;
}

}  // namespace
