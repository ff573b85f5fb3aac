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

#include "display/oscilloscope/TraceProperty.h"
#include "platform/toolkit/ToolkitDraw.h"
#include "replay/TreeDialog.h"
#include "shell/Torvane.h"
#include "ui/dialogs/HelpDialog.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Printer.h"
#include "ui/windows/TermIO.h"
#include "ui/windows/EditMenus.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/MacrosTools.h"
#include "tests/shell/MenuBarRigFixture.h"
#include "tests/export/ExportReaders.h"
#include "tests/remote/RemoteCommandRigFixture.h"

namespace notebookmenusrig {

using namespace menubarrig;

class NotebookMenusRig : public MenuBarRigFixture {
 protected:
  // The help file, as start-up loads it before it builds the menu bar: a
  // tool tip for the Replay window's "Show" button.
  void BeforeMenus() override {
    const std::string help = "HELP-FILE " + std::to_string(MacrosTools::MacrosVersion) +
                             "\r; the rig's help\rR ShowIt;Show;Shows the target.\r";
    ASSERT_TRUE(HelpDialog::LoadBytes(help.data(), static_cast<int32_t>(help.size()), "Torvane.hlp"));
  }
  void TearDown() override {
    // Not reset with the module: the next test starts with it off.
    TermWindow::ClearingEnabled = false;
    HelpDialog::Shutdown();
    HelpDialog::InitModule();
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
    ++shown_[templateId];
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
  // the events of the activation handled by the program's loop, which
  // reads the input of the Notebook's window (as a start that shows it
  // leaves it when no other window was active).
  static void NotebookForward() {
    if (ModDialogLoop::ActiveTerminal == nullptr) ModDialogLoop::ActiveTerminal = TermWindow::Terminal;
    Pick(TermWindow::Menu, "Zoom Out");
    for (int i = 0; i < 10; ++i) ModDialogLoop::DoPoll(true);
  }
  static ToolkitTypes::Rect NotebookRect() {
    return ToolkitWindows::GetWindowContentRect(ToolkitWindows::FrontWindow());
  }

  static constexpr int16_t kFind = 155, kReplace = 154, kReplaceQuestion = 3912;
  std::deque<Answering> answers_;
  std::map<int16_t, int32_t> shown_;  // the dialogs shown, by template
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
// text, and "Find Same" the second recording's; searched backward from
// there, the first recording's again. "Replace..." replacing all of "Step" by "Ramp"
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
      {"Find Same", {}, series[1], 1},
      {"backward", {kFind, {{7, "Execute Series"}}, {4, 1}}, series[0], 1},
  };
  for (const auto& f : finds) {
    SCOPED_TRACE(f.what);
    if (f.answer.clicks.empty()) {
      Pick(ModMenus::EditMenu, "Find Same");  // the text found last, once more
    } else {
      answers_.push_back(f.answer);
      Pick(ModMenus::EditMenu, "Find...");
    }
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

// The text-search model of the Notebook's lines (1-based lines and
// columns): the next occurrence of `what` after the cursor (from one
// character after it, then in the later lines) and the previous one (in
// the part of the cursor's line before it, then the earlier lines, the
// last in a line); {0, 0} when there is none.
struct Place {
  int32_t line = 0, column = 0;
  bool operator==(const Place&) const = default;
};
Place NextAfter(const std::vector<std::string>& lines, Place from, const std::string& what) {
  for (int32_t l = from.line; l <= static_cast<int32_t>(lines.size()); ++l) {
    const size_t at = lines[l - 1].find(what, l == from.line ? static_cast<size_t>(from.column) : 0);
    if (at != std::string::npos) return {l, static_cast<int32_t>(at) + 1};
  }
  return {};
}
Place PreviousBefore(const std::vector<std::string>& lines, Place from, const std::string& what) {
  for (int32_t l = from.line; l >= 1; --l) {
    const std::string& text = lines[l - 1];
    if (l == from.line && from.column < 2) continue;
    const size_t at = l == from.line ? text.rfind(what, static_cast<size_t>(from.column - 2)) : text.rfind(what);
    if (at != std::string::npos && (l != from.line || static_cast<int32_t>(at) + 1 < from.column))
      return {l, static_cast<int32_t>(at) + 1};
  }
  return {};
}

// Edit > Find Selection and Replace Same on the Notebook after two
// recordings, the text selected with the mouse (a click, then a
// shift-click at the selection's other end). "Find Selection..." searches
// for the selected text: forward from the selection's end, with shift held
// backward from its start; without a selection it says "No select active "
// (and Replace Same without a search text "No search string"). Copy of a selected word makes it the
// replacement: the first Replace Same only moves to the next occurrence of
// the search text; the next replaces it there and moves on to the next
// occurrence; with shift held it replaces the occurrence at the cursor
// and goes back to the one before. The saved Notebook shows exactly the
// two replacements.
TEST_F(NotebookMenusRig, FindSelectionAndReplaceSameOnTheNotebook) {
  Record(1);
  Record(1);
  NotebookForward();
  std::vector<std::string> lines = Saved("before.txt");
  std::vector<int32_t> series;  // lines (from 1) "Execute Series: Step"
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "Execute Series: Step") series.push_back(static_cast<int32_t>(i + 1));
  ASSERT_EQ(series.size(), 2u) << ::testing::PrintToString(lines);
  // Where "Series" and "Step" stand in those lines.
  const int32_t word = 9, step = 17;

  // A click on the Notebook's text at a line and column, a second after
  // the input before it; handled as the program's loop handles it.
  const auto click = [](int32_t line, int32_t column, uint16_t modifiers) {
    ANSITerm::Terminal* term = TermWindow::Terminal;
    int32_t rows = 0, columns = 0;
    ANSITerm::GetSize(term, rows, columns);
    const int32_t row = line - EditState::FirstLine + 1;
    ASSERT_GE(row, 1);
    ASSERT_LE(row, rows) << "the line is shown";
    const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(term->window);
    const ToolkitTypes::Point p{
        static_cast<int16_t>(content.top + term->top + (row - 1) * term->lineHeight + term->lineHeight / 2),
        static_cast<int16_t>(content.left + term->left + (column - 1 - EditState::FirstColumn) * term->charWidth +
                             term->charWidth / 2)};
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(p, modifiers);
    for (int i = 0; i < 10; ++i) ModDialogLoop::DoPoll(true);
  };
  const auto select = [&](int32_t line, int32_t from, int32_t to) {
    click(line, from, 0);
    click(line, to, ToolkitTypes::shiftKey);
    ASSERT_TRUE(EditState::SelectActive);
  };
  const auto cursor = [] { return Place{EditState::CursorLine, EditState::CursorColumn}; };

  {
    SCOPED_TRACE("nothing to search for");
    ASSERT_STREQ(EditState::SearchString, "") << "nothing searched for yet";
    click(series[0], 1, 0);
    Pick(ModMenus::EditMenu, "Replace Same");
    EXPECT_STREQ(EditState::MessageText, "No search string");
    Pick(ModMenus::EditMenu, "Find Selection...");
    EXPECT_STREQ(EditState::MessageText, "No select active ");
    EXPECT_EQ(cursor(), (Place{series[0], 1}));
    EXPECT_STREQ(EditState::SearchString, "");
  }
  {
    SCOPED_TRACE("Find Selection forward");
    select(series[0], step, step + 4);
    Pick(ModMenus::EditMenu, "Find Selection...");
    EXPECT_STREQ(EditState::SearchString, "Step");
    const Place next = NextAfter(lines, {series[0], step + 4}, "Step");
    ASSERT_NE(next, Place{});
    EXPECT_EQ(cursor(), next);
  }
  {
    SCOPED_TRACE("Find Selection backward");
    select(series[1], word, word + 6);
    Pick(ModMenus::EditMenu, "Find Selection...", ToolkitTypes::shiftKey);
    EXPECT_STREQ(EditState::SearchString, "Series");
    const Place previous = PreviousBefore(lines, {series[1], word}, "Series");
    ASSERT_NE(previous, Place{});
    EXPECT_EQ(cursor(), previous);
  }

  // "Series" copied, "Step" searched for again.
  select(series[0], step, step + 4);
  Pick(ModMenus::EditMenu, "Find Selection...");
  select(series[0], word, word + 6);
  Pick(ModMenus::EditMenu, "Copy");
  std::string clip;
  ASSERT_TRUE(ToolkitClipboard::GetText(clip));
  EXPECT_EQ(clip, "Series");
  click(series[0], 1, 0);
  ASSERT_EQ(cursor(), (Place{series[0], 1}));

  Pick(ModMenus::EditMenu, "Replace Same");
  EXPECT_EQ(cursor(), (Place{series[0], step})) << "only moved to the occurrence";
  EXPECT_EQ(Saved("moved.txt"), lines);
  Pick(ModMenus::EditMenu, "Replace Same");
  lines[series[0] - 1].replace(step - 1, 4, "Series");
  const Place after = NextAfter(lines, {series[0], step + 6 - 1}, "Step");
  ASSERT_NE(after, Place{});
  EXPECT_EQ(cursor(), after) << "on to the next occurrence";
  Pick(ModMenus::EditMenu, "Replace Same", ToolkitTypes::shiftKey);
  lines[after.line - 1].replace(after.column - 1, 4, "Series");
  EXPECT_EQ(cursor(), PreviousBefore(lines, after, "Step")) << "back to the occurrence before";
  EXPECT_EQ(Saved("replaced.txt"), lines);
}

// The Help menu after a recording. "List Keys" lists the shortcut keys in
// the Notebook in the macro-file form: a line break, "MACRO-FILE" with the
// macro version, the menus' keys (the Edit menu's standard keys as comment
// lines) and a header line for each window of the program; "Save Keys"
// writes the same lines to the key file in the configured common folder,
// and a second save moves the first file aside as ".k00". "Show Keys"
// draws the keys over the windows' items ("Done" of Trace Properties) and
// "Hide Keys" draws the windows without them.
// "List All Macro Items" lists the menus' items and the windows' macro
// items. "Show Tooltips" on, the mouse resting on an item with a tip in
// the help file shows the tip; off, the tip goes.
TEST_F(NotebookMenusRig, HelpMenuKeysMacroItemsAndTooltips) {
  Record(1);
  // The configured common folder: the test's.
  struct Restore {
    std::string saved = Strings::ToStd(Setup::Settings.CommonPath);
    ~Restore() { Strings::AssignStd(Setup::Settings.CommonPath, saved); }
  } restore;
  Strings::AssignStd(Setup::Settings.CommonPath, P(""));
  // The Trace Properties window open in front: its "Done" has the Return key.
  Pick(MainMenus::DisplayMenu, "Trace Properties");
  ASSERT_TRUE(TraceProperty::Dialog.open && TraceProperty::Dialog.visible);

  NotebookCapture::ClearLines();
  Pick(ModMenus::HelpMenu, "List Keys");
  const std::vector<std::string> listed = NotebookLines();
  ASSERT_GT(listed.size(), 4u);
  EXPECT_EQ(listed[0], "") << "a line break first";
  EXPECT_EQ(listed[1], "MACRO-FILE " + std::to_string(MacrosTools::MacrosVersion));
  EXPECT_EQ(listed[2], "");
  EXPECT_EQ(listed[3], "; MACRO-FILE -> Menu Keys");
  const auto has = [&](const std::string& line) { return std::find(listed.begin(), listed.end(), line) != listed.end(); };
  EXPECT_TRUE(has("  @  File          \"Quit\"                   Key \"Q\""));
  EXPECT_TRUE(has(";     the standard keys should not be changed:"));
  EXPECT_TRUE(has("; @  Edit          \"Copy\"                   Key \"C\"")) << "a comment line";
  EXPECT_TRUE(has("; TrProperties -> TrProperties"));
  EXPECT_TRUE(has("  TrProperties  Done                    Key RETURN any"));
  EXPECT_TRUE(has("; R -> Replay")) << "the Replay window, by its macro name";

  // The key file: the listing without its first line break.
  const std::string key = Strings::ToStd(StimBase::ProgramName) + ".key";
  const std::string aside = Strings::ToStd(StimBase::ProgramName) + ".k00";
  const std::vector<std::string> file(listed.begin() + 1, listed.end());
  Pick(ModMenus::HelpMenu, "Save Keys");
  EXPECT_EQ(FileLines(key), file);
  EXPECT_FALSE(std::filesystem::exists(P(aside)));
  Put(key, "an older key file\n");
  Pick(ModMenus::HelpMenu, "Save Keys");
  EXPECT_EQ(FileLines(key), file);
  EXPECT_EQ(FileLines(aside), std::vector<std::string>{"an older key file"}) << "moved aside";

  // Show Keys draws over "Done"; Hide Keys draws the window as it was.
  const auto done = [] {
    const ToolkitTypes::Rect r = DialogTypes::ItemOf(TraceProperty::Dialog, 1)->rect;
    const auto port = ToolkitWindows::GetWindowPort(TraceProperty::Dialog.macWindow);
    std::vector<uint32_t> pixels;
    for (int32_t v = r.top - 2; v < r.bottom + 2; ++v)
      for (int32_t h = r.left - 2; h < r.right + 2; ++h)
        pixels.push_back(ToolkitDraw::GetPixel32(port, static_cast<int16_t>(h), static_cast<int16_t>(v)));
    return pixels;
  };
  Pick(ModMenus::HelpMenu, "Hide Keys");  // every window drawn, without keys
  const std::vector<uint32_t> plain = done();
  Pick(ModMenus::HelpMenu, "Show Keys");
  EXPECT_NE(done(), plain) << "the key drawn over the button";
  Pick(ModMenus::HelpMenu, "Hide Keys");
  EXPECT_EQ(done(), plain);

  NotebookCapture::ClearLines();
  Pick(ModMenus::HelpMenu, "List All Macro Items");
  const std::vector<std::string> items = NotebookLines();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0], ";    MENU items:");
  const auto dialogs = std::find(items.begin(), items.end(), ";    DIALOG macro items:");
  ASSERT_NE(dialogs, items.end());
  EXPECT_NE(std::find(items.begin(), dialogs, "  @  Notebook      \"Auto Store\""), dialogs);
  EXPECT_TRUE(std::any_of(dialogs, items.end(), [](const std::string& l) { return l.find("TrProperties") != std::string::npos; }));

  // Tool tips, with the help file loaded: on, the mouse resting on the
  // Replay window's "Show" shows its tip; off, the tip goes.
  const int32_t tips = menutest::Item(ModMenus::HelpMenu, "Show Tooltips");
  ASSERT_TRUE(ModMenus::GetItemEnabled(ModMenus::HelpMenu, tips));
  Pick(ModMenus::HelpMenu, "Show Tooltips");
  EXPECT_TRUE(HelpDialog::DoShow());
  EXPECT_TRUE(ModMenus::GetItemChecked(ModMenus::HelpMenu, tips));
  // The program's own event filter, which hands every event to the help.
  struct ProgramFilter {
    DialogTypes::EventFilterProc saved = ModDialogTools::UserEventFilter;
    ProgramFilter() { ModDialogTools::UserEventFilter = &Torvane::MainEventFilter; }
    ~ProgramFilter() { ModDialogTools::UserEventFilter = saved; }
  } filter;
  // The Replay window in front and active, the mouse resting on "Show".
  EXPECT_TRUE(ModDialog::BringToFront(TreeDialog::Dialog));
  ModDialogLoop::ActiveTerminal = TreeDialog::Dialog.terminal;
  ModDialogLoop::ActiveDialogPtr = &TreeDialog::Dialog;
  const ToolkitTypes::Rect show = TreeDialog::ItemVector[TreeDialog::kShowIt]->rect;
  const ToolkitTypes::Rect content = ToolkitWindows::GetWindowContentRect(TreeDialog::Dialog.macWindow);
  const ToolkitTypes::Point over{static_cast<int16_t>(content.top + (show.top + show.bottom) / 2),
                                 static_cast<int16_t>(content.left + (show.left + show.right) / 2)};
  ToolkitEvents::PostMouseMove(over);
  for (int i = 0; i < 10; ++i) {
    ToolkitEvents::AdvanceTicks(10);
    ModDialogLoop::DoPoll(true);
  }
  EXPECT_TRUE(HelpDialog::WindowShown());
  EXPECT_EQ(HelpDialog::ShownTitle(), "Show");
  EXPECT_EQ(HelpDialog::ShownText(), "Shows the target.");
  Pick(ModMenus::HelpMenu, "Show Tooltips");
  EXPECT_FALSE(HelpDialog::DoShow());
  EXPECT_FALSE(HelpDialog::WindowShown());
  EXPECT_FALSE(ModMenus::GetItemChecked(ModMenus::HelpMenu, tips));
}

// File > Page Setup... answered once: the print job after it does not ask
// again. File > Page Properties Notebook... answered with top and bottom
// margins of 0.4 page and 24-point text: the Notebook's 8 lines, one page
// at the default margins and size, print on US Letter pages (792 points
// high) on as many pages as the text layout gives: the lines per page are
// the page height inside the margins divided by the line height, less
// one, for a line height twice that of a 12-point font.
TEST_F(NotebookMenusRig, PageSetupAndNotebookPageProperties) {
  Put("lines.txt", "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\n");
  PickChoosing("Merge...", "lines.txt");
  const int32_t lines = TermWindow::GetLength();
  ASSERT_GE(lines, 8);
  ASSERT_LE(lines, 12);
  answers_.push_back({3910, {{4, "144"}}, {1}});
  Pick(ModMenus::FileMenu, "Page Setup...");
  EXPECT_TRUE(answers_.empty());
  answers_.push_back({2003, {{7, "24"}, {16, "0.4"}, {18, "0.4"}}, {1}});
  Pick(ModMenus::FileMenu, "Page Properties Notebook...");
  EXPECT_TRUE(answers_.empty());
  EXPECT_DOUBLE_EQ(Printer::Defaults.TopMargin, 0.4);
  EXPECT_DOUBLE_EQ(Printer::Defaults.BottomMargin, 0.4);
  EXPECT_EQ(Printer::Defaults.TextSize, 24);

  Pick(TermWindow::Menu, "Print...");
  const std::string pdf = Get("notebook.pdf");
  int32_t printed = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
    printed += pdf.compare(at, 12, "/Type /Pages") != 0;
  // The pages for a line height of lh points.
  const auto pages = [&](double top, double bottom, int32_t lh) {
    const int32_t h = 792;
    const int32_t height = h - static_cast<int32_t>(top * h) - static_cast<int32_t>(bottom * h);
    const int32_t perPage = height / lh - 1;
    return (lines + perPage - 1) / perPage;
  };
  ASSERT_EQ(pages(0.05, 0.05, 16), 1);
  bool fits = false;
  for (int32_t lh = 20; lh <= 34 && !fits; ++lh) fits = pages(0.4, 0.4, lh) == printed;
  EXPECT_TRUE(fits) << printed << " pages";
  EXPECT_GT(printed, pages(0.4, 0.4, 16)) << "more than at 12 points";
  EXPECT_EQ(shown_[3910], 1) << "the page setup is asked for once";
  EXPECT_EQ(shown_[3911], 1);
}

// Notebook > Save As... writes a text file for people: units such as "°"
// and "Ω" (the program's own bytes 0xA1 and 0xBD) arrive in UTF-8 (C2 B0
// and CE A9). Merge... reads that file back into the same characters; a
// Notebook file in the program's own bytes, as earlier builds saved it,
// merges as it is.
TEST_F(NotebookMenusRig, SaveAsWritesUtf8AndMergeReadsItBack) {
  const std::string own = "Rs 5.00 M\xBD at 21.5 \xA1" "C";
  TermIO::WriteLine(Strings::CStr::Of(own));
  PickChoosing("Save As...", "units.txt");
  const std::string saved = Get("units.txt");
  EXPECT_NE(saved.find("Rs 5.00 M\xCE\xA9 at 21.5 \xC2\xB0" "C"), std::string::npos);
  for (const char c : saved) {
    EXPECT_NE(static_cast<unsigned char>(c), 0xA1u);
    EXPECT_NE(static_cast<unsigned char>(c), 0xBDu);
  }
  PickChoosing("Merge...", "units.txt");
  EXPECT_EQ(NotebookLines().back(), own);
  Put("older.txt", own + "\r");
  PickChoosing("Merge...", "older.txt");
  EXPECT_EQ(NotebookLines().back(), own);
}

// A print the user starts into a file that exists asks first: "Cancel"
// gives the print dialog back, and the printout goes to the name typed
// then; "Replace" writes over the file.
TEST_F(NotebookMenusRig, ThePrintDialogAsksBeforeItReplacesAFile) {
  TermIO::WriteLine("kept text");
  Pick(TermWindow::Menu, "Print...");
  const std::string kept = Get("notebook.pdf");
  ASSERT_FALSE(kept.empty());
  answers_.push_back({kPrintDialog, {{4, P("notebook.pdf")}}, {1}});
  answers_.push_back({kReplaceQuestion, {}, {2}});
  answers_.push_back({kPrintDialog, {{4, P("other.pdf")}}, {1}});
  Pick(TermWindow::Menu, "Print...");
  EXPECT_TRUE(answers_.empty());
  EXPECT_EQ(shown_[kReplaceQuestion], 1);
  EXPECT_EQ(Get("notebook.pdf"), kept) << "cancelled: the file stays";
  EXPECT_FALSE(Get("other.pdf").empty());

  TermIO::WriteLine("replacing text");
  answers_.push_back({kPrintDialog, {{4, P("notebook.pdf")}}, {1}});
  answers_.push_back({kReplaceQuestion, {}, {1}});
  Pick(TermWindow::Menu, "Print...");
  EXPECT_TRUE(answers_.empty());
  EXPECT_EQ(shown_[kReplaceQuestion], 2);
  if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
    const std::string text = exporttest::CommandOutput("pdftotext '" + P("notebook.pdf") + "' - 2>/dev/null");
    EXPECT_NE(text.find("replacing text"), std::string::npos) << text;
  }
}

// A partner asks twice for the Notebook's "Print..." while the alerts are
// off, the Notebook holding more text the second time: two printouts beside
// the experiment, the first named after it, the second numbered, each with
// the text of its own moment; no dialog, nothing in the current folder.
TEST_F(NotebookMenusRig, QuietPrintsOfAPartnerAreEachAPrintoutBesideTheExperiment) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
  Record(1);
  remoterig::PartnerLink partner;
  ASSERT_NO_FATAL_FAILURE(partner.StartPartnerLink(P("batch")));
  StimBase::State.ShowAlerts = false;
  const auto print = [&] {
    const remoterig::Texts answer = partner.Exchange({"Set @ Notebook: \"Print...\""});
    for (const std::string& line : answer) EXPECT_EQ(line.find("error_"), std::string::npos) << line;
  };
  TermIO::WriteLine("before the first print");
  print();
  TermIO::WriteLine("between the two prints");
  print();
  RemoteTest::StopBatchLink();
  StimBase::State.ShowAlerts = true;

  const auto text = [&](const std::string& name) {
    return exporttest::CommandOutput("pdftotext '" + P(name) + "' - 2>/dev/null");
  };
  const std::string first = text("rig.pdf"), second = text("rig-2.pdf");
  EXPECT_NE(first.find("before the first print"), std::string::npos) << first;
  EXPECT_EQ(first.find("between the two prints"), std::string::npos) << first;
  EXPECT_NE(second.find("between the two prints"), std::string::npos) << second;
  EXPECT_FALSE(std::filesystem::exists(P("rig-3.pdf")));
  EXPECT_FALSE(std::filesystem::exists("Torvane.pdf"));
  EXPECT_EQ(shown_[kPrintDialog], 0);
}

}  // namespace notebookmenusrig
