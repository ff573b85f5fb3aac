// The amplifier menu of the configured amplifier and the Amplifier window's
// hooks, on the headless backend; the small dialogs answered by a script.
#include "amplifier/control/AmplMenus.h"

#include <deque>
#include <map>
#include <string>

#include "amplifier/control/AmplEvents.h"
#include "ui/dialogs/ModDialog.h"
#include "amplifier/others/SivrAlert.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "records/StimBase.h"
#include "remote/TvnComm.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9core/Qor9Menus.h"
#include "config/Setup.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "records/StimBase.h"
#include "amplifier/q9window/BravikQor9.h"
#include "amplifier/q9calibration/Q9CalibMenu.h"
#include "shell/ControlDialog.h"
#include "tests/amplifier/q9core/DialogAnswers.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/windows/ModMenus.h"
#include "amplifier/others/SivrDialog.h"

namespace {

namespace TD = ToolkitDialogs;

using dialoganswers::gAnswers;
using dialoganswers::Respond;

class AmplMenusTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    AmplMenus::ModuleInit();
    AmplEvents::ModuleInit();
    AmplMenus::Shutdown();  // no amplifier menu yet, whatever an earlier test installed
    // The calibration submenu went with the amplifier menu it hung on; forget
    // its handle, which a new menu may be given.
    Q9CalibMenu::InitModule();
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    savedAmplOnly = StimBase::AmplOnly;
    Q9Base::InitModule();
    Qor9Base::InitModule();
    Q9Scale::LoadDefaults();
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
    Q9Base::AmplKind = Q9Types::kModel9;
    Q9Base::ADBoard = 1;
    Q9Base::Q9Boards = 1;
    Strings::Assign(Q9Base::Title, "QOR9");
    AmplSettings::ActiveAmpl = 4;
    Amplifier::ActiveAmplToAmplKind();
    Setup::Settings.ADBoard = 1;
    StimBase::State.AnalysisEdition = false;
    StimBase::State.TestDovurState = 0;
    BravikQor9::WindowExists = false;
    gAnswers.clear();
    TD::SetResponder(&Respond, nullptr);
  }
  void TearDown() override {
    AmplMenus::Shutdown();
    Q9CalibMenu::InitModule();
    TD::SetResponder(nullptr, nullptr);
    InputDialog::Shutdown();
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    StimBase::AmplOnly = savedAmplOnly;
    Amplifier::AmplifierKind = Amplifier::kQor9;
    FrameworkFixture::TearDown();
  }
  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
  bool savedAmplOnly = false;
  Q9Types::Q9StateRecord& s = Q9Types::State;
};

// The edition decides between batch control and the interval entries; the
// "Initialize" entry needs an interface; the facade's procedures replace the
// core menu's own ones.
TEST_F(AmplMenusTest, TheModel9MenuByEditionAndInterface) {
  struct Case {
    const char* what;
    bool amplOnly;
    uint8_t adBoard;
    bool batch, intervals, initialize;
  } cases[] = {
      {"amplifier-only edition", true, 1, true, false, true},
      {"full edition", false, 1, false, true, true},
      {"no interface", false, 4, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StimBase::AmplOnly = c.amplOnly;
    Setup::Settings.ADBoard = c.adBoard;
    AmplMenus::InstallMenu();
    ASSERT_NE(Qor9Menus::Qor9Menu, 0);
    EXPECT_EQ(Qor9Menus::iBatchControl != 0, c.batch);
    EXPECT_EQ(Qor9Menus::iDovurInterval != 0, c.intervals);
    EXPECT_EQ(Qor9Menus::iRmembDelay != 0, c.intervals);
    EXPECT_EQ(Qor9Menus::iSearchDelay != 0, c.intervals);
    EXPECT_EQ(Qor9Menus::iInitQor9 != 0, c.initialize);
    if (c.initialize) {
      char text[80] = {};
      ModMenus::GetItemText(Qor9Menus::Qor9Menu, Qor9Menus::iInitQor9, text);
      EXPECT_STREQ(text, "Initialize QOR9");
      EXPECT_TRUE(ModMenus::GetItemEnabled(Qor9Menus::Qor9Menu, Qor9Menus::iInitQor9));
    }
    if (c.batch) {
      Setup::Settings.BatchCommKind = 0;
      ModMenus::ExecuteMenuProc(Qor9Menus::Qor9Menu, Qor9Menus::iBatchControl);
      EXPECT_EQ(Setup::Settings.BatchCommKind, 1);
      EXPECT_TRUE(StimBase::State.RemoteActive);  // the link was switched on
      EXPECT_TRUE(Qor9Base::BatchControlEnabled);
      EXPECT_TRUE(ModMenus::GetItemChecked(Qor9Menus::Qor9Menu, Qor9Menus::iBatchControl));
      ModMenus::ExecuteMenuProc(Qor9Menus::Qor9Menu, Qor9Menus::iBatchControl);
      EXPECT_EQ(Setup::Settings.BatchCommKind, 0);
      EXPECT_FALSE(ModMenus::GetItemChecked(Qor9Menus::Qor9Menu, Qor9Menus::iBatchControl));
      TvnComm::Close();
    }
    if (c.intervals) {
      gAnswers = {{{{4, "-1"}}, 1}};
      ModMenus::ExecuteMenuProc(Qor9Menus::Qor9Menu, Qor9Menus::iDovurInterval);
      EXPECT_EQ(AmplSettings::Section.TestDovurInt, 0.3);
    }
    AmplMenus::Shutdown();
    EXPECT_EQ(Qor9Menus::Qor9Menu, 0);
  }
}

// The interval entries of the menu keep their interval when the user types
// a word the number reader takes but no interval can hold: "nan" would pass
// the entries' lower bounds and be kept (and the search delay sent on to
// the amplifier), "inf" or a value past the largest real would stop what
// runs at that interval for good.
TEST_F(AmplMenusTest, AnIntervalTypedAsNoFiniteNumberKeepsTheIntervalItHad) {
  StimBase::AmplOnly = false;
  AmplMenus::InstallMenu();
  ASSERT_NE(Qor9Menus::iDovurInterval, 0);
  struct Entry {
    const char* what;
    int32_t item;
    double* value;
  } entries[] = {
      {"test dovur interval", Qor9Menus::iDovurInterval, &AmplSettings::Section.TestDovurInt},
      {"monitor refresh interval", Qor9Menus::iRmembDelay, &Qor9Base::RmembDelay},
      {"search mode delay", Qor9Menus::iSearchDelay, &Q9Types::State.SearchDelay},
  };
  for (const Entry& e : entries) {
    for (const char* typed : {"nan", "inf", "-inf", "1e300T", "NaN"}) {
      SCOPED_TRACE(std::string(e.what) + ", typed " + typed);
      *e.value = 0.75;
      gAnswers = {{{{4, typed}}, 1}};
      ModMenus::ExecuteMenuProc(Qor9Menus::Qor9Menu, e.item);
      EXPECT_TRUE(gAnswers.empty()) << "the entry was asked";
      EXPECT_EQ(*e.value, 0.75);
    }
    // A number is taken, also after the refusals.
    gAnswers = {{{{4, "1.5"}}, 1}};
    ModMenus::ExecuteMenuProc(Qor9Menus::Qor9Menu, e.item);
    EXPECT_EQ(*e.value, 1.5) << e.what;
  }
}

TEST_F(AmplMenusTest, TheTwoElectrodeClampHasItsOwnMenu) {
  AmplSettings::ActiveAmpl = 0;
  Amplifier::ActiveAmplToAmplKind();
  AmplMenus::InstallMenu();
  EXPECT_EQ(Qor9Menus::Qor9Menu, 0);
  EXPECT_NE(SivrDialog::SivrMenu, 0);
  char title[32] = "";
  ModMenus::GetMenuText(SivrDialog::SivrMenu, title);
  EXPECT_STREQ(title, "Sivr90");
  AmplMenus::Update();
  AmplMenus::Shutdown();
  EXPECT_EQ(SivrDialog::SivrMenu, 0);
}

// Choosing another amplifier in the Configuration window replaces the
// amplifier menu: the old amplifier's menu goes, the new one's comes.
TEST_F(AmplMenusTest, AChangeOfAmplifierReplacesTheMenu) {
  AmplInit::OldAmpl = 4;
  AmplMenus::InstallMenu();
  ASSERT_NE(Qor9Menus::Qor9Menu, 0);
  Amplifier::ChangeAmplifier(0);  // the two-electrode clamp
  EXPECT_EQ(Qor9Menus::Qor9Menu, 0) << "the model-9/10 menu stayed";
  EXPECT_NE(SivrDialog::SivrMenu, 0);
  Amplifier::ChangeAmplifier(4);  // back to the model 9
  EXPECT_EQ(SivrDialog::SivrMenu, 0);
  EXPECT_NE(Qor9Menus::Qor9Menu, 0);
  BravikQor9::CloseWindow();
  ModDialog::Shutdown(Qor9Base::Dialog);
  SivrAlert::Shutdown();
}

// The calibration submenu goes with the amplifier menu it hangs on. Menus
// made while the two-electrode clamp runs (here two of them) may be given
// the handles the model-9 menus had; the change back must leave them, and
// its own submenus, whole.
TEST_F(AmplMenusTest, AChangeOfAmplifierLeavesTheOtherMenusWhole) {
  AmplInit::OldAmpl = 4;
  AmplMenus::InstallMenu();
  ASSERT_NE(Qor9Menus::Qor9Menu, 0);
  ASSERT_NE(Qor9Menus::CFastMenu, 0);
  ASSERT_NE(Q9CalibMenu::Menu, 0) << "no calibration submenu";
  Amplifier::ChangeAmplifier(0);  // the two-electrode clamp
  EXPECT_EQ(Q9CalibMenu::Menu, 0) << "the calibration menu's handle outlived its menu";
  int32_t buffer = 0, import = 0;
  ModMenus::CreateMenu(buffer, "Buffer");
  ModMenus::CreateMenu(import, "ImportBuffer");
  ASSERT_NE(buffer, 0);
  ASSERT_NE(import, 0);
  Amplifier::ChangeAmplifier(4);  // back to the model 9
  auto title = [](int32_t handle) {
    char text[64] = "";
    ModMenus::GetMenuText(handle, text);
    return std::string(text);
  };
  EXPECT_EQ(title(buffer), "Buffer");
  EXPECT_EQ(title(import), "ImportBuffer");
  EXPECT_EQ(title(Qor9Menus::CFastMenu), "CFastMode");
  EXPECT_EQ(title(Q9CalibMenu::Menu), "Calibrate");
  EXPECT_EQ(ModMenus::CountItems(Qor9Menus::CFastMenu), 2);
  EXPECT_TRUE(ModMenus::IsHiarchical(Qor9Menus::Qor9Menu, Qor9Menus::iCalibMenu));
  ModMenus::DeleteMenu(buffer);
  ModMenus::DeleteMenu(import);
  BravikQor9::CloseWindow();
  ModDialog::Shutdown(Qor9Base::Dialog);
  SivrAlert::Shutdown();
}

TEST_F(AmplMenusTest, BatchControlAndBackgroundToggle) {
  struct Case {
    int8_t before, first, second;
  } cases[] = {{0, 1, 0}, {1, 0, 1}, {3, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.before));
    Setup::Settings.BatchCommKind = c.before;
    AmplMenus::ToggleBatchControl();
    EXPECT_EQ(Setup::Settings.BatchCommKind, c.first);
    EXPECT_EQ(Qor9Base::BatchControlEnabled, c.first != 0);
    AmplMenus::ToggleBatchControl();
    EXPECT_EQ(Setup::Settings.BatchCommKind, c.second);
  }
  Qor9Base::BackgroundEnabled = true;
  Setup::Settings.BackgroundEnabled = true;
  AmplMenus::ToggleBackground();
  EXPECT_FALSE(Qor9Base::BackgroundEnabled);
  EXPECT_FALSE(Setup::Settings.BackgroundEnabled);
}

// Switching the extended stimulus range on takes the extended C-fast range
// along, which has no high current range: the gain steps down. Switching it
// off does not go through the C-fast range.
TEST_F(AmplMenusTest, ExtendedRangesGiveUpTheHighCurrentRange) {
  Q9Base::HardwareVersion = 1u << 12 | 1u << 14;  // extended C-fast and stimulus ranges
  Q9Panel::GetDefaultState(0, 2, 0, true, true, false);
  Q9Base::InitBoardState();
  s.VrefX2 = false;
  s.CFastHigh = false;
  s.Range = 2;
  NotebookCapture::ClearLines();
  AmplMenus::ToggleVrefX2();
  EXPECT_TRUE(s.VrefX2);
  EXPECT_TRUE(s.CFastHigh);
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "No high gain range in extended C-fast mode!");

  NotebookCapture::ClearLines();
  s.Range = 2;
  AmplMenus::ToggleVrefX2();
  EXPECT_FALSE(s.VrefX2);
  EXPECT_TRUE(NotebookCapture::Lines().empty()) << "the gain range is not checked";

  s.Range = 1;  // not the high range: nothing to give up
  AmplMenus::CheckGainRange();
  s.CFastHigh = false;
  s.VrefX2 = false;
  s.Range = 2;
  AmplMenus::CheckGainRange();
  EXPECT_TRUE(NotebookCapture::Lines().empty());
}

// A configuration applied while the menu is up: the menu shows the ranges
// it switched on.
TEST_F(AmplMenusTest, TheMenuShowsTheAppliedConfiguration) {
  Q9Base::HardwareVersion = 1u << 12 | 1u << 14;  // extended C-fast and stimulus ranges
  Q9Panel::GetDefaultState(0, 2, 0, true, true, false);
  Q9Base::InitBoardState();
  s.CFastHigh = false;
  s.VrefX2 = false;
  Setup::Settings.AmplBoards = 1;
  AmplMenus::InstallMenu();
  ASSERT_NE(Qor9Menus::iCFastRange, 0);
  EXPECT_FALSE(ModMenus::GetItemChecked(Qor9Menus::Qor9Menu, Qor9Menus::iCFastRange));
  AmplSettings::DefaultConfig = false;
  AmplSettings::Section.CFastHigh[0] = true;
  Amplifier::SetSettings();
  EXPECT_TRUE(s.CFastHigh);
  EXPECT_TRUE(ModMenus::GetItemChecked(Qor9Menus::Qor9Menu, Qor9Menus::iCFastRange));
  AmplSettings::Section.CFastHigh[0] = false;
  AmplSettings::DefaultConfig = true;
}

TEST_F(AmplMenusTest, AutoRsCompSettingsInPercentAndSeconds) {
  AmplSettings::Section.RsCompOvershoot = 0.02;
  AmplSettings::Section.RsCompBackoff = 0.02;
  Q9Base::TimeoutRsComp = 8;
  gAnswers = {{{{6, "5"}, {8, "10"}, {10, "0.2"}}, 1}};
  AmplMenus::SetAutoRsComp();
  EXPECT_DOUBLE_EQ(AmplSettings::Section.RsCompOvershoot, 0.05);
  EXPECT_DOUBLE_EQ(AmplSettings::Section.RsCompBackoff, 0.1);
  EXPECT_EQ(Q9Base::TimeoutRsComp, 1.0);
  gAnswers = {};  // cancelled
  AmplMenus::SetAutoRsComp();
  EXPECT_DOUBLE_EQ(AmplSettings::Section.RsCompOvershoot, 0.05);
  EXPECT_EQ(Q9Base::TimeoutRsComp, 1.0);
}

TEST_F(AmplMenusTest, WindowHooks) {
  // Losing the front keeps the test dovur running while the hardware may be used.
  StimBase::State.TestDovurState = 1;
  StimBase::State.HardwareAccess = true;
  AmplEvents::Deactivate();
  EXPECT_EQ(StimBase::State.TestDovurState, 1);
  StimBase::State.HardwareAccess = false;  // remote control closed the access
  AmplEvents::Deactivate();
  EXPECT_EQ(StimBase::State.TestDovurState, 0);

  // Coming to the front sets the program running, except while a protocol
  // runs or in the analysis edition.
  StimBase::State.ProgramStatus = StimBase::StatusStop;
  StimBase::State.ProtocolRunning = true;
  AmplEvents::Activate();
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusStop);
  StimBase::State.ProtocolRunning = false;
  AmplEvents::Activate();
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusRunning);
  StimBase::State.ProgramStatus = StimBase::StatusStop;
  StimBase::State.AnalysisEdition = true;
  AmplEvents::Activate();
  EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusStop);
}

}  // namespace
