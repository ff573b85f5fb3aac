// ProtMacros: item reads, times, copy commands, series comments and the
// Value and SetDAC events, against an open dialog of every item kind ("All")
// and a menu.
#include "protocols/ProtMacros.h"

#include <cmath>

#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Monitor.h"
#include "base/Encode.h"
#include "config/Setup.h"
#include "records/Digitizer.h"
#include "protocols/ProtRunProcs.h"
#include "records/StimBase.h"
#include "tests/ui/dialogs/AllKindsDialog.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/windows/ModMenus.h"

namespace {

using namespace frametest;

// The procedure given to both menu items. It does nothing: the tests look at titles, check marks
// and the enabled state.
void MenuChosen() {}

// Every test here has the dialog "All" open, with items called by names such as "All Number", and
// a menu "Looks" whose items are called as "@ Looks: Grid". `all` holds the variables behind the
// dialog's items, so a test can set an item or see what was stored in it.
class ProtMacrosTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    MacrosTools::InitModule();
    ASSERT_TRUE(OpenAllKinds(all));
    // Lets the events from opening the dialog run out before the menu is built and the test
    // begins.
    Drain();
    ModMenus::InitModule();
    ModMenus::CreateMenu(menu, "Looks");
    ModMenus::AppendItem(menu, "Grid");
    ModMenus::AppendItem(menu, "Axes");
    // Menu items are counted from 1 and must have been appended before a procedure can be set for
    // them.
    for (int32_t i : {1, 2}) ModMenus::SetItemProc(menu, i, &MenuChosen);
    ModMenus::AppendMenu(menu);
    // Events write no line of their own unless a test turns this on, so the last notebook line is
    // then the message that the test is about.
    Setup::Settings.WriteEvents = false;
    Alert::ClearQuestions();
  }
  void TearDown() override {
    // `all` is a member of the fixture and ends with it, so the global pointer is cleared first.
    gAll = nullptr;
    FrameworkFixture::TearDown();
  }

  // What one GetItemValue call returned. `ok` tells whether the item could be read, `isNumber`
  // whether a number came with it: a read may succeed with text alone.
  struct Read {
    bool ok;
    double number;
    bool isNumber;
    std::string text, error;
  };
  // The buffers start out as zeros, so text or error is the empty string where the call writes
  // nothing into it.
  static Read Get(const std::string& reference, bool textMode, bool timeMode) {
    Read r{};
    char text[80] = {};
    char error[80] = {};
    r.ok = ProtMacros::GetItemValue(Strings::CStr::Of(reference), textMode, timeMode, r.number, r.isNumber, text, error);
    r.text = text;
    r.error = error;
    return r;
  }
  // Fields not given stay zero: no text, no source and no item to copy to. Targets 0 to 9 are the
  // user parameters, those from FirstValueTarget on the Values.
  static ProtBase::ValueParams Value(uint8_t target, uint8_t op, double n) {
    ProtBase::ValueParams p{};
    p.ValueTarget = target;
    p.ValueOperation = op;
    p.ValueNumber = n;
    return p;
  }

  AllKinds all;
  int32_t menu = 0;
};

TEST(ProtMacrosTime, TimesNeedTheirLengthColonsAndDigits) {
  struct Case {
    const char* text;
    bool ok;
    double seconds;
  };
  // "01:02:03.5" is 3600 + 120 + 3.5 = 3723.5 seconds. "1:02:03" is one digit short, and "
  // 0:01:30" has the right length and colons but a blank where a digit must stand.
  const Case cases[] = {
      {"00:01:30", true, 90.0},     {"00:01:30.25", true, 90.25}, {"01:02:03.5", true, 3723.5},
      {"00:00:01.123", true, 1.123}, {"1:02:03", false, 0},       {"00:01", false, 0},
      {"0a:01:30", false, 0},        {" 0:01:30", false, 0},       {"", false, 0},
  };
  for (const Case& c : cases) {
    double seconds = -1.0;
    EXPECT_EQ(ProtMacros::TimeToValue(Strings::CStr::Z(c.text), 0, seconds), c.ok) << c.text;
    // After a refusal the number is not looked at; callers have to go by the result.
    if (c.ok) {
      EXPECT_NEAR(seconds, c.seconds, 1e-9) << c.text;
    }
  }
}

TEST_F(ProtMacrosTest, ItemReadsByKindAndMode) {
  Read r = Get("All Number", false, false);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.isNumber);
  EXPECT_DOUBLE_EQ(r.number, 12.5);

  struct Case {
    const char* edit;
    bool timeMode;
    bool isNumber;
    double number;
  };
  // In time mode an edit text is tried as a time and also as a plain number with a unit prefix, so
  // "12.5m" gives 0.0125. Without time mode even "42" stays text.
  const Case cases[] = {
      {"00:01:30", true, true, 90.0}, {"00:01:30.25", true, true, 90.25}, {"12.5m", true, true, 0.0125},
      {"42", true, true, 42.0},       {"42", false, false, 0},            {"abc", true, false, 0},
  };
  for (const Case& c : cases) {
    Strings::AssignStd(all.edit, c.edit);
    r = Get("All Edit", false, c.timeMode);
    EXPECT_TRUE(r.ok) << c.edit;
    EXPECT_EQ(r.text, c.edit);
    EXPECT_EQ(r.isNumber, c.isNumber) << c.edit;
    if (c.isNumber) {
      EXPECT_NEAR(r.number, c.number, 1e-12) << c.edit;
    } else {
      // A text that is no number is still a successful read. Its number is NaN, so a caller that
      // skips `isNumber` does not get a plausible 0.
      EXPECT_TRUE(std::isnan(r.number)) << c.edit;
    }
  }
  r = Get("All Text", true, false);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "Static");
}

TEST_F(ProtMacrosTest, ItemReadErrors) {
  Read r = Get("All Nothing", false, false);
  // Two different refusals: a name that no item has, and an item that exists but is of a kind that
  // has no value to read.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, " ## Error: source item not found ## ");
  r = Get("All User", false, false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, " ## Error: illegal Item Kind ## ");
}

TEST_F(ProtMacrosTest, MenuItemsReadOneOnlyWhenEnabledAndChecked) {
  ModMenus::CheckItem(menu, 1, true);
  EXPECT_EQ(Get("@ Looks: Grid", false, false).number, 1.0);
  ModMenus::EnableItem(menu, 1, false);
  // Disabling alone turns the 1 into 0; the item is still checked from the step above.
  EXPECT_EQ(Get("@ Looks: Grid", false, false).number, 0.0);
  Read r = Get("@ Looks: Axes", true, false);
  EXPECT_EQ(r.text, "Axes");
  // In text mode a menu item gives its title and no number.
  EXPECT_FALSE(r.isNumber);
}

TEST_F(ProtMacrosTest, CopyCommands) {
  struct Case {
    const char* target;
    uint8_t mode;
    double v;
    bool ok;
    std::string text;  // the line's end, or the error
  };
  // The starting number for the arithmetic: mode 2 adds, 3 + 2 = 5, and mode 3 multiplies, 3 * 2 =
  // 6. The second result would be 10 if preparing the first had already changed the item.
  all.number = 3.0;
  // A menu item is only set, mode 1, and a number near zero counts as off: 0.0005 unchecks it,
  // 0.002 checks it. Arithmetic on it is refused, and an edit item can likewise only be copied to.
  const Case cases[] = {
      {"@ Looks: Grid", 1, 0.0005, true, "@ Looks: Grid unchecked"},
      {"@ Looks: Grid", 1, 0.002, true, "@ Looks: Grid checked"},
      {"@ Looks: Grid", 2, 1.0, false, " ## Error: illegal operation ## "},
      {"All Number", 2, 2.0, true, "All Number 5"},
      {"All Number", 3, 2.0, true, "All Number 6"},
      {"All Number", 4, 2.0, false, " ## Error: illegal operation ## "},
      {"All Edit", 2, 2.0, false, " ## Error: only \"copy to\" this item allowed (string type) ## "},
      {"All Text", 1, 2.0, false, " ## Error: illegal Item Kind ## "},
      {"All Switch", 1, 1.0, false, " ## Error: illegal Pointer Kind ## "},
      {"None 3", 1, 1.0, false, " ## Error: target item not found ## "},
  };
  for (const Case& c : cases) {
    ProtBase::ValueParams p{};
    Strings::AssignStd(p.CopyItemText, c.target);
    p.CopyMode = c.mode;
    char text[256] = {};
    EXPECT_EQ(ProtMacros::PrepareCopyValue(p, c.v, text), c.ok) << c.target << " " << int(c.mode);
    // Only the beginning is compared, as more may follow the number on the line.
    EXPECT_EQ(std::string(text).substr(0, c.text.size()), c.text) << text;
  }
}

TEST_F(ProtMacrosTest, SeriesCommentReferences) {
  struct Case {
    const char* comment;
    std::string expanded;
  };
  // The keyword is taken in any case. A reference to an unknown item is left standing in the
  // comment, and the reason goes to the notebook.
  const Case cases[] = {
      {"cell [icon All Edit] ok", "cell hello ok"},
      {"[ICON All Edit][ICON All Edit]", "hello[ICON All Edit]"},  // only the first is expanded
      {"plain", "plain"},
      {"x [ICON All Nothing] y", "x [ICON All Nothing] y"},
  };
  for (const Case& c : cases) {
    NotebookCapture::ClearLines();
    char target[80] = "old";
    ProtMacros::InterpretAndAssignComment(Strings::CStr::Z(c.comment), target);
    EXPECT_EQ(std::string(target), c.expanded);
  }
  // The lines are cleared for each case, so this message is from the last one; the case with the
  // unknown item has to stay at the end of the table.
  EXPECT_EQ(NotebookCapture::Lines().back().text, " ## Error: source item not found ## ");
}

// A WriteValue event writes an item's number in the field width that
// "NotebookDigits" gives (the Configuration window shows it less the places
// that are not digits): width 9 is 3 significant digits in scientific form
// and 6 in engineering form.
TEST_F(ProtMacrosTest, WriteValueWritesTheItemWithTheNotebookDigits) {
  struct Case {
    bool scientific;
    int16_t digits;
    std::string line;
  };
  // Width 12 gives 6 digits in scientific form, so that form takes 6 places of the width for other
  // signs, and the engineering form takes 3.
  const Case cases[] = {
      {true, 9, "v= 1.23E-09"},
      {false, 9, "v= 1.23457n"},
      {true, 12, "v= 1.23457E-09"},
  };
  // The whole settings record is copied and put back, since the cases change the number format
  // that other tests also write with.
  const Setup::SettingsRecord saved = Setup::Settings;
  all.number = 1.23456789e-9;
  for (const Case& c : cases) {
    Setup::Settings.ScientUnits = c.scientific;
    Setup::Settings.NotebookDigits = c.digits;
    NotebookCapture::ClearLines();
    ProtBase::WriteValueParams p{};
    Strings::Assign(p.WriteLabel, "v=");
    Strings::Assign(p.WriteItem, "All Number");
    p.WriteToNotebook = true;
    p.WriteLineFeed = true;
    EXPECT_TRUE(ProtRunProcs::WriteValueEvent(p));
    ASSERT_FALSE(NotebookCapture::Lines().empty());
    EXPECT_EQ(NotebookCapture::Lines().back().text, c.line) << c.scientific << " " << c.digits;
  }
  Setup::Settings = saved;
}

TEST_F(ProtMacrosTest, ValueModuloAndOperations) {
  struct Case {
    double x;
    uint8_t op;
    double n;
    double expected;
  };
  // Operation 5 is the remainder with the sign of the first number: 7 gives 1 and -7 gives -1 for
  // 3. A NaN becomes 0 and does not stay in the Value. The present number stands on the left:
  // operation 4 on 2 with 4 is 2 / 4 = 0.5.
  const Case cases[] = {
      {7, 5, 3, 1}, {7, 5, 0.5, 0}, {NAN, 5, 3, 0}, {-7, 5, 3, -1}, {2, 1, 3, 5}, {2, 4, 4, 0.5}, {9, 6, 1, 9},
  };
  for (const Case& c : cases) {
    Setup::Settings.Value[0] = c.x;
    ProtBase::ValueParams p = Value(ProtBase::FirstValueTarget, c.op, c.n);
    EXPECT_TRUE(ProtMacros::ExecuteValueEvent(p));
    EXPECT_DOUBLE_EQ(Setup::Settings.Value[0], c.expected) << c.x << " op " << int(c.op) << " " << c.n;
  }
}

TEST_F(ProtMacrosTest, ValueTargetsAndSources) {
  // 10 lies just past the user parameters 0 to 9, and 43 is past the last Value.
  for (uint8_t target : {uint8_t{10}, uint8_t{43}}) {
    NotebookCapture::ClearLines();
    ProtBase::ValueParams p = Value(target, 0, 1);
    EXPECT_FALSE(ProtMacros::ExecuteValueEvent(p));
    EXPECT_EQ(NotebookCapture::Lines().back().text, "Failed - SET Value: illegal target index.");
  }
  // User parameter 4: value and entered value.
  ProtBase::ValueParams p = Value(3, 0, 2.5);
  EXPECT_TRUE(ProtMacros::ExecuteValueEvent(p));
  EXPECT_EQ(Setup::Settings.UserParam[3].Value, 2.5);
  EXPECT_EQ(Setup::Settings.UserParam[3].DefaultValue, 2.5);
  // A fixed parameter keeps it through the monitor's next pass.
  Setup::Settings.UserParam[3].Source = 16;
  // Forces the pass, so that the number is really put to the test and not merely left alone
  // because no update was due.
  Monitor::ForceNextUpdate();
  Monitor::AllParameters(0, false, false, false);
  EXPECT_EQ(Setup::Settings.UserParam[3].Value, 2.5);

  // Item source: X + I; an empty reference does nothing and succeeds.
  Setup::Settings.Value[1] = 1.0;
  // The operations behind `item` combine the item with the present number; the first of them adds,
  // 1.0 + 12.5 = 13.5, with 12.5 the number the dialog opens with.
  p = Value(ProtBase::FirstValueTarget + 1, ProtBase::ValueOperations.item + 1, 0);
  Strings::AssignStd(p.ValueText, "All Number");
  EXPECT_TRUE(ProtMacros::ExecuteValueEvent(p));
  EXPECT_DOUBLE_EQ(Setup::Settings.Value[1], 13.5);
  p.ValueText[0] = '\0';
  EXPECT_TRUE(ProtMacros::ExecuteValueEvent(p));
  EXPECT_DOUBLE_EQ(Setup::Settings.Value[1], 13.5);
  // Unlike the empty reference a name that is not found fails the event, but the target keeps its
  // 13.5 as well.
  Strings::AssignStd(p.ValueText, "All Nothing");
  EXPECT_FALSE(ProtMacros::ExecuteValueEvent(p));
  EXPECT_DOUBLE_EQ(Setup::Settings.Value[1], 13.5);

  // Equation; Value source above 31 leaves the target.
  p = Value(ProtBase::FirstValueTarget + 1, ProtBase::ValueOperations.equation, 0);
  // The result replaces the present number, 13.5, and is not combined with it: 2 * 3 + 1 = 7.
  Strings::AssignStd(p.ValueText, "2*3+1");
  EXPECT_TRUE(ProtMacros::ExecuteValueEvent(p));
  EXPECT_DOUBLE_EQ(Setup::Settings.Value[1], 7.0);
  p = Value(ProtBase::FirstValueTarget + 1, ProtBase::ValueOperations.value, 0);
  p.ValueSource = 40;
  EXPECT_TRUE(ProtMacros::ExecuteValueEvent(p));
  EXPECT_DOUBLE_EQ(Setup::Settings.Value[1], 7.0);
}

TEST_F(ProtMacrosTest, ValueInputChoiceStoresTheButtonPressed) {
  // A text that starts with a digit and a bar asks with buttons instead of the number dialog: the
  // digit is the default button, then come the message and up to three button titles. The number
  // of the pressed button, counted from 1, is stored.
  ProtBase::ValueParams p = Value(ProtBase::FirstValueTarget, ProtBase::ValueOperations.input, 0);
  Strings::AssignStd(p.ValueText, "2|Which?|one|two|three");
  Alert::QueueAnswers({3});
  EXPECT_TRUE(ProtMacros::ExecuteValueEvent(p));
  EXPECT_EQ(Setup::Settings.Value[0], 3.0);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Which?");
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 2);
  EXPECT_EQ(Alert::Questions()[0].buttons[2], "three");
}

TEST_F(ProtMacrosTest, ValueCopiesIntoAnItem) {
  Setup::Settings.WriteEvents = true;
  all.drag = 0.0;
  ProtBase::ValueParams p = Value(ProtBase::FirstValueTarget, 0, 4.0);
  Strings::AssignStd(p.CopyItemText, "All Drag");
  p.CopyMode = 1;
  EXPECT_TRUE(ProtMacros::ExecuteValueEvent(p));
  // The item's variable is looked at after pending events have run.
  Drain();
  EXPECT_DOUBLE_EQ(all.drag, 4.0);
  bool written = false;
  // rfind with position 0 matches at the line's start only, so any digits or unit behind the 4 do
  // not matter.
  for (const auto& l : NotebookCapture::Lines()) written |= l.text.rfind("       SET Value: All Drag 4", 0) == 0;
  EXPECT_TRUE(written);
}

// A copy target that cannot be used fails the event: its reason is an alert
// line and, while events are written, also the event's line.
TEST_F(ProtMacrosTest, ValueCopyToAnUnusableItemReportsWhyAlsoAsTheEventLine) {
  const std::string reason = " ## Error: target item not found ## ";
  // Both settings are tried, as the alert must come in either case and the plain event line only
  // when events are written.
  for (bool writeEvents : {false, true}) {
    Setup::Settings.WriteEvents = writeEvents;
    NotebookCapture::ClearLines();
    Setup::Settings.Value[0] = 0.0;
    ProtBase::ValueParams p = Value(ProtBase::FirstValueTarget, 0, 4.0);
    Strings::AssignStd(p.CopyItemText, "All Nothing");
    p.CopyMode = 1;
    EXPECT_FALSE(ProtMacros::ExecuteValueEvent(p));
    // The target is set before the copy is tried, so the event can fail and still have changed the
    // Value from 0 to 4.
    EXPECT_DOUBLE_EQ(Setup::Settings.Value[0], 4.0) << "the target keeps its new number";
    int alerts = 0, eventLines = 0;
    for (const auto& l : NotebookCapture::Lines()) {
      // Both lines have the same text; the alert mark alone tells them apart.
      if (l.text == reason) ++(l.alert ? alerts : eventLines);
    }
    EXPECT_EQ(alerts, 1) << writeEvents;
    EXPECT_EQ(eventLines, writeEvents ? 1 : 0) << writeEvents;
  }
}

TEST_F(ProtMacrosTest, SetDacStartsFromThePresentOutputAndNeverSendsANonNumber) {
  // Channel 1 has to be among the channels present, and with a factor of 1 the event's numbers can
  // be compared with HoldValue directly.
  VrlBase::NumberDacChannels = 4;
  Digitizer::IO.Dac[1].Factor = 1.0;
  Digitizer::IO.Dac[1].HoldValue = 1.0;
  ProtBase::DacParams p{};
  p.DacChannel = 1;
  p.DacOperation = 1;  // add
  // Added to the present output: 1.0 + 0.5 = 1.5. The refusals that follow must all leave this 1.5
  // in place.
  p.DacValue = 0.5;
  EXPECT_TRUE(ProtMacros::ExecuteSetDacEvent(p));
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[1].HoldValue, 1.5);

  p.DacOperation = 0;
  // With operation 0 the number would be output as it is, so an infinite one has to be refused
  // before it reaches the channel.
  p.DacValue = INFINITY;
  EXPECT_FALSE(ProtMacros::ExecuteSetDacEvent(p));
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[1].HoldValue, 1.5);
  EXPECT_TRUE(NotebookCapture::Lines().back().alert);

  p.DacOperation = ProtBase::DacOperations.item;  // an item that cannot be read: nothing output
  Strings::AssignStd(p.DacText, "All Nothing");
  EXPECT_FALSE(ProtMacros::ExecuteSetDacEvent(p));
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[1].HoldValue, 1.5);

  p.DacOperation = ProtBase::DacOperations.input;  // the chosen button on the event's channel
  Strings::AssignStd(p.DacText, "1|Level?|low|mid|high");
  // The second button is pressed, so its number, 2, becomes the new output; the title "mid" plays
  // no part.
  Alert::QueueAnswers({2});
  EXPECT_TRUE(ProtMacros::ExecuteSetDacEvent(p));
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[1].HoldValue, 2.0);
}

TEST_F(ProtMacrosTest, EditorCheckNormalisesSources) {
  struct Case {
    uint8_t op, source, expected;
  };
  // The check corrects the event it is given: a Value source out of range goes back to 0, an
  // analysis source above the range to its last, 15, and 3 is kept. When an event with Value
  // source 40 is run unchecked, it leaves its target alone.
  const Case cases[] = {
      {ProtBase::ValueOperations.value, 40, 0},
      {ProtBase::ValueOperations.analysis, 20, 15},
      {ProtBase::ValueOperations.analysis, 3, 3},
  };
  for (const Case& c : cases) {
    ProtBase::ValueParams p = Value(ProtBase::FirstValueTarget, c.op, 0);
    p.ValueSource = c.source;
    char text[128] = {};
    EXPECT_TRUE(ProtMacros::CheckGetValue(p, text));
    EXPECT_EQ(p.ValueSource, c.expected);
  }
  ProtBase::ValueParams p = Value(ProtBase::FirstValueTarget, ProtBase::ValueOperations.equation, 0);
  // An equation that cannot be evaluated is refused with a reason in `text`, where a source out of
  // range is put right without a refusal.
  Strings::AssignStd(p.ValueText, "2*(");
  char text[128] = {};
  EXPECT_FALSE(ProtMacros::CheckGetValue(p, text));
  EXPECT_NE(text[0], '\0');
}

TEST_F(ProtMacrosTest, CommandLinesAndChecks) {
  // The check and the run use the same kind of line: item name, then the new value. The check
  // finds the unknown item without running anything.
  EXPECT_TRUE(ProtMacros::CheckMacroText("All Number 3"));
  EXPECT_FALSE(ProtMacros::CheckMacroText("All Nothing 3"));
  EXPECT_FALSE(ProtMacros::ExecuteMacroText("All Nothing 3"));
  EXPECT_EQ(NotebookCapture::Lines().back().text, " ## Error in Command text: All Nothing 3 ## ");
  // A command line that fails must not leave the program marked as running a macro.
  EXPECT_FALSE(StimBase::State.MacroRunning);
}

// The number dialog of the input operation, answered by scripted typing and
// clicks; each step notes the prompt (item 3) and the number shown (item 4).
class ProtMacrosInput : public ProtMacrosTest {
 protected:
  void SetUp() override {
    ProtMacrosTest::SetUp();
    // Set after the base set-up, so that the dialog "All" is opened without the script; `this` is
    // handed back to Respond as `user`.
    ToolkitDialogs::SetResponder(&Respond, this);
  }
  void TearDown() override {
    // Taken out before the base fixture goes down, so that no dialog can call back into a test
    // that is ending.
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(steps.empty()) << "unused scripted steps";
    ProtMacrosTest::TearDown();
  }
  // Answers the dialog with the next scripted step. The snapshot is taken before the step acts, so
  // `seen` holds the dialog as the user would first find it. The result is false, and `itemHit`
  // untouched, when the script is used up or the step pressed no item.
  static bool Respond(ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void* user) {
    auto* self = static_cast<ProtMacrosInput*>(user);
    if (self->steps.empty()) return false;
    dialogtest::Step step = std::move(self->steps.front());
    self->steps.erase(self->steps.begin());
    self->seen.push_back(dialogtest::Take(d));
    int16_t answer = 0;
    step(d, answer);
    if (answer > 0) itemHit = answer;
    return answer > 0;
  }
  std::vector<dialogtest::Step> steps;
  std::vector<dialogtest::Snapshot> seen;
};

TEST_F(ProtMacrosInput, NumberDialogPromptsShowThePresentNumberAndCancelKeepsIt) {
  // The name of the second Value, which the prompts for target FirstValueTarget + 1 must show.
  Strings::Assign(Setup::Settings.ValueName[1], "Holding");
  struct Case {
    const char* what;
    uint8_t target;
    const char* text;
    dialogtest::Step answer;
    const char* prompt;
    double expected;
  };
  // Button 1 accepts and button 2 cancels. Numbers may carry a unit prefix: "5m" is 0.005 and "7k"
  // is 7000. User parameters are counted from 0 in the event and from 1 in the prompt, so target 2
  // is "User Parameter 3".
  const Case cases[] = {
      {"empty text names the Value", ProtBase::FirstValueTarget + 1, "", dialogtest::TypeAndClick("5m", 1),
       "Enter Holding:", 0.005},
      {"title form in any case", ProtBase::FirstValueTarget + 1, "-- title --", dialogtest::TypeAndClick("-2", 1),
       "Enter Holding:", -2.0},
      {"user parameter", 2, "", dialogtest::TypeAndClick("7k", 1), "Enter User Parameter 3:", 7000.0},
      {"own prompt", ProtBase::FirstValueTarget + 1, "How many cells?", dialogtest::TypeAndClick("12", 1),
       "How many cells?", 12.0},
      {"cancel keeps the number", ProtBase::FirstValueTarget + 1, "", dialogtest::TypeAndClick("99", 2),
       "Enter Holding:", 1.5},
      {"a text that is no number keeps it", ProtBase::FirstValueTarget + 1, "", dialogtest::TypeAndClick("abc", 1),
       "Enter Holding:", 1.5},
  };
  for (const Case& c : cases) {
    double& target = c.target <= 9 ? Setup::Settings.UserParam[c.target].Value
                                   : Setup::Settings.Value[c.target - ProtBase::FirstValueTarget];
    // Set again for each case: it is the number the dialog has to show, and the one that must
    // remain after a cancel or an unreadable text.
    target = 1.5;
    ProtBase::ValueParams p = Value(c.target, ProtBase::ValueOperations.input, 0);
    Strings::AssignStd(p.ValueText, c.text);
    steps = {c.answer};
    seen.clear();
    // Cancelling is no failure: the event succeeds and just keeps the old number.
    EXPECT_TRUE(ProtMacros::ExecuteValueEvent(p)) << c.what;
    EXPECT_DOUBLE_EQ(target, c.expected) << c.what;
    ASSERT_EQ(seen.size(), 1u) << c.what;
    EXPECT_EQ(seen[0].Text(3), c.prompt) << c.what;
    double shown = 0.0;
    // Reads the shown text back as a number, so the check does not depend on how many digits or
    // which unit the dialog uses.
    EXPECT_EQ(Encode::Engineering(Strings::CStr::Of(seen[0].Text(4)), shown), -1) << seen[0].Text(4);
    EXPECT_DOUBLE_EQ(shown, 1.5) << c.what << ": the dialog shows the present number";
  }
}

TEST_F(ProtMacrosInput, ChoiceTextsSplitAtBarsAndMissingPartsAreEmpty) {
  struct Case {
    const char* text;
    int32_t answer;
    std::string message, buttons[3];
    int32_t defaultButton;
  };
  // Parts that are missing become empty strings, and a part behind the third button, "extra", is
  // dropped. A leading 0 means no default button; the answer 2 is stored there even though that
  // button has no title.
  const Case cases[] = {
      {"3|Pick|a|b|c", 1, "Pick", {"a", "b", "c"}, 3},
      {"1|Go on?|Yes", 1, "Go on?", {"Yes", "", ""}, 1},
      {"0|Only a message", 2, "Only a message", {"", "", ""}, 0},
      {"2||x|y|z|extra", 3, "", {"x", "y", "z"}, 2},
  };
  for (const Case& c : cases) {
    // The list of questions grows with each event, so it is emptied to let the check for exactly
    // one question hold in each round.
    Alert::ClearQuestions();
    ProtBase::ValueParams p = Value(ProtBase::FirstValueTarget, ProtBase::ValueOperations.input, 0);
    Strings::AssignStd(p.ValueText, c.text);
    Alert::QueueAnswers({c.answer});
    EXPECT_TRUE(ProtMacros::ExecuteValueEvent(p)) << c.text;
    EXPECT_EQ(Setup::Settings.Value[0], c.answer) << c.text;
    ASSERT_EQ(Alert::Questions().size(), 1u) << c.text;
    const Alert::Question& q = Alert::Questions()[0];
    EXPECT_EQ(q.text, c.message) << c.text;
    EXPECT_EQ(q.defaultAnswer, c.defaultButton) << c.text;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q.buttons[i], c.buttons[i]) << c.text << " button " << i + 1;
  }
  // A digit outside 0..3 is an ordinary prompt.
  ProtBase::ValueParams p = Value(ProtBase::FirstValueTarget, ProtBase::ValueOperations.input, 0);
  // As "4" is no button number, the bars are not split: the number dialog opens with the whole
  // text as its prompt, and the typed 8 is stored.
  Strings::AssignStd(p.ValueText, "4|Pick|a");
  steps = {dialogtest::TypeAndClick("8", 1)};
  seen.clear();
  EXPECT_TRUE(ProtMacros::ExecuteValueEvent(p));
  EXPECT_EQ(Setup::Settings.Value[0], 8.0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Text(3), "4|Pick|a");
}

TEST_F(ProtMacrosInput, SetDacAsksForTheChannelsNewOutput) {
  VrlBase::NumberDacChannels = 4;
  Digitizer::IO.Dac[2].Factor = 1.0;
  Digitizer::IO.Dac[2].HoldValue = 0.25;
  ProtBase::DacParams p{};
  p.DacChannel = 2;
  p.DacOperation = ProtBase::DacOperations.input;
  // "-70m" is -0.07. The input replaces the output of 0.25; it is not added to it.
  steps = {dialogtest::TypeAndClick("-70m", 1)};
  EXPECT_TRUE(ProtMacros::ExecuteSetDacEvent(p));
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[2].HoldValue, -0.07);
  ASSERT_EQ(seen.size(), 1u);
  // With no text in the event the prompt is made from the channel number.
  EXPECT_EQ(seen[0].Text(3), "Enter DA-2:");
  double shown = 0.0;
  Encode::Engineering(Strings::CStr::Of(seen[0].Text(4)), shown);
  EXPECT_DOUBLE_EQ(shown, 0.25);
}

}  // namespace
