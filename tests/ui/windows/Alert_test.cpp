// Alerts and text dialogs, answered by scripted clicks and keys on the
// headless screen.
#include "ui/windows/Alert.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/Mouse.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/TermIO.h"
#include "tests/ui/windows/DialogTestSupport.h"

namespace {

using namespace dialogtest;

class AlertTest : public DialogTest {};

TEST_F(AlertTest, YesNoAndYesNoCancelMapTheItemsOfEachTemplate) {
  struct Case {
    const char* what;
    std::function<int32_t()> ask;
    Step answer;
    int16_t templateId;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {"YesNo, Yes default, Yes", [] { return Alert::YesNo("Go?", true) ? 1 : 0; }, Click(1), 133, 1},
      {"YesNo, Yes default, No", [] { return Alert::YesNo("Go?", true) ? 1 : 0; }, Click(2), 133, 0},
      {"YesNo, Yes default, Return", [] { return Alert::YesNo("Go?", true) ? 1 : 0; }, Keys({kReturn}), 133, 1},
      {"YesNo, No default, Yes", [] { return Alert::YesNo("Go?", false) ? 1 : 0; }, Click(2), 132, 1},
      {"YesNo, No default, Return", [] { return Alert::YesNo("Go?", false) ? 1 : 0; }, Keys({kReturn}), 132, 0},
      {"YesNoCancel 1, item 1", [] { return Alert::YesNoCancel("Save?", 1); }, Click(1), 134, 1},
      {"YesNoCancel 1, item 2", [] { return Alert::YesNoCancel("Save?", 1); }, Click(2), 134, 2},
      {"YesNoCancel 1, item 3", [] { return Alert::YesNoCancel("Save?", 1); }, Click(3), 134, 3},
      {"YesNoCancel 3, item 1", [] { return Alert::YesNoCancel("Save?", 3); }, Click(1), 135, 3},
      {"YesNoCancel 3, item 3", [] { return Alert::YesNoCancel("Save?", 3); }, Click(3), 135, 1},
      {"YesNoCancel 2, item 1", [] { return Alert::YesNoCancel("Save?", 2); }, Click(1), 136, 2},
      {"YesNoCancel 2, item 2", [] { return Alert::YesNoCancel("Save?", 2); }, Click(2), 136, 3},
      {"YesNoCancel 2, item 3", [] { return Alert::YesNoCancel("Save?", 2); }, Click(3), 136, 1},
      {"YesNoCancel 3, Return", [] { return Alert::YesNoCancel("Save?", 3); }, Keys({kReturn}), 135, 3},
  };
  for (const Case& c : cases) {
    Script({c.answer});
    EXPECT_EQ(c.ask(), c.expected) << c.what;
    ASSERT_EQ(Seen().size(), 1u) << c.what;
    EXPECT_EQ(Seen()[0].templateId, c.templateId) << c.what;
  }
}

TEST_F(AlertTest, OKShowsTheMessageCutTo255AndRestoresTheCursor) {
  const std::string longMessage(300, 'm');
  Mouse::SetCursorShape(2);
  Script({Click(1)});
  Alert::OK(S(longMessage));
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].templateId, 131);
  EXPECT_EQ(Seen()[0].Text(2), std::string(255, 'm'));
  EXPECT_EQ(Mouse::GetCursorShape(), 2) << "the caller's cursor comes back";
  ASSERT_EQ(Alert::Messages().size(), 1u);

  Script({Click(1)});
  Alert::Big("one", "two", "three", S(longMessage));
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].templateId, 160);
  EXPECT_EQ(Seen()[0].Text(2), "one");
  EXPECT_EQ(Seen()[0].Text(4), "three");
  EXPECT_EQ(Seen()[0].Text(5).size(), 255u);
}

TEST_F(AlertTest, ChoiceShowsOnlyTitledButtonsAndIgnoresHiddenOnes) {
  // Titles 1 and 3, default 2 (no shown button): two buttons, no default
  // ring, no cancel item; a click where the hidden button would be does
  // nothing, so the next click decides.
  Script({Then(Click(3), Click(4))});
  EXPECT_EQ(Alert::Choice("Which?", "First", "", "Third", 2), 3);
  ASSERT_EQ(Seen().size(), 1u);
  const Snapshot& s = Seen()[0];
  EXPECT_EQ(s.templateId, 137);
  EXPECT_EQ(s.Text(5), "Which?");
  EXPECT_TRUE(s.Visible(2));
  EXPECT_FALSE(s.Visible(3));
  EXPECT_TRUE(s.Visible(4));
  EXPECT_EQ(s.Text(2), "First");
  EXPECT_EQ(s.Text(4), "Third");
  EXPECT_EQ(s.defaultItem, 0);
  EXPECT_EQ(s.cancelItem, 0);

  // With a default: Return takes it; the first button is the cancel item.
  Script({Keys({kReturn})});
  EXPECT_EQ(Alert::Choice("Which?", "A", "B", "C", 3), 3);
  EXPECT_EQ(Seen()[0].defaultItem, 4);
  EXPECT_EQ(Seen()[0].cancelItem, 2);
  Script({Click(3)});
  EXPECT_EQ(Alert::Choice("Which?", "A", "B", "C", 1), 2);
}

// With a default other than the first button, Escape and command-period
// answer the first button (the cancel item). When the first button is the
// default, they never press it: they answer the button titled "Cancel"
// wherever it stands, as they do without a default; without a Cancel button
// they then do nothing and the next input decides.
TEST_F(AlertTest, EscapeAndCommandPeriodAreCancel) {
  struct Case {
    const char* name;
    const char *b1, *b2, *b3;
    int32_t defaultButton;
    KeyPress key;
    int32_t expected;
    int16_t thenClick;  // the item clicked after the key (another answer)
  };
  const Case cases[] = {
      {"quit check, save is the default", "Save and Exit", "Exit", "Cancel", 1, kEscape, 3, 3},
      {"quit check, exit is the default", "Save and Exit", "Exit", "Cancel", 2, kEscape, 1, 3},
      {"command-period, first is the default", "Save and Exit", "Exit", "Cancel", 1, kCmdPeriod, 3, 3},
      {"Cancel in the first place", "Cancel", "Edit", "Do It", 3, kEscape, 1, 4},
      {"second button is the default", "Stop It", "Cancel", "", 2, kEscape, 1, 3},
      {"third button is the default, second hidden", "Abort", "", "Continue", 3, kEscape, 1, 4},
      {"command-period, third is the default", "Abort", "", "Continue", 3, kCmdPeriod, 1, 4},
      {"no default, a Cancel button", "Retry", "Cancel", "", 0, kEscape, 2, 2},
      {"no Cancel button", "Save", "Don't Save", "", 1, kEscape, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script({Then(Keys({c.key}), Click(c.thenClick))});
    EXPECT_EQ(Alert::Choice("Exit Amvero:", Strings::CStr::Z(c.b1), Strings::CStr::Z(c.b2), Strings::CStr::Z(c.b3),
                            c.defaultButton),
              c.expected);
    ToolkitEvents::FlushEvents(ToolkitTypes::everyEvent, 0);  // the input the key left unused
  }
}

// A question that nobody answers (a run without a user, whose input runs
// out; a termination signal) takes its default, whatever Escape would
// press; without a default the button titled "Cancel", else none (0).
TEST_F(AlertTest, AQuestionNobodyAnswersTakesItsDefault) {
  struct Case {
    const char* name;
    const char *b1, *b2, *b3;
    int32_t defaultButton;
    int32_t expected;
    bool defaulted;  // Alert::ChoiceDefaulted without a termination signal
  };
  const Case cases[] = {
      {"quit check, exit is the default", "Save and Exit", "Exit", "Cancel", 2, 2, false},
      {"third button is the default", "Abort", "", "Continue", 3, 3, false},
      {"retry is the default, first button hidden", "", "Abort", "Retry", 3, 3, false},
      {"first button is the default", "Save and Exit", "Exit", "Cancel", 1, 1, false},
      {"no default, a Cancel button", "Retry", "Cancel", "", 0, 2, false},
      {"no default, no Cancel button", "", "No", "Yes", 0, 0, true},
  };
  for (const bool signalled : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (signalled ? ", termination signal" : ", input ran out"));
      if (signalled) HostSystem::RequestTermination();
      Script({[](DialogRef, int16_t&) {}});  // the dialog is shown; no input comes
      EXPECT_EQ(Alert::Choice("Exit Amvero:", Strings::CStr::Z(c.b1), Strings::CStr::Z(c.b2),
                              Strings::CStr::Z(c.b3), c.defaultButton),
                c.expected);
      EXPECT_EQ(Alert::ChoiceDefaulted, c.defaulted || signalled);
      HostSystem::ClearRequests();
    }
  }
}

TEST_F(AlertTest, EditStringAcceptsCancelsAndComesBackWhenTheTextIsTooLong) {
  char text[32] = "old";
  // Typing replaces the selected text; OK stores it.
  Script({TypeAndClick("new text", 1)});
  EXPECT_TRUE(Alert::EditString("Name:", text));
  EXPECT_STREQ(text, "new text");
  EXPECT_FALSE(Alert::Cancelled);
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].templateId, 150);
  EXPECT_EQ(Seen()[0].Text(3), "Name:");
  EXPECT_EQ(Seen()[0].Text(4), "old");
  EXPECT_EQ(Seen()[0].focus, 4);
  EXPECT_EQ(Seen()[0].selStart, 0);
  EXPECT_EQ(Seen()[0].selEnd, 3) << "the whole text is selected";

  // Cancel, Escape and command-period leave the variable alone.
  for (const Step& cancel : {Click(2), Keys({kEscape}), Keys({kCmdPeriod})}) {
    Script({Then(Keys({{'x', 0x07, 0}}), cancel)});
    EXPECT_FALSE(Alert::EditString("Name:", text));
    EXPECT_TRUE(Alert::Cancelled);
    EXPECT_STREQ(text, "new text");
  }

  // 40 characters into a variable of 32: the dialog comes back with the
  // text cut to 31 and the prompt marked; the second OK stores those 31.
  const std::string forty(40, 'a');
  Script({TypeAndClick(forty, 1), Click(1)});
  EXPECT_TRUE(Alert::EditString("Name:", text));
  ASSERT_EQ(Seen().size(), 2u);
  EXPECT_EQ(Seen()[1].Text(3), "Truncated: Name:");
  EXPECT_EQ(Seen()[1].Text(4), std::string(31, 'a'));
  EXPECT_EQ(std::string(text), std::string(31, 'a'));

  // Return accepts in the text dialogs.
  Script({Then(Keys({{'z', 0x06, 0}}), Keys({kReturn}))});
  EXPECT_TRUE(Alert::EditString("Name:", text));
  EXPECT_STREQ(text, "z");
}

TEST_F(AlertTest, Edit2StringsStoresBothOnlyWhenBothFit) {
  char first[8] = "ab";
  char second[64] = "cd";
  const Step typeBoth = [](DialogRef d, int16_t&) {
    ToolkitEvents::PostText("0123456789");  // field 1 (selected): too long for 8
    ToolkitEvents::PostKeyDown(9, ToolkitTypes::VKey::Tab);
    ToolkitEvents::PostText("second");
    ToolkitEvents::PostClick(ItemCentre(d, 1));
  };
  Script({typeBoth, Click(2)});
  EXPECT_FALSE(Alert::Edit2Strings("One:", first, "Two:", second));
  EXPECT_STREQ(first, "ab");
  EXPECT_STREQ(second, "cd") << "nothing is stored while one text does not fit";
  ASSERT_EQ(Seen().size(), 2u);
  EXPECT_EQ(Seen()[0].templateId, 153);
  EXPECT_EQ(Seen()[1].Text(3), "Truncated: One:");
  EXPECT_EQ(Seen()[1].Text(4), "0123456");
  EXPECT_EQ(Seen()[1].Text(6), "Two:");
  EXPECT_EQ(Seen()[1].Text(7), "second");

  Script({typeBoth, Click(1)});
  EXPECT_TRUE(Alert::Edit2Strings("One:", first, "Two:", second));
  EXPECT_STREQ(first, "0123456");
  EXPECT_STREQ(second, "second");
}

TEST_F(AlertTest, ShowDialogsNeverChangeTheirTexts) {
  Script({TypeAndClick("typed", 1)});
  EXPECT_TRUE(Alert::ShowString("Shown:", "fixed"));
  EXPECT_EQ(Seen()[0].Text(4), "fixed");
  Script({Click(2)});
  EXPECT_FALSE(Alert::Show2Strings("A:", "one", "B:", "two"));
  EXPECT_TRUE(Alert::Cancelled);
  EXPECT_EQ(Seen()[0].Text(7), "two");
}

TEST_F(AlertTest, NumberEntriesParseOrKeepTheGivenValue) {
  struct Case {
    std::string typed;
    int32_t expected;
  };
  const std::vector<Case> ints = {{"123", 123}, {"-7", -7}, {"4k", 4000}, {"12x", 5}, {"1.5", 5}, {"", 5}};
  for (const Case& c : ints) {
    Script({TypeAndClick(c.typed, 1)});
    EXPECT_EQ(Alert::Number("Count:", 5), c.expected) << c.typed;
    EXPECT_EQ(Seen()[0].Text(4), "5");
  }
  Script({TypeAndClick("99", 2)});
  EXPECT_EQ(Alert::Number("Count:", 5), 5);
  EXPECT_TRUE(Alert::Cancelled);

  struct RealCase {
    std::string typed;
    double expected;
  };
  // "inf", "nan" and a value past the largest real are read by the number
  // reader but are no value: the given one is kept.
  const std::vector<RealCase> reals = {{"2.5m", 0.0025}, {"3k", 3000.0}, {"1e-3", 0.001}, {"abc", 1.5},
                                       {"inf", 1.5},     {"-INF", 1.5},   {"nan", 1.5},    {"1e300T", 1.5}};
  for (const RealCase& c : reals) {
    Script({TypeAndClick(c.typed, 1)});
    EXPECT_DOUBLE_EQ(Alert::Real("Value:", 1.5), c.expected) << c.typed;
  }
  Script({Click(1)});
  EXPECT_DOUBLE_EQ(Alert::Fixed("Value:", 2.25, 3), 2.25);
  EXPECT_EQ(Seen()[0].Text(4).find("2.250"), Seen()[0].Text(4).size() - 5) << Seen()[0].Text(4);
  Script({TypeAndClick("7u", 1)});
  EXPECT_NEAR(Alert::Fixed("Value:", 2.25, 3), 7e-6, 1e-18);
}

TEST_F(AlertTest, LongTextDialogCarriesTheWholeText) {
  std::string text(600, 'x');
  text[0] = 'A';
  text[599] = 'Z';
  char variable[1024];
  Strings::AssignStd(variable, text);
  Script({Click(1)});
  EXPECT_TRUE(Alert::EditBigString("Notes:", variable, true));
  EXPECT_EQ(std::string(variable), text) << "accepting keeps all 600 characters";
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].templateId, 2000);
  EXPECT_EQ(Seen()[0].Text(5), "Notes:");

  Script({Click(2)});
  EXPECT_FALSE(Alert::EditBigString("Notes:", variable, true));
  EXPECT_TRUE(Alert::Cancelled);
  EXPECT_EQ(std::string(variable), text);

  // Editing near the end: the caret goes to the end, ten characters back,
  // one is deleted and three typed; all 600 come back with the change.
  std::vector<KeyPress> keys = {{29, ToolkitTypes::VKey::Right, 0}};
  for (int i = 0; i < 10; ++i) keys.push_back({28, ToolkitTypes::VKey::Left, 0});
  keys.push_back({8, ToolkitTypes::VKey::Delete, 0});
  Script({Then(Keys(keys), TypeAndClick("END", 1))});
  EXPECT_TRUE(Alert::EditBigString("Notes:", variable, true));
  std::string edited = text;
  edited.replace(589, 1, "END");
  EXPECT_EQ(std::string(variable), edited);
  EXPECT_EQ(Seen().at(0).Text(6), text) << "the field showed the whole text";

  // Revert after an edit puts the whole caller's text back.
  Script({Then(Keys({{29, ToolkitTypes::VKey::Right, 0}}), TypeAndClick("more", 3)), Click(1)});
  EXPECT_TRUE(Alert::EditBigString("Notes:", variable, true));
  EXPECT_EQ(std::string(variable), edited);
  EXPECT_EQ(Seen().at(1).Text(6), edited);
}

TEST_F(AlertTest, LongTextDialogReturnRevertAndTruncation) {
  char variable[64] = "start";
  // Without Return-confirms Return types a line break and Enter accepts.
  Script({Then(Type("line1"), Keys({kReturn, {'2', 0x13, 0}, kEnter}))});
  EXPECT_TRUE(Alert::EditBigString("Text:", variable, false));
  EXPECT_STREQ(variable, "line1\r2");
  EXPECT_EQ(Seen()[0].defaultItem, 0) << "no default ring when Return does not confirm";

  // With Return-confirms Return accepts.
  Script({Then(Type("abc"), Keys({kReturn}))});
  EXPECT_TRUE(Alert::EditBigString("Text:", variable, true));
  EXPECT_STREQ(variable, "abc");

  // Revert puts the caller's text back (selected) before OK.
  Script({TypeAndClick("changed", 3), Click(1)});
  EXPECT_TRUE(Alert::EditBigString("Text:", variable, true));
  EXPECT_STREQ(variable, "abc");
  ASSERT_EQ(Seen().size(), 2u);
  EXPECT_EQ(Seen()[1].Text(6), "abc");
  EXPECT_EQ(Seen()[1].selEnd - Seen()[1].selStart, 3);

  // More than the variable takes: back with "Truncated: " and the cut text.
  char small[8] = "s";
  Script({TypeAndClick("0123456789", 1), Click(1)});
  EXPECT_TRUE(Alert::EditBigString("Text:", small, true));
  EXPECT_EQ(Seen()[1].Text(5), "Truncated: Text:");
  EXPECT_STREQ(small, "0123456");

  // The show variant reports nothing back and lets Return type.
  Script({Keys({kReturn, kEnter})});
  Alert::ShowBigString("Info:", "read only");
  EXPECT_EQ(Seen()[0].Text(6), "read only");
}

TEST_F(AlertTest, IOErrorNamesTheLastFileErrorAndBeeps) {
  IOBase::Initialize();
  IOBase::ByteFile file;
  ASSERT_FALSE(IOBytes::Open("/nonexistent-folder-tvn/missing.dat", nullptr, IOBase::OpenRead, file));
  char errorText[80];
  IOFiles::Message(IOFiles::GetError(), errorText);
  ASSERT_GT(Strings::Length(errorText), 0);
  // A short message, and a path in a deep folder that still keeps the
  // error text after it.
  const std::string deep = "'" + std::string(140, 'd') + "/Templates/step.tpl'";
  for (const std::string& message : {std::string("Cannot load"), deep}) {
    SCOPED_TRACE(message);
    const int64_t beeps = HostSystem::BeepCount();
    Script({Click(1)});
    Alert::IOError(Strings::CStr::Of(message));
    EXPECT_EQ(HostSystem::BeepCount(), beeps + 1);
    ASSERT_FALSE(Seen().empty());
    EXPECT_EQ(Seen().back().templateId, 131);
    EXPECT_EQ(Seen().back().Text(2), message + ": " + errorText);
  }
}

TEST_F(AlertTest, BellBeepsAtLeastOnce) {
  struct Case {
    int32_t count;
    int64_t beeps;
  };
  for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{4, 4}}) {
    const int64_t before = HostSystem::BeepCount();
    Alert::Bell(0.5, c.count);
    EXPECT_EQ(HostSystem::BeepCount() - before, c.beeps) << c.count;
  }
}

TEST_F(AlertTest, QueuedAnswersAnswerQuestionsWithoutADialog) {
  Alert::QueueAnswers({0, 3, 2});
  EXPECT_FALSE(Alert::YesNo("q1", true));
  EXPECT_EQ(Alert::YesNoCancel("q2", 1), 3);
  EXPECT_EQ(Alert::Choice("q3", "a", "b", "c", 1), 2);
  EXPECT_TRUE(Seen().empty());
  ASSERT_EQ(Alert::Questions().size(), 3u);
  EXPECT_EQ(Alert::Questions()[0].text, "q1");
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 1);
}

// What the shown-procedure saw: the newest question or message at each call.
std::vector<std::string> gShown;
size_t gQuestionsSeen = 0;
void NoteShown() {
  const bool question = Alert::Questions().size() != gQuestionsSeen;
  gQuestionsSeen = Alert::Questions().size();
  gShown.push_back(question ? Alert::Questions().back().text : Alert::Messages().back());
  // somebody reading "answer 3" presses the third button; a question it
  // asks itself does not call the procedure again
  if (gShown.back() == "answer 3") {
    Alert::QueueAnswers({0, 3});
    EXPECT_FALSE(Alert::YesNo("inner", true));
  }
}

TEST_F(AlertTest, TheShownProcedureActsOnEachAlertBeforeItIsAnswered) {
  Alert::ClearQuestions();
  Alert::ClearMessages();
  gShown.clear();
  gQuestionsSeen = 0;
  Alert::SetShownProc(&NoteShown);
  Alert::Unattended = true;  // the message goes to the Notebook
  Alert::OK("a message");
  Alert::Unattended = false;
  // a question the queue would answer 1 is answered 3 by what the
  // procedure queued on reading it
  Alert::QueueAnswers({1});
  EXPECT_EQ(Alert::Choice("answer 3", "a", "b", "c", 1), 3);
  EXPECT_TRUE(Seen().empty());
  Alert::SetShownProc(nullptr);
  Alert::QueueAnswers({1});
  EXPECT_TRUE(Alert::YesNo("not seen", false));
  EXPECT_EQ(gShown, (std::vector<std::string>{"a message", "answer 3"}));
  ASSERT_EQ(Alert::Questions().size(), 3u);
  EXPECT_EQ(Alert::Questions()[1].text, "inner");
}

TEST_F(AlertTest, WithoutAScreenMessagesGoToTheNotebookAndQuestionsTakeTheirDefaults) {
  ToolkitScreen::Stop();
  NotebookCapture::ClearLines();
  Alert::OK("No screen");
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "No screen");
  EXPECT_EQ(Alert::Messages().back(), "No screen");
  // A message of several lines: one Notebook line each, split at CR, LF
  // and CR LF as the Notebook splits what it reads; an empty line stays.
  NotebookCapture::ClearLines();
  Alert::OK("first\rsecond\r\nthird\n\nfifth");
  Alert::Big("big one\rbig two", "", "text 3", "");
  std::vector<std::string> lines;
  for (const auto& line : NotebookCapture::Lines()) lines.push_back(line.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third", "", "fifth", "big one", "big two", "text 3"}));
  EXPECT_TRUE(Alert::YesNo("?", true));
  EXPECT_FALSE(Alert::YesNo("?", false));
  EXPECT_EQ(Alert::YesNoCancel("?", 3), 3);
  EXPECT_EQ(Alert::YesNoCancel("?", 0), 2);
  EXPECT_EQ(Alert::Choice("?", "a", "", "c", 3), 3);
  EXPECT_EQ(Alert::Choice("?", "a", "", "c", 2), 0);
  char text[16] = "keep";
  EXPECT_FALSE(Alert::EditString("?", text));
  EXPECT_TRUE(Alert::Cancelled);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(Alert::Number("?", 12), 12);
  ToolkitScreen::ScreenConfig config;
  ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
}

}  // namespace
