// The solution base: finding or creating it, loading and saving it, switching
// it on and off, and the copies of each sweep's solutions into the open
// experiment.
#include "lab/solutions/SolFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "lab/solutions/SolutionDialog.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "records/StimBase.h"
#include "records/TreeFiles.h"
#include "tests/base/FileFaults.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/lab/solutions/SolutionBaseSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace {

namespace TD = ToolkitDialogs;
using Solution::ChemicalRecord;
using Solution::SolutionRecord;
using Solution::SolutionRootRecord;

// The file chooser answers with `folder` and `name` (empty: cancel).
struct Chooser {
  std::string folder, name;
  int calls = 0;
};

bool Respond(TD::DialogRef d, int16_t templateId, int16_t& itemHit, void* user) {
  auto* c = static_cast<Chooser*>(user);
  if (templateId != 3901) return false;
  ++c->calls;
  if (c->name.empty()) {
    itemHit = 2;
    return true;
  }
  TD::SetDialogItemText(d, 5, c->folder.c_str());
  TD::SetDialogItemText(d, 6, c->name.c_str());
  itemHit = 1;
  return true;
}

class SolFileTest : public configtest::ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    SolFile::ModuleInit();
    SolFile::InitAllModules();
    solbase::Reset();
    Setup::Settings.SolBaseOn = true;
    Setup::Settings.SolBaseFile[0] = 0;
    StimBase::ProgramKind = StimBase::KindAcquisition;
    chooser.folder = folder + "sol/";
    std::filesystem::create_directories(chooser.folder);
    TD::SetResponder(&Respond, &chooser);
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
  }
  void TearDown() override {
    TD::SetResponder(nullptr, nullptr);
    Alert::QueueAnswers({});
    solbase::Reset();
    SolutionDialog::Shutdown();  // the editor window that start-up makes
    Setup::Settings.SolBaseOn = false;
    Setup::Settings.SolBaseFile[0] = 0;
    StimBase::ProgramKind = 0;
    StimBase::State.NoBoard = false;
    ConfigFixture::TearDown();
  }
  // Stores the loaded base as `name` in the chooser's folder.
  std::string StoreBase(const std::string& name) {
    const std::string path = chooser.folder + name;
    EXPECT_EQ(TreeFiles::Store(Strings::CStr::Of(path), nullptr, SolutionDialog::SolBaseTree, true), 0);
    return path;
  }
  static std::vector<std::string> AlertLines() {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines())
      if (l.alert) out.push_back(l.text);
    return out;
  }
  Chooser chooser;
};

TEST_F(SolFileTest, NoFileNamedCreatesTheDefaultBase) {
  Alert::QueueAnswers({2});  // "Create New"
  ASSERT_TRUE(SolFile::DoLoad(true));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  const Alert::Question& q = Alert::Questions()[0];
  EXPECT_EQ(q.text, "No Solution Base defined yet:");
  EXPECT_EQ(q.defaultAnswer, 3);
  EXPECT_EQ(q.buttons[0], "Cancel");
  EXPECT_EQ(q.buttons[1], "Create New");
  EXPECT_EQ(q.buttons[2], "Find File");
  ASSERT_TRUE(SolFile::Loaded());
  EXPECT_TRUE(StimBase::State.SolutionsModified);
  EXPECT_FALSE(StimBase::State.SolutionsReadOnly);

  SolutionRecord* s = nullptr;
  ASSERT_TRUE(SolFile::GetEntry(1, s));
  EXPECT_FALSE(SolFile::GetEntry(2, s));
  ASSERT_TRUE(SolFile::GetBaseEntry(1, s));
  EXPECT_EQ(std::string(s->Name), "Normal Frog Ringer");
  EXPECT_DOUBLE_EQ(s->NumericValue, 0.0018);
  EXPECT_EQ(std::string(s->NumericName), "Free Ca");
  EXPECT_DOUBLE_EQ(s->pH, 7.2);
  EXPECT_EQ(std::string(s->pHComp), "NaOH");
  EXPECT_DOUBLE_EQ(s->Osmol, 0.285);
  const std::vector<std::pair<double, std::string>> want = {
      {0.14, "NaCl"}, {0.0025, "KCl"}, {0.0018, "CaCl2"}, {0.01, "Hepes"}};
  ASSERT_EQ(Tree::Entries(s), 4);
  for (int n = 1; n <= 4; ++n) {
    auto* c = static_cast<ChemicalRecord*>(Tree::Get(s, n));
    EXPECT_DOUBLE_EQ(c->Conc, want[n - 1].first);
    EXPECT_EQ(std::string(c->Name), want[n - 1].second);
  }
}

TEST_F(SolFileTest, MissingFileAsksWithItsPathAndCancelLeavesNoBase) {
  const std::string path = chooser.folder + "gone.sol";
  Strings::AssignStd(Setup::Settings.SolBaseFile, path);
  Alert::QueueAnswers({1});  // "Cancel"
  EXPECT_FALSE(SolFile::DoLoad(true));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, std::string("Cannot find Solution Base:\r   \"") + path + "\"");
  EXPECT_FALSE(SolFile::Loaded());
  SolutionRecord* s = reinterpret_cast<SolutionRecord*>(this);
  EXPECT_FALSE(SolFile::GetBaseEntry(1, s));
  EXPECT_EQ(s, nullptr);
  EXPECT_FALSE(SolFile::GetEntry(1, s));
}

// A solution base gone (or a folder in its place), emptied, cut to half or
// damaged in its middle, loaded at the start as the configured file. One that cannot be read whole
// is refused with its alert, then the question for another file ("Cancel"
// leaves no base); bytes damaged inside the records are not seen (their
// check sums are checked only under GLP): that base loads. The file is left
// as it was.
TEST_F(SolFileTest, AFaultyBaseIsRefusedAndLeftAsItIs) {
  using filefaults::Fault;
  solbase::Make({{1, "A", {{0.1, "NaCl"}}}, {2, "B", {{0.2, "KCl"}}}, {3, "C", {{0.3, "CaCl2"}}}, {4, "D", {{0.4, "MgCl2"}}}});
  const std::string path = StoreBase("faulty.sol");
  const std::string good = filefaults::Content(path);
  solbase::Reset();
  for (Fault f : {Fault::Missing, Fault::Empty, Fault::CutShort, Fault::Damaged, Fault::Unreadable}) {
    SCOPED_TRACE(filefaults::NameOf(f));
    const bool loads = f == Fault::Damaged;
    filefaults::Restore(path, good);
    const std::string onDisk = filefaults::Inject(path, f);
    Strings::AssignStd(Setup::Settings.SolBaseFile, path);
    Alert::ClearMessages();
    Alert::ClearQuestions();
    Alert::QueueAnswers({1});  // "Cancel" at the question for another file
    EXPECT_EQ(SolFile::DoLoad(false), loads);
    Alert::QueueAnswers({});
    EXPECT_EQ(SolFile::Loaded(), loads);
    EXPECT_EQ(Alert::Questions().size(), loads ? 0u : 1u);
    if (f == Fault::Empty || f == Fault::CutShort) {
      ASSERT_FALSE(Alert::Messages().empty());
      EXPECT_EQ(Alert::Messages().front(), "Cannot load Solution Base '" + path + "'");
    }
    EXPECT_EQ(filefaults::Exists(path), f != Fault::Missing);
    EXPECT_TRUE(filefaults::Content(path) == onDisk);
    solbase::Reset();
  }
}

TEST_F(SolFileTest, FindFileChoosesAnExistingBase) {
  solbase::Make({{4, "Found", {{0.1, "NaCl"}}}});
  const std::string path = StoreBase("found.sol");
  solbase::Reset();
  Alert::QueueAnswers({3});  // "Find File"
  chooser.name = "found.sol";
  ASSERT_TRUE(SolFile::DoLoad(false));
  EXPECT_EQ(std::string(Setup::Settings.SolBaseFile), path);
  EXPECT_EQ(solbase::Indices(SolutionDialog::SolBaseRoot), std::vector<int32_t>{4});
}

// Saving always asks for the file; the saved base loads back with its root
// made current and every value through single precision.
TEST_F(SolFileTest, SavedBaseLoadsBack) {
  Alert::QueueAnswers({2});
  ASSERT_TRUE(SolFile::DoLoad(false));
  auto* root = static_cast<SolutionRootRecord*>(SolutionDialog::SolBaseRoot);
  Strings::Assign(root->BaseName, "left over");
  chooser.name = "saved.sol";
  ASSERT_TRUE(SolFile::Save());
  EXPECT_EQ(chooser.calls, 1);
  EXPECT_FALSE(StimBase::State.SolutionsModified);
  const std::string path = chooser.folder + "saved.sol";
  EXPECT_EQ(std::string(Setup::Settings.SolBaseFile), path);

  StimBase::State.SolutionsModified = true;
  ASSERT_TRUE(SolFile::LoadTree());
  EXPECT_FALSE(StimBase::State.SolutionsModified);
  root = static_cast<SolutionRootRecord*>(SolutionDialog::SolBaseRoot);
  EXPECT_EQ(root->Version, 1000);
  EXPECT_EQ(root->BaseName[0], 0) << "the base itself names no base";
  SolutionRecord* s = nullptr;
  ASSERT_TRUE(SolFile::GetBaseEntry(1, s));
  EXPECT_EQ(s->NumericValue, 0.0017999999690800905);
  EXPECT_EQ(static_cast<ChemicalRecord*>(Tree::Get(s, 4))->Conc, static_cast<double>(0.01f));

  // Cancelled, the save keeps the modified flag; a read-only base is never
  // saved and does not ask.
  StimBase::State.SolutionsModified = true;
  chooser.name.clear();
  EXPECT_FALSE(SolFile::Save());
  EXPECT_TRUE(StimBase::State.SolutionsModified);
  StimBase::State.SolutionsReadOnly = true;
  chooser.calls = 0;
  EXPECT_FALSE(SolFile::Save());
  EXPECT_EQ(chooser.calls, 0);
}

TEST_F(SolFileTest, LoadFailuresReleaseTheBase) {
  // A base whose root holds no solution is refused.
  solbase::Make({});
  Strings::AssignStd(Setup::Settings.SolBaseFile, StoreBase("empty.sol"));
  Alert::ClearMessages();
  EXPECT_FALSE(SolFile::LoadTree());
  EXPECT_FALSE(SolFile::Loaded());
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "LoadTree: Solution Base has no entries!");
  // A file that is no tree file.
  const std::string junk = chooser.folder + "junk.sol";
  std::FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not a tree at all, just text", f);
  std::fclose(f);
  Strings::AssignStd(Setup::Settings.SolBaseFile, junk);
  EXPECT_FALSE(SolFile::LoadTree());
  EXPECT_FALSE(SolFile::Loaded());
  EXPECT_EQ(Alert::Messages().back(), "Cannot load Solution Base '" + junk + "'");
}

// The solutions of successive sweeps go into the experiment once each, in
// the order of first use; an index the base lacks stops the sweep, and the
// other solution of the pair is copied all the same.
TEST_F(SolFileTest, SweepsCopyTheirSolutionsOnceInOrderOfFirstUse) {
  solbase::Make({{1, "one", {{0.1, "NaCl"}, {0.2, "KCl"}}}, {2, "two"}, {5, "five", {{0.5, "CaCl2"}}}});
  solbase::MakeDataTree(true);
  struct Sweep {
    int32_t internal, external;
    bool ok;
    std::vector<int32_t> tree;
  };
  const Sweep sweeps[] = {
      {0, 0, true, {}},
      {2, 1, true, {2, 1}},
      {1, 2, true, {2, 1}},
      {7, 5, false, {2, 1, 5}},
      {5, -3, true, {2, 1, 5}},
  };
  for (const Sweep& w : sweeps) {
    NotebookCapture::ClearLines();
    EXPECT_EQ(SolFile::AddSolution(w.internal, w.external, true), w.ok) << w.internal << "/" << w.external;
    EXPECT_EQ(solbase::Indices(StimBase::State.DataFile.SolRoot), w.tree) << w.internal << "/" << w.external;
    if (!w.ok) {
      EXPECT_EQ(AlertLines(), std::vector<std::string>{" # Failed to locate the solution with index: 7 # "});
    }
  }
  SolutionRecord* copy = nullptr;
  ASSERT_TRUE(SolFile::GetDataEntry(1, copy));
  EXPECT_EQ(std::string(copy->Name), "one");
  ASSERT_EQ(Tree::Entries(copy), 2);
  EXPECT_EQ(std::string(static_cast<ChemicalRecord*>(Tree::Get(copy, 2))->Name), "KCl");
  // A copy is matched by index only: a changed base solution is not copied
  // again.
  SolutionRecord* base = nullptr;
  ASSERT_TRUE(SolFile::GetBaseEntry(2, base));
  Strings::Assign(base->Name, "changed");
  EXPECT_TRUE(SolFile::AddSolution(2, 0, true));
  ASSERT_TRUE(SolFile::GetDataEntry(2, copy));
  EXPECT_EQ(std::string(copy->Name), "two");
  // Without reports nothing is written.
  NotebookCapture::ClearLines();
  EXPECT_FALSE(SolFile::AddOneSolution(9, false));
  EXPECT_TRUE(AlertLines().empty());
}

TEST_F(SolFileTest, WhatEachSweepCopiesByEditionAndSetting) {
  struct Case {
    const char* what;
    uint8_t kind;
    bool on, loaded, dataTree;
    bool ok;
    std::vector<int32_t> tree;
  };
  const Case cases[] = {
      {"acquisition", StimBase::KindAcquisition, true, true, true, true, {1, 2}},
      {"potentiostat: only the external one", StimBase::KindPotentiostat, true, true, true, true, {2}},
      {"base switched off", StimBase::KindAcquisition, false, true, true, true, {}},
      {"no base loaded", StimBase::KindAcquisition, true, false, true, true, {}},
      {"no experiment tree", StimBase::KindAcquisition, true, true, false, true, {}},
  };
  for (const Case& c : cases) {
    solbase::Reset();
    if (c.loaded) solbase::Make({{1, "one"}, {2, "two"}});
    if (c.dataTree) solbase::MakeDataTree(true);
    StimBase::ProgramKind = c.kind;
    Setup::Settings.SolBaseOn = c.on;
    EXPECT_EQ(SolFile::AddSolution(1, 2, true), c.ok) << c.what;
    EXPECT_EQ(solbase::Indices(StimBase::State.DataFile.SolRoot), c.tree) << c.what;
  }
}

TEST_F(SolFileTest, SwitchingMustSuitAnExperimentOpenForWriting) {
  struct Case {
    bool on, dataTree;
    const char* refusal;  // nullptr: allowed
  };
  const Case cases[] = {
      {true, false, "Cannot turn it ON, if a data file is open for read-write!"},
      {false, true, "Cannot turn it OFF, if a data file is open for read-write!"},
      {true, true, nullptr},
      {false, false, nullptr},
  };
  for (const Case& c : cases) {
    solbase::Reset();
    solbase::Make({{1, "one"}});
    if (c.dataTree) {
      solbase::MakeDataTree(true);
    } else {
      StimBase::State.DataFile.DataFileRec.isOpen = true;
      StimBase::State.DataFile.Writable = true;
    }
    Setup::Settings.SolBaseOn = c.on;
    Alert::ClearMessages();
    EXPECT_EQ(SolFile::Activate(), c.refusal == nullptr) << c.on << c.dataTree;
    if (c.refusal != nullptr) {
      ASSERT_FALSE(Alert::Messages().empty());
      EXPECT_EQ(Alert::Messages().back(), c.refusal);
    }
  }
}

// Changing the file while the base is in use insists on a base; with an
// experiment open for writing it cannot be switched off there.
TEST_F(SolFileTest, ChangingTheFileRequiresABaseWhileInUse) {
  for (const bool writable : {false, true}) {
    solbase::Reset();
    if (writable) solbase::MakeDataTree(true);
    Alert::ClearQuestions();
    chooser.name.clear();         // the chooser is cancelled
    Alert::QueueAnswers({3, 2});  // "Find File" (cancelled again), then "Create New"
    ASSERT_TRUE(SolFile::ChangeFile());
    ASSERT_EQ(Alert::Questions().size(), 2u);
    const Alert::Question& q = Alert::Questions()[0];
    EXPECT_EQ(q.text, "A Solution Base is required:");
    EXPECT_EQ(q.buttons[0], writable ? "" : "Deactivate");
    EXPECT_TRUE(SolFile::Loaded()) << "created";
    EXPECT_TRUE(Setup::Settings.SolBaseOn);
  }
  solbase::Reset();
  Alert::QueueAnswers({1});  // "Deactivate"
  ASSERT_TRUE(SolFile::ChangeFile());
  EXPECT_FALSE(Setup::Settings.SolBaseOn);
  EXPECT_FALSE(SolFile::Loaded());
}

// Nobody there to answer (an unattended run, the system ending the
// program): the question for another file takes its default, "Find File",
// and the chooser brings nothing. The search ends there, with no base,
// instead of asking again for ever. (A search that does not end is ended
// by an answer from the fourth question on, so that the test still ends.)
int questionsShown = 0;
void AnswerFromTheFourth() {
  if (++questionsShown > 3) Alert::QueueAnswers({2});  // "Create New"
}

TEST_F(SolFileTest, NobodyToAnswerEndsTheSearchForABase) {
  Strings::AssignStd(Setup::Settings.SolBaseFile, chooser.folder + "gone.sol");
  Setup::Settings.SolBaseOn = true;
  chooser.name.clear();
  Alert::QueueAnswers({});
  struct Restore {
    bool saved = Alert::Unattended;
    ~Restore() {
      Alert::Unattended = saved;
      Alert::SetShownProc(nullptr);
    }
  } restore;
  Alert::Unattended = true;
  questionsShown = 0;
  Alert::SetShownProc(&AnswerFromTheFourth);
  EXPECT_TRUE(SolFile::ChangeFile());
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "A Solution Base is required:");
  EXPECT_FALSE(SolFile::Loaded());
  EXPECT_TRUE(Setup::Settings.SolBaseOn) << "nobody chose to deactivate it";
}

TEST_F(SolFileTest, ChangingAModifiedBaseOffersToSaveIt) {
  solbase::Make({{1, "one"}});
  StimBase::State.SolutionsModified = true;
  Setup::Settings.SolBaseOn = false;
  Alert::QueueAnswers({1});  // "Save"
  chooser.name = "kept.sol";
  ASSERT_TRUE(SolFile::ChangeFile());
  EXPECT_EQ(Alert::Questions()[0].text, "The Solution Base was modified:");
  EXPECT_TRUE(std::filesystem::exists(chooser.folder + "kept.sol")) << "saved before the new choice";
  EXPECT_TRUE(SolFile::Loaded()) << "and the chosen file, the same one, loaded";
  EXPECT_FALSE(StimBase::State.SolutionsModified);
}

TEST_F(SolFileTest, StartUpWithoutABase) {
  // Without a board the base is switched off and start-up goes on.
  StimBase::State.NoBoard = true;
  EXPECT_TRUE(SolFile::Initialize());
  EXPECT_FALSE(Setup::Settings.SolBaseOn);
  EXPECT_TRUE(Alert::Questions().empty());
  // A board but no base: "Cancel", then "Continue" switches it off.
  StimBase::State.NoBoard = false;
  Setup::Settings.SolBaseOn = true;
  Alert::QueueAnswers({1, 3});
  EXPECT_TRUE(SolFile::Initialize());
  EXPECT_FALSE(Setup::Settings.SolBaseOn);
  ASSERT_EQ(Alert::Questions().size(), 2u);
  // The question stands as it is, whatever failed; what failed was said
  // before it: no file ever chosen, a file named but gone, a file that is
  // there but is no base.
  const std::string failed = "Solution Base cound not be initialized:";
  EXPECT_EQ(Alert::Questions()[0].text, "No Solution Base defined yet:");
  EXPECT_EQ(Alert::Questions()[1].text, failed);
  EXPECT_EQ(Alert::Questions()[1].buttons[1], "");
  const std::string gone = chooser.folder + "gone.sol";
  const std::string junk = chooser.folder + "junk.sol";
  std::FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not a tree at all, just text", f);
  std::fclose(f);
  for (const auto& [path, said] :
       {std::pair{gone, "Cannot find Solution Base:" + std::string(Alert::LF) + Alert::TAB + "\"" + gone + "\""},
        std::pair{junk, "Cannot load Solution Base '" + junk + "'"}}) {
    SCOPED_TRACE(path);
    Setup::Settings.SolBaseOn = true;
    Strings::AssignStd(Setup::Settings.SolBaseFile, path);
    Alert::ClearMessages();
    Alert::ClearQuestions();
    Alert::QueueAnswers({1, 3});
    EXPECT_TRUE(SolFile::Initialize());
    ASSERT_FALSE(Alert::Questions().empty());
    EXPECT_EQ(Alert::Questions().back().text, failed);
    std::vector<std::string> before;
    for (const auto& q : Alert::Questions()) before.push_back(q.text);
    for (const auto& m : Alert::Messages()) before.push_back(m);
    EXPECT_NE(std::find(before.begin(), before.end(), said), before.end()) << "said before the question";
  }
  Setup::Settings.SolBaseFile[0] = 0;
  // "Abort" stops the start-up.
  Setup::Settings.SolBaseOn = true;
  Alert::QueueAnswers({1, 1});
  EXPECT_FALSE(SolFile::Initialize());
  // Nobody to answer (an unattended start): the program starts without the
  // base and says so.
  Setup::Settings.SolBaseOn = true;
  Alert::QueueAnswers({1, 0});
  EXPECT_TRUE(SolFile::Initialize());
  EXPECT_FALSE(Setup::Settings.SolBaseOn);
  EXPECT_EQ(AlertLines().back(),
            "Solution Base could not be initialized (no Solution Base file chosen): it is switched off.");
}

TEST_F(SolFileTest, EditingAStoredSolution) {
  SolFile::EditSolution("Stored", 3, true);
  solbase::MakeDataTree(false);
  SolFile::EditSolution("Stored", 3, true);
  EXPECT_EQ(AlertLines(), (std::vector<std::string>{"No Solution file loaded.", "Solution not found."}));
  solbase::Make({{3, "three"}});
  ASSERT_TRUE(SolFile::AddOneSolution(3, true));
  SolFile::EditSolution("Stored", 3, true);
  EXPECT_EQ(SolutionDialog::STree, StimBase::State.DataFile.SolTree);
  ASSERT_NE(SolutionDialog::SSol, nullptr);
  EXPECT_EQ(SolutionDialog::SSol->Index, 3);
  EXPECT_TRUE(SolutionDialog::EditSingle);
  EXPECT_TRUE(SolutionDialog::ReadOnly);
}

}  // namespace
