// The model-9/10 amplifier menu and its dialogs on the headless backend, the
// dialogs answered by a script.
#include "amplifier/q9core/Qor9Menus.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/amplifier/q9core/DialogAnswers.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/windows/ModMenus.h"

namespace {

namespace TD = ToolkitDialogs;

using dialoganswers::Answer;
using dialoganswers::gAnswers;
using dialoganswers::gTemplates;
using dialoganswers::Respond;
using dialoganswers::Three;

// Runs the amplifier menu without a user: a test installs the menu or calls one of its procedures,
// then reads the result back from the menu items, the amplifier state and the recorded alerts.
// Dialogs take their input from the queue gAnswers through Respond, and alert questions take
// theirs from Alert::QueueAnswers, so both must be filled before the procedure is called. With
// gAnswers empty, a dialog counts as cancelled. Nearly all of this state is global to the process,
// so SetUp puts it into a known one-board model 9 and TearDown takes the responder, the menu and
// the interface choice back.
class Qor9MenusTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    Qor9Menus::ModuleInit();
    VrlBase::InitModule();  // the interface of the default unit: 4 DA, 8 AD
    // The menu names the interface in use: here the Mdk 8+8, whatever an
    // earlier test of the process left open.
    savedBoard = Vrl::ActiveBoard;
    Vrl::ActiveBoard = VrlBase::kMdk88;
    Q9Base::InitModule();
    Qor9Base::InitModule();
    Q9Scale::LoadDefaults();
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
    Q9Base::AmplKind = Q9Types::kModel9;
    Q9Base::ADBoard = 3;
    Q9Base::Q9Boards = 1;
    Strings::Assign(Q9Base::Title, "QOR9");
    // An answer left over from an earlier test would otherwise be typed into this test's first
    // dialog.
    gAnswers.clear();
    gTemplates.clear();
    TD::SetResponder(&Respond, nullptr);
    Alert::ClearQuestions();
  }
  void TearDown() override {
    Vrl::ActiveBoard = savedBoard;
    Qor9Menus::Shutdown();
    TD::SetResponder(nullptr, nullptr);
    InputDialog::Shutdown();
    FrameworkFixture::TearDown();
  }
  // Menu positions count from 1. The text is copied out of the local buffer, so the result stays
  // valid after the call.
  static std::string Item(int32_t menu, int32_t item) {
    char text[80];
    ModMenus::GetItemText(menu, item, text);
    return text;
  }
  // An alias of the global state, not a copy: what a test writes here is what the menu procedures
  // read.
  Q9Types::Q9StateRecord& s = Q9Types::State;
  VrlBase::BoardType savedBoard = VrlBase::kMdk88;
};

// The "Initialize" entry names what it starts again: the model 9/10 by its
// title; otherwise the interface (here the Mdk 8+8), with a model 800 named
// in front of it.
TEST_F(Qor9MenusTest, TheInitializeEntryNamesWhatItStartsAgain) {
  // The kind decides first, then the letter: 'T' gives the interface's name on a model 7 but the
  // title on a model 9, while on a model 8 going from 'B' to 'C' adds the QOR800.
  const struct {
    Q9Types::Q9AmplKind kind;
    char letter;
    const char* text;
  } cases[] = {
      {Q9Types::kModel7, 'T', "Initialize Mdk 8+8"},
      {Q9Types::kModel8, 'B', "Initialize Mdk 8+8"},
      {Q9Types::kModel8, 'C', "Initialize QOR800 and Mdk 8+8"},
      {Q9Types::kModel9, 'T', "Initialize QOR9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Q9Base::AmplKind = c.kind;
    Q9Base::BoardVersion = c.letter;
    Qor9Menus::Install("Amplifier", c.kind, true, true, true, true, true, true, true);
    // Position 0 stands for an entry that was not installed, so there would be no text to compare.
    ASSERT_NE(Qor9Menus::iInitQor9, 0);
    EXPECT_EQ(Item(Qor9Menus::Qor9Menu, Qor9Menus::iInitQor9), c.text);
    // Each round needs a menu built from its own kind and letter. TearDown calls this once more
    // after the last round, so it has to tolerate having no menu.
    Qor9Menus::Shutdown();
  }
}

TEST_F(Qor9MenusTest, TheMenuOfAModel9WithOneBoard) {
  Qor9Menus::Install("Amplifier", Q9Types::kModel9, true, true, true, true, true, true, true);
  const int32_t m = Qor9Menus::Qor9Menu;
  ASSERT_NE(m, 0);
  const std::vector<std::string> expected = {"Enable Batch Control",     "Enable Background",
                                             "C-fast Mode",              "Log Tracking",
                                             "Auto C-slow Settings",     "Auto Rs-Comp Settings",
                                             "Timeout Settings",         "Monitor Refresh Interval",
                                             "Search Mode Delay",        "Minimum Test Dovur Interval",
                                             "-",                        "Test and Calibrate",
                                             "Initialize QOR9",          "Join two Units",
                                             "Split joined Units",       "-"};
  // The 16 expected entries plus the version line, which is compared separately below because its
  // text is composed at run time.
  ASSERT_EQ(ModMenus::CountItems(m), 17);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Item(m, static_cast<int32_t>(i + 1)), expected[i]) << i + 1;
  char version[80];
  Qor9Menus::GetVersionInfo(version);
  EXPECT_EQ(Item(m, 17), version);
  EXPECT_EQ(std::string(version), "QOR9-T");  // the default board-version letter
  // Entries left out of the menu keep position 0, and those behind them move up; that is why
  // "Initialize QOR9" lands on 13.
  EXPECT_EQ(Qor9Menus::iCFastRange, 0);
  EXPECT_EQ(Qor9Menus::iVrefX2, 0);
  EXPECT_EQ(Qor9Menus::iInitQor9, 13);
  EXPECT_EQ(Qor9Menus::iSerialNo, 17);
  EXPECT_TRUE(ModMenus::IsHiarchical(m, 3));
  EXPECT_EQ(Item(Qor9Menus::CFastMenu, 1), "Use Lookup Table");
  EXPECT_EQ(Item(Qor9Menus::CFastMenu, 2), "Computed");

  // the C-fast method follows the submenu; the extended range forces "Computed"
  ModMenus::SelectedItem = 2;
  // The procedure takes no argument and learns the choice from ModMenus::SelectedItem, which
  // therefore has to be set before each call.
  Qor9Menus::SetComputedCFast();
  EXPECT_TRUE(Q9Base::ComputedCFast);
  EXPECT_TRUE(ModMenus::GetItemChecked(Qor9Menus::CFastMenu, 2));
  ModMenus::SelectedItem = 1;
  Qor9Menus::SetComputedCFast();
  EXPECT_FALSE(Q9Base::ComputedCFast);
  EXPECT_TRUE(ModMenus::GetItemChecked(Qor9Menus::CFastMenu, 1));
  // Set while "Use Lookup Table" is the chosen method, so the check mark has to move to "Computed"
  // without a user's choice, and both entries are locked.
  s.CFastHigh = true;
  Qor9Menus::UpdateMenu();
  EXPECT_FALSE(ModMenus::GetItemEnabled(Qor9Menus::CFastMenu, 1));
  EXPECT_FALSE(ModMenus::GetItemEnabled(Qor9Menus::CFastMenu, 2));
  EXPECT_TRUE(ModMenus::GetItemChecked(Qor9Menus::CFastMenu, 2));
  EXPECT_FALSE(ModMenus::GetItemChecked(Qor9Menus::CFastMenu, 1));

  // The starting value is read rather than assumed; the test only requires that one call inverts
  // it and that the check mark agrees.
  const bool background = Qor9Base::BackgroundEnabled;
  Qor9Menus::EnableBackground();
  EXPECT_NE(Qor9Base::BackgroundEnabled, background);
  EXPECT_EQ(ModMenus::GetItemChecked(m, Qor9Menus::iBackground), !background);
}

TEST_F(Qor9MenusTest, AModel7ShowsOnlyWhatItHas) {
  Q9Base::AmplKind = Q9Types::kModel7;
  Q9Base::ADBoard = 1;
  Qor9Menus::Install("Amplifier", Q9Types::kModel7, false, true, false, false, true, false, false);
  const int32_t m = Qor9Menus::Qor9Menu;
  EXPECT_EQ(ModMenus::CountItems(m), 1);
  EXPECT_EQ(Item(m, 1), "Monitor Refresh Interval");
  // Without the C-fast entry no submenu is created either.
  EXPECT_EQ(Qor9Menus::CFastMenu, 0);
  EXPECT_EQ(Qor9Menus::iSerialNo, 0);  // no info: not a model 9/10, an old interface, no model 800
}

TEST_F(Qor9MenusTest, AutoCSlowSettingsCheckTheirEntries) {
  s.CSlowStimVolts = 0.005;
  s.CSlowCycles = 10;
  s.TimeoutCSlow = 8;
  // 25 mV asks first (declined: the dialog comes back), then accepted
  gAnswers = {Three("25", "10", "8"), Three("25", "10", "8")};
  // One answer per pass through the dialog: 3 declines and brings the dialog back, 2 accepts the
  // same 25 mV. The field is in mV and the state in volts, hence 0.025 below.
  Alert::QueueAnswers({3, 2});
  Qor9Menus::SetAutoCSlow();
  ASSERT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(Alert::Questions()[0].text.rfind("The C-slow Peak Amplitude ( 25.00000mV )", 0), 0u) << Alert::Questions()[0].text;
  EXPECT_NE(Alert::Questions()[0].text.find("V ) is very large."), std::string::npos);
  // The default is the declining answer, so confirming without reading does not store the large
  // amplitude.
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 3);
  EXPECT_DOUBLE_EQ(s.CSlowStimVolts, 0.025);

  struct Case {
    const char* amplitude;
    const char* cycles;
    const char* timeout;
    bool stored;
    const char* message;
  } cases[] = {
      {"0.5", "10", "8", false, "must be  >=  1mV."},
      {"5", "3", "8", false, "Too few C-slow Cycles: 3."},
      {"5", "39", "8", false, "Too many C-slow Cycles: 39."},
      {"5", "4", "0.2", true, nullptr},
      {"5", "38", "8", true, nullptr},
  };
  for (const Case& c : cases) {
    // 7 mV occurs in no row, so an entry that was wrongly stored cannot pass for the untouched
    // value.
    s.CSlowStimVolts = 0.007;
    s.CSlowCycles = 10;
    Alert::ClearMessages();
    Alert::ClearQuestions();
    gAnswers = {Three(c.amplitude, c.cycles, c.timeout)};  // then the dialog comes back and is cancelled
    Alert::QueueAnswers({1});
    Qor9Menus::SetAutoCSlow();
    if (c.stored) {
      EXPECT_DOUBLE_EQ(s.CSlowStimVolts, 0.005) << c.cycles;
      EXPECT_EQ(std::to_string(s.CSlowCycles), c.cycles);
      EXPECT_GE(s.TimeoutCSlow, 1.0);
    } else {
      EXPECT_DOUBLE_EQ(s.CSlowStimVolts, 0.007) << c.amplitude << " " << c.cycles;
      EXPECT_EQ(s.CSlowCycles, 10);
      // A refusal may appear as a question or as a plain message; the last question is preferred
      // if there is one.
      std::string shown = !Alert::Questions().empty() ? Alert::Questions().back().text
                          : !Alert::Messages().empty() ? Alert::Messages().back()
                                                       : "";
      EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    }
  }
}

TEST_F(Qor9MenusTest, TimeOutsSearchDelayAndRefreshHaveTheirMinimums) {
  // The three fields are C-fast, offset and G-leak in that order, as the distinct values 3, 4 and
  // 5 show further down. Each 0.5 is raised to 1.
  gAnswers = {Three("0.5", "0.5", "0.5")};
  Qor9Menus::SetTimeouts();
  EXPECT_EQ(Q9Base::TimeoutCFast, 1.0);
  EXPECT_EQ(Q9Base::TimeoutOffset, 1.0);
  EXPECT_EQ(Q9Base::TimeoutGLeak, 1.0);
  gAnswers = {Three("3", "4", "5")};
  Qor9Menus::SetTimeouts();
  EXPECT_EQ(Q9Base::TimeoutCFast, 3.0);
  EXPECT_EQ(Q9Base::TimeoutGLeak, 5.0);
  gAnswers = {};  // cancelled: unchanged
  Qor9Menus::SetTimeouts();
  EXPECT_EQ(Q9Base::TimeoutOffset, 4.0);

  // Here a value below the minimum is replaced by the minimum, not refused: 0.1 becomes 0.3333,
  // and for the refresh interval -1 becomes 0.3, while 0.5 is kept.
  gAnswers = {{{{4, "0.1"}}, 1}};
  Qor9Menus::SetSearchDelay();
  EXPECT_DOUBLE_EQ(s.SearchDelay, 0.3333);
  gAnswers = {{{{4, "-1"}}, 1}};
  Qor9Menus::SetRmembDelay();
  EXPECT_DOUBLE_EQ(Qor9Base::RmembDelay, 0.3);
  gAnswers = {{{{4, "0.5"}}, 1}};
  Qor9Menus::SetRmembDelay();
  EXPECT_DOUBLE_EQ(Qor9Base::RmembDelay, 0.5);
}

TEST_F(Qor9MenusTest, InformationBoxAndReinitialisationQuestion) {
  Strings::Assign(Q9Base::SerialNumber, "4711");
  Strings::Assign(Q9Base::SerialNumber1, "4711");
  Q9Base::BoardVersion = 'H';
  Strings::Assign(Q9Base::DeviceNumber, "D-12");
  s.HasTrueCC = true;
  s.HasCCRange1 = true;
  s.HasHighCCRanges = true;
  s.HasCFastHigh = true;
  s.HasVrefX2 = true;
  s.HasInternalVmon = false;
  char l1[128], l2[128], l3[128], l4[128];
  Qor9Menus::HardwareOptionsLines(l1, l2, l3, l4);
  const std::string lf(Alert::LF);
  // Only the start and the serial number of this line are checked; the text between them is left
  // open.
  EXPECT_EQ(std::string(l1).rfind("QOR9, Version H, ", 0), 0u) << l1;
  EXPECT_NE(std::string(l1).find(lf + "Serial Number: 4711"), std::string::npos);
  EXPECT_EQ(std::string(l2), "Device Number: D-12" + lf + lf + "Has TRUE-CC, Slow Freq. VC");
  // Two flags give three ranges: HasCCRange1 the 1 pA/mV, HasHighCCRanges both 10 and 100 pA/mV.
  EXPECT_EQ(std::string(l3), "CC-ranges:  1pA/mV, 10pA/mV, 100pA/mV");
  EXPECT_EQ(std::string(l4), "Has extended C-fast, ext.stim.range");

  char version[80];
  Qor9Menus::GetVersionInfo(version);
  EXPECT_EQ(std::string(version), "QOR9, Serial No 4711-H");

  static int resets = 0;
  // A static can be used in the lambda without a capture, but its initialiser runs only once per
  // process, so a repeated run of the test has to clear it here.
  resets = 0;
  Qor9Base::ResetProc = [] { ++resets; };
  Alert::QueueAnswers({0});
  Qor9Menus::InitializeQor9();
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Are you sure you want to RE-INITIALIZE the QOR9 ?");
  EXPECT_EQ(resets, 0);  // No: nothing happens
  // TearDown does not restore this hook; left set, it would keep pointing at this test's counter.
  Qor9Base::ResetProc = nullptr;
}

}  // namespace
