// A session in the Protocol Editor window, acted as a user acts: a new
// protocol named at the prompt, events chosen from the insert catalogue, a
// refused insertion, pane edits, a skipped event, then "Save" to a file that
// must hold exactly the text written here, and "Load" giving the pool back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "files/FileIO.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "protocols/editor/ProtDialog.h"
#include "protocols/editor/ProtFill.h"
#include "protocols/editor/ProtProcs.h"
#include "tests/protocols/editor/EditorFillSupport.h"
#include "tests/protocols/editor/PoolSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "numerics/equations/ParserDialog.h"
#include "shell/MainMenus.h"
#include "tests/remote/RemoteTestSupport.h"
#include "ui/windows/Alert.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogDrag.h"

namespace {

using namespace ProtBase;
using dialogtest::Step;

class EditorSession : public editortest::EditorFillTest {
 protected:
  void SetUp() override {
    EditorFillTest::SetUp();
    ProtProcs::ModuleInit();
    ProtTree::InitModule();
    FileIO::ModuleInit();
    IOBase::Initialize();
    DialogUtils::ModuleInit();
    DialogUtils::InitModule();
    FileSelect::ModuleInit();
    FileSelect::Initialize();
    Alert::QueueAnswers({});
    ToolkitDialogs::SetResponder(&Respond, this);
    savedState = StimBase::State;
    StimBase::State.ProtocolRunning = false;
    StimBase::State.Acquiring = false;
    StimBase::State.ProtReadOnly = false;
    StimBase::State.SetupReadOnly = false;
    StimBase::State.ShowAlerts = true;
    Setup::Settings.ProtShow = true;
    Setup::Settings.ProtLeft = 20;
    Setup::Settings.ProtTop = 60;
    dir = std::filesystem::temp_directory_path() / ("tvn_protsession_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(IOBase::SetDirectory(Strings::CStr::Of(dir.string() + "/")), 0);
    pooltest::DisposePool();
    ASSERT_TRUE(ProtDialog::Initialize());
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    EXPECT_TRUE(script.empty()) << script.size() << " scripted steps were not used";
    pooltest::DisposePool();
    IOBase::SetDirectory("");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    StimBase::State = savedState;
    EditorFillTest::TearDown();
  }

  static bool Respond(ToolkitDialogs::Dialog* d, int16_t, int16_t& itemHit, void* user) {
    auto* self = static_cast<EditorSession*>(user);
    if (self->script.empty()) return false;
    Step step = std::move(self->script.front());
    self->script.erase(self->script.begin());
    int16_t answer = 0;
    step(d, answer);
    if (answer > 0) itemHit = answer;
    return answer > 0;
  }

  static int32_t N(const char* name) { return ProtDialog::ItemNamed(Strings::CStr::Z(name)); }
  // An item changed by the user, as the framework replays it.
  static void Play(int32_t item, double value) {
    DialogTypes::DialogItem& it = It(item);
    ASSERT_NE(it.value, nullptr) << item;
    const double before = DialogTypes::ValueAsReal(it);
    EXPECT_TRUE(DialogTypes::StoreReal(it, value));
    DialogTypes::MacroItem step{};
    ModDialog::StoreItemValue(D(), item, step, false);
    EXPECT_TRUE(DialogTypes::StoreReal(it, before));
    ModDialog::PlaybackItem(D(), step, true);
  }
  static void Type(int32_t item, const char* text) {
    DialogTypes::DialogItem& it = It(item);
    ASSERT_NE(it.value, nullptr) << item;
    const std::string before(static_cast<const char*>(it.value));
    Strings::Str field(static_cast<char*>(it.value), it.length + 1);
    Strings::Assign(field, Strings::CStr::Z(text));
    DialogTypes::MacroItem step{};
    ModDialog::StoreItemValue(D(), item, step, false);
    Strings::AssignStd(field, before);
    ModDialog::PlaybackItem(D(), step, true);
  }
  static void Click(int32_t item) {
    DialogTypes::MacroItem step{};
    ModDialog::StoreItemValue(D(), item, step, false);
    ModDialog::PlaybackItem(D(), step, true);
  }
  // A drag of steps increments, then the mouse-up runs the item.
  static void DragBy(int32_t item, int32_t steps) {
    int32_t accumulated = 0;
    It(item).part.drag.dragState = 0;
    for (int32_t i = 0; i < std::abs(steps); ++i) {
      ModDialogDrag::IncrementItemValue(D(), item, accumulated, steps > 0 ? 1 : -1);
    }
    Click(item);
  }
  static void Insert(uint8_t kind, int32_t list = ProtFill::kInsertAfter) {
    for (int32_t selection = 1; selection <= 64; ++selection) {
      if (ProtFill::SelectionToEvent(selection) == kind) {
        Play(list, selection);
        return;
      }
    }
    FAIL() << "no catalogue entry for kind " << int(kind);
  }
  // The current protocol as "keyword level" words, skipped events starred.
  static std::string Shape() {
    std::string s;
    for (int32_t n = 0; n < Tree::Entries(ProtBase::Protocol); ++n) {
      const EventRecord* e = ProtProcs::EventAt(n);
      if (!s.empty()) s += ' ';
      s += Strings::ToStd(ProtASCII::Keyword(e->Kind)) + std::to_string(e->Level) + (e->Inactive ? "*" : "");
    }
    return s;
  }
  std::string Read(const std::string& name) const {
    std::ifstream f(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static std::string LastAlert() {
    const auto& lines = NotebookCapture::Lines();
    return lines.empty() ? std::string() : lines.back().text;
  }

  std::vector<Step> script;
  std::filesystem::path dir;
  StimBase::StateRecord savedState{};
};

TEST_F(EditorSession, EditedInTheWindowSavedAsWrittenAndLoadedBack) {
  // NEW, named at the prompt.
  script = {dialogtest::TypeAndClick("Session", 1)};
  Click(ProtFill::kNew);
  ASSERT_NE(ProtBase::Protocol, nullptr);
  EXPECT_STREQ(ProtBase::Protocol->Name, "Session");

  // A sweep comes in its own loop; then an IF block with a Beep and an
  // ELSE; a second ELSE is refused.
  Insert(Sweep);
  EXPECT_EQ(Shape(), "REPEAT0 Sweep1 END_REPEAT1");
  Click(447);  // the arrow to the next event
  ASSERT_EQ(ProtBase::Event->Kind, Sweep);
  // Break keys typed by name: the text is rewritten from the keys found.
  Type(N("PGFBreakKey"), "a, f5");
  EXPECT_STREQ(ProtBase::Event->Params.Sequence.BreakKeyText, "a,F5");
  Click(452);  // End
  Insert(If);
  // A digital input on the left names the channel list's entries.
  Play(ProtFill::kIfLSource, SourceDig);
  EXPECT_EQ(ProtBase::Event->Params.If.LeftSource, SourceDig);
  EXPECT_EQ(Entry(ProtFill::kIfLChannel, 1), "Dig-0");
  Insert(Beep);
  Insert(Else);
  EXPECT_EQ(Shape(), "REPEAT0 Sweep1 END_REPEAT1 IF0 Beep1 ELSE1 END_IF1");
  Insert(Else);
  EXPECT_EQ(LastAlert(), "No \"ELSE\" allowed before \"ELSE\".");
  EXPECT_EQ(Shape(), "REPEAT0 Sweep1 END_REPEAT1 IF0 Beep1 ELSE1 END_IF1");

  // A Wait on a relative time of 2 s, and a comment typed in its pane.
  Click(452);
  Insert(Wait);
  ASSERT_EQ(ProtBase::Event->Kind, Wait);
  Play(N("WaitType"), 1);
  Play(N("WaitDur"), 2.0);
  DragBy(ProtFill::kDelay, 5);
  const double delay = ProtBase::Event->Delay;
  EXPECT_DOUBLE_EQ(delay, 0.02);
  Insert(Comment);
  Type(N("Note"), "end of session");
  // The Beep is skipped.
  ProtProcs::DoScroll(4);
  ASSERT_EQ(ProtBase::Event->Kind, Beep);
  Play(ProtFill::kSkip, 1);
  EXPECT_EQ(Shape(), "REPEAT0 Sweep1 END_REPEAT1 IF0 Beep1* ELSE1 END_IF1 Wait0 ;0");
  EXPECT_TRUE(ProtBase::ProtocolRoot->Modified);

  // "Save" to the file the user chooses.
  Strings::AssignStd(Setup::Settings.ProtocolFile, (dir / "session.pro").string());
  script = {dialogtest::Choose(dir.string() + "/", "session.pro")};
  Click(ProtFill::kSave);
  const std::string expected = "PROTOCOL-FILE " + std::to_string(ProtTree::VersionNumber) +
                               "\n"
                               "\n"
                               "PROTOCOL  \"Session\"\n"
                               "REPEAT                           ( 0.000s): sweeps 0.000s\n"
                               "   Sweep                            ( 0.000s): \"\",BreakKeys=\"a,F5\",\"\",\"\"\n"
                               "END_REPEAT\n"
                               "IF                               ( 0.000s): Dig-0 >  0.0000\n"
                               "   #Beep                            ( 0.000s)\n"
                               "ELSE                             ( 0.000s)\n"
                               "END_IF\n"
                               "Wait                             ( 20.00ms): rel  2.000s\n"
                               ";end of session\n";
  EXPECT_EQ(Read("session.pro"), expected);

  // "Load" gives the pool back (the reader keeps every comment inactive
  // and a time wait takes its delay into its wait time).
  pooltest::BuildPool({"Other"});
  script = {dialogtest::Choose(dir.string() + "/", "session.pro")};
  Click(ProtFill::kLoad);
  ASSERT_NE(ProtBase::Protocol, nullptr);
  EXPECT_STREQ(ProtBase::Protocol->Name, "Session");
  EXPECT_EQ(Shape(), "REPEAT0 Sweep1 END_REPEAT1 IF0 Beep1* ELSE1 END_IF1 Wait0 ;0*");
  EXPECT_DOUBLE_EQ(ProtProcs::EventAt(7)->Params.Wait.WaitTime, 2.0 + delay);
  EXPECT_EQ(ProtProcs::EventAt(7)->Delay, 0.0);
  EXPECT_STREQ(ProtProcs::EventAt(1)->Params.Sequence.BreakKeyText, "a,F5");
  EXPECT_EQ(ProtProcs::EventAt(3)->Params.If.LeftSource, SourceDig);
}

// A comment read from a file stands on level 0 wherever it lies: chosen as
// the current event inside a sweep loop, it still keeps a second sweep loop
// and a series out of that loop.
TEST_F(EditorSession, ACommentReadInsideASweepLoopKeepsAcquisitionsOutOfTheLoop) {
  script = {dialogtest::TypeAndClick("Loops", 1)};
  Click(ProtFill::kNew);
  Insert(Sweep);
  ProtProcs::DoScroll(1);
  ASSERT_EQ(ProtBase::Event->Kind, Sweep);
  Insert(Comment);
  Type(N("Note"), "note");
  ProtProcs::DoScroll(0);
  Insert(Comment);
  Type(N("Note"), "first");
  ASSERT_EQ(Shape(), "REPEAT0 ;1 Sweep1 ;1 END_REPEAT1");
  ASSERT_TRUE(ProtASCII::Save(Strings::CStr::Of((dir / "loops.pro").string()), ProtBase::ProtocolRoot));
  pooltest::BuildPool({"Other"});
  script = {dialogtest::Choose(dir.string() + "/", "loops.pro")};
  Click(ProtFill::kLoad);
  const std::string loaded = "REPEAT0 ;0* Sweep1 ;0* END_REPEAT1";
  ASSERT_EQ(Shape(), loaded);
  struct Case {
    int32_t current;  // the comment clicked
    uint8_t kind;
    int32_t list;
    const char* refusal;
  } cases[] = {
      {3, Sweep, ProtFill::kInsertAfter, "\"Acquire Each Sweep\" cannot be nested."},
      {3, Series, ProtFill::kInsertAfter, "\"Acquire Series\" cannot be inside an \"Acquire Each Sweep\" loop."},
      {1, Sweep, ProtFill::kInsertAfter, "\"Acquire Each Sweep\" cannot be nested."},
      {1, Series, ProtFill::kInsertAfter, "\"Acquire Series\" cannot be inside an \"Acquire Each Sweep\" loop."},
      {3, Sweep, ProtFill::kInsertBefore, "\"Acquire Each Sweep\" cannot be nested."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " " + std::to_string(c.kind));
    ProtProcs::DoScroll(c.current);
    ASSERT_EQ(ProtBase::Event->Kind, Comment);
    NotebookCapture::ClearLines();
    Insert(c.kind, c.list);
    EXPECT_EQ(LastAlert(), c.refusal);
    EXPECT_EQ(Shape(), loaded);
  }
}

// The operation lists of Set DAC and Set Value events, chosen as the
// framework executes a list item (the previous choice kept for a restore,
// the new one stored into the event before the item's procedure runs): the
// event's operation byte keeps the choice, the title text is filled only for
// the input operation, and "edit" opens what that operation needs.
TEST_F(EditorSession, TheChosenOperationStaysWithTheEventAndEditFollowsIt) {
  enum Opens { kNothing, kParser, kInputText };
  struct Case {
    const char* what;
    uint8_t kind;
    uint8_t operation;
    bool titled;
    Opens opens;
  };
  const Case cases[] = {
      {"DAC =", SetDAC, 0, false, kNothing},
      {"DAC = equation", SetDAC, 25, false, kParser},
      {"DAC = input", SetDAC, 26, true, kInputText},
      {"Value = equation", Value, 27, false, kParser},
      {"Value = input", Value, 28, true, kInputText},
      {"Value div by analysis", Value, 26, false, kNothing},
  };
  // The framework's order: the present value becomes the last value, then
  // the chosen one is played into the item.
  auto choose = [](int32_t item, uint8_t operation) {
    ModDialog::StoreItemValue(D(), item, D().lastValue, false);
    Play(item, operation);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pooltest::BuildPool({"P"});
    ProtDialog::UpdateEvents(true);
    Insert(c.kind);
    ASSERT_NE(ProtBase::Event, nullptr);
    ASSERT_EQ(ProtBase::Event->Kind, c.kind);
    const bool dac = c.kind == SetDAC;
    const int32_t selector = dac ? 112 : 166, edit = dac ? 118 : 161;
    EventRecord* e = ProtBase::Event;
    auto operation = [&] { return dac ? e->Params.Dac.DacOperation : e->Params.Value.ValueOperation; };
    auto text = [&] { return std::string(dac ? e->Params.Dac.DacText : e->Params.Value.ValueText); };
    auto source = [&] { return dac ? e->Params.Dac.DacSource : e->Params.Value.ValueSource; };
    const uint8_t sourceBefore = source();

    choose(selector, c.operation);
    EXPECT_EQ(operation(), c.operation);
    EXPECT_EQ(source(), sourceBefore) << "the operand's selector is not the operation";
    EXPECT_EQ(text(), c.titled ? "-- title --" : "");

    std::string prompt;
    script = {[&prompt](dialogtest::DialogRef d, int16_t& answer) {
      prompt = dialogtest::Take(d).Text(5);
      ToolkitEvents::PostText("Holding?");
      ToolkitEvents::PostClick(dialogtest::ItemCentre(d, 1));
      (void)answer;
    }};
    if (c.opens != kInputText) script.clear();
    ParserDialog::Shutdown();
    ParserDialog::TargetStringPtr = nullptr;
    Click(edit);
    if (c.opens == kParser) {
      EXPECT_EQ(ParserDialog::TargetStringPtr, dac ? e->Params.Dac.DacText : e->Params.Value.ValueText);
      EXPECT_STREQ(ParserDialog::EditTitle, dac ? "\"SetDac\" Event Equation:" : "\"SetValue\" Event Equation:");
    } else {
      EXPECT_EQ(ParserDialog::TargetStringPtr, nullptr);
    }
    if (c.opens == kInputText) {
      EXPECT_EQ(prompt, "Input Text:");
      EXPECT_EQ(text(), "Holding?");
      // Chosen again, the typed title stays; another operation drops it.
      choose(selector, c.operation);
      EXPECT_EQ(text(), "Holding?");
      choose(selector, 0);
      EXPECT_EQ(operation(), 0);
      EXPECT_EQ(text(), "");
    }
    ParserDialog::Shutdown();
    EXPECT_TRUE(script.empty());
    script.clear();
  }
}

// A file that cannot be read leaves the pool in memory with its own file:
// the configured path and the window's title stay, no remote partner hears
// of a file that did not open, and the quit check saves the kept pool to
// its own file, never over the one that failed.
TEST_F(EditorSession, AFailedLoadKeepsThePoolWithItsOwnFile) {
  RemoteTest::PollingLink link;
  pooltest::BuildPool({"Kept"});
  ASSERT_TRUE(ProtASCII::Save(Strings::CStr::Of((dir / "kept.pro").string()), ProtBase::ProtocolRoot));
  pooltest::DisposePool();
  Strings::AssignStd(Setup::Settings.ProtocolFile, (dir / "kept.pro").string());
  script = {dialogtest::Choose(dir.string() + "/", "kept.pro")};
  Click(ProtFill::kLoad);
  ASSERT_NE(ProtBase::ProtocolRoot, nullptr);
  const std::string title = D().items[0]->text;
  EXPECT_EQ(title, "Protocol Editor:  kept");
  ProtBase::ProtocolRoot->Modified = true;  // edited since

  const std::string bad = "PROTOCOL-FILE 7\n\nPROTOCOL  \"Other\"\n";
  {
    std::ofstream out(dir / "bad.pro", std::ios::binary);
    out << bad;
  }
  const size_t told = link.Pending(0).size();
  script = {dialogtest::Choose(dir.string() + "/", "bad.pro"), dialogtest::Click(1)};
  Click(ProtFill::kLoad);
  ASSERT_NE(ProtBase::Protocol, nullptr);
  EXPECT_STREQ(ProtBase::Protocol->Name, "Kept");
  EXPECT_EQ(std::string(Setup::Settings.ProtocolFile), (dir / "kept.pro").string());
  EXPECT_EQ(std::string(D().items[0]->text), title);
  for (size_t n = told; n < link.Pending(0).size(); ++n) {
    EXPECT_EQ(link.Pending(0)[n].find("FileOpened"), std::string::npos) << link.Pending(0)[n];
  }

  // Quitting: Exit without the configuration, Save the modified protocols
  // into the file the chooser offers, the pool's own (replacing it).
  script = {dialogtest::Choose(dir.string() + "/", "kept.pro")};
  MainMenus::ModuleInit();
  MainMenus::ResetQuitSaves();
  const bool verify = Setup::Settings.VerifyExit, store = Setup::Settings.StoreOnExit;
  Setup::Settings.VerifyExit = true;
  Setup::Settings.StoreOnExit = false;
  Alert::QueueAnswers({2, 1, 3});
  EXPECT_TRUE(MainMenus::AskToQuit("Exit", true));
  Setup::Settings.VerifyExit = verify;
  Setup::Settings.StoreOnExit = store;
  EXPECT_EQ(Read("bad.pro"), bad);
  EXPECT_NE(Read("kept.pro").find("PROTOCOL  \"Kept\""), std::string::npos);
}

}  // namespace
