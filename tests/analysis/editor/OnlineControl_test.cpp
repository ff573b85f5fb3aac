// Online control with real experiment files: the data file's copy of the
// methods (placeholder, switching, cleaning before storing, reopening), the
// copy for a series' sequence, the lookups by name, the protocol's analysis
// event with and without the marker file, and the commands on the copy.
#include <string>

#include "analysis/OnlineGraphs.h"
#include "files/AmplTree.h"
#include "files/DataFile.h"
#include "files/FileIO.h"
#include "records/TreeTools.h"
#include "tests/analysis/editor/EditorSupport.h"

namespace {

using dialogtest::Click;
using dialogtest::TypeAndClick;
using editortest::EditorTest;

class ControlTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    FileIO::ModuleInit();
    auto& s = StimBase::State;
    s.Acquiring = s.ActionRunning = s.OnlyMarked = false;
    s.StoreData = true;
    scratch_.assign(1 << 16, 0);
    s.ScratchVector = scratch_.data();
    s.ScratchSize = static_cast<int32_t>(scratch_.size());
    Setup::Settings.FileFlush = 2;
    Setup::Settings.UseBundle = true;
    OnlineBase::UseAssignedPool = true;
    // The loaded analysis: "Def-1" and "IV", IV active.
    NewAnalysis();
    MethodWith("IV", {10});
    OnlineProcs::SwitchMethod(Method(2));
  }
  void TearDown() override {
    Setup::Settings.OnlineControl = 1;
    FileIO::CloseFiles(false);
    TreeTools::DeleteTrees(StimBase::State.DataFile);
    StimBase::State.ScratchVector = nullptr;
    StimBase::State.ScratchSize = 0;
    OnlineBase::OnlinePool = OnlineBase::MasterPool;
    EditorTest::TearDown();
  }
  TreeDefs::TreeHandle& H() { return StimBase::State.DataFile; }
  bool Open(const std::string& name, bool isNew) {
    Strings::AssignStd(Setup::Settings.DataFile, P(name));
    return FileIO::OpenFiles(false, false, isNew ? 2 : 4, false);
  }
  OnlineRootRecord* DataRoot() { return static_cast<OnlineRootRecord*>(H().OnlinePlotRoot); }
  std::vector<std::string> DataMethods() {
    std::vector<std::string> names;
    for (int32_t m = 1; m <= Tree::Entries(DataRoot()); ++m) {
      names.push_back(static_cast<OnlineMethodRecord*>(Tree::Get(DataRoot(), m))->Name);
    }
    return names;
  }
  // A sequence of the data file naming a method, with a recorded series so
  // that the experiment is stored when closed.
  StimulationRecord* Sequence(const std::string& method) {
    auto* sequence = static_cast<StimulationRecord*>(Tree::Create(H().StimTree, H().StimRoot));
    Strings::AssignStd(sequence->EntryName, "Seq" + std::to_string(Tree::Entries(H().StimRoot)));
    Strings::AssignStd(sequence->AnalName, method);
    return sequence;
  }
  void RecordSeries() {
    auto* group = static_cast<GroupRecord*>(Tree::Get(H().ViveroRoot, Tree::Entries(H().ViveroRoot)));
    SeriesRecord* series = nullptr;
    ASSERT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, series, 0));
    auto* ampl = static_cast<AmplTree::AmplSeriesRecord*>(Tree::Create(H().AmplTree, H().AmplRoot));
    ampl->SeriesNumber = Tree::Entries(H().AmplRoot);
    series->AmplStateSeries = ampl->SeriesNumber;
    auto* state = static_cast<AmplTree::AmplStateRecord*>(Tree::Create(H().AmplTree, ampl));
    state->StateNumber = 1;
    state->Kind = 1;
    SweepRecord* sweep = nullptr;
    ASSERT_TRUE(TreeTools::AddSweep(H().ViveroTree, series, sweep, 1));
    sweep->StimIndex = Tree::Entries(H().StimRoot);
    TraceRecord* trace = nullptr;
    ASSERT_TRUE(TreeTools::AddTrace(H().ViveroTree, sweep, trace, 1));
    std::vector<float> values(8, 1.0f);
    trace->DataFormat = DataFile::FormatInt16;
    trace->DataFactor = 1.0;
    trace->LoadedFactor = 1.0;
    trace->DataPoints = 8;
    trace->DataPtr = values.data();
    trace->DataCount = 8;
    ASSERT_TRUE(DataFile::StoreTrace(trace, false, false, true));
    trace->DataPtr = nullptr;
    ASSERT_TRUE(FileIO::AppendSweep(group, series, sweep, false));
  }

  std::vector<uint8_t> scratch_;
};

// Storing the trees while the experiment stays open (the first series'
// rewrite, "Update File") keeps a method no sequence names yet: only the
// bundling store at the close drops it.
TEST_F(ControlTest, OnlyTheClosingStoreDropsUnassignedMethods) {
  ASSERT_TRUE(Open("keep.dat", true));
  Sequence("IV");
  OnlineDialog::SwitchOnlineControl(2);
  MethodWith("Stale", {8});
  ASSERT_EQ(DataMethods(), (std::vector<std::string>{"IV", "Stale"}));
  RecordSeries();
  FileIO::DoUpdate();
  EXPECT_EQ(DataMethods(), (std::vector<std::string>{"IV", "Stale"}));
  FileIO::CloseFiles(true);
  ASSERT_TRUE(Open("keep.dat", false));
  EXPECT_EQ(DataMethods(), std::vector<std::string>{"IV"});
}

// The full cycle of the assigned mode: the placeholder goes when the first
// method comes in, unassigned methods go before storing, and the reopened
// data file carries its methods.
TEST_F(ControlTest, TheDataFileCarriesItsAssignedMethods) {
  ASSERT_TRUE(Open("exp.dat", true));
  // A new data file's copy starts with a placeholder method and function.
  EXPECT_EQ(DataMethods(), std::vector<std::string>{"Def-1"});
  EXPECT_EQ(OnlineBase::OnlinePool, OnlineBase::MasterPool) << "mode 1 uses the loaded analysis";
  Sequence("IV");
  OnlineDialog::SwitchOnlineControl(2);
  EXPECT_EQ(Setup::Settings.OnlineControl, 2);
  EXPECT_EQ(OnlineBase::OnlinePool, H().OnlinePlotTree);
  EXPECT_EQ(DataMethods(), std::vector<std::string>{"IV"}) << "the placeholder was replaced";
  EXPECT_EQ(OnlineBase::OnlineMethod, Tree::Get(DataRoot(), 1));
  EXPECT_EQ(OnlineBase::MasterMethod, 2);
  EXPECT_TRUE(OnlineDialog::AssignedItemsShown);
  EXPECT_STREQ(OnlineDialog::MethodPanelTitle, "Analysis Methods:  Assigned Pool");
  // A method no sequence names is dropped before the trees are stored.
  MethodWith("Stale", {8});
  RecordSeries();
  FileIO::CloseFiles(true);
  EXPECT_EQ(H().OnlinePlotTree, nullptr);
  EXPECT_EQ(OnlineBase::OnlinePool, OnlineBase::MasterPool) << "closed: the loaded analysis is in use";
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "IV");
  ASSERT_TRUE(Open("exp.dat", false));
  EXPECT_EQ(DataMethods(), std::vector<std::string>{"IV"});
  EXPECT_EQ(OnlineBase::OnlinePool, H().OnlinePlotTree);
  EXPECT_EQ(Kinds(OnlineBase::OnlineMethod), std::vector<int32_t>{10});
  // Back to the pool: the method of the same name in the loaded analysis.
  OnlineDialog::SwitchOnlineControl(0);
  EXPECT_EQ(OnlineBase::OnlinePool, OnlineBase::MasterPool);
  EXPECT_EQ(OnlineBase::OnlineMethod, Method(2));
  EXPECT_FALSE(OnlineDialog::AssignedItemsShown);
}

TEST_F(ControlTest, SwitchingNeedsAnAnalysisOnEitherSide) {
  Alert::ClearMessages();
  OnlineDialog::SwitchOnlineControl(2);
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"OnlineControl: cannot switch - target is NIL"});
  EXPECT_EQ(Setup::Settings.OnlineControl, 1);
  // From the data file's copy back to a loaded analysis that lacks the
  // method and has fewer methods than remembered: its first method.
  ASSERT_TRUE(Open("exp.dat", true));
  OnlineDialog::SwitchOnlineControl(2);
  Strings::Assign(OnlineBase::OnlineMethod->Name, "Renamed");
  OnlineDialog::SwitchOnlineControl(3);
  EXPECT_EQ(Setup::Settings.OnlineControl, 3);
  EXPECT_EQ(OnlineBase::OnlineMethod, Method(1));
  // A mode above 3 counts as mode 1.
  OnlineDialog::SwitchOnlineControl(7);
  EXPECT_EQ(Setup::Settings.OnlineControl, 1);
}

TEST_F(ControlTest, CopyOnlinePlotSuppliesTheMethodOfASequence) {
  char name[32] = "iv";
  // Without a data file a method that exists cannot be copied.
  EXPECT_FALSE(OnlineDialog::CopyOnlinePlot(name));
  ASSERT_TRUE(Open("exp.dat", true));
  Sequence("IV");
  EXPECT_TRUE(OnlineDialog::CopyOnlinePlot(name));
  EXPECT_EQ(DataMethods(), std::vector<std::string>{"IV"});
  EXPECT_STREQ(name, "iv") << "the same name in other letters stays";
  // A name the loaded analysis does not know: a Notebook alert, no copy.
  char unknown[32] = "Ramp";
  NotebookCapture::ClearLines();
  EXPECT_TRUE(OnlineDialog::CopyOnlinePlot(unknown));
  EXPECT_EQ(AlertLines(), std::vector<std::string>{"Creating Analysis-Plot failed: Analysis method \"Ramp\" not found"});
  // Mode 0 copies the active method and renames the sequence's method.
  Setup::Settings.OnlineControl = 0;
  OnlineProcs::SwitchMethod(Method(1));
  char other[32] = "IV";
  EXPECT_TRUE(OnlineDialog::CopyOnlinePlot(other));
  EXPECT_STREQ(other, "Def-1");
  EXPECT_EQ(DataMethods(), (std::vector<std::string>{"IV", "Def-1"}));
  // Mode 3 and the program without the marker file copy nothing.
  Setup::Settings.OnlineControl = 3;
  EXPECT_TRUE(OnlineDialog::CopyOnlinePlot(other));
  OnlineBase::UseAssignedPool = false;
  Setup::Settings.OnlineControl = 1;
  char fresh[32] = "Def-1";
  EXPECT_TRUE(OnlineDialog::CopyOnlinePlot(fresh));
  EXPECT_EQ(DataMethods().size(), 2u);
}

// In the assigned mode a new data file's placeholder, which is the method
// in use, gives way to the first method a series needs.
TEST_F(ControlTest, TheFirstCopiedMethodReplacesThePlaceholderInUse) {
  Setup::Settings.OnlineControl = 2;
  OnlineBase::ActiveMethodIndex = 3;
  ASSERT_TRUE(Open("exp.dat", true));
  EXPECT_EQ(DataMethods(), std::vector<std::string>{"unnamed"});
  EXPECT_EQ(OnlineBase::OnlinePool, H().OnlinePlotTree);
  Sequence("IV");
  char name[32] = "IV";
  EXPECT_TRUE(OnlineDialog::CopyOnlinePlot(name));
  EXPECT_EQ(DataMethods(), std::vector<std::string>{"IV"});
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_EQ(OnlineBase::OnlineMethod, Tree::Get(DataRoot(), 1));
  EXPECT_EQ(OnlineBase::ActiveMethodIndex, 1);
  EXPECT_TRUE(OnlineDialog::SelectAnalysis("iv"));
}

TEST_F(ControlTest, MethodsAreSelectedByNameIntoTheVisibleSlots) {
  for (int32_t i = 3; i <= 8; ++i) MethodWith("M" + std::to_string(i), {10});
  struct Case {
    int32_t offset, slot;
    const char* name;
    bool found;
    int32_t expectOffset, expectSlot;
  } cases[] = {
      {0, 1, "m4", true, 1, 3},      // in slot 4: scrolled by one
      {4, 1, "Def-1", true, 0, 1},   // before the visible slots
      {0, 1, "m3", true, 0, 3},      // visible: stays
      {0, 2, "IV", true, 0, 2},      // the active method
      {0, 1, "nothing", false, 0, 1},
      {0, 1, "", false, 0, 1},
  };
  for (const Case& c : cases) {
    OnlineProcs::SwitchMethod(Method(c.offset + c.slot));
    OnlineBase::MethodScrollOffset = c.offset;
    OnlineBase::ActiveMethodIndex = c.slot;
    EXPECT_EQ(OnlineDialog::SelectAnalysis(Strings::CStr::Z(c.name)), c.found) << c.name;
    EXPECT_EQ(OnlineBase::MethodScrollOffset, c.expectOffset) << c.name;
    EXPECT_EQ(OnlineBase::ActiveMethodIndex, c.expectSlot) << c.name;
    if (c.found) {
      EXPECT_TRUE(Strings::EqualCap(Strings::CStr(OnlineBase::OnlineMethod->Name), Strings::CStr::Z(c.name)));
    }
  }
  EXPECT_TRUE(OnlineDialog::AnalysisFound("M8"));
  EXPECT_FALSE(OnlineDialog::AnalysisFound("M9"));
  EXPECT_EQ(OnlineDialog::GetAnalysisIndex("m8"), 8);
}

TEST_F(ControlTest, TheAnalysisEventChoosesModesMethodsAndGraphs) {
  struct Case {
    bool marker;
    uint8_t code;
    int8_t mode;
  } cases[] = {
      {false, 4, 3}, {false, 3, 1}, {false, 2, 0}, {false, 5, 0}, {false, 0, 0},
      {true, 5, 3}, {true, 3, 1}, {true, 4, 1},  // mode 2 needs a data file
  };
  for (const Case& c : cases) {
    OnlineBase::UseAssignedPool = c.marker;
    OnlineDialog::ExecuteEvent("", c.code, 0, false, 0, 0);
    EXPECT_EQ(Setup::Settings.OnlineControl, c.mode) << c.marker << int(c.code);
  }
  // Code 1 selects the named method and the selected-method mode.
  OnlineDialog::ExecuteEvent("def-1", 1, 0, false, 0, 0);
  EXPECT_EQ(Setup::Settings.OnlineControl, 0);
  EXPECT_EQ(OnlineBase::OnlineMethod, Method(1));
  // Wipe code 4 clears graph slot 2, that is graph 3.
  OnlineGraphs::GraphDescr[1].Newest = OnlineGraphs::GraphDescr[2].Newest = 5;
  OnlineDialog::ExecuteEvent("", 0, 4, false, 0, 0);
  EXPECT_EQ(OnlineGraphs::GraphDescr[2].Newest, -1);
  EXPECT_EQ(OnlineGraphs::GraphDescr[1].Newest, 5);
  OnlineGraphs::GraphDescr[1].Newest = -1;
  // The graphs of the two windows.
  OnlineDialog::ExecuteEvent("", 0, 0, true, 0x5, 0x2);
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  EXPECT_EQ(std::vector<int>(root->GraphWindow, root->GraphWindow + 4), (std::vector<int>{1, 2, 1, 0}));
  // The list: three entries without the marker file.
  OnlineBase::UseAssignedPool = false;
  OnlineDialog::SetOnlineControl(2);
  EXPECT_EQ(Setup::Settings.OnlineControl, 3);
  EXPECT_EQ(OnlineDialog::UpdateOnlineControl(), 2);
  OnlineBase::UseAssignedPool = true;
  EXPECT_EQ(OnlineDialog::UpdateOnlineControl(), 3);
  // The marker file is looked for at the start of the analysis.
  std::ofstream(P("EnableAssignedPool.On")) << "on";
  OnlineBase::UseAssignedPool = false;
  Tree::TreeDescriptor* pool = OnlineBase::MasterPool;
  OnlineRootRecord* root2 = OnlineBase::MasterRoot;
  OnlineDialog::InitVariables();
  EXPECT_TRUE(OnlineBase::UseAssignedPool);
  OnlineBase::MasterPool = OnlineBase::OnlinePool = pool;
  OnlineBase::MasterRoot = OnlineBase::OnlineRoot = root2;
}

TEST_F(ControlTest, TheCommandsOnTheDataFilesCopy) {
  ASSERT_TRUE(Open("exp.dat", true));
  StimulationRecord* sequence = Sequence("");
  OnlineDialog::SwitchOnlineControl(2);
  // Without a selected series nothing is assigned.
  H().Series = nullptr;
  H().Stimulation = nullptr;
  Alert::ClearMessages();
  OnlineDialog::DoAssign();
  OnlineDialog::DoDuplicate();
  EXPECT_EQ(Alert::Messages(), (std::vector<std::string>{"Assign failed: no Series is selected in the tree.",
                                                         "Duplicate failed: no Series is selected in the tree."}));
  auto* group = static_cast<GroupRecord*>(Tree::Get(H().ViveroRoot, Tree::Entries(H().ViveroRoot)));
  SeriesRecord* series = nullptr;
  ASSERT_TRUE(TreeTools::AddSeries(H().ViveroTree, group, series, 0));
  // The series selected: the target at the series level, its sequence
  // among the relatives.
  H().TargetLevel = 2;
  H().Series = series;
  H().Stimulation = sequence;
  OnlineDialog::DoAssign();
  EXPECT_STREQ(sequence->AnalName, "IV");
  // Duplicate: the stem with the first free number.
  OnlineDialog::DoDuplicate();
  EXPECT_EQ(DataMethods(), (std::vector<std::string>{"IV", "IV_1"}));
  EXPECT_STREQ(sequence->AnalName, "IV_1");
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "IV_1");
  // A numbered name already assigned to the series.
  Alert::ClearMessages();
  OnlineDialog::DoDuplicate();
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Duplicate: this method is already assigned to the selected series."});
  // A numbered name of a sequence without a method is assigned without a copy.
  Strings::Assign(sequence->AnalName, "");
  OnlineDialog::DoDuplicate();
  EXPECT_STREQ(sequence->AnalName, "IV_1");
  EXPECT_EQ(DataMethods().size(), 2u);
  // A long name is cut to 28 characters before "_" and the number.
  Strings::AssignStd(OnlineBase::OnlineMethod->Name, std::string(30, 'x'));
  OnlineDialog::DoDuplicate();
  EXPECT_EQ(DataMethods().back(), std::string(28, 'x') + "_1");

  // "To Pool": a new name, then "Replace" of an existing method, which
  // puts the copy at the replaced method's place.
  Script({TypeAndClick("Pooled", 1)});
  OnlineDialog::DoCopyToPool();
  EXPECT_EQ(OnlineBase::MasterRoot != nullptr, true);
  auto masterNames = [] {
    std::vector<std::string> names;
    for (int32_t m = 1; m <= Tree::Entries(OnlineBase::MasterRoot); ++m) {
      names.push_back(static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::MasterRoot, m))->Name);
    }
    return names;
  };
  EXPECT_EQ(masterNames(), (std::vector<std::string>{"Def-1", "IV", "Pooled"}));
  EXPECT_TRUE(OnlineBase::AnalysisModified);
  Script({TypeAndClick("def-1", 1)});
  Alert::QueueAnswers({2});
  OnlineDialog::DoCopyToPool();
  EXPECT_EQ(masterNames(), (std::vector<std::string>{"def-1", "IV", "Pooled"}));
  EXPECT_EQ(Alert::Questions().back().text, "Method \"def-1\" already exists in pool:");
  // "New Name" asks again; "Cancel" ends.
  Script({TypeAndClick("IV", 1), TypeAndClick("Other", 1)});
  Alert::QueueAnswers({3});
  OnlineDialog::DoCopyToPool();
  EXPECT_EQ(masterNames().back(), "Other");
  Script({TypeAndClick("IV", 1)});
  Alert::QueueAnswers({1});
  OnlineDialog::DoCopyToPool();
  EXPECT_EQ(masterNames().size(), 4u);
}

// In the assigned mode renaming and deleting a method carry over to the
// sequences that name it.
TEST_F(ControlTest, RenamingAndDeletingInTheAssignedModeFollowTheSequences) {
  ASSERT_TRUE(Open("exp.dat", true));
  StimulationRecord* a = Sequence("iv");
  StimulationRecord* b = Sequence("IV");
  StimulationRecord* c = Sequence("Other");
  OnlineDialog::SwitchOnlineControl(2);
  OnlineProcs::DoNameOnline("IV-fast");
  EXPECT_STREQ(a->AnalName, "IV-fast");
  EXPECT_STREQ(b->AnalName, "IV-fast");
  EXPECT_STREQ(c->AnalName, "Other");
  // "Cancel" keeps an assigned method; "Delete" clears the references.
  Alert::QueueAnswers({1});
  OnlineProcs::DoDeleteOnline();
  EXPECT_EQ(DataMethods(), std::vector<std::string>{"IV-fast"});
  EXPECT_NE(Alert::Questions().back().text.find("\"Seq1\""), std::string::npos) << Alert::Questions().back().text;
  Alert::QueueAnswers({2});
  OnlineProcs::DoDeleteOnline();
  EXPECT_STREQ(a->AnalName, "");
  EXPECT_STREQ(b->AnalName, "");
  EXPECT_EQ(DataMethods(), std::vector<std::string>{"unnamed"});
}

}  // namespace
