// The protocol events that steer a run, set the rig and move data, each run
// by the protocol engine on the simulated rig (ProtRunRigFixture.h) as the
// Protocols menu runs them.
#include <functional>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "tests/acquisition/interface/VrlReads.h"
#include "platform/HostSystem.h"
#include "shell/WindowSwitch.h"
#include "ui/dialogs/ModDialog.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "lab/serial/SerialDialog.h"
#include "sim/serial/SimSerial.h"
#include "tests/lab/serial/SerialSupport.h"
#include "analysis/OnlineGraphs.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/protocols/ProtRunRigFixture.h"
#include "tests/ui/windows/DialogTestSupport.h"
#include "tests/ui/dialogs/FrameworkTestSupport.h"

namespace {

using namespace rigtest;
using ProtBase::EventRecord;

class ProtRunRigEvents : public ProtRunRigFixture {
 public:
  // The table of protocols below builds through these.
  using RigMachinery::Add;
  // A new last event of `protocol` with its text (the mark, the macro, the
  // comment or the chained protocol's name).
  EventRecord* AddTo(ProtBase::ProtocolRecord* protocol, uint8_t kind, const char* text = "", uint8_t level = 0) {
    auto* e = static_cast<EventRecord*>(Tree::Create(protTree, protocol));
    e->Kind = kind;
    e->Level = level;
    Strings::AssignStd(e->Params.Text.Text1, text);
    ProtASCII::EventToString(*e);
    return e;
  }
  EventRecord* Text(uint8_t kind, const char* text, uint8_t level = 0) {
    return AddTo(ProtBase::Protocol, kind, text, level);
  }
  // A comment event: its line in the Notebook shows that the run went past it.
  void Note(const char* mark, uint8_t level = 0) { Text(ProtBase::Comment, mark, level); }
  // Value-`n` := `number`.
  void SetValue(int32_t n, double number) {
    ProtBase::ValueParams& v = Add(ProtBase::Value)->Params.Value;
    v.ValueTarget = static_cast<uint8_t>(ProtBase::FirstValueTarget + n - 1);
    v.ValueNumber = number;
  }
  // IF (or ELSIF) Value-`n` > `number`.
  EventRecord* IfValueAbove(uint8_t kind, int32_t n, double number, uint8_t level) {
    EventRecord* e = Add(kind);
    e->Level = level;
    e->Params.If.LeftSource = ProtBase::SourceValue;
    e->Params.If.LeftIndex = static_cast<uint8_t>(n - 1);
    e->Params.If.IfOperator = ProtBase::OpGreater;
    e->Params.If.RightSource = ProtBase::SourceNumber;
    e->Params.If.CompareValue = number;
    ProtASCII::EventToString(*e);
    return e;
  }
  // TraceBuffer: trace `source` + 1 into buffer `target` + 1 by `operation`,
  // scaled by `factor` (1: not scaled), the buffer cleared first or not.
  void ToBuffer(uint8_t source, uint8_t target, uint8_t operation, double factor = 1.0, bool clear = true) {
    ProtBase::TraceBufferParams& b = Add(ProtBase::TraceBuffer)->Params.TraceBuffer;
    b.TBufSource = source;
    b.TBufTarget = target;
    b.TBufOperation = operation;
    b.TBufScaling = factor != 1.0 ? 1 : 0;
    b.TBufFactor = factor;
    b.TBufClear = clear;
  }
  EventRecord* Leveled(uint8_t kind, uint8_t level) {
    EventRecord* e = Add(kind);
    e->Level = level;
    return e;
  }

  // The comments the run passed, in the order of their Notebook lines.
  // IF Value-1 > 5 ("big"), ELSIF Value-1 > 1 ("middle"), ELSE ("small"),
  // END_IF, then "after", with Value-1 set to `value` first.
  void BigMiddleSmall(double value) {
    SetValue(1, value);
    IfValueAbove(ProtBase::If, 1, 5.0, 0);
    Note("big", 1);
    IfValueAbove(ProtBase::Elsif, 1, 1.0, 1);
    Note("middle", 1);
    Leveled(ProtBase::Else, 1);
    Note("small", 1);
    Leveled(ProtBase::EndIf, 1);
    Note("after");
  }
};

// The events that choose the order of a run, each in a protocol of its own;
// the comments the run went past, from their Notebook lines, show the path.
TEST_F(ProtRunRigEvents, JumpsBranchesBreaksChainsAndCommandsChooseTheEventsThatRun) {
  struct Case {
    const char* name;
    std::function<void(ProtRunRigEvents&)> build;
    std::vector<std::string> passed;
    double seconds = 0;   // the least time the run takes on the rig's clock
    int64_t beeps = 0;    // the beeps it gives
  };
  const Case cases[] = {
      {"GOTO jumps to its mark, whatever the letter case",
       [](ProtRunRigEvents& t) {
         t.Note("A");
         t.Text(ProtBase::Goto, "there");
         t.Note("B");
         t.Text(ProtBase::GotoMark, "There");
         t.Note("C");
       },
       {"A", "C"}},
      {"IF, ELSIF, ELSE: the first condition that holds",
       [](ProtRunRigEvents& t) { t.BigMiddleSmall(2.0); },
       {"middle", "after"}},
      {"ELSE when no condition holds",
       [](ProtRunRigEvents& t) { t.BigMiddleSmall(0.5); },
       {"small", "after"}},
      {"BREAK protocol ends the run",
       [](ProtRunRigEvents& t) {
         t.Note("A");
         t.Add(ProtBase::Break)->Params.Break.BreakTarget = ProtBase::BreakProtocol;
         t.Note("B");
       },
       {"A"}},
      {"BREAK if goes on after the END_IF",
       [](ProtRunRigEvents& t) {
         t.SetValue(1, 2.0);
         t.IfValueAbove(ProtBase::If, 1, 1.0, 0);
         t.Note("A", 1);
         EventRecord* b = t.Leveled(ProtBase::Break, 1);
         b->Params.Break.BreakTarget = ProtBase::BreakIf;
         t.Note("B", 1);
         t.Leveled(ProtBase::EndIf, 1);
         t.Note("C");
       },
       {"A", "C"}},
      {"Chain with return comes back after the Chain event",
       [](ProtRunRigEvents& t) {
         t.Note("A");
         t.Text(ProtBase::Chain, "Called")->Params.Text.Flag1 = 1;
         t.Note("C");
       },
       {"A", "B", "C"}},
      {"Chain without return ends the run at the other protocol's end",
       [](ProtRunRigEvents& t) {
         t.Note("A");
         t.Text(ProtBase::Chain, "Called");
         t.Note("C");
       },
       {"A", "B"}},
      {"Command runs a macro line that sets Value-1",
       [](ProtRunRigEvents& t) {
         t.SetValue(1, 0.0);
         t.Text(ProtBase::Command, "IOControl Value1 3");
         t.IfValueAbove(ProtBase::If, 1, 2.5, 0);
         t.Note("set", 1);
         t.Leveled(ProtBase::EndIf, 1);
       },
       {"set"}},
      {"Wait relative holds the run for its time",
       [](ProtRunRigEvents& t) {
         t.Note("A");
         ProtBase::WaitParams& w = t.Add(ProtBase::Wait)->Params.Wait;
         w.WaitType = ProtBase::WaitRelative;
         w.WaitTime = 0.5;
         t.Note("B");
       },
       {"A", "B"},
       0.5},
      {"Wait absolute holds the run for its time from its own execution, after the delay before it",
       [](ProtRunRigEvents& t) {
         t.Text(ProtBase::Comment, "A")->Delay = 0.2;
         ProtBase::WaitParams& w = t.Add(ProtBase::Wait)->Params.Wait;
         w.WaitType = ProtBase::WaitAbsolute;
         w.WaitTime = 0.5;
         t.Note("B");
       },
       {"A", "B"},
       0.7},
      {"BREAK repeat leaves the loop in its second pass; the run goes on after END_REPEAT",
       [](ProtRunRigEvents& t) {
         ProtBase::RepeatParams& r = t.Add(ProtBase::Repeat)->Params.Repeat;
         r.RepeatCount = 5;
         r.RepeatMode = ProtBase::RepeatCounted;
         t.Note("in", 1);
         EventRecord* e = t.Leveled(ProtBase::If, 1);
         e->Params.If.LeftSource = ProtBase::SourceRepeatCount;
         e->Params.If.IfOperator = ProtBase::OpGreater;
         e->Params.If.RightSource = ProtBase::SourceNumber;
         e->Params.If.CompareValue = 1.5;
         t.Leveled(ProtBase::Break, 2)->Params.Break.BreakTarget = ProtBase::BreakRepeat;
         t.Leveled(ProtBase::EndIf, 2);
         t.Note("end of pass", 1);
         t.Leveled(ProtBase::EndRepeat, 1);
         // (Level searches pass over comments: the run goes on at the Beep.)
         t.Add(ProtBase::Beep);
         t.Note("after");
       },
       {"in", "end of pass", "in", "after"},
       0,
       1},
      {"A comment runs nothing, not even the macro line it reads as; the next event runs",
       [](ProtRunRigEvents& t) {
         t.SetValue(1, 0.0);
         t.Note("IOControl Value1 3");
         t.IfValueAbove(ProtBase::If, 1, 2.5, 0);
         t.Note("set", 1);
         t.Leveled(ProtBase::EndIf, 1);
         t.Note("B");
       },
       {"IOControl Value1 3", "B"}},
      {"Beep sounds once and the run goes on",
       [](ProtRunRigEvents& t) {
         t.Note("A");
         t.Add(ProtBase::Beep);
         t.Note("B");
       },
       {"A", "B"},
       0,
       1},
  };
  // The protocol the Chain events go to, second in the pool.
  auto* called = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(protTree, ProtBase::ProtocolRoot));
  Strings::Assign(called->Name, "Called");
  AddTo(called, ProtBase::Comment, "B");
  ProtBase::ProtocolRecord* main = ProtBase::Protocol;
  for (const Case& c : cases) {
    ProtBase::Protocol = main;
    ClearProtocol();
    c.build(*this);
    Written().clear();
    const double start = RigClock();
    const int64_t beeps = HostSystem::BeepCount();
    EXPECT_TRUE(RunProtocol(5.0)) << c.name << Lines();
    EXPECT_EQ(NotesPassed(), c.passed) << c.name << Lines();
    const double took = RigClock() - start;
    EXPECT_TRUE(took >= c.seconds && took < c.seconds + 0.1) << c.name << ": " << took << " s";
    EXPECT_EQ(HostSystem::BeepCount() - beeps, c.beeps) << c.name;
  }
  ProtBase::Protocol = main;
}

// The events that set the rig and the program's windows, in one protocol
// before a short series: the digital outputs the board took read back on its
// looped-back digital input; the display settings and the window in front;
// the Acquire event's settings, its event writing off for the events after it.
TEST_F(ProtRunRigEvents, SettingEventsReachTheBoardTheDisplayAndTheWindows) {
  Setup::SettingsRecord& s = Setup::Settings;
  s.ShownTraces = 1;
  s.DigBandwidth[1] = 0;
  s.DigBandwidth[33] = 0;
  s.OverlaySweeps = false;
  s.DrawKind[1] = 1;
  s.DrawKind[2] = 0;
  VrlBase::DigitalOutState = 0;
  WindowSwitch::InitModule();
  WindowSwitch::InstallWindowTargets();
  WindowSwitch::DefineTargets();
  const int32_t ioControl = WindowSwitch::StringToTarget(Strings::CStr::Z("I/O Control"));
  ASSERT_STREQ(WindowSwitch::SwitchList[ioControl].name, "I/O Control");
  DialogTypes::DialogRecord* front = nullptr;
  const bool wasInFront = ModDialog::FrontDialog(front) && front == &IOControls::Dialog;

  Add(ProtBase::SetAllDig)->Params.Dig.DigWord = 0x05;  // lines 0 and 2 high
  ProtBase::DigParams& one = Add(ProtBase::SetOneDig)->Params.Dig;
  one.DigBit = 1;
  one.DigHigh = true;  // and line 1: 0x07
  ProtBase::DigParams& low = Add(ProtBase::SetOneDig)->Params.Dig;
  low.DigBit = 2;
  low.DigHigh = false;  // line 2 low again: 0x03
  ProtBase::FilterParams& f = Add(ProtBase::DigFilter)->Params.Filter;
  // Entry n - 1 of the event's table is trace count n.
  f.FilterSet[0] = true;
  f.FilterFrequency[0] = 2000.0f;  // trace 1 at 2 kHz
  f.FilterSet[1] = true;
  f.FilterFrequency[1] = 500.0f;  // trace 2 is not shown: kept
  f.FilterSet[32] = true;
  f.FilterFrequency[32] = 1000.0f;  // the first trace buffer (count 33)
  ProtBase::OsciParams& o = Add(ProtBase::SetOsci)->Params.Osci;
  o.OsciSetTraces = true;
  o.OsciTraces[0] = 0b10;  // trace 2 drawn, trace 1 not
  o.OsciOverlaySweeps = 1;
  Add(ProtBase::Switch)->Params.Switch.SwitchTargetIndex = static_cast<uint8_t>(ioControl);
  ProtBase::AcquireParams& a = Add(ProtBase::Acquire)->Params.Acquire;
  a.MinWaitSet = true;
  a.MinWaitTime = 0.25;
  a.WriteEventsSet = true;
  a.WriteEvents = false;
  Note("unwritten");
  step->NumberSweeps = 1;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");

  EXPECT_TRUE(RunProtocol(10.0)) << Lines();
  EXPECT_EQ(Vrl::GetDigitalOutState() & 0xFF, 0x03);
  EXPECT_EQ(VrlReads::DigitalIO() & 0xFF, 0x03) << "the looped-back input";
  EXPECT_FLOAT_EQ(s.DigBandwidth[1], 2000.0f);
  EXPECT_FLOAT_EQ(s.DigBandwidth[2], 0.0f);
  EXPECT_FLOAT_EQ(s.DigBandwidth[33], 1000.0f);
  EXPECT_EQ(s.DrawKind[1] & 1, 0);
  EXPECT_EQ(s.DrawKind[2] & 1, 1);
  EXPECT_EQ(StimBase::State.FirstFlaggedTrace, 2);
  EXPECT_TRUE(s.OverlaySweeps);
  EXPECT_FALSE(wasInFront) << "another window was in front before the run";
  EXPECT_TRUE(ModDialog::FrontDialog(front) && front == &IOControls::Dialog) << "I/O Control in front";
  EXPECT_DOUBLE_EQ(s.MinWaitTime, 0.25);
  EXPECT_FALSE(s.WriteEvents);
  EXPECT_TRUE(NotesPassed().empty()) << Lines();
  const auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(Tree::Entries(series), 1) << "the series after the settings recorded";
  WindowSwitch::InitModule();
}

// After a series of two sweeps, whose end selects the last sweep, a Replay
// event steps the selection back to the first sweep.
TEST_F(ProtRunRigEvents, ReplayStepsTheSelectionToThePreviousSweep) {
  ASSERT_TRUE(StartReplayTree());
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ProtBase::ReplayParams& r = Add(ProtBase::Replay)->Params.Replay;
  r.ReplayLevel = 4;   // sweep
  r.ReplayAction = 0;  // select the previous sister
  EXPECT_TRUE(RunProtocol(10.0)) << Lines();
  const auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 2);
  EXPECT_EQ(StimBase::State.DataFile.Target, Tree::Get(series, 1)) << "the selection on the first sweep";
  StopReplayTree();
}

// TraceBuffer events after a recorded series of two steps (to -20 mV, then
// to +10 mV) with the Replay tree up as the program has it: the last
// sweep's current accumulated into buffer 1, the selection stepped back by a
// Replay event and the first sweep's accumulated too (the mean of both); the
// last sweep's, scaled to pA, added into buffer 2; a source trace the sweep
// has not, refused in the Notebook while the run goes on. The buffers
// against the stored samples read back from the data file and against the
// model cell's current.
TEST_F(ProtRunRigEvents, TraceBufferEventsTakeTheRecordedCurrent) {
  ASSERT_TRUE(StartReplayTree());
  auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(Tree::Get(step, 1), 2));
  seg->VoltageSource = 0;
  seg->Voltage = -0.02;
  seg->DeltaVIncrement = 0.03;
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  ToBuffer(0, 0, TraceBuffer::OpAccumulate);
  ToBuffer(0, 1, TraceBuffer::OpAdd, 1e12);
  ToBuffer(4, 2, TraceBuffer::OpAdd);  // trace 5: none
  ProtBase::ReplayParams& r = Add(ProtBase::Replay)->Params.Replay;
  r.ReplayLevel = 4;   // sweep
  r.ReplayAction = 0;  // the previous one
  ToBuffer(0, 0, TraceBuffer::OpAccumulate, 1.0, false);
  Note("after");

  EXPECT_TRUE(RunProtocol(10.0)) << Lines();
  EXPECT_EQ(NotesPassed(), std::vector<std::string>{"after"}) << Lines();
  EXPECT_NE(Lines().find("Illegal/empty source trace/buffer in Trace Buffer event!"), std::string::npos) << Lines();
  EXPECT_EQ(Lines().find("Error while processing"), std::string::npos) << Lines();
  const auto* series = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(Tree::Entries(series), 2);
  std::vector<double> stored[2];
  for (int32_t n = 0; n < 2; ++n) {
    stored[n] = StoredSamples(static_cast<const TraceRecord*>(Tree::Get(Tree::Get(series, n + 1), 1)));
    ASSERT_EQ(stored[n].size(), 700u);
  }
  ASSERT_EQ(TraceBuffer::Current[0].Points, 700);
  ASSERT_EQ(TraceBuffer::Current[1].Points, 700);
  EXPECT_EQ(TraceBuffer::Current[0].AccumulationCount, 2);
  const float* mean = TraceBuffer::Data(0);
  const float* scaled = TraceBuffer::Data(1);
  ASSERT_NE(mean, nullptr);
  ASSERT_NE(scaled, nullptr);
  const double lsb = std::abs(stored[1][590] - stored[1][90]) * 1e-4;
  for (size_t i = 0; i < 700; i += 7) {
    EXPECT_NEAR(mean[i], (stored[0][i] + stored[1][i]) / 2, lsb) << i;
    EXPECT_NEAR(scaled[i], stored[1][i] * 1e12, lsb * 1e12) << i;
  }
  // The steps' current over the cell's input resistance, against the
  // holding current before them.
  const double rInput = kCellInput;
  const double first = (-0.02 - kHolding) / rInput, second = (0.01 - kHolding) / rInput;
  EXPECT_NEAR(mean[590] - mean[90], (first + second) / 2, 0.05 * std::abs(first));
  EXPECT_NEAR((scaled[590] - scaled[90]) * 1e-12, second, 0.05 * std::abs(second));
  EXPECT_TRUE(TraceBuffer::NoData(2)) << "the refused event left its buffer empty";
  StopReplayTree();
}

// The waits on the user, as the event loop gets the user's actions: the
// Resume icon (the Control window's Resume button clicked) and a key (typed
// into the I/O Control window in front). The run holds at each until the
// user acts; another key than the one waited for does not release it.
TEST_F(ProtRunRigEvents, WaitsOnTheIconAndAKeyHoldTheRunUntilTheUserActs) {
  ASSERT_TRUE(ControlDialog::Initialize());
  EventRecord* icon = Add(ProtBase::Wait);
  icon->Params.Wait.WaitType = ProtBase::WaitIcon;
  Note("resumed");
  EventRecord* key = Add(ProtBase::Wait);
  key->Params.Wait.WaitType = ProtBase::WaitKey;
  key->Params.Wait.WaitKey = ProtBase::ProtocolKey{DialogTypes::KeyCharacter, 'b'};
  Note("keyed");
  auto type = [](char c) {
    EXPECT_TRUE(ModDialog::BringToFront(IOControls::Dialog));
    ModDialogLoop::ActiveDialogPtr = &IOControls::Dialog;
    ModDialogLoop::ActiveTerminal = IOControls::Dialog.terminal;
    ToolkitEvents::PostKeyDown(static_cast<uint8_t>(c), 0);
    ToolkitEvents::PostKeyUp(static_cast<uint8_t>(c), 0);
  };
  struct Seen {
    bool running = false, waiting = false;
    EventRecord* at = nullptr;
    std::vector<std::string> passed;
  };
  Seen seen[3];
  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();
  int32_t pass = 0;
  PassUntilDone(RigClock() + 5.0, [&] {
    ++pass;
    if (pass % 100 == 0 && pass <= 300) {
      seen[pass / 100 - 1] = {StimBase::State.ProtocolRunning, ProtRun::IsWaiting(), ProtBase::Event, NotesPassed()};
      if (pass == 100) {
        const DialogTypes::DialogItem& resume = *DialogTypes::ItemOf(ControlDialog::Dialog, ControlDialog::kResume);
        ModDialogLoop::ActiveDialogPtr = &ControlDialog::Dialog;
        ModDialogLoop::ActiveTerminal = ControlDialog::Dialog.terminal;
        ToolkitEvents::PostClick(frametest::HeldFramework::Middle(ControlDialog::Dialog, resume));
      }
      if (pass == 200) type('a');
      if (pass == 300) type('b');
    }
    ModDialogLoop::DoPoll(true);
  });
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_TRUE(seen[0].running && seen[0].waiting && seen[0].at == icon) << "held at the icon";
  EXPECT_TRUE(seen[0].passed.empty());
  EXPECT_TRUE(seen[1].running && seen[1].waiting && seen[1].at == key) << "held at the key";
  EXPECT_EQ(seen[1].passed, std::vector<std::string>{"resumed"});
  EXPECT_TRUE(seen[2].running && seen[2].waiting && seen[2].at == key) << "another key typed";
  EXPECT_EQ(seen[2].passed, std::vector<std::string>{"resumed"});
  EXPECT_EQ(NotesPassed(), (std::vector<std::string>{"resumed", "keyed"})) << Lines();
  ControlDialog::Shutdown();
}

// Serial events: the text with its escapes sent as bytes to the line device
// on the simulated port (a pseudo-terminal), each send written to the
// Notebook; without an open port the refusal, and the run goes on.
TEST_F(ProtRunRigEvents, SerialEventsSendTheirBytesToTheDevice) {
  SerialDialog::ModuleInit();
  serialtest::Unplug();
  Setup::Settings.SerialWrite = true;
  Text(ProtBase::Serial, "V1\\r");
  Text(ProtBase::Serial, "A\\033B\\l");
  Note("after");

  EXPECT_TRUE(RunProtocol(5.0)) << Lines();
  EXPECT_EQ(NotesPassed(), std::vector<std::string>{"after"}) << Lines();
  EXPECT_NE(Lines().find("Serial Port not open."), std::string::npos) << Lines();

  if (!serialtest::Plug()) GTEST_SKIP() << "no pseudo-terminals on this system";
  ASSERT_TRUE(serialtest::OpenFirstPort());
  NotebookCapture::ClearLines();
  Written().clear();
  EXPECT_TRUE(RunProtocol(5.0)) << Lines();
  EXPECT_EQ(NotesPassed(), std::vector<std::string>{"after"}) << Lines();
  EXPECT_EQ(SimSerial::Received(1.0), "V1\rA\x1b" "B\n");
  EXPECT_NE(Lines().find("Serial-Send: \"V1\\r\""), std::string::npos) << Lines();
  EXPECT_NE(Lines().find("Serial-Send: \"A\\033B\\l\""), std::string::npos) << Lines();
  EXPECT_EQ(Lines().find("not open"), std::string::npos) << Lines();
  serialtest::Unplug();
}

// SetOsci's zero subtraction and wipe, and the Acquire event's wipe at the
// start, on recorded sweeps whose first segment is their zero window. With
// the subtraction off, the trace the oscilloscope holds (taken into a trace
// buffer) is the stored current; on, the same less the mean of the zero
// window (the second half of the first segment), so the holding level reads
// about 0. The oscilloscope wiped or not after each run: by the start (as
// the Acquire event last set), by a SetOsci wipe, and drawn again by a
// series.
TEST_F(ProtRunRigEvents, SetOsciAndAcquireSubtractTheZeroAndWipeTheDisplay) {
  ASSERT_TRUE(StartReplayTree());
  static_cast<ChannelRecord*>(Tree::Get(step, 1))->ZeroSegment = 1;
  step->NumberSweeps = 1;
  auto subtractZero = [this](uint8_t code) { Add(ProtBase::SetOsci)->Params.Osci.OsciSubtractZero = code; };
  auto wipeAtStart = [this](bool on) {
    ProtBase::AcquireParams& a = Add(ProtBase::Acquire)->Params.Acquire;
    a.WipeAtStartSet = true;
    a.WipeAtStart = on;
  };
  auto series = [this] { Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step"); };
  struct Run {
    const char* name;
    std::function<void()> build;
    bool wiped;
  };
  const Run runs[] = {
      {"a series drawn; the zero subtracted or not",
       [&] {
         wipeAtStart(false);
         subtractZero(2);  // off
         series();
         ToBuffer(0, 0, TraceBuffer::OpAdd);
         subtractZero(1);  // on
         ToBuffer(0, 1, TraceBuffer::OpAdd);
       },
       false},
      {"the start does not wipe", [&] { Note("A"); }, false},
      {"SetOsci wipes", [&] { Add(ProtBase::SetOsci)->Params.Osci.OsciWipe = true; }, true},
      {"a series drawn again",
       [&] {
         wipeAtStart(true);
         series();
       },
       false},
      {"the start wipes", [&] { Note("A"); }, true},
  };
  for (const Run& r : runs) {
    ClearProtocol();
    r.build();
    EXPECT_TRUE(RunProtocol(10.0)) << r.name << Lines();
    EXPECT_EQ(Display::DisplayWiped, r.wiped) << r.name;
    if (&r != &runs[0]) continue;
    EXPECT_TRUE(Setup::Settings.SubtractZero);
    const auto* last = static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
    ASSERT_NE(last, nullptr);
    const std::vector<double> stored = StoredSamples(static_cast<const TraceRecord*>(Tree::Get(Tree::Get(last, 1), 1)));
    ASSERT_EQ(stored.size(), 700u);
    double zero = 0;
    for (size_t i = 50; i < 100; ++i) zero += stored[i] / 50;
    const float* raw = TraceBuffer::Data(0);
    const float* less = TraceBuffer::Data(1);
    ASSERT_TRUE(raw != nullptr && less != nullptr && TraceBuffer::Current[1].Points == 700) << Lines();
    const double rInput = kCellInput;
    const double holding = kHolding / rInput;
    EXPECT_NEAR(zero, holding, 0.05 * std::abs(holding));
    const double tolerance = 1e-3 * std::abs(holding);
    for (size_t i = 0; i < 700; i += 7) {
      EXPECT_NEAR(raw[i], stored[i], tolerance) << i;
      EXPECT_NEAR(less[i], stored[i] - zero, tolerance) << i;
    }
  }
  StopReplayTree();
}

// The Acquire event's reading updates: the readings of the inputs (AD-2
// is cabled to DA-2 on the rig) refreshed while the run waits, or not after
// the event switched them off; switched on again, refreshed at once.
TEST_F(ProtRunRigEvents, AcquireSwitchesTheReadingUpdatesWhileTheRunWaits) {
  auto updates = [this](bool on) {
    ProtBase::AcquireParams& a = Add(ProtBase::Acquire)->Params.Acquire;
    a.UpdateRmembSet = true;
    a.UpdateRmemb = on;
  };
  auto dac2 = [this](double volts) {
    ProtBase::DacParams& d = Add(ProtBase::SetDAC)->Params.Dac;
    d.DacChannel = 2;
    d.DacValue = volts;
  };
  auto wait = [this] {
    ProtBase::WaitParams& w = Add(ProtBase::Wait)->Params.Wait;
    w.WaitType = ProtBase::WaitRelative;
    w.WaitTime = 0.5;
  };
  double& reading = StimBase::State.AdcValues[2];
  reading = -7.0;  // none yet
  struct Run {
    const char* name;
    std::function<void()> build;
    double reading;
  };
  const Run runs[] = {
      {"off: DA-2 set, the run waits, the reading stays", [&] { updates(false); dac2(1.5); wait(); }, -7.0},
      {"on: read at once", [&] { updates(true); }, 1.5},
      {"on at every start: DA-2 set, read while the run waits", [&] { dac2(2.5); wait(); }, 2.5},
  };
  const double lsb = 10.0 / 32768;
  for (const Run& r : runs) {
    ClearProtocol();
    r.build();
    EXPECT_TRUE(RunProtocol(5.0)) << r.name << Lines();
    EXPECT_NEAR(reading, r.reading, 2 * lsb) << r.name;
  }
}

// Analysis events: a method chosen by name from the pool, graphs placed in
// the two analysis windows, all graphs wiped or one; what the sweeps
// recorded after them give in each graph: the steady current at the end of
// each step over the cell's input resistance.
TEST_F(ProtRunRigEvents, AnalysisEventsChooseTheMethodPlaceAndWipeItsGraphs) {
  OnlineSettings(16);
  OnlineWindowSettings();
  Setup::Settings.WipeAtStart = false;  // the runs' starts keep the graphs
  StepFrom(-0.02, 0.03);  // the second sweep to +10 mV

  // The pool: "Count" (the sweep count alone) in use, then "Mean" (the
  // sweep count and the mean of the step's last fifth, drawn against it in
  // graphs 1 and 2).
  analysistest::Analysis analysis;
  analysis.Create(16);
  Strings::Assign(analysis.method->Name, "Count");
  analysis.Add(0);
  OnlineMethodRecord* count = analysis.method;
  auto* mean = static_cast<OnlineMethodRecord*>(Tree::Create(analysis.tree, analysis.root));
  OnlineProcs::FillDefaultMethod(analysis.root, mean);
  Strings::Assign(mean->Name, "Mean");
  analysis.method = mean;
  analysis.Add(0);
  OnlineFunctionRecord* level = analysis.Add(10);
  level->LBound = 0.8;
  level->RBound = 1.0;
  for (int32_t g = 0; g < 2; ++g) {
    OnlineGraphRecord& r = mean->Graph[g];
    r.On = true;
    r.Entry[0].On = true;
    r.Entry[0].XFunction = 1;
    r.Entry[0].YFunction = 2;
  }
  analysis.method = count;
  OnlineBase::OnlineMethod = count;
  analysis.root->GraphWindow[2] = 2;  // placed before: taken out by the event
  analysis.root->GraphWindow[3] = 1;
  OnlineGraphs::ModuleInit();
  OnlineGraphs::InitModule();
  ASSERT_TRUE(OnlineGraphs::Initialize());

  auto event = [this](uint8_t selection, const char* name, uint8_t wipe, bool place) {
    ProtBase::AnalysisParams& a = Add(ProtBase::Analysis)->Params.Analysis;
    a.AnalysisSelection = selection;
    Strings::AssignStd(a.AnalysisMethodName, name);
    a.AnalysisWipe = wipe;
    a.AnalysisSetGraphs = place;
    a.AnalysisGraphsWin1 = 0b11;  // graphs 1 and 2
    a.AnalysisGraphsWin2 = 0;
  };
  auto points = [](int32_t g) {
    std::vector<double> ys;
    int32_t index = 0, state = 0;
    while (OnlineRun::ForEachDo(g, true, index, state)) ys.push_back(OnlineRun::GetResult_Y(index, g, 0));
    return ys;
  };
  const double rInput = kCellInput;
  const double steps[2] = {-0.02 / rInput, 0.01 / rInput};
  auto expectSteps = [&](const std::vector<double>& ys, size_t n, const char* what) {
    ASSERT_EQ(ys.size(), n) << what;
    for (size_t i = 0; i < n; ++i) EXPECT_NEAR(ys[i], steps[i % 2], 0.05 * std::abs(steps[0])) << what << " " << i;
  };
  auto series = [this] { Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step"); };

  event(1, "mean", 1, true);  // the name in another letter case
  series();
  EXPECT_TRUE(RunProtocol(10.0)) << Lines();
  EXPECT_EQ(OnlineBase::OnlineMethod, mean);
  const uint8_t placed[5] = {1, 1, 0, 0, 0};
  for (int32_t g = 0; g < 5; ++g) EXPECT_EQ(analysis.root->GraphWindow[g], placed[g]) << "graph " << g + 1;
  expectSteps(points(0), 2, "graph 1");
  expectSteps(points(1), 2, "graph 2");

  // Graph 1 wiped alone, the method kept; the next series adds to both.
  ClearProtocol();
  event(0, "", 2, false);
  series();
  EXPECT_TRUE(RunProtocol(10.0)) << Lines();
  EXPECT_EQ(OnlineBase::OnlineMethod, mean);
  expectSteps(points(0), 2, "graph 1 after its wipe");
  expectSteps(points(1), 4, "graph 2");

  // All wiped: nothing left in either graph.
  ClearProtocol();
  event(0, "", 1, false);
  EXPECT_TRUE(RunProtocol(10.0)) << Lines();
  EXPECT_TRUE(points(0).empty());
  EXPECT_TRUE(points(1).empty());
  OnlineGraphs::Shutdown();
  analysis.Reset();
}

// The comment alert wait: a beep, then the "New Comment:" text alert
// showing the event's text (or, without one, the program's comment); what
// the user confirms becomes the program's comment, a cancel keeps it; the
// run goes on once the alert is closed.
TEST_F(ProtRunRigEvents, TheCommentAlertWaitTakesTheUsersComment) {
  struct Case {
    const char* name;
    const char* waitText;
    dialogtest::Step answer;
    const char* shown;    // the text the alert showed
    const char* comment;  // the program's comment after the run
  };
  const Case cases[] = {
      {"the event's text, replaced and confirmed", "Drug applied", dialogtest::TypeAndClick("Washout", 1),
       "Drug applied", "Washout"},
      {"the program's comment, cancelled", "", dialogtest::TypeAndClick("lost", 2), "Washout", "Washout"},
  };
  struct Script {
    dialogtest::Step step;
    std::vector<dialogtest::Snapshot> seen;
  } script;
  ToolkitDialogs::SetResponder(
      [](ToolkitDialogs::DialogRef d, int16_t, int16_t& itemHit, void* user) {
        auto* s = static_cast<Script*>(user);
        if (!s->step) return false;
        s->seen.push_back(dialogtest::Take(d));
        int16_t answer = 0;
        s->step(d, answer);
        s->step = nullptr;
        if (answer > 0) itemHit = answer;
        return answer > 0;
      },
      &script);
  Strings::Assign(StimBase::State.Comment, "Before");
  for (const Case& c : cases) {
    ClearProtocol();
    ProtBase::WaitParams& w = Add(ProtBase::Wait)->Params.Wait;
    w.WaitType = ProtBase::WaitAlert;
    Strings::AssignStd(w.WaitText, c.waitText);
    Note("after");
    script.step = c.answer;
    script.seen.clear();
    Written().clear();
    const int64_t beeps = HostSystem::BeepCount();
    EXPECT_TRUE(RunProtocol(5.0)) << c.name << Lines();
    EXPECT_EQ(HostSystem::BeepCount() - beeps, 1) << c.name;
    ASSERT_EQ(script.seen.size(), 1u) << c.name;
    EXPECT_EQ(script.seen[0].Text(5), "New Comment:") << c.name;
    EXPECT_EQ(script.seen[0].Text(6), c.shown) << c.name;
    EXPECT_STREQ(StimBase::State.Comment, c.comment) << c.name;
    EXPECT_EQ(NotesPassed(), std::vector<std::string>{"after"}) << c.name;
  }
  ToolkitDialogs::SetResponder(nullptr, nullptr);
}

}  // namespace
