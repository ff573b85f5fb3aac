/*
 * Drives the path, file and name buttons of the setup window and checks the settings, button
 * captions, alerts and dependent modules that result. A test writes settings or prepared answers,
 * runs an item's handler through ModDialog::Execute, and then reads the outcome. Modal dialogs
 * opened on the way are answered by Respond from the fixture's Answers, and a held Shift key
 * selects typing instead of the chooser. Settings, the protocol pool, the solution base and the
 * toolkit's key state are shared by the whole program, so the fixture puts them back after each
 * test.
 */
#include "config/window/SetupDialogFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "amplifier/control/Amplifier.h"
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "config/SetupProcs.h"
#include "config/window/SetupDialog.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "files/FileIO.h"
#include "base/IOBytes.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "protocols/editor/ProtProcs.h"
#include "tests/protocols/editor/PoolSupport.h"
#include "lab/solutions/SolFile.h"
#include "numerics/equations/Calculator.h"
#include "ui/dialogs/ModDialogUt.h"
#include "records/TreeFiles.h"
#include "tests/lab/solutions/SolutionBaseSupport.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/remote/RemoteTestSupport.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"

namespace {

using namespace configtest;
using namespace DialogTypes;
namespace TD = ToolkitDialogs;
namespace TE = ToolkitEvents;

// Answers the modal dialogs of a handler: the long-text editor gets
// `typed`, the file chooser chooses `folder` (keeping the proposed name
// unless `name` is given).
struct Answers {
  // Given to any dialog that is not the file chooser, so it must be set before an item is executed
  // with Shift held.
  std::string typed;
  std::string folder;
  // When empty, the chooser keeps the name it proposes; the folder tests rely on that.
  std::string name;
  // Template numbers of the dialogs answered so far, in order. Tests clear it before an action, so
  // an empty list afterwards means that no dialog opened.
  std::vector<int16_t> templates;
};

// Called by the toolkit for each modal dialog while it is installed as the responder; `user` is
// the Answers object passed to SetResponder. The template number is recorded before anything is
// filled in, and 3901 is the file chooser, where item 5 takes the folder and item 6 the name.
bool Respond(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
  auto* a = static_cast<Answers*>(user);
  a->templates.push_back(templateId);
  if (templateId == 3901) {
    TD::SetDialogItemText(d, 5, a->folder.c_str());
    if (!a->name.empty()) TD::SetDialogItemText(d, 6, a->name.c_str());
  } else {
    TD::SetDialogItemText(d, 6, a->typed.c_str());
  }
  // Reports item 1 as the one pressed, which ends the dialog with the filled-in text accepted.
  itemHit = 1;
  return true;
}

// Posts the key change and then takes events until the queue is empty, so that the new Shift state
// is in force before the next Execute. Calling it with false when Shift is already up is allowed;
// TearDown does so.
void HoldShift(bool down) {
  constexpr uint8_t kShiftKey = 56;
  if (down) {
    TE::PostKeyDown(0, kShiftKey, ToolkitTypes::shiftKey);
  } else {
    TE::PostKeyUp(0, kShiftKey);
  }
  TE::EventRecord e{};
  // Stops after ten events at the latest, so an input that stays in the queue cannot hang the
  // test.
  for (int i = 0; i < 10 && TE::QueuedInputs() > 0; ++i) TE::WaitNextEvent(0xFFFF, e, 0);
}

class SetupDialogFilesTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    SetupDialog::InitModule();
    ASSERT_TRUE(SetupDialog::Initialize());
    // The toolkit keeps a pointer to this fixture's member, so TearDown must remove the responder
    // before the fixture is destroyed.
    TD::SetResponder(&Respond, &answers);
    answers.folder = folder + "chosen/";
    // The folder has to exist on disk because some tests store a solution base or a protocol file
    // in it.
    std::filesystem::create_directories(answers.folder);
    Alert::ClearQuestions();
  }
  void TearDown() override {
    // Several tests end with Shift still down. Without this release the next test's path buttons
    // would open the text editor instead of the chooser.
    HoldShift(false);
    TD::SetResponder(nullptr, nullptr);
    pooltest::DisposePool();
    solbase::Reset();
    Setup::Settings.SolBaseOn = false;
    SetupDialog::Shutdown();
    SetupProcs::CloseEquations();  // its store goes with the buffer heap
    ConfigFixture::TearDown();
  }
  static DialogRecord& D() { return SetupDialog::Dialog; }
  // The text a button displays: the caption it points to when one is bound, otherwise the text
  // stored in the item itself.
  static std::string Shown(int item) {
    const DialogItem* it = ItemOf(D(), item);
    return it->part.caption.captionPtr != nullptr ? it->part.caption.captionPtr : it->text;
  }
  Answers answers;
};

struct PathCase {
  int item;
  // Points into Setup::Settings, so a test sees a handler's change without fetching the field
  // again.
  char* field;
  bool folderChooser;  // without Shift the folder chooser sets the field
};

// Pairs each path button with the setting it edits. The equations file, item 94, is not among
// them: its handler empties the field when the file does not load, so an invented path would not
// remain there.
std::vector<PathCase> PathCases() {
  auto& s = Setup::Settings;
  return {{78, s.CommonPath, true},   {102, s.TempPath, true},     {80, s.DataFile, true},
          {91, s.BatchCommPath, true}, {97, s.DiaFilesPath, true}, {82, s.PgfFile, false},
          {84, s.OnlineFile, false},   {88, s.ProtocolFile, false}, {86, s.SolBaseFile, false}};
}

TEST_F(SetupDialogFilesTest, ShiftEditsEveryPathAsTextWithoutAChooser) {
  HoldShift(true);
  for (const PathCase& c : PathCases()) {
    answers.templates.clear();
    // A different text for each item, such as "typed/78" for item 78, reveals a handler that
    // writes to another button's field.
    answers.typed = "typed/" + std::to_string(c.item);
    ModDialog::Execute(D(), c.item);
    EXPECT_EQ(std::string(c.field), answers.typed) << c.item;
    EXPECT_EQ(answers.templates.size(), 1u) << c.item;
    for (int16_t t : answers.templates) EXPECT_NE(t, 3901) << "no chooser for item " << c.item;
    EXPECT_EQ(Shown(c.item), answers.typed) << "the button shows the field";
  }
}

TEST_F(SetupDialogFilesTest, FolderChoosersSetTheirPath) {
  for (const PathCase& c : PathCases()) {
    if (!c.folderChooser) continue;
    // Starts from a folder other than the chooser's answer, so that the comparison below proves a
    // change.
    Strings::AssignStd(Strings::Str(c.field, 256), folder);
    answers.templates.clear();
    ModDialog::Execute(D(), c.item);
    EXPECT_EQ(std::string(c.field), answers.folder) << c.item;
    EXPECT_EQ(answers.templates, std::vector<int16_t>{3901}) << c.item;
  }
  EXPECT_EQ(std::string(IODialog::DiaFilesPath), answers.folder) << "the layout folder follows";
  EXPECT_EQ(std::string(IOBase::DefaultDir), answers.folder) << "the common path is the current folder";
}

TEST_F(SetupDialogFilesTest, ClearButtonsEmptyTheirPaths) {
  auto& s = Setup::Settings;
  // Each clear button is numbered one below the button that sets the same path: 90 clears what 91
  // sets, and likewise 93 and 94, 96 and 97, 101 and 102.
  const std::vector<std::pair<int, char*>> cases = {
      {90, s.BatchCommPath}, {93, s.EquationsFile}, {96, s.DiaFilesPath}, {101, s.TempPath}};
  for (const auto& [item, field] : cases) {
    Strings::AssignStd(Strings::Str(field, 256), folder + "something");
    ModDialog::Execute(D(), item);
    EXPECT_EQ(field[0], 0) << item;
  }
}

// A window's layout saved ("Save Front Dialog") after the layout folder or
// the common folder changed lies where the next start reads it: in the
// layout folder the configuration then names, or for none in the common
// folder, which the start makes current.
TEST_F(SetupDialogFilesTest, ALayoutSavedAfterItsFolderChangedIsReadAtTheNextStart) {
  const std::string typedLayouts = folder + "typed-layouts/";
  const std::string typedCommon = folder + "typed-common/";
  std::filesystem::create_directories(typedLayouts);
  std::filesystem::create_directories(typedCommon);
  // Shift is released again at once, because the next round executes item 97 without it and needs
  // the chooser.
  const auto typeWithShift = [&](int item, const std::string& text) {
    answers.typed = text;
    HoldShift(true);
    ModDialog::Execute(D(), item);
    HoldShift(false);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  // With the layout folder cleared the file belongs in the common folder, here `folder`; with it
  // typed, in "typed-layouts/"; with none and a new common folder, in "typed-common/".
  const Case cases[] = {
      {"layout folder cleared", [&] { ModDialog::Execute(D(), 96); }},
      {"layout folder typed", [&] { typeWithShift(97, typedLayouts); }},
      {"common folder typed, no layout folder",
       [&] {
         ModDialog::Execute(D(), 96);
         typeWithShift(78, typedCommon);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every round begins from the same state, whatever the previous one changed: common, current
    // and layout folder are set to `folder`, then the chooser moves the layout folder to
    // "chosen/".
    Strings::AssignStd(Strings::Str(Setup::Settings.CommonPath, 256), folder);
    ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(folder)));
    Strings::AssignStd(Strings::Str(Setup::Settings.DiaFilesPath, 256), folder);
    ModDialog::Execute(D(), 97);  // the chooser: "chosen/"
    ASSERT_EQ(std::string(IODialog::DiaFilesPath), answers.folder);
    c.change();
    char stored[256] = {};
    ASSERT_TRUE(IODialog::Store(D(), Strings::Str(stored, sizeof stored)));
    std::string storedWhole = stored;
    // A stored name without a slash is relative to the current folder. It is completed now, while
    // DefaultDir is still the folder used for storing, so that the file can be removed later.
    if (storedWhole.find('/') == std::string::npos) storedWhole = std::string(IOBase::DefaultDir) + stored;

    // The next start checks the paths and takes the layout folder from the
    // configuration.
    SetupProcs::VerifyPaths(false, false);
    ASSERT_TRUE(SetupProcs::Initialize());
    char loaded[256] = {};
    Alert::ClearMessages();
    EXPECT_TRUE(IODialog::Load(D(), Strings::Str(loaded, sizeof loaded), true))
        << (Alert::Messages().empty() ? "" : Alert::Messages()[0]);
    SetupProcs::Shutdown();
    // Removed so that a later round cannot succeed by reading this round's layout.
    std::remove(storedWhole.c_str());
  }
}

TEST_F(SetupDialogFilesTest, APathInAHiddenFolderShowsHiddenAndCannotBeChanged) {
  auto& s = Setup::Settings;
  // The "$" at the end of a folder's name marks it as hidden. Here it is on the parent of the last
  // folder, which is enough to hide the whole path.
  Strings::AssignStd(s.TempPath, folder + "secret$/tmp/");
  Strings::AssignStd(s.BatchCommPath, folder + "open/");
  // The fields were written directly, not through their buttons, so the captions and enabled
  // states have to be bound again.
  SetupDialogFiles::DefinePathProcs();
  const DialogItem* hidden = ItemOf(D(), 102);
  EXPECT_EQ(Shown(102), "HIDDEN");
  EXPECT_FALSE(hidden->enabled);
  answers.templates.clear();
  // Execute is called although the item is disabled; the path must be protected on this way too.
  ModDialog::Execute(D(), 102);
  EXPECT_TRUE(answers.templates.empty()) << "no chooser for a hidden path";
  EXPECT_EQ(std::string(s.TempPath), folder + "secret$/tmp/");
  EXPECT_EQ(Shown(91), folder + "open/");
  EXPECT_TRUE(ItemOf(D(), 91)->enabled);
}

TEST_F(SetupDialogFilesTest, AnEquationsFileThatDoesNotLoadIsNotKept) {
  HoldShift(true);
  // This file is never created, so loading fails and the handler must leave the setting empty.
  answers.typed = folder + "missing-equations.txt";
  ModDialog::Execute(D(), 94);
  EXPECT_EQ(Setup::Settings.EquationsFile[0], 0);
}

// A synchronised partner hears of the equations file the user loads, as of
// every other file the program loads.
TEST_F(SetupDialogFilesTest, ALoadedEquationsFileIsAnnouncedToPartners) {
  const std::string path = folder + "equations.txt";
  std::ofstream(path) << "@gain 2*5\n";
  RemoteTest::PollingLink link(2, 1);  // this program drives a partner
  StimBase::State.CommSlave = 0;
  HoldShift(true);
  answers.typed = path;
  ModDialog::Execute(D(), 94);
  EXPECT_EQ(std::string(Setup::Settings.EquationsFile), path);
  // Comparing the whole list of pending messages also proves that the file is announced once and
  // that nothing else is sent.
  EXPECT_EQ(link.Pending(0), std::vector<std::string>{"FileOpened read, \"" + path + "\""});
}

// An open Calculator lists the equations of the file the user chooses here
// at once, and none once the file is cleared.
TEST_F(SetupDialogFilesTest, AnOpenCalculatorFollowsTheEquationsFileChosenOrCleared) {
  Calculator::ModuleInit();
  Calculator::InitModule();
  Setup::Settings.CalculatorShow = true;  // shown when the program last ended
  ASSERT_TRUE(Calculator::Initialize());
  // Text of entry n in the Calculator's equation list, item 2. The file's equations start at entry
  // 2, so "circle" is expected there and "gain" at 3.
  auto entry = [](int16_t n) {
    char text[80] = {};
    ModDialogUt::GetListText(Calculator::Dialog, 2, n, text);
    return std::string(text);
  };
  const std::string path = folder + "equations.txt";
  std::ofstream(path) << "@circle 2*pi\n@gain 10\n";
  HoldShift(true);
  answers.typed = path;
  ModDialog::Execute(D(), 94);  // "Equations File"
  EXPECT_EQ(entry(2), "circle");
  EXPECT_EQ(entry(3), "gain");
  EXPECT_TRUE(ItemOf(Calculator::Dialog, 2)->enabled);
  ModDialog::Execute(D(), 93);  // its clear button
  EXPECT_EQ(entry(2), "n.a.");
  EXPECT_FALSE(ItemOf(Calculator::Dialog, 2)->enabled);
  // The fixture's TearDown does not close the Calculator, so the test does it here.
  Calculator::Shutdown();
}

TEST_F(SetupDialogFilesTest, ChoosingASolutionBaseSwitchesItOnUnlessActivationFails) {
  auto& s = Setup::Settings;
  // A base file in the folder the chooser answers with.
  const std::string path = answers.folder + "base.sol";
  solbase::Make({{1, "Ringer"}});
  ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(path), nullptr, SolutionDialog::SolBaseTree, true), 0);
  // Drops the base from memory once it is on disk, so that Loaded() can become true below only by
  // reading the file.
  solbase::Reset();
  answers.name = "base.sol";
  // An experiment open for writing without a solution tree refuses the base.
  for (const bool activates : {false, true}) {
    solbase::Reset();
    // In the first round an experiment is open and writable, so activation is refused; in the
    // second neither holds and the base is switched on.
    StimBase::State.DataFile.DataFileRec.isOpen = !activates;
    StimBase::State.DataFile.Writable = !activates;
    Strings::AssignStd(s.SolBaseFile, path);
    s.SolBaseOn = false;
    // Reset before each choice, since the expectation below is that the choice itself sets it.
    SetupDialog::RecreateIODialog = false;
    ModDialog::Execute(D(), 86);
    EXPECT_EQ(s.SolBaseOn, activates);
    EXPECT_TRUE(SetupDialog::RecreateIODialog);
    EXPECT_TRUE(SolFile::Loaded()) << "the chosen file is loaded either way";
  }
  // A modified base whose user cancels keeps everything as it was.
  StimBase::State.SolutionsModified = true;
  Alert::QueueAnswers({3});
  s.SolBaseOn = false;
  SetupDialog::RecreateIODialog = false;
  ModDialog::Execute(D(), 86);
  EXPECT_FALSE(s.SolBaseOn);
  EXPECT_FALSE(SetupDialog::RecreateIODialog) << "a cancelled choice changes nothing";
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().text, "The Solution Base was modified:");
}

TEST_F(SetupDialogFilesTest, NameDescriptorIsCheckedAndShownOrRefused) {
  auto& s = Setup::Settings;
  Strings::Assign(s.Username, "Ann");
  // An empty descriptor is replaced by the default one when automatic naming is switched on.
  s.NameDescr[0] = 0;
  s.AutoName = true;
  ModDialog::Execute(D(), 110);
  EXPECT_EQ(std::string(s.NameDescr), "[USER]_[DATE2]_[001]");
  EXPECT_TRUE(NotebookHas("Name descriptor: \"[USER]_[DATE2]_[001]\" "));
  bool expanded = false;
  for (const auto& line : NotebookCapture::Lines()) {
    // The date in the middle changes from day to day, so only the start with the user name and the
    // end with the number "_001" are compared.
    expanded = expanded || (line.text.rfind("    => Filename: \"Ann_", 0) == 0 && line.text.size() > 24 &&
                            line.text.compare(line.text.size() - 6, 6, "_001\" ") == 0);
  }
  EXPECT_TRUE(expanded);
  EXPECT_TRUE(s.AutoName);
  // Switching it off checks nothing.
  Alert::ClearMessages();
  // The bracket is left open on purpose. The descriptor is accepted silently while automatic
  // naming is off, but executing item 111 with it on gives the alert and switches naming off.
  Strings::Assign(s.NameDescr, "[USER");
  s.AutoName = false;
  ModDialog::Execute(D(), 110);
  EXPECT_TRUE(Alert::Messages().empty());
  s.AutoName = true;
  ModDialog::Execute(D(), 111);
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "Incorrect name descriptor: \r\rClosing \"]\" is missing in Name Descriptor.");
  EXPECT_FALSE(s.AutoName);
}

// Spaces around the typed name are removed before the search, and those inside it stay: "  Ramp "
// becomes "Ramp" and " Step IV " becomes "Step IV". An empty name asks nothing. An unknown one
// asks, and even when kept it is stored trimmed, so " Nope" becomes "Nope".
TEST_F(SetupDialogFilesTest, StartProtocolMustNameAProtocolOrIsClearedOnRequest) {
  auto& s = Setup::Settings;
  pooltest::BuildPool({"Ramp", "IV", "Step IV"});
  struct Case {
    const char* typed;
    int answer;  // 0: no question expected; 1 Clear, 2 Keep
    const char* kept;
  } cases[] = {{"", 0, ""}, {"  Ramp ", 0, "Ramp"}, {" Step IV ", 0, "Step IV"}, {"Nope", 1, ""}, {" Nope", 2, "Nope"}};
  for (const Case& c : cases) {
    Alert::ClearQuestions();
    if (c.answer != 0) Alert::QueueAnswers({c.answer});
    Strings::AssignStd(Strings::Str(s.StartProtocol, sizeof s.StartProtocol), c.typed);
    ModDialog::Execute(D(), 113);
    EXPECT_EQ(std::string(s.StartProtocol), c.kept) << c.typed;
    if (c.answer == 0) {
      EXPECT_TRUE(Alert::Questions().empty()) << c.typed;
    } else {
      ASSERT_EQ(Alert::Questions().size(), 1u) << c.typed;
      EXPECT_EQ(Alert::Questions()[0].text, "Startup Protocol \"Nope\" not found!");
    }
  }
}

// "Protocol File" without Shift is the protocol editor's load: the chooser
// picks the file and its protocols become the pool.
TEST_F(SetupDialogFilesTest, TheProtocolFileButtonLoadsTheChosenPool) {
  auto& s = Setup::Settings;
  const std::string file = answers.folder + "lab.pro";
  pooltest::BuildPool({"Ramp", "IV"});
  ASSERT_TRUE(ProtASCII::Save(Strings::CStr::Of(file), ProtBase::ProtocolRoot));
  // Replaces the pool in memory after saving, so that finding "Ramp" and "IV" later proves they
  // came from the file.
  pooltest::BuildPool({"Old"});
  Strings::AssignStd(s.ProtocolFile, folder + "old.pro");
  answers.name = "lab.pro";
  answers.templates.clear();
  ModDialog::Execute(D(), 88);
  EXPECT_EQ(answers.templates, std::vector<int16_t>{3901});
  EXPECT_EQ(std::string(s.ProtocolFile), file);
  ASSERT_NE(ProtBase::ProtocolRoot, nullptr);
  // Exactly two entries: the loaded protocols replace "Old" and are not added to it.
  ASSERT_EQ(Tree::Entries(ProtBase::ProtocolRoot), 2);
  EXPECT_STREQ(ProtProcs::ProtocolAt(1)->Name, "Ramp");
  EXPECT_STREQ(ProtProcs::ProtocolAt(2)->Name, "IV");
  EXPECT_EQ(Shown(88), file);
}

// The "I-gain Lookup" path button and its title serve only an amplifier the
// program does not control: once the window is activated for any other
// amplifier they cannot be used.
TEST_F(SetupDialogFilesTest, TheCurrentGainLookupIsOfferedOnlyForAnAmplifierWithoutControl) {
  const uint8_t saved = Amplifier::AmplifierKind;
  const struct {
    uint8_t amplifierKind;
    bool offered;
  } cases[] = {{4, true}, {0, false}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.amplifierKind));
    Amplifier::AmplifierKind = c.amplifierKind;
    // The window is closed and built anew for each amplifier kind, so no enabled state carries
    // over from the round before.
    SetupDialog::Shutdown();
    SetupDialog::InitModule();
    ASSERT_TRUE(SetupDialog::Initialize());
    SetupDialog::Select();
    ASSERT_TRUE(ModDialogLoop::ForceActive(D()));
    ASSERT_TRUE(D().active);
    EXPECT_EQ(ItemOf(D(), 100)->enabled, c.offered);
    EXPECT_EQ(ItemOf(D(), 99)->enabled, c.offered);
  }
  Amplifier::AmplifierKind = saved;
}

// With an experiment open from a hidden folder the data path is hidden too:
// the button shows "HIDDEN" and cannot be used, whatever "DataPath" says.
TEST_F(SetupDialogFilesTest, AnExperimentFromAHiddenFolderHidesTheDataPath) {
  auto& s = Setup::Settings;
  Strings::AssignStd(s.DataFile, folder + "data/exp.dat");
  TreeDefs::TreeHandle& data = StimBase::State.DataFile;
  // A copy of the whole handle, because the rounds below overwrite its file record and name in the
  // program's shared state.
  const TreeDefs::TreeHandle saved = data;
  for (const char* place : {"lab$/", "lab/"}) {
    SCOPED_TRACE(place);
    std::filesystem::create_directories(folder + place);
    const std::string experiment = folder + place + "cell1.dat";
    ASSERT_TRUE(IOBytes::Open(Strings::CStr::Of(experiment), nullptr,
                              IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, data.DataFileRec));
    Strings::AssignStd(data.DataFileName, experiment);
    // Hidden first, so that Select has to activate the window again and the buttons are bound for
    // the experiment just opened.
    ModDialog::Hide(D());
    SetupDialog::Select();  // its activation binds the path buttons
    ASSERT_TRUE(ModDialogLoop::ForceActive(D()));
    ASSERT_TRUE(D().active);
    // The fourth character tells the two folders apart: "$" in "lab$/" and "/" in "lab/".
    const bool hidden = place[3] == '$';
    EXPECT_EQ(Shown(80), hidden ? "HIDDEN" : std::string(s.DataFile));
    EXPECT_EQ(ItemOf(D(), 80)->enabled, !hidden);
    // Closed in every round, because the next one opens its file in the same record.
    EXPECT_TRUE(IOBytes::Close(data.DataFileRec));
  }
  data = saved;
}

}  // namespace
