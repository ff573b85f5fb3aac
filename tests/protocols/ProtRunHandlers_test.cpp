// The event handlers that reach the data tree, outside programs and the
// subsystems behind stand-ins: Replay, Export, Launch, TraceBuffer, the
// lock-in, analysis, photometry, solution-changer, scanning-probe and
// electrochemistry events, and the Solutions event's marker.
#include <string>
#include <vector>

#include "acquisition/sweeps/TraceBuffer.h"
#include "records/Vivero.h"
#include "electrochem/EIS_Method.h"
#include "export/ExpASCII.h"
#include "export/base/ExpBase.h"
#include "export/Export.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "electrochem/OCP_Method.h"
#include "analysis/editor/OnlineDialog.h"
#include "analysis/editor/OnlineProcs.h"
#include "photometry/Photometry.h"
#include "lab/solutions/SolChanger.h"
#include "replay/TreeProcs.h"
#include "tests/protocols/ProtRunFixture.h"
#include "tests/protocols/ProtocolFixture.h"

namespace {

using namespace runtest;
using ProtBase::EventRecord;

// What an export was asked for: the name, the Replay selection and the
// switches in force when the export ran (recorded in place of the export).
struct ExportRequest {
  std::string fileName;
  void* selection;
  bool protExport;
  bool autoOverwrite;
  bool interactive;
  bool full;
};
std::vector<ExportRequest>& Requests() {
  static std::vector<ExportRequest> requests;
  return requests;
}
bool& ExportAnswer() {
  static bool answer = true;
  return answer;
}
bool RecordExport() {
  Requests().push_back(ExportRequest{Strings::ToStd(ExpBase::FileName), StimBase::State.DataFile.Target,
                                     ExpBase::IsProtExport, ExpBase::AutoOverwrite, StimBase::State.ShowAlerts,
                                     StimBase::State.ExportFull});
  return ExportAnswer();
}

// A data tree of two groups, three series each and five sweeps per series,
// each sweep with one trace; the Replay selection is its first sweep.
class ProtRunDataTree : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    Vivero::ModuleInit();
    savedHandle = StimBase::State.DataFile;
    data = Tree::Define("ProtDataTree.KD", Vivero::Levels, Vivero::RamSizes, Vivero::RamSizes, nullptr, nullptr,
                        nullptr);
    ASSERT_NE(data, nullptr);
    root = Tree::Create(data, nullptr);
    for (int32_t g = 1; g <= 2; ++g) {
      auto* group = static_cast<GroupRecord*>(Tree::Create(data, root));
      group->GroupCount = g;
      for (int32_t s = 1; s <= 3; ++s) {
        auto* series = static_cast<SeriesRecord*>(Tree::Create(data, group));
        series->SeriesCount = s;
        for (int32_t w = 1; w <= 5; ++w) {
          auto* sweep = static_cast<SweepRecord*>(Tree::Create(data, series));
          sweep->SweepCount = w;
          static_cast<TraceRecord*>(Tree::Create(data, sweep))->TraceCount = 1;
        }
      }
    }
    Select(1, 1, 1, 3);
    Strings::Assign(StimBase::State.DataFile.DataFileName, "/data/cells/Exp7.dat");
    StimBase::State.DataFile.Target = nullptr;
    ExpBase::FileName[0] = '\0';
    ExpBase::AutoOverwrite = false;
    Requests().clear();
    ExportAnswer() = true;
    Export::Replacement = &RecordExport;
    Setup::Settings.ExportTarget = 0;
    StimBase::State.ShowAlerts = true;
  }
  void TearDown() override {
    Export::Replacement = nullptr;
    StimBase::State.DataFile = savedHandle;
    Tree::Shutdown(data);
    RunTest::TearDown();
  }

  void* Node(int32_t group, int32_t series = 0, int32_t sweep = 0) const {
    void* n = Tree::Get(root, group);
    if (series > 0) n = Tree::Get(n, series);
    if (sweep > 0) n = Tree::Get(n, sweep);
    return n;
  }
  // Makes the sweep the Replay selection, at a level of the handle (1 group
  // .. 4 trace).
  void Select(int32_t group, int32_t series, int32_t sweep, int32_t level) {
    TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    h.Root = static_cast<ViveroRootRecord*>(root);
    h.Group = static_cast<GroupRecord*>(Node(group));
    h.Series = static_cast<SeriesRecord*>(Node(group, series));
    h.Sweep = static_cast<SweepRecord*>(Node(group, series, sweep));
    h.Trace = static_cast<TraceRecord*>(Tree::Get(h.Sweep, 1));
    h.TargetLevel = level;
  }

  Tree::TreeDescriptor* data = nullptr;
  void* root = nullptr;
  TreeDefs::TreeHandle savedHandle{};
};

TEST_F(ProtRunDataTree, ReplayStepsTheSelectionByLevelActionAndMarks) {
  // Sweep 3 and sweep 5 of the first series are marked.
  Tree::SetMark(Node(1, 1, 3), true);
  Tree::SetMark(Node(1, 1, 5), true);
  struct Case {
    const char* what;
    int32_t fromSweep;
    uint8_t level, action;
    bool marked;
    int32_t selected;  // sweep of series 1 selected; 0: no new selection
    bool shown;
  };
  const Case cases[] = {
      {"select next", 1, 4, 2, false, 2, false},
      {"select next marked skips unmarked sweeps", 1, 4, 2, true, 3, false},
      {"replay next marked shows it", 3, 4, 5, true, 5, true},
      {"replay previous marked", 5, 4, 3, true, 3, true},
      {"select next marked without one after", 5, 4, 2, true, 0, false},
      {"select last from the first sweep", 1, 4, 0, false, 0, false},
      {"present sweep must be marked", 2, 4, 1, true, 0, false},
      {"present marked sweep", 3, 4, 4, true, 3, true},
      {"no level", 1, 0, 2, false, 0, false},
  };
  for (const Case& c : cases) {
    Select(1, 1, c.fromSweep, 3);
    StimBase::State.DataFile.Target = nullptr;
    ProtBase::ReplayParams p{};
    p.ReplayLevel = c.level;
    p.ReplayAction = c.action;
    p.ReplayMarked = c.marked;
    // A replay runs meanwhile: a request to show the new selection leaves
    // its refusal in the Notebook.
    NotebookCapture::ClearLines();
    TreeProcs::Replaying = true;
    ProtRunProcs::ReplayEvent(p);
    TreeProcs::Replaying = false;
    EXPECT_EQ(ProtBase::ReplayNewSelection, c.selected != 0) << c.what;
    EXPECT_EQ(StimBase::State.DataFile.Target, c.selected != 0 ? Node(1, 1, c.selected) : nullptr) << c.what;
    EXPECT_EQ(NotebookHas("Cannot replay while replaying... "), c.shown) << c.what;
  }
  // A series level steps among series.
  Select(1, 1, 1, 3);
  ProtBase::ReplayParams p{};
  p.ReplayLevel = 3;
  p.ReplayAction = 2;
  ProtRunProcs::ReplayEvent(p);
  EXPECT_EQ(StimBase::State.DataFile.Target, Node(1, 2));
}

TEST_F(ProtRunDataTree, AFailedReplaySelectionIsSeenByTheCondition) {
  NewProtocol("P");
  EventRecord* replay = Add(ProtBase::Replay);
  replay->Params.Replay.ReplayLevel = 4;
  replay->Params.Replay.ReplayAction = 0;  // select last: there is none before sweep 1
  Add(ProtBase::If)->Params.If.LeftSource = ProtBase::SourceSelectionFailed;
  Mark("failed", 1);
  Add(ProtBase::EndIf, 1);
  Mark("after");
  Start();
  RunUntilIdle();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"failed", "after"}));
}

TEST_F(ProtRunDataTree, SeriesNameConditionNeedsASelectedSeries) {
  Strings::Assign(static_cast<SeriesRecord*>(Node(1, 2))->Label, "IV-curve");
  struct Case {
    int32_t series, level;
    const char* text;
    uint8_t op;
    bool outcome;
  };
  const Case cases[] = {
      {2, 2, "IV", 0, true},  {2, 3, "IV", 0, true},  {2, 2, "iv", 0, false}, {2, 2, "IV", 1, false},
      {2, 1, "IV", 0, false},  // a group is selected, not a series
      {2, 2, "", 0, false},   {1, 2, "IV", 0, false}, {1, 2, "IV", 1, true},
  };
  for (const Case& c : cases) {
    Select(1, c.series, 1, c.level);
    EXPECT_EQ(ProtRunProcs::IfSeriesNameEvent(Strings::CStr::Z(c.text), c.op), c.outcome)
        << c.series << " " << c.level << " " << c.text << " " << int(c.op);
  }
}

TEST_F(ProtRunDataTree, SweepLabelNamesTheSelectedSweepOrTheNextOne) {
  StimBase::State.DataFile.ViewReset = false;
  ProtBase::TextParams p{};
  Strings::Assign(p.Text1, "washed");
  p.Flag1 = 1;
  Select(1, 2, 4, 3);
  ProtRunProcs::SweepLabelEvent(p);
  EXPECT_STREQ(static_cast<SweepRecord*>(Node(1, 2, 4))->Label, "washed");
  EXPECT_TRUE(StimBase::State.DataFile.ViewReset) << "the Replay window restarts its selection";
  // No sweep selected: nothing.
  Select(1, 2, 5, 2);
  ProtRunProcs::SweepLabelEvent(p);
  EXPECT_STREQ(static_cast<SweepRecord*>(Node(1, 2, 5))->Label, "");
  // Without the switch the label is the next sweep's.
  p.Flag1 = 0;
  StimBase::State.NextSweepLabel[0] = '\0';
  ProtRunProcs::SweepLabelEvent(p);
  EXPECT_STREQ(StimBase::State.NextSweepLabel, "washed");
}

TEST_F(ProtRunDataTree, ExportTargetsAreReadRelativeToTheSelection) {
  struct Case {
    const char* text;
    int32_t group, series, sweep;  // the record selected and exported; group 0: refused
  };
  const Case cases[] = {
      {"+1", 2, 0, 0},      {"2, 3", 2, 3, 0},    {"0 0 5", 1, 1, 5}, {"2,3", 2, 3, 0},
      {"1 -1", 0, 0, 0},    {"3", 0, 0, 0},       {"x", 0, 0, 0},     {"1 2x", 0, 0, 0},
      {"0 +2 -1", 0, 0, 0}, {"0 +2 +1", 1, 3, 2},
  };
  for (const Case& c : cases) {
    Select(1, 1, 1, 3);
    Requests().clear();
    NotebookCapture::ClearLines();
    ProtBase::TextParams p{};
    Strings::AssignStd(p.Text2, c.text);
    const bool ok = ProtRunProcs::ExportEvent(p);
    EXPECT_EQ(ok, c.group != 0) << c.text;
    if (c.group == 0) {
      EXPECT_TRUE(NotebookHas("Export event: error defining target.")) << c.text;
      EXPECT_TRUE(Requests().empty()) << c.text;
      continue;
    }
    ASSERT_EQ(Requests().size(), 1u) << c.text;
    EXPECT_EQ(Requests()[0].selection, Node(c.group, c.series, c.sweep)) << c.text;
  }
}

TEST_F(ProtRunDataTree, ExportFileNamesFollowTheDataFileOrTheDescriptor) {
  struct Case {
    const char* what;
    int8_t format;
    const char* exportFile;  // the export file in use
    const char* target;
    int32_t level;
    std::string expected;
  };
  const Case cases[] = {
      {"sweep level", 0, "", "", 3, "/data/cells/Exp7_1_1_1"},
      {"series level", 1, "", "", 2, "/data/cells/Exp7_1_1"},
      {"root level names the group", 2, "", "", 0, "/data/cells/Exp7_1"},
      {"a target text sets the level", 0, "", "2, 3", 3, "/data/cells/Exp7_2_3"},
      {"in the export file's folder", 0, "/exports/old.asc", "", 4, "/exports/Exp7_1_1_1_1"},
      {"unknown format keeps the name", 5, "/keep/this", "", 3, "/keep/this"},
  };
  for (const Case& c : cases) {
    Select(1, 1, 1, c.level);
    Setup::Settings.ExportTarget = c.format;
    Strings::Assign(ExpBase::FileName, Strings::CStr::Z(c.exportFile));
    Requests().clear();
    ProtBase::TextParams p{};
    Strings::AssignStd(p.Text2, c.target);
    ASSERT_TRUE(ProtRunProcs::ExportEvent(p)) << c.what;
    ASSERT_EQ(Requests().size(), 1u) << c.what;
    EXPECT_EQ(Requests()[0].fileName, c.expected) << c.what;
  }
  // A name descriptor makes the name in the data file's folder with the
  // format's extension.
  Setup::Settings.ExportTarget = 1;
  ExpBase::FileName[0] = '\0';
  const std::string folder = prottest::TempFolder();
  Strings::AssignStd(StimBase::State.DataFile.DataFileName, folder + "Exp7.dat");
  ProtBase::TextParams p{};
  Strings::AssignStd(p.Text1, "cells");
  p.Flag2 = 1;
  ASSERT_TRUE(ProtRunProcs::ExportEvent(p));
  EXPECT_EQ(Requests().back().fileName.rfind(folder, 0), 0u) << Requests().back().fileName;
  EXPECT_NE(Requests().back().fileName.find("cells"), std::string::npos);
  EXPECT_EQ(Requests().back().fileName.substr(Requests().back().fileName.size() - 4), ".itx");
}

// Next to a data file in a deep folder, the names made for two sweeps are
// kept whole: one that with its extension does not fit a path is refused
// (cut, both sweeps would be exported into one file, the second replacing
// the first).
TEST_F(ProtRunDataTree, ExportNamesTooLongForAPathAreRefusedNotCut) {
  struct Case {
    size_t folder;  // characters of the folder's name
    bool fits;
  };
  // "/d/" + folder + "_1_1_w" + ".asc": 255 characters with a folder of 242.
  const Case cases[] = {{242, true}, {243, false}, {250, false}};
  Setup::Settings.ExportTarget = 0;
  for (const Case& c : cases) {
    const std::string body = "/d/" + std::string(c.folder, 'x');
    Strings::AssignStd(StimBase::State.DataFile.DataFileName, body + ".dat");
    ExpBase::FileName[0] = '\0';
    Requests().clear();
    NotebookCapture::ClearLines();
    for (const int32_t sweep : {1, 2}) {
      Select(1, 1, sweep, 3);
      const bool ok = ProtRunProcs::ExportEvent(ProtBase::TextParams{});
      EXPECT_EQ(ok, c.fits) << c.folder << " " << sweep;
      const std::string named = body + "_1_1_" + std::to_string(sweep);
      if (c.fits) {
        ASSERT_EQ(Requests().size(), static_cast<size_t>(sweep)) << c.folder;
        EXPECT_EQ(Requests().back().fileName, named) << c.folder;
      } else {
        // A Notebook line holds 255 characters.
        EXPECT_TRUE(NotebookHas(("Export event: file name too long: " + named + ".asc").substr(0, 255)))
            << c.folder;
        EXPECT_TRUE(Requests().empty()) << c.folder << " " << sweep;
      }
    }
  }
}

TEST_F(ProtRunDataTree, ExportRunsQuietlyWithTheEventsSwitchesAndAFailureEndsTheRun) {
  NewProtocol("P");
  EventRecord* e = AddText(ProtBase::Export, "");
  e->Params.Text.Flag1 = 1;  // full
  e->Params.Text.Flag2 = 1;  // overwrite
  Mark("exported");
  Start();
  RunUntilIdle();
  ASSERT_EQ(Requests().size(), 1u);
  const ExportRequest& r = Requests()[0];
  EXPECT_TRUE(r.protExport);
  EXPECT_TRUE(r.autoOverwrite);
  EXPECT_TRUE(r.full);
  EXPECT_FALSE(r.interactive) << "the exporter asks no questions";
  EXPECT_TRUE(StimBase::State.ShowAlerts) << "restored afterwards";
  EXPECT_FALSE(ExpBase::AutoOverwrite);
  EXPECT_FALSE(ExpBase::IsProtExport);
  EXPECT_FALSE(StimBase::State.ExportFull);
  EXPECT_EQ(Trace(), std::vector<std::string>{"exported"});

  UseNewProtocol("Q");
  ExportAnswer() = false;
  AddText(ProtBase::Export, "");
  Mark("after");
  Start();
  RunUntilIdle();
  EXPECT_TRUE(Trace().empty()) << "a failed export ends the run";
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
}

// A protocol run by the event loop that a running export's writer polls:
// its Export event fails without changing the running export's file name,
// switches or error text, and the run ends there.
TEST_F(ProtRunDataTree, AnExportEventDuringAnExportFailsAndLeavesTheRunningOneAlone) {
  Export::Replacement = nullptr;  // the real export's front
  Strings::Assign(ExpBase::FileName, "/data/cells/running.asc");
  ExpBase::AutoOverwrite = false;
  ExpBase::IsProtExport = false;
  ExpBase::Error[0] = '\0';
  ExpBase::Exporting = true;
  NewProtocol("P");
  EventRecord* e = AddText(ProtBase::Export, "");
  e->Params.Text.Flag1 = 1;  // full
  e->Params.Text.Flag2 = 1;  // overwrite
  Mark("after");
  NotebookCapture::ClearLines();
  Start();
  RunUntilIdle();
  const bool exporting = ExpBase::Exporting;
  ExpBase::Exporting = false;
  EXPECT_TRUE(exporting);
  EXPECT_TRUE(Trace().empty()) << "the failed event ends the run";
  EXPECT_TRUE(NotebookHas("Cannot export while exporting... "));
  EXPECT_STREQ(ExpBase::FileName, "/data/cells/running.asc");
  EXPECT_FALSE(ExpBase::AutoOverwrite);
  EXPECT_FALSE(ExpBase::IsProtExport);
  EXPECT_FALSE(StimBase::State.ExportFull);
  EXPECT_STREQ(ExpBase::Error, "");
}

class ProtRunOtherEvents : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    TraceBuffer::InitModule();
  }
  void TearDown() override {
    TraceBuffer::Shutdown();
    RunTest::TearDown();
  }
  // Runs the current protocol with a closing trace mark; TRUE when the run
  // reached the mark.
  bool RunToMark() {
    Mark("after");
    Start();
    RunUntilIdle();
    return !Trace().empty() && Trace().back() == "after";
  }
};

TEST_F(ProtRunOtherEvents, LaunchStartsTheApplicationOrEndsTheRun) {
  NewProtocol("P");
  AddText(ProtBase::Launch, "/bin/true");
  EXPECT_TRUE(RunToMark());

  UseNewProtocol("Q");
  AddText(ProtBase::Launch, "/no/such/application");
  EXPECT_FALSE(RunToMark());
  EXPECT_TRUE(NotebookHas("Lauch failed: \"/no/such/application\""));

  UseNewProtocol("R");
  AddText(ProtBase::Launch, "");  // nothing to start
  EXPECT_TRUE(RunToMark());
}

// A trace-buffer event that cannot be carried out writes its alert line and
// leaves the target as it was; the protocol goes on with its next event.
TEST_F(ProtRunOtherEvents, AFailingTraceBufferEventIsReportedAndTheRunGoesOn) {
  NewProtocol("P");
  ProtBase::TraceBufferParams& ok = Add(ProtBase::TraceBuffer)->Params.TraceBuffer;
  ok.TBufTarget = 1;
  ok.TBufClear = true;
  EXPECT_TRUE(RunToMark());

  struct Case {
    const char* name;
    int32_t target;
    const char* alert;
  };
  // No sweep is selected, so an add finds no source trace.
  const Case cases[] = {
      {"Q", 4, "Illegal target buffer in Trace Buffer event!"},
      {"R", 1, "Illegal/empty source trace/buffer in Trace Buffer event!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alert);
    NotebookCapture::ClearLines();
    TraceBuffer::g_Target = 2;
    UseNewProtocol(c.name);
    ProtBase::TraceBufferParams& add = Add(ProtBase::TraceBuffer)->Params.TraceBuffer;
    add.TBufTarget = static_cast<uint8_t>(c.target);
    add.TBufOperation = TraceBuffer::OpAdd;
    EXPECT_TRUE(RunToMark()) << "the event after the failing one runs";
    EXPECT_TRUE(NotebookHas(c.alert));
    EXPECT_EQ(TraceBuffer::g_Target, 2) << "the previous target is kept";
  }
}

TEST_F(ProtRunOtherEvents, EventsOfOtherSubsystemsReachThemAndTheRunGoesOn) {
  LockIn::InitModules();
  LockInCalc::LockInPtr->WriteFlag = true;
  // A linear monochromator takes the Photometry event's wavelength.
  Photometry::InitModule();
  Photometry::InitParams(Photometry::Params, 4);
  // The analysis event works on the analysis in use.
  OnlineProcs::InitAnalyses();
  OnlineDialog::GraphWin1 = 0;
  NewProtocol("P");
  ProtBase::LockInParams& l = Add(ProtBase::LockIn)->Params.LockIn;
  l.LockInSetCm = true;
  l.LockInCmRange = 40e-12;
  l.LockInWrite = 2;
  ProtBase::AnalysisParams& a = Add(ProtBase::Analysis)->Params.Analysis;
  Strings::Assign(a.AnalysisMethodName, "IV fit");
  a.AnalysisWipe = 3;
  a.AnalysisSetGraphs = true;
  a.AnalysisGraphsWin1 = 5;
  ProtBase::PhotometryParams& photo = Add(ProtBase::Photometry)->Params.Photometry;
  photo.PhotoWavelength = 340.0;
  photo.PhotoSetWavelength = true;
  Add(ProtBase::Pallix)->Params.Pallix.PallixAction = 1;
  // Without its window the changer ignores the event, and the run goes on.
  Add(ProtBase::SolChanger)->Params.SolChanger.SolChangerSolution = 12;
  EXPECT_TRUE(RunToMark());
  EXPECT_EQ(LockInCalc::LockInPtr->YRange_CM, 40e-12);
  EXPECT_EQ(LockInCalc::LockInPtr->YRange_GM, 4e-9) << "its flag is off";
  EXPECT_FALSE(LockInCalc::LockInPtr->WriteFlag);
  LockIn::InitModules();
  EXPECT_EQ(OnlineDialog::GraphWin1, 5);
  EXPECT_EQ(OnlineBase::OnlineRoot->GraphWindow[0], 1);
  EXPECT_EQ(OnlineBase::OnlineRoot->GraphWindow[1], 0);
  EXPECT_EQ(OnlineBase::OnlineRoot->GraphWindow[2], 1);
  Tree::Shutdown(OnlineBase::MasterPool);
  OnlineBase::Reset();
  EXPECT_EQ(Photometry::Params.WaveLength0, 340.0);
  EXPECT_NEAR(Photometry::FilterVolts, 2.35554, 1e-9);
  Photometry::InitModule();

  // The program has no scanning probe: its event is not executed, and the
  // run ends there.
  UseNewProtocol("Q");
  Add(ProtBase::Mirelt);
  EXPECT_FALSE(RunToMark());
}

// An impedance event runs only inside its REPEAT owned by "EIS": alone it
// fails with the method's message and the run ends.
TEST_F(ProtRunOtherEvents, AnImpedanceEventWithoutItsRepeatEndsTheRun) {
  UseNewProtocol("EIS");
  ProtBase::EISParams& eis = Add(ProtBase::EIS)->Params.Eis;
  eis.EIS_StartFreq = 1000;
  eis.EIS_EndFreq = 10;
  eis.EIS_FreqPerDec = 10;
  Alert::ClearMessages();
  EXPECT_FALSE(RunToMark());
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Impedance Spectroscopy: preceding owned REPEAT event not found.");
}

// The OCP, CV and square-wave events reach the real methods: without a template pool
// they can build their sequences in, the method says so and the run ends.
TEST_F(ProtRunOtherEvents, AMethodEventThatCannotBuildItsSequenceEndsTheRun) {
  ProtBase::CVParams cv{};
  cv.CVRevPot1 = 0.5;
  cv.CVRevPot2 = -0.5;
  cv.CVScanRate = 0.1;
  cv.CVCycles = 1;
  struct Case {
    uint8_t kind;
    const char* alert;
  };
  ProtBase::SqrVoltammParams sq{};
  sq.SqStartPot = -0.1;
  sq.SqEndPot = 0.1;
  sq.SqScanRate = 0.1;
  sq.SqTau = 0.02;
  sq.SqSampleRight = 1.0;
  for (const Case& c : {Case{ProtBase::OCP, "Open Circuit Potential: creating stimulus failed."},
                        Case{ProtBase::CV, "Cyclic Voltammetry: creating stimulus failed."},
                        Case{ProtBase::SqrVoltamm, "Square Wave Voltammetry: creating stimulus failed."}}) {
    UseNewProtocol(c.kind == ProtBase::OCP ? "OCP" : (c.kind == ProtBase::CV ? "CV" : "SWV"));
    ProtBase::EventRecord* e = Add(c.kind);
    if (c.kind == ProtBase::OCP) e->Params.Ocp = ProtBase::OCPParams{1.0, false};
    else if (c.kind == ProtBase::CV) e->Params.Cv = cv;
    else e->Params.Sqr = sq;
    Tree::TreeDescriptor* saved = PgfBase::PgfPoolTree;
    PgfBase::PgfPoolTree = nullptr;
    Alert::ClearMessages();
    EXPECT_FALSE(RunToMark());
    PgfBase::PgfPoolTree = saved;
    ASSERT_FALSE(Alert::Messages().empty());
    EXPECT_EQ(Alert::Messages().back(), c.alert);
  }
}

TEST_F(ProtRunOtherEvents, ASolutionMarkerThatCannotBeAddedEndsTheRun) {
  NewProtocol("P");
  ProtBase::SolutionParams& s = Add(ProtBase::Solutions)->Params.Solution;
  s.SolSetText = true;
  Strings::Assign(s.SolText, "KCl 140");
  EXPECT_FALSE(RunToMark());
  EXPECT_TRUE(NotebookHas("Markers: adding failed, no file open"));
}

}  // namespace
