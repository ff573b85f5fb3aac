// A new user's first start through the program's own start procedure (the
// configuration load, a missing settings file answered "Set Defaults", then
// the second stage's steps for the Configuration window, the template editor
// and the pool): the pool file the program reads and writes is the one the
// configuration, its window and the partners are told about, and a sequence
// changed in the editor is offered for saving at the quit and found again
// at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "config/Setup.h"
#include "config/SetupFile.h"
#include "config/SetupProcs.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupPanes.h"
#include "hooks/RemoteLink.h"
#include "records/StimBase.h"
#include "remote/TvnCommIO.h"
#include "shell/MainMenus.h"
#include "shell/Torvane.h"
#include "shell/TvnInitialize.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfPool.h"
#include "tests/stimulus/PgfEditorTestSupport.h"
#include "tests/ui/windows/DrawnTexts.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"

namespace {

using namespace pgftest;

std::vector<std::string> gAnnounced;
void Announce(Strings::CStr path, bool) { gAnnounced.push_back(Strings::ToStd(path)); }

bool Skipped() { return true; }

// What the Configuration window draws from its creation on: the window's
// step of the start builds it and begins recording its port.
ToolkitDraw::PicHandle gConfigDrawing = nullptr;
std::vector<std::string> ConfigurationTexts();
bool ConfigurationRecorded() {
  ConfigurationTexts();  // a second start records afresh
  if (!SetupDialog::Initialize()) return false;
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(SetupDialog::Dialog.macWindow));
  gConfigDrawing = ToolkitDraw::OpenPicture(ToolkitWindows::GetWindowPortBounds(SetupDialog::Dialog.macWindow));
  ToolkitDraw::SetPort(saved);
  return true;
}
// The texts the Configuration window drew since its creation; stops the
// recording.
std::vector<std::string> ConfigurationTexts() {
  if (gConfigDrawing == nullptr) return {};
  ToolkitDraw::PortRef saved = ToolkitDraw::GetPort();
  ToolkitDraw::SetPort(ToolkitWindows::GetWindowPort(SetupDialog::Dialog.macWindow));
  ToolkitDraw::ClosePicture();
  ToolkitDraw::SetPort(saved);
  std::vector<std::string> texts = DrawnTexts::OfPicture(gConfigDrawing->data);
  ToolkitDraw::KillPicture(gConfigDrawing);
  gConfigDrawing = nullptr;
  return texts;
}

class FirstStartPoolTest : public PgfEditorTest {
 protected:
  void SetUp() override {
    PgfEditorTest::SetUp();
    IOFiles::GetDirectory(Strings::Str(savedDirectory_, sizeof savedDirectory_));
    savedDefaultDir_ = Strings::ToStd(IOBase::DefaultDir);
    savedName_ = Strings::ToStd(Strings::CStr(StimBase::ProgramName));
    savedSettingsFile_ = Strings::ToStd(Strings::CStr(StimBase::SettingsFile));
    logoSuppressed_ = MacEnv::LogoSuppressed;
    MacEnv::LogoSuppressed = true;
    settings_ = P("user/settings") + "/";
    std::filesystem::create_directories(settings_);
    gAnnounced.clear();
    RemoteLink::Procs procs{};
    procs.FileOpened = &Announce;
    RemoteLink::SetProcs(procs);
  }
  void TearDown() override {
    ConfigurationTexts();
    TvnCommIO::InstallRemoteLink();  // remote control's own procedures, for the tests after this one
    SetupDialog::Shutdown();
    TvnInitialize::ResetSteps();
    MacEnv::LogoSuppressed = logoSuppressed_;
    Strings::AssignStd(StimBase::ProgramName, savedName_);
    Strings::AssignStd(StimBase::SettingsFile, savedSettingsFile_);
    Strings::AssignStd(IOBase::DefaultDir, savedDefaultDir_);
    EXPECT_TRUE(IOFiles::SetDirectory(Strings::CStr(savedDirectory_, sizeof savedDirectory_)));
    PgfBase::LoadStartupPgf = true;
    PgfEditorTest::TearDown();
  }

  // A start of the edition as the program makes it, with nothing loaded
  // before: the configuration (a missing settings file answered "Set
  // Defaults"), the start-up dialog's Continue without hardware, then the
  // second stage with its steps for the configuration, the Configuration
  // window, the template editor and the pool; the other steps do nothing.
  void Start(uint8_t kind, const char* name) {
    PgfDialog::Shutdown();
    SetupDialog::Shutdown();
    PgfPool::Shutdown();
    PgfBase::LoadStartupPgf = true;
    PgfBase::CheckingEnabled = true;  // as the program starts
    StimBase::State.PoolModified = false;
    StimBase::State.PoolReadOnly = false;
    StimBase::ProgramKind = kind;
    StimBase::AmplOnly = false;
    Strings::Assign(StimBase::ProgramName, Strings::CStr::Z(name));
    Strings::AssignStd(IOBase::DefaultDir, settings_);
    ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(settings_)));
    Strings::AssignStd(StimBase::SettingsFile, settings_ + name + ".set");
    SetupProcs::InitVariables();
    SetupProcs::InitSettings(false);
    if (!std::filesystem::exists(settings_ + name + ".set")) Alert::QueueAnswers({3});  // Set Defaults
    bool startDialog = false;
    ASSERT_TRUE(Torvane::Initialize(startDialog));
    Setup::Settings.DialogFontSize = 9;
    Setup::Settings.PgfShow = true;
    Setup::Settings.PgfLeft = 100;
    Setup::Settings.PgfTop = 60;
    if (Setup::Settings.ActiveAmpl == SetupFile::NoAmplifier) Setup::Settings.ActiveAmpl = 1;
    StimBase::State.HardwareOff = true;
    TvnInitialize::ResetSteps();
    for (int32_t n = 1; n <= TvnInitialize::kSteps; ++n) {
      if (n != 1 && n != 11 && n != 19 && n != 20) TvnInitialize::Steps[n] = &Skipped;
    }
    TvnInitialize::Steps[11] = &ConfigurationRecorded;
    ASSERT_TRUE(TvnInitialize::Initialize(true));
    ASSERT_TRUE(PgfDialog::Dialog.open);
    EXPECT_TRUE(ModDialog::BringToFront(PgfDialog::Dialog));
    ModDialogLoop::ActiveTerminal = PgfDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &PgfDialog::Dialog;
    ModDialog::DialogPtr = &PgfDialog::Dialog;
  }

  // The key "PgfFile" of the stored settings file, without its quotes.
  std::string StoredPgfKey(const std::string& name) const {
    std::ifstream stored(settings_ + name + ".set");
    std::string line, key;
    while (std::getline(stored, line)) {
      if (line.rfind("PgfFile ", 0) != 0) continue;
      const size_t open = line.find('"');
      const size_t close = line.rfind('"');
      if (open != std::string::npos && close > open) key = line.substr(open + 1, close - open - 1);
    }
    return key;
  }

  static std::string PoolFile() { return Strings::ToStd(Strings::CStr(Setup::Settings.PgfFile)); }

  std::string settings_;

 private:
  char savedDirectory_[IOBase::PathCapacity] = {};
  std::string savedDefaultDir_, savedName_, savedSettingsFile_;
  bool logoSuppressed_ = false;
};

// Torvane's first start with the ready-made pool in the settings folder's
// "Setup_Protocols": the pool is kept as DefPgf.pgf in the settings folder,
// and that one file is what the partners are told was opened, what the
// Configuration window's Files pane shows and what the stored settings name.
TEST_F(FirstStartPoolTest, TorvanesFirstStartNamesTheOnePoolFileItUses) {
  std::filesystem::create_directories(settings_ + "Setup_Protocols");
  ASSERT_TRUE(PgfPool::GenDefPool());
  Strings::Assign(Sequence(1)->EntryName, "Single");
  Strings::AssignStd(Setup::Settings.PgfFile, settings_ + "Setup_Protocols/DefPgf_Single.pgf");
  ASSERT_TRUE(PgfPool::Save());

  Start(StimBase::KindAcquisition, "Torvane");
  if (HasFatalFailure()) return;
  const std::string used = settings_ + "DefPgf.pgf";
  EXPECT_EQ(PoolFile(), used);
  EXPECT_TRUE(std::filesystem::exists(used));
  EXPECT_EQ(Names(), std::vector<std::string>{"Single"});
  EXPECT_EQ(gAnnounced, std::vector<std::string>{used});
  EXPECT_FALSE(StimBase::State.PoolReadOnly);
  // The user brings the Configuration window to the front and picks its
  // "Files" tab: the last pool name the window drew is the file in use.
  SetupDialog::Select();
  ModDialog::Execute(SetupDialog::Dialog, SetupPanes::TabItem(3));
  EXPECT_TRUE(ModDialog::BringToFront(PgfDialog::Dialog));
  std::string shown;
  for (const std::string& text : ConfigurationTexts()) {
    if (text.find("DefPgf") != std::string::npos) shown = text;
  }
  EXPECT_EQ(shown, used);

  // Exit, storing the configuration: the stored key names the same file.
  MainMenus::ResetQuitSaves();
  Setup::Settings.VerifyExit = true;
  Alert::ClearQuestions();
  Alert::QueueAnswers({1});  // "Save and Exit"
  EXPECT_TRUE(MainMenus::AskToQuit("Exit", true));
  for (const auto& q : Alert::Questions()) EXPECT_EQ(q.text.find("PGF-pool"), std::string::npos) << q.text;
  EXPECT_EQ(StoredPgfKey("Torvane"), used);
}

// Scriva's first start: the "Test" sequence changed in the template editor
// (gap free, 200 us, 9.98 s, 18 sweeps) through the editor's items with the
// events a display gives; Exit asks about the modified pool, "Save" writes
// it where the next start reads it, and the next start has the changed
// sequence.
TEST_F(FirstStartPoolTest, ScrivasQuitKeepsTheSequenceChangedOnTheFirstStart) {
  Start(StimBase::KindChart, "Scriva");
  if (HasFatalFailure()) return;
  EXPECT_FALSE(StimBase::State.PoolReadOnly);
  Click(151);
  TypeInto(143, "200u");
  TypeInto(ColumnItem(1, 3), "9.98");
  TypeInto(145, "18");
  ASSERT_TRUE(Sequence(1)->SlowSampling);
  ASSERT_EQ(Sequence(1)->NumberSweeps, 18);
  EXPECT_TRUE(StimBase::State.PoolModified);

  MainMenus::ResetQuitSaves();
  Setup::Settings.VerifyExit = true;
  const std::string pool = PoolFile();
  const size_t slash = pool.rfind('/');
  Answers({File(pool.substr(0, slash), pool.substr(slash + 1))});  // the pool's name, as the save asks
  Alert::ClearQuestions();
  Alert::QueueAnswers({2, 1});  // "Exit", then "Save" the pool
  EXPECT_TRUE(MainMenus::AskToQuit("Exit", true));
  bool asked = false;
  for (const auto& q : Alert::Questions()) asked = asked || q.text == "The PGF-pool was modified:";
  EXPECT_TRUE(asked);
  EXPECT_FALSE(StimBase::State.PoolModified);

  Start(StimBase::KindChart, "Scriva");
  if (HasFatalFailure()) return;
  StimulationRecord* s = Sequence(1);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->SlowSampling);
  EXPECT_NEAR(s->SampleInterval, 200e-6, 1e-12);
  EXPECT_EQ(s->NumberSweeps, 18);
}

}  // namespace
