// The Calculator window on the headless toolkit: its items are played back
// as macro steps (value and execution), the way recorded macros drive it.
#include "numerics/equations/Calculator.h"
#include "tests/ui/windows/NotebookCapture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/BufferText.h"
#include "tests/numerics/EditMenuSupport.h"
#include "numerics/equations/Parser.h"
#include "amplifier/control/Amplifier.h"
#include "ui/windows/ScrapUtil.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/LineEditor.h"
#include "ui/windows/ModMenus.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/IODialog.h"
#include "shell/WindowSwitch.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

using namespace frametest;

// Each test gets a fresh window and a directory of its own for the equations file. Input goes
// through Play, and results are read from the module's variables and the dialog's items.
class CalculatorTest : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    // mkdtemp writes the final name into this array, so it has to be a writable copy and not a
    // pointer to the literal.
    char templ[] = "/tmp/tvncalculatorXXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    Calculator::ModuleInit();
    Calculator::InitModule();
    // No place kept yet; the window was shown when the program last ended.
    Setup::Settings.CalculatorLeft = Setup::Settings.CalculatorTop = Setup::Settings.CalculatorWidth = 0;
    Setup::Settings.CalculatorShow = true;
    ASSERT_TRUE(Calculator::Initialize());
    // The calculator is made the active dialog by hand, as no user has clicked it to the front.
    ModDialogLoop::ActiveTerminal = Calculator::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &Calculator::Dialog;
    Alert::ClearQuestions();
  }
  void TearDown() override {
    // The window goes first, then the equations it lists, then their directory, and the toolkit of
    // the base fixture last.
    Calculator::Shutdown();
    SetupProcs::CloseEquations();
    Strings::Clear(SetupProcs::EquationsFile);
    // With an error code remove_all does not throw, so a failed removal cannot keep the base
    // fixture from being torn down.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    FrameworkFixture::TearDown();
  }
  // One macro step: the item's new text (or list entry) and its execution.
  void Play(int item, const char* text, int16_t listValue = 0) {
    MacroItem step{};
    ClearMacroItem(step);
    Strings::Assign(step.name, "Calculator");
    step.item = static_cast<int16_t>(item);
    Strings::Assign(step.text, Strings::CStr::Z(text));
    step.value.pair.word = listValue;
    ModDialog::PlaybackItem(Calculator::Dialog, step, true);
  }
  void Evaluate(const char* expression) { Play(1, expression); }
  std::string WriteEquations(const std::string& text) {
    const std::string path = dir_ + "/equations.txt";
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before LoadEquations reads the file.
    std::ofstream(path) << text;
    Strings::AssignStd(SetupProcs::EquationsFile, path);
    EXPECT_TRUE(SetupProcs::LoadEquations());
    // Loading alone does not refill the window's list; Update brings it in line with the new
    // equations.
    Calculator::Update();
    return path;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Reads the equation list as shown. Entry 1 is its heading, so the first equation is entry 2.
  std::string Entry(int16_t n) {
    char text[80] = {};
    ModDialogUt::GetListText(Calculator::Dialog, 2, n, text);
    return text;
  }
  bool ErrorShown() { return Calculator::Dialog.items[6]->visible; }
  std::string dir_;
};

TEST_F(CalculatorTest, EvaluatesAndFlagsErrors) {
  Evaluate("2*(3+4)");
  EXPECT_EQ(Calculator::Result, 14);
  EXPECT_EQ(Calculator::ErrorIndex, -1);
  EXPECT_FALSE(ErrorShown());

  // Program names count from 1 and the arrays behind them from 0: v[2] reads Values[1] and p[1]
  // reads parameter 0, which gives 3 x 0.5 = 1.5.
  Setup::Settings.Values[1] = 3;
  Amplifier::ClearParams();
  Amplifier::SetParamValue(0, 0.5);
  Evaluate("  v[2] * p[1] ");  // program names; blanks trimmed
  EXPECT_EQ(Calculator::Result, 1.5);
  EXPECT_STREQ(Calculator::ParserString, "v[2] * p[1]");

  Evaluate("1+2+|");
  EXPECT_STREQ(Calculator::ParserError, "Illegal character");
  // The position counts from 0: the bar is the fifth character. Without an error the index is -1.
  EXPECT_EQ(Calculator::ErrorIndex, 4);
  EXPECT_TRUE(ErrorShown());
  // Deactivating only hides the flag. The error itself is kept, so activating the window shows it
  // again until a good expression clears it.
  Calculator::Deactivate();
  EXPECT_FALSE(ErrorShown());
  Calculator::Activate();
  EXPECT_TRUE(ErrorShown());
  Evaluate("1");
  EXPECT_FALSE(ErrorShown());
}

// The faulty part of the expression is marked in red from the error position
// to the end; the mark goes with the flag.
TEST_F(CalculatorTest, MarksTheFaultyPartOfTheExpression) {
  // A reference to the live item, so the checks below see each change of the mark without fetching
  // the item again.
  const DialogItem& expression = *Calculator::Dialog.items[1];
  EXPECT_EQ(HighColor(*Calculator::Dialog.items[1]).red, 0xFFFF);
  EXPECT_EQ(Calculator::Dialog.items[6]->backColor.red, 0xFFFF);
  EXPECT_EQ(Calculator::Dialog.items[6]->backColor.green, 0);
  Evaluate("1+2+|+3");
  ASSERT_EQ(Calculator::ErrorIndex, 4);
  EXPECT_EQ(expression.markFirst, 4);
  // The end of the mark is the length of the text, one past the last character: "1+2+|+3" has 7
  // characters and is marked from 4 to 7. -1 in both fields means no mark.
  EXPECT_EQ(expression.markLast, 7);
  Calculator::Deactivate();
  EXPECT_EQ(expression.markFirst, -1);
  Calculator::Activate();
  EXPECT_EQ(expression.markFirst, 4);
  Evaluate("1+2");
  EXPECT_EQ(expression.markFirst, -1);
  EXPECT_EQ(expression.markLast, -1);
}

TEST_F(CalculatorTest, ResizeWidensTheExpressionAndMovesTheResult) {
  // The three places are copied, not referenced, because the resize changes the items themselves.
  const Rect expression = Calculator::Dialog.items[1]->rect;
  const Rect result = Calculator::Dialog.items[7]->rect;
  const Rect error = Calculator::Dialog.items[6]->rect;
  // Leaves an error showing, so that the test can see the resize take the flag away.
  Evaluate("1+|");
  // The window is made wider and the framework handles the resize event.
  ToolkitWindows::SizeWindow(Calculator::Dialog.macWindow, static_cast<int16_t>(Calculator::WindowWidth + 40),
                             static_cast<int16_t>(Calculator::WindowHeight), false);
  // Sizing the window does not lay out its items. The handler learns from these two variables
  // which window was resized, so they are set before the event is processed.
  ANSIEvents::FoundWindow = Calculator::Dialog.macWindow;
  ANSIBase::LastKeyCode = KeyResized;
  EXPECT_TRUE(ModDialog::Process(Calculator::Dialog, KeyResized, 0, 0, nullptr));
  ANSIBase::LastKeyCode = 0;
  EXPECT_FALSE(ErrorShown());
  EXPECT_EQ(Calculator::Dialog.items[1]->rect.left, expression.left);
  // The expression grows at its right edge only, while the result keeps its size and moves by the
  // full 40.
  EXPECT_EQ(Calculator::Dialog.items[1]->rect.right, expression.right + 40);
  EXPECT_EQ(Calculator::Dialog.items[7]->rect.left, result.left + 40);
  EXPECT_EQ(Calculator::Dialog.items[7]->rect.right, result.right + 40);
  EXPECT_EQ(Calculator::Dialog.items[6]->rect.right, error.right);  // the error field keeps its width
  Calculator::Dialog.itemProc(1);  // other codes change nothing
  EXPECT_EQ(Calculator::Dialog.items[7]->rect.left, result.left + 40);
}

// At start-up the window comes back where the settings file kept it, as wide
// as it was and shown when it was; nothing kept: at 100, 80, 512 wide. The
// place the settings capture at the end is the place it opened at.
TEST_F(CalculatorTest, OpensWhereTheSettingsKeepIt) {
  // The place and the width are judged separately: with -4 and 0 the window opens at the default
  // 100, 80 but still takes the kept width of 640.
  struct Case {
    int16_t left, top, width;
    bool show;
    int32_t wantLeft, wantTop, wantWidth;
  };
  const Case cases[] = {
      {300, 200, 600, true, 300, 200, 600},
      {0, 0, 0, false, 100, 80, 512},
      {-4, 0, 640, true, 100, 80, 640},
  };
  Setup::SettingsRecord& s = Setup::Settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantWidth);
    // The window from SetUp, or from the case before, has to go first, since the settings are
    // applied when a window is created.
    Calculator::Shutdown();
    s.CalculatorLeft = c.left;
    s.CalculatorTop = c.top;
    s.CalculatorWidth = c.width;
    s.CalculatorShow = c.show;
    Calculator::InitModule();
    ASSERT_TRUE(Calculator::Initialize());
    int32_t left = 0, top = 0, width = 0, height = 0;
    ModDialogUt::GetDialogPosition(Calculator::Dialog, left, top, width, height);
    EXPECT_EQ(left, c.wantLeft);
    EXPECT_EQ(top, c.wantTop);
    EXPECT_EQ(width, c.wantWidth);
    EXPECT_EQ(height, 108);
    EXPECT_EQ(Calculator::Dialog.visible, c.show);
    const Rect expression = Calculator::Dialog.items[1]->rect;
    // The fields follow the window's width: at 512 the expression and the error field are 401 wide
    // and the result starts at 411.
    EXPECT_EQ(expression.right - expression.left, c.wantWidth - 111);
    EXPECT_EQ(Calculator::Dialog.items[7]->rect.left, c.wantWidth - 101);
    EXPECT_EQ(Calculator::Dialog.items[6]->rect.right - Calculator::Dialog.items[6]->rect.left, c.wantWidth - 111);
    // The settings are wiped and the shown flag is turned round, so the values found after the
    // capture must have been written by it.
    s.CalculatorLeft = s.CalculatorTop = s.CalculatorWidth = 0;
    s.CalculatorShow = !c.show;
    SetupProcs::ScaleDialogPos(&Calculator::Dialog, true, &s.CalculatorLeft, &s.CalculatorTop, &s.CalculatorWidth,
                               nullptr, &s.CalculatorShow);
    EXPECT_EQ(s.CalculatorLeft, c.wantLeft);
    EXPECT_EQ(s.CalculatorTop, c.wantTop);
    EXPECT_EQ(s.CalculatorWidth, c.wantWidth);
    EXPECT_EQ(s.CalculatorShow, c.show);
  }
}

TEST_F(CalculatorTest, BroadcastsShowAndHideTheWindowSwitchList) {
  const Rect hidden = Calculator::Dialog.items[11]->rect;
  // Hidden here means moved out beyond the left edge, not made invisible.
  ASSERT_LT(hidden.left, 0);
  const int w = Calculator::WindowWidth;
  EXPECT_TRUE(Calculator::BroadcastCall(5));
  // At a width of 512 the list spans 248 to 408, which is 160 wide and ends just before the
  // result.
  EXPECT_EQ(Calculator::Dialog.items[11]->rect.left, w - 264);
  EXPECT_EQ(Calculator::Dialog.items[11]->rect.right, w - 104);
  // A repeated show must not move the list a second time, or the hide that follows would not bring
  // it back to its first place.
  EXPECT_TRUE(Calculator::BroadcastCall(5));  // twice: still shown
  EXPECT_EQ(Calculator::Dialog.items[11]->rect.left, w - 264);
  EXPECT_TRUE(Calculator::BroadcastCall(6));
  EXPECT_EQ(Calculator::Dialog.items[11]->rect.left, hidden.left);
  EXPECT_EQ(Calculator::Dialog.items[11]->rect.right, hidden.right);
  EXPECT_TRUE(Calculator::BroadcastCall(2));  // colours re-applied keep the error colours
  EXPECT_EQ(Calculator::Dialog.items[6]->backColor.red, 0xFFFF);
  EXPECT_TRUE(Calculator::BroadcastCall(9));
}

TEST_F(CalculatorTest, ListsAndLoadsEquations) {
  // Only lines that start with "@" become entries: the name runs to the blank and the rest is the
  // expression. The comment line takes no place in the list.
  WriteEquations("@circle 2*pi\n# comment line\n@gain 10\n");
  EXPECT_EQ(Entry(1), "Select Equation");
  EXPECT_EQ(Entry(2), "circle");
  EXPECT_EQ(Entry(3), "gain");
  // Places without an equation read "n.a.". Picking one leaves the name, expression and result as
  // they were.
  EXPECT_EQ(Entry(4), "n.a.");
  Play(2, "", 1);  // the list's entry 2
  EXPECT_STREQ(Calculator::EquationName, "circle");
  EXPECT_STREQ(Calculator::ParserString, "2*pi");
  EXPECT_NEAR(Calculator::Result, 6.283185307179586, 1e-12);
  EXPECT_EQ(Calculator::SelectedEntry, 0);  // the list shows entry 1 again
  Play(2, "", 3);  // "n.a.": nothing
  EXPECT_STREQ(Calculator::EquationName, "circle");
  // Typing a name loads its equation just as the list does. Blanks and tabs around the name are
  // dropped before the search.
  Play(3, " \tgain  ");
  EXPECT_STREQ(Calculator::ParserString, "10");
  EXPECT_EQ(Calculator::Result, 10);
}

TEST_F(CalculatorTest, OnlyTheFirst31NamesAreListedButAllCanBeLoaded) {
  std::string text;
  // Each equation's value is its own number, so the result tells which one was loaded.
  for (int k = 1; k <= 33; ++k) text += "@e" + std::to_string(k) + " " + std::to_string(k) + "\n";
  WriteEquations(text);
  // The heading and 31 names fill 32 entries. The last two equations are missing from the list but
  // are still found by their name.
  EXPECT_EQ(Entry(32), "e31");
  Play(3, "e33");
  EXPECT_EQ(Calculator::Result, 33);
}

TEST_F(CalculatorTest, SavesEquations) {
  const std::string path = WriteEquations("@gain 10\n");
  Evaluate("3*3");
  // Saving needs a name. With none typed, the button neither asks nor writes.
  Play(5, "");  // no name: nothing
  EXPECT_TRUE(Alert::Questions().empty());
  Play(3, "nine");  // not stored yet: enables "Save Equation"
  // An answer of 0 is No and 1 is Yes. The question comes only for a name that is not stored yet.
  Alert::QueueAnswers({0});
  Play(5, "");
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Equation not found. Save as new entry?");
  EXPECT_EQ(Read(path), "@gain 10\n");  // No: neither appended nor written
  Alert::QueueAnswers({1});
  Play(5, "");
  EXPECT_NE(Read(path).find("@nine 3*3"), std::string::npos);
  // The new equation is listed at once, behind the heading and "gain".
  EXPECT_EQ(Entry(3), "nine");
  Evaluate("4*4");
  Play(5, "");  // replaces without asking
  // The count includes the two questions from before, so 2 means that this save asked nothing. The
  // old text "3*3" must be gone from the file as well, not merely followed by the new one.
  EXPECT_EQ(Alert::Questions().size(), 2u);
  EXPECT_NE(Read(path).find("@nine 4*4"), std::string::npos);
  EXPECT_EQ(Read(path).find("3*3"), std::string::npos);
}

TEST_F(CalculatorTest, ClipboardCopyAndPaste) {
  // Returns the first line of the clipboard, or an empty text when there is no buffer or it has no
  // lines.
  auto clipboard = [] {
    BufferText::TextBuffer paste = ScrapUtil::GetPasteBuffer();
    char line[256] = {};
    if (paste != nullptr && BufferText::RecordCount(paste) > 0) BufferText::Get(paste, 1, line);
    return std::string(line);
  };
  Evaluate("1+1");
  Calculator::ToClipboard();
  // The number is copied with blanks in front, so the test looks for the first character that is
  // not a blank.
  EXPECT_EQ(clipboard().find_first_not_of(' '), clipboard().find('2'));
  // Two faulty expressions in a row: the clipboard gets the error of the later one, in place of a
  // result.
  Evaluate("1+");
  Evaluate("(1");
  Calculator::ToClipboard();
  EXPECT_EQ(clipboard(), "Error in equation: Error brackets");

  // Two lines go onto the clipboard, but only the first becomes the expression. It is evaluated
  // right away, giving 9.
  BufferText::TextBuffer paste = Buffer::Create(ScrapUtil::kPasteBufferName, Buffer::OrgText);
  BufferText::Append(paste, "3*3");
  BufferText::Append(paste, "4");
  ScrapUtil::PutPasteBuffer();
  Calculator::FromClipboard();
  EXPECT_STREQ(Calculator::ParserString, "3*3");
  EXPECT_EQ(Calculator::Result, 9);
}

// The Edit menu as the user reaches it: another window had the menu (one
// that offers Copy only), then the calculator comes to the front and Copy
// and Paste are picked from the menu.
TEST_F(CalculatorTest, TheEditMenuCopiesAndPastesOnceTheWindowIsInFront) {
  using namespace editmenutest;
  const int32_t edit = MakeEditMenu();

  Evaluate("2*(3+4)");
  // Leaves the menu as a window without Paste would. Only the calculator's own activation can make
  // both picks below work.
  CopyToClipboard::DisableEditMenu();  // the window in front before
  PutOnClipboard("before");
  ASSERT_TRUE(ModDialogLoop::ForceActive(Calculator::Dialog));

  Pick(edit, 4);  // Copy
  const std::string copied = ClipboardLine();
  EXPECT_NE(copied.find("14"), std::string::npos) << copied;
  EXPECT_EQ(copied.find("14"), copied.find_first_not_of(' ')) << copied;

  PutOnClipboard("3*3");
  // While a text field is being edited, Paste belongs to that field. The test would then not reach
  // the window's own paste, so it stops here.
  ASSERT_FALSE(LineEditor::Editting) << "no text field is being edited: Paste is the window's";
  Pick(edit, 5);  // Paste
  EXPECT_STREQ(Calculator::ParserString, "3*3");
  EXPECT_EQ(Calculator::Result, 9);
  // Takes the test's menu away again, so that it does not stay for the tests that follow.
  ModMenus::InitModule();
}

int32_t lastSwitch = -1;
// The switch procedures take no argument that names their target. One instance per number lets
// each leave its own index behind.
template <int32_t N>
void SwitchedTo() {
  lastSwitch = N;
}

// The window-switch list with the program's targets, as icon configuration
// and macro recording show it.
class CalculatorSwitchTest : public CalculatorTest {
 protected:
  // The targets are registered before the base fixture creates the window, so they are in place
  // when its switch list is made. The tear-down runs the other way round.
  void SetUp() override {
    WindowSwitch::ModuleInit();
    WindowSwitch::InitModule();
    WindowSwitch::SetSwitchProc(0, "Oscilloscope", nullptr, &SwitchedTo<0>);
    WindowSwitch::SetSwitchProc(1, "Notebook", nullptr, &SwitchedTo<1>);
    lastSwitch = -1;
    CalculatorTest::SetUp();
  }
  void TearDown() override {
    CalculatorTest::TearDown();
    WindowSwitch::InitModule();
  }
};

TEST_F(CalculatorSwitchTest, TheWindowSwitchListSwitchesToTheChosenWindow) {
  const Rect hidden = Calculator::Dialog.items[11]->rect;
  EXPECT_LT(hidden.left, 0) << "the list lies left of the window";
  EXPECT_TRUE(Calculator::BroadcastCall(5));
  EXPECT_TRUE(Calculator::Dialog.items[11]->visible);
  // The hidden place mirrors the shown one across the window's left edge: the distance of its
  // right end from the edge becomes the left end when shown.
  EXPECT_EQ(Calculator::Dialog.items[11]->rect.left, -hidden.right);
  char entry[80] = {};
  ModDialogUt::GetListText(Calculator::Dialog, 11, 1, entry);
  EXPECT_STREQ(entry, "Switch to Oscilloscope");
  ModDialogUt::GetListText(Calculator::Dialog, 11, 2, entry);
  EXPECT_STREQ(entry, "Switch to Notebook");
  // Rows count from 0 here and from 1 in GetListText, so row 1 is the text read as number 2 above,
  // the Notebook.
  Play(11, "", 1);
  EXPECT_EQ(lastSwitch, 1) << "the list's row is the target's index";
  EXPECT_TRUE(Calculator::BroadcastCall(6));
  EXPECT_EQ(Calculator::Dialog.items[11]->rect.left, hidden.left);
}

// With dialog writing on (the "WriteAllDialogs.On" marker), creating the
// window writes its layout file.
TEST_F(CalculatorTest, CreatingTheWindowWritesItsLayoutWhenDialogsAreWritten) {
  Calculator::Shutdown();  // the window is made again with dialog writing on
  const std::string file = dir_ + "/Calculator.dia";
  char savedPath[256] = {};
  Strings::Assign(savedPath, IODialog::DiaFilesPath);
  // The file name is appended directly to this path, so the closing slash is needed.
  Strings::AssignStd(IODialog::DiaFilesPath, dir_ + "/");
  ModDialog::WriteAllDialogs = true;
  Calculator::InitModule();
  const bool created = Calculator::Initialize();
  // Both globals are put back before anything is checked, so that a failure cannot leave dialog
  // writing on for later tests.
  ModDialog::WriteAllDialogs = false;
  Strings::Assign(IODialog::DiaFilesPath, savedPath);
  EXPECT_TRUE(created);
  EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

TEST_F(CalculatorTest, HelpAndClose) {
  // The help goes to the Notebook, not to a window of its own. The capture collects those lines,
  // and the heading among them shows that it was printed.
  Play(10, "");
  bool found = false;
  for (const auto& l : NotebookCapture::Lines()) found |= l.text == "Calculator - Operations:";
  EXPECT_TRUE(found);
  EXPECT_TRUE(Calculator::CloseProc(0));
  EXPECT_TRUE(Calculator::Dialog.open);  // hidden, not destroyed
  // Initializing again while the window still exists succeeds, so a closed calculator can be asked
  // for once more.
  EXPECT_TRUE(Calculator::Initialize());
}

}  // namespace
