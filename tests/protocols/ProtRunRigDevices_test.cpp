// The protocol events that reach recorded data and the devices around the
// rig, each run by the protocol engine on the simulated rig
// (ProtRunRigFixture.h) as the Protocols menu runs them: the Replay event's
// forms on a recorded series, Launch, the scanning-probe and workstation
// events without their devices, the solution changer on the board's
// loop-back, the amplifier's test dovur, and the documentation camera's
// commands to the imaging peer.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "tests/acquisition/interface/VrlReads.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/Qor9n.h"
#include "amplifier/control/StimSeal.h"
#include "base/IOBase.h"
#include "files/MarkerProcs.h"
#include "lab/solutions/SolChanger.h"
#include "photometry/Photometry.h"
#include "remote/BatchComm.h"
#include "remote/TvnComm.h"
#include "remote/TvnCommIO.h"
#include "sim/imaging/ImagingPeer.h"
#include "tests/protocols/ImagingLinkSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"

namespace {

using namespace rigtest;
using ProtBase::EventRecord;

class ProtRunRigDevices : public ProtRunRigFixture {
 protected:
  // A comment event: its Notebook line shows that the run went past it.
  void Note(const char* mark, uint8_t level = 0) {
    EventRecord* e = Add(ProtBase::Comment);
    e->Level = level;
    Strings::AssignStd(e->Params.Text.Text1, mark);
    ProtASCII::EventToString(*e);
  }
  EventRecord* Leveled(uint8_t kind, uint8_t level) {
    EventRecord* e = Add(kind);
    e->Level = level;
    return e;
  }
  static bool WroteLine(const std::string& text) {
    for (const std::string& line : Written())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // One series of "Step" with `sweeps` sweeps recorded by the engine; its
  // record.
  SeriesRecord* RecordSeries(int32_t sweeps) {
    ClearProtocol();
    step->NumberSweeps = sweeps;
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    EXPECT_TRUE(RunProtocol(10.0)) << Lines();
    return static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  }
};

// A recorded series of three sweeps; each case starts from a sweep selected
// in the Replay tree (and marks set there), runs one Replay event followed
// by IF SelectionFailed and reads the selection and the sweep the
// oscilloscope shows.
TEST_F(ProtRunRigDevices, ReplayFormsSelectOrShowTheRecordedSweeps) {
  ASSERT_TRUE(StartReplayTree());
  SeriesRecord* series = RecordSeries(3);
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 3);
  auto sweep = [&](int32_t n) { return Tree::Get(series, n); };
  struct Case {
    const char* name;
    int32_t from;              // the selected sweep
    std::vector<int32_t> marked;
    uint8_t level, action;
    bool onlyMarked, wipe;
    int32_t selected;          // the sweep selected afterwards, 0: the series, -1: its group
    bool failed;               // IF SelectionFailed holds
    int32_t shown;             // the sweep drawn by the event, 0: none
  };
  const Case cases[] = {
      {"select next sweep", 1, {}, 4, 2, false, false, 2, false, 0},
      {"select present sweep", 2, {}, 4, 1, false, false, 2, false, 0},
      {"select last at the first sweep fails", 1, {}, 4, 0, false, false, 1, true, 0},
      {"select next marked steps over the unmarked", 1, {3}, 4, 2, true, false, 3, false, 0},
      {"select next marked without one fails", 1, {1}, 4, 2, true, false, 1, true, 0},
      {"replay last sweep shows it", 3, {}, 4, 3, false, false, 2, false, 2},
      {"replay present unmarked sweep fails", 2, {1, 3}, 4, 4, true, false, 2, true, 0},
      {"replay next sweep with the oscilloscope wiped", 1, {}, 4, 5, false, true, 2, false, 2},
      {"select present series", 2, {}, 3, 1, false, false, 0, false, 0},
      {"select present group", 2, {}, 2, 1, false, false, -1, false, 0},
      {"select next series fails with one series", 2, {}, 3, 2, false, false, 2, true, 0},
      {"no level selects nothing", 2, {}, 0, 1, false, false, 2, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t n = 1; n <= 3; ++n) Tree::SetMark(sweep(n), false);
    for (int32_t n : c.marked) Tree::SetMark(sweep(n), true);
    TreeProcs::NewSelection(sweep(c.from), false);
    ASSERT_EQ(StimBase::State.DataFile.Target, sweep(c.from));
    Display::Last = {};
    ClearProtocol();
    ProtBase::ReplayParams& r = Add(ProtBase::Replay)->Params.Replay;
    r.ReplayLevel = c.level;
    r.ReplayAction = c.action;
    r.ReplayMarked = c.onlyMarked;
    r.ReplayWipeOsci = c.wipe;
    EventRecord* test = Add(ProtBase::If);
    test->Params.If.LeftSource = ProtBase::SourceSelectionFailed;
    ProtASCII::EventToString(*test);
    Note("failed", 1);
    Leveled(ProtBase::EndIf, 1);
    Written().clear();
    EXPECT_TRUE(RunProtocol(5.0)) << Lines();
    const void* expected = c.selected == 0    ? static_cast<void*>(series)
                            : c.selected < 0 ? Tree::GetParent(series)
                                             : sweep(c.selected);
    EXPECT_EQ(StimBase::State.DataFile.Target, expected);
    EXPECT_EQ(NotesPassed(), c.failed ? std::vector<std::string>{"failed"} : std::vector<std::string>{}) << Lines();
    EXPECT_EQ(Display::Last.Sweep, c.shown == 0 ? nullptr : sweep(c.shown));
  }
  StopReplayTree();
}

// Launch starts the application named by the event: a script that writes
// its argument count and arguments to a file, named by its full path and,
// without a folder or with "./" in the program's default folder (not the
// working one), with "../" one folder above it. The event's parameter
// is not handed on. An application that is not there ends the run with
// its alert line.
TEST_F(ProtRunRigDevices, LaunchStartsTheApplicationAndAMissingOneEndsTheRun) {
  // The script lies in a folder of its own, not the working folder.
  std::filesystem::create_directories(P("apps"));
  const std::string script = P("apps/launched.sh");
  const std::string out = P("launched.txt");
  std::ofstream(script) << "#!/bin/sh\necho \"$#:$*\" >> '" << out << "'\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  char savedDefault[IOBase::PathCapacity] = {};
  Strings::Assign(savedDefault, IOBase::DefaultDir);
  Strings::AssignStd(IOBase::DefaultDir, P("apps/"));
  struct Case {
    const char* application;
    bool starts;
  } cases[] = {{"", true},
               {"launched.sh", true},
               {"./launched.sh", true},
               {"../apps/launched.sh", true},
               {"no-such-program", false}};
  std::string fullPath = script;
  int32_t launches = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.application);
    ClearProtocol();
    EventRecord* e = Add(ProtBase::Launch);
    Strings::AssignStd(e->Params.Text.Text1, c.application);
    Strings::AssignStd(e->Params.Text.Text2, "param-1");
    Note("after");
    Written().clear();
    RunProtocol(5.0);
    EXPECT_EQ(NotesPassed(), c.starts ? std::vector<std::string>{"after"} : std::vector<std::string>{}) << Lines();
    EXPECT_EQ(WroteLine(std::string("Lauch failed: \"") + c.application + "\""), !c.starts) << Lines();
    if (c.starts && c.application[0] != '\0') ++launches;
  }
  // The full path, too.
  ClearProtocol();
  Strings::AssignStd(Add(ProtBase::Launch)->Params.Text.Text1, fullPath);
  EXPECT_TRUE(RunProtocol(5.0)) << Lines();
  ++launches;
  Strings::Assign(IOBase::DefaultDir, savedDefault);
  // The script runs beside the program: wait for its lines (real time).
  std::string text;
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(out);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (std::count(text.begin(), text.end(), '\n') >= launches) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(text, "0:\n0:\n0:\n0:\n");
}

// Without their devices: the scanning-probe event and the workstation
// events (the workstation link off) fail, and a failed event ends the run.
TEST_F(ProtRunRigDevices, ScanningProbeAndWorkstationEventsEndTheRunWithoutTheirDevices) {
  Setup::Settings.UseThales = false;
  struct Case {
    const char* name;
    uint8_t kind;
  } cases[] = {{"Mirelt", ProtBase::Mirelt}, {"Thales_EIS", ProtBase::ThalesEIS}, {"Thales", ProtBase::Thales}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearProtocol();
    Note("before");
    EventRecord* e = Add(c.kind);
    if (c.kind == ProtBase::Mirelt) {
      e->Params.Mirelt.ScanSetXX = true;
      e->Params.Mirelt.ScanXX = 1e-5;
      e->Params.Mirelt.ScanAction = 1;
    } else if (c.kind == ProtBase::Thales) {
      e->Params.Thales.ThalesConnect = true;
      Strings::Assign(e->Params.Thales.ThalesCommand, "EIS:");
    } else {
      e->Params.ThalesEis.ThEis_EventMode = 1;
    }
    ProtASCII::EventToString(*e);
    Note("after");
    Written().clear();
    RunProtocol(5.0);
    EXPECT_FALSE(StimBase::State.ProtocolRunning);
    EXPECT_EQ(NotesPassed(), std::vector<std::string>{"before"}) << Lines();
    EXPECT_FALSE(WroteLine("Thales Send")) << Lines();
  }
}

// The solution changer as the configuration left it: "Off", solution 1 on
// DA-2 at 1.5 V (external solution 5) and solution 2 on digital bit 3
// (internal solution 7). Each case runs the event (the first places a
// marker) and then a series; the
// board's loop-back reads the DA-2 voltage on AD-2 and the bit on the
// digital input, and each series' trace, read back from the reopened
// experiment, holds the solution numbers in force.
TEST_F(ProtRunRigDevices, SolChangerSetsTheBoardsOutputsAndTheNextSweepsSolutions) {
  SolChanger::ModuleInit();
  SolChanger::InitModule();
  SolChanger::Settings.StoredSolutions = 3;
  SolChanger::Settings.Entry[1] = {2, 1.5, 0, false, 5};
  SolChanger::Settings.Entry[2] = {static_cast<int8_t>(SolChanger::KindFirstBit + 3), 0.0, 0, true, 7};
  Setup::Settings.IntSols[0] = 0;
  Setup::Settings.ExtSols[0] = 0;
  ASSERT_TRUE(SolChanger::Initialize());
  IOControls::SetDac(2, -2.0);  // a voltage left on the changer's channel
  struct Case {
    const char* name;
    uint8_t solution;
    double volts;  // DA-2
    bool bit3;
    int32_t internal, external;
    const char* marker = nullptr;  // the marker the event places
  } cases[] = {
      {"solution 1 on DA-2, with a marker", 1, 1.5, false, 0, 5, "wash in 5"},
      {"solution 2 on bit 3 releases DA-2", 2, 0.0, true, 7, 5},
      {"Off releases both and keeps the numbers", 0, 0.0, false, 7, 5},
      {"an entry beyond the count changes nothing", 3, 0.0, false, 7, 5},
      {"solution 1 again", 1, 1.5, false, 7, 5},
  };
  step->NumberSweeps = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearProtocol();
    ProtBase::SolChangerParams& p = Add(ProtBase::SolChanger)->Params.SolChanger;
    p.SolChangerSolution = c.solution;
    p.SolChangerSetMarker = c.marker != nullptr;
    if (c.marker != nullptr) Strings::AssignStd(p.SolChangerMarker, c.marker);
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    EXPECT_TRUE(RunProtocol(10.0)) << Lines();
    EXPECT_NEAR(Vrl::ReadAdcReal(2), c.volts, 0.01);
    EXPECT_EQ((VrlReads::DigitalIO() >> 3) & 1, c.bit3 ? 1 : 0);
  }
  SeriesRecord* last = ReopenedLastSeries();
  ASSERT_NE(last, nullptr);
  void* group = Tree::GetParent(last);
  ASSERT_EQ(Tree::Entries(group), static_cast<int32_t>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    void* sweep = Tree::Get(Tree::Get(group, static_cast<int32_t>(i) + 1), 1);
    const auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->IntSolution, cases[i].internal);
    EXPECT_EQ(trace->ExtSolution, cases[i].external);
  }
  // The one marker, with the solution-changed kind.
  ASSERT_EQ(MarkerProcs::GetEntries(), 1);
  double time = 0;
  int32_t value = -1;
  uint8_t kind = 0;
  char text[256] = {};
  ASSERT_TRUE(MarkerProcs::GetMarkerInfo(0, time, value, kind, text));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(value, 0);
  EXPECT_STREQ(text, "wash in 5");
  SolChanger::Shutdown();
  SolChanger::InitModule();
}

// The test dovur during a run: a TestDovur event starts one on the holding
// output at once, and the next one reads it; the resistance is that of the
// model cell: the seal beside access and membrane resistance in series.
// Without the events no dovur runs while the protocol runs.
TEST_F(ProtRunRigDevices, TestDovurEventsMeasureTheCellsInputResistance) {
  const double expected = 1.0 / (1.0 / 10e9 + 1.0 / (5e6 + 500e6));
  for (bool events : {false, true}) {
    SCOPED_TRACE(events ? "two TestDovur events" : "waits only");
    StimSeal::Stop();
    StimSeal::Reset();
    Qor9n::SealResistance = 0;
    ClearProtocol();
    if (events) Add(ProtBase::TestDovur);
    ProtBase::WaitParams& w = Add(ProtBase::Wait)->Params.Wait;
    w.WaitType = ProtBase::WaitRelative;
    w.WaitTime = 0.1;
    if (events) Add(ProtBase::TestDovur);
    EXPECT_TRUE(RunProtocol(5.0)) << Lines();
    if (events) {
      EXPECT_NEAR(Qor9n::SealResistance, expected, 0.02 * expected);
    } else {
      EXPECT_EQ(Qor9n::SealResistance, 0.0);
    }
    EXPECT_EQ(StimBase::State.TestDovurState, 0) << "the state the events found";
  }
}

// The documentation camera: Pallix events in a protocol reach the imaging
// peer over the batch link as camera commands, in the event's order, with
// the numbers right-aligned (integers in 3, reals in 8 with 3 decimals);
// with the camera switched off nothing goes.
TEST_F(ProtRunRigDevices, PallixEventsSendTheCameraCommandsToThePeer) {
  const std::string folder = P("batch/");
  Setup::SettingsRecord& s = Setup::Settings;
  s.ImagingKind = 0;
  s.Pallix = true;
  imaginglink::UseBatchFolder(folder);
  ImagingPeer::Settings settings;
  settings.folder = folder;
  std::unique_ptr<ImagingPeer::Peer> peer;
  ASSERT_NO_FATAL_FAILURE(imaginglink::StartPeerAndLink(settings, peer));

  auto pallix = [&](uint8_t action) -> ProtBase::PallixParams& {
    EventRecord* e = Add(ProtBase::Pallix);
    e->Params.Pallix.PallixAction = action;
    return e->Params.Pallix;
  };
  ProtBase::PallixParams& snap = pallix(1);
  snap.PallixSetExposure = true;
  snap.PallixExposure = 0.25;
  snap.PallixSetBinning = true;
  snap.PallixBinning = 2;
  snap.PallixSetFormat = true;
  snap.PallixFormat = 3;
  pallix(2);
  pallix(3);
  pallix(4).PallixFormat = 5;  // its flag off: not sent
  pallix(5);
  ProtBase::PallixParams& video = pallix(6);
  video.PallixSetFrameRate = true;
  video.PallixFrameRate = 12.5;
  pallix(7);
  pallix(0).PallixSetExposure = false;  // no action, nothing set
  StartWholeProtocol();
  auto pump = [&] {
    (void)TvnComm::Process();
    peer->Serve();
  };
  PassUntilDone(RigClock() + 5.0, pump);
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  for (int i = 0; i < 8; ++i) {
    RigWait(0.25);
    pump();
  }
  const std::vector<std::string> expected = {
      "ImagingSetExposure    0.250", "ImagingSetBinning   2", "ImagingSetSnapFormat   3", "ImagingSnapshot ",
      "ImagingStartLive ",           "ImagingStopLive ",      "ImagingStartTrgSnap ",     "ImagingStopTrgSnap ",
      "ImagingSetFps   12.500",      "ImagingStartVideo ",    "ImagingStopVideo "};
  std::vector<std::string> got;
  for (const auto& l : peer->log)
    if (l.rfind("Imaging", 0) == 0) got.push_back(l);
  EXPECT_EQ(got, expected);
  // With the camera switched off in the configuration the same protocol
  // sends nothing.
  s.Pallix = false;
  const size_t before = peer->log.size();
  StartWholeProtocol();
  PassUntilDone(RigClock() + 5.0, pump);
  for (int i = 0; i < 8; ++i) {
    RigWait(0.25);
    pump();
  }
  for (size_t i = before; i < peer->log.size(); ++i) EXPECT_NE(peer->log[i].rfind("Imaging", 0), 0u) << peer->log[i];

  imaginglink::EndPeerAndLink(peer);
}

// With the workstation link on, a Thales_EIS event in set mode writes and
// sends the workstation's parameter line (reals in fixed notation, 10 wide
// with 5 decimals, the amplitude in millivolts); the run then waits for the
// workstation's answer, which no workstation gives here, until the user
// stops it; a stopped run leaves no wait behind for the next one.
TEST_F(ProtRunRigDevices, WithTheLinkOnTheWorkstationEventSendsItsParametersAndTheRunWaits) {
  Setup::Settings.UseThales = true;
  Note("before");
  ProtBase::ThalesEISParams& t = Add(ProtBase::ThalesEIS)->Params.ThalesEis;
  t.ThEis_EventMode = 0;
  t.ThEis_FMin = 0.001;
  t.ThEis_FMax = 10;
  t.ThEis_FStart = 0.1;
  t.ThEis_Ampl = 0.05;
  t.ThEis_Steps = 1;
  t.ThEis_Nwl = 1;
  t.ThEis_Nws = 1;
  t.ThEis_Dir = 0;
  Note("after");
  Written().clear();
  EXPECT_FALSE(RunProtocol(0.2)) << "still waiting" << Lines();
  const std::string command =
      "UseRuleFile=0:Fmin=   0.00100:Fmax=  10.00000:Fstart=   0.10000:Ampl=  50.00000:dfl=1:dfm=1:Nwl=1:Nws=1:"
      "ScanStrategy=0:ScanDirection=0:";
  EXPECT_TRUE(WroteLine("Send Parameters to Thales Software")) << Lines();
  EXPECT_TRUE(WroteLine("Thales Send: " + command)) << Lines();
  EXPECT_EQ(NotesPassed(), std::vector<std::string>{"before"});
  // The Control window's Stop: the next pass ends the run.
  ControlDialog::SetStatus(StimBase::StatusStop);
  ProtRun::NextProtocol();
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  // The next run does not wait for the stopped one's answer; a Thales
  // event with a command sends it and waits in the same way.
  ClearProtocol();
  Note("next");
  ProtBase::ThalesParams& send = Add(ProtBase::Thales)->Params.Thales;
  send.ThalesConnect = true;
  Strings::Assign(send.ThalesCommand, "Rule=1:");
  Note("not reached");
  Written().clear();
  EXPECT_FALSE(RunProtocol(0.2)) << Lines();
  EXPECT_EQ(NotesPassed(), std::vector<std::string>{"next"});
  EXPECT_TRUE(WroteLine("Thales Send: Rule=1:")) << Lines();
  ControlDialog::SetStatus(StimBase::StatusStop);
  ProtRun::NextProtocol();
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  Setup::Settings.UseThales = false;
  ClearProtocol();
  Note("last");
  Written().clear();
  EXPECT_TRUE(RunProtocol(1.0)) << Lines();
  EXPECT_EQ(NotesPassed(), std::vector<std::string>{"last"});
}

}  // namespace
