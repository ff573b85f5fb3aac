// The Equation Editor: piecewise equations without the window, and the
// window on the headless toolkit driven by macro steps.
#include "numerics/equations/ParserDialog.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/BufferText.h"
#include "base/LongMath.h"
#include "numerics/equations/EquationList.h"
#include "ui/windows/ScrapUtil.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "tests/numerics/EditMenuSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "ui/windows/ANSIBase.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/LineEditor.h"
#include "ui/windows/ModMenus.h"
#include "ui/dialogs/CopyToClipboard.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialogUt.h"

namespace {

using namespace frametest;

struct PiecewiseCase {
  const char* text;
  double x;
  bool ok;
  double value;         // when ok
  const char* result;   // the combined text when ok, the message otherwise
};

TEST(PiecewiseEquations, SplitCombineAndEvaluate) {
  ParserDialog::ModuleInit();
  const double nan = LongMath::NaN;
  const PiecewiseCase cases[] = {
      {"2*X {1} 3*X", 0.5, true, 1, "2*X {1} 3*X"},
      {"2*X {1} 3*X", 1, true, 2, "2*X {1} 3*X"},  // a range includes its bound
      {"2*X {1} 3*X", 2, true, 6, "2*X {1} 3*X"},
      {"  2*X{1}3*X  ", 2, true, 6, "2*X {1} 3*X"},
      {"1 {2} 3 {4} 5 {6} 7 {8} 9", 5, true, 5, "1 {2} 3 {4} 5 {6} 7 {8} 9"},
      {"1 {2} 3 {4} 5 {6} 7 {8} 9", 100, true, 9, "1 {2} 3 {4} 5 {6} 7 {8} 9"},
      {"1 {2} 3 {4} 5 {6} 7 {8} 9 {10} 11", 0, false, nan, "## Error in Parser: too many ranges! ## "},
      {"{3} 4", 0, false, nan, "A range string must have a valid equation string"},
      {"1 {} 2", 0, false, nan, "An empty range string precedes equation string"},
      {"1 {X} 2", 0, false, nan, "X not allowed in range expression"},
      {"1 {2} 3+", 5, false, nan, "Error parsing"},
      {"X*10 {5} 1; @Gain", 2, true, 20, "X*10 {5} 1; @Gain"},
      {"7", 0, true, 7, "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char text[128] = {};
    Strings::Assign(text, Strings::CStr::Z(c.text));
    char error[128] = {};
    double result = 0;
    ParserExtensionArgs args;
    ParserProcs::InitExtensionArgs(args);
    args.rangeX = c.x;
    ASSERT_EQ(ParserDialog::ParseString(text, error, result, ParserProcs::ParserExtension, &args), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(result, c.value);
      EXPECT_STREQ(text, c.result);
      EXPECT_STREQ(error, "");
    } else {
      EXPECT_STREQ(error, c.result);
      EXPECT_STREQ(text, c.text);  // untouched
    }
  }
}

int doneCalls = 0;
void CountDone() { ++doneCalls; }

class EquationEditor : public FrameworkFixture {
 protected:
  void SetUp() override {
    FrameworkFixture::SetUp();
    char templ[] = "/tmp/tvneditorXXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    ParserDialog::ModuleInit();
    ParserDialog::InitModule();
    Setup::Settings.ParserLeft = Setup::Settings.ParserTop = Setup::Settings.ParserWidth = 0;
    doneCalls = 0;
    Alert::ClearQuestions();
  }
  void TearDown() override {
    ParserDialog::Shutdown();
    SetupProcs::CloseEquations();
    Strings::Clear(SetupProcs::EquationsFile);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    FrameworkFixture::TearDown();
  }
  void Open(Strings::Str target, bool ranges, double x = 0) {
    ParserDialog::Edit("Trace Equation", target, "", x, nullptr, ParserProcs::ParserExtension, &CountDone, ranges);
    ASSERT_TRUE(ParserDialog::Dialog.open);
    ModDialogLoop::ActiveTerminal = ParserDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &ParserDialog::Dialog;
  }
  void Play(int item, const char* text, double real = 0) {
    MacroItem step{};
    ClearMacroItem(step);
    Strings::Assign(step.name, "Equation");
    step.item = static_cast<int16_t>(item);
    Strings::Assign(step.text, Strings::CStr::Z(text));
    step.value.real = real;
    ModDialog::PlaybackItem(ParserDialog::Dialog, step, true);
  }
  std::string Equations(const std::string& text) {
    const std::string path = dir_ + "/equations.txt";
    std::ofstream(path) << text;
    Strings::AssignStd(SetupProcs::EquationsFile, path);
    EXPECT_TRUE(SetupProcs::LoadEquations());
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Enabled(int item) { return ParserDialog::Dialog.items[item]->enabled; }
  std::string dir_;
};

TEST_F(EquationEditor, EditsOneEquationAndHandsItBackOnDone) {
  char target[64] = "3+4; @MyEq";
  Open(target, false);
  EXPECT_STREQ(ParserDialog::EquationName, "MyEq");
  EXPECT_EQ(ParserDialog::SubResult[0], 7);
  Play(10, "2*5");
  EXPECT_EQ(ParserDialog::SubResult[0], 10);
  Play(1, "");  // Done
  EXPECT_STREQ(target, "2*5; @MyEq");
  EXPECT_EQ(doneCalls, 1);
  EXPECT_FALSE(ParserDialog::Dialog.visible);
}

// A target of 64 characters takes an equation of at most 63: one more
// blocks Done, marked from the first character that does not fit.
TEST_F(EquationEditor, AnEquationThatDoesNotFitBlocksDone) {
  const std::string original(60, '2');
  char target[64] = {};
  Strings::AssignStd(target, original);
  Open(target, false);
  Play(10, std::string(64, '3').c_str());
  Play(1, "");
  EXPECT_STREQ(ParserDialog::ParserError, "Input string too long");
  EXPECT_EQ(ParserDialog::ErrorPiece, 0);
  EXPECT_EQ(ParserDialog::ErrorPosition, 63);
  EXPECT_FALSE(Enabled(1));
  EXPECT_EQ(std::string(target), original);
  EXPECT_EQ(doneCalls, 0);
}

// A text with a fifth range does not split: the editor shows the message,
// and Done leaves the caller's text whole instead of handing back the split
// pieces without what followed the fifth range. Once the user edits a
// piece, the pieces shown are what Done hands back.
TEST_F(EquationEditor, ATextWithTooManyRangesBlocksDoneUntilAPieceIsEdited) {
  const std::string original = "1 {2} 3 {4} 5 {6} 7 {8} 9 {10} 11";
  char target[128] = {};
  Strings::AssignStd(target, original);
  Open(target, true);
  EXPECT_STREQ(ParserDialog::ParserError, "## Error in Parser: too many ranges! ## ");
  EXPECT_TRUE(ParserDialog::Dialog.items[35]->visible);
  EXPECT_FALSE(Enabled(1));
  Play(1, "");  // Done
  EXPECT_EQ(std::string(target), original);
  EXPECT_EQ(doneCalls, 0);
  EXPECT_TRUE(ParserDialog::Dialog.visible);
  ParserDialog::ToClipboard();
  BufferText::TextBuffer paste = ScrapUtil::GetPasteBuffer();
  char line[256] = {};
  ASSERT_NE(paste, nullptr);
  BufferText::Get(paste, 1, line);
  EXPECT_NE(std::string(line).find(" => ## Error in Parser: too many ranges! ## "), std::string::npos);

  Play(17, "");  // the fourth range emptied
  Play(18, "");  // and the fifth equation
  EXPECT_STREQ(ParserDialog::ParserError, "");
  EXPECT_TRUE(Enabled(1));
  Play(1, "");
  EXPECT_STREQ(target, "1 {2} 3 {4} 5 {6} 7");
  EXPECT_EQ(doneCalls, 1);
}

// A stored equation picked for a 64-character target keeps its name in the
// comment, which does not count against the target's room: the equation can
// be stored again, and Done hands back the text cut to 63 characters.
TEST_F(EquationEditor, TheCommentDoesNotCountAgainstTheTargetsRoom) {
  const std::string digits(60, '2');
  const std::string path = Equations("@Cap " + digits + "\n");
  char target[64] = "@Cap";
  Open(target, false);
  EXPECT_EQ(std::string(ParserDialog::TotString), digits + "; @Cap");
  EXPECT_STREQ(ParserDialog::ParserError, "");
  EXPECT_TRUE(Enabled(1));
  const std::string changed = std::string(59, '2') + "3";
  Play(10, changed.c_str());
  EXPECT_TRUE(Enabled(1));
  Play(6, "");  // Save Equation
  EXPECT_EQ(Read(path), "@Cap " + changed + "; @Cap\n");
  Play(1, "");  // Done
  EXPECT_EQ(std::string(target), changed + "; @");
  EXPECT_EQ(doneCalls, 1);
  EXPECT_FALSE(ParserDialog::Dialog.visible);
}

// The editor opens where the settings keep it and as wide; nothing kept:
// at 100, 80 and 560 wide, which the settings then keep. The text fields
// of the equations and of the ranges keep their own columns.
TEST_F(EquationEditor, OpensWhereTheSettingsKeepIt) {
  struct Case {
    int16_t left, top, width;
    bool ranges;
    int32_t wantLeft, wantTop, wantWidth;
  };
  const Case cases[] = {
      {250, 120, 700, false, 250, 120, 700},
      {0, -3, 0, false, 100, 80, 560},
      {250, 120, 700, true, 250, 120, 700},
  };
  Setup::SettingsRecord& s = Setup::Settings;
  auto rect = [](int item) { return ParserDialog::Dialog.items[item]->rect; };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wantWidth << (c.ranges ? " ranges" : ""));
    ParserDialog::Shutdown();
    s.ParserLeft = c.left;
    s.ParserTop = c.top;
    s.ParserWidth = c.width;
    char target[64] = "1+1";
    Open(target, c.ranges);
    const int32_t w = c.wantWidth, h = c.ranges ? 306 : 128;
    int32_t left = 0, top = 0, width = 0, height = 0;
    ModDialogUt::GetDialogPosition(ParserDialog::Dialog, left, top, width, height);
    EXPECT_EQ(left, c.wantLeft);
    EXPECT_EQ(top, c.wantTop);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    EXPECT_EQ(s.ParserLeft, c.wantLeft);
    EXPECT_EQ(s.ParserTop, c.wantTop);
    EXPECT_EQ(s.ParserWidth, w);
    EXPECT_EQ(rect(1).left, w - 88);   // Done
    EXPECT_EQ(rect(2).left, w - 164);  // Cancel
    EXPECT_EQ(rect(40).left, w - 74);  // "Results:"
    for (int k = 0; k < (c.ranges ? 9 : 1); ++k) {
      SCOPED_TRACE(k);
      const bool range = k % 2 == 1;
      EXPECT_EQ(rect(10 + k).left, range ? 45 : 5);
      EXPECT_EQ(rect(10 + k).right - rect(10 + k).left, range ? w - 121 : w - 81);
      EXPECT_EQ(rect(20 + k).left, w - 74);
    }
  }
}

TEST_F(EquationEditor, RangesXAndErrors) {
  char target[128] = "2*X {1} 3*X";
  Open(target, true, 2);
  EXPECT_EQ(ParserDialog::TotResult, 6);
  Play(36, "", 0.5);  // the X field
  EXPECT_EQ(ParserDialog::TotResult, 1);
  Play(11, "X");  // X in a range
  EXPECT_STREQ(ParserDialog::ParserError, "X not allowed in range expression");
  EXPECT_EQ(ParserDialog::ErrorPiece, 1);
  EXPECT_TRUE(ParserDialog::Dialog.items[35]->visible);
  EXPECT_FALSE(Enabled(1));
  Play(11, "4");
  EXPECT_TRUE(Enabled(1));
  EXPECT_FALSE(ParserDialog::Dialog.items[35]->visible);
  Play(2, "");  // Cancel
  EXPECT_TRUE(ParserDialog::Dialog.cancelled);
  EXPECT_STREQ(target, "2*X {1} 3*X");
  EXPECT_EQ(doneCalls, 0);
}

// A piece's parser error marks that piece (in red) from the error position
// to its end; clearing the errors removes the mark.
TEST_F(EquationEditor, MarksTheFaultyPiece) {
  char target[128] = "2*X {1} 3*X";
  Open(target, true, 2);
  const DialogItem& piece2 = *ParserDialog::Dialog.items[12];
  EXPECT_EQ(HighColor(*ParserDialog::Dialog.items[12]).red, 0xFFFF);
  EXPECT_EQ(ParserDialog::Dialog.items[35]->backColor.red, 0xFFFF);
  Play(12, "3*X+|+1");
  ASSERT_EQ(ParserDialog::ErrorPiece, 2);
  EXPECT_EQ(piece2.markFirst, ParserDialog::ErrorPosition);
  EXPECT_EQ(piece2.markLast, 7);
  EXPECT_EQ(ParserDialog::Dialog.items[10]->markFirst, -1);
  Play(12, "3*X");
  EXPECT_EQ(piece2.markFirst, -1);
  EXPECT_EQ(piece2.markLast, -1);
}

TEST_F(EquationEditor, ResizeMovesResultsAndButtonsAndWidensTheTexts) {
  char target[128] = "2*X {1} 3*X";
  Open(target, true, 2);
  auto rect = [](int item) { return ParserDialog::Dialog.items[item]->rect; };
  const Rect piece = rect(10), range = rect(11), result = rect(20), label = rect(40), done = rect(1),
             cancel = rect(2), name = rect(4);
  ToolkitWindows::SizeWindow(ParserDialog::Dialog.macWindow, static_cast<int16_t>(ParserDialog::WindowWidth + 30),
                             static_cast<int16_t>(ParserDialog::WindowHeight + 20), false);
  ANSIEvents::FoundWindow = ParserDialog::Dialog.macWindow;
  ANSIBase::LastKeyCode = KeyResized;
  EXPECT_TRUE(ModDialog::Process(ParserDialog::Dialog, KeyResized, 0, 0, nullptr));
  ANSIBase::LastKeyCode = 0;
  EXPECT_EQ(rect(10).right, piece.right + 30);
  EXPECT_EQ(rect(10).left, piece.left);
  EXPECT_EQ(rect(11).right, range.right + 30);
  EXPECT_EQ(rect(20).left, result.left + 30);
  EXPECT_EQ(rect(20).top, result.top);
  EXPECT_EQ(rect(40).left, label.left + 30);
  for (const auto& [item, before] : {std::pair{1, done}, std::pair{2, cancel}}) {
    EXPECT_EQ(rect(item).left, before.left + 30) << item;
    EXPECT_EQ(rect(item).bottom, before.bottom + 20) << item;
  }
  EXPECT_EQ(rect(4).left, name.left);  // nothing else moves
  EXPECT_EQ(rect(4).bottom, name.bottom);
}

TEST_F(EquationEditor, CopyAndPaste) {
  char target[128] = "1 {2} 3";
  Open(target, true, 5);
  Play(10, "1+");  // an error: the copy carries its message
  ParserDialog::ToClipboard();
  char line[256] = {};
  ASSERT_TRUE(EquationList::FirstClipboardLine(line));
  EXPECT_STREQ(line, "1+ {2} 3 => Error parsing");
  BufferText::TextBuffer paste = Buffer::Create(ScrapUtil::kPasteBufferName, Buffer::OrgText);
  BufferText::Append(paste, "2*X {1} 3*X");
  BufferText::Append(paste, "ignored");
  ScrapUtil::PutPasteBuffer();
  ParserDialog::FromClipboard();
  EXPECT_EQ(ParserDialog::TotResult, 15);
  EXPECT_STREQ(ParserDialog::TotString, "2*X {1} 3*X");
}

// The Edit menu as the user reaches it: another window had the menu (one
// that offers Copy only), then the editor comes to the front again and
// Copy and Paste are picked from the menu.
TEST_F(EquationEditor, TheEditMenuCopiesAndPastesOnceTheWindowIsInFront) {
  using namespace editmenutest;
  const int32_t edit = MakeEditMenu();

  char target[128] = "1 {2} 3";
  Open(target, true, 5);
  CopyToClipboard::DisableEditMenu();  // the window in front before
  PutOnClipboard("before");
  ASSERT_TRUE(ModDialogLoop::ForceActive(ParserDialog::Dialog));

  Pick(edit, 4);  // Copy
  char line[256] = {};
  EXPECT_TRUE(EquationList::FirstClipboardLine(line));
  EXPECT_STREQ(line, "1 {2} 3");

  PutOnClipboard("2*X {1} 3*X");
  ASSERT_FALSE(LineEditor::Editting) << "no text field is being edited: Paste is the window's";
  Pick(edit, 5);  // Paste
  EXPECT_STREQ(ParserDialog::TotString, "2*X {1} 3*X");
  EXPECT_EQ(ParserDialog::TotResult, 15);
  ModMenus::InitModule();
}

// With dialog writing on (the "WriteAllDialogs.On" marker), creating the
// window writes its layout file.
TEST_F(EquationEditor, CreatingTheWindowWritesItsLayoutWhenDialogsAreWritten) {
  const std::string folder = frametest::TempFolder();
  const std::string file = folder + "Equation.dia";
  std::filesystem::remove(file);
  char savedPath[256] = {};
  Strings::Assign(savedPath, IODialog::DiaFilesPath);
  Strings::AssignStd(IODialog::DiaFilesPath, folder);
  ModDialog::WriteAllDialogs = true;
  char target[64] = "1+1";
  Open(target, false);
  ModDialog::WriteAllDialogs = false;
  Strings::Assign(IODialog::DiaFilesPath, savedPath);
  EXPECT_TRUE(std::filesystem::exists(file)) << file;
  std::filesystem::remove(file);
}

TEST_F(EquationEditor, StoresAndLoadsNamedEquations) {
  char target[128] = "5";
  Open(target, false);
  EXPECT_FALSE(Enabled(4));  // no equations file: name, list and Save Equation off
  EXPECT_FALSE(Enabled(3));
  EXPECT_FALSE(Enabled(6));
  const std::string path = Equations("@gain 10\n");
  ParserDialog::Update();
  EXPECT_TRUE(Enabled(4));
  EXPECT_TRUE(Enabled(3));
  EXPECT_FALSE(Enabled(6));  // no name yet
  Play(4, "gain");
  EXPECT_STREQ(ParserDialog::TotString, "10; @gain");
  EXPECT_EQ(ParserDialog::SubResult[0], 10);
  Play(10, "20");
  Play(6, "");  // replaces the stored text
  EXPECT_EQ(Read(path), "@gain 20; @gain\n");
  Play(4, "other");  // not stored
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Equation not found: \"@other\"");
  Alert::QueueAnswers({1});
  Play(6, "");
  EXPECT_NE(Read(path).find("@other 20; @gain"), std::string::npos);

  char loaded[128] = "@gain";
  Open(loaded, false);
  EXPECT_STREQ(ParserDialog::EquationName, "gain");
  EXPECT_EQ(ParserDialog::SubResult[0], 20);
}

}  // namespace
