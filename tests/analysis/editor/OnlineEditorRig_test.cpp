// End to end on the simulated rig (ProtRunRigFixture.h): the acquisition
// edition with the loaded analysis, online control "Auto Stim Control:
// Pool" and a sequence that names the method "IV". After the protocol's
// series the named method is active and its mean over the step is the model
// cell's steady current.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/OnlineGraphs.h"
#include "analysis/OnlineRun.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineFunction.h"
#include "analysis/editor/OnlineProcs.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "replay/TreeDialog.h"
#include "replay/TreeProcs.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "platform/toolkit/ToolkitWindows.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/replay/ReplayRigSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"
#include "tests/ui/windows/DialogTestSupport.h"

namespace {

using namespace rigtest;

constexpr double kRSeal = 10e9, kRAccess = 100e6, kRMembrane = 1e9;
constexpr double kStep = -0.04;

// The answers to dialogs (the file chooser, number entries)'s answers, one a dialog, in order.
std::vector<dialogtest::Step> gChooser;
bool Choose(ToolkitDialogs::DialogRef d, int16_t, int16_t& item, void*) {
  if (gChooser.empty()) return false;
  dialogtest::Step step = std::move(gChooser.front());
  gChooser.erase(gChooser.begin());
  int16_t answer = 0;
  step(d, answer);
  if (answer > 0) item = answer;
  return answer > 0;
}

class EditorRig : public ProtRunRigFixture {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    Cell(kRSeal, kRAccess, 10e-12, kRMembrane);
    step->NumberSweeps = 1;
    Strings::Assign(step->AnalName, "IV");
    StepFrom(kStep, 0);

    auto& s = Setup::Settings;
    s.OnlineResults = 16;
    s.OnlineSweeps = 100;
    s.OnlineControl = 1;
    s.MultiChannels = 1;
    OnlineBase::UseAssignedPool = false;
    OnlineProcs::ModuleInit();
    OnlineRun::InitModule();
    OnlineRun::ReallocateMatrix(s.OnlineSweeps, s.OnlineResults);
    OnlineGraphs::ModuleInit();
    OnlineGraphs::InitModule();
    ASSERT_TRUE(OnlineGraphs::Initialize());
    // The loaded analysis: "Def-1" (active) and "IV", whose mean covers the
    // last fifth of the step.
    OnlineProcs::InitAnalyses();
    auto* iv = static_cast<OnlineMethodRecord*>(Tree::Create(OnlineBase::OnlinePool, OnlineBase::OnlineRoot));
    OnlineProcs::FillDefaultMethod(OnlineBase::OnlineRoot, iv);
    Strings::Assign(iv->Name, "IV");
    auto* mean = static_cast<OnlineFunctionRecord*>(Tree::Create(OnlineBase::OnlinePool, iv));
    EXPECT_TRUE(OnlineProcs::FillDefaultFunction(mean, 10));
    mean->LBound = 0.8;
    mean->RBound = 1.0;
    OnlineDialog::InitializeOnlineControl();
    OnlineProcs::SwitchMethod(static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, 1)));
  }
  // The window opened with the data file's own copy of the methods
  // offered (the marker file "EnableAssignedPool.On" beside the settings),
  // and the Replay window's tree started.
  void OpenWithAssignedPool() {
    std::ofstream(P("EnableAssignedPool.On")) << "on";
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_TRUE(OnlineBase::UseAssignedPool);
    ASSERT_TRUE(replayTree_ = StartReplayTree());
  }
  // One series of `sequence` recorded by a protocol of its own.
  void RecordSeries(const std::string& sequence) {
    ClearProtocol();
    Strings::AssignStd(Add(ProtBase::Series)->Params.Sequence.SequenceName, sequence);
    EXPECT_TRUE(RunProtocol(30.0)) << Lines();
  }

  // The Analysis window shown on the analysis file of an earlier session
  // (the methods above, saved as "earlier.onl"), in front, its events
  // played back on the virtual clock.
  void OpenWindow() {
    ToolkitDialogs::SetResponder(&Choose, nullptr);
    Strings::AssignStd(Setup::Settings.OnlineFile, P("earlier.onl"));
    gChooser = {dialogtest::Choose(P(""), "earlier.onl")};
    ASSERT_TRUE(OnlineProcs::Save()) << Lines();
    MacEnv::gInBackground = false;
    MacEnv::LogoWindowPtr = nullptr;
    ModDialogLoop::Clock = &frametest::VirtualClock;
    auto& s = Setup::Settings;
    s.OnlineShow = true;
    s.OnlineLeft = 4;
    s.OnlineTop = 60;
    s.DialogFontSize = 9;
    s.Header.NeverStored = false;  // not a first start
    OnlineDialog::InitModules();
    ASSERT_TRUE(OnlineDialog::Initialize());
    windowOpen_ = true;
    EXPECT_TRUE(ModDialog::BringToFront(OnlineDialog::Dialog));
    ModDialogLoop::ActiveTerminal = OnlineDialog::Dialog.terminal;
    ModDialogLoop::ActiveDialogPtr = &OnlineDialog::Dialog;
    ModDialog::Update(OnlineDialog::Dialog);
    frametest::HeldFramework::Drain();
  }
  void CloseWindow() {
    if (!windowOpen_) return;
    windowOpen_ = false;
    OnlineDialog::Shutdown();
    ModDialogLoop::Clock = &RealTime::GetTime;
  }
  // A press on a list of the Analysis window, resting on each entry of the
  // path (1 the first entry) and released on the last, as the display
  // delivers it: the list opens with its shown entry over the item.
  static void Pop(int32_t item, const std::vector<int32_t>& path) {
    const DialogTypes::DialogItem& it = *DialogTypes::ItemOf(OnlineDialog::Dialog, item);
    int32_t h = 0, v = 0;
    ModDialogTools::LocalToGlobal(OnlineDialog::Dialog, it.rect.left, it.rect.top + it.textBase - 12, h, v);
    const int32_t height = ToolkitMenus::MenuItemHeight();
    const int32_t rows = it.part.list.entryCount > 0 ? it.part.list.entryCount : 18;
    int32_t top = v - it.ownValue[0] * height;
    top = std::max<int32_t>(std::min(top, 768 - rows * height), ToolkitScreen::MenuBarHeight());
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostMouseDown(frametest::HeldFramework::Middle(OnlineDialog::Dialog, it));
    ToolkitTypes::Point at{};
    for (int32_t n : path) {
      at = ToolkitTypes::Point{static_cast<int16_t>(top + (n - 1) * height + height / 2), static_cast<int16_t>(h + 10)};
      ToolkitEvents::PostMouseMove(at);
    }
    ToolkitEvents::PostMouseUp(at);
    frametest::HeldFramework::Drain();
  }
  // A click on an item of a window, a second after the last one.
  static void click(DialogTypes::DialogRecord& d, int32_t item) {
    using F = frametest::HeldFramework;
    ToolkitEvents::AdvanceTicks(60);
    ToolkitEvents::PostClick(F::Middle(d, *DialogTypes::ItemOf(d, item)));
    F::Drain();
  }

  // A text typed over an edit field's text, as a user does it: the window
  // in front, a click opens the field, a double click in it a moment later selects its text,
  // the keys replace it and Return ends the edit.
  static void TypeOver(DialogTypes::DialogRecord& d, int32_t item, const char* text) {
    using F = frametest::HeldFramework;
    EXPECT_TRUE(ModDialog::BringToFront(d));
    ModDialogLoop::ActiveTerminal = d.terminal;
    ModDialogLoop::ActiveDialogPtr = &d;
    const ToolkitTypes::Point at = F::Middle(d, *DialogTypes::ItemOf(d, item));
    replayrig::PostTypeOver(at, text);
    F::Drain();
  }

  bool windowOpen_ = false;
  bool replayTree_ = false;

  void TearDown() override {
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    CloseWindow();
    if (replayTree_) StopReplayTree();
    OnlineGraphs::Shutdown();
    Tree::Shutdown(OnlineBase::MasterPool);
    OnlineBase::Reset();
    OnlineRun::InitModule();
    ProtRunRigFixture::TearDown();
  }
};

TEST_F(EditorRig, TheSequencesMethodRunsAndMeasuresTheSteadyCurrent) {
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "Def-1");
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  EXPECT_TRUE(RunProtocol(30.0)) << Lines();
  ASSERT_EQ(OnlineRun::SweepNumber, 1) << Lines();
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "IV");
  // The steady state: the seal in parallel with access and membrane.
  const double conductance = 1.0 / kRSeal + 1.0 / (kRAccess + kRMembrane);
  const double expected = kStep * conductance;
  EXPECT_NEAR(OnlineRun::GetLastResult(1), expected, 0.01 * std::fabs(expected)) << Lines();
}

// "Save to Tree" of the IV graph (sweep count against the mean) after
// three sweeps of -40, -60 and -80 mV: the reopened data file holds the
// new series with the three points the analysis computed.
TEST_F(EditorRig, SaveToTreeStoresTheGraphOfTheRecordedSeries) {
  step->NumberSweeps = 3;
  auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2));
  seg->DeltaVIncrement = -0.02;
  auto* iv = static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, 2));
  auto* count = static_cast<OnlineFunctionRecord*>(Tree::Create(OnlineBase::OnlinePool, iv));
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(count, 0));
  OnlineGraphRecord& graph = iv->Graph[0];
  graph.On = true;
  for (auto& e : graph.Entry) e.On = false;
  graph.Entry[0].On = true;
  graph.Entry[0].XFunction = 2;
  graph.Entry[0].YFunction = 1;
  for (auto& w : OnlineBase::OnlineRoot->GraphWindow) w = 0;
  OnlineBase::OnlineRoot->GraphWindow[0] = 1;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  RunProtocol(60.0);
  ASSERT_EQ(OnlineRun::SweepNumber, 3) << Lines();
  ASSERT_EQ(OnlineBase::OnlineMethod, iv);
  ASSERT_EQ(OnlineGraphs::GraphDescr[0].Newest, 2) << Lines();
  const double conductance = 1.0 / kRSeal + 1.0 / (kRAccess + kRMembrane);
  std::vector<float> expectY;
  for (int32_t k = 0; k < 3; ++k) {
    const double y = OnlineRun::GetResult_Y(k, 0, 0);
    const double v = kStep - 0.02 * k;
    EXPECT_NEAR(y, v * conductance, 0.01 * std::fabs(v * conductance)) << k;
    expectY.push_back(static_cast<float>(y));
  }
  Setup::Settings.ShownTraces = 4;
  ToolkitDialogs::SetResponder([](ToolkitDialogs::DialogRef, int16_t, int16_t& item, void*) {
    item = 1;
    return true;
  }, nullptr);
  Alert::ClearMessages();
  OnlineBase::ActiveGraphIndex = 0;
  OnlineDialog::DoSaveGraph();
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  EXPECT_TRUE(Alert::Messages().empty()) << Lines();
  FileIO::CloseFiles(true);
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 3, false)) << Lines();
  const auto& h = StimBase::State.DataFile;
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(h.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  EXPECT_STREQ(series->Label, "Graph_1");
  ASSERT_EQ(Tree::Entries(series), 1);
  auto* sweep = Tree::Get(series, 1);
  ASSERT_EQ(Tree::Entries(sweep), 2);
  auto samples = [&](int32_t n) {
    auto* t = static_cast<TraceRecord*>(Tree::Get(sweep, n));
    std::ifstream in(Strings::ToStd(Strings::CStr(h.DataFileName)), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> out(static_cast<size_t>(t->DataPoints));
    if (static_cast<size_t>(t->DataOffset) + 4 * out.size() <= bytes.size()) {
      std::memcpy(out.data(), bytes.data() + t->DataOffset, 4 * out.size());
    }
    return out;
  };
  EXPECT_EQ(samples(1), expectY);
  EXPECT_EQ(samples(2), (std::vector<float>{1, 2, 3}));
  const auto* y = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
  EXPECT_EQ(std::string(y->Label).substr(0, 2), "Y_");
  EXPECT_EQ(y->XInterval, 1.0);
  EXPECT_EQ(y->XStart, 1.0);
}

// The Analysis window as the user works it, on the analysis file of an
// earlier session (the fixture's "Def-1" and "IV"): the window opens with
// it; a click on "IV", "New" in the function row, "Integral" in the
// Function Type dialog and "Done" add a function; "Save" writes the file
// under a new name. The sequence's series then runs under "IV": the new
// function gives the step's integral, the steady current over the step
// plus the charge the membrane took, Cm dV (Rm / (Rs + Rm))^2. "Load" of
// the saved file reads the edited method back; "Merge" adds the earlier
// file's methods.
TEST_F(EditorRig, AFunctionAddedInTheWindowIsSavedLoadedMergedAndMeasuresTheRecording) {
  constexpr int32_t kLoad = 21, kSave = 22, kMerge = 23, kMethodSlot1 = 6, kNewFunction = 57, kDone = 1, kIntegral = 11;
  ToolkitDialogs::SetResponder(&Choose, nullptr);
  const std::string dir = P("");
  auto& s = Setup::Settings;
  ASSERT_NO_FATAL_FAILURE(OpenWindow());
  click(OnlineDialog::Dialog, kMethodSlot1 + 2);
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "IV");
  click(OnlineDialog::Dialog, kNewFunction);
  ASSERT_TRUE(OnlineFunction::Dialog.visible);
  click(OnlineFunction::Dialog, kIntegral + 3);
  click(OnlineFunction::Dialog, kDone);
  ASSERT_EQ(Tree::Entries(OnlineBase::OnlineMethod), 2);
  gChooser = {dialogtest::Choose(dir, "edited.onl")};
  click(OnlineDialog::Dialog, kSave);
  EXPECT_TRUE(gChooser.empty());
  EXPECT_EQ(Strings::ToStd(Strings::CStr(s.OnlineFile)), P("edited.onl"));

  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  EXPECT_TRUE(RunProtocol(30.0)) << Lines();
  ASSERT_EQ(OnlineRun::SweepNumber, 1) << Lines();
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "IV");
  const double gIn = 1.0 / kRSeal + 1.0 / (kRAccess + kRMembrane), k = kRMembrane / (kRAccess + kRMembrane);
  const double duration = 0.05, charge = 10e-12 * (kStep - kHolding) * k * k;
  const double integral = kStep * gIn * duration + charge;
  EXPECT_NEAR(OnlineRun::GetLastResult(2), integral, 0.1 * charge) << Lines();

  // The saved file read back through the window's "Load".
  s.OnlineFile[0] = 0;
  gChooser = {dialogtest::Choose(dir, "edited.onl")};
  click(OnlineDialog::Dialog, kLoad);
  EXPECT_TRUE(gChooser.empty());
  ASSERT_EQ(Tree::Entries(OnlineBase::OnlineRoot), 2);
  auto* iv = static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, 2));
  EXPECT_STREQ(iv->Name, "IV");
  ASSERT_EQ(Tree::Entries(iv), 2);
  EXPECT_EQ(static_cast<OnlineFunctionRecord*>(Tree::Get(iv, 2))->Kind, kIntegral);

  // "Merge" of the earlier file: both its names are taken; "Cancel" skips
  // its "Def-1", "New Name" brings its "IV" in as "IV-old", with the one
  // function that method had then.
  gChooser = {dialogtest::Choose(dir, "earlier.onl"), dialogtest::TypeAndClick("IV-old", 1)};
  Alert::ClearQuestions();
  Alert::QueueAnswers({1, 2});
  click(OnlineDialog::Dialog, kMerge);
  EXPECT_TRUE(gChooser.empty());
  ASSERT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(Alert::Questions()[0].text, "Method name \"Def-1\" already exists:");
  EXPECT_EQ(Alert::Questions()[1].text, "Method name \"IV\" already exists:");
  ASSERT_EQ(Tree::Entries(OnlineBase::OnlineRoot), 3);
  auto* old = static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, 3));
  EXPECT_STREQ(old->Name, "IV-old");
  ASSERT_EQ(Tree::Entries(old), 1);
  EXPECT_EQ(static_cast<OnlineFunctionRecord*>(Tree::Get(old, 1))->Kind, 10);
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  CloseWindow();
}

// An analysis file written by a program that knows more function kinds
// (here kind 120 after the mean of "IV") is read through the window's
// "Load" as it is stored: a kind above the last one this program knows
// yields a whole trace, so it writes no Notebook column and leaves its
// result missing, while the mean measures the recording as before. Saved
// again, the file keeps the kind.
TEST_F(EditorRig, AFunctionKindOfALaterProgramIsLoadedAsStoredAndMeasuresNothing) {
  constexpr int32_t kLoad = 21, kSave = 22, kLaterKind = 120;
  auto* iv = static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, 2));
  auto* later = static_cast<OnlineFunctionRecord*>(Tree::Create(OnlineBase::OnlinePool, iv));
  EXPECT_TRUE(OnlineProcs::FillDefaultFunction(later, 10));
  later->Kind = kLaterKind;
  later->ToNotebook = true;
  ASSERT_NO_FATAL_FAILURE(OpenWindow());
  const std::string dir = P("");
  Setup::Settings.OnlineFile[0] = 0;
  gChooser = {dialogtest::Choose(dir, "earlier.onl")};
  click(OnlineDialog::Dialog, kLoad);
  ASSERT_TRUE(gChooser.empty());
  iv = static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, 2));
  ASSERT_STREQ(iv->Name, "IV");
  ASSERT_EQ(Tree::Entries(iv), 2);
  EXPECT_EQ(static_cast<OnlineFunctionRecord*>(Tree::Get(iv, 2))->Kind, kLaterKind) << Lines();

  NotebookCapture::ClearLines();
  RecordSeries("Step");
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "IV");
  const double conductance = 1.0 / kRSeal + 1.0 / (kRAccess + kRMembrane);
  EXPECT_NEAR(OnlineRun::GetLastResult(1), kStep * conductance, 0.01 * std::fabs(kStep * conductance)) << Lines();
  EXPECT_TRUE(std::isnan(OnlineRun::GetLastResult(2))) << OnlineRun::GetLastResult(2);
  std::vector<std::string> header;
  for (const auto& l : NotebookCapture::Lines()) {
    if (l.text.rfind("Sweep #", 0) == 0) header.push_back(l.text);
  }
  ASSERT_EQ(header.size(), 1u) << Lines();
  EXPECT_NE(header[0].find("Mean"), std::string::npos) << header[0];
  EXPECT_EQ(header[0].find("Param"), std::string::npos) << header[0];

  gChooser = {dialogtest::Choose(dir, "again.onl")};
  click(OnlineDialog::Dialog, kSave);
  ASSERT_TRUE(gChooser.empty());
  Setup::Settings.OnlineFile[0] = 0;
  gChooser = {dialogtest::Choose(dir, "again.onl")};
  click(OnlineDialog::Dialog, kLoad);
  iv = static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, 2));
  ASSERT_EQ(Tree::Entries(iv), 2);
  EXPECT_EQ(static_cast<OnlineFunctionRecord*>(Tree::Get(iv, 2))->Kind, kLaterKind);
  ToolkitDialogs::SetResponder(nullptr, nullptr);
  CloseWindow();
}

// Online control "Auto Stim Control: Pool" without "WipeAtStart": the
// sequences of three series name "IV", "Other" and "IV" again. No clear
// comes between them, so the analysis index (kind 52) and the time
// abscissa (kind 1) run on from series to series whichever method the
// sequence names: 1, 2, 3 and rising times.
TEST_F(EditorRig, TheAnalysisIndexAndTimeRunOnWhenTheSequencesNameOtherMethods) {
  Setup::Settings.WipeAtStart = false;
  auto* iv = static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, 2));
  auto addTo = [](OnlineMethodRecord* m, int32_t kind) {
    auto* f = static_cast<OnlineFunctionRecord*>(Tree::Create(OnlineBase::OnlinePool, m));
    EXPECT_TRUE(OnlineProcs::FillDefaultFunction(f, kind));
  };
  addTo(iv, 52);
  addTo(iv, 1);
  auto* other = static_cast<OnlineMethodRecord*>(Tree::Create(OnlineBase::OnlinePool, OnlineBase::OnlineRoot));
  OnlineProcs::FillDefaultMethod(OnlineBase::OnlineRoot, other);
  Strings::Assign(other->Name, "Other");
  addTo(other, 1);
  addTo(other, 52);
  StimulationRecord* second = Sequence("Second", 1, {{kHolding, 0.01}, {kStep, 0.05}, {kHolding, 0.01}});
  Strings::Assign(second->AnalName, "Other");
  struct Expect {
    const char* sequence;
    const char* method;
    int32_t index, time;  // results of kind 52 and kind 1
  } runs[] = {{"Step", "IV", 2, 3}, {"Second", "Other", 2, 1}, {"Step", "IV", 2, 3}};
  double lastTime = -1;
  int32_t n = 0;
  for (const Expect& r : runs) {
    ++n;
    SCOPED_TRACE(r.sequence);
    RecordSeries(r.sequence);
    ASSERT_STREQ(OnlineBase::OnlineMethod->Name, r.method) << Lines();
    EXPECT_EQ(OnlineRun::GetLastResult(r.index), n) << Lines();
    const double time = OnlineRun::GetLastResult(r.time);
    EXPECT_GT(time, lastTime);
    lastTime = time;
  }
}

}  // namespace

// The method and function commands of the Analysis window, each a click on
// its button (the move's position typed into the number entry, the
// deletion confirmed), then a recording analysed by the edited method.
// In "IV" (one mean over the last fifth of the step): function "Copy" adds
// a second mean, which becomes active; "Change" to "Integral" gives it the
// integral's own settings (the whole step); "Move" to position 1 puts it
// first; a further copy of it goes with "Delete"; "List" writes the two
// functions to the Notebook. Method "Copy", its proposed name accepted,
// makes "IV-3" with both functions, "Move" to 1 puts it first and "Delete" removes it again. The
// series then runs under "IV": result 1 is the step's integral, the steady
// current over the step plus the membrane's charge Cm dV (Rm / (Rs +
// Rm))^2, result 2 the steady current.
TEST_F(EditorRig, CopyMoveChangeDeleteAndListInTheWindowEditTheMethodThatMeasuresTheRecording) {
  constexpr int32_t kMethodSlot1 = 6, kDeleteMethod = 24, kCopyMethod = 26, kMoveMethod = 27, kCopyFunction = 58,
                    kDeleteFunction = 59, kMoveFunction = 60, kList = 61, kChange = 62, kDone = 1, kMean = 10,
                    kIntegral = 11;
  ASSERT_NO_FATAL_FAILURE(OpenWindow());
  DialogTypes::DialogRecord& w = OnlineDialog::Dialog;
  const auto kinds = [](void* method) {
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= Tree::Entries(method); ++i) {
      out.push_back(static_cast<OnlineFunctionRecord*>(Tree::Get(method, i))->Kind);
    }
    return out;
  };
  const auto methods = [] {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= Tree::Entries(OnlineBase::OnlineRoot); ++i) {
      out.emplace_back(static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, i))->Name);
    }
    return out;
  };
  click(w, kMethodSlot1 + 2);
  OnlineMethodRecord* iv = OnlineBase::OnlineMethod;
  ASSERT_STREQ(iv->Name, "IV");

  click(w, kCopyFunction);
  ASSERT_EQ(kinds(iv), (std::vector<int32_t>{kMean, kMean}));
  EXPECT_EQ(OnlineBase::OnlineFunction, Tree::Get(iv, 2)) << "the copy is active";
  click(w, kChange);
  ASSERT_TRUE(OnlineFunction::Dialog.visible);
  click(OnlineFunction::Dialog, kIntegral + 3);
  click(OnlineFunction::Dialog, kDone);
  ASSERT_EQ(kinds(iv), (std::vector<int32_t>{kMean, kIntegral}));
  gChooser = {dialogtest::TypeAndClick("1", 1)};
  click(w, kMoveFunction);
  EXPECT_TRUE(gChooser.empty());
  ASSERT_EQ(kinds(iv), (std::vector<int32_t>{kIntegral, kMean}));
  EXPECT_EQ(OnlineBase::OnlineFunction, Tree::Get(iv, 1)) << "the moved function is active";
  click(w, kCopyFunction);
  ASSERT_EQ(kinds(iv), (std::vector<int32_t>{kIntegral, kMean, kIntegral}));
  click(w, kDeleteFunction);
  ASSERT_EQ(kinds(iv), (std::vector<int32_t>{kIntegral, kMean}));
  NotebookCapture::ClearLines();
  click(w, kList);
  std::vector<std::string> listed;
  for (const auto& l : NotebookCapture::Lines()) {
    if (!l.text.empty()) listed.push_back(l.text);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"  1: Int_1", "  2: Mean_1"}));

  gChooser = {dialogtest::Click(1)};  // the name proposed for the copy
  click(w, kCopyMethod);
  EXPECT_TRUE(gChooser.empty());
  ASSERT_EQ(methods(), (std::vector<std::string>{"Def-1", "IV", "IV-3"}));
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "IV-3");
  EXPECT_EQ(kinds(OnlineBase::OnlineMethod), (std::vector<int32_t>{kIntegral, kMean}));
  gChooser = {dialogtest::TypeAndClick("1", 1)};
  click(w, kMoveMethod);
  EXPECT_TRUE(gChooser.empty());
  ASSERT_EQ(methods(), (std::vector<std::string>{"IV-3", "Def-1", "IV"}));
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "IV-3");
  Alert::ClearQuestions();
  Alert::QueueAnswers({1});
  click(w, kDeleteMethod);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Really delete this analysis method?");
  ASSERT_EQ(methods(), (std::vector<std::string>{"Def-1", "IV"}));

  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  EXPECT_TRUE(RunProtocol(30.0)) << Lines();
  ASSERT_EQ(OnlineRun::SweepNumber, 1) << Lines();
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "IV");
  const double gIn = 1.0 / kRSeal + 1.0 / (kRAccess + kRMembrane), k = kRMembrane / (kRAccess + kRMembrane);
  const double duration = 0.05, charge = 10e-12 * (kStep - kHolding) * k * k;
  EXPECT_NEAR(OnlineRun::GetLastResult(1), kStep * gIn * duration + charge, 0.1 * charge) << Lines();
  EXPECT_NEAR(OnlineRun::GetLastResult(2), kStep * gIn, 0.01 * std::fabs(kStep * gIn)) << Lines();
}

// The data file's own copy of the methods (offered when the marker file
// "EnableAssignedPool.On" lies beside the settings at start) and "No
// Analysis", both chosen in the window's top list. Under "Auto Stim
// Control: Assigned" a series of "Step" brings the method it names, "IV",
// into the data file and is measured by it (the steady current).
// "Duplicate" with that series selected makes "IV_1" and assigns it to the
// series' sequence; "Change" makes its function an integral; "To Pool"
// puts a copy into the loaded analysis under a typed name. Closed and
// reopened, the data file carries "IV_1" alone (no sequence names "IV"
// any more), and a new series of a sequence naming "IV_1", which the
// loaded analysis does not have, is measured by the carried method: the
// step's integral. Under "No Analysis" a further series is not analysed.
TEST_F(EditorRig, TheAssignedPoolTravelsWithTheDataFileAndNoAnalysisMeasuresNothing) {
  constexpr int32_t kAssigned = 3, kNoAnalysis = 4, kDuplicate = 19, kToPool = 20, kChange = 62, kDone = 1, kMean = 10,
                    kIntegral = 11;
  ASSERT_NO_FATAL_FAILURE(OpenWithAssignedPool());
  DialogTypes::DialogRecord& w = OnlineDialog::Dialog;
  auto& h = StimBase::State.DataFile;
  const auto names = [](void* root) {
    std::vector<std::string> out;
    for (int32_t i = 1; root != nullptr && i <= Tree::Entries(root); ++i) {
      out.emplace_back(static_cast<OnlineMethodRecord*>(Tree::Get(root, i))->Name);
    }
    return out;
  };
  const auto kinds = [](void* method) {
    std::vector<int32_t> out;
    for (int32_t i = 1; method != nullptr && i <= Tree::Entries(method); ++i) {
      out.push_back(static_cast<OnlineFunctionRecord*>(Tree::Get(method, i))->Kind);
    }
    return out;
  };
  const auto record = [this](const std::string& sequence) { RecordSeries(sequence); };
  const double gIn = 1.0 / kRSeal + 1.0 / (kRAccess + kRMembrane), k = kRMembrane / (kRAccess + kRMembrane);
  const double charge = 10e-12 * (kStep - kHolding) * k * k;

  Pop(OnlineDialog::kOnlineControl, {kAssigned});
  ASSERT_EQ(Setup::Settings.OnlineControl, 2);
  record("Step");
  ASSERT_EQ(OnlineRun::SweepNumber, 1) << Lines();
  EXPECT_EQ(OnlineBase::OnlinePool, h.OnlinePlotTree);
  EXPECT_EQ(names(h.OnlinePlotRoot), std::vector<std::string>{"IV"});
  EXPECT_NEAR(OnlineRun::GetLastResult(1), kStep * gIn, 0.01 * std::fabs(kStep * gIn)) << Lines();

  // The recorded series selected in the Replay window.
  TreeProcs::NewSelection(Tree::SearchLast(h.ViveroRoot, 2), false);
  ASSERT_NE(h.Series, nullptr);
  ASSERT_NE(h.Stimulation, nullptr);
  click(w, kDuplicate);
  ASSERT_EQ(names(h.OnlinePlotRoot), (std::vector<std::string>{"IV", "IV_1"}));
  EXPECT_STREQ(h.Stimulation->AnalName, "IV_1");
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "IV_1");
  click(w, kChange);
  click(OnlineFunction::Dialog, kIntegral + 3);
  click(OnlineFunction::Dialog, kDone);
  ASSERT_EQ(kinds(OnlineBase::OnlineMethod), std::vector<int32_t>{kIntegral});
  gChooser = {dialogtest::TypeAndClick("Pooled", 1)};
  click(w, kToPool);
  EXPECT_TRUE(gChooser.empty());
  ASSERT_EQ(names(OnlineBase::MasterRoot), (std::vector<std::string>{"Def-1", "IV", "Pooled"}));
  EXPECT_EQ(kinds(Tree::Get(OnlineBase::MasterRoot, 3)), std::vector<int32_t>{kIntegral});
  EXPECT_EQ(kinds(Tree::Get(OnlineBase::MasterRoot, 2)), std::vector<int32_t>{kMean}) << "the pool's IV kept";

  FileIO::CloseFiles(true);
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 3, false)) << Lines();
  ASSERT_EQ(names(h.OnlinePlotRoot), std::vector<std::string>{"IV_1"});
  EXPECT_EQ(kinds(Tree::Get(h.OnlinePlotRoot, 1)), std::vector<int32_t>{kIntegral});
  Strings::Assign(step->AnalName, "IV_1");
  record("Step");
  ASSERT_EQ(OnlineRun::SweepNumber, 1) << Lines();
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "IV_1");
  EXPECT_NEAR(OnlineRun::GetLastResult(1), kStep * gIn * 0.05 + charge, 0.1 * charge) << Lines();

  Pop(OnlineDialog::kOnlineControl, {kNoAnalysis});
  ASSERT_EQ(Setup::Settings.OnlineControl, 3);
  const int32_t series = Tree::Entries(Tree::Get(h.ViveroRoot, 1));
  NotebookCapture::ClearLines();
  record("Step");
  EXPECT_EQ(Tree::Entries(Tree::Get(h.ViveroRoot, 1)), series + 1) << "recorded";
  EXPECT_EQ(OnlineRun::SweepNumber, 0) << "not analysed";
  EXPECT_EQ(Lines().find("Sweep #"), std::string::npos) << Lines();
}

// A method made and named in the Analysis window, then run by a sequence
// that names it. "New" proposes "Method-3" (two methods and the new one)
// and takes the name typed over it, with its blanks trimmed: "Peak", one
// function of the default kind (the extremum), active. "IV" typed into the
// method's name field clashes with the method of that name: the question
// "Method name "IV" already exists:", answered "New Name", asks again and
// "Steady" is taken. Its function changed to a mean (over the whole step),
// a series of a sequence naming "Steady" runs under it: the step's steady
// current plus the membrane's charge Cm dV (Rm / (Rs + Rm))^2 spread over
// the step's 50 ms.
TEST_F(EditorRig, NewAndNameInTheWindowMakeTheMethodASequenceRuns) {
  constexpr int32_t kNewMethod = 25, kName = 28, kChange = 62, kDone = 1, kExtremum = 7, kMean = 10;
  ASSERT_NO_FATAL_FAILURE(OpenWindow());
  DialogTypes::DialogRecord& w = OnlineDialog::Dialog;
  const auto methods = [] {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= Tree::Entries(OnlineBase::OnlineRoot); ++i) {
      out.emplace_back(static_cast<OnlineMethodRecord*>(Tree::Get(OnlineBase::OnlineRoot, i))->Name);
    }
    return out;
  };
  std::string proposed;
  gChooser = {[&proposed](ToolkitDialogs::DialogRef d, int16_t&) {
    proposed = ToolkitDialogs::GetDialogItemString(d, 4);
    ToolkitDialogs::SetDialogItemText(d, 4, "  Peak ");
    ToolkitEvents::PostClick(dialogtest::ItemCentre(d, 1));
  }};
  click(w, kNewMethod);
  EXPECT_TRUE(gChooser.empty());
  EXPECT_EQ(proposed, "Method-3");
  ASSERT_EQ(methods(), (std::vector<std::string>{"Def-1", "IV", "Peak"}));
  OnlineMethodRecord* made = OnlineBase::OnlineMethod;
  ASSERT_STREQ(made->Name, "Peak");
  ASSERT_EQ(Tree::Entries(made), 1);
  EXPECT_EQ(static_cast<OnlineFunctionRecord*>(Tree::Get(made, 1))->Kind, kExtremum);

  Alert::ClearQuestions();
  Alert::QueueAnswers({2});  // "New Name"
  gChooser = {[](ToolkitDialogs::DialogRef d, int16_t&) {
    ToolkitDialogs::SetDialogItemText(d, 4, "Steady");
    ToolkitEvents::PostClick(dialogtest::ItemCentre(d, 1));
  }};
  TypeOver(w, kName, "IV");
  EXPECT_TRUE(gChooser.empty());
  ASSERT_EQ(Alert::Questions().size(), 1u) << Lines();
  EXPECT_EQ(Alert::Questions()[0].text, "Method name \"IV\" already exists:");
  ASSERT_EQ(methods(), (std::vector<std::string>{"Def-1", "IV", "Steady"}));
  EXPECT_EQ(OnlineBase::OnlineMethod, made);
  ASSERT_NE(DialogTypes::ItemOf(w, kName)->value, nullptr);
  EXPECT_STREQ(static_cast<const char*>(DialogTypes::ItemOf(w, kName)->value), "Steady") << "the field shows the name";

  click(w, kChange);
  click(OnlineFunction::Dialog, kMean + 3);
  click(OnlineFunction::Dialog, kDone);
  ASSERT_EQ(static_cast<OnlineFunctionRecord*>(Tree::Get(made, 1))->Kind, kMean);

  Strings::Assign(step->AnalName, "Steady");
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  EXPECT_TRUE(RunProtocol(30.0)) << Lines();
  ASSERT_EQ(OnlineRun::SweepNumber, 1) << Lines();
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "Steady");
  const double gIn = 1.0 / kRSeal + 1.0 / (kRAccess + kRMembrane), k = kRMembrane / (kRAccess + kRMembrane);
  const double duration = 0.05, charge = 10e-12 * (kStep - kHolding) * k * k;
  EXPECT_NEAR(OnlineRun::GetLastResult(1), kStep * gIn + charge / duration, 0.1 * charge / duration) << Lines();
}

// "Assign" under "Auto Stim Control: Assigned". A first series of "Step"
// brings "IV" (the steady current) into the data file; "Duplicate" on it
// makes "IV_1", changed to an integral. A second series of "Step" runs
// under "IV" again. With the second series selected in the Replay window
// and "IV_1" chosen in the window's method row, "Assign" makes the
// series' own sequence name "IV_1": the series shown again with the Replay
// window's "Show" is measured by it (the step's integral, the steady
// current over the step plus the membrane's charge), and the first
// series' sequence keeps its own.
TEST_F(EditorRig, AssignGivesTheSelectedSeriesTheActiveMethod) {
  constexpr int32_t kAssigned = 3, kMethodSlot1 = 6, kAssign = 18, kDuplicate = 19, kChange = 62, kDone = 1,
                    kIntegral = 11;
  ASSERT_NO_FATAL_FAILURE(OpenWithAssignedPool());
  DialogTypes::DialogRecord& w = OnlineDialog::Dialog;
  auto& h = StimBase::State.DataFile;
  const auto record = [this] { RecordSeries("Step"); };
  const auto sequenceOf = [&](void* series) {
    TreeProcs::NewSelection(series, false);
    return h.Stimulation;
  };
  const double gIn = 1.0 / kRSeal + 1.0 / (kRAccess + kRMembrane), k = kRMembrane / (kRAccess + kRMembrane);
  const double charge = 10e-12 * (kStep - kHolding) * k * k;

  Pop(OnlineDialog::kOnlineControl, {kAssigned});
  ASSERT_EQ(Setup::Settings.OnlineControl, 2);
  record();
  void* first = Tree::SearchLast(h.ViveroRoot, 2);
  TreeProcs::NewSelection(first, false);
  click(w, kDuplicate);
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "IV_1");
  click(w, kChange);
  click(OnlineFunction::Dialog, kIntegral + 3);
  click(OnlineFunction::Dialog, kDone);
  record();
  void* second = Tree::SearchLast(h.ViveroRoot, 2);
  ASSERT_NE(second, first);
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "IV") << Lines();
  EXPECT_NEAR(OnlineRun::GetLastResult(1), kStep * gIn, 0.01 * std::fabs(kStep * gIn)) << "the mean";
  ASSERT_NE(sequenceOf(second), nullptr);
  ASSERT_STREQ(sequenceOf(second)->AnalName, "IV");

  // With the group or the root selected no series is: "Assign" and
  // "Duplicate" are refused with their alerts, and neither the series'
  // sequences (the first keeps "IV_1") nor the methods change.
  for (void* node : {Tree::Get(h.ViveroRoot, 1), static_cast<void*>(h.ViveroRoot)}) {
    SCOPED_TRACE(node == h.ViveroRoot ? "root" : "group");
    const int32_t methods = Tree::Entries(h.OnlinePlotRoot);
    TreeProcs::NewSelection(node, false);
    Alert::ClearMessages();
    click(w, kAssign);
    click(w, kDuplicate);
    EXPECT_EQ(Alert::Messages(), (std::vector<std::string>{"Assign failed: no Series is selected in the tree.",
                                                           "Duplicate failed: no Series is selected in the tree."}));
    EXPECT_EQ(Tree::Entries(h.OnlinePlotRoot), methods);
    EXPECT_STREQ(sequenceOf(first)->AnalName, "IV_1");
    EXPECT_STREQ(sequenceOf(second)->AnalName, "IV");
  }

  TreeProcs::NewSelection(second, false);
  click(w, kMethodSlot1 + 2);  // "IV_1", the assigned pool's second method
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "IV_1");
  click(w, kAssign);
  EXPECT_STREQ(sequenceOf(second)->AnalName, "IV_1");
  EXPECT_STREQ(sequenceOf(first)->AnalName, "IV_1") << "the duplicate's own assignment";

  TreeProcs::NewSelection(Tree::Get(second, 1), false);
  EXPECT_TRUE(ModDialog::BringToFront(TreeDialog::Dialog));
  click(TreeDialog::Dialog, TreeDialog::kShowIt);
  EXPECT_STREQ(OnlineBase::OnlineMethod->Name, "IV_1") << Lines();
  EXPECT_NEAR(OnlineRun::GetLastResult(1), kStep * gIn * 0.05 + charge, 0.1 * charge) << Lines();

  // "IV_1" renamed in the method's name field: in the assigned mode both
  // series' sequences follow to the new name; "IV" keeps its own.
  TypeOver(w, 28, " IV Integral ");
  ASSERT_STREQ(OnlineBase::OnlineMethod->Name, "IV Integral");
  EXPECT_STREQ(sequenceOf(first)->AnalName, "IV Integral");
  EXPECT_STREQ(sequenceOf(second)->AnalName, "IV Integral");
  EXPECT_STREQ(static_cast<OnlineMethodRecord*>(Tree::Get(h.OnlinePlotRoot, 1))->Name, "IV");
}
