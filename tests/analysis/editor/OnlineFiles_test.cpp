// Analysis files through the tree-file layer and the record converters:
// loading (configured file, default file of a first start, either byte
// order, older versions), the repair after reading, a failed load that
// keeps the analysis, saving a multi-amplifier analysis, merging with name
// clashes, and the refusals of a locked configuration.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "analysis/editor/DefaultAnalyses.h"
#include "config/SetupProcs.h"
#include "records/TreeFiles.h"
#include "stimulus/DefaultPools.h"
#include "shell/MainMenus.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "tests/base/FileFaults.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/analysis/editor/EditorSupport.h"

namespace {

using dialogtest::Choose;
using dialogtest::TypeAndClick;
using editortest::EditorTest;

class FilesTest : public EditorTest {
 protected:
  // Stores an analysis of one method of that name (with a mean) in path and
  // leaves nothing loaded.
  void FileWithMethod(const std::string& path, const std::string& name, bool swapped = false) {
    NewAnalysis();
    Strings::AssignStd(Method(1)->Name, name);
    Add(Method(1), 10);
    StoreAnalysis(path, swapped);
    DisposeAnalysis();
  }
  void Configure(const std::string& path) { Strings::AssignStd(Setup::Settings.OnlineFile, path); }
};

TEST_F(FilesTest, ALoadedFileBecomesTheAnalysisInUse) {
  for (bool swapped : {false, true}) {
    FileWithMethod(P("iv.onl"), "IV", swapped);
    Configure(P("iv.onl"));
    NotebookCapture::ClearLines();
    ModDialogLoop::AllowAsyncUpdates = true;
    ASSERT_TRUE(OnlineProcs::Load(false));
    // Windows are redrawn as they ask again once the load is over.
    EXPECT_TRUE(ModDialogLoop::AllowAsyncUpdates);
    EXPECT_EQ(MethodNames(), std::vector<std::string>{"IV"});
    EXPECT_EQ(Kinds(Method(1)), (std::vector<int32_t>{7, 10}));
    EXPECT_EQ(OnlineBase::MasterPool, OnlineBase::OnlinePool);
    EXPECT_EQ(OnlineBase::OnlineMethod, Method(1));
    EXPECT_EQ(OnlineBase::OnlineFunction, Function(Method(1), 1));
    EXPECT_FALSE(OnlineBase::AnalysisModified);
    EXPECT_TRUE(OnlineBase::OnlineRoot->GraphWindowsSet);
    EXPECT_STREQ(OnlineProcs::Title, "Analysis:  iv");
    const auto lines = Lines();
    const bool reported = std::find(lines.begin(), lines.end(), " \".onl\"-file swapped. ") != lines.end();
    EXPECT_EQ(reported, swapped);
    DisposeAnalysis();
  }
}

// A failed read must not cost the methods in memory: the file is read into
// a tree of its own and the analysis is replaced only on success.
TEST_F(FilesTest, AFailedLoadKeepsTheAnalysisAndItsModifiedMark) {
  FileWithMethod(P("iv.onl"), "IV");
  Configure(P("iv.onl"));
  ASSERT_TRUE(OnlineProcs::Load(false));
  MethodWith("Unsaved", {10});
  OnlineProcs::SetModified(true);
  Configure(P("missing.onl"));
  NotebookCapture::ClearLines();
  EXPECT_FALSE(OnlineProcs::Load(false));
  EXPECT_EQ(MethodNames(), (std::vector<std::string>{"IV", "Unsaved"}));
  EXPECT_TRUE(OnlineBase::AnalysisModified);
  EXPECT_TRUE(StimBase::State.MethodsModified);
  ASSERT_FALSE(AlertLines().empty());
  EXPECT_EQ(AlertLines()[0].rfind("## ", 0), 0u);
  EXPECT_NE(AlertLines()[0].find(": \"" + P("missing.onl") + "\". ## "), std::string::npos) << AlertLines()[0];
  // The chooser's load reports it in an alert as well.
  Script({Choose(Dir(), "garbage.onl")});
  WriteBytes(P("garbage.onl"), std::vector<uint8_t>(40, 7));
  Alert::ClearMessages();
  ModDialogLoop::AllowAsyncUpdates = true;
  EXPECT_FALSE(OnlineProcs::DoLoad());
  EXPECT_TRUE(ModDialogLoop::AllowAsyncUpdates);
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0].rfind("Error reading Analysis Tree: ", 0), 0u);
  EXPECT_EQ(MethodNames(), (std::vector<std::string>{"IV", "Unsaved"}));
}

// An analysis file gone, emptied, cut to half or damaged in its middle,
// loaded as the configured file: one that cannot be read whole is refused
// with the reader's reason and the analysis in use stays with its modified
// mark; bytes damaged inside the records are not seen (their check sums are
// checked only under GLP) and that file loads. The file is left as it was.
TEST_F(FilesTest, AFaultyAnalysisFileIsRefusedAndLeftAsItIs) {
  using filefaults::Fault;
  NewAnalysis();
  for (const char* name : {"A", "B", "C", "D"}) MethodWith(name, {10, 10});
  StoreAnalysis(P("other.onl"));
  DisposeAnalysis();
  const std::string good = filefaults::Content(P("other.onl"));
  FileWithMethod(P("iv.onl"), "IV");
  for (Fault f : {Fault::Missing, Fault::Empty, Fault::CutShort, Fault::Damaged, Fault::Unreadable}) {
    SCOPED_TRACE(filefaults::NameOf(f));
    const bool loads = f == Fault::Damaged;
    Configure(P("iv.onl"));
    ASSERT_TRUE(OnlineProcs::Load(false));
    OnlineProcs::SetModified(true);
    filefaults::Restore(P("other.onl"), good);
    const std::string onDisk = filefaults::Inject(P("other.onl"), f);
    Configure(P("other.onl"));
    NotebookCapture::ClearLines();
    EXPECT_EQ(OnlineProcs::Load(false), loads);
    if (!loads) {
      EXPECT_EQ(MethodNames(), std::vector<std::string>{"IV"});
      EXPECT_TRUE(OnlineBase::AnalysisModified);
      ASSERT_FALSE(AlertLines().empty());
      EXPECT_NE(AlertLines()[0].find(": \"" + P("other.onl") + "\". ## "), std::string::npos) << AlertLines()[0];
    }
    EXPECT_EQ(filefaults::Exists(P("other.onl")), f != Fault::Missing);
    EXPECT_TRUE(filefaults::Content(P("other.onl")) == onDisk);
    DisposeAnalysis();
  }
}

// A file refused at its version question leaves the analysis in memory
// with its own file: the configured path and the title stay, no remote
// partner hears of a file that did not open, and the quit check's save
// proposes the kept analysis's own file, never the refused one.
TEST_F(FilesTest, ARefusedFileKeepsTheAnalysisWithItsOwnFile) {
  RemoteTest::PollingLink link;
  FileWithMethod(P("iv.onl"), "IV");
  FileWithMethod(P("old.onl"), "Old");
  std::vector<uint8_t> bytes = ReadBytes(P("old.onl"));
  const int32_t version = 8;
  std::memcpy(bytes.data() + kRootAt, &version, 4);
  WriteBytes(P("old.onl"), bytes);
  Configure(P("iv.onl"));
  ASSERT_TRUE(OnlineProcs::Load(false));
  OnlineProcs::SetModified(true);
  const std::string title = OnlineProcs::Title;
  ASSERT_EQ(title, "Analysis:  iv");
  const size_t told = link.Pending(0).size();

  Script({Choose(Dir(), "old.onl")});
  Alert::ClearQuestions();
  Alert::QueueAnswers({0});  // "Load anyway?" No
  EXPECT_FALSE(OnlineProcs::DoLoad());
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_NE(Alert::Questions()[0].text.find("(v8)"), std::string::npos) << Alert::Questions()[0].text;
  EXPECT_EQ(MethodNames(), std::vector<std::string>{"IV"});
  EXPECT_EQ(std::string(Setup::Settings.OnlineFile), P("iv.onl"));
  EXPECT_EQ(std::string(OnlineProcs::Title), title);
  for (size_t n = told; n < link.Pending(0).size(); ++n) {
    EXPECT_EQ(link.Pending(0)[n].find("FileOpened"), std::string::npos) << link.Pending(0)[n];
  }

  // Quitting: Exit without the configuration, Save the modified analysis;
  // the chooser's proposal is accepted as it stands and replaced.
  MainMenus::ModuleInit();
  MainMenus::ResetQuitSaves();
  const bool verify = Setup::Settings.VerifyExit, store = Setup::Settings.StoreOnExit;
  Setup::Settings.VerifyExit = true;
  Setup::Settings.StoreOnExit = false;
  std::string proposed;
  Script({[&proposed](dialogtest::DialogRef d, int16_t&) {
    proposed = dialogtest::Take(d).Text(6);
    ToolkitEvents::PostClick(dialogtest::ItemCentre(d, 1));
  }});
  // The chooser's name exists: replacing it is asked and agreed to.
  Alert::QueueAnswers({2, 1, 3});
  EXPECT_TRUE(MainMenus::AskToQuit("Exit", true));
  Setup::Settings.VerifyExit = verify;
  Setup::Settings.StoreOnExit = store;
  EXPECT_EQ(proposed, "iv.onl");
  EXPECT_EQ(ReadBytes(P("old.onl")), bytes);
}

TEST_F(FilesTest, AFailedLoadAtStartUpGivesTheDefaultAnalysis) {
  Configure(P("missing.onl"));
  EXPECT_FALSE(OnlineProcs::Load(false));
  EXPECT_EQ(MethodNames(), std::vector<std::string>{"Def-1"});
  EXPECT_EQ(Kinds(Method(1)), std::vector<int32_t>{7});
  EXPECT_STREQ(OnlineProcs::Title, "Analysis");
  EXPECT_EQ(OnlineBase::MasterPool, OnlineBase::OnlinePool);
}

TEST_F(FilesTest, TheRepairAfterReadingFixesScalingsAndOldPlacements) {
  NewAnalysis();
  Strings::Assign(Method(1)->Name, "Old");
  OnlineScalingRecord& x = Method(1)->Graph[0].XScaling;
  x.GridFactor = 500;
  x.ScaleMode = 1;
  x.Centered = true;
  OnlineScalingRecord& y = Method(1)->Graph[0].YScaling;
  y.Min = -2;
  y.Max = 3;
  y.SpareLow = y.SpareHigh = 0;
  y.GridFactor = 0.001;
  y.ScaleMode = 0;
  y.NiceValues = true;
  StoreAnalysis(P("old.onl"));
  DisposeAnalysis();
  // A version-9 file kept the window of a graph in its "On" byte.
  std::vector<uint8_t> bytes = ReadBytes(P("old.onl"));
  const int32_t version = 9;
  std::memcpy(bytes.data() + kRootAt, &version, 4);
  bytes[kMethodAt + 40 + 152 * 1] = 2;  // graph 2: window 2
  bytes[kMethodAt + 40 + 152 * 2] = 1;  // graph 3: window 1
  WriteBytes(P("old.onl"), bytes);
  Configure(P("old.onl"));
  NotebookCapture::ClearLines();
  ASSERT_TRUE(OnlineProcs::Load(false));
  const OnlineRootRecord* root = OnlineBase::OnlineRoot;
  EXPECT_EQ(root->GraphWindow[0], 0);
  EXPECT_EQ(root->GraphWindow[1], 2);
  EXPECT_EQ(root->GraphWindow[2], 1);
  EXPECT_TRUE(Method(1)->Graph[1].On);
  EXPECT_TRUE(Method(1)->Graph[2].On);
  EXPECT_FALSE(Method(1)->Graph[0].On);
  EXPECT_TRUE(root->GraphWindowsSet);
  const OnlineScalingRecord& rx = Method(1)->Graph[0].XScaling;
  EXPECT_DOUBLE_EQ(rx.GridFactor, 100);
  EXPECT_FALSE(rx.Centered);
  const OnlineScalingRecord& ry = Method(1)->Graph[0].YScaling;
  EXPECT_DOUBLE_EQ(ry.GridFactor, 0.01);
  EXPECT_FALSE(ry.NiceValues);
  EXPECT_DOUBLE_EQ(ry.SpareLow, -2);
  EXPECT_DOUBLE_EQ(ry.SpareHigh, 3);
  const auto lines = Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), " \".onl\"-file converted. "), lines.end());
}

// The histogram-bins and reversal kinds take their bin count from the stored
// constant when it is not 0. A constant that is not a number gives no count:
// such a file opens with the stored count kept, the constant cleared and the
// repair reported; a constant beyond a count's range is cut to it, also
// reported. A plain constant is rounded silently.
TEST_F(FilesTest, AHistogramConstantThatIsNoCountIsRepairedOnOpening) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    int32_t kind;
    double constant;
    int16_t loadedCount;
    bool reported;
  } cases[] = {
      {"not a number, bins", 51, nan, 9, true},
      {"not a number, reversal", 66, -nan, 9, true},
      {"infinite", 51, inf, 9, true},
      {"beyond the count's range", 66, 1.0e6, 32767, true},
      {"below the count's range", 51, -1.0e6, -32768, true},
      {"a plain constant", 51, 4.6, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewAnalysis();
    OnlineFunctionRecord* f = Add(Method(1), c.kind);
    f->AvgPoints = 9;
    f->Constant = c.constant;
    StoreAnalysis(P("bins.onl"));
    DisposeAnalysis();
    Configure(P("bins.onl"));
    NotebookCapture::ClearLines();
    ASSERT_TRUE(OnlineProcs::Load(false));
    const OnlineFunctionRecord* loaded = Function(Method(1), 2);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Kind, c.kind);
    EXPECT_EQ(loaded->AvgPoints, c.loadedCount);
    EXPECT_EQ(loaded->Constant, 0.0);
    const auto alerts = AlertLines();
    const bool reported = std::find(alerts.begin(), alerts.end(),
                                    "Loading Analysis Tree: values out of range corrected !") != alerts.end();
    EXPECT_EQ(reported, c.reported);
    DisposeAnalysis();
  }
}

// A first start of the acquisition edition with a never-saved
// configuration reads the ready-made analysis of the amplifier and keeps a
// copy as the configured analysis file.
TEST_F(FilesTest, AFirstStartLoadsTheReadyMadeAnalysis) {
  std::filesystem::create_directories(P("common/Setup_Protocols"));
  FileWithMethod(P("common/Setup_Protocols/DefAnal_Sivr.onl"), "Sivr");
  FileWithMethod(P("common/Setup_Protocols/DefAnal_Multi.onl"), "Multi");
  FileWithMethod(P("common/Setup_Protocols/DefAnal_Single.onl"), "Single");
  struct Case {
    uint8_t amplifier;
    bool multi;
    bool copyExists;
    const char* method;
  } cases[] = {
      {3, false, false, "Sivr"}, {1, true, false, "Multi"}, {1, false, false, "Single"}, {1, false, true, "Single"},
  };
  for (const Case& c : cases) {
    DisposeAnalysis();
    Setup::Settings.Header.NeverStored = true;
    Strings::AssignStd(Setup::Settings.CommonPath, P("common/"));
    Configure(P("elsewhere.onl"));
    StimBase::State.AmplifierKind = c.amplifier;
    StimBase::State.MultiAmplifier = c.multi;
    OnlineProcs::SetModified(false);
    char stem[64] = {};
    SetupProcs::DefAnalName(stem);
    const std::string copy = Strings::ToStd(Strings::CStr(Setup::Settings.OnlineFile));
    Configure(P("elsewhere.onl"));
    std::filesystem::remove(copy);
    if (c.copyExists) std::filesystem::copy_file(P("common/Setup_Protocols/DefAnal_Sivr.onl"), copy);
    ASSERT_TRUE(OnlineProcs::Load(false)) << c.method;
    EXPECT_EQ(MethodNames(), std::vector<std::string>{c.method});
    EXPECT_EQ(Strings::ToStd(Strings::CStr(Setup::Settings.OnlineFile)), copy);
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(OnlineBase::AnalysisModified, c.copyExists) << c.method;
    if (!c.copyExists) {
      // The copy holds the loaded analysis.
      DisposeAnalysis();
      Setup::Settings.Header.NeverStored = false;
      ASSERT_TRUE(OnlineProcs::Load(false));
      EXPECT_EQ(MethodNames(), std::vector<std::string>{c.method});
    }
  }
}

// A settings folder of its own (a session folder) has no ready-made
// analyses: the one the build delivers beside the program serves, and the
// settings folder's own comes first.
TEST_F(FilesTest, AFirstStartTakesTheReadyMadeAnalysisBesideTheProgram) {
  std::filesystem::create_directories(P("program/Setup_Protocols"));
  std::filesystem::create_directories(P("session"));
  FileWithMethod(P("program/Setup_Protocols/DefAnal_Single.onl"), "Delivered");
  const std::string savedFolder = SetupProcs::ReadyMadeFolder;
  SetupProcs::ReadyMadeFolder = P("program");
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "the settings folder's own" : "beside the program");
    if (own) {
      std::filesystem::create_directories(P("session/Setup_Protocols"));
      FileWithMethod(P("session/Setup_Protocols/DefAnal_Single.onl"), "Own");
    }
    DisposeAnalysis();
    Setup::Settings.Header.NeverStored = true;
    Strings::AssignStd(Setup::Settings.CommonPath, P("session/"));
    StimBase::State.AmplifierKind = 1;
    StimBase::State.MultiAmplifier = false;
    OnlineProcs::SetModified(false);
    char stem[64] = {};
    SetupProcs::DefAnalName(stem);
    std::filesystem::remove(Strings::ToStd(Strings::CStr(Setup::Settings.OnlineFile)));
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    ASSERT_TRUE(OnlineProcs::Load(false));
    EXPECT_EQ(MethodNames(), std::vector<std::string>{own ? "Own" : "Delivered"});
    EXPECT_TRUE(Alert::Messages().empty());
  }
  SetupProcs::ReadyMadeFolder = savedFolder;
}

// The analyses the build delivers for a first start
// (Setup_Protocols/DefAnal_*.onl) are the one DefaultAnalyses makes, as
// make_default_pools writes it with the analysis tree's writer; each reads
// back as a method "IV" whose first graph, shown in the first analysis
// window, draws the steady current over the step's voltage.
TEST_F(FilesTest, TheDeliveredAnalysesAreWhatTheWriterMakesAndDrawTheCurrentVoltageLine) {
  // A first start's configuration: the trace-count table the file names the
  // functions' traces by.
  const Setup::SettingsRecord saved = Setup::Settings;
  SetupProcs::InitSettings(false);
  for (DefaultPools::Kind kind : DefaultPools::kKinds) {
    const std::string name = DefaultAnalyses::FileName(kind);
    SCOPED_TRACE(name);
    DisposeAnalysis();
    ASSERT_TRUE(DefaultAnalyses::Make());
    ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P(name)), nullptr, OnlineBase::OnlinePool, true), 0);
    const std::string delivered = std::string(DELIVERED_ANALYSES) + "/" + name;
    const std::vector<uint8_t> made = ReadBytes(P(name)), shipped = ReadBytes(delivered);
    ASSERT_FALSE(shipped.empty()) << "not delivered";
    EXPECT_TRUE(made == shipped) << "differs from what make_default_pools writes now: run it on Setup_Protocols";

    DisposeAnalysis();
    Configure(delivered);
    Setup::Settings.Header.NeverStored = false;
    NotebookCapture::ClearLines();
    ASSERT_TRUE(OnlineProcs::Load(false));
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    EXPECT_EQ(MethodNames(), std::vector<std::string>{"IV"});
    const OnlineMethodRecord* m = Method(1);
    ASSERT_EQ(Tree::Entries(m), 2);
    EXPECT_EQ(Function(m, 1)->Kind, 4);   // the X segment's amplitude
    EXPECT_EQ(Function(m, 2)->Kind, 10);  // the mean of
    EXPECT_DOUBLE_EQ(Function(m, 2)->LBound, 0.8);  // the step's last fifth
    EXPECT_DOUBLE_EQ(Function(m, 2)->RBound, 1.0);
    EXPECT_TRUE(m->Graph[0].On);
    EXPECT_TRUE(m->Graph[0].Entry[0].On);
    EXPECT_EQ(m->Graph[0].Entry[0].XFunction, 1);
    EXPECT_EQ(m->Graph[0].Entry[0].YFunction, 2);
    EXPECT_EQ(OnlineBase::OnlineRoot->GraphWindow[0], 1);
  }
  Setup::Settings = saved;
}

// A first start without the ready-made analysis beside the program (none
// shipped for the amplifier) asks nothing and reports nothing: the default
// analysis is the first start's analysis, kept under the configured default
// name, so that the next start reads it.
TEST_F(FilesTest, AFirstStartWithoutTheReadyMadeAnalysisKeepsTheDefaultOne) {
  std::filesystem::create_directories(P("bare"));
  DisposeAnalysis();
  Setup::Settings.Header.NeverStored = true;
  Strings::AssignStd(Setup::Settings.CommonPath, P("bare/"));
  StimBase::State.AmplifierKind = 1;
  StimBase::State.MultiAmplifier = false;
  OnlineProcs::SetModified(false);
  char stem[64] = {};
  SetupProcs::DefAnalName(stem);
  const std::string copy = Strings::ToStd(Strings::CStr(Setup::Settings.OnlineFile));
  ASSERT_EQ(copy, P("bare/DefAnal.onl"));
  Configure(P("elsewhere.onl"));
  NotebookCapture::ClearLines();
  Alert::ClearMessages();
  (void)OnlineProcs::Load(false);  // what it did is told by the messages checked below
  for (const std::string& line : Lines()) EXPECT_EQ(line.find("##"), std::string::npos) << line;
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_EQ(MethodNames(), std::vector<std::string>{"Def-1"});
  EXPECT_EQ(Strings::ToStd(Strings::CStr(Setup::Settings.OnlineFile)), copy);
  ASSERT_TRUE(std::filesystem::exists(copy));
  EXPECT_FALSE(OnlineBase::AnalysisModified);
  // the next start reads it
  DisposeAnalysis();
  Setup::Settings.Header.NeverStored = false;
  NotebookCapture::ClearLines();
  ASSERT_TRUE(OnlineProcs::Load(false));
  EXPECT_EQ(MethodNames(), std::vector<std::string>{"Def-1"});
}

// A multi-amplifier analysis is stored collapsed: the functions the user
// made, graph slots 3 to 16 off; in memory the copies come back.
TEST_F(FilesTest, SavingStoresOnlyTheFunctionsOfTheFirstAmplifier) {
  NewAnalysis();
  OnlineMethodRecord* m = Method(1);
  Strings::Assign(m->Name, "Multi");
  OnlineFunctionRecord* a = Function(m, 1);
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(a, 10));
  OnlineFunctionRecord* b = Add(m, 29);
  b->AvgPoints = 1;
  b->RightOp = 1;
  m->Graph[0].On = true;
  m->Graph[1].On = true;
  Setup::Settings.MultiChannels = 3;
  OnlineProcs::Expand();
  ASSERT_EQ(Tree::Entries(m), 6);
  Configure(P("start.onl"));
  Script({Choose(Dir(), "multi.onl")});
  ASSERT_TRUE(OnlineProcs::Save());
  EXPECT_FALSE(OnlineBase::AnalysisModified);
  EXPECT_EQ(Strings::ToStd(Strings::CStr(Setup::Settings.OnlineFile)), P("multi.onl"));
  EXPECT_STREQ(OnlineProcs::Title, "Analysis:  multi");
  // In memory the expansion is back.
  EXPECT_TRUE(m->Expanded);
  EXPECT_EQ(Tree::Entries(m), 6);
  EXPECT_TRUE(m->Graph[2].On && m->Graph[5].On);
  // On file: one method with two functions, graphs 1 and 2 on, 3 to 12 off.
  const std::vector<uint8_t> bytes = ReadBytes(P("multi.onl"));
  ASSERT_EQ(bytes.size(), kFunctionsAt + 2 * (168 + 4));
  int32_t functions = 0;
  std::memcpy(&functions, bytes.data() + kMethodAt + 2640, 4);
  EXPECT_EQ(functions, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + kMethodAt + 4)), "Multi");
  for (int32_t g = 0; g < OnlineStoredGraphs; ++g) {
    EXPECT_EQ(bytes[kMethodAt + 40 + 152 * g], g < 2 ? 1 : 0) << g;
  }
  // Function B as packed by a writer: kind 29 with operands 1 and 1.
  const size_t bAt = kFunctionsAt + 168 + 4;
  int16_t left = 0, right = 0;
  std::memcpy(&left, bytes.data() + bAt + 44, 2);
  std::memcpy(&right, bytes.data() + bAt + 46, 2);
  EXPECT_EQ(bytes[bAt + 82], 29);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(right, 1);
  EXPECT_EQ(bytes[kFunctionsAt + 82], 10);
}

TEST_F(FilesTest, MergingAppendsMethodsAndAsksOnNameClashes) {
  NewAnalysis();
  Strings::Assign(Method(1)->Name, "iv");
  MethodWith("Other", {10});
  MethodWith("Third", {8});
  OnlineBase::OnlineRoot->GraphWindow[0] = 2;
  OnlineBase::OnlineRoot->GraphWindowsSet = true;
  StoreAnalysis(P("other.onl"));
  DisposeAnalysis();
  NewAnalysis();
  Strings::Assign(Method(1)->Name, "IV");
  OnlineBase::OnlineRoot->GraphWindow[0] = 1;
  Configure(P("mine.onl"));
  // "Cancel" skips the clashing method only.
  Script({Choose(Dir(), "other.onl")});
  Alert::QueueAnswers({1});
  OnlineProcs::DoMerge();
  EXPECT_EQ(MethodNames(), (std::vector<std::string>{"IV", "Other", "Third"}));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Method name \"iv\" already exists:");
  EXPECT_EQ(Alert::Questions()[0].buttons[1], "New Name");
  EXPECT_TRUE(OnlineBase::AnalysisModified);
  EXPECT_EQ(OnlineBase::OnlineRoot->GraphWindow[0], 1) << "the placement of the analysis in use stays";
  EXPECT_EQ(Strings::ToStd(Strings::CStr(OnlineProcs::MergeName)), P("other.onl"));
  // "New Name" asks for another name; a clash again asks again.
  Script({Choose(Dir(), "other.onl"), TypeAndClick("IV-2", 1), TypeAndClick("Other-2", 1), TypeAndClick("T3", 1)});
  Alert::ClearQuestions();
  Alert::QueueAnswers({2, 2, 2});
  OnlineProcs::DoMerge();
  EXPECT_EQ(MethodNames(), (std::vector<std::string>{"IV", "Other", "Third", "IV-2", "Other-2", "T3"}));
  EXPECT_EQ(Kinds(Method(5)), std::vector<int32_t>{10});
}

TEST_F(FilesTest, ALockedOrReadOnlyAnalysisRefusesFileCommands) {
  NewAnalysis();
  struct Case {
    bool locked;
    bool readOnly;
    int command;  // 0 load with chooser, 1 save, 2 merge
    bool result;
    const char* line;
  } cases[] = {
      {true, false, 0, true, "Cannot load new analysis: Configuration is locked."},
      {true, false, 1, false, "Cannot save analysis: Configuration is locked."},
      {false, true, 1, false, "Cannot save analysis: Analysis is read-only."},
      {true, false, 2, false, "Cannot merge to analysis: Configuration is locked."},
      {false, true, 2, false, "Cannot merge to analysis: Analysis is read-only."},
  };
  for (const Case& c : cases) {
    StimBase::State.SetupReadOnly = c.locked;
    StimBase::State.MethodsReadOnly = c.readOnly;
    NotebookCapture::ClearLines();
    bool result = false;
    if (c.command == 0) result = OnlineProcs::DoLoad();
    if (c.command == 1) result = OnlineProcs::Save();
    if (c.command == 2) OnlineProcs::DoMerge();
    EXPECT_EQ(result, c.result) << c.line;
    EXPECT_EQ(AlertLines(), std::vector<std::string>{c.line});
    EXPECT_EQ(MethodNames(), std::vector<std::string>{"Def-1"});
  }
  StimBase::State.SetupReadOnly = StimBase::State.MethodsReadOnly = false;
  // Nothing to save without an active method.
  OnlineBase::OnlineMethod = nullptr;
  Alert::ClearMessages();
  EXPECT_FALSE(OnlineProcs::Save());
  EXPECT_EQ(Alert::Messages(), std::vector<std::string>{"Empty analysis methods cannot be saved."});
}

}  // namespace
