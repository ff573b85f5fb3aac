// A protocol run end to end on the simulated rig: the model-9/10 amplifier
// board on a Vrl18 interface with the model cell, the real sweep cycle
// storing into an experiment file, all on the simulator's virtual clock.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "acquisition/sweeps/VectorUt.h"
#include "config/SetupProcs.h"
#include "display/oscilloscope/Display.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "files/FileIO.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Graphics.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtRun.h"
#include "protocols/ProtTree.h"
#include "records/TreeTools.h"
#include "shell/ControlDialog.h"
#include "standins/TreeProcs.h"
#include "stimulus/PgfBase.h"
#include "tests/amplifier/control/AmplCellSupport.h"
#include "tests/records/RecordsTestSupport.h"
#include "ui/windows/TermIO.h"

namespace {

VrlSim* gRig = nullptr;
double RigClock() { return 1000.0 + gRig->Now(); }
void RigWait(double seconds) {
  if (seconds > 0.0) gRig->Advance(seconds);
}

std::vector<std::string>& Written() {
  static std::vector<std::string> lines;
  return lines;
}
void Observe(Strings::CStr line, bool) { Written().push_back(Strings::ToStd(line)); }

constexpr double kHolding = -0.07;

class ProtRunRig : public AmplCellFixture {
 protected:
  void SetUp() override {
    // The window layer first: the I/O Control window shows the protocol
    // values, and the buffer heap starts afresh here.
    ToolkitScreen::ScreenConfig config;
    config.width = 1024;
    config.height = 768;
    ASSERT_EQ(ToolkitScreen::Start(config, ToolkitScreen::Backend::Headless), 0);
    Buffer::InitModule();
    ANSITerm::ModuleInit();
    Graphics::InitModule();
    ASSERT_TRUE(Graphics::Initialize());
    ASSERT_TRUE(ANSITerm::Initialize());
    ModDialogLoop::InitAllModules();
    IODialog::InitModule();

    SetupProcs::InitSettings(false);
    SetUpCell(4, 3);  // model 9, high range
    if (HasFatalFailure()) return;
    Cell(10e9, 5e6, 20e-12, 500e6);
    gRig = &sim;
    sim.SetVirtualClock(1, 1e-4);

    TreeTools::ModuleInit();
    FileIO::ModuleInit();
    StimRun::ModuleInit();
    ProtRun::ModuleInit();
    ProtASCII::ModuleInit();
    StimBase::State.MaxSamplePoints = 20000;
    StimBase::State.MaxStimPoints = 20000;
    StimBase::State.DacsAllocated = 5;
    StimBase::State.MaxDigitalOut = 15;
    StimBase::State.ScratchHeap = Buffer::Create("RigScratch.KD", Buffer::OrgHeap);
    ASSERT_NE(StimBase::State.ScratchHeap, nullptr);
    scratch.assign(1 << 18, 0);
    StimBase::State.ScratchVector = scratch.data();
    StimBase::State.ScratchSize = static_cast<int32_t>(scratch.size());
    StimRun::InitModule();
    StimGen::InitModule();
    StimRun::InitAqDescr();
    TraceBuffer::InitModule();
    StimBase::State.StoreData = true;
    StimBase::State.ShowAlerts = true;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    StimBase::State.NoBoard = false;
    StimBase::AmplOnly = false;
    Setup::Settings.FileFlush = 2;
    Setup::Settings.ADBoard = VrlBase::kVrl18;
    Setup::Settings.WriteEvents = true;
    Setup::Settings.MinWaitTime = 0.1;
    ControlDialog::RunningAverage = 1;
    ControlDialog::TriggerItem = false;
    savedStimClock = StimRun::Clock;
    savedStimWait = StimRun::Wait;
    savedProtClock = ProtRun::Clock;
    StimRun::Clock = &RigClock;
    StimRun::Wait = &RigWait;
    ProtRun::Clock = &RigClock;
    ProtRun::Cycle = ProtRun::StimRunCycle();
    ProtRun::SetupSweep = &StimRun::SetupSweep;

    // The sequence pool: "Step" holds at -70 mV and steps to PgfParam-1.
    stimTree = DefineTree(kStimForm, "RigStim.KD");
    ASSERT_NE(stimTree, nullptr);
    PgfBase::PgfPoolRoot = static_cast<StimRootRecord*>(Tree::Create(stimTree, nullptr));
    step = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
    Strings::Assign(step->EntryName, "Step");
    step->NumberSweeps = 2;
    step->SampleInterval = 1e-4;
    step->NoStartWait = true;
    step->Checking = true;
    auto* ch = static_cast<ChannelRecord*>(Tree::Create(stimTree, step));
    ch->DacKind = 1;
    ch->DacChannel = 0;
    ch->Holding = kHolding;
    ch->AdcKind = 1;
    ch->AdcChannel = 0;
    ch->DoWrite = true;
    ch->CompressionFactor = 1;
    ch->OwnSegTime = true;
    ch->LeakSize = 1.0;
    ch->LinkedChannel = 1;
    ch->StimToDacFlags = StimGen::ApplyStimScale;  // through the amplifier's stimulus scale
    Strings::Assign(ch->AdcUnit, "A");
    const struct {
      double voltage, duration;
      int32_t source;
    } segments[] = {{kHolding, 0.01, 0}, {0.0, 0.05, 2}, {kHolding, 0.01, 0}};
    for (const auto& s : segments) {
      auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, ch));
      seg->SegmentClass = Stim::Constant;
      seg->StoreKind = Stim::Stored;
      seg->Voltage = s.voltage;
      seg->Duration = s.duration;
      seg->VoltageSource = s.source;
      seg->DeltaVFactor = 1.0;
      seg->DeltaTFactor = 1.0;
    }
    Strings::Assign(Digitizer::IO.Adc[0].Name, "Imon");

    Strings::AssignStd(Setup::Settings.DataFile, P("rig"));
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Lines();

    Setup::Settings.ShownValues = 1;
    Setup::Settings.ScientUnits = false;
    Setup::Settings.NotebookDigits = 4;
    Strings::Assign(Setup::Settings.ValueNames[0], "Step");
    IOControls::ModuleInit();
    IOControls::InitModule();
    ASSERT_TRUE(IOControls::Initialize());

    protTree = ProtTree::DefineTree();
    ASSERT_NE(protTree, nullptr);
    ProtBase::ProtocolTree = protTree;
    ProtBase::ProtocolRoot = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(protTree, nullptr));
    ProtBase::Protocol = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(protTree, ProtBase::ProtocolRoot));
    Strings::Assign(ProtBase::Protocol->Name, "Twice");
    Written().clear();
    TermIO::AddObserver(&Observe);
  }

  void TearDown() override {
    TermIO::RemoveObserver(&Observe);
    if (StimBase::State.ProtocolRunning) ProtRun::StopProtocol();
    ProtRun::StopSeq();
    FileIO::CloseFiles(false);
    TreeTools::DeleteTrees(StimBase::State.DataFile);
    ProtBase::ResetGlobals();
    Tree::Shutdown(protTree);
    PgfBase::PgfPoolRoot = nullptr;
    Tree::Shutdown(stimTree);
    TraceBuffer::Shutdown();
    StimRun::Shutdown();
    VectorUt::Shutdown();
    Buffer::Delete(StimBase::State.ScratchHeap);
    StimBase::State.ScratchVector = nullptr;
    StimBase::State.ScratchSize = 0;
    StimRun::Clock = savedStimClock;
    StimRun::Wait = savedStimWait;
    ProtRun::Clock = savedProtClock;
    ProtRun::InitModule();
    StimRun::InitAqDescr();
    gRig = nullptr;
    IOControls::Shutdown();
    AmplCellFixture::TearDown();
    ModDialogLoop::ShutAllModules();
    ToolkitScreen::Stop();
    Buffer::Shutdown();
  }

  ProtBase::EventRecord* Add(uint8_t kind) {
    auto* e = static_cast<ProtBase::EventRecord*>(Tree::Create(protTree, ProtBase::Protocol));
    e->Kind = kind;
    ProtASCII::EventToString(*e);
    return e;
  }

  std::string Lines() const {
    std::string out;
    for (const auto& l : NotebookCapture::Lines()) out += "\n" + l.text;
    return out;
  }

  // The stored samples of a trace, read back from the experiment's data file.
  std::vector<double> StoredSamples(const TraceRecord* trace) {
    const std::string path = Strings::ToStd(StimBase::State.DataFile.DataFileName);
    const std::string bytes = Get(path.substr(path.find_last_of('/') + 1));
    std::vector<double> out;
    for (int32_t i = 0; i < trace->DataPoints; ++i) {
      int16_t v = 0;
      const size_t at = static_cast<size_t>(trace->DataOffset) + 2 * static_cast<size_t>(i);
      if (at + 2 > bytes.size()) break;
      std::memcpy(&v, bytes.data() + at, 2);
      out.push_back(v * trace->DataFactor);
    }
    return out;
  }

  std::vector<char> scratch;
  Tree::TreeDescriptor* stimTree = nullptr;
  Tree::TreeDescriptor* protTree = nullptr;
  StimulationRecord* step = nullptr;
  StimRun::ClockProc savedStimClock = nullptr;
  StimRun::WaitProc savedStimWait = nullptr;
  ProtRun::ClockProc savedProtClock = nullptr;
};

TEST_F(ProtRunRig, HoldingTwoSeriesWithAValueChangeAndANotebookValue) {
  // File: NewGroup "Cell 3"; Amplifier: Vh=-70mV; Value-1 := -50 mV;
  // PgfParam-1 := Value-1; Series "Step"; Value-1 := +50 mV; PgfParam-1 :=
  // Value-1; Series "Step"; WriteValue of the I/O Control window's Value-1.
  ProtBase::FileParams& f = Add(ProtBase::File)->Params.File;
  f.FileNewGroup = true;
  Strings::Assign(f.FileName, "Cell 3");
  ProtBase::AmplifierParams& a = Add(ProtBase::Amplifier)->Params.Amplifier;
  a.AmplSetHolding = true;
  a.AmplHolding = kHolding;
  for (double level : {-0.05, 0.05}) {
    ProtBase::ValueParams& v = Add(ProtBase::Value)->Params.Value;
    v.ValueTarget = ProtBase::FirstValueTarget;
    v.ValueNumber = level;
    ProtBase::PgfParams& g = Add(ProtBase::SetPgf)->Params.Pgf;
    g.PgfParamIndex = 0;
    g.PgfValueIndex = 0;
    g.PgfOperation = 5;  // PgfParam-1 := Value-1
    Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  }
  ProtBase::WriteValueParams& w = Add(ProtBase::WriteValue)->Params.WriteValue;
  Strings::Assign(w.WriteLabel, "Last step: ");
  Strings::Assign(w.WriteItem, "IOControl Value1");
  w.WriteToNotebook = true;
  w.WriteLineFeed = true;

  ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
  ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();
  const double end = RigClock() + 30.0;
  ProtRun::NextProtocol();
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();

  // The holding reached the amplifier and its holding output.
  EXPECT_DOUBLE_EQ(StimBase::State.Holding, kHolding);
  // The value the I/O Control window shows, written to the Notebook.
  EXPECT_EQ(Written().back(), "Last step:  50.00m") << Lines();

  // Both series are in the data tree, each with its two sweeps of one trace.
  // Both series are in the new group (it took the place of the empty first
  // one), which has the event's label.
  void* root = StimBase::State.DataFile.ViveroRoot;
  auto* group = static_cast<GroupRecord*>(Tree::Get(root, Tree::Entries(root)));
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->Label, "Cell 3");
  ASSERT_EQ(Tree::Entries(group), 2) << Lines();
  std::vector<double> pulseCurrents, holdingCurrents;
  for (int32_t s = 1; s <= 2; ++s) {
    auto* series = static_cast<SeriesRecord*>(Tree::Get(group, s));
    ASSERT_EQ(Tree::Entries(series), 2) << s;
    for (int32_t n = 1; n <= 2; ++n) {
      auto* trace = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, n), 1));
      ASSERT_NE(trace, nullptr);
      const std::vector<double> samples = StoredSamples(trace);
      ASSERT_EQ(samples.size(), 700u) << s << " " << n;
      // The steady current at the end of the step, against the current at
      // the holding level before it: the step's size over the cell's
      // input resistance (seal parallel to membrane, plus access).
      pulseCurrents.push_back(samples[590] - samples[90]);
      holdingCurrents.push_back(samples[90]);
    }
  }
  const double rInput = 1.0 / (1.0 / 10e9 + 1.0 / 500e6) + 5e6;
  const double expected[2] = {(-0.05 - kHolding) / rInput, (0.05 - kHolding) / rInput};
  for (size_t i = 0; i < pulseCurrents.size(); ++i) {
    EXPECT_NEAR(pulseCurrents[i], expected[i / 2], 0.05 * std::abs(expected[i / 2])) << i;
    // The cell sits at the amplifier's holding between the steps.
    EXPECT_NEAR(holdingCurrents[i], kHolding / rInput, 0.05 * std::abs(kHolding / rInput)) << i;
  }
}

// Sweeps are flushed to the file one by one; a series that ends early
// (Stop after its current sweep, Break in the middle of one) must not flush
// its last stored sweep a second time at its end.
TEST_F(ProtRunRig, ASeriesEndedEarlyFlushesEachSweepOnce) {
  step->NumberSweeps = 5;
  struct Case {
    const char* name;
    uint8_t status;
  };
  for (const Case& c : {Case{"Stop", StimBase::StatusStop}, Case{"Break", StimBase::StatusBreak}}) {
    SCOPED_TRACE(c.name);
    Display::Last = {};  // drawn from a tree closed before
    NotebookCapture::ClearLines();
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    ASSERT_TRUE(ProtRun::StartSeq(step, false, true)) << Lines();
    auto* series = static_cast<SeriesRecord*>(StimBase::State.RecordingSeries);
    ASSERT_NE(series, nullptr);
    const double end = RigClock() + 30.0;
    ProtRun::NextProtocol();
    bool asked = false;
    while (StimBase::State.Acquiring && RigClock() < end) {
      // During the second sweep, the first one flushed.
      if (!asked && Tree::Entries(series) >= 2) {
        ControlDialog::SetStatus(c.status);
        asked = true;
      }
      RigWait(1e-3);
      ProtRun::NextProtocol();
    }
    ASSERT_TRUE(asked);
    EXPECT_FALSE(StimBase::State.Acquiring);
    const int32_t sweeps = Tree::Entries(series);
    EXPECT_GE(sweeps, 1);
    EXPECT_LT(sweeps, 5);
    // The same sequence started again runs to its end behind it.
    ControlDialog::SetStatus(StimBase::StatusRunning);
    ASSERT_TRUE(ProtRun::StartSeq(step, false, true)) << Lines();
    ProtRun::NextProtocol();
    while (StimBase::State.Acquiring && RigClock() < end) {
      RigWait(1e-3);
      ProtRun::NextProtocol();
    }
    for (const auto& l : NotebookCapture::Lines()) EXPECT_EQ(l.text.find("Tree."), std::string::npos) << l.text;
    // Every sweep the tree keeps is in the file once: the file reopens with
    // the series as it was.
    FileIO::CloseFiles(false);
    ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, true)) << Lines();
    void* root = StimBase::State.DataFile.ViveroRoot;
    auto* group = Tree::Get(root, Tree::Entries(root));
    ASSERT_NE(group, nullptr);
    ASSERT_GE(Tree::Entries(group), 2);
    auto* reread = Tree::Get(group, Tree::Entries(group) - 1);
    EXPECT_EQ(Tree::Entries(reread), sweeps) << Lines();
    EXPECT_EQ(static_cast<SeriesRecord*>(reread)->NumberSweeps, sweeps);
    EXPECT_EQ(Tree::Entries(Tree::Get(group, Tree::Entries(group))), 5);
    FileIO::CloseFiles(false);
    Strings::AssignStd(Setup::Settings.DataFile, P(std::string("rig-") + c.name));
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Lines();
  }
}

}  // namespace
