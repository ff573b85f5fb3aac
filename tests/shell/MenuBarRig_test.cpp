// The Notebook menu picked with the mouse on the program's menu bar after
// sweeps are recorded on the simulated rig (the model-9/10 board with the
// model cell, the real sweep cycle storing into an experiment file).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/shell/MenuBarRigFixture.h"

namespace menubarrig {

class MenuBarRig : public MenuBarRigFixture {};

// After two sweeps recorded, the Notebook's lines saved with "Save As..."
// read back as the lines the recording wrote; a text file merged with
// "Merge..." follows them under its name, as the next "Save" writes them;
// "Print..." prints them into a one-page PDF; "Set Length..." takes the
// number typed and names it in the item, "Line Numbers" toggles, "Clear"
// leaves the Notebook its date line.
TEST_F(MenuBarRig, SaveMergePrintAndViewAfterARecording) {
  Record(2);
  std::vector<std::string> recorded;
  for (const auto& l : NotebookCapture::Lines()) recorded.push_back(l.text);
  ASSERT_FALSE(recorded.empty());
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), "Execute Series: Step"), recorded.end());

  PickChoosing("Save As...", "rec.txt");
  EXPECT_EQ(FileLines("rec.txt"), recorded);

  Put("extra.txt", "alpha\r\nbeta\n");
  PickChoosing("Merge...", "extra.txt");
  Pick(TermWindow::Menu, "Save");
  std::vector<std::string> merged = recorded;
  for (const char* l : {"", "Merged file: ", "alpha", "beta"}) merged.push_back(l);
  merged[recorded.size() + 1] += P("extra.txt");
  EXPECT_EQ(FileLines("rec.txt"), merged);

  Pick(TermWindow::Menu, "Print...");
  const std::string pdf = Get("notebook.pdf");
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
  size_t pages = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1)) {
    pages += pdf.compare(at, 12, "/Type /Pages") != 0;
  }
  EXPECT_EQ(pages, 1u);

  typed_.push_back("150");
  Pick(TermWindow::Menu, "Set Length... (" + std::to_string(TermWindow::GetMaxLength()) + ")");
  EXPECT_EQ(TermWindow::GetMaxLength(), 150);
  menutest::Item(TermWindow::Menu, "Set Length... (150)");
  const bool numbers = EditState::ShowLineNumbers;
  Pick(TermWindow::Menu, "Line Numbers");
  EXPECT_NE(EditState::ShowLineNumbers, numbers);
  EXPECT_NE(ModMenus::GetItemChecked(TermWindow::Menu, TermWindow::iLineNumbers), numbers);
  Pick(TermWindow::Menu, "Line Numbers");

  // Cleared: the date and time of the clearing, then an empty line.
  Pick(TermWindow::Menu, "Clear");
  Pick(TermWindow::Menu, "Save");
  const std::vector<std::string> cleared = FileLines("rec.txt");
  ASSERT_EQ(cleared.size(), 2u);
  EXPECT_EQ(cleared[0].size(), std::string("15-Dec-2026 21:33:11").size()) << cleared[0];
  EXPECT_EQ(cleared[1], "");
}

// "Auto Store" picked: the experiment's next full store (File > Update
// File) writes the Notebook beside the data file (".txt"), which it did
// not before. Picking it loads the experiment's Notebook, which a new
// experiment does not have yet: the Notebook starts again from the date
// line of a clearing, and the lines written before, which no file holds
// (Auto Store was off), follow it: they are stored too, not lost.
TEST_F(MenuBarRig, AutoStoreSavesTheNotebookWithTheExperiment) {
  Setup::Settings.NotebookAutoStore = false;
  Pick(TermWindow::Menu, "Clear");
  NotebookCapture::ClearLines();
  Record(1);
  Pick(ModMenus::FileMenu, "Update File");
  EXPECT_FALSE(std::filesystem::exists(P("rig.txt")));
  std::vector<std::string> unsaved;
  for (const auto& l : NotebookCapture::Lines()) unsaved.push_back(l.text);
  ASSERT_FALSE(unsaved.empty());
  Pick(TermWindow::Menu, "Auto Store");
  ASSERT_TRUE(Setup::Settings.NotebookAutoStore);
  NotebookCapture::ClearLines();
  Record(1);
  std::vector<std::string> recorded;
  for (const auto& l : NotebookCapture::Lines()) recorded.push_back(l.text);
  Pick(ModMenus::FileMenu, "Update File");
  std::vector<std::string> stored = FileLines("rig.txt");
  // The Notebook as the store found it: the date line of the clearing, an
  // empty line, the lines from before Auto Store, then the recording's.
  ASSERT_EQ(stored.size(), unsaved.size() + recorded.size() + 2);
  EXPECT_EQ(stored[1], "");
  EXPECT_EQ(std::vector<std::string>(stored.begin() + 2, stored.begin() + 2 + static_cast<long>(unsaved.size())),
            unsaved);
  EXPECT_EQ(std::vector<std::string>(stored.begin() + 2 + static_cast<long>(unsaved.size()), stored.end()), recorded);
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), "Execute Series: Step"), recorded.end());
}

// After a recording, with the program's windows as the start and the
// recording leave them: Help > List All Items lists every menu item as a
// macro line under ";    MENU items:" and then the windows' items; Windows
// > Close Front Window closes the window in front (the Replay window the
// recording brought forward) and the next one comes forward; Bring All to
// Front keeps the front window; Enable Icon Configuration is checked while
// on, and off again when picked again.
TEST_F(MenuBarRig, WindowsAndHelpMenusAfterARecording) {
  Record(1);
  NotebookCapture::ClearLines();
  Pick(ModMenus::HelpMenu, "List All Items");
  std::vector<std::string> listed;
  for (const auto& l : NotebookCapture::Lines()) listed.push_back(l.text);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed[0], ";    MENU items:");
  const auto has = [&](const std::string& line) { return std::find(listed.begin(), listed.end(), line) != listed.end(); };
  EXPECT_TRUE(has("  @  Notebook      \"Auto Store\""));
  EXPECT_TRUE(has("  @  Windows       \"Close Front Window\""));
  EXPECT_TRUE(has("  @  Display       \"Overlay Sweeps\""));
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const std::string& l) { return l.rfind(";    DIALOG", 0) == 0; }));

  const auto title = [](ToolkitWindows::WindowRef w) {
    char text[256] = {};
    if (w != nullptr) ToolkitWindows::GetWTitle(w, text, sizeof text);
    return std::string(text);
  };
  ToolkitWindows::WindowRef front = ToolkitWindows::FrontWindow();
  ASSERT_EQ(title(front), "Replay");
  Pick(MainMenus::MainMenu, "Close Front Window");
  EXPECT_FALSE(ToolkitWindows::IsWindowVisible(front));
  ToolkitWindows::WindowRef next = ToolkitWindows::FrontWindow();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, front);
  EXPECT_TRUE(ToolkitWindows::IsWindowVisible(next));
  Pick(MainMenus::MainMenu, "Bring All to Front");
  EXPECT_EQ(ToolkitWindows::FrontWindow(), next);

  const int32_t config = menutest::Item(MainMenus::MainMenu, "Enable Icon Configuration");
  Pick(MainMenus::MainMenu, "Enable Icon Configuration");
  EXPECT_EQ(ModDialogTools::ConfigMode, 1);
  EXPECT_TRUE(ModMenus::GetItemChecked(MainMenus::MainMenu, config));
  Pick(MainMenus::MainMenu, "Enable Icon Configuration");
  EXPECT_EQ(ModDialogTools::ConfigMode, 0);
  EXPECT_FALSE(ModMenus::GetItemChecked(MainMenus::MainMenu, config));
}

// Edit > Select All and Copy in the Notebook after a recording put the
// recording's lines on the clipboard (lines ended by returns); Edit > Clear
// removes them and "Undo Delete" brings them back, as the saved Notebook
// shows. Notebook > Zoom Out brings the Notebook forward first.
TEST_F(MenuBarRig, EditCommandsOnTheRecordingsNotebookLines) {
  Record(1);
  std::vector<std::string> recorded;
  for (const auto& l : NotebookCapture::Lines()) recorded.push_back(l.text);
  Pick(TermWindow::Menu, "Zoom Out");
  for (int i = 0; i < 10; ++i) ModDialogLoop::DoPoll(true);
  ASSERT_TRUE(ModMenus::GetItemEnabled(ModMenus::EditMenu, menutest::Item(ModMenus::EditMenu, "Select All")));
  Pick(ModMenus::EditMenu, "Select All");
  Pick(ModMenus::EditMenu, "Copy");
  std::string copied;
  ASSERT_TRUE(ToolkitClipboard::GetText(copied));
  std::string joined;
  for (size_t i = 0; i < recorded.size(); ++i) joined += (i > 0 ? "\r" : "") + recorded[i];
  EXPECT_EQ(copied, joined);
  Pick(ModMenus::EditMenu, "Clear");
  PickChoosing("Save As...", "after.txt");
  EXPECT_EQ(FileLines("after.txt"), std::vector<std::string>{""});
  Pick(ModMenus::EditMenu, "Undo Delete");
  Pick(TermWindow::Menu, "Save");
  EXPECT_EQ(FileLines("after.txt"), recorded);
}

}  // namespace menubarrig
