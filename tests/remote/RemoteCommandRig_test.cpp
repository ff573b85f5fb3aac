// The partner's command families on the simulated rig (the model-9/10
// board with the model cell, the real sweep cycle storing into an
// experiment file): its blocks go into "Q9Batch.In" of a running receiver,
// the answers are read from "Q9Batch.Out", and what the commands did is read
// from the Notebook, from the sweeps recorded afterwards and from the rig.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/sweeps/StimRun.h"
#include "amplifier/control/AmplSettings.h"
#include "base/IOBase.h"
#include "base/RealTime.h"
#include "analysis/OnlineRun.h"
#include "analysis/editor/OnlineProcs.h"
#include "files/DataFile.h"
#include "files/MarkerProcs.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtTree.h"
#include "records/TreeFiles.h"
#include "tests/analysis/AnalysisSupport.h"
#include "records/Tree.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommIO.h"
#include "protocols/editor/ProtProcs.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "stimulus/PgfPool.h"
#include "tests/remote/RemoteCommandRigFixture.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/remote/TvnLinkSupport.h"

namespace {

using namespace rigtest;
using Texts = std::vector<std::string>;

using remoterig::kInput;
using remoterig::RemoteCommandRig;

bool Has(const Texts& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}
bool EndsWith(const std::string& line, const std::string& end) {
  return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
}

// Notebook and terminal, markers: the partner's Notebook line, its echo
// switch, solution markers whose numbers the next recorded series carries,
// and the marker and event listings with that series merged in.
TEST_F(RemoteCommandRig, NotebookLinesSolutionMarkersAndListingsFollowTheRecording) {
  // The echo of the partner's lines follows "WriteToTermIO".
  Texts notebook = NotebookOf([&] { EXPECT_EQ(Exchange({"WriteToTermIO FALSE", "GetMarker 0"}), Texts{"GetMarker  0"}); });
  EXPECT_FALSE(Has(notebook, "GetMarker 0")) << ::testing::PrintToString(notebook);
  notebook = NotebookOf([&] {
    EXPECT_EQ(Exchange({"WriteToNotebook \"bath exchanged at 10:02\"", "WriteToNotebook ", "WriteToTermIO true",
                        "GetMarker 0"}),
              (Texts{"error_syntax: \"WriteToNotebook \"", "GetMarker  0"}));
  });
  EXPECT_EQ(notebook.front(), "bath exchanged at 10:02");
  EXPECT_TRUE(Has(notebook, "GetMarker 0")) << "echoed again: " << ::testing::PrintToString(notebook);

  // Solutions of the next series: internal 4 on every entry, external 9 on
  // the first. The value form is refused while the experiment keeps its
  // solutions in the solution base, as this edition starts.
  EXPECT_EQ(Exchange({"SetMarkerSolutionIndex 0,0,4,INTERNAL,pipette", "SetMarkerSolutionIndex 0,1,9,external,bath",
                      "SetMarkerSolutionIndex 0,9,1,internal,x", "SetMarkerSolutionValue 0,1,\"KCl\",0.15,INTERNAL,kcl",
                      "GetMarker 0"}),
            (Texts{"SetMarkerSolutionIndex  Done", "SetMarkerSolutionIndex  Done",
                   "error_range: SetMarkerSolutionIndex  : \"SetMarkerSolutionIndex \"",
                   "SetMarkerSolutionValue  failed: Solution-Value not allowed when Solution-Base is open", "GetMarker  2"}));
  // Both are solution-index markers (kind 1).
  std::vector<int32_t> kinds;
  ASSERT_NO_FATAL_FAILURE(remoterig::MarkerKinds(kinds));
  EXPECT_EQ(kinds, (std::vector<int32_t>{1, 1}));

  step->NumberSweeps = 2;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(RunProtocol()) << Lines();
  const std::vector<TraceRecord*> traces = LastSeriesTraces();
  ASSERT_EQ(traces.size(), 2u);
  for (const TraceRecord* t : traces) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->IntSolution, 4);
    EXPECT_EQ(t->ExtSolution, 9);
  }

  // Neither listing answers the partner; the markers-only listing counts
  // them, the event listing puts the series among them by time (the rig's
  // clock dates the series before the markers' wall-clock times).
  EXPECT_EQ(Exchange({"WriteToTermIO FALSE"}), Texts{});
  notebook = NotebookOf([&] { EXPECT_EQ(Exchange({"ListMarkers"}), Texts{}); });
  ASSERT_EQ(notebook.size(), 4u) << ::testing::PrintToString(notebook);
  EXPECT_EQ(notebook[0], "");
  EXPECT_EQ(notebook[1], "Number of markers = 2");
  EXPECT_TRUE(EndsWith(notebook[2], " marker[0] pipette")) << notebook[2];
  EXPECT_TRUE(EndsWith(notebook[3], " marker[1] bath")) << notebook[3];
  notebook = NotebookOf([&] { EXPECT_EQ(Exchange({"ListEvents"}), Texts{}); });
  ASSERT_EQ(notebook.size(), 4u) << ::testing::PrintToString(notebook);
  EXPECT_EQ(notebook[0], "");
  EXPECT_TRUE(EndsWith(notebook[1], " series[1_1] Step")) << notebook[1];
  EXPECT_TRUE(EndsWith(notebook[2], " marker[0] pipette")) << notebook[2];
  EXPECT_TRUE(EndsWith(notebook[3], " marker[1] bath")) << notebook[3];
}

// Files: a pool and a protocol file that the partner loads by name (below
// the configured folders) are what its next protocol runs: the loaded
// sequence's step reaches the cell.
TEST_F(RemoteCommandRig, ThePartnersPoolAndProtocolFilesRunOnTheCell) {
  // The partner's pool: "Step" as "Pulse", stepping to -30 mV on its own.
  // The configuration was never stored and no ready-made pool is
  // installed: the first start's pool is still pending.
  auto* middle = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2));
  ASSERT_NE(middle, nullptr);
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(step, 1));
  channel->RelevantXSegment = channel->RelevantYSegment = 2;  // the step: a template the pool check passes
  Strings::Assign(step->EntryName, "Pulse");
  middle->VoltageSource = 0;
  middle->Voltage = -0.03;
  step->NumberSweeps = 3;
  Strings::AssignStd(Setup::Settings.PgfFile, P("pool/partner.pgf"));
  ASSERT_TRUE(PgfPool::Save());
  Strings::Assign(step->EntryName, "Step");
  middle->VoltageSource = 2;
  step->NumberSweeps = 2;
  Strings::AssignStd(Setup::Settings.PgfFile, P("pool/rig.pgf"));
  // The partner's protocol "Partner": one series of "Pulse".
  Tree::TreeDescriptor* tree = ProtTree::DefineTree();
  ASSERT_NE(tree, nullptr);
  auto* root = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(tree, nullptr));
  root->Version = ProtTree::VersionNumber;
  auto* protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(tree, root));
  Strings::Assign(protocol->Name, "Partner");
  auto* event = static_cast<ProtBase::EventRecord*>(Tree::Create(tree, protocol));
  event->Kind = ProtBase::Series;
  ProtASCII::EventToString(*event);
  Strings::Assign(event->Params.Sequence.SequenceName, "Pulse");
  ASSERT_TRUE(ProtASCII::Save(Strings::CStr::Of(P("pool/partner.pro")), root));
  Tree::Shutdown(tree);

  EXPECT_EQ(Exchange({"OpenPgfFile partner.pgf", "OpenProtFile \"partner.pro\"", "OpenPgfFile nothere.pgf",
                      "ListSequences", "ListProtocols"}),
            (Texts{"error_open_failed", "ListSequences  \"Pulse\"", "ListProtocols  \"Partner\""}))
      << Lines();
  EXPECT_EQ(std::string(Setup::Settings.PgfFile), P("pool/partner.pgf"));
  EXPECT_EQ(std::string(Setup::Settings.ProtocolFile), P("pool/partner.pro"));
  EXPECT_EQ(Exchange({"ExecuteProtocol Partner"}), Texts{"ExecuteProtocol  Done"});
  RunStarted();
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr) << Lines();
  ASSERT_EQ(Tree::Entries(series), 3) << Lines();
  for (int32_t n = 1; n <= 3; ++n) {
    const std::vector<double> samples = StoredSamples(static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, n), 1)));
    ASSERT_EQ(samples.size(), 700u) << n;
    // The steady step current over the holding current: the partner's
    // step of +40 mV over the cell's input resistance.
    EXPECT_NEAR(samples[590] - samples[90], (-0.03 - kHolding) / kInput, 0.05 * 0.04 / kInput) << n;
  }
}

// A partner starts no program: a protocol of the partner's pool whose Launch
// event names a script by its full path, itself or through a protocol it
// chains to, is refused with a Notebook line and "failed", and nothing of
// it runs. The user starting the same protocol (the Control window's start)
// runs the script.
TEST_F(RemoteCommandRig, APartnersProtocolStartsNoProgramTheUsersDoes) {
  std::filesystem::create_directories(P("apps"));
  const std::string script = P("apps/launched.sh");
  const std::string out = P("launched.txt");
  std::ofstream(script) << "#!/bin/sh\necho started >> '" << out << "'\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  // The partner's protocols: "Starter" launches the script, "Chained"
  // records a series and chains to it.
  Tree::TreeDescriptor* tree = ProtTree::DefineTree();
  ASSERT_NE(tree, nullptr);
  auto* root = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(tree, nullptr));
  root->Version = ProtTree::VersionNumber;
  const auto event = [&](ProtBase::ProtocolRecord* protocol, uint8_t kind, const std::string& text) {
    auto* e = static_cast<ProtBase::EventRecord*>(Tree::Create(tree, protocol));
    e->Kind = kind;
    ProtASCII::EventToString(*e);
    if (kind == ProtBase::Series) {
      Strings::AssignStd(e->Params.Sequence.SequenceName, text);
    } else {
      Strings::AssignStd(e->Params.Text.Text1, text);
    }
  };
  auto* starter = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(tree, root));
  Strings::Assign(starter->Name, "Starter");
  event(starter, ProtBase::Launch, script);
  auto* chained = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(tree, root));
  Strings::Assign(chained->Name, "Chained");
  event(chained, ProtBase::Series, "Step");
  event(chained, ProtBase::Chain, "Starter");
  ASSERT_TRUE(ProtASCII::Save(Strings::CStr::Of(P("pool/launch.pro")), root));
  Tree::Shutdown(tree);
  ASSERT_EQ(Exchange({"OpenProtFile launch.pro", "ListProtocols"}), Texts{"ListProtocols  \"Starter\",\"Chained\""});

  const std::string refused = " ## Launch refused: a partner's protocol may not start \"" + script + "\" ## ";
  auto* before = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
  const Texts notebook = NotebookOf([&] {
    EXPECT_EQ(Exchange({"ExecuteProtocol Starter", "ExecuteProtocol Chained"}),
              (Texts{"ExecuteProtocol  failed", "ExecuteProtocol  failed"}));
  });
  EXPECT_EQ(std::count(notebook.begin(), notebook.end(), refused), 2) << ::testing::PrintToString(notebook);
  EXPECT_FALSE(Has(notebook, "Execute protocol:")) << ::testing::PrintToString(notebook);
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  EXPECT_EQ(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2), before) << "no series recorded";

  // The user's start of the same protocol launches the script.
  NotebookCapture::ClearLines();
  int32_t position = 0;
  ASSERT_TRUE(ProtProcs::FindProtocolByName("Starter", position, 0));
  char message[128] = {};
  ASSERT_TRUE(ControlDialog::ExecProtocol(position, message)) << message;
  RunStarted();
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_EQ(Lines().find("Launch refused"), std::string::npos) << Lines();
  // The script runs beside the program: wait for its line (real time).
  std::string text;
  for (int i = 0; i < 500 && text.empty(); ++i) {
    std::ifstream in(out);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(text, "started\n");
}

// Values, settings, hardware, login and the amplifier's description: the
// settings list as the Configuration holds it, the version words, the
// interface closed and reopened by the partner (a series recorded after
// reopening still measures the cell), the test pulse's mode, and the login
// words of a build without GLP mode.
TEST_F(RemoteCommandRig, SettingsVersionHardwareAccessAndDovurModeReachTheRig) {
  auto& s = Setup::Settings;
  s.ActiveAmpl = 4;
  s.StoreOnExit = true;
  s.VerifyExit = false;
  s.BreakStore = true;
  s.AskForData = false;
  const std::string settings = "GetSettings  ActiveAmpl=4, NextMaxSamplePoints=" +
                               std::to_string(s.NextMaxSamplePoints) +
                               ", NextMaxStimPoints=" + std::to_string(s.NextMaxStimPoints) +
                               ", StoreOnExit=TRUE, VerifyExit=FALSE, BreakStore=TRUE, AskForData=FALSE, BatchCommPath=\"" +
                               P("batch") + "/\"";
  Strings::Assign(StimBase::TextVersion, "v1.2.3");
  Texts answer = Exchange({"GetSettings", "GetVersion", "GetParameters Amplifier"});
  ASSERT_EQ(answer.size(), 3u) << ::testing::PrintToString(answer);
  EXPECT_EQ(answer[0], settings);
  EXPECT_EQ(answer[1].rfind("Version v1.2.3, ", 0), 0u) << answer[1];
  EXPECT_EQ(answer[2].rfind("GetParameters \"", 0), 0u) << answer[2];

  // Closed: the periodic task lets go of the board; a series cannot start.
  ASSERT_GE(Vrl::Status(), 1);
  EXPECT_EQ(Exchange({"HardwareAccess release", "HardwareAccess close"}),
            (Texts{"HardwareAccess  not_found", "HardwareAccess  Done"}));
  ControlDialog::CheckHardwareAccess();
  EXPECT_EQ(Vrl::Status(), 0);
  EXPECT_FALSE(ControlDialog::AllowHardwareAccess());
  EXPECT_EQ(Exchange({"HardwareAccess Open"}), Texts{"HardwareAccess  Done"});
  ControlDialog::CheckHardwareAccess();
  EXPECT_GE(Vrl::Status(), 1);
  EXPECT_TRUE(ControlDialog::AllowHardwareAccess());
  step->NumberSweeps = 1;
  auto* middle = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2));
  middle->VoltageSource = 0;
  middle->Voltage = 0.01;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(RunProtocol()) << Lines();
  const std::vector<TraceRecord*> traces = LastSeriesTraces();
  ASSERT_EQ(traces.size(), 1u);
  const std::vector<double> samples = StoredSamples(traces[0]);
  ASSERT_EQ(samples.size(), 700u);
  EXPECT_NEAR(samples[590] - samples[90], (0.01 - kHolding) / kInput, 0.05 * 0.08 / kInput);

  // The test pulse's modes, as the amplifier keeps them; the rig's board
  // has no valid test sequence, so "SERIES" falls back to a double pulse.
  struct Mode {
    const char* word;
    bool noise;
    int kind;
  } modes[] = {{"noise", true, 0}, {"Double", false, 2}, {"SERIES", false, 2}, {"NoPulse", false, 0}};
  for (const Mode& m : modes) {
    EXPECT_EQ(Exchange({std::string("SetDovurMode ") + m.word}), Texts{"SetDovurMode  Done"}) << m.word;
    EXPECT_EQ(AmplSettings::Config.TestNoise, m.noise) << m.word;
    EXPECT_EQ(AmplSettings::Config.TestDovurKind, m.kind) << m.word;
  }
  EXPECT_EQ(Exchange({"SetDovurMode sawtooth"}), Texts{"error_syntax: SetDovurMode  : \"SetDovurMode \""});

  // No GLP mode in this build: no key, no login; "Logout" is silent.
  EXPECT_EQ(Exchange({"GetLoginKey", "Login ABAB CDCD", "Logout", "Query"}),
            (Texts{"error_not_found: \"GetLoginKey\"", "error_not_found: \"Login \"", "Query_Idle"}));
}

// Files: an analysis file the partner loads is the method the next series
// is measured with: its steady current at the step's end is the cell's.
TEST_F(RemoteCommandRig, ThePartnersAnalysisFileMeasuresTheNextSeries) {
  OnlineSettings(16);
  OnlineWindowSettings();
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(step, 1));
  channel->RelevantXSegment = channel->RelevantYSegment = 2;
  auto* middle = static_cast<StimSegmentRecord*>(Tree::Get(channel, 2));
  middle->VoltageSource = 0;
  middle->Voltage = 0.02;
  step->NumberSweeps = 2;
  {
    // The partner's file: one method, the sweep count and the mean of the
    // step's last fifth.
    analysistest::Analysis analysis;
    analysis.Create(16);
    (void)analysis.Add(0);
    OnlineFunctionRecord* mean = analysis.Add(10);
    mean->LBound = 0.8;
    mean->RBound = 1.0;
    OnlineProcs::Collapse();
    ASSERT_EQ(TreeFiles::Store(Strings::CStr::Of(P("pool/partner.onl")), nullptr, OnlineBase::OnlinePool, true), 0);
  }
  ASSERT_EQ(OnlineBase::OnlineMethod, nullptr) << "no analysis before the partner's";
  ASSERT_TRUE(OnlineRun::Initialize());  // as the program starts it
  EXPECT_EQ(Exchange({"OpenOnlineFile nothere.onl", "OpenOnlineFile partner.onl"}), Texts{"error_open_failed"})
      << Lines();
  EXPECT_EQ(std::string(Setup::Settings.OnlineFile), P("pool/partner.onl"));
  ASSERT_NE(OnlineBase::OnlineMethod, nullptr);
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(RunProtocol()) << Lines();
  EXPECT_EQ(OnlineRun::GetLastResult(1), 2.0) << "both sweeps measured";
  // The membrane at +20 mV: the current over the input resistance.
  EXPECT_NEAR(OnlineRun::GetLastResult(2), 0.02 / kInput, 0.05 * 0.02 / kInput);
  OnlineBase::Reset();
}

// A series records: the partner's commands that change a pool sequence are
// refused for its whole length, so that every stored sweep carries the
// stimulus the board played.
TEST_F(RemoteCommandRig, ASequenceIsNotChangedWhileItsSeriesRecords) {
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(step, 1));
  auto* middle = static_cast<StimSegmentRecord*>(Tree::Get(channel, 2));
  middle->VoltageSource = 0;
  middle->Voltage = 0.01;
  step->NumberSweeps = 3;
  // "Other": the same step to -50 mV.
  ASSERT_TRUE(Tree::Copy(stimTree, step, PgfBase::PgfPoolRoot, 2));
  auto* other = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 2));
  ASSERT_NE(other, nullptr);
  Strings::Assign(other->EntryName, "Other");
  static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(other, 1), 2))->Voltage = -0.05;
  const int16_t dac = channel->DacChannel, adc = channel->AdcChannel;
  const struct {
    const char* line;
    const char* answer;
  } kRefused[] = {
      {"SetPGF TARGET=Step SOURCE=Other CHANNEL=1 DAC=1 ADC=2", "SetPGF  status_acquiring"},
      {"CheckSequence Step", "CheckSequence  status_acquiring"},
      {"SetSeqBlock 1,1,2,3,1,0,", "SetSeqBlock  status_acquiring"},
      {"ImagingPrimeSeq Step,ET1=10m", "ImagingPrimeSeq  status_acquiring"},
      {"ImagingSetSeqROI Step,2", "ImagingSetSeqROI  status_acquiring"},
  };
  Texts lines, expected;
  for (const auto& c : kRefused) {
    lines.push_back(c.line);
    expected.push_back(c.answer);
  }
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  StartWholeProtocol();
  Texts answer;
  PassUntilDone(RigClock() + 30.0, [&] {
    if (answer.empty() && StimBase::State.Acquiring && StimRun::AqDescr.SweepNumber >= 2) answer = Exchange(lines);
  });
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_EQ(answer, expected);
  EXPECT_EQ(Tree::Entries(step), 1);
  EXPECT_EQ(Tree::Get(step, 1), channel);
  EXPECT_EQ(channel->DacChannel, dac);
  EXPECT_EQ(channel->AdcChannel, adc);
  EXPECT_EQ(middle->Voltage, 0.01);
  // Every sweep: the stored stimulus steps to +10 mV, and so did the cell.
  const std::vector<TraceRecord*> traces = LastSeriesTraces();
  ASSERT_EQ(traces.size(), 3u) << Lines();
  for (size_t n = 0; n < traces.size(); ++n) {
    auto* sweep = static_cast<SweepRecord*>(Tree::GetParent(traces[n]));
    const void* stored = Tree::Get(StimBase::State.DataFile.StimRoot, sweep->StimIndex);
    const auto* segment = static_cast<const StimSegmentRecord*>(Tree::Get(Tree::Get(stored, 1), 2));
    ASSERT_NE(segment, nullptr) << n;
    EXPECT_EQ(segment->Voltage, 0.01) << n;
    const std::vector<double> samples = StoredSamples(traces[n]);
    ASSERT_EQ(samples.size(), 700u) << n;
    EXPECT_NEAR(samples[590] - samples[90], (0.01 - kHolding) / kInput, 0.05 * 0.08 / kInput) << n;
  }
}

// A stop while the series a partner started records (its "ExecuteSequence"
// answered, the sweeps running on the rig): the user's Break, the program
// quitting (the series ended first, then the link closed), the partner
// removing its file, and the partner ending the link. Break and quit end the
// series within the sweep under way; the partner's file or link ending does
// not touch the series, which records all its sweeps. Every sweep the
// series keeps reads back from the data file whole and as the cell answered
// the step; then a partner on a link (the same, or started anew after it
// ended) asks for the state ("Query_Idle") and starts the series again,
// which records all its sweeps.
TEST_F(RemoteCommandRig, AStopDuringAPartnersSeriesKeepsItsSweepsAndTheNextSeriesRuns) {
  ControlDialog::InstallRunControl();
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(step, 1));
  auto* middle = static_cast<StimSegmentRecord*>(Tree::Get(channel, 2));
  middle->VoltageSource = 0;
  middle->Voltage = 0.01;
  step->NumberSweeps = 3;
  const double sweepLength = 0.07;
  enum class Stop { Break, Quit, FileRemoved, PartnerEnds };
  const struct Case {
    const char* state;
    Stop stop;
    bool wholeSeries;  // the stop leaves the series to its end
  } cases[] = {
      {"the user's Break", Stop::Break, false},
      {"the program quits", Stop::Quit, false},
      {"the partner removes its file", Stop::FileRemoved, true},
      {"the partner ends the link", Stop::PartnerEnds, true},
  };
  // The sweeps of the experiment's last series: each read back from the
  // data file, its step as the cell answers it.
  const auto expectSweeps = [&](size_t count) {
    const std::vector<TraceRecord*> traces = LastSeriesTraces();
    ASSERT_EQ(traces.size(), count) << Lines();
    for (size_t n = 0; n < traces.size(); ++n) {
      const std::vector<double> samples = StoredSamples(traces[n]);
      ASSERT_EQ(samples.size(), 700u) << n;
      EXPECT_NEAR(samples[590] - samples[90], (0.01 - kHolding) / kInput, 0.05 * 0.08 / kInput) << n;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    ControlDialog::SetStatus(StimBase::StatusRunning);
    ASSERT_EQ(Exchange({"ExecuteSequence Step"}), Texts{"ExecuteSequence  Done"}) << Lines();
    ASSERT_TRUE(StimBase::State.Acquiring);
    auto* series = static_cast<SeriesRecord*>(StimBase::State.RecordingSeries);
    ASSERT_NE(series, nullptr);
    bool stopped = false;
    double stoppedAt = 0.0;
    size_t kept = 0;  // the sweeps complete when the stop came
    PassUntilDone(RigClock() + 30.0, [&] {
      if (stopped || Tree::Entries(series) < 2) return;
      stopped = true;
      stoppedAt = RigClock();
      kept = static_cast<size_t>(Tree::Entries(series)) - 1;
      switch (c.stop) {
        case Stop::Break: ControlDialog::SetBreak(); break;
        case Stop::Quit:
          ControlDialog::SetStatus(StimBase::StatusQuit);
          MainMenus::EndAcquisition();
          TvnComm::Close();
          break;
        case Stop::FileRemoved:
          std::filesystem::remove(in);
          RemoteTest::VirtualTime() += 1.0;
          TvnComm::PeriodicTask();
          break;
        case Stop::PartnerEnds: (void)Exchange({"Terminate"}); break;
      }
    });
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(StimBase::State.Acquiring) << Lines();
    if (c.wholeSeries) {
      expectSweeps(3);
    } else {
      EXPECT_LT(RigClock() - stoppedAt, sweepLength + 0.05) << "ended within the sweep under way";
      EXPECT_GE(LastSeriesTraces().size(), kept);
      EXPECT_LT(LastSeriesTraces().size(), 3u);
      expectSweeps(LastSeriesTraces().size());
    }
    // The next series, on the link as the stop left it or started anew.
    if (c.stop == Stop::Quit || c.stop == Stop::PartnerEnds) {
      EXPECT_FALSE(TvnComm::Running());
      RemoteTest::StopBatchLink();
      StartPartnerLink(P("batch"));
      if (HasFatalFailure()) return;
    }
    if (c.stop == Stop::FileRemoved) {
      // The partner makes its file anew; the link finds it within a second.
      RemoteTest::WriteBytes(in, "");
      RemoteTest::VirtualTime() += 1.0;
      TvnComm::PeriodicTask();
      EXPECT_TRUE(TvnComm::Running());
    }
    ControlDialog::SetStatus(StimBase::StatusRunning);
    EXPECT_EQ(Exchange({"Query"}), Texts{"Query_Idle"}) << Lines();
    EXPECT_EQ(Exchange({"ExecuteSequence Step"}), Texts{"ExecuteSequence  Done"}) << Lines();
    RunStarted();
    EXPECT_FALSE(StimBase::State.Acquiring) << Lines();
    expectSweeps(3);
  }
}

// Receiver synchronisation: the driver's experiment, recorded on the rig and
// closed, is announced by the partner; the receiver opens it read-only with
// the recorded series (its steps measure the cell), follows its updates and
// lets it go when the driver closes it.
TEST_F(RemoteCommandRig, AReceiverFollowsTheDriversRecordedExperiment) {
  auto* middle = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2));
  middle->VoltageSource = 0;
  middle->Voltage = -0.02;
  step->NumberSweeps = 2;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(RunProtocol()) << Lines();
  const std::string experiment = Strings::ToStd(StimBase::State.DataFile.DataFileName);
  FileIO::CloseFiles(true);
  ASSERT_EQ(StimBase::State.DataFile.ViveroRoot, nullptr);
  Setup::Settings.BatchCommSync = true;
  EXPECT_EQ(Exchange({"FileOpened READ, \"" + experiment + "\""}), Texts{"FileOpened  Done"}) << Lines();
  ASSERT_TRUE(StimBase::State.DataFile.DataFileRec.isOpen);
  EXPECT_EQ(StimBase::State.DataFile.DataFileRec.mode & IOBase::OpenWrite, 0) << "read-only";
  auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 2);
  for (int32_t n = 1; n <= 2; ++n) {
    const std::vector<double> samples = StoredSamples(static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, n), 1)));
    ASSERT_EQ(samples.size(), 700u) << n;
    EXPECT_NEAR(samples[590] - samples[90], (-0.02 - kHolding) / kInput, 0.05 * 0.05 / kInput) << n;
  }
  EXPECT_EQ(Exchange({"FileUpdated"}), Texts{});
  EXPECT_TRUE(StimBase::State.DataFile.DataFileRec.isOpen);
  EXPECT_EQ(Tree::Entries(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2)), 2);
  EXPECT_EQ(Exchange({"FileClosed"}), Texts{});
  EXPECT_FALSE(StimBase::State.DataFile.DataFileRec.isOpen);
  Setup::Settings.BatchCommSync = false;
}

// A synchronising receiver told of its driver's file while it records a
// series of its own: the file words break the series, and the file work
// they ask for waits until the series has ended. Until then the experiment
// the series records into stays open; its sweeps are stored whole; then
// the driver's experiment is opened (or the experiment closed) as asked.
TEST_F(RemoteCommandRig, FileWordsDuringASeriesWaitForItsEndAndItsSweepsStay) {
  ControlDialog::InstallRunControl();
  auto* middle = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2));
  middle->VoltageSource = 0;
  middle->Voltage = -0.02;
  step->NumberSweeps = 2;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ASSERT_TRUE(RunProtocol()) << Lines();
  const std::string driver = Strings::ToStd(StimBase::State.DataFile.DataFileName);
  FileIO::CloseFiles(true);
  step->NumberSweeps = 3;
  middle->Voltage = 0.01;
  const struct Case {
    const char* name;
    Texts words;
    bool driverOpenAfter;
  } cases[] = {
      {"opened and updated", {"FileOpened READ, \"" + driver + "\"", "FileUpdated"}, true},
      {"closed", {"FileClosed"}, false},
  };
  int32_t experiment = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The receiver's own experiment, new and writable.
    Setup::Settings.BatchCommSync = false;
    Strings::AssignStd(Setup::Settings.DataFile, P("own" + std::to_string(++experiment)));
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Lines();
    const std::string own = Strings::ToStd(StimBase::State.DataFile.DataFileName);
    Setup::Settings.BatchCommSync = true;
    ControlDialog::SetStatus(StimBase::StatusRunning);
    ASSERT_EQ(Exchange({"ExecuteSequence Step"}), Texts{"ExecuteSequence  Done"}) << Lines();
    auto* series = static_cast<SeriesRecord*>(StimBase::State.RecordingSeries);
    ASSERT_NE(series, nullptr);
    bool sent = false, ownClosedWhileRecording = false, ended = false;
    size_t kept = 0;
    const auto checkOwn = [&] {
      if (StimBase::State.Acquiring && (!StimBase::State.DataFile.DataFileRec.isOpen ||
                                        Strings::ToStd(StimBase::State.DataFile.DataFileName) != own))
        ownClosedWhileRecording = true;
    };
    PassUntilDone(RigClock() + 30.0, [&] {
      checkOwn();
      if (!StimBase::State.Acquiring && sent && !ended) {
        // The series has ended: its sweeps as the experiment holds them,
        // before the file work that waited is done.
        ended = true;
        for (TraceRecord* trace : LastSeriesTraces()) {
          const std::vector<double> samples = StoredSamples(trace);
          EXPECT_EQ(samples.size(), 700u);
          if (samples.size() == 700u)
            EXPECT_NEAR(samples[590] - samples[90], (0.01 - kHolding) / kInput, 0.05 * 0.08 / kInput);
        }
        kept = LastSeriesTraces().size();
      }
      if (!sent && StimBase::State.Acquiring && Tree::Entries(series) >= 2) {
        sent = true;
        EXPECT_EQ(Exchange(c.words), Texts{}) << Lines();
        checkOwn();
      }
      TvnComm::PeriodicTask();
      checkOwn();
    });
    ASSERT_TRUE(sent);
    EXPECT_FALSE(ownClosedWhileRecording) << Lines();
    EXPECT_TRUE(ended);
    EXPECT_GE(kept, 1u);
    EXPECT_LT(kept, 3u) << "the file words broke the series";
    // The work that waited is done on the next passes.
    for (int i = 0; i < 3; ++i) TvnComm::PeriodicTask();
    EXPECT_FALSE(TvnCommIO::OpenFilePending || TvnCommIO::UpdateFilePending || TvnCommIO::CloseFilePending);
    EXPECT_EQ(StimBase::State.DataFile.DataFileRec.isOpen, c.driverOpenAfter) << Lines();
    if (c.driverOpenAfter) {
      EXPECT_EQ(Strings::ToStd(StimBase::State.DataFile.DataFileName), driver);
      EXPECT_EQ(LastSeriesTraces().size(), 2u);
      FileIO::CloseFiles(false);
    }
  }
  Setup::Settings.BatchCommSync = false;
}

}  // namespace

// A partner's protocol file with a line whose number names no output
// ("Dig-300"): reading the file refuses that line with the reader's message
// and reports it; the protocol the partner starts runs its other lines, so
// only the line it names is driven and never digital line 0 in place of the
// refused one, and the pool saved afterwards keeps the user's text.
TEST_F(RemoteCommandRig, AProtocolLineWhoseNumberCannotBeTakenIsRefusedAndDrivesNoOutput) {
  const std::string head = "PROTOCOL-FILE " + std::to_string(ProtTree::VersionNumber) + "\n\nPROTOCOL  \"Partner\"\n";
  const std::string refused = "SetOneDig                        ( 0.000s): Dig-300 high";
  RemoteTest::WriteBytes(P("pool/digital.pro"),
                        head + refused + "\nSetOneDig                        ( 0.000s): Dig-2 high\n");
  const uint16_t before = Vrl::GetDigitalOutState();
  ASSERT_EQ(before & 0x5, 0) << "lines 0 and 2 start low";
  const Texts notebook = NotebookOf([&] {
    EXPECT_EQ(Exchange({"OpenProtFile \"digital.pro\"", "ListProtocols"}), Texts{"ListProtocols  \"Partner\""});
  });
  EXPECT_TRUE(Has(notebook, "Protocol \"Partner->SetOneDig\", line[4]:  index out of range.")) << ::testing::PrintToString(notebook);
  EXPECT_TRUE(Has(notebook, "   error in line[4] \"" + refused + "\". ")) << ::testing::PrintToString(notebook);

  EXPECT_EQ(Exchange({"ExecuteProtocol Partner"}), Texts{"ExecuteProtocol  Done"});
  RunStarted();
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_EQ(Vrl::GetDigitalOutState(), before | 0x4) << "line 2 high, line 0 untouched";

  ASSERT_TRUE(ProtASCII::Save(Strings::CStr::Of(P("pool/saved.pro")), ProtBase::ProtocolRoot));
  const std::string saved = RemoteTest::ReadBytes(P("pool/saved.pro"));
  EXPECT_NE(saved.find(";" + refused), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Dig-0"), std::string::npos) << saved;
}

namespace {

// Every trace of every sweep of the experiment, as the tree holds it.
std::vector<TraceRecord*> AllTraces() {
  std::vector<TraceRecord*> traces;
  const void* root = StimBase::State.DataFile.ViveroRoot;
  for (int32_t g = 1; g <= Tree::Entries(root); ++g) {
    const void* group = Tree::Get(root, g);
    for (int32_t s = 1; s <= Tree::Entries(group); ++s) {
      const void* series = Tree::Get(group, s);
      for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
        const void* sweep = Tree::Get(series, w);
        for (int32_t t = 1; t <= Tree::Entries(sweep); ++t)
          traces.push_back(static_cast<TraceRecord*>(Tree::Get(sweep, t)));
      }
    }
  }
  return traces;
}

}  // namespace

// A sequence the partner makes from a template with leak pulses (four of
// them 10 ms after every sweep, no channel's leak dovur on) records its
// sweeps and their leak pulses, whether the template stores no leak trace,
// the averaged one or each leak too. The file then holds the traces' samples
// one behind the other and nothing else: no samples between them that no
// trace points at, and each sweep's main trace the step the cell answered.
TEST_F(RemoteCommandRig, ANewSequenceStoresOnlyTheSamplesItsTracesPointAt) {
  ASSERT_TRUE(Tree::Copy(stimTree, step, PgfBase::PgfPoolRoot, 2));
  auto* test = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 2));
  ASSERT_NE(test, nullptr);
  Strings::Assign(test->EntryName, "Test");
  test->NumberLeaks = 4;
  test->LeakDelay = 0.01;
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(test, 1));
  channel->RelevantXSegment = channel->RelevantYSegment = 2;  // the step
  static_cast<StimSegmentRecord*>(Tree::Get(channel, 2))->VoltageSource = 0;
  // Leak store modes: none, the averaged leak, the averaged and each leak;
  // the traces of each sweep.
  const struct {
    uint8_t store;
    int32_t traces;
  } kModes[] = {{0, 1}, {1, 2}, {2, 6}};
  for (const auto& mode : kModes) {
    SCOPED_TRACE(static_cast<int>(mode.store));
    channel->LeakStoreMode = mode.store;
    const std::string name = "Copy" + std::to_string(mode.store);
    EXPECT_EQ(Exchange({"NewSequence Test," + name + ",0,0,3,3,10m,-70m,50m,-30m,10m,-70m", "ExecuteSequence " + name}),
              (Texts{"NewSequence  Done", "ExecuteSequence  Done"}))
        << Lines();
    RunStarted();
    EXPECT_FALSE(StimBase::State.Acquiring) << Lines();
    auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
    ASSERT_NE(series, nullptr) << Lines();
    ASSERT_EQ(Tree::Entries(series), 3) << Lines();
    for (int32_t n = 1; n <= 3; ++n) {
      auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, n));
      EXPECT_EQ(Tree::Entries(sweep), mode.traces) << n;
      // 70 ms at 10 kHz, the step of +40 mV over the holding level through
      // the cell's input resistance.
      const std::vector<double> samples = StoredSamples(static_cast<TraceRecord*>(Tree::Get(sweep, 1)));
      ASSERT_EQ(samples.size(), 700u) << n;
      EXPECT_NEAR(samples[590] - samples[90], (-0.03 - kHolding) / kInput, 0.05 * 0.04 / kInput) << n;
      // The leak pulses ran: each sweep began after the one before and its
      // four leak pulses of 70 ms, each 10 ms after the main's end.
      if (n > 1) {
        const double apart = sweep->Timer - static_cast<SweepRecord*>(Tree::Get(series, n - 1))->Timer;
        EXPECT_GE(apart, 0.07 + 0.01 + 4 * 0.07 - 1e-3) << n;
      }
    }
    // The stored samples of all traces, ordered by where they lie, cover the
    // file from the first trace's samples to its end without gap or overlap.
    struct Range {
      int64_t from, to;
    };
    std::vector<Range> ranges;
    for (const TraceRecord* t : AllTraces()) {
      if (t->DataPoints <= 0) continue;
      ranges.push_back(
          {t->DataOffset, t->DataOffset + int64_t{t->DataPoints} * DataFile::BytesPerPoint(t->DataFormat)});
    }
    ASSERT_FALSE(ranges.empty());
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
    for (size_t i = 1; i < ranges.size(); ++i) EXPECT_EQ(ranges[i].from, ranges[i - 1].to) << i;
    const auto size =
        static_cast<int64_t>(std::filesystem::file_size(Strings::ToStd(StimBase::State.DataFile.DataFileName)));
    EXPECT_EQ(ranges.back().to, size);
    EXPECT_EQ(StimBase::State.DataFile.WritePos, size);
  }
}

namespace {

// The stored data tree (".pul" beside the data file) read as a tree file
// is laid out, without the program's reader: the magic word "Tree" (in
// the writer's byte order), the level count, each level's record size,
// then the records in pre-order, each followed by its child count. Of each
// trace record (level 4): its data position (offset 40), point count (44)
// and data format (70: 0 int16, 1 int32, 2 real32, 3 real64).
struct StoredTrace {
  int64_t position, points;
  int32_t format;
};

struct TreeFileReader {
  std::string bytes;
  size_t at = 0;
  bool swapped = false, ok = true;
  std::vector<int32_t> sizes;
  std::vector<StoredTrace> traces;

  uint32_t Word(size_t where) {
    if (where + 4 > bytes.size()) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + where, 4);
    return swapped ? __builtin_bswap32(v) : v;
  }
  void Record(size_t level) {
    if (!ok || level >= sizes.size()) {
      ok = false;
      return;
    }
    const size_t start = at;
    at += static_cast<size_t>(sizes[level]);
    if (level == 4) {
      const uint8_t format = start + 70 < bytes.size() ? static_cast<uint8_t>(bytes[start + 70]) : 0xFF;
      traces.push_back({static_cast<int32_t>(Word(start + 40)), static_cast<int32_t>(Word(start + 44)), format});
    }
    const int32_t children = static_cast<int32_t>(Word(at));
    at += 4;
    for (int32_t c = 0; ok && c < children; ++c) Record(level + 1);
  }
  bool Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (bytes.size() < 8) return false;
    uint32_t magic = 0;
    std::memcpy(&magic, bytes.data(), 4);
    swapped = magic != 0x54726565u;  // "Tree" read big-endian
    if (swapped && __builtin_bswap32(magic) != 0x54726565u) return false;
    const int32_t levels = static_cast<int32_t>(Word(4));
    if (levels < 5 || levels > 10) return false;
    for (int32_t l = 0; l < levels; ++l) sizes.push_back(static_cast<int32_t>(Word(8 + 4 * static_cast<size_t>(l))));
    at = 8 + 4 * static_cast<size_t>(levels);
    Record(0);
    return ok && at == bytes.size();
  }
};

// The stored traces' samples in the data file, as the data tree file on
// disk places them: the gaps and overlaps between them (as text, empty when
// there are none) and where the last of them ends (-1 when the tree file
// does not read).
struct StoredLayout {
  std::string gaps;
  int64_t end = -1;
};

StoredLayout LayoutOnDisk(const std::string& dataPath) {
  StoredLayout layout;
  const std::string pul = dataPath.substr(0, dataPath.size() - 4) + ".pul";
  TreeFileReader reader;
  if (!reader.Read(pul)) {
    layout.gaps = "the data tree file " + pul + " does not read";
    return layout;
  }
  struct Range {
    int64_t from, to;
  };
  std::vector<Range> ranges;
  for (const StoredTrace& t : reader.traces) {
    if (t.points <= 0) continue;
    const int64_t bytesPerPoint = t.format == 0 ? 2 : t.format == 3 ? 8 : 4;
    ranges.push_back({t.position, t.position + t.points * bytesPerPoint});
  }
  if (ranges.empty()) {
    layout.gaps = "no stored trace";
    return layout;
  }
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
  for (size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].from != ranges[i - 1].to) {
      layout.gaps += " bytes " + std::to_string(ranges[i - 1].to) + ".." + std::to_string(ranges[i].from) + ";";
    }
  }
  layout.end = ranges.back().to;
  return layout;
}

}  // namespace

// A sequence the partner makes from a template whose channel plays its leak
// pulses (four, 10 ms after every sweep), for each leak store mode ("No
// Leak", "Store Avg.", "Store Each", "Store None"), recorded twice; then the
// same in a second experiment. After each recording the data tree file on
// disk, read with a reader of its own, places the stored traces' samples
// one behind the other from the first on, with nothing between them that
// no trace points at; the next sample is written where the last stored
// trace ends. Only "Store None" leaves bytes behind that end: the last
// sweep's leak trace (700 samples of 2 bytes), which is not stored and
// which the next sweep writes over.
TEST_F(RemoteCommandRig, ANewSequenceWithLeakPulsesStoresOnlyWhatItsTracesPointAtInEachExperiment) {
  ASSERT_TRUE(Tree::Copy(stimTree, step, PgfBase::PgfPoolRoot, 2));
  auto* test = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 2));
  ASSERT_NE(test, nullptr);
  Strings::Assign(test->EntryName, "Test");
  test->NumberLeaks = 4;
  test->LeakDelay = 0.01;
  test->NumberSweeps = 2;
  auto* channel = static_cast<ChannelRecord*>(Tree::Get(test, 1));
  channel->LeakDovurOn = true;
  channel->LeakSize = 0.25;
  channel->RelevantXSegment = channel->RelevantYSegment = 2;
  static_cast<StimSegmentRecord*>(Tree::Get(channel, 2))->VoltageSource = 0;
  const struct {
    uint8_t store;
    int64_t behind;  // bytes written behind the stored traces
  } kModes[] = {{0, 0}, {1, 0}, {2, 0}, {3, 700 * 2}};
  for (const char* experiment : {"first", "second"}) {
    SCOPED_TRACE(experiment);
    if (std::string(experiment) == "second") {
      (void)Exchange({"OpenFile NEW \"" + P("second.dat") + "\""});  // answered by the file being open
    }
    const std::string data = Strings::ToStd(StimBase::State.DataFile.DataFileName);
    ASSERT_NE(data.find(std::string(experiment) == "second" ? "second.dat" : "rig"), std::string::npos) << data;
    for (const auto& mode : kModes) {
      SCOPED_TRACE(static_cast<int>(mode.store));
      channel->LeakStoreMode = mode.store;
      const std::string name = std::string(experiment) + std::to_string(mode.store);
      EXPECT_EQ(Exchange({"NewSequence Test," + name + ",0,0,2,3,10m,-70m,50m,-30m,10m,-70m"}),
                Texts{"NewSequence  Done"})
          << Lines();
      for (int32_t run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Exchange({"ExecuteSequence " + name}), Texts{"ExecuteSequence  Done"}) << Lines();
        RunStarted();
        EXPECT_FALSE(StimBase::State.Acquiring) << Lines();
        auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
        ASSERT_NE(series, nullptr) << Lines();
        EXPECT_EQ(Tree::Entries(series), 2) << Lines();
        const StoredLayout layout = LayoutOnDisk(data);
        EXPECT_EQ(layout.gaps, "");
        EXPECT_EQ(StimBase::State.DataFile.WritePos, layout.end);
        EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(data)) - layout.end, mode.behind);
      }
    }
  }
}
