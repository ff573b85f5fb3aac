// The second command set on a fixture experiment, sent through a running
// receiver link as a partner sends them: data-tree targets, labels and
// comments, and markers with solution changes. Each table runs with the
// plain link and with a polling link, whose answers begin with "Reply_".
// Lines answered with an error word must leave the tree, the markers, the
// settings and the Replay selection as they were.
#include "remote/TvnCommProcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/interface/VrlBase.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "base/Bytes.h"
#include "base/RealTime.h"
#include "base/SysLib.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "display/oscilloscope/Display.h"
#include "files/FileIO.h"
#include "files/MarkerProcs.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "records/StimFile.h"
#include "records/Tree.h"
#include "records/TreeTools.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommIO.h"
#include "analysis/OnlineRun.h"
#include "photometry/Photometry.h"
#include "ui/windows/Alert.h"
#include "photometry/imaging/PhotometryPgf.h"
#include "lab/probes/ProbeSelector.h"
#include "replay/TreeProcs.h"
#include "shell/WindowSwitch.h"
#include "stimulus/CheckStim.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfPool.h"
#include "tests/protocols/editor/PoolSupport.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/ModMenus.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/remote/TvnLinkSupport.h"
#include "tests/analysis/AnalysisSupport.h"

namespace {

using RemoteTest::Block;
using RemoteTest::VirtualTime;

// The fixture experiment: the root and two groups; group 1 holds one
// series of two sweeps with two traces each, group 2 nothing. The template
// pool holds the sequences A, B and C (B current), the protocol pool P1
// and P2.
std::string ImagingState();

class RemoteProcsTest : public FilesTest, public ::testing::WithParamInterface<bool> {
 protected:
  Setup::SettingsRecord savedSettings = Setup::Settings;
  StimBase::StateRecord savedState = StimBase::State;
  std::string in, out;
  int32_t signature = 10;
  analysistest::Analysis analysis;
  // The result lines of stored sweeps the partner received.
  std::vector<std::string> offlineResults;
  int32_t OfflineAnalyses() const {
    int32_t n = 0;
    for (const auto& l : offlineResults) n += l.find(", 0, \"SweepTime") == std::string::npos ? 1 : 0;
    return n;
  }
  GroupRecord* group1 = nullptr;
  GroupRecord* group2 = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweeps[2] = {};
  TraceRecord* traces[2][2] = {};

  bool Polling() const { return GetParam(); }
  // The answer as the link writes it: "{R}" stands for the reply prefix.
  std::string Expected(std::string text) const {
    const size_t at = text.find("{R}");
    if (at != std::string::npos) text.replace(at, 3, Polling() ? "Reply_" : "");
    return text;
  }

  void SetUp() override {
    FilesTest::SetUp();
    TvnComm::ModuleInit();
    TvnComm::InitModules();
    BatchComm::SetClock(&RemoteTest::VirtualClock);
    VirtualTime() = 5000.0;
    auto& s = Setup::Settings;
    std::filesystem::create_directories(P("batch"));
    Strings::AssignStd(s.DataFile, P("exp.dat"));
    Strings::AssignStd(s.BatchCommPath, P("batch") + "/");
    s.BatchCommKind = 1;
    s.BatchCommPolling = Polling();
    s.BatchCommSync = false;
    s.BatchCommAddresses = 0;
    s.BatchCommTarget = 0;
    StimBase::State.RemoteActive = true;
    StimBase::State.LoginRequired = false;
    in = P("batch/Q9Batch.In");
    out = P("batch/Q9Batch.Out");
    RemoteTest::WriteBytes(in, "");
    // An analysis whose results of stored sweeps the partner asks for
    // (below, once the link runs): each one analysed sends a
    // "GetOfflineAnalysis" line.
    s.OnlineSweeps = 100;
    s.OnlineMaxSwp = 10;
    s.OnlineControl = 0;
    analysis.Create(16);
    analysis.Add(52)->ToNotebook = false;
    ProbeSelector::InitModule();
    ASSERT_TRUE(TvnComm::Startup());
    ASSERT_EQ(Exchange({"SendOfflineAnalysis ALL"}), std::vector<std::string>{});
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
    BuildTree();
    BuildPools();
  }
  void TearDown() override {
    TvnComm::Close();
    TvnComm::InitModules();
    BatchComm::SetClock(nullptr);
    analysis.Reset();
    ProbeSelector::InitModule();
    PgfPool::Shutdown();
    pooltest::DisposePool();
    Photometry::InitImagingLink();
    PhotometryPgf::InitImaging();
    ModMenus::EnableState = 0;
    FilesTest::TearDown();
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
  }
  void BuildTree() {
    TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    group1 = static_cast<GroupRecord*>(Tree::Get(h.ViveroRoot, 1));
    ASSERT_NE(group1, nullptr);
    ASSERT_TRUE(TreeTools::AddSeries(h.ViveroTree, group1, series, 0));
    ASSERT_TRUE(TreeTools::AddGroup(h.ViveroTree, h.ViveroRoot, group2, 1, 2));
    for (int w = 0; w < 2; ++w) {
      ASSERT_TRUE(TreeTools::AddSweep(h.ViveroTree, series, sweeps[w], w + 1));
      for (int t = 0; t < 2; ++t) {
        ASSERT_TRUE(TreeTools::AddTrace(h.ViveroTree, sweeps[w], traces[w][t], t + 1));
        Strings::AssignStd(traces[w][t]->Label, "Trace" + std::to_string(w + 1) + std::to_string(t + 1));
      }
      Strings::AssignStd(sweeps[w]->Label, "Sweep" + std::to_string(w + 1));
    }
    Strings::Assign(h.ViveroRoot->RootText, "root text");
    Strings::Assign(group1->Label, "G1");
    Strings::Assign(group1->GroupText, "group one");
    Strings::Assign(series->Label, "S1");
    Strings::Assign(series->Comment, "first series");
    h.Group = group1;
    h.Series = series;
    h.Sweep = sweeps[1];
    h.Trace = traces[1][0];
    h.TargetLevel = 3;
  }

  void BuildPools() {
    PgfPool::ModuleInit();
    StimBase::State.MaxStimPoints = 2000000;
    StimBase::State.MaxSamplePoints = 500000;
    // Room for the validator: four DA and eight AD channels.
    StimBase::State.DacsAllocated = 5;
    StimBase::State.MaxOutVolts = 10.24;
    StimBase::State.MaxDigitalOut = 15;
    VrlBase::NumberDacChannels = 4;
    VrlBase::NumberAdcChannels = 8;
    VrlBase::MinSamplingTime = 5e-6;
    VrlBase::SecPerTick = 1e-6;
    VrlBase::MaxOutVolts = 10.24;
    for (auto& dac : Digitizer::IO.Dac) dac.Factor = 1.0;
    // DA 0 drives the amplifier: 1 V of stimulus in voltage clamp.
    StimBase::State.AmplifierKind = Amplifier::kNone;
    StimBase::State.MultiAmplifier = false;
    Setup::Settings.HoldOut = 0;
    AmplSettings::Config.VCStimScale = 1.0 / 10.24;
    AmplSettings::Config.CCStimScale = 2000e-9 / 10.24;
    ASSERT_TRUE(PgfPool::GenDefPool());
    auto* root = PgfBase::PgfPoolRoot;
    while (Tree::Entries(root) < 3)
      ASSERT_NE(PgfPool::GenDefStimulus(PgfBase::PgfPoolTree, root, "x"), nullptr);
    while (Tree::Entries(root) > 3) {
      void* last = Tree::Get(root, Tree::Entries(root));
      Tree::Delete(PgfBase::PgfPoolTree, last);
    }
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) Strings::Assign(Seq(i + 1)->EntryName, Strings::CStr::Z(names[i]));
    PgfBase::SeqScrollOffset = 0;
    PgfBase::ActiveSeqIndex = 2;
    pooltest::BuildPool({"P1", "P2"});
    ModMenus::EnableState = 0;
    StimGen::LastGeneratedSeq = nullptr;
    Photometry::InitImagingLink();
    PhotometryPgf::InitImaging();
  }
  static StimulationRecord* Seq(int32_t n) {
    return static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, n));
  }
  static std::string PoolNames() {
    std::string names;
    for (int32_t n = 1; n <= Tree::Entries(PgfBase::PgfPoolRoot); ++n) names += Seq(n)->EntryName;
    const StimulationRecord* current = PgfDialog::GetCurrentSequence();
    return names + "/" + (current != nullptr ? current->EntryName : "none");
  }

  // Everything a command may change, as one text.
  std::string Snapshot() const {
    const TreeDefs::TreeHandle& h = StimBase::State.DataFile;
    std::string s(h.ViveroRoot->RootText, sizeof h.ViveroRoot->RootText);
    const std::function<void(const void*, int)> walk = [&](const void* node, int level) {
      s += "|" + std::to_string(level) + ":" + std::to_string(Tree::Entries(node)) + ":";
      if (level == 1)
        s += std::string(static_cast<const GroupRecord*>(node)->Label, 32) +
             std::string(static_cast<const GroupRecord*>(node)->GroupText, 80);
      if (level == 2)
        s += std::string(static_cast<const SeriesRecord*>(node)->Label, 32) +
             std::string(static_cast<const SeriesRecord*>(node)->Comment, 80);
      if (level == 3) s += std::string(static_cast<const SweepRecord*>(node)->Label, 32);
      if (level == 4) s += std::string(static_cast<const TraceRecord*>(node)->Label, 32);
      for (int32_t n = 1; n <= Tree::Entries(node); ++n) walk(Tree::Get(node, n), level + 1);
    };
    walk(h.ViveroRoot, 0);
    for (int32_t i = 0; i < MarkerProcs::GetEntries(); ++i) {
      char text[80] = {};
      EXPECT_TRUE(MarkerProcs::GetMarkerText(i, text));
      s += "|m:" + std::string(text);
    }
    s += std::string(reinterpret_cast<const char*>(&Setup::Settings.IntSols), sizeof Setup::Settings.IntSols);
    s += std::string(reinterpret_cast<const char*>(&Setup::Settings.ExtSols), sizeof Setup::Settings.ExtSols);
    for (int32_t q = 1; q <= Tree::Entries(PgfBase::PgfPoolRoot); ++q) {
      const auto* sequence = Seq(q);
      s += "|q" + std::string(reinterpret_cast<const char*>(sequence), sizeof *sequence);
      for (int32_t c = 1; c <= Tree::Entries(sequence); ++c) {
        const auto* channel = static_cast<const ChannelRecord*>(Tree::Get(sequence, c));
        s += "|c" + std::string(reinterpret_cast<const char*>(channel), sizeof *channel);
        for (int32_t g = 1; g <= Tree::Entries(channel); ++g)
          s += "|g" + std::string(static_cast<const char*>(Tree::Get(channel, g)), sizeof(StimSegmentRecord));
      }
    }
    s += "|pool:" + PoolNames() + ":" + std::to_string(Tree::Entries(ProtBase::ProtocolRoot));
    const auto& st = StimBase::State;
    s += "|flags:" + std::to_string(st.HardwareAccess) + std::to_string(st.UserActionsDisabled) +
         std::to_string(ModMenus::EnableState) + std::to_string(AmplSettings::Config.TestDovurKind) +
         std::to_string(AmplSettings::Config.TestNoise);
    s += "|sel:" + std::to_string(reinterpret_cast<uintptr_t>(StimBase::State.DataFile.Target)) + ":" +
         std::to_string(OfflineAnalyses());
    return s;
  }

  // The answers but heartbeats and empty lines.
  std::vector<std::string> Exchange(const std::vector<std::string>& lines) {
    std::vector<std::string> answers;
    for (const std::string& line : RemoteTest::ExchangeBlock(in, out, signature, lines)) {
      if (line.rfind("GetOfflineAnalysis ", 0) == 0) offlineResults.push_back(line);
      else if (line.rfind("Heartbeat", 0) != 0 && !line.empty() && line[0] != '\0') answers.push_back(line);
    }
    return answers;
  }
  std::string Ask(const std::string& line) { return RemoteTest::FirstAnswer(Exchange({line})); }
  // Each line of `bad` refused with its answer, the imaging parameters
  // (ImagingState) as they were.
  void ExpectRefused(const std::vector<std::pair<std::string, std::string>>& bad) {
    for (const auto& [line, answer] : bad) {
      const std::string before = ImagingState();
      EXPECT_EQ(Ask(line), Expected(answer)) << line.substr(0, 40);
      EXPECT_EQ(ImagingState(), before) << line.substr(0, 40);
    }
  }

  struct Case {
    const char* line;
    const char* answer;
  };
  // Lines that must be answered as given and change nothing.
  void ExpectUnchanged(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::string before = Snapshot();
      EXPECT_EQ(Ask(c.line), Expected(c.answer)) << c.line;
      const std::string after = Snapshot();
      const auto diff = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
      EXPECT_TRUE(after == before) << std::string(c.line).substr(0, 40) << ": changed at " << (diff.first - before.begin()) << " of "
                                   << before.size();
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Links, RemoteProcsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Polling" : "Plain"; });

// ---- data-tree targets ----

TEST_P(RemoteProcsTest, TargetsAreReadByPosition) {
  ExpectUnchanged({
      {"GetTarget", "{R}GetTarget  1,1,2,1,3"},
      {"GetChildren 1,1,1,1,0", "{R}GetChildren  2"},
      {"GetChildren 1,1,1,1,1", "{R}GetChildren  1"},
      {"GetChildren 1,9,1,1,1", "{R}GetChildren  1"},  // the target is the group
      {"GetChildren 1,1,1,1,2", "{R}GetChildren  2"},
      {"GetChildren 2,1,1,1,1", "{R}GetChildren  0"},
      {"GetChildren 1 1 2 2 4", "{R}GetChildren  0"},
      {"GetLabel 1,1,1,1,0", "{R}GetLabel  \"root text\""},
      {"GetComment 1,1,1,1,0", "{R}GetComment  \"root text\""},
      {"GetLabel 1,1,1,1,1", "{R}GetLabel  \"G1\""},
      {"GetComment 1,1,1,1,1", "{R}GetComment  \"group one\""},
      {"GetLabel 1,1,1,1,2", "{R}GetLabel  \"S1\""},
      {"GetComment 1,1,1,1,2", "{R}GetComment  \"first series\""},
      {"GetLabel 1,1,2,1,3", "{R}GetLabel  \"Sweep2\""},
      {"GetLabel 1,1,2,2,4", "{R}GetLabel  \"Trace22\""},
  });
}

TEST_P(RemoteProcsTest, BadTargetsAreRefusedAndChangeNothing) {
  ExpectUnchanged({
      {"GetChildren 3,1,1,1,1", "error_range: {R}GetChildren  : \"GetChildren \""},
      {"GetChildren 1,2,1,1,2", "error_range: {R}GetChildren  : \"GetChildren \""},
      {"GetChildren 0,1,1,1,1", "error_range: {R}GetChildren  : \"GetChildren \""},
      {"GetChildren 1,1,1,1,5", "error_range: {R}GetChildren  : \"GetChildren \""},
      {"GetChildren 1,1,1,-1,1", "error_range: {R}GetChildren  : \"GetChildren \""},
      {"GetChildren 1,1,1,1", "error_syntax: {R}GetChildren  : \"GetChildren \""},
      {"GetChildren 1,x,1,1,1", "error_syntax: {R}GetChildren  : \"GetChildren \""},
      {"GetLabel 1,1,3,1,3", "error_range: {R}GetLabel  : \"GetLabel \""},
      {"GetComment 1,1,1,1,3", "error_range: {R}GetComment  \": \"GetComment \""},
      {"GetComment 1,1,1,1,4", "error_range: {R}GetComment  \": \"GetComment \""},
      {"SetComment 1,1,1,1,3,x", "error_range: {R}SetComment  : \"SetComment \""},
      {"SetComment 1,1,1,1,2", "error_syntax: {R}SetComment  : \"SetComment \""},
      {"SetLabel 1,1,1,1,4", "error_syntax: {R}SetLabel  : \"SetLabel \""},
      {"SetLabel 1,1,1,9,4,x", "error_range: {R}SetLabel  : \"SetLabel \""},
      {"SetLabel 1,1,1,1,4,\"open", "error_syntax: {R}SetLabel  : \"SetLabel \""},
      {"SetTarget 1,1,1,1,2,TRUE", "error_syntax: {R}SetTarget  : \"SetTarget \""},
      {"SetTarget 1,1,1,1,2", "error_syntax: {R}SetTarget  : \"SetTarget \""},
      {"SetTarget 1,1,1,1,7,TRUE,TRUE", "error_range: {R}SetTarget  : \"SetTarget \""},
  });
}

// A number the partner's line cannot give (no number, a decimal written
// with a comma, a number out of range, a number too long to read) is
// answered with the link's error word and changes nothing: never the whole
// part of "1,5", never a value cut short.
TEST_P(RemoteProcsTest, NumbersACommandCannotTakeAreRefusedAndChangeNothing) {
  auto& s = Setup::Settings;
  s.Value[3] = 0.25;
  const std::string huge(200, '9');
  const struct {
    std::string line, answer;
  } cases[] = {
      {"SetValue 3 x", "error_syntax: \"SetValue \""},
      {"SetValue 3 1,5", "error_syntax: \"SetValue \""},
      {"SetValue 3,5 2", "error_syntax: \"SetValue \""},
      {"SetValue 40 1", "error_range: \"SetValue \""},
      {"SetValue 3 " + huge, "error_syntax: \"SetValue \""},
      {"SetValue " + huge + " 1", "error_syntax: \"SetValue \""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(c.line), Expected(c.answer)) << c.line.substr(0, 40);
    EXPECT_EQ(s.Value[3], 0.25) << c.line.substr(0, 40);
    EXPECT_EQ(s.Value[1], 0.0) << c.line.substr(0, 40);
  }
  EXPECT_EQ(Ask("SetValue 3 1.5"), Expected("{R}SetValue  Done"));
  EXPECT_EQ(s.Value[3], 1.5);
  // The sleep time of the link: "1,5" would be a second, not a second and
  // a half.
  const double sleep = BatchComm::MinSleepTime;
  EXPECT_EQ(Ask("SetSleep 1,5"), Expected("error_syntax: \"SetSleep \""));
  EXPECT_EQ(BatchComm::MinSleepTime, sleep);
}

// A real that is no number ("+inf", "-inf", "+nan", or a value its prefix
// carries past the largest real) is refused as any word that is no number,
// and the link answers the next line: taken, an endless sleep would keep
// the link from ever reading the partner's file again.
TEST_P(RemoteProcsTest, RealsThatAreNoNumberAreRefusedAndTheLinkAnswersOn) {
  auto& s = Setup::Settings;
  s.Value[3] = 0.25;
  s.Probes = 0;
  for (const char* v : {"+inf", "-INF", "+nan", "-NaN", "1e300T"}) {
    SCOPED_TRACE(v);
    const std::string value = v;
    EXPECT_EQ(Ask("SetValue 3 " + value), Expected("error_syntax: \"SetValue \""));
    EXPECT_EQ(s.Value[3], 0.25);
    const double sleep = BatchComm::MinSleepTime;
    EXPECT_EQ(Ask("SetSleep " + value), Expected("error_syntax: \"SetSleep \""));
    EXPECT_EQ(BatchComm::MinSleepTime, sleep);
    const int32_t markers = MarkerProcs::GetEntries();
    EXPECT_EQ(Ask("SetMarkerSolutionValue 0,1,NaCl," + value + ",INTERNAL,x"),
              Expected("error_syntax: {R}SetMarkerSolutionValue  : \"SetMarkerSolutionValue \""));
    EXPECT_EQ(MarkerProcs::GetEntries(), markers);
    EXPECT_EQ(Ask("GetTime").rfind("Time ", 0), 0u);
  }
}

// The time of a marker is a time of day (hh:mm:ss with a fraction) or a
// date with its time; a text of such a length that is neither is refused,
// never stored as midnight, as some other day, or as the hours of a date
// read as a time of day (a date without milliseconds has 19 characters).
TEST_P(RemoteProcsTest, AMarkerTimeThatIsNoTimeIsRefused) {
  Setup::Settings.Probes = 0;
  const char* general = "error_syntax: {R}SetMarkerGeneral  : \"SetMarkerGeneral \"";
  ExpectUnchanged({
      {"SetMarkerGeneral \"not a time\",0,x", general},
      {"SetMarkerGeneral 12:30:xx,0,x", general},
      {"SetMarkerGeneral 25:00:00,0,x", general},
      {"SetMarkerGeneral 12:60:00,0,x", general},
      {"SetMarkerGeneral 12:30:00:00,0,x", general},
      {"SetMarkerGeneral \"2026/03/04 10:00:00\",0,x", general},
      {"SetMarkerGeneral \"this is not a date!!\",0,x", general},
      {"SetMarkerGeneral \"2026/13/04 10:00:00.000\",0,x", general},
      {"SetMarkerGeneral \"2026/02/30 10:00:00.000\",0,x", general},
      {"SetMarkerGeneral \"04-Foo-2026 10:00:00\",0,x", general},
      {"SetMarkerSolutionIndex \"not a time\",0,4,INTERNAL,x",
       "error_syntax: {R}SetMarkerSolutionIndex  : \"SetMarkerSolutionIndex \""},
  });
  // The forms a partner writes still set their markers, at their times.
  const struct {
    const char* time;
    double expected;
  } good[] = {
      {"\"04-Mar-2026 10:00:00\"", RealTime::FromDate("2026/03/04 10:00:00")},
      {"\"2026/3/4 9:05:07.250\"", RealTime::FromDate("2026/03/04 09:05:07.250")},
      {"9:05:07.5", RealTime::FromTime("09:05:07.5")},
      {"23:59:59", RealTime::FromTime("23:59:59")},
  };
  for (const auto& g : good) {
    SCOPED_TRACE(g.time);
    const int32_t before = MarkerProcs::GetEntries();
    ASSERT_EQ(Ask(std::string("SetMarkerGeneral ") + g.time + ",0,good"), Expected("{R}SetMarkerGeneral  Done"));
    ASSERT_EQ(MarkerProcs::GetEntries(), before + 1);
    bool found = false;
    for (int32_t i = 0; i < MarkerProcs::GetEntries(); ++i) {
      double time = 0.0;
      int32_t value = 0;
      uint8_t kind = 9;
      char text[80] = {};
      ASSERT_TRUE(MarkerProcs::GetMarkerInfo(i, time, value, kind, text));
      if (std::string(text) == "good" && std::fabs(time - g.expected) < 1e-3) found = true;
    }
    EXPECT_TRUE(found);
  }
}

TEST_P(RemoteProcsTest, WithoutADataFileTargetsAreInvalid) {
  FileIO::CloseFiles(false);
  ASSERT_FALSE(StimBase::State.DataFile.DataFileRec.isOpen);
  for (const char* line : {"GetTarget", "GetLabel 1,1,1,1,1", "GetChildren x", "SetTarget 1,1,1,1,1,TRUE,TRUE"}) {
    const std::string word = std::string(line).substr(0, std::string(line).find(' '));
    EXPECT_EQ(Ask(line), Expected("{R}" + word + "  invalid (no file)")) << line;
  }
  EXPECT_EQ(StimBase::State.DataFile.Target, nullptr);
}

TEST_P(RemoteProcsTest, LabelsAndCommentsAreWrittenCutToTheirFields) {
  const std::string fifty(50, 'x');
  EXPECT_EQ(Ask("SetLabel 1,1,1,1,4,\"" + fifty + "\""), Expected("{R}SetLabel  Done"));
  EXPECT_EQ(std::string(traces[0][0]->Label, 32), std::string(32, 'x'));
  EXPECT_EQ(Ask("SetLabel 1,1,1,1,0,\"a new root\""), Expected("{R}SetLabel  Done"));
  EXPECT_STREQ(StimBase::State.DataFile.ViveroRoot->RootText, "a new root");
  EXPECT_EQ(Ask("SetComment 1,1,1,1,2,\"" + std::string(100, 'c') + "\""), Expected("{R}SetComment  Done"));
  EXPECT_EQ(std::string(series->Comment, 80), std::string(80, 'c'));
  EXPECT_EQ(Ask("SetComment 1,1,1,1,1,\"\""), Expected("{R}SetComment  Done"));
  EXPECT_EQ(group1->GroupText[0], 0);
  EXPECT_EQ(Ask("SetComment 1,1,1,1,0,shortened"), Expected("{R}SetComment  Done"));
  EXPECT_EQ(Ask("GetLabel 1,1,1,1,0"), Expected("{R}GetLabel  \"shortened\""));
  // The labels redraw the tree view; the comments only the displays.
}

// A text sent in double quotes may hold commas and blanks: the partner's
// reader (and ours) takes everything up to the closing quote. A double
// quote inside it would end the text early, and the rest would be read as
// further values; such a text is not sent: the answer is "error_range" and
// says why. Nothing changes.
TEST_P(RemoteProcsTest, QuotedTextsKeepTheirCommasAndAreNotSentWithADoubleQuote) {
  Strings::Assign(series->Label, "S1, ramp");
  Strings::Assign(series->Comment, "first, then second");
  Strings::Assign(Seq(2)->EntryName, "B, fast");
  pooltest::DisposePool();
  pooltest::BuildPool({"P1", "P,2"});
  EXPECT_EQ(Ask("GetLabel 1,1,1,1,2"), Expected("{R}GetLabel  \"S1, ramp\""));
  EXPECT_EQ(Ask("GetComment 1,1,1,1,2"), Expected("{R}GetComment  \"first, then second\""));
  EXPECT_EQ(Ask("ListSequences"), Expected("{R}ListSequences  \"A\",\"B, fast\",\"C\""));
  EXPECT_EQ(Ask("ListProtocols"), Expected("{R}ListProtocols  \"P1\",\"P,2\""));
  Strings::Assign(Setup::Settings.PgfFile, "/pools/a,b.pgf");
  EXPECT_EQ(Ask("GetParameters PgfFile"), Expected("{R}GetParameters \"/pools/a,b.pgf\""));
  // Read back by our own reader of a partner's line: one value per text.
  ASSERT_TRUE(BatchComm::SetLine("X \"A\",\"B, fast\",\"C\""));
  for (const char* name : {"A", "B, fast", "C"}) {
    char text[64] = {};
    int32_t n = 0;
    ASSERT_TRUE(BatchComm::GetNextString(text, sizeof text, n));
    EXPECT_STREQ(text, name);
  }

  Strings::Assign(series->Label, "S1 \"ramp\", x");
  Strings::Assign(series->Comment, "say \"a\"");
  Strings::Assign(Seq(2)->EntryName, "B\"");
  pooltest::DisposePool();
  pooltest::BuildPool({"P1", "P\"2"});
  Strings::Assign(Setup::Settings.PgfFile, "/pools/a\",b.pgf");
  Strings::Assign(Setup::Settings.BatchCommPath, "/batch/\"x\"");
  ExpectUnchanged({
      {"GetParameters PgfFile", "error_range"},
      {"GetSettings", "error_range: {R}GetSettings  a double quote in a text cannot be sent: \"GetSettings\""},
      {"GetLabel 1,1,1,1,2", "error_range: {R}GetLabel  a double quote in a text cannot be sent: \"GetLabel \""},
      {"GetComment 1,1,1,1,2",
       "error_range: {R}GetComment  a double quote in a text cannot be sent: \"GetComment \""},
      {"ListSequences", "error_range: {R}ListSequences  a double quote in a text cannot be sent: \"ListSequences\""},
      {"ListProtocols", "error_range: {R}ListProtocols  a double quote in a text cannot be sent: \"ListProtocols\""},
  });
}

TEST_P(RemoteProcsTest, SetTargetSelectsShowsAndAnalyses) {
  // The fixture's traces hold no samples (no points): they load as nothing.
  // Switched off by the partner, a shown sweep sends no result line.
  EXPECT_EQ(Ask("SendOfflineAnalysis off"), "(none)");
  const int32_t before = OfflineAnalyses();
  EXPECT_EQ(Ask("SetTarget 1,1,1,1,3,TRUE,TRUE"), Expected("{R}SetTarget  Done"));
  EXPECT_EQ(OfflineAnalyses(), before);
  EXPECT_EQ(Ask("SendOfflineAnalysis All"), "(none)");
  const int32_t analysed = OfflineAnalyses();
  EXPECT_EQ(Ask("SetTarget 1,1,1,1,2,FALSE,TRUE"), Expected("{R}SetTarget  Done"));
  EXPECT_EQ(StimBase::State.DataFile.Target, series);
  EXPECT_EQ(Ask("SetTarget 1,1,2,2,4,true,TRUE"), Expected("{R}SetTarget  Done"));
  EXPECT_EQ(StimBase::State.DataFile.Target, traces[1][1]);
  EXPECT_EQ(OfflineAnalyses(), analysed + 1);
  // A sweep: the display route analyses it as it shows it.
  EXPECT_EQ(Ask("SetTarget 1,1,1,1,3,TRUE,TRUE"), Expected("{R}SetTarget  Done"));
  EXPECT_EQ(OfflineAnalyses(), analysed + 2);
}

TEST_P(RemoteProcsTest, ShownTargetsReachThePartnerOnlyWhenSynchronised) {
  TvnComm::Close();
  RemoteTest::PollingLink link(1, 1);
  Setup::Settings.BatchCommSync = false;
  TvnCommProcs::NotifyExternal();
  EXPECT_TRUE(link.Pending(0).empty());
  Setup::Settings.BatchCommSync = true;
  TvnCommProcs::NotifyExternal();
  EXPECT_EQ(link.Pending(0), std::vector<std::string>{"TargetSelected  1,1,2,1,3"});
  FileIO::CloseFiles(false);
  const size_t pending = link.Pending(0).size();  // the closed file is announced
  TvnCommProcs::NotifyExternal();
  EXPECT_EQ(link.Pending(0).size(), pending);
}

// ---- markers ----

TEST_P(RemoteProcsTest, MarkersAreAddedAndRead) {
  EXPECT_EQ(Ask("GetMarker 0"), Expected("{R}GetMarker  0"));
  const double now = RealTime::GetTime();
  EXPECT_EQ(Ask("SetMarkerGeneral 0,3,Wash in"), Expected("{R}SetMarkerGeneral  Done"));
  EXPECT_EQ(Ask("SetMarkerGeneral \"2026/03/04 10:00:00.000\",1,\"drug on\""), Expected("{R}SetMarkerGeneral  Done"));
  EXPECT_EQ(Ask("SetMarkerGeneral 12:30:00,0,noon"), Expected("{R}SetMarkerGeneral  Done"));
  EXPECT_EQ(Ask("SetMarkerGeneral \"\",128,late"), Expected("{R}SetMarkerGeneral  Done"));
  ASSERT_EQ(MarkerProcs::GetEntries(), 4);
  struct Expect {
    double time;
    int32_t value;
    const char* text;
  } expected[] = {{RealTime::FromDate("2026/03/04 10:00:00.000"), 1, "drug on"},
                  {RealTime::FromTime("12:30:00"), 0, "noon"},
                  {now, 3, "Wash"},
                  {now, 128, "late"}};
  // Sorted by time; the two markers at the current time keep their order
  // unless the day passed noon in between.
  for (const Expect& e : expected) {
    bool found = false;
    for (int32_t i = 0; i < 4; ++i) {
      double time = 0.0;
      int32_t value = 0;
      uint8_t kind = 9;
      char text[80] = {};
      ASSERT_TRUE(MarkerProcs::GetMarkerInfo(i, time, value, kind, text));
      if (std::string(text) == e.text) {
        found = true;
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(value, e.value);
        EXPECT_NEAR(time, e.time, 5.0) << e.text;
      }
    }
    EXPECT_TRUE(found) << e.text;
  }
  char first[80] = {};
  ASSERT_TRUE(MarkerProcs::GetMarkerText(0, first));
  EXPECT_EQ(Ask("GetMarker 1"), Expected(std::string("{R}GetMarker  \"") + first + "\""));
  EXPECT_EQ(Ask("GetMarker 0"), Expected("{R}GetMarker  4"));
  ExpectUnchanged({
      {"GetMarker 5", "{R}GetMarker  not found"},
      {"GetMarker -1", "error_syntax: {R}GetMarker  : \"GetMarker \""},
      {"GetMarker x", "error_syntax: {R}GetMarker  : \"GetMarker \""},
      {"SetMarkerGeneral 12:30,0,x", "error_syntax: {R}SetMarkerGeneral  : \"SetMarkerGeneral \""},
      {"SetMarkerGeneral 1,0,x", "error_syntax: {R}SetMarkerGeneral  : \"SetMarkerGeneral \""},
      {"SetMarkerGeneral 0,129,x", "error_syntax: {R}SetMarkerGeneral  : \"SetMarkerGeneral \""},
      {"SetMarkerGeneral 0,-1,x", "error_syntax: {R}SetMarkerGeneral  : \"SetMarkerGeneral \""},
      {"SetMarkerGeneral 0,1", "error_syntax: {R}SetMarkerGeneral  : \"SetMarkerGeneral \""},
      {"SetMarkerGeneral 0,one,x", "error_syntax: {R}SetMarkerGeneral  : \"SetMarkerGeneral \""},
  });
}

TEST_P(RemoteProcsTest, RefusedMarkersAnswerTheMarkerModulesReason) {
  StimBase::State.DataFile.Writable = false;
  ExpectUnchanged({{"SetMarkerGeneral 0,1,x",
                    "{R}SetMarkerGeneral  failed: Markers: adding failed, file is read-only"}});
  StimBase::State.DataFile.Writable = true;
}

TEST_P(RemoteProcsTest, SolutionIndicesGoToTheSettingsWithoutProbeSelector) {
  auto& s = Setup::Settings;
  s.Probes = 0;
  for (int i = 0; i < 8; ++i) s.IntSols[i] = s.ExtSols[i] = -1;
  EXPECT_EQ(Ask("SetMarkerSolutionIndex 0,0,4,INTERNAL,all"), Expected("{R}SetMarkerSolutionIndex  Done"));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.IntSols[i], 4) << i;
  EXPECT_EQ(Ask("SetMarkerSolutionIndex 0,3,-5,external,three"), Expected("{R}SetMarkerSolutionIndex  Done"));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.ExtSols[i], i == 2 ? -5 : -1) << i;
  ASSERT_EQ(MarkerProcs::GetEntries(), 2);
  double time = 0.0;
  int32_t value = 0;
  uint8_t kind = 0;
  char text[80] = {};
  ASSERT_TRUE(MarkerProcs::GetMarkerInfo(1, time, value, kind, text));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(value, 3);
  EXPECT_STREQ(text, "three");
  ExpectUnchanged({
      {"SetMarkerSolutionIndex 0,9,4,INTERNAL,x", "error_range: {R}SetMarkerSolutionIndex  : \"SetMarkerSolutionIndex \""},
      {"SetMarkerSolutionIndex 0,1,4,inside,x", "error_syntax: {R}SetMarkerSolutionIndex  : \"SetMarkerSolutionIndex \""},
      {"SetMarkerSolutionIndex 12:3,1,4,INTERNAL,x", "error_syntax: {R}SetMarkerSolutionIndex  : \"SetMarkerSolutionIndex \""},
      {"SetMarkerSolutionIndex 0,1,x,INTERNAL,x", "error_syntax: {R}SetMarkerSolutionIndex  : \"SetMarkerSolutionIndex \""},
      {"SetMarkerSolutionIndex 0,1,4,INTERNAL", "error_syntax: {R}SetMarkerSolutionIndex  : \"SetMarkerSolutionIndex \""},
      {"SetMarkerSolutionIndex 0,1,-2147483648,INTERNAL,x", "error_syntax: {R}SetMarkerSolutionIndex  : \"SetMarkerSolutionIndex \""},
  });
  // A refused marker keeps the solution that was set before it.
  StimBase::State.DataFile.Writable = false;
  EXPECT_EQ(Ask("SetMarkerSolutionIndex 0,2,7,INTERNAL,x"),
            Expected("{R}SetMarkerSolutionIndex  failed: Markers: adding failed, file is read-only"));
  EXPECT_EQ(s.IntSols[1], 7);
  StimBase::State.DataFile.Writable = true;
}

TEST_P(RemoteProcsTest, SolutionsGoToTheProbeSelector) {
  auto& s = Setup::Settings;
  s.Probes = 2;
  EXPECT_EQ(Ask("SetMarkerSolutionIndex 0,9,4,Internal,x"), Expected("{R}SetMarkerSolutionIndex  Done"));
  EXPECT_EQ(Ask("SetMarkerSolutionValue 0,2,KCl,1.5,EXTERNAL,\"KCl up\""), Expected("{R}SetMarkerSolutionValue  Done"));
  EXPECT_EQ(ProbeSelector::ProbeIntSolIndex[8], 4);
  EXPECT_EQ(ProbeSelector::ProbeExtSolValue[1], 1.5);
  EXPECT_STREQ(ProbeSelector::ProbeExtSolName[1], "KCl");
  EXPECT_EQ(s.IntSols[8 - 1], 0);  // the probes', not the configuration's
  ASSERT_EQ(MarkerProcs::GetEntries(), 2);
  double time = 0.0;
  int32_t value = 0;
  uint8_t kind = 0;
  char text[80] = {};
  ASSERT_TRUE(MarkerProcs::GetMarkerInfo(1, time, value, kind, text));
  EXPECT_EQ(kind, 2);
  EXPECT_STREQ(text, "KCl up");
  // An experiment that keeps its own solution tree refuses bare values.
  void* const solRoot = StimBase::State.DataFile.SolRoot;
  int tree = 0;
  StimBase::State.DataFile.SolRoot = &tree;
  ExpectUnchanged({
      {"SetMarkerSolutionValue 0,2,KCl,1.5,INTERNAL,x", "{R}SetMarkerSolutionValue  failed: Solution-Value not allowed when Solution-Base is open"},
      {"SetMarkerSolutionValue 0,2,KCl,high,INTERNAL,x", "error_syntax: {R}SetMarkerSolutionValue  : \"SetMarkerSolutionValue \""},
      {"SetMarkerSolutionValue 0,2,KCl,1.5,x,x", "error_syntax: {R}SetMarkerSolutionValue  : \"SetMarkerSolutionValue \""},
      {"SetMarkerSolutionValue 0,2,KCl", "error_syntax: {R}SetMarkerSolutionValue  : \"SetMarkerSolutionValue \""},
  });
  StimBase::State.DataFile.SolRoot = solRoot;
  EXPECT_TRUE(std::isnan(ProbeSelector::ProbeIntSolValue[1]));
}

TEST_P(RemoteProcsTest, MarkerListsGoToTheNotebookOnly) {
  ASSERT_EQ(Ask("SetMarkerGeneral 0,1,listed"), Expected("{R}SetMarkerGeneral  Done"));
  NotebookCapture::ClearLines();
  EXPECT_EQ(Exchange({"ListMarkers", "ListEvents"}), std::vector<std::string>{});
  EXPECT_TRUE(RemoteTest::NotebookHas("listed"));
}

// ---- protocols, sequences and the program ----

TEST_P(RemoteProcsTest, PoolsAreListedAndSequencesSelected) {
  EXPECT_EQ(Ask("ListSequences"), Expected("{R}ListSequences  \"A\",\"B\",\"C\""));
  EXPECT_EQ(Ask("ListProtocols"), Expected("{R}ListProtocols  \"P1\",\"P2\""));
  EXPECT_EQ(Ask("SelectSequence C"), Expected("{R}SelectSequence  Done"));
  EXPECT_EQ(PoolNames(), "ABC/C");
  EXPECT_EQ(Ask("SelectSequence \"A\""), Expected("{R}SelectSequence  Done"));
  EXPECT_EQ(PoolNames(), "ABC/A");
  ExpectUnchanged({
      {"SelectSequence D", "{R}SelectSequence  not_found"},
      {"SelectSequence \"\"", "error_syntax: {R}SelectSequence  : \"SelectSequence \""},
      {"ExecuteSequence \"\"", "error_syntax: {R}ExecuteSequence  : \"ExecuteSequence \""},
      {"ExecuteSequence D", "{R}ExecuteSequence  not_found"},
      {"ExecuteProtocol P9", "{R}ExecuteProtocol  not_found"},
      {"ExecuteProtocol", "error_not_found: \"ExecuteProtocol\""},
      {"DeleteSequence D", "{R}DeleteSequence  not_found"},
      {"DeleteSequence \"\"", "error_syntax: {R}DeleteSequence  : \"DeleteSequence \""},
      {"HardwareAccess release", "{R}HardwareAccess  not_found"},
      {"SetDovurMode PULSE", "error_syntax: {R}SetDovurMode  : \"SetDovurMode \""},
      {"SetDovurMode \"\"", "error_syntax: {R}SetDovurMode  : \"SetDovurMode \""},
  });
  pooltest::DisposePool();
  EXPECT_EQ(Ask("ListProtocols"), Expected("{R}ListProtocols  "));
}

TEST_P(RemoteProcsTest, ABusyProgramRefusesWithAWord) {
  struct Busy {
    bool acquiring, executing;
    const char* word;
  } busy[] = {{true, false, "status_acquiring"}, {false, true, "status_executing"}, {true, true, "status_acquiring"}};
  for (const Busy& b : busy) {
    StimBase::State.Acquiring = b.acquiring;
    StimBase::State.ProtocolRunning = b.executing;
    const std::string word = b.word;
    ExpectUnchanged({
        {"ExecuteProtocol P1", ("{R}ExecuteProtocol  " + word).c_str()},
        {"ExecuteSequence A", ("{R}ExecuteSequence  " + word).c_str()},
        {"SelectSequence A", ("{R}SelectSequence  " + word).c_str()},
        {"DeleteSequence A", ("{R}DeleteSequence  " + word).c_str()},
        {"HardwareAccess OPEN", ("{R}HardwareAccess  " + word).c_str()},
    });
  }
  // A pending start by the imaging application is not refused as busy.
  StimBase::State.ProtocolRunning = false;
  StimRun::AqDescr.ProtocolState = 1;
  EXPECT_EQ(Ask("ExecuteSequence D"), Expected("{R}ExecuteSequence  not_found"));
  StimRun::AqDescr.ProtocolState = 0;
  StimBase::State.Acquiring = false;
}

TEST_P(RemoteProcsTest, DeletingKeepsTheWindowsOnARemainingSequence) {
  StimGen::LastGeneratedSeq = Seq(2);
  EXPECT_EQ(Ask("DeleteSequence B"), Expected("{R}DeleteSequence  Done"));
  EXPECT_EQ(PoolNames(), "AC/C");
  EXPECT_EQ(StimGen::LastGeneratedSeq, nullptr);
  EXPECT_EQ(Ask("DeleteSequence A"), Expected("{R}DeleteSequence  Done"));  // before the current one
  EXPECT_EQ(PoolNames(), "C/C");
  ExpectUnchanged({{"DeleteSequence C", "{R}DeleteSequence  last_entry"}});
  // The last sequence of the pool current: its neighbour before it follows.
  ASSERT_NE(PgfPool::GenDefStimulus(PgfBase::PgfPoolTree, PgfBase::PgfPoolRoot, "D"), nullptr);
  EXPECT_EQ(Ask("SelectSequence D"), Expected("{R}SelectSequence  Done"));
  EXPECT_EQ(Ask("DeleteSequence D"), Expected("{R}DeleteSequence  Done"));
  EXPECT_EQ(PoolNames(), "C/C");
}

TEST_P(RemoteProcsTest, SequencesAndProtocolsAreStarted) {
  // The amplifier-only edition acquires nothing: the start still succeeds,
  // and the protocol start refuses.
  StimBase::AmplOnly = true;
  EXPECT_EQ(Ask("ExecuteSequence C"), Expected("{R}ExecuteSequence  Done"));
  EXPECT_EQ(PoolNames(), "ABC/C");
  EXPECT_EQ(Ask("ExecuteProtocol P2"), Expected("{R}ExecuteProtocol  failed"));
  StimBase::AmplOnly = false;
}

// ---- sequence building ----

class SetPgfTest : public RemoteProcsTest {
 protected:
  // A gets four channels, its first one five segments; B and C keep one
  // channel of three segments.
  void SetUp() override {
    RemoteProcsTest::SetUp();
    StimulationRecord* a = Seq(1);
    for (int i = 0; i < 3; ++i) {
      auto* c = static_cast<ChannelRecord*>(Tree::Create(PgfBase::PgfPoolTree, a));
      ASSERT_NE(c, nullptr);
      PgfPool::FillDefaultChannel(c);
      c->AdcChannel = static_cast<int16_t>(i + 4);
      c->DacChannel = static_cast<int16_t>(i + 1);
      auto* g = static_cast<StimSegmentRecord*>(Tree::Create(PgfBase::PgfPoolTree, c));
      ASSERT_NE(g, nullptr);
      PgfPool::FillDefaultStimSegment(a, g);
    }
    ChannelRecord* first = Chan(a, 1);
    for (int i = 0; i < 2; ++i) {
      auto* g = static_cast<StimSegmentRecord*>(Tree::Create(PgfBase::PgfPoolTree, first));
      ASSERT_NE(g, nullptr);
      PgfPool::FillDefaultStimSegment(a, g);
    }
    Chan(Seq(2), 1)->Holding = 0.02;
    Chan(Seq(3), 1)->Holding = -0.03;
  }
  static ChannelRecord* Chan(StimulationRecord* s, int32_t n) { return static_cast<ChannelRecord*>(Tree::Get(s, n)); }
};

INSTANTIATE_TEST_SUITE_P(Links, SetPgfTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Polling" : "Plain"; });

TEST_P(SetPgfTest, ChannelsAreRebuiltFromTheClauses) {
  ASSERT_EQ(Tree::Entries(Seq(1)), 4);
  ASSERT_EQ(Tree::Entries(Chan(Seq(1), 1)), 5);
  EXPECT_EQ(Ask("SetPGF TARGET=A SOURCE=B CHANNEL=1 DAC=1 ADC=2 SOURCE=C CHANNEL=1 DAC=2 ADC=3"), "(none)") << CheckStim::ErrorMessage;
  StimulationRecord* a = Seq(1);
  ASSERT_EQ(Tree::Entries(a), 2);
  struct Want {
    int32_t link, adc, dac;
    double holding;
  } want[] = {{1, 2, 1, 0.02}, {2, 3, 2, -0.03}};
  for (int i = 0; i < 2; ++i) {
    const ChannelRecord* c = Chan(a, i + 1);
    EXPECT_EQ(c->LinkedChannel, want[i].link);
    EXPECT_EQ(c->AdcChannel, want[i].adc);
    EXPECT_EQ(c->DacChannel, want[i].dac);
    EXPECT_DOUBLE_EQ(c->Holding, want[i].holding);
    EXPECT_EQ(Tree::Entries(c), 3) << i;
  }
  EXPECT_TRUE(StimBase::State.PoolModified);
  // Lower-case clause words, and the target as its own source: each clause
  // reads the channel as the clauses before it left it.
  EXPECT_EQ(Ask("setpgf target=A source=A channel=2 dac=0 adc=5, source=A channel=1 dac=1 adc=6"), "error_not_found: \"setpgf \"");
  EXPECT_EQ(Ask("SetPGF target=A source=A channel=2 dac=2 adc=5, source=A channel=1 dac=1 adc=6"), "(none)");
  EXPECT_DOUBLE_EQ(Chan(a, 1)->Holding, -0.03);
  EXPECT_DOUBLE_EQ(Chan(a, 2)->Holding, -0.03);
  EXPECT_EQ(Chan(a, 2)->AdcChannel, 6);
  EXPECT_EQ(Chan(a, 2)->LinkedChannel, 2);
  // A result that the validator refuses stays, answered "invalid".
  Chan(Seq(2), 1)->Holding = 100.0;
  StimBase::State.PoolModified = false;
  EXPECT_EQ(Ask("SetPGF TARGET=A SOURCE=B CHANNEL=1 DAC=1 ADC=0"), Expected("{R}SetPGF  invalid"));
  EXPECT_EQ(Tree::Entries(a), 1);
  EXPECT_DOUBLE_EQ(Chan(a, 1)->Holding, 100.0);
  EXPECT_FALSE(StimBase::State.PoolModified);
}

TEST_P(SetPgfTest, ABadFirstClauseLeavesTheTargetAsItWas) {
  ExpectUnchanged({
      {"SetPGF TARGET=Z SOURCE=B CHANNEL=1 DAC=1 ADC=2", "{R}SetPGF  target not found"},
      {"SetPGF TARGET=A SOURCE=Z CHANNEL=1 DAC=1 ADC=2", "{R}SetPGF  source not found"},
      {"SetPGF TARGET=A SOURCE=B CHANNEL=2 DAC=1 ADC=2", "{R}SetPGF  channel not found"},
      {"SetPGF TARGET=A SOURCE=B CHANNEL=0 DAC=1 ADC=2", "error_range: \"SetPGF \""},
      {"SetPGF TARGET=A SOURCE=B CHANNEL=1 DAC=1 ADC=-2", "error_range: \"SetPGF \""},
      {"SetPGF TARGET=A SOURCE=B CHANNEL=1 DAC=x ADC=2", "error_syntax: \"SetPGF \""},
      {"SetPGF TARGET=A SOURCE=B CHANNEL=1 ADC=2 DAC=1", "error_syntax: \"SetPGF \""},
      {"SetPGF TARGET=A", "error_syntax: \"SetPGF \""},
      {"SetPGF SOURCE=B CHANNEL=1 DAC=1 ADC=2", "error_syntax: \"SetPGF \""},
      {"SetPGF TARGET=", "error_syntax: \"SetPGF \""},
  });
}

// A clause that fails ends the command: the clauses before it stay copied
// and validated, the target's later channels stay as they were, and the
// answer says how many clauses took effect.
TEST_P(SetPgfTest, AFailingClauseKeepsTheClausesBeforeIt) {
  const std::string first = "SetPGF TARGET=A SOURCE=B CHANNEL=1 DAC=0 ADC=1";
  const struct {
    std::string rest, answer;
  } cases[] = {
      {" SOURCE=Z CHANNEL=1 DAC=0 ADC=0", "{R}SetPGF  source not found, clauses applied: 1"},
      {" SOURCE=C CHANNEL=2 DAC=0 ADC=0", "{R}SetPGF  channel not found, clauses applied: 1"},
      {" SOURCE=C CHANNEL=1 DAC=x ADC=0", "error_syntax: {R}SetPGF  clauses applied: 1: \"SetPGF \""},
      {" SOURCE=C CHANNEL=1 DAC=0", "error_syntax: {R}SetPGF  clauses applied: 1: \"SetPGF \""},
      {" SOURCE=C CHANNEL=0 DAC=0 ADC=0", "error_range: {R}SetPGF  clauses applied: 1: \"SetPGF \""},
      // Both clauses took effect; the word behind them is no clause.
      {" SOURCE=C CHANNEL=1 DAC=1 ADC=2 Z", "error_syntax: {R}SetPGF  clauses applied: 2: \"SetPGF \""},
      // A word after the last clause that cannot be read whole is no end
      // of the line.
      {" \"junk", "error_syntax: {R}SetPGF  clauses applied: 1: \"SetPGF \""},
      {" \"", "error_syntax: {R}SetPGF  clauses applied: 1: \"SetPGF \""},
      {" " + std::string(130, 'S'), "error_syntax: {R}SetPGF  clauses applied: 1: \"SetPGF \""},
      {",, SOURCE=C CHANNEL=1 DAC=2 ADC=3", "error_syntax: {R}SetPGF  clauses applied: 1: \"SetPGF \""},
  };
  StimulationRecord* a = Seq(1);
  ASSERT_EQ(Tree::Entries(a), 4);
  const double fourth = Chan(a, 4)->Holding;
  for (const auto& c : cases) {
    ChannelRecord* channel = Chan(a, 1);
    channel->Holding = 0.07;
    channel->LinkedChannel = 0;
    channel->AdcChannel = 7;
    channel->DacChannel = 3;
    StimBase::State.PoolModified = false;
    EXPECT_EQ(Ask(first + c.rest), Expected(c.answer)) << c.rest.substr(0, 40) << ": " << CheckStim::ErrorMessage;
    ASSERT_EQ(Tree::Entries(a), 4) << c.rest.substr(0, 40);
    EXPECT_DOUBLE_EQ(channel->Holding, 0.02) << c.rest.substr(0, 40);
    EXPECT_EQ(channel->LinkedChannel, 1) << c.rest.substr(0, 40);
    EXPECT_EQ(channel->AdcChannel, 1) << c.rest.substr(0, 40);
    EXPECT_EQ(channel->DacChannel, 0) << c.rest.substr(0, 40);
    EXPECT_EQ(Tree::Entries(channel), 3) << c.rest.substr(0, 40);
    EXPECT_DOUBLE_EQ(Chan(a, 4)->Holding, fourth) << c.rest.substr(0, 40);
    EXPECT_TRUE(StimBase::State.PoolModified) << c.rest.substr(0, 40);
  }
}

// ---- template blocks ----

// The characters of a block answer in the other byte order.
std::string OtherByteOrder(const std::string& characters, int32_t level) {
  std::vector<char> bytes(characters.begin(), characters.end());
  bytes.resize(2 * bytes.size() + 16, 0);
  BatchComm::BinhexToChar(bytes.data(), static_cast<int32_t>(characters.size()));
  EXPECT_TRUE(StimFile::SwapImage(bytes.data(), level));
  char text[BatchComm::TextCapacity] = {};
  EXPECT_TRUE(BatchComm::CharToBinhex(bytes.data(), text, static_cast<int32_t>(characters.size() / 2)));
  return text;
}

TEST_P(SetPgfTest, BlocksGoOutAndComeBackInEitherByteOrder) {
  const char native = SysLib::IsLittleEndian() ? '1' : '0';
  struct Target {
    const char* where;
    int32_t level, count;
  } targets[] = {{"1,1,1,1", 1, 496}, {"1,2,1,2", 2, 800}, {"1,1,4,3", 3, 160}, {"1,1,7,1", 1, 496}};
  for (const Target& t : targets) {
    Seq(1)->Checking = false;
    const std::string head = Expected("{R}GetSeqBlock  ");
    const std::string answer = Ask(std::string("GetSeqBlock ") + t.where);
    ASSERT_EQ(answer.substr(0, head.size()), head) << answer;
    const std::string rest = answer.substr(head.size());
    const std::string prefix = std::string(" ") + native + ", " + std::to_string(t.count) + ",";
    ASSERT_EQ(rest.substr(0, prefix.size()), prefix) << t.where;
    const std::string characters = rest.substr(prefix.size());
    EXPECT_EQ(characters.size(), static_cast<size_t>(t.count)) << t.where;
    const std::string set = std::string("SetSeqBlock ") + t.where + ",";
    const std::string done = Expected("{R}SetSeqBlock  " + std::to_string(t.level) + ", Done");
    ExpectUnchanged({{(set + rest).c_str(), done.c_str()}});
    const std::string swapped = std::string(native == '1' ? "0" : "1") + "," + std::to_string(t.count) + "," +
                                OtherByteOrder(characters, t.level);
    ExpectUnchanged({{(set + swapped).c_str(), done.c_str()}});
  }
}

TEST_P(SetPgfTest, ABlockReplacesItsRecordAndTheSequenceMustPassAgain) {
  Chan(Seq(2), 1)->Holding = 0.015;
  const std::string head = Expected("{R}GetSeqBlock  ");
  const std::string rest = Ask("GetSeqBlock 2,1,1,2").substr(head.size());
  Seq(1)->Checking = true;
  EXPECT_EQ(Ask("SetSeqBlock 1,3,1,2," + rest), Expected("{R}SetSeqBlock  2, Done"));
  EXPECT_DOUBLE_EQ(Chan(Seq(1), 3)->Holding, 0.015);
  EXPECT_EQ(Tree::Entries(Chan(Seq(1), 3)), 1);  // the channel's segments stay
  EXPECT_FALSE(Seq(1)->Checking);
}

TEST_P(SetPgfTest, BadBlocksChangeNothing) {
  const std::string head = Expected("{R}GetSeqBlock  ");
  const std::string answer = Ask("GetSeqBlock 1,1,1,3");
  const std::string characters = answer.substr(answer.find(", 160,") + 6);
  ASSERT_EQ(characters.size(), 160u);
  const std::string c159 = characters.substr(0, 159), c158 = characters.substr(0, 158);
  ExpectUnchanged({
      {"GetSeqBlock 1,1,1,0", "error_range: {R}GetSeqBlock  : \"GetSeqBlock \""},
      {"GetSeqBlock 1,1,1,4", "error_range: {R}GetSeqBlock  : \"GetSeqBlock \""},
      {"GetSeqBlock 1,1,9,3", "error_range: {R}GetSeqBlock  : \"GetSeqBlock \""},
      {"GetSeqBlock 4,1,1,1", "error_range: {R}GetSeqBlock  : \"GetSeqBlock \""},
      {"GetSeqBlock 1,1,1", "error_syntax: {R}GetSeqBlock  : \"GetSeqBlock \""},
      {"SetSeqBlock 1,1,1,3,1,160,", "{R}SetSeqBlock  "},
      {("SetSeqBlock 1,1,1,3,1,160," + c159).c_str(), "error_range: {R}SetSeqBlock  : \"SetSeqBlock \""},
      {("SetSeqBlock 1,1,1,3,1,158," + c158).c_str(), "error_range: {R}SetSeqBlock  : \"SetSeqBlock \""},
      {("SetSeqBlock 1,1,1,3,1,160, " + characters).c_str(), "error_range: {R}SetSeqBlock  : \"SetSeqBlock \""},
      {("SetSeqBlock 1,1,1,2,1,160," + characters).c_str(), "error_range: {R}SetSeqBlock  : \"SetSeqBlock \""},
      {("SetSeqBlock 1,1,1,3,2,160," + characters).c_str(), "error_range: {R}SetSeqBlock  : \"SetSeqBlock \""},
      {("SetSeqBlock 1,1,1,3,1,10240," + characters).c_str(), "error_range: {R}SetSeqBlock  : \"SetSeqBlock \""},
      {("SetSeqBlock 1,1,1,3,1,x," + characters).c_str(), "error_syntax: {R}SetSeqBlock  : \"SetSeqBlock \""},
      {("SetSeqBlock 1,1,1,0,1,160," + characters).c_str(), "error_range: {R}SetSeqBlock  : \"SetSeqBlock \""},
  });
}

// ---- new sequences and the sequence check ----

TEST_P(SetPgfTest, NewSequencesAreCopiesWithNewTiming) {
  EXPECT_EQ(Ask("NewSequence A,Copy1,0,0,5,3,0.01,0,0.02,-0.08,0.01,0"), Expected("{R}NewSequence  Done"))
      << CheckStim::ErrorMessage;
  ASSERT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), 4);
  StimulationRecord* copy = Seq(4);
  EXPECT_STREQ(copy->EntryName, "Copy1");
  EXPECT_EQ(copy->NumberSweeps, 5);
  EXPECT_EQ(copy->ExtTrigger, 0);
  EXPECT_DOUBLE_EQ(copy->SweepInterval, 0.0);
  ASSERT_EQ(Tree::Entries(copy), 4);
  for (int32_t c = 1; c <= 4; ++c) EXPECT_EQ(Tree::Entries(Chan(copy, c)), 3) << c;
  const double want[3][2] = {{0.01, 0.0}, {0.02, -0.08}, {0.01, 0.0}};
  for (int32_t g = 1; g <= 3; ++g) {
    const auto* segment = static_cast<const StimSegmentRecord*>(Tree::Get(Chan(copy, 1), g));
    EXPECT_DOUBLE_EQ(segment->Duration, want[g - 1][0]);
    EXPECT_DOUBLE_EQ(segment->Voltage, want[g - 1][1]);
  }
  // A channel of one segment repeats it; the source keeps its own.
  const auto* repeated = static_cast<const StimSegmentRecord*>(Tree::Get(Chan(copy, 2), 3));
  const auto* original = static_cast<const StimSegmentRecord*>(Tree::Get(Chan(Seq(1), 2), 1));
  EXPECT_DOUBLE_EQ(repeated->Duration, original->Duration);
  EXPECT_EQ(Tree::Entries(Chan(Seq(1), 1)), 5);

  EXPECT_EQ(Ask("NewSequence B,\"Copy 2\",1m,2,1,2,0.01,0,0.02,-0.08,Tincr:0.005,Vincr:-0.01"),
            Expected("{R}NewSequence  Done"));
  StimulationRecord* second = Seq(5);
  EXPECT_STREQ(second->EntryName, "Copy 2");
  EXPECT_DOUBLE_EQ(second->SweepInterval, 1e-3);
  EXPECT_EQ(second->ExtTrigger, 2);
  const auto* incremented = static_cast<const StimSegmentRecord*>(Tree::Get(Chan(second, 1), 2));
  EXPECT_DOUBLE_EQ(incremented->DeltaTIncrement, 0.005);
  EXPECT_DOUBLE_EQ(incremented->DeltaVIncrement, -0.01);
  EXPECT_TRUE(StimBase::State.PoolModified);
}

TEST_P(SetPgfTest, BadNewSequencesCreateNothing) {
  ExpectUnchanged({
      {"NewSequence A,Copy1,0,4,5,1,0.01,0", "error_range: {R}NewSequence  : \"NewSequence \""},
      {"NewSequence A,Copy1,0,0,0,1,0.01,0", "error_range: {R}NewSequence  : \"NewSequence \""},
      {"NewSequence A,Copy1,-1,0,1,1,0.01,0", "error_range: {R}NewSequence  : \"NewSequence \""},
      {"NewSequence A,Copy1,0,0,1,0", "error_range: {R}NewSequence  : \"NewSequence \""},
      // More segments than any line could give values for.
      {"NewSequence A,Big,0,0,1,2147483647,0.01,0", "error_range: {R}NewSequence  : \"NewSequence \""},
      {"NewSequence A,Big,0,0,1,2561,0.01,0", "error_range: {R}NewSequence  : \"NewSequence \""},
      {"NewSequence A,\"\",0,0,1,1,0.01,0", "error_syntax: {R}NewSequence  : \"NewSequence \""},
      {"NewSequence A", "error_syntax: {R}NewSequence  : \"NewSequence \""},
      {"NewSequence A,\" Copy\",0,0,1,1,0.01,0", "{R}NewSequence  illegal_name"},
      {"NewSequence A,\"Copy \",0,0,1,1,0.01,0", "{R}NewSequence  illegal_name"},
      {"NewSequence Z,Copy1,0,0,1,1,0.01,0", "{R}NewSequence  source_not_found"},
      {"NewSequence A,B,0,0,1,1,0.01,0", "{R}NewSequence  target_exists"},
  });
  // A copy that the validator refuses stays in the pool.
  Chan(Seq(3), 1)->Holding = 100.0;
  EXPECT_EQ(Ask("NewSequence C,Loud,0,0,1,1,0.01,0"), Expected("{R}NewSequence  not_valid"));
  EXPECT_EQ(PoolNames(), "ABCLoud/B");
}

// Values that end early or go wrong are met once the copy exists: it stays
// in the pool with the values read so far, and is checked and answered
// "Done" only when the line merely ran out of pairs.
TEST_P(SetPgfTest, NewSequenceValuesThatEndEarly) {
  const auto* sourceThird = static_cast<const StimSegmentRecord*>(Tree::Get(Chan(Seq(1), 1), 3));
  const double copiedDuration = sourceThird->Duration;
  const double copiedVoltage = sourceThird->Voltage;
  const std::string syntax = "error_syntax: {R}NewSequence  ";
  const std::string range = "error_range: {R}NewSequence  ";
  const std::string tail = ": \"NewSequence \"";
  struct Case {
    std::string line, answer;
    int32_t valuesSet;  // segments of the first channel that got the line's values
  } cases[] = {
      {"NewSequence A,Few,0,0,5,3,0.01,0,0.02,-0.08", syntax + "Done" + tail, 2},
      // A blank before the keyword makes it the next duration.
      {"NewSequence A,Blank,0,0,5,3,0.01,0,0.02,-0.08, Tincr:0.005,0.01,0", syntax + "Done" + tail, 2},
      {"NewSequence A,Negative,0,0,5,3,0.01,0,-0.02,0", range + tail, 1},
      {"NewSequence A,NoVoltage,0,0,5,3,0.01,0,0.02,x", syntax + tail, 1},
      {"NewSequence A,BadIncrement,0,0,5,3,0.01,0,0.02,-0.08,Tincr:x", syntax + tail, 2},
  };
  const double want[2][2] = {{0.01, 0.0}, {0.02, -0.08}};
  int32_t position = Tree::Entries(PgfBase::PgfPoolRoot);
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(c.line), Expected(c.answer)) << c.line << ": " << CheckStim::ErrorMessage;
    ASSERT_EQ(Tree::Entries(PgfBase::PgfPoolRoot), ++position) << c.line;
    StimulationRecord* copy = Seq(position);
    for (int32_t ch = 1; ch <= Tree::Entries(copy); ++ch) EXPECT_EQ(Tree::Entries(Chan(copy, ch)), 3) << c.line;
    for (int32_t g = 1; g <= 3; ++g) {
      const auto* segment = static_cast<const StimSegmentRecord*>(Tree::Get(Chan(copy, 1), g));
      const bool set = g <= c.valuesSet;
      EXPECT_DOUBLE_EQ(segment->Duration, set ? want[g - 1][0] : copiedDuration) << c.line << " " << g;
      EXPECT_DOUBLE_EQ(segment->Voltage, set ? want[g - 1][1] : copiedVoltage) << c.line << " " << g;
    }
  }
  // A copy left behind keeps its name taken until the partner deletes it.
  EXPECT_EQ(Ask("NewSequence A,Negative,0,0,5,1,0.01,0"), Expected("{R}NewSequence  target_exists"));
}

// A name longer than a sequence name holds is refused, not cut to the name
// of another sequence (nor is its rest read as the next argument).
TEST_P(SetPgfTest, OverlongSequenceNamesAreRefusedNotCut) {
  const std::string full(31, 'L');
  ASSERT_EQ(Ask("NewSequence A," + full + ",0,0,1,1,0.01,0"), Expected("{R}NewSequence  Done"));
  ExpectUnchanged({
      {("NewSequence A," + full + "X,0,0,1,1,0.01,0").c_str(), "error_syntax: {R}NewSequence  : \"NewSequence \""},
      {("NewSequence " + full + "X,Other,0,0,1,1,0.01,0").c_str(),
       "error_syntax: {R}NewSequence  : \"NewSequence \""},
      {("CheckSequence " + full + "X").c_str(), "{R}CheckSequence  "},
  });
}

// A name longer than a sequence name holds names no sequence, even when its
// first 31 characters are those of one.
TEST_P(SetPgfTest, OverlongSetPgfNamesFindNoSequence) {
  const std::string full(31, 'L');
  ASSERT_EQ(Ask("NewSequence A," + full + ",0,0,1,1,0.01,0"), Expected("{R}NewSequence  Done"));
  const std::string target = "SetPGF TARGET=" + full + "X SOURCE=B CHANNEL=1 DAC=0 ADC=0";
  const std::string source = "SetPGF TARGET=A SOURCE=" + full + "X CHANNEL=1 DAC=0 ADC=0";
  ExpectUnchanged({
      {target.c_str(), "{R}SetPGF  target not found"},
      {source.c_str(), "{R}SetPGF  source not found"},
  });
}

// Blanks and a comma after the last clause still end the line: the target
// keeps exactly the channels set.
TEST_P(SetPgfTest, BlanksAndACommaAfterTheClausesEndTheLine) {
  EXPECT_EQ(Ask("SetPGF TARGET=A SOURCE=B CHANNEL=1 DAC=1 ADC=2 ,  "), "(none)") << CheckStim::ErrorMessage;
  EXPECT_EQ(Tree::Entries(Seq(1)), 1);
}

TEST_P(SetPgfTest, SequencesAreCheckedAndCorrected) {
  // The first check completes what the pool's default sequence leaves open.
  Ask("CheckSequence B");
  EXPECT_EQ(Ask("CheckSequence B"), Expected("{R}CheckSequence  Passed")) << CheckStim::ErrorMessage;
  EXPECT_TRUE(Seq(2)->Checking);
  // Two durations each 0.4 sample intervals long: their sum is off by one.
  for (int32_t g = 1; g <= 2; ++g)
    static_cast<StimSegmentRecord*>(Tree::Get(Chan(Seq(2), 1), g))->Duration += 0.4 * Seq(2)->SampleInterval;
  EXPECT_EQ(Ask("CheckSequence B"), Expected("{R}CheckSequence  Modified"));
  EXPECT_EQ(Ask("CheckSequence B"), Expected("{R}CheckSequence  Passed"));
  Chan(Seq(3), 1)->Holding = 100.0;
  const std::string answer = Ask("CheckSequence C");
  EXPECT_EQ(answer.rfind(Expected("{R}CheckSequence  error: \"Error in sequence \"C\""), 0), 0u) << answer;
  EXPECT_EQ(answer.back(), '"');
  Chan(Seq(3), 1)->Holding = 0.0;
  ExpectUnchanged({
      {"CheckSequence ", "{R}CheckSequence  "},
      {"CheckSequence \"\"", "error_syntax: {R}CheckSequence  : \"CheckSequence \""},
      {"CheckSequence Z", "error_range: {R}CheckSequence  : \"CheckSequence \""},
  });
}

// A rebuilt sequence whose first channel, the timing of every channel,
// comes to fewer than 2 points (B's three segments each 0.3 sample
// intervals: one point in all) cannot be repaired without a question: the
// command answers "invalid" and the Notebook says why, as for any other
// sequence the validator refuses. Before, it answered nothing, as for a
// sequence that passed, and the sequence stayed in the pool at one point.
TEST_P(SetPgfTest, TooFewPointsForTheOutputAreRefusedAsInvalid) {
  StimulationRecord* b = Seq(2);
  for (int32_t g = 1; g <= Tree::Entries(Chan(b, 1)); ++g)
    static_cast<StimSegmentRecord*>(Tree::Get(Chan(b, 1), g))->Duration = 0.3 * Seq(1)->SampleInterval;
  StimBase::State.PoolModified = false;
  NotebookCapture::ClearLines();
  EXPECT_EQ(Ask("SetPGF TARGET=A SOURCE=B CHANNEL=1 DAC=1 ADC=2"), Expected("{R}SetPGF  invalid"));
  bool told = false;
  for (const auto& l : NotebookCapture::Lines())
    told = told || l.text.find("There must be at least 2 points per DA channel") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_FALSE(StimBase::State.PoolModified);
}

TEST_P(RemoteProcsTest, HardwareDovurModeAndVersion) {
  auto& st = StimBase::State;
  st.HardwareAccess = false;
  EXPECT_EQ(Ask("HardwareAccess open"), Expected("{R}HardwareAccess  Done"));
  EXPECT_TRUE(st.HardwareAccess);
  EXPECT_EQ(Ask("HardwareAccess Close"), Expected("{R}HardwareAccess  Done"));
  EXPECT_FALSE(st.HardwareAccess);
  struct Mode {
    const char* word;
    bool noise;
    int kind;
  } modes[] = {{"noise", true, 0}, {"Single", false, 1}, {"DOUBLE", false, 2}, {"ramp", false, 3}, {"NoPulse", false, 0}};
  for (const Mode& m : modes) {
    EXPECT_EQ(Ask(std::string("SetDovurMode ") + m.word), Expected("{R}SetDovurMode  Done"));
    EXPECT_EQ(AmplSettings::Config.TestNoise, m.noise) << m.word;
    EXPECT_EQ(AmplSettings::Config.TestDovurKind, m.kind) << m.word;
  }
  Strings::Assign(StimBase::TextVersion, "v2.03 test");
  Strings::Assign(MacEnv::Notice, "(c) the authors");
  EXPECT_EQ(Ask("GetVersion"), "Version v2.03 test, (c) the authors");  // no reply prefix
}

TEST_P(RemoteProcsTest, UserActionsAreLockedAndTheMenusComeBack) {
  auto& st = StimBase::State;
  for (int disables : {1, 2}) {
    ModMenus::EnableState = 0;
    for (int i = 0; i < disables; ++i) EXPECT_EQ(Ask("DisableUserActions"), "(none)");
    EXPECT_TRUE(st.UserActionsDisabled);
    EXPECT_TRUE(st.SetupReadOnly);
    EXPECT_EQ(ModMenus::EnableState, 2);
    EXPECT_EQ(Ask("EnableUserActions"), "(none)");
    EXPECT_FALSE(st.UserActionsDisabled);
    EXPECT_EQ(ModMenus::EnableState, 0) << disables;
    EXPECT_FALSE(TvnCommProcs::MenuStateIsValid);
  }
  // An enable without a disable only clears the flag.
  ModMenus::EnableState = 1;
  st.UserActionsDisabled = true;
  EXPECT_EQ(Ask("EnableUserActions"), "(none)");
  EXPECT_FALSE(st.UserActionsDisabled);
  EXPECT_EQ(ModMenus::EnableState, 1);
}

// The lock ends with the unlock: the user opens the Configuration window
// and the settings are saved again (at quit as well).
TEST_P(RemoteProcsTest, UnlockingTheUserActionsUnlocksTheConfiguration) {
  char keptFile[sizeof StimBase::SettingsFile] = {};
  Strings::Assign(keptFile, StimBase::SettingsFile);
  Strings::AssignStd(StimBase::SettingsFile, P("Torvane.set"));
  StimBase::State.SetupReadOnly = false;  // a writable settings file, as the start found it
  ASSERT_TRUE(SetupProcs::StoreSettings(false, false));
  EXPECT_EQ(Ask("DisableUserActions"), "(none)");
  EXPECT_EQ(Ask("EnableUserActions"), "(none)");
  NotebookCapture::ClearLines();
  WindowSwitch::ToSetup();
  EXPECT_FALSE(NotebookHas("Cannot open Configuration Window: Configuration is locked."));
  std::filesystem::remove(P("Torvane.set"));
  EXPECT_TRUE(SetupProcs::StoreSettings(false, false));
  EXPECT_TRUE(std::filesystem::exists(P("Torvane.set")));
  Strings::Assign(StimBase::SettingsFile, keptFile);
}

// ---- the imaging application ----

// A block of 32-bit values as a partner on either byte order sends it:
// "flag,count,characters".
template <typename T>
std::string ValueBlock(const std::vector<T>& values, bool littleEndian) {
  std::vector<T> bytes = values;
  if (littleEndian != SysLib::IsLittleEndian())
    Bytes::SwapByte4Array(bytes.data(), bytes.data(), static_cast<int64_t>(bytes.size()));
  char text[BatchComm::TextCapacity] = {};
  EXPECT_TRUE(BatchComm::CharToBinhex(bytes.data(), text, static_cast<int32_t>(bytes.size() * 4)));
  return std::string(littleEndian ? "1," : "0,") + std::to_string(bytes.size() * 8) + "," + text;
}

// What the imaging commands hand to the photometry module.
std::string ImagingState() {
  PhotometryPgf::ImagingParams p;
  (void)PhotometryPgf::GetImagingParameters(static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, 1)),
                                            false, p);
  std::string s = std::to_string(Photometry::Roi.Received) + "," + std::to_string(Photometry::Roi.Pending) + "|" +
                  std::to_string(Photometry::Params.RoiRange) + "|" +
                  std::to_string(PhotometryPgf::IsOverlapReadout) + "|" + std::to_string(PhotometryPgf::binningCount);
  for (const auto& l : PhotometryPgf::binningLabel) s += "," + std::string(l);
  void* first = PgfBase::PgfPoolRoot != nullptr ? Tree::Get(PgfBase::PgfPoolRoot, 1) : nullptr;
  s += "|" + std::to_string(first != nullptr ? Tree::Entries(first) : -1);
  s += "|" + std::to_string(p.exposure[0]) + "," + std::to_string(p.wavelength[0]) + "," + std::to_string(p.roiCount);
  return s;
}

TEST_P(RemoteProcsTest, ImagingVersionsAreExchanged) {
  auto& s = Setup::Settings;
  Alert::ClearMessages();
  EXPECT_EQ(Ask("ImagingGetVersion"), Expected("{R}ImagingGetVersion  1, 9"));
  // The partner's reply is checked only while imaging is on.
  s.ImagingKind = 0;
  EXPECT_EQ(Ask("Reply_ImagingGetVersion 1,0"), "(none)");
  EXPECT_TRUE(Alert::Messages().empty());
  s.ImagingKind = 1;
  EXPECT_EQ(Ask("Reply_ImagingGetVersion 1,9"), "(none)");
  EXPECT_EQ(Ask("Reply_ImagingGetVersion 2,0"), "(none)");
  EXPECT_EQ(s.ImagingKind, 1);
  EXPECT_EQ(Ask("Reply_ImagingGetVersion 0,12"), "(none)");
  EXPECT_EQ(s.ImagingKind, 0);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Quorlin Version: 0x12 is too old. Required is at least 1x9.");
  EXPECT_EQ(Ask("Reply_ImagingGetVersion 1"),
            Expected("error_syntax: {R}ImagingGetVersion  : \"Reply_ImagingGetVersion \""));
}

// The values of well-formed blocks reach the photometry module (which,
// with imaging off, refuses them with its word); damaged blocks are
// refused by the reader and reach nothing. What the values become is
// tested with the photometry module's imaging tests.
TEST_P(RemoteProcsTest, RoiValueBlocksAreCheckedBeforeTheyArrive) {
  const std::vector<float> values = {1.5f, -2.25f, 3.0f, 4.0e-3f};
  for (bool little : {true, false})
    EXPECT_EQ(Ask("ImagingSetSeriesROI 1,1,0,2,0,4," + ValueBlock(values, little)),
              Expected("{R}ImagingSetSeriesROI  failed (not active)"));
  const std::string block = ValueBlock(values, true);  // "1,32,..."
  const std::string characters = block.substr(block.find(',', 2) + 1);
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"ImagingSetSeriesROI 1,1,0,2,0,4,1,32,", "{R}ImagingSetSeriesROI  "},
      {"ImagingSetSeriesROI 1,1,0,2,0,4,1,32," + characters.substr(0, 31),
       "error_range: {R}ImagingSetSeriesROI  : \"ImagingSetSeriesROI \""},
      {"ImagingSetSeriesROI 1,1,0,2,0,5," + block, "error_range: {R}ImagingSetSeriesROI  : \"ImagingSetSeriesROI \""},
      {"ImagingSetSeriesROI 1,1,0,7,0,4," + block, "error_range: {R}ImagingSetSeriesROI  : \"ImagingSetSeriesROI \""},
      {"ImagingSetSeriesROI 1,1,2,2,0,4," + block, "error_range: {R}ImagingSetSeriesROI  : \"ImagingSetSeriesROI \""},
      {"ImagingSetSeriesROI 1,1,0,2,0,4,2,32," + characters,
       "error_range: {R}ImagingSetSeriesROI  : \"ImagingSetSeriesROI \""},
      {"ImagingSetSeriesROI 1,1,0,2", "error_syntax: {R}ImagingSetSeriesROI  : \"ImagingSetSeriesROI \""},
  };
  ExpectRefused(bad);
}

TEST_P(RemoteProcsTest, HistogramBlocksAreCheckedBeforeTheyArrive) {
  const std::vector<int32_t> counts = {1, 2, 3, -4, 500000, 6};
  for (bool little : {true, false})
    EXPECT_EQ(Ask("ImagingSetHisto 5,6,4,0,2,2,1,3,0.5," + ValueBlock(counts, little)),
              Expected("{R}ImagingSetHisto  failed (not active)"));
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"ImagingSetHisto 5,6,4,0,2,3,1,3,0.5," + ValueBlock(counts, true),
       "error_range: {R}ImagingSetHisto  : \"ImagingSetHisto \""},
      {"ImagingSetHisto 5,6,0,0,2,2,1,3,0.5," + ValueBlock(counts, true),
       "error_range: {R}ImagingSetHisto  : \"ImagingSetHisto \""},
      {"ImagingSetHisto 5,6,4,0,2,2,1,3,x," + ValueBlock(counts, true),
       "error_syntax: {R}ImagingSetHisto  : \"ImagingSetHisto \""},
      {"ImagingSetHisto 5,6,4,0,2,2,1,3,0.5,1,48,", "{R}ImagingSetHisto  "},
  };
  ExpectRefused(bad);
}

TEST_P(RemoteProcsTest, RangeOverlapReadoutAndBinningModes) {
  EXPECT_EQ(Ask("ImagingSetRange 1.5k"), "(none)");
  EXPECT_DOUBLE_EQ(Photometry::Params.RoiRange, 1500.0);
  EXPECT_EQ(Ask("ImagingSetOverlapReadout 1"), Expected("{R}ImagingSetOverlapReadout 1, Done"));
  EXPECT_TRUE(PhotometryPgf::IsOverlapReadout);
  EXPECT_EQ(Ask("ImagingSetOverlapReadout 0"), Expected("{R}ImagingSetOverlapReadout 0, Done"));
  EXPECT_FALSE(PhotometryPgf::IsOverlapReadout);
  EXPECT_EQ(Ask("ImagingUpdateBinningModes 3,1x1,2x2,4x4"), Expected("{R}ImagingUpdateBinningModes 3, Done"));
  EXPECT_EQ(PhotometryPgf::binningCount, 3);
  EXPECT_STREQ(PhotometryPgf::binningLabel[2], "4x4");
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"ImagingSetRange x", "error_syntax: {R}ImagingSetRange  : \"ImagingSetRange \""},
      {"ImagingSetOverlapReadout 2",
       "error_range: {R}ImagingSetOverlapReadout failed: \"ImagingSetOverlapReadout \""},
      {"ImagingUpdateBinningModes 6", "error_range: \"ImagingUpdateBinningModes \""},
      {"ImagingUpdateBinningModes x", "error_syntax: \"ImagingUpdateBinningModes \""},
      // A label longer than a label holds is not cut, nor is its rest taken
      // as the next label; a comma in an unquoted label splits it into one
      // value too many.
      {"ImagingUpdateBinningModes 2,12345678,2x2", "error_syntax: \"ImagingUpdateBinningModes \""},
      {"ImagingUpdateBinningModes 2,2,2,4x4", "error_syntax: \"ImagingUpdateBinningModes \""},
      {"ImagingUpdateBinningModes 2,\"1x1,4x4", "error_syntax: \"ImagingUpdateBinningModes \""},
  };
  ExpectRefused(bad);
  // A label with a comma travels quoted.
  EXPECT_EQ(Ask("ImagingUpdateBinningModes 2,\"2,2\",4x4"), Expected("{R}ImagingUpdateBinningModes 2, Done"));
  EXPECT_STREQ(PhotometryPgf::binningLabel[0], "2,2");
  EXPECT_STREQ(PhotometryPgf::binningLabel[1], "4x4");
  // Labels missing at the line's end keep theirs.
  EXPECT_EQ(Ask("ImagingUpdateBinningModes 3,1x1"), Expected("{R}ImagingUpdateBinningModes 3, Done"));
  EXPECT_STREQ(PhotometryPgf::binningLabel[0], "1x1");
  EXPECT_STREQ(PhotometryPgf::binningLabel[1], "4x4");
}

TEST_P(RemoteProcsTest, ImagingParametersOfSequences) {
  // Imaging with a grating monochromator: camera and wavelength channels.
  Setup::Settings.ImagingKind = 1;
  Photometry::InitParams(Photometry::Params, 1);
  Seq(1)->SampleInterval = 1e-4;
  EXPECT_EQ(Ask("ImagingPrimeSeq A,WL1=340,et1=50m,ROI=4,AL=0,RP=2.6,BIN=1,ROWS=0,CT=0.2"),
            Expected("{R}ImagingPrimeSeq  Done"));
  // One exposure: W2 and W3 rest at 280 nm; the readout of 0.1 s (the
  // start value) and the cycle of 0.2 s come back from the segments.
  EXPECT_EQ(Ask("ImagingGetParams A"),
            Expected("{R}ImagingGetParams  \"A\",3.40000000000E+02,2.80000000000E+02,2.80000000000E+02,"
                     "5.00000000000E-02,0.00000000000E+00,0.00000000000E+00,1.00000000000E-01,"
                     "2.00000000000E-01,0,3,1,0,4"));
  // Channel 1 records; the camera (2) and wavelength (3) channels and two
  // new ones take the four ROIs' wavelength-1 inputs.
  ASSERT_EQ(Tree::Entries(Seq(1)), 5);
  EXPECT_EQ(Tree::Entries(Tree::Get(Seq(1), 2)), 28) << "start segment and three cycles";
  EXPECT_EQ(static_cast<Stim::ChannelRecord*>(Tree::Get(Seq(1), 2))->AdcChannel, 31);
  EXPECT_EQ(static_cast<Stim::ChannelRecord*>(Tree::Get(Seq(1), 5))->AdcChannel, 46);
  // The other parameters stay as the sequence has them; the wavelengths
  // are not written when the line names none.
  EXPECT_EQ(Ask("ImagingPrimeSeq A RANGE=4000 ET1=0.06"), Expected("{R}ImagingPrimeSeq  Done"));
  EXPECT_DOUBLE_EQ(Photometry::Params.RoiRange, 4000.0);
  PhotometryPgf::ImagingParams p;
  ASSERT_TRUE(PhotometryPgf::GetImagingParameters(Seq(1), false, p));
  EXPECT_NEAR(p.exposure[0], 0.06, 1e-12);
  EXPECT_DOUBLE_EQ(p.wavelength[0], 340.0);
  EXPECT_NEAR(p.readout, 0.1, 1e-12);
  EXPECT_EQ(p.roiCount, 4);
  EXPECT_EQ(Ask("ImagingSetSeqROI A,3"), Expected("{R}ImagingSetSeqROI  Done"));
  // A partner's count beyond the six regions a camera channel carries.
  EXPECT_EQ(Ask("ImagingSetSeqROI A,2147483647"), Expected("{R}ImagingSetSeqROI  Done"));
  PhotometryPgf::ImagingParams most;
  ASSERT_TRUE(PhotometryPgf::GetImagingParameters(Seq(1), false, most));
  EXPECT_EQ(most.roiCount, 6);
  EXPECT_EQ(Ask("ImagingSetSeqROI A,3"), Expected("{R}ImagingSetSeqROI  Done"));
  // A third exposure without a second is refused by the builder.
  EXPECT_EQ(Ask("ImagingPrimeSeq A,ET2=0,ET3=0.01"), Expected("{R}ImagingPrimeSeq  failed"));
  EXPECT_EQ(p.roiCount, 4);
  ASSERT_TRUE(PhotometryPgf::GetImagingParameters(Seq(1), false, p));
  EXPECT_EQ(p.roiCount, 3);
  // B has no camera channel.
  EXPECT_EQ(Ask("ImagingSetSeqROI B,3"), Expected("{R}ImagingSetSeqROI  failed"));
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"ImagingPrimeSeq A,ET1=0.2,XX=1", "error_syntax: {R}ImagingPrimeSeq  : \"ImagingPrimeSeq \""},
      {"ImagingPrimeSeq A,WL1=", "error_syntax: {R}ImagingPrimeSeq  : \"ImagingPrimeSeq \""},
      // Cycles are built as segments: a count no user could enter is refused.
      {"ImagingPrimeSeq A,RP=-1", "error_range: {R}ImagingPrimeSeq  : \"ImagingPrimeSeq \""},
      {"ImagingPrimeSeq A,RP=2e9", "error_range: {R}ImagingPrimeSeq  : \"ImagingPrimeSeq \""},
      {"ImagingPrimeSeq A,RP=1000001", "error_range: {R}ImagingPrimeSeq  : \"ImagingPrimeSeq \""},
      {"ImagingPrimeSeq A,WL1=360,WL1=x", "error_syntax: {R}ImagingPrimeSeq  : \"ImagingPrimeSeq \""},
      {"ImagingPrimeSeq \"\"", "error_syntax: {R}ImagingPrimeSeq  : \"ImagingPrimeSeq \""},
      // Only the end of the line ends the pairs: a keyword that cannot be
      // read, or one left out between commas, refuses the line.
      {"ImagingPrimeSeq A,ET1=0.2,\"junk", "error_syntax: {R}ImagingPrimeSeq  : \"ImagingPrimeSeq \""},
      {"ImagingPrimeSeq A,ET1=0.2,\"", "error_syntax: {R}ImagingPrimeSeq  : \"ImagingPrimeSeq \""},
      {"ImagingPrimeSeq A,ET1=0.2," + std::string(300, 'K'), "error_syntax: {R}ImagingPrimeSeq  : \"ImagingPrimeSeq \""},
      {"ImagingPrimeSeq A,ET1=0.2,,ET2=0.1", "error_syntax: {R}ImagingPrimeSeq  : \"ImagingPrimeSeq \""},
      {"ImagingPrimeSeq Nope,ET1=1", "{R}ImagingPrimeSeq  not_found"},
      {"ImagingGetParams Nope", "{R}ImagingGetParams  not_found"},
      {"ImagingGetParams \"\"", "error_syntax: {R}ImagingGetParams  : \"ImagingGetParams \""},
      {"ImagingSetSeqROI A,-1", "error_syntax: {R}ImagingSetSeqROI  : \"ImagingSetSeqROI \""},
      {"ImagingSetSeqROI A", "error_syntax: {R}ImagingSetSeqROI  : \"ImagingSetSeqROI \""},
      {"ImagingSetSeqROI Nope,1", "{R}ImagingSetSeqROI  not_found"},
  };
  ExpectRefused(bad);
  // "RANGE=" acts as soon as it is read: a line refused after it has set
  // the range all the same, and leaves the sequence as it was.
  struct RangeCase {
    const char* line;
    double range;
  };
  for (const RangeCase& c : {RangeCase{"ImagingPrimeSeq A,RANGE=4000,XX=1", 4000.0},
                             RangeCase{"ImagingPrimeSeq A,RANGE=1,WL1=x", 1.0},
                             RangeCase{"ImagingPrimeSeq A RANGE=2k ET1=0.2 RANGE=3k XX=1", 3000.0}}) {
    Photometry::Params.RoiRange = 250.0;
    PhotometryPgf::ImagingParams before, after;
    ASSERT_TRUE(PhotometryPgf::GetImagingParameters(Seq(1), false, before));
    const int32_t channels = Tree::Entries(Seq(1));
    EXPECT_EQ(Ask(c.line), Expected("error_syntax: {R}ImagingPrimeSeq  : \"ImagingPrimeSeq \"")) << c.line;
    EXPECT_DOUBLE_EQ(Photometry::Params.RoiRange, c.range) << c.line;
    ASSERT_TRUE(PhotometryPgf::GetImagingParameters(Seq(1), false, after));
    EXPECT_EQ(after.exposure[0], before.exposure[0]) << c.line;
    EXPECT_EQ(after.wavelength[0], before.wavelength[0]) << c.line;
    EXPECT_EQ(Tree::Entries(Seq(1)), channels) << c.line;
  }
  // Exposure times all 0 remove the imaging channels.
  EXPECT_EQ(Ask("ImagingPrimeSeq A,ET1=0,ET2=0,ET3=0"), Expected("{R}ImagingPrimeSeq  Done"));
  EXPECT_EQ(Tree::Entries(Seq(1)), 1);
  Stim::ChannelRecord* camera = nullptr;
  int32_t position = 0;
  EXPECT_FALSE(PhotometryPgf::GetTargetDASource(Seq(1), CheckStim::kCameraTrigger, camera, position));
}

}  // namespace
