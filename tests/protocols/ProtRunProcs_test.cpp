// The event handlers that are not flow control: display, filter, solution,
// file, serial, window-switch, stimulus-parameter and WriteValue events, as
// a running protocol executes them.
#include "protocols/ProtRunProcs.h"

#include "remote/BatchComm.h"
#include "analysis/OnlineRun.h"
#include "lab/serial/SerialDialog.h"
#include "tests/lab/serial/SerialSupport.h"
#include "remote/TvnCommIO.h"
#include "tests/remote/RemoteTestSupport.h"
#include "electrochem/Thales_Method.h"
#include "records/Tree.h"
#include "stimulus/PgfBase.h"
#include "stimulus/CheckStim.h"
#include "records/StimFile.h"
#include "acquisition/interface/VrlBase.h"
#include "records/StimBase.h"
#include "shell/WindowSwitch.h"
#include "tests/protocols/ProtRunFixture.h"

namespace {

using namespace runtest;
using ProtBase::EventRecord;

// Fixture for handler tests that need a run around them: a test builds a protocol with Add, sets
// the parameters in place and finishes through RunOne. Tests of a single decision skip the run and
// call the ProtRunProcs function directly.
class ProtRunHandlers : public RunTest {
 protected:
  // Runs the single event (and whatever follows) to the end.
  bool RunOne(EventRecord* event) {
    // The marker goes behind the events already added, so it is reached only if none of them ended
    // the run. The event itself is in the protocol through Add, which is why callers may pass
    // nullptr.
    Mark("after");
    Start();
    RunUntilIdle();
    (void)event;
    // False means the run ended before the marker. The empty check must come first, as back() on
    // an empty trace is undefined.
    return !Trace().empty() && Trace().back() == "after";
  }
};

TEST_F(ProtRunHandlers, SetOsciSwitchesTracesAndOverlays) {
  Setup::SettingsRecord& s = Setup::Settings;
  // The settings start opposite to what the event asks for, so the expectations on them hold only
  // if the handler changed them.
  s.OverlaySweeps = true;
  s.OverlayAll = true;
  s.DrawKind[1] = 1;
  s.DrawKind[17] = 0;
  NewProtocol("P");
  EventRecord* e = Add(ProtBase::SetOsci);
  e->Params.Osci.OsciSetTraces = true;
  // Each word holds 16 traces, lowest bit first: trace 2 is bit 1 of word 0, trace 17 is bit 0 of
  // word 1.
  e->Params.Osci.OsciTraces[0] = 0b10;  // trace 2 on, trace 1 off
  e->Params.Osci.OsciTraces[1] = 0b1;   // trace 17 on
  e->Params.Osci.OsciOverlaySweeps = 2;  // off: series overlay goes off too
  e->Params.Osci.OsciSubtractZero = 1;
  ASSERT_TRUE(RunOne(e));
  // Only bit 0 says whether a trace is shown, so the checks mask it and leave the other bits open.
  EXPECT_EQ(s.DrawKind[1] & 1, 0);
  EXPECT_EQ(s.DrawKind[2] & 1, 1);
  EXPECT_EQ(s.DrawKind[17] & 1, 1);
  EXPECT_FALSE(s.OverlaySweeps);
  EXPECT_FALSE(s.OverlayAll);
  EXPECT_TRUE(s.SubtractZero);
  EXPECT_EQ(StimBase::State.FirstFlaggedTrace, 2);

  // A trace set that shows none leaves no first shown trace; the wipes.
  for (int tc = 1; tc <= 36; ++tc) s.DrawKind[tc] = 0;
  // Reset here so that a true value below can only come from the second run.
  OnlineRun::Cleared = false;
  UseNewProtocol("Q");
  EventRecord* none = Add(ProtBase::SetOsci);
  // No trace bits are set for this event: the set is applied, but it is an empty one.
  none->Params.Osci.OsciSetTraces = true;
  none->Params.Osci.OsciWipe = true;
  none->Params.Osci.OsciWipeAnalysis = true;
  ASSERT_TRUE(RunOne(none));
  EXPECT_EQ(StimBase::State.FirstFlaggedTrace, 0);
  EXPECT_TRUE(OnlineRun::Cleared);  // the analysis graphs restart
}

TEST_F(ProtRunHandlers, DigFilterSetsShownTracesAndBuffersOnly) {
  Setup::SettingsRecord& s = Setup::Settings;
  // With two traces shown, trace 3 is out of reach. Entry 34 lies above that count too and must
  // still be written, as it belongs to a buffer.
  s.ShownTraces = 2;
  for (int tc : {1, 3, 34}) s.DigBandwidth[tc] = 100.0;
  NewProtocol("P");
  EventRecord* e = Add(ProtBase::DigFilter);
  for (int tc : {1, 3, 34}) {
    // The event's arrays count from 0 and DigBandwidth from 1, so trace 34 is FilterSet[33] but
    // DigBandwidth[34].
    e->Params.Filter.FilterSet[tc - 1] = true;
    e->Params.Filter.FilterFrequency[tc - 1] = 2000.0f;
  }
  ASSERT_TRUE(RunOne(e));
  EXPECT_EQ(s.DigBandwidth[1], 2000.0);
  EXPECT_EQ(s.DigBandwidth[3], 100.0);  // trace 3 is not shown
  EXPECT_EQ(s.DigBandwidth[34], 2000.0);
}

TEST_F(ProtRunHandlers, SolutionsGoIntoTheAmplifiersEntryWithinItsRange) {
  struct Case {
    uint8_t showSol, index;
    int32_t entry;
  };
  // The amplifier index counts only with ShowSol 2: index 3 then selects entry 3, while 200 is out
  // of range and falls back to entry 0. With ShowSol 1 the index 3 is ignored and entry 0 is used.
  for (const Case c : {Case{2, 3, 3}, Case{2, 200, 0}, Case{1, 3, 0}}) {
    Setup::Settings.ShowSol = c.showSol;
    // The -1 marks untouched entries. The event sets only the internal solution, so the external
    // entry must still hold it afterwards.
    for (int i = 0; i < 8; ++i) Setup::Settings.IntSols[i] = Setup::Settings.ExtSols[i] = -1;
    // Index and mode together give each case its own protocol name: "S32", "S2002" and "S31".
    UseNewProtocol(std::string("S").append(std::to_string(c.index)) + std::to_string(c.showSol));
    EventRecord* e = Add(ProtBase::Solutions);
    e->Params.Solution.SolSetInternal = true;
    e->Params.Solution.SolInternal = 7;
    e->Params.Solution.SolAmplIndex = c.index;
    ASSERT_TRUE(RunOne(e));
    EXPECT_EQ(Setup::Settings.IntSols[c.entry], 7) << int(c.index);
    EXPECT_EQ(Setup::Settings.ExtSols[c.entry], -1);
  }
}

TEST_F(ProtRunHandlers, FileEventRefusals) {
  struct Case {
    bool close, newFile, acquiring, seriesOpen;
    const char* message;
  };
  // Each case pairs one request with one obstacle, so the message shows which check refused it.
  const Case cases[] = {
      {true, false, true, false, "Cannot close files while acquiring... "},
      {true, false, false, true, "Cannot close the file within a Series... "},
      {false, true, true, false, "Cannot access files while acquiring... "},
      {false, true, false, true, "Cannot create a new file within a Series... "},
  };
  for (const Case& c : cases) {
    // Cleared per case, or a message from an earlier case could satisfy the check.
    NotebookCapture::ClearLines();
    ProtBase::FileParams p{};
    p.FileClose = c.close;
    p.FileNewFile = c.newFile;
    StimBase::State.Acquiring = c.acquiring;
    EXPECT_FALSE(ProtRunProcs::FileOpEvent(p, c.seriesOpen)) << c.message;
    // Put back straight after the call, so that the acquiring state reaches neither the next case
    // nor a later test.
    StimBase::State.Acquiring = false;
    EXPECT_TRUE(NotebookHas(c.message)) << c.message;
  }
}

TEST_F(ProtRunHandlers, StoringWithoutAFileAsksAndAbortEndsTheRun) {
  NewProtocol("P");
  Add(ProtBase::File)->Params.File.FileStore = 1;
  Setup::Settings.AutoName = false;
  // The answer must be queued before the run, because the question comes up inside it. Answers
  // count from 1 and the buttons array from 0, so 3 is buttons[2].
  Alert::QueueAnswers({3});  // "Abort"
  EXPECT_FALSE(RunOne(nullptr));
  // Asserted rather than expected, since the lines below index the first question.
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Open Data File:");
  EXPECT_EQ(Alert::Questions()[0].buttons[0], "New");
  EXPECT_EQ(Alert::Questions()[0].buttons[1], "Modify");
}

// At namespace scope because the switch procedure is a plain function pointer and cannot carry a
// capture.
int32_t switchedToThird = 0;
void SwitchedToThird() { ++switchedToThird; }

TEST_F(ProtRunHandlers, SerialAndWindowSwitchEvents) {
  // The port is opened only if plugging worked. Without a port the serial text goes unchecked, but
  // the window switch is still tested.
  const bool plugged = serialtest::Plug() && serialtest::OpenFirstPort();
  NewProtocol("P");
  // The event text holds a backslash and an r as two characters. The handler has to turn them into
  // one carriage return when sending.
  AddText(ProtBase::Serial, "GO 1\\r");
  Add(ProtBase::Switch)->Params.Switch.SwitchTargetIndex = 3;
  WindowSwitch::InitModule();
  // Only target 3 gets a procedure, so a count of 1 shows that the event's index is used without
  // an offset and that the switch happens once.
  for (int32_t n = 0; n < 4; ++n) WindowSwitch::SetSwitchProc(n, "Target", nullptr, n == 3 ? &SwitchedToThird : nullptr);
  switchedToThird = 0;
  ASSERT_TRUE(RunOne(nullptr));
  if (plugged) {
    EXPECT_EQ(SimSerial::Received(1.0), "GO 1\r") << "the event's text with its escape";
  }
  EXPECT_EQ(switchedToThird, 1);
  WindowSwitch::InitModule();
  serialtest::Unplug();
}

TEST_F(ProtRunHandlers, SetPgfKeepsParametersValid) {
  struct Case {
    uint8_t index, op;
    double value, before, after;
  };
  // Operation 4 divides and operation 1 adds: 2.0 / 0.0 is not finite and is stored as 0, and 2.0
  // + 1.5 gives 3.5.
  const Case cases[] = {
      {0, 4, 0.0, 2.0, 0.0},   // division by zero: an invalid result becomes 0
      {1, 1, 1.5, 2.0, 3.5},
      {12, 0, 9.0, 2.0, 2.0},  // no such parameter: nothing
  };
  for (const Case& c : cases) {
    // Index 12 has no slot to look at, so slot 0 is watched instead. The handler still receives
    // the index 12 itself.
    const int32_t k = c.index < 10 ? c.index : 0;
    PgfBase::PgfPoolRoot->ParamValues[0][k] = c.before;
    ProtBase::PgfParams p{};
    p.PgfParamIndex = c.index;
    p.PgfOperation = c.op;
    p.PgfValue = c.value;
    ProtRunProcs::PgfParamEvent(p);
    EXPECT_EQ(PgfBase::PgfPoolRoot->ParamValues[0][k], c.after) << int(c.index);
  }
}

TEST_F(ProtRunHandlers, WriteValueWritesTheLabelAndTheItemOrItsError) {
  NewProtocol("P");
  EventRecord* e = Add(ProtBase::WriteValue);
  Strings::AssignStd(e->Params.WriteValue.WriteLabel, "Cell ");
  Strings::AssignStd(e->Params.WriteValue.WriteItem, "Nowhere 1");
  e->Params.WriteValue.WriteToNotebook = true;
  e->Params.WriteValue.WriteLineFeed = true;
  ASSERT_TRUE(RunOne(e));
  // The two spaces after "Cell" are the label's own trailing one and the one that opens the error
  // text. A missing item replaces the value but does not stop the run.
  EXPECT_TRUE(NotebookHas("Cell  ## Error: source item not found ## "));
}

TEST_F(ProtRunHandlers, WriteValueToAnAlertEndsThePass) {
  NewProtocol("P");
  EventRecord* e = Add(ProtBase::WriteValue);
  Strings::AssignStd(e->Params.WriteValue.WriteLabel, "Look");
  e->Params.WriteValue.WriteAlert = true;
  Mark("B");
  Start();
  // The first pass shows the alert and returns before the marker, and the second pass goes on with
  // it. RunOne would hide this, as it runs through to the end.
  ProtRun::NextProtocol();
  EXPECT_EQ(Alert::Messages().back(), "Look");
  EXPECT_TRUE(Trace().empty() || Trace().back() != "B");
  ProtRun::NextProtocol();
  ASSERT_FALSE(Trace().empty());
  EXPECT_EQ(Trace().back(), "B");
}

TEST_F(ProtRunHandlers, WriteValueToTheBatchLinkPicksTheConnectionFromTheLabel) {
  struct Case {
    const char* label;
    bool sender, polling;
    int32_t connection;
    std::string line;
  };
  // The digit behind "&" counts connections from 1, so "&2" is index 1. "&7" exceeds the four
  // connections and falls back to index 0. Prefix and space are cut from the text, except where
  // the link is not the sender: there the label goes out whole.
  const Case cases[] = {
      {"&2 Cell", true, true, 1, "Cell"},
      {"&7 Cell", true, true, 0, "Cell"},
      {"&", true, true, -1, ""},                // an empty line is not sent
      {"&2 Cell", false, true, 3, "&2 Cell"},  // not the polling sender: the connection in use
      {"Cell", true, true, 3, "Cell"},
  };
  for (const Case& c : cases) {
    RemoteTest::PollingLink link(c.sender ? 2 : 1, 4);
    // Connection 3 is the one in use, different from the 1 and 0 that the prefixes lead to, so the
    // cases cannot be confused.
    StimBase::State.CommSlave = 3;
    ProtBase::WriteValueParams p{};
    Strings::AssignStd(p.WriteLabel, c.label);
    p.WriteToBatch = true;
    EXPECT_TRUE(ProtRunProcs::WriteValueEvent(p));
    // All four connections are checked, so a line sent to a second one is noticed. Connection -1
    // matches none of them, which means nothing may be pending anywhere.
    for (int32_t k = 0; k < 4; ++k) {
      const std::vector<std::string> expected = k == c.connection ? std::vector<std::string>{c.line}
                                                                  : std::vector<std::string>{};
      EXPECT_EQ(link.Pending(k), expected) << c.label << " connection " << k;
    }
  }
  // With the link off nothing goes out.
  RemoteTest::PollingLink link(1, 4);
  Setup::Settings.BatchCommKind = 0;
  ProtBase::WriteValueParams p{};
  Strings::AssignStd(p.WriteLabel, "x");
  p.WriteToBatch = true;
  // A link that is off does not count as a failure: the event still reports success and the
  // protocol can go on.
  EXPECT_TRUE(ProtRunProcs::WriteValueEvent(p));
  for (int32_t k = 0; k < 4; ++k) EXPECT_TRUE(link.Pending(k).empty());
  StimBase::State.CommSlave = 0;
}

TEST_F(ProtRunHandlers, InputTextConditions) {
  struct Case {
    const char* input;
    const char* text;
    uint8_t op;
    bool outcome;
    const char* serialLine;
  };
  // Operation 0 asks for "contains" and 1 for "contains not". With an empty text they ask whether
  // the input is not empty or is empty, so an empty input passes with 1 and fails with 0.
  const Case cases[] = {
      {"", "", 1, true, "Serial-Event: empty."},
      {"", "", 0, false, "Serial-Event: empty."},
      {"OK 12", "", 0, true, "Serial-Event: not empty \"OK 12\"."},
      {"OK 12", "OK", 0, true, "Serial-Event: \"OK 12\" contains \"OK\"."},
      {"OK 12", "ERR", 0, false, "Serial-Event: \"OK 12\" contains not \"ERR\"."},
      // The line says what the input holds, also for "contains not".
      {"OK 12", "ERR", 1, true, "Serial-Event: \"OK 12\" contains not \"ERR\"."},
      {"OK 12", "OK", 1, false, "Serial-Event: \"OK 12\" contains \"OK\"."},
  };
  Setup::Settings.SerialWrite = true;
  for (const Case& c : cases) {
    NotebookCapture::ClearLines();
    // Both inputs get the same string, because the serial and the batch condition must come to the
    // same outcome.
    Strings::AssignStd(SerialDialog::LastInput, c.input);
    Strings::AssignStd(TvnCommIO::LastInput, c.input);
    EXPECT_EQ(ProtRunProcs::IfSerialEvent(Strings::CStr::Z(c.text), c.op), c.outcome) << c.input << "/" << c.text;
    EXPECT_EQ(ProtRunProcs::IfBatchEvent(Strings::CStr::Z(c.text), c.op), c.outcome) << c.input << "/" << c.text;
    ASSERT_EQ(NotebookCapture::Lines().size(), 1u) << "only the serial test writes";
    EXPECT_EQ(NotebookCapture::Lines()[0].text, c.serialLine);
  }
  Setup::Settings.SerialWrite = false;
  SerialDialog::LastInput[0] = TvnCommIO::LastInput[0] = '\0';
}

}  // namespace

namespace {

using namespace runtest;

// Fixture for the workstation events. It switches the link on around each test and starts and ends
// with a reset Thales module and no receive procedure, so no running state or answer carries over.
class ProtRunThales : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    Thales_Method::InitModule();
    Thales_Method::SetReceiveProc(nullptr);
    Setup::Settings.UseThales = true;
  }
  void TearDown() override {
    Setup::Settings.UseThales = false;
    Thales_Method::SetReceiveProc(nullptr);
    Thales_Method::InitModule();
    RunTest::TearDown();
  }
  // Copies the notebook texts in order, so a test can compare the whole output at once and also
  // catch extra lines.
  static std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const auto& l : NotebookCapture::Lines()) out.push_back(l.text);
    return out;
  }
};

int32_t answer = -1;
// Stands in for the receiving side: a positive answer is the length reported and comes with text,
// while -1 leaves the buffer alone and means that nothing has arrived yet.
int32_t Answer(Strings::Str buffer) {
  if (answer > 0) Strings::Assign(buffer, "EIS finished");
  return answer;
}

// "Set" mode sends the parameter text as one command (connecting first, the
// placeholder link keeping device 0) and the run waits until the periodic
// task sees the software's answer.
TEST_F(ProtRunThales, ParametersAreSentAsOneCommandAndTheRunWaitsForTheWorkstation) {
  NewProtocol("P");
  ProtBase::ThalesEISParams& t = Add(ProtBase::ThalesEIS)->Params.ThalesEis;
  // The amplitude is scaled by 1000 in the command, so 0.05 appears as 50.00000. The last value
  // selects the mode: 1 is "Set" here, 0 is "Run" in the sequence test below.
  t = ProtBase::ThalesEISParams{0, 0.1, 10.0, 0.1, 0.05, 1, 1, 1, 1};
  Mark("after");
  Start();
  // Cleared after Start, so that the exact comparison below sees only what the event writes.
  NotebookCapture::ClearLines();
  ProtRun::NextProtocol();
  const std::string text =
      "UseRuleFile=0:Fmin=   0.10000:Fmax=  10.00000:Fstart=   0.10000:Ampl=  50.00000:dfl=1:dfm=1:Nwl=1:Nws=1:"
      "ScanStrategy=0:ScanDirection=1:";
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Send Parameters to Thales Software", "Thales Connect. DevID:   0",
                                               text, "Thales Send: " + text, "Result:   -1"}));
  EXPECT_TRUE(Thales_Method::IsRunning);
  answer = -1;
  Thales_Method::SetReceiveProc(&Answer);
  // Time passes without an answer, which shows that the wait is ended by the answer and not by the
  // clock.
  runtest::gNow += 5.0;
  Thales_Method::PeriodicTask();
  ProtRun::NextProtocol();
  EXPECT_TRUE(Trace().empty());  // waits while the workstation runs
  // The positive result makes the periodic task clear both the module's flag and the protocol's.
  // Only then can the next pass reach the marker.
  answer = 4;
  Thales_Method::PeriodicTask();
  EXPECT_FALSE(Thales_Method::IsRunning);
  EXPECT_FALSE(ProtRun::ThalesRunning);
  RunUntilIdle();
  EXPECT_EQ(Trace(), std::vector<std::string>{"after"});
}

// "Run" mode builds the "ThEIS" sequence of seven computed channels at the
// end of the pool (not stored with it) and sends "EIS:".
TEST_F(ProtRunThales, RunModeBuildsItsSequenceAndStartsTheMeasurement) {
  // A template pool of all four levels and the timing of an interface.
  Tree::TreeDescriptor* stim = Tree::Define("ThalesPool", Stim::Levels, Stim::RamSizes, StimFile::FileSizes,
                                            StimFile::FileToRam, StimFile::RamToFile, StimFile::RecordInit);
  ASSERT_NE(stim, nullptr);
  // The shared pool is saved before it is replaced, since the handler builds into whatever pool
  // these two globals name.
  Tree::TreeDescriptor* savedTree = PgfBase::PgfPoolTree;
  StimRootRecord* savedRoot = PgfBase::PgfPoolRoot;
  PgfBase::PgfPoolTree = stim;
  PgfBase::PgfPoolRoot = static_cast<StimRootRecord*>(Tree::Create(stim, nullptr));
  const double timing[3] = {VrlBase::MinSamplingTime, VrlBase::MaxSamplingTime, VrlBase::SecPerTick};
  const auto points = std::make_pair(StimBase::State.MaxSamplePoints, StimBase::State.MaxStimPoints);
  VrlBase::MinSamplingTime = 5e-6;
  // This upper limit is what the sample interval ends up at: (10.0 - 0.1) / 10 gives 0.99 s, which
  // is cut to 0.05 s.
  VrlBase::MaxSamplingTime = 0.05;
  VrlBase::SecPerTick = 1e-6;
  StimBase::State.MaxSamplePoints = StimBase::State.MaxStimPoints = 1 << 20;
  const auto dacs = StimBase::State.DacsAllocated;
  StimBase::State.DacsAllocated = 4;
  struct Restore {
    Tree::TreeDescriptor*& tree;
    Tree::TreeDescriptor* savedTree;
    StimRootRecord* savedRoot;
    const double* timing;
    std::pair<int32_t, int32_t> points;
    decltype(StimBase::State.DacsAllocated) dacs;
    // Done in a destructor because a failed ASSERT returns early from the test, and the globals
    // must be put back then too.
    ~Restore() {
      StimBase::State.DacsAllocated = dacs;
      // Shut down through the test's own descriptor, so the saved pool is not touched.
      Tree::Shutdown(tree);
      PgfBase::PgfPoolTree = savedTree;
      PgfBase::PgfPoolRoot = savedRoot;
      VrlBase::MinSamplingTime = timing[0];
      VrlBase::MaxSamplingTime = timing[1];
      VrlBase::SecPerTick = timing[2];
      StimBase::State.MaxSamplePoints = points.first;
      StimBase::State.MaxStimPoints = points.second;
    }
  } restore{stim, savedTree, savedRoot, timing, points, dacs};
  ProtBase::ThalesEISParams t{1, 0.1, 10.0, 0.1, 0.05, 10, 1, 1, 0};
  NotebookCapture::ClearLines();
  ASSERT_TRUE(ProtRunProcs::ThalesEisEvent(t));
  const std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], " Build a PGF Sequence ");
  EXPECT_EQ(lines[1], "  Sweeps:");
  EXPECT_EQ(lines[lines.size() - 3], "Run Thales Impedance Spectroscopy (EIS)");
  EXPECT_EQ(lines[lines.size() - 2], "Thales Send: EIS:");
  // Entries are numbered from 1, so the entry count is also the index of the last one, where the
  // new sequence is appended.
  auto* sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, Tree::Entries(PgfBase::PgfPoolRoot)));
  ASSERT_NE(sequence, nullptr) << CheckStim::ErrorMessage;
  EXPECT_STREQ(sequence->EntryName, "ThEIS");
  EXPECT_EQ(Tree::Entries(sequence), 7);
  EXPECT_FALSE(Tree::GetStore(sequence));
  // (FMax - FMin) / steps, 0.99, kept within what the interface can sample.
  EXPECT_DOUBLE_EQ(sequence->SampleInterval, 0.05);
  EXPECT_STREQ(static_cast<ChannelRecord*>(Tree::Get(sequence, 2))->BuildInstruction, ";Name=\"Imag\"");
  EXPECT_TRUE(Thales_Method::IsRunning) << CheckStim::ErrorMessage;
}

// A "Thales" event connects, disconnects and sends its command (cut to 127
// characters); a second connect without a device logs again with 0.
TEST_F(ProtRunThales, RemoteControlEventConnectsAndSendsItsCommand) {
  NotebookCapture::ClearLines();
  Thales_Method::ThalesConnect();
  Thales_Method::ThalesConnect();
  Thales_Method::ThalesDisconnect();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Thales Connect. DevID:   0", "Thales Connect. DevID:   0",
                                               "Thales Disconnect. DevID:   0"}));
  NotebookCapture::ClearLines();
  // The limit cuts 200 characters to 127. The -1 is the result without a device, and sending alone
  // does not mark the workstation as running, as the check below shows.
  EXPECT_EQ(Thales_Method::ThalesSend(Strings::CStr::Of(std::string(200, 'c')), 127), -1);
  EXPECT_EQ(Lines().front(), "Thales Send: " + std::string(127, 'c'));
  EXPECT_FALSE(Thales_Method::IsRunning);
  Thales_Method::StartThalesEvent();
  EXPECT_TRUE(Thales_Method::IsRunning);
  EXPECT_TRUE(ProtRun::ThalesRunning);
  Thales_Method::StopThalesEvent();
  EXPECT_FALSE(ProtRun::ThalesRunning);
}

// With the link off both events do nothing, write nothing and count as not
// executed.
TEST_F(ProtRunThales, WorkstationEventsFailWhileTheLinkIsOff) {
  Setup::Settings.UseThales = false;
  for (uint8_t kind : {uint8_t{ProtBase::ThalesEIS}, uint8_t{ProtBase::Thales}}) {
    UseNewProtocol(std::string("T").append(std::to_string(kind)));
    Add(kind);
    Mark("after");
    Start();
    // Cleared after Start, so only lines from executing the events are searched. Other lines are
    // allowed, as long as none mentions Thales.
    NotebookCapture::ClearLines();
    RunUntilIdle();
    // An event that was not executed ends the run, so the marker behind it must never appear.
    EXPECT_TRUE(Trace().empty()) << int(kind);
    for (const std::string& l : Lines()) EXPECT_EQ(l.find("Thales"), std::string::npos) << l;
  }
  EXPECT_FALSE(Thales_Method::IsRunning);
}

}  // namespace
