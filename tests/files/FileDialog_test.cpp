// The start-up window that asks what to do with data files.
#include "files/FileDialog.h"

#include <filesystem>
#include <string>

#include "base/IOBase.h"
#include "config/Setup.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "records/TreeTools.h"
#include "shell/ControlDialog.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogIcons.h"

namespace {

using namespace DialogTypes;

// Drives the start-up file window through its public calls and checks the layout it builds, the
// files it opens and the window left in front. Each test calls FileDialog::Initialize, then acts
// either by Key, which hands a character straight to the dialog's event handler, or by
// ModDialog::Execute with an item number. The settings, StimBase and the dialog record are
// program-wide, so SetUp puts them into a known state before each test and TearDown closes
// whatever a test opened.
class FileDialogTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    FileIO::ModuleInit();
    FileDialog::ModuleInit();
    FileDialog::InitModule();
    IOBase::Initialize();
    dir_ = frametest::TempFolder() + "/filedialog";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The whole record is replaced first, so an AutoName or NameDescr from an earlier test cannot
    // leak in; the assignments below must follow it or they would be wiped.
    Setup::Settings = Setup::SettingsRecord{};
    Setup::Settings.DialogFontSize = 12;
    // The trailing slash makes this a folder without a file name; an automatically named file
    // lands in it.
    Strings::AssignStd(Setup::Settings.DataFile, dir_ + "/");
    StimBase::AmplOnly = false;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    StimBase::State.ShowAlerts = true;
    StimBase::State.Acquiring = false;
    StimBase::State.ActionRunning = false;
  }
  void TearDown() override {
    FileIO::CloseFiles(false);
    TreeTools::DeleteTrees(StimBase::State.DataFile);
    FileDialog::Shutdown();
    // SetUp sets this too, but the edition test leaves the analysis kind behind, and tests of
    // other fixtures in the same run would inherit it.
    StimBase::ProgramKind = StimBase::KindAcquisition;
    std::filesystem::remove_all(dir_);
    FrameworkFixture::TearDown();
  }
  // Item numbers index the dialog's items directly, and the reference is valid only while the
  // dialog has been built by Initialize.
  static DialogItem& Item(int i) { return *FileDialog::Dialog.items[i]; }
  static void Key(char c) {
    uint8_t code = KeyCharacter, character = static_cast<uint8_t>(c), modifiers = 0;
    FileDialog::EventNotProcessed(code, character, modifiers);
  }
  std::string dir_;
};

TEST_F(FileDialogTest, RowsButtonsAndTheirKeys) {
  ASSERT_TRUE(FileDialog::Initialize());
  EXPECT_EQ(FileDialog::DWidth, 246);
  EXPECT_STREQ(FileDialog::Dialog.idName, "GetFile");
  EXPECT_STREQ(Item(1).text, "Open Data File");
  struct Row {
    int button;
    const char* name;
    const char* description;
    char key;
    int bottom;
  };
  // Button bottoms step by 34 from 68: 68, 102, 136, 170. Item numbers do not follow this order,
  // since Quit is item 2 but stands third.
  const Row rows[] = {{4, "Modify", "Modify an existing file", 'M', 68},
                      {6, "Read", "Read and display old file", 'R', 102},
                      {2, "Quit", "Quit without change", 'Q', 136},
                      {8, "Create", "Create a new file", 'C', 170}};
  for (const Row& r : rows) {
    EXPECT_STREQ(Item(r.button).text, r.name);
    EXPECT_STREQ(Item(r.button + 1).text, r.description);
    // A button's description is the item right after it, named after the button plus "H": item 4
    // is "Modify", item 5 "ModifyH".
    EXPECT_EQ(std::string(Item(r.button + 1).name), std::string(r.name) + "H");
    EXPECT_EQ(Item(r.button).keyChar, r.key) << r.name;
    // Buttons start 70 from the right edge, here at 176; the descriptions are 82 narrower than the
    // window, so 164 wide.
    EXPECT_EQ(Item(r.button).rect.left, 246 - 70) << r.name;
    EXPECT_EQ(Item(r.button).rect.bottom, r.bottom) << r.name;
    EXPECT_EQ(Item(r.button + 1).rect.right - Item(r.button + 1).rect.left, 246 - 82) << r.name;
  }
  EXPECT_EQ(Item(8).drawProc, &ModDialogIcons::FrameDefaultButton);
  EXPECT_EQ(Item(6).drawProc, &ModDialogIcons::FrameButton);
}

TEST_F(FileDialogTest, ReturnCreatesANewFileQuitAndEscapeOnlyClose) {
  // Quit and Escape hide the window and leave the program without a file.
  for (const bool escape : {false, true}) {
    // Each pass closes the window, so it has to be brought up again for the next one.
    ASSERT_TRUE(FileDialog::Initialize());
    ASSERT_TRUE(FileDialog::Dialog.visible);
    if (escape) {
      Key(27);
    } else {
      ModDialog::Execute(FileDialog::Dialog, 2);
    }
    EXPECT_FALSE(FileDialog::Dialog.visible);
    EXPECT_FALSE(StimBase::State.DataFile.DataFileRec.isOpen);
  }
  // Return: the default button "Create" names the file automatically.
  Setup::Settings.AutoName = true;
  // The bracketed term is a counter written with three digits: "exp[001]" in an empty folder gives
  // "exp001", and the extension ".dat" is added.
  Strings::Assign(Setup::Settings.NameDescr, "exp[001]");
  ASSERT_TRUE(FileDialog::Initialize());
  Key(13);
  EXPECT_FALSE(FileDialog::Dialog.visible);
  ASSERT_TRUE(StimBase::State.DataFile.DataFileRec.isOpen);
  EXPECT_EQ(Strings::ToStd(StimBase::State.DataFile.DataFileName), dir_ + "/exp001.dat");
  EXPECT_TRUE(StimBase::State.DataFile.Writable);
}

// Whichever button closes the window, the Control window, when there is
// one, comes to the front.
TEST_F(FileDialogTest, ClosingBringsTheControlWindowToTheFront) {
  Setup::Settings.CtrlWidth = 640;
  Setup::Settings.CtrlTop = 60;
  ASSERT_TRUE(ControlDialog::Initialize());
  for (const bool escape : {false, true}) {
    ASSERT_TRUE(FileDialog::Initialize());
    DialogRecord* front = nullptr;
    ASSERT_TRUE(ModDialog::FrontDialog(front));
    // Without this check the test could pass with the Control window in front all along.
    ASSERT_EQ(front, &FileDialog::Dialog);
    if (escape) {
      Key(27);
    } else {
      ModDialog::Execute(FileDialog::Dialog, 2);
    }
    ASSERT_TRUE(ModDialog::FrontDialog(front)) << escape;
    EXPECT_EQ(front, &ControlDialog::Dialog) << escape;
  }
  // TearDown shuts down only the file window, so the Control window opened here must be closed by
  // the test itself.
  ControlDialog::Shutdown();
}

TEST_F(FileDialogTest, EditionsAndTheAmplifierOnlyProgram) {
  StimBase::AmplOnly = true;
  // In the amplifier-only program Initialize reports false, so callers cannot count on a window
  // being there.
  EXPECT_FALSE(FileDialog::Initialize());
  StimBase::AmplOnly = false;
  StimBase::ProgramKind = StimBase::KindAnalysis;
  ASSERT_TRUE(FileDialog::Initialize());
  EXPECT_EQ(FileDialog::DWidth, 286);
  EXPECT_STREQ(Item(1).text, "Open Files");
  EXPECT_STREQ(Item(8).text, "Analysis");
  EXPECT_STREQ(Item(9).text, "Create or modify analysis file only");
  EXPECT_EQ(Item(8).keyChar, 'A');
  // The buttons keep their distance of 70 from the right edge in the wider window: 286 - 70 = 216
  // instead of 176.
  EXPECT_EQ(Item(8).rect.left, 286 - 70);
}

}  // namespace
