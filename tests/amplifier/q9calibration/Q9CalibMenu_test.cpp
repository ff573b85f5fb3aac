// The Calibrate menu: its two forms and the enabling and check marks per
// interface and board, the shared operations (the "all or active" question,
// the order of positions, names), the external corrections with their
// checks, the run-control flags at a command's start, and the protocol file
// names.
#include "amplifier/q9calibration/Q9CalibMenu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "amplifier/q9calibration/Q9AutoCal.h"
#include "amplifier/q9calibration/TestBase.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Qor9Files.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/amplifier/q9core/DialogAnswers.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/dialogs/InputDialog.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/ModMenus.h"

namespace {

int32_t gResyncs = 0;
// Handed to Install as the resync callback; the test of the two forms compares its address with
// Sync_GUI_ToAmplProc to see that Install kept the procedure it was given.
void CountResync() { ++gResyncs; }

// Sets the menu up on the board fixture. The tests steer it by writing the globals of Q9Base and
// Q9Types directly, so a value left behind would change the forms, names and questions that the
// next test sees.
class Q9CalibMenuTest : public Q9BoardFixture {
 protected:
  // The board fixture comes first and the menu modules are initialised on top of it. The title is
  // set here because the question texts are compared with it word for word.
  void SetUp() override {
    Q9BoardFixture::SetUp();
    ModMenus::ModuleInit();
    Q9CalibMenu::ModuleInit();
    Q9CalibMenu::InitModule();
    Alert::ClearQuestions();
    Alert::ClearMessages();
    gResyncs = 0;
    Strings::Assign(Q9Base::Title, "EPC10Plus");
    Q9Types::State.AmplKind = Q9Types::kModel10Plus;
  }
  void TearDown() override {
    // An empty list replaces the queued answers, so one that a test did not use up cannot answer a
    // question in the next test.
    Alert::QueueAnswers({});
    Q9CalibMenu::Shutdown();
    // Tests pretend to be units with several boards or a selector by setting these globals; they
    // go back to the values of a single board without selector before the base fixture takes its
    // own state down.
    Q9Base::IsQor9N = false;
    Q9Base::MaxSelectors = 0;
    Q9Base::Q9Boards = 1;
    Q9Base::ScaleFromDisk = false;
    Q9BoardFixture::TearDown();
  }
  // Back to board 0 for the fixture's tear-down.
  static void SetUpBoardZero() { Q9Panel::SetQ9Board(0); }
  // Items count from 1, which leaves 0 free to mean that a form has no such item.
  static bool Enabled(int32_t item) { return ModMenus::GetItemEnabled(Q9CalibMenu::Menu, item); }
  static bool Checked(int32_t item) { return ModMenus::GetItemChecked(Q9CalibMenu::Menu, item); }
  static std::string ItemText(int32_t item) {
    // Starts empty, so an item for which no text is delivered compares as an empty string and not
    // as stray memory.
    char text[256] = "";
    ModMenus::GetItemText(Q9CalibMenu::Menu, item, text);
    return text;
  }
};

TEST_F(Q9CalibMenuTest, SubmenuAndMenuBarForms) {
  Q9CalibMenu::Install(true, &CountResync, nullptr);
  EXPECT_EQ(ModMenus::CountItems(Q9CalibMenu::Menu), 10);
  EXPECT_EQ(ItemText(1), "Calibrate");
  EXPECT_EQ(ItemText(10), "Print Protocol File");
  // The short form has no such entries, and their item numbers are 0 to say so. In the long form
  // iWriteInfo becomes 18, the last item.
  EXPECT_EQ(Q9CalibMenu::iJoinUnits, 0);
  EXPECT_EQ(Q9CalibMenu::iWriteInfo, 0);
  EXPECT_EQ(Q9CalibMenu::Sync_GUI_ToAmplProc, &CountResync);
  // Installs the second form over the first without a Shutdown between. The count of 18, not 28,
  // shows that the menu is built anew and not extended.
  Q9CalibMenu::Install(false, &CountResync, &Q9CalibMenu::Mdk88_WriteFirmware);
  EXPECT_EQ(ModMenus::CountItems(Q9CalibMenu::Menu), 18);
  const std::vector<std::pair<int32_t, std::string>> items = {
      {12, "Join Units"}, {13, "Split Units"}, {14, "Upgrade FPGA"}, {15, "Upgrade Firmware"},
      {16, "Identify Amplifier Unit"}};
  for (const auto& [item, text] : items) EXPECT_EQ(ItemText(item), text);
  EXPECT_EQ(Q9CalibMenu::iWriteInfo, 18);
  // the interface is open: the version item carries the version text
  EXPECT_NE(ItemText(18), "Version Information");
}

// Each case sets the state the menu looks at, has the menu updated and compares the marks. Items 1
// to 4, 9 and 10 need only an open interface; items 6 and 7, the choice of the scale's source,
// also need a board with the EEPROM option and no active selector position.
TEST_F(Q9CalibMenuTest, EnablingAndCheckMarksFollowInterfaceAndBoard) {
  Q9CalibMenu::Install(false, &CountResync, nullptr);
  struct Case {
    const char* name;
    bool open;
    uint16_t hardware;
    int32_t selector;
    bool fromDisk;
    // The expected results: commands stands for items 1 to 4, 9 and 10, eepromItems for items 6
    // and 7, and checkDisk for the mark on item 7, with item 6 marked the opposite way.
    bool commands, eepromItems, checkDisk;
  };
  // The closed interface has to stay last: the loop shuts Vrl down for it and does not open it
  // again, so an open case placed after it would run on a closed interface. In the third and
  // fourth cases fromDisk is false and the disk item is still marked, because the EEPROM cannot be
  // chosen there.
  const Case cases[] = {
      {"EEPROM board", true, 1 << 13, 0, false, true, true, false},
      {"EEPROM board, disk chosen", true, 1 << 13, 0, true, true, true, true},
      {"no EEPROM option", true, 0, 0, false, true, false, true},
      {"selector position active", true, 1 << 13, 2, false, true, false, true},
      {"interface closed", false, 1 << 13, 0, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.open) Vrl::Shutdown();
    Q9Base::HardwareVersion = c.hardware;
    Q9Types::State.Selector = static_cast<uint8_t>(c.selector);
    Q9Base::ScaleFromDisk = c.fromDisk;
    // Writing the globals does not touch the menu by itself; this call carries them over into the
    // enabling, the marks and the version item.
    Q9CalibMenu::UpdateVersionMenu();
    for (int32_t item : {1, 2, 3, 4, 9, 10}) EXPECT_EQ(Enabled(item), c.commands) << item;
    EXPECT_EQ(Enabled(6), c.eepromItems);
    EXPECT_EQ(Enabled(7), c.eepromItems);
    // The marks are compared only while the interface is open. When it is closed, the version item
    // must have dropped the version text for its plain name.
    if (c.open) {
      EXPECT_EQ(Checked(7), c.checkDisk);
      EXPECT_EQ(Checked(6), !c.checkDisk);
    } else {
      EXPECT_EQ(ItemText(18), "Version Information");
    }
    EXPECT_EQ(Enabled(18), c.open);
    // not a Mdk 8+8: its maintenance commands stay off
    for (int32_t item : {12, 13, 14}) EXPECT_FALSE(Enabled(item)) << item;
  }
  Q9Types::State.Selector = 0;
}

TEST_F(Q9CalibMenuTest, ScaleSourceItemsSwitchAndMark) {
  // Set before Install, since items 6 and 7 are disabled on a board without the EEPROM option.
  Q9Base::HardwareVersion = 1 << 13;
  Q9CalibMenu::Install(true, &CountResync, nullptr);
  // Runs the item's command as a pick would, so the flag and the mark are both results of the
  // command: 7 selects the disk, 6 the EEPROM again.
  ModMenus::ExecuteMenuProc(Q9CalibMenu::Menu, 7);
  EXPECT_TRUE(Q9Base::ScaleFromDisk);
  EXPECT_TRUE(Checked(7));
  ModMenus::ExecuteMenuProc(Q9CalibMenu::Menu, 6);
  EXPECT_FALSE(Q9Base::ScaleFromDisk);
  EXPECT_TRUE(Checked(6));
}

TEST_F(Q9CalibMenuTest, AllOrActiveQuestionAndTheOrderOfPositions) {
  Q9CalibMenu::Install(true, &CountResync, nullptr);
  // Starts as true so that the false expected below must have been written by AllSelector.
  bool all = true;
  // a single board without selector: Yes/No and the active board only
  Alert::QueueAnswers({1});
  EXPECT_TRUE(Q9CalibMenu::AllSelector("Calibrate", "10 min", all));
  EXPECT_FALSE(all);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_NE(Alert::Questions()[0].text.find("This will take about 10 min. Do you want to proceed?"), std::string::npos);
  // rfind with position 0 matches only at the start of the text, so this tests for a prefix.
  EXPECT_EQ(Alert::Questions()[0].text.rfind("Calibrate the EPC10Plus.", 0), 0u);
  // a unit with a selector: Cancel / Active Only / All
  Q9Base::MaxSelectors = 2;
  Alert::ClearQuestions();
  Alert::QueueAnswers({3});
  // Starts on the second position to show that choosing All moves the selector back to 1, from
  // where ActivateNext steps on.
  Q9Types::State.Selector = 2;
  EXPECT_TRUE(Q9CalibMenu::AllSelector("Test", "4 min", all));
  EXPECT_TRUE(all);
  EXPECT_EQ(Q9Types::State.Selector, 1);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  const Alert::Question& q = Alert::Questions()[0];
  EXPECT_NE(q.text.find("This will take about 4 min for each probe."), std::string::npos);
  EXPECT_NE(q.text.find("Test all or the active probe only:"), std::string::npos);
  EXPECT_EQ(q.buttons[0], "Cancel");
  EXPECT_EQ(q.buttons[1], "Active Only");
  EXPECT_EQ(q.buttons[2], "All");
  // The same answer 1 that meant Yes in the two-button question is Cancel in this one, and
  // AllSelector returns false.
  Alert::QueueAnswers({1});
  EXPECT_FALSE(Q9CalibMenu::AllSelector("Test", "4 min", all));
  // positions: 1, 2 of the only board, then the end
  std::vector<int32_t> order;
  // The position is noted before each step, as a run would work on the current position first and
  // then ask for the next. ActivateNext returns false after position 2 and leaves the selector on
  // 1 again.
  do order.push_back(Q9Types::State.Selector);
  while (Q9CalibMenu::ActivateNext());
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Q9Types::State.Selector, 1);
}

// An "all" run on a three-board unit with a two-position selector: every
// position of board 0, then of board 1, then of board 2.
TEST_F(Q9CalibMenuTest, AllRunsVisitEveryPositionOfEveryBoard) {
  Q9CalibMenu::Install(true, &CountResync, nullptr);
  Q9Base::Q9Boards = 3;
  Q9Base::IsQor9N = true;
  Q9Base::MaxSelectors = 2;
  Q9Types::State.BoardCount = 3;
  Alert::QueueAnswers({3});  // All
  bool all = false;
  // The question names the unit by its title, the number of boards and the active board counted
  // from 1, so board 0 of three reads "EPC10Plus/3, 1. amplifier".
  ASSERT_TRUE(Q9CalibMenu::AllSelector("Calibrate", "10 min", all));
  ASSERT_TRUE(all);
  EXPECT_NE(Alert::Questions().back().text.find("Calibrate the EPC10Plus/3, 1. amplifier"), std::string::npos)
      << Alert::Questions().back().text;
  // Pairs of board and selector position. The position runs fastest: after (0, 2) comes (1, 1), so
  // a change of board starts again at the first position.
  std::vector<std::pair<int32_t, int32_t>> order;
  do order.emplace_back(Q9Base::ActiveBoard, Q9Types::State.Selector);
  while (Q9CalibMenu::ActivateNext());
  const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 1}, {2, 2}};
  EXPECT_EQ(order, expected);
  SetUpBoardZero();
}

TEST_F(Q9CalibMenuTest, ProtocolFileNames) {
  Strings::Assign(Q9CalibMenu::ProtocolPath, "/data/");
  struct Case {
    bool multi;
    int32_t selectors, board, position;
    const char* name;
  };
  // A unit with several boards adds "-" and the board counted from 1; a unit with a selector adds
  // "_" and the position as it stands. Board 1 at position 3 thus gives "-2_3", while a single
  // board without selector gets the bare name.
  const Case cases[] = {{false, 0, 0, 0, "/data/Selftest.txt"},
                        {true, 0, 1, 0, "/data/Selftest-2.txt"},
                        {true, 4, 1, 3, "/data/Selftest-2_3.txt"},
                        {false, 4, 0, 1, "/data/Selftest_1.txt"}};
  for (const Case& c : cases) {
    Q9Base::IsQor9N = c.multi;
    Q9Base::MaxSelectors = c.selectors;
    Q9Base::ActiveBoard = static_cast<uint8_t>(c.board);
    Q9Types::State.Selector = static_cast<uint8_t>(c.position);
    char name[256] = "";
    Q9CalibMenu::GetProtocolName(name);
    EXPECT_STREQ(name, c.name);
  }
  // Put back here because this class's TearDown resets neither the active board nor the selector.
  Q9Base::ActiveBoard = 0;
  Q9Types::State.Selector = 0;
}

// The limits themselves pass: 0.8 to 1.2 for a factor, -0.2 to 0.2 for an offset. NaN has its own
// cases because it compares false with both limits, so a check that only asks whether a value is
// too small or too large would let it through.
TEST_F(Q9CalibMenuTest, CorrectionChecksAcceptTheirLimitsOnly) {
  struct Case {
    bool (*check)(double, bool&);
    double value;
    bool passes;
  };
  const Case cases[] = {
      {&Q9CalibMenu::CheckFactor, 0.8, true},   {&Q9CalibMenu::CheckFactor, 1.2, true},
      {&Q9CalibMenu::CheckFactor, 0.79, false}, {&Q9CalibMenu::CheckFactor, std::nan(""), false},
      {&Q9CalibMenu::CheckOffset, -0.2, true},  {&Q9CalibMenu::CheckOffset, 0.2, true},
      {&Q9CalibMenu::CheckOffset, 0.21, false}, {&Q9CalibMenu::CheckOffset, std::nan(""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Alert::ClearQuestions();
    Alert::QueueAnswers({1});  // Cancel
    // Must stay false when the value passes, where no question is asked and the queued answer goes
    // unused; a refused value asks one question, and its Cancel sets it.
    bool cancel = false;
    EXPECT_EQ(c.check(c.value, cancel), c.passes);
    EXPECT_EQ(cancel, !c.passes);
    EXPECT_EQ(Alert::Questions().size(), c.passes ? 0u : 1u);
  }
}

TEST_F(Q9CalibMenuTest, ExternalGainCorrectionMovesTheTrimDacsAndRefusesWhatItCannotApply) {
  Q9CalibMenu::Install(true, &CountResync, nullptr);
  Q9Base::ScaleFromDisk = true;
  Q9Scale::LoadDefaults();
  // The trim moves against the factor: 3055 / 1.2 = 2545.8, stored as 2546. Going back to 1.0
  // gives 2546 x 1.2 = 3055.2, which rounds to 3055 again.
  Q9Scale::Scale.Ranges[0].GainTrimDac = 3055;
  Q9Scale::Scale.Ranges[2].GainTrimDac = 3500;
  // 0.8 and 1.2 pass; 0.79 asks for a new value; then the high range's
  // 0.8 would move its DAC to 4375: refused with an alert naming the range.
  EXPECT_TRUE(Q9CalibMenu::FixGain(0, 1.2));
  EXPECT_EQ(Q9Scale::Scale.Ranges[0].GainTrimDac, 2546);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.ExtGainCorrections[0], 1.2);
  // A refusal must leave the trim and the factor both as they were; were only one of them changed,
  // the next correction would start from a pair that does not belong together.
  EXPECT_FALSE(Q9CalibMenu::FixGain(2, 0.8));
  EXPECT_EQ(Q9Scale::Scale.Ranges[2].GainTrimDac, 3500);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.ExtGainCorrections[2], 1.0);
  // back to 1.0: the DAC returns to where it was
  EXPECT_TRUE(Q9CalibMenu::FixGain(0, 1.0));
  EXPECT_EQ(Q9Scale::Scale.Ranges[0].GainTrimDac, 3055);
}

// The user cancels every file chooser (template 3901) the commands open.
int32_t gChoosers = 0;
// Returns false for other templates to leave them unanswered here; for a chooser, true says that
// itemHit holds the user's choice, item 2.
bool CancelTheChooser(ToolkitDialogs::DialogRef, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId != 3901) return false;
  ++gChoosers;
  itemHit = 2;
  return true;
}

TEST_F(Q9CalibMenuTest, EveryCommandStartsWithoutTheLastRunsAbort) {
  // The screen is started only if it is not running yet, and stopped at the end only if this test
  // started it.
  const bool startedToolkit = !ToolkitScreen::Started();
  if (startedToolkit) {
    ASSERT_EQ(ToolkitScreen::Start(ToolkitScreen::ScreenConfig{}, ToolkitScreen::Backend::Headless), 0);
  }
  ToolkitDialogs::SetResponder(&CancelTheChooser, nullptr);
  gChoosers = 0;
  Q9CalibMenu::Install(true, &CountResync, nullptr);
  const int32_t items[] = {Q9CalibMenu::kCalibrate, Q9CalibMenu::kFullTest, Q9CalibMenu::kSaveProtocol,
                           Q9CalibMenu::kPrintProtocol};
  for (int32_t item : items) {
    SCOPED_TRACE(ItemText(item));
    // All three flags are set again before every command, since the one before has just cleared
    // them. The commands are then declined or cancelled, so it is their start that clears the
    // flags, not a finished run.
    TestBase::Aborted = TestBase::Stopped = TestBase::Continue = true;
    Alert::QueueAnswers({0});  // "No" to the question before the run
    ModMenus::ExecuteMenuProc(Q9CalibMenu::Menu, item);
    EXPECT_FALSE(TestBase::Aborted);
    EXPECT_FALSE(TestBase::Stopped);
    EXPECT_FALSE(TestBase::Continue);
  }
  // Guards against a test that passes although the commands ended before they reached a file
  // chooser.
  EXPECT_GT(gChoosers, 0) << "no chooser was opened";
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  if (startedToolkit) ToolkitScreen::Stop();
}

}  // namespace

// ---- the external corrections through their dialogs ----

namespace {

namespace TD = ToolkitDialogs;
using dialoganswers::gAnswers;
using dialoganswers::Three;

// Takes the corrections through their real input dialogs: dialoganswers::Respond fills them from
// gAnswers, while the questions about a value out of range take theirs from the Alert queue. A
// case has to fill both.
class Q9ExternalCorrectionTest : public frametest::FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    Q9CalibMenu::ModuleInit();
    Q9CalibMenu::InitModule();
    Q9Base::ScaleFromDisk = true;
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
    // These queues are shared with other tests that use dialoganswers, so leftovers are dropped
    // before the responder is set.
    gAnswers.clear();
    dialoganswers::gTemplates.clear();
    TD::SetResponder(&dialoganswers::Respond, nullptr);
    Alert::ClearQuestions();
    Alert::ClearMessages();
  }
  void TearDown() override {
    TD::SetResponder(nullptr, nullptr);
    InputDialog::Shutdown();
    Alert::QueueAnswers({});
    Q9Base::ScaleFromDisk = false;
    FrameworkFixture::TearDown();
  }
};

TEST_F(Q9ExternalCorrectionTest, GainFactorsTable) {
  struct Case {
    const char* name;
    // One entry for each dialog in the order they open; a second set of factors is used when the
    // range question is answered with a new value.
    std::vector<dialoganswers::Answer> dialogs;
    std::vector<int32_t> alerts;  // answers to the range question
    double factors[3];
    // The nominal trim over the factor, rounded: 3055 / 0.8 = 3818.75 gives 3819, 619 / 1.2 =
    // 515.8 gives 516, and 3055 / 0.9 = 3394.4 gives 3394.
    uint16_t trims[3];
    size_t refusals;  // alerts naming a range that cannot be applied
  };
  // nominal trims 3055, 619, 1480; the high range starts at 3500 here
  const Case cases[] = {
      {"limits pass", {Three("0.8", "1.2", "1.0")}, {}, {0.8, 1.2, 1.0}, {3819, 516, 3500}, 0},
      {"0.79 cancelled", {Three("0.79", "1.0", "1.0")}, {1}, {1, 1, 1}, {3055, 619, 3500}, 0},
      {"0.79 then a new value", {Three("0.79", "1.0", "1.0"), Three("0.9", "1.0", "1.0")}, {3}, {0.9, 1, 1},
       {3394, 619, 3500}, 0},
      {"not a number refused", {Three("NAN", "1.0", "1.0")}, {1}, {1, 1, 1}, {3055, 619, 3500}, 0},
      {"trim DAC would leave its range", {Three("1.0", "1.0", "0.8"), {{}, 1}}, {}, {1, 1, 1}, {3055, 619, 3500}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from factors of 1 and the nominal trims; without this the corrections of
    // the case before would carry over.
    Q9Scale::LoadDefaults();
    // The nominal 1480 would only move to 1850 with a factor of 0.8. From 3500 it would have to
    // reach 4375, which is refused although the factor itself is within its limits.
    Q9Scale::Scale.Ranges[2].GainTrimDac = 3500;
    gAnswers.assign(c.dialogs.begin(), c.dialogs.end());
    Alert::QueueAnswers(c.alerts);
    Alert::ClearMessages();
    Q9CalibMenu::ExternalGainCalibration();
    for (int32_t r = 0; r < 3; ++r) {
      EXPECT_DOUBLE_EQ(Q9Scale::Scale.ExtGainCorrections[r], c.factors[r]) << r;
      EXPECT_EQ(Q9Scale::Scale.Ranges[r].GainTrimDac, c.trims[r]) << r;
    }
    size_t refusals = 0;
    // Each message that names the high range adds 1; other messages do not count.
    for (const std::string& m : Alert::Messages()) refusals += m.find("high range") != std::string::npos;
    EXPECT_EQ(refusals, c.refusals);
  }
}

// The same path for the zero offsets, in volts, with 0.2 either way still accepted. No trim is
// involved, so a value within the limits has no second ground for refusal here.
TEST_F(Q9ExternalCorrectionTest, ZeroOffsetsTable) {
  struct Case {
    const char* name;
    std::vector<dialoganswers::Answer> dialogs;
    std::vector<int32_t> alerts;
    // Zero in the refused and cancelled cases, which is what LoadDefaults sets before each of
    // them.
    double offsets[3];
  };
  const Case cases[] = {
      {"limits pass", {Three("0.2", "-0.2", "0.01")}, {}, {0.2, -0.2, 0.01}},
      {"0.21 cancelled", {Three("0.21", "0", "0")}, {1}, {0, 0, 0}},
      {"not a number refused", {Three("0", "NAN", "0")}, {1}, {0, 0, 0}},
      {"dialog cancelled", {}, {}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Q9Scale::LoadDefaults();
    gAnswers.assign(c.dialogs.begin(), c.dialogs.end());
    Alert::QueueAnswers(c.alerts);
    Q9CalibMenu::ExternalZeroCalibration();
    for (int32_t r = 0; r < 3; ++r) EXPECT_DOUBLE_EQ(Q9Scale::Scale.VpOffsets[r], c.offsets[r]) << r;
  }
}

}  // namespace
