// The Notebook's view items, the Edit menu's text commands on the
// Notebook, the Help menu's shortcut-key and macro-item listings, and the
// page properties of the printed Notebook, picked with the mouse on the
// program's menu bar after sweeps are recorded on the simulated rig. The
// dialogs are answered as a user answers them: what is typed into their
// fields and the buttons pressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditMenus.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/MacrosTools.h"
#include "tests/shell/MenuBarRigFixture.h"

namespace notebookmenusrig {

using namespace menubarrig;

class NotebookMenusRig : public MenuBarRigFixture {
 protected:
  void TearDown() override {
    // Not reset with the module: the next test starts with it off.
    TermWindow::ClearingEnabled = false;
    MenuBarRigFixture::TearDown();
  }

  // A dialog answered by typing `texts` into its fields, then pressing the
  // `clicks` one after the other.
  struct Answering {
    int16_t templateId;
    std::map<int16_t, std::string> texts;
    std::deque<int16_t> clicks;
  };
  bool Answer(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit) override {
    if (answers_.empty() || answers_.front().templateId != templateId) return false;
    Answering& a = answers_.front();
    for (const auto& [item, text] : a.texts) ToolkitDialogs::SetDialogItemText(d, item, text.c_str());
    a.texts.clear();
    itemHit = a.clicks.front();
    a.clicks.pop_front();
    if (a.clicks.empty()) answers_.pop_front();
    return true;
  }

  std::vector<std::string> NotebookLines() const {
    std::vector<std::string> lines;
    for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
    return lines;
  }
  // The Notebook as "Save As..." writes it.
  std::vector<std::string> Saved(const std::string& name) {
    PickChoosing("Save As...", name);
    return FileLines(name);
  }
  // Brings the Notebook forward as the user does with Notebook > Zoom Out,
  // the events of the activation handled.
  static void NotebookForward() {
    Pick(TermWindow::Menu, "Zoom Out");
    for (int i = 0; i < 10; ++i) ModDialogLoop::DoPoll(true);
  }
  static ToolkitTypes::Rect NotebookRect() {
    return ToolkitWindows::GetWindowContentRect(ToolkitWindows::FrontWindow());
  }

  static constexpr int16_t kFind = 155, kReplace = 154;
  std::deque<Answering> answers_;
};

// After a recording: "Clear when Saved" checked, a save writes the
// recording's lines and leaves the Notebook its date line and an empty
// line; unchecked, a save leaves the Notebook as it is. "Font Size..."
// answered with 24 gives the Notebook twice the default font size and,
// in the same window, fewer rows. "Zoom Out" brings the hidden Notebook
// forward and grows it; "Zoom In" gives it back its own size.
TEST_F(NotebookMenusRig, ClearWhenSavedFontSizeAndZoom) {
  Record(1);
  const std::vector<std::string> recorded = NotebookLines();
  ASSERT_FALSE(recorded.empty());

  Pick(TermWindow::Menu, "Clear when Saved");
  EXPECT_TRUE(TermWindow::ClearingEnabled);
  EXPECT_TRUE(ModMenus::GetItemChecked(TermWindow::Menu, TermWindow::iClearEnable));
  EXPECT_EQ(Saved("first.txt"), recorded);
  Pick(TermWindow::Menu, "Clear when Saved");
  EXPECT_FALSE(TermWindow::ClearingEnabled);
  EXPECT_FALSE(ModMenus::GetItemChecked(TermWindow::Menu, TermWindow::iClearEnable));
  const std::vector<std::string> cleared = Saved("cleared.txt");
  ASSERT_EQ(cleared.size(), 2u) << "the date line and an empty line";
  EXPECT_EQ(cleared[0].size(), std::string("15-Dec-2026 21:33:11").size()) << cleared[0];
  EXPECT_EQ(cleared[1], "");
  NotebookCapture::ClearLines();
  Record(1);
  std::vector<std::string> kept = cleared;
  for (const std::string& l : NotebookLines()) kept.push_back(l);
  EXPECT_EQ(Saved("second.txt"), kept) << "saved without clearing";
  EXPECT_EQ(Saved("third.txt"), kept);

  ModWindow::WindowParameters before{};
  ModWindow::GetWindowParameters(TermWindow::Window, before);
  int32_t rows = 0, columns = 0;
  ANSITerm::GetSize(TermWindow::Terminal, rows, columns);
  typed_.push_back("24");
  Pick(TermWindow::Menu, "Font Size...");
  ModWindow::WindowParameters after{};
  ModWindow::GetWindowParameters(TermWindow::Window, after);
  EXPECT_EQ(after.fontSize, 24);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.bottom, before.bottom);
  int32_t bigRows = 0, bigColumns = 0;
  ANSITerm::GetSize(TermWindow::Terminal, bigRows, bigColumns);
  EXPECT_LT(bigRows, rows) << "larger letters, fewer rows";
  EXPECT_LT(bigColumns, columns);
  typed_.push_back(std::to_string(before.fontSize));
  Pick(TermWindow::Menu, "Font Size...");

  // Hidden, then zoomed out: shown in front, larger; zoomed in: its size.
  TermWindow::Close();
  ASSERT_FALSE(ToolkitWindows::IsWindowVisible(ModWindow::GetMacWindow(TermWindow::Window)));
  NotebookForward();
  ASSERT_TRUE(ToolkitWindows::IsWindowVisible(ModWindow::GetMacWindow(TermWindow::Window)));
  ASSERT_EQ(ToolkitWindows::FrontWindow(), ModWindow::GetMacWindow(TermWindow::Window));
  const ToolkitTypes::Rect zoomed = NotebookRect();
  EXPECT_GT(zoomed.bottom - zoomed.top, before.bottom - before.top);
  Pick(TermWindow::Menu, "Zoom In");
  const ToolkitTypes::Rect own =
      ToolkitWindows::GetWindowContentRect(ModWindow::GetMacWindow(TermWindow::Window));
  EXPECT_EQ(own.bottom - own.top, before.bottom - before.top);
  EXPECT_EQ(own.right - own.left, before.right - before.left);
}

// Edit menu commands on the Notebook after two recordings. "Find..." with
// the line-search box ticked and 1 typed puts the cursor on line 1; with
// "Execute Series" typed, it finds the first recording's line with that
// text, then the second recording's; searched backward from there, the
// first recording's again. "Replace..." replacing all of "Step" by "Ramp"
// forward from line 1 changes every later "Step", as the saved Notebook
// shows, and leaves "Ramp" on the clipboard. "Cut" of everything leaves an
// empty Notebook and the lines on the clipboard; "Paste" brings them back.
TEST_F(NotebookMenusRig, FindReplaceCutAndPasteOnTheNotebook) {
  Record(1);
  Record(1);
  NotebookForward();
  const std::vector<std::string> lines = Saved("before.txt");
  std::vector<int32_t> series;  // lines (from 1) with "Execute Series"
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("Execute Series") != std::string::npos) series.push_back(static_cast<int32_t>(i + 1));
  ASSERT_EQ(series.size(), 2u) << ::testing::PrintToString(lines);
  ASSERT_GT(series[0], 1);

  const struct {
    const char* what;
    Answering answer;
    int32_t line, column;
  } finds[] = {
      {"line 1", {kFind, {{7, "1"}}, {5, 1}}, 1, 1},
      {"forward", {kFind, {{7, "Execute Series"}}, {5, 1}}, series[0], 1},
      {"again", {kFind, {{7, "Execute Series"}}, {1}}, series[1], 1},
      {"backward", {kFind, {{7, "Execute Series"}}, {4, 1}}, series[0], 1},
  };
  for (const auto& f : finds) {
    SCOPED_TRACE(f.what);
    answers_.push_back(f.answer);
    Pick(ModMenus::EditMenu, "Find...");
    EXPECT_TRUE(answers_.empty()) << "the dialog was answered";
    EXPECT_EQ(EditState::CursorLine, f.line);
    EXPECT_EQ(EditState::CursorColumn, f.column);
  }

  // Forward again, from line 1.
  answers_.push_back({kFind, {{7, "1"}}, {4, 5, 1}});
  Pick(ModMenus::EditMenu, "Find...");
  ASSERT_EQ(EditState::CursorLine, 1);
  answers_.push_back({kReplace, {{7, "Step"}, {9, "Ramp"}}, {10}});
  Pick(ModMenus::EditMenu, "Replace...");
  EXPECT_TRUE(answers_.empty());
  std::vector<std::string> replaced = lines;
  for (size_t i = 0; i < replaced.size(); ++i)
    for (size_t at = replaced[i].find("Step", i == 0 ? 1 : 0); at != std::string::npos;
         at = replaced[i].find("Step", at + 4))
      replaced[i].replace(at, 4, "Ramp");
  ASSERT_NE(replaced, lines);
  EXPECT_EQ(Saved("replaced.txt"), replaced);
  std::string clip;
  ASSERT_TRUE(ToolkitClipboard::GetText(clip));
  EXPECT_EQ(clip, "Ramp");

  Pick(ModMenus::EditMenu, "Select All");
  Pick(ModMenus::EditMenu, "Cut");
  ASSERT_TRUE(ToolkitClipboard::GetText(clip));
  std::string joined;
  for (size_t i = 0; i < replaced.size(); ++i) joined += (i > 0 ? "\r" : "") + replaced[i];
  EXPECT_EQ(clip, joined);
  EXPECT_EQ(Saved("cut.txt"), std::vector<std::string>{""});
  Pick(ModMenus::EditMenu, "Paste");
  EXPECT_EQ(Saved("pasted.txt"), replaced);
}

}  // namespace notebookmenusrig
