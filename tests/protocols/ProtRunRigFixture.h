// The simulated rig for protocol runs end to end: the model-9/10 amplifier
// board on a Vrl18 interface with the model cell, the real sweep cycle
// storing into an experiment file, all on the simulator's virtual clock; a
// sequence pool whose "Step" holds at -70 mV and steps to PgfParam-1, and a
// protocol pool with one empty protocol "Twice".
#pragma once

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acquisition/sweeps/TempBuffer.h"
#include "acquisition/sweeps/StimGen.h"
#include "acquisition/sweeps/StimRun.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "acquisition/sweeps/VectorUt.h"
#include "config/SetupProcs.h"
#include "acquisition/interface/iocontrol/IOControls.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Types.h"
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
#include "display/oscilloscope/Display.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "lockin/LockInQ9.h"
#include "replay/TreeProcs.h"
#include "analysis/OnlineRun.h"
#include "stimulus/PgfBase.h"
#include "tests/amplifier/control/AmplCellSupport.h"
#include "tests/protocols/RigMachinery.h"
#include "tests/records/RecordsTestSupport.h"
#include "ui/windows/TermIO.h"

namespace rigtest {

inline std::vector<std::string>& Written() {
  static std::vector<std::string> lines;
  return lines;
}
inline void Observe(Strings::CStr line, bool) { Written().push_back(Strings::ToStd(line)); }
// The comments a protocol run passed, in the order of their Notebook lines:
// "execute (...)", then "): ", the list form's four blanks, ";" and the text.
inline std::vector<std::string> NotesPassed() {
  std::vector<std::string> notes;
  for (const std::string& line : Written()) {
    if (line.find("execute (") == std::string::npos) continue;
    const size_t at = line.find("):     ;");
    if (at != std::string::npos) notes.push_back(line.substr(at + 8));
  }
  return notes;
}

inline constexpr double kHolding = -0.07;
// The rig's model cell (seal 10 GOhm, access 5 MOhm, membrane 500 MOhm) as
// the pipette sees it at a steady command: the seal to ground beside
// access and membrane in series.
inline constexpr double kCellInput = 1.0 / (1.0 / 10e9 + 1.0 / (5e6 + 500e6));

// One constant segment of a sequence: its voltage and duration.
struct SegmentLevel {
  double voltage, duration;
};

// A one-sweep sequence "LockIn" at 10 us in the pool: its channel 1, a copy
// of `step`'s first channel, holds at -60 mV and plays a 1 kHz sine of 20 mV
// (lock-in averaging 1, skip 2) in the middle of its three segments (10 ms,
// 200 ms, 10 ms). The caller adds its lock-in entries.
inline Stim::StimulationRecord* AddLockInSineSequence(Tree::TreeDescriptor* stimTree,
                                                      const Stim::StimulationRecord* step) {
  auto* seq = static_cast<Stim::StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
  Strings::Assign(seq->EntryName, "LockIn");
  seq->NumberSweeps = 1;
  seq->SampleInterval = 1e-5;
  seq->NoStartWait = true;
  seq->Checking = true;
  seq->LockInWaves = true;
  auto* ch = static_cast<Stim::ChannelRecord*>(Tree::Create(stimTree, seq));
  *ch = *static_cast<const Stim::ChannelRecord*>(Tree::Get(step, 1));
  ch->Holding = -0.06;
  ch->StimToDacFlags = StimGen::ApplyStimScale | 8;
  ch->SineWave = true;
  ch->SineKind = 2;
  ch->SineCycle = 1e-3;
  ch->SineAmplitude = 0.02;
  ch->LockInAverage = 1;
  ch->LockInSkip = 2;
  AddSineBetweenConstants(stimTree, ch, -0.06, 0.01, 0.2, 0.01);
  return seq;
}

// The series' records as a version older than the trace solutions and the
// sweeps' holding tables stored them: the data root without its upgrade
// flags, each sweep's solutions 3 and 4 in the sweep and none on its
// traces, every entry of its holding table 99.
inline void StoreSolutionsAndHoldingsAsAnOlderVersion(SeriesRecord* series) {
  StimBase::State.DataFile.ViveroRoot->UpgradeFlags = 0;
  for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, w));
    sweep->OldIntSolution = 3;
    sweep->OldExtSolution = 4;
    for (double& holding : sweep->Holdings) holding = 99.0;
    for (int32_t t = 1; t <= Tree::Entries(sweep); ++t) {
      auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, t));
      trace->IntSolution = 0;
      trace->ExtSolution = 0;
    }
  }
}

class ProtRunRigFixture : public AmplCellFixture, protected RigMachinery {
 protected:
  void SetUp() override {
    savedSettings = Setup::Settings;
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
    SetUpCell(4, 2, rigInterface);  // model 9, high range
    if (HasFatalFailure()) return;
    // The amplifier's state record as start-up's default state leaves it:
    // in voltage clamp (as the headstage is), named as a model-9/10 state,
    // its derived fields filled. A recorded series stores it.
    Q9Types::State.Mode = Q9Types::kVoltageClamp;
    Q9Panel::FillDerivedFields(Q9Types::State);
    // The oscilloscope's X range as the program's start leaves it: the
    // whole sweep, first page (a range of none would show no samples).
    StimBase::State.DisplayStart = 0.0;
    StimBase::State.DisplayEnd = 1.0;
    StimBase::State.PageNumber = 1.0;
    Cell(10e9, 5e6, 20e-12, 500e6);
    gRig = &sim;
    sim.SetVirtualClock(1, 1e-4);

    ASSERT_TRUE(StartMachinery(20000));
    StimBase::State.NoBoard = false;
    Setup::Settings.WriteEvents = true;

    // The sequence pool: "Step" holds at -70 mV and steps to PgfParam-1.
    ASSERT_TRUE(NewSequencePool());
    step = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
    Strings::Assign(step->EntryName, "Step");
    step->NumberSweeps = 2;
    step->SampleInterval = 1e-4;
    step->NoStartWait = true;
    step->Checking = true;
    auto* ch = AddRecordingChannel(stimTree, step, 0, 0, kHolding, "A");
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
    // A field of 7 places: 4 significant digits in engineering form, as the
    // Configuration window shows it.
    Setup::Settings.NotebookDigits = 7;
    Strings::Assign(Setup::Settings.ValueNames[0], "Step");
    IOControls::ModuleInit();
    IOControls::InitModule();
    ASSERT_TRUE(IOControls::Initialize());

    ASSERT_TRUE(NewProtocol("Twice"));
    Written().clear();
    TermIO::AddObserver(&Observe);
  }

  void TearDown() override {
    TermIO::RemoveObserver(&Observe);
    StopMachinery();
    sim.SetAnalogListener(nullptr, nullptr);
    gRig = nullptr;
    IOControls::Shutdown();
    AmplCellFixture::TearDown();
    ModDialogLoop::ShutAllModules();
    ToolkitScreen::Stop();
    // The temporary sample blocks live in a named buffer that the shutdown
    // below ends: the next test must not free them again.
    TempBuffer::Shutdown();
    Buffer::Shutdown();
    // The settings the rig run changed (its data file among them) do not
    // reach the tests that follow.
    Setup::Settings = savedSettings;
  }

  std::string Lines() const {
    std::string out;
    for (const auto& l : NotebookCapture::Lines()) out += "\n" + l.text;
    return out;
  }

  // The online analysis keeps `results` results of up to 100 sweeps, ten
  // to a graph, wiped at the start of a run, under the program's control.
  static void OnlineSettings(int32_t results) {
    auto& s = Setup::Settings;
    s.OnlineResults = results;
    s.OnlineSweeps = 100;
    s.OnlineMaxSwp = 10;
    s.WipeAtStart = true;
    s.OnlineControl = 0;
  }
  // The results to the Notebook with their headers and 8 digits; Analysis
  // Window 1 alone, 400 x 600 at (20, 60); the oscilloscope's page spans
  // the whole sweep.
  static void OnlineWindowSettings() {
    auto& s = Setup::Settings;
    s.IncludeAnaHeaders = true;
    s.NotebookDigits = 8;
    s.Graph1Show = true;
    s.Graph2Show = false;
    s.Graph1Width = 400;
    s.Graph1Height = 600;
    s.Graph1Left = 20;
    s.Graph1Top = 60;
    StimBase::State.DisplayStart = 0;
    StimBase::State.DisplayEnd = 1;
    StimBase::State.PageNumber = 1;
  }

  // The cell under voltage clamp for a lock-in sweep: the medium probe
  // range as the amplifier window's gain list chooses it (the sine's
  // current stays inside the monitor's range), the stimulus filter
  // smoothing the DAC's steps, the board's current monitor on input 0 in
  // amperes as the program scales it from the range's gain, room for 40000
  // points; the lock-in on in Sine + DC mode with `calibration`, its
  // results written. Its settings for more.
  LockInCalc::LockInSettings& LockInOnTheCell(int16_t calibration) {
    Q9Panel::SetRange(1);
    Q9Set::StimFilter(true);
    Q9Panel::SetMode(Q9Types::kVoltageClamp);
    Q9Types::State.ImonAdc = 0;
    Play();
    Amplifier::UpdateAdcAndDacValues();
    StimBase::State.MaxSamplePoints = 40000;
    StimBase::State.MaxStimPoints = 40000;
    LockIn::InitModules();
    Setup::Settings.LockInOn = true;
    LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
    s.LMode = LockInCalc::ModeSineDC;
    s.Calibration = calibration;
    s.WriteFlag = true;
    return s;
  }

  // Step's channel with its step as the online analysis measures it:
  // segment 2 relevant for X and Y, at `voltage` in the first sweep and
  // `increment` further in each next one (no longer at PgfParam-1).
  ChannelRecord* StepFrom(double voltage, double increment) {
    auto* ch = static_cast<ChannelRecord*>(Tree::Get(step, 1));
    ch->RelevantXSegment = 2;
    ch->RelevantYSegment = 2;
    auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(ch, 2));
    seg->VoltageSource = 0;
    seg->Voltage = voltage;
    seg->DeltaVIncrement = increment;
    return ch;
  }

  // The lock-in's calibration armed for the next run of `seq`, as the lock-in
  // window's command arms it: 1 ms cycles read from input 0, the amplifier's
  // state and the lock-in's parameters taken.
  static void ArmLockInCalibration(const StimulationRecord* seq) {
    LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
    s.Interval = seq->SampleInterval;
    s.Cycle = 1e-3;
    s.ReadChannel = 0;
    LockInQ9::GetQ9LStateParams();
    LockInQ9::GetLockInParams();
    LockInCalc::CalibrationFlag = true;
    LockInCalc::ExecutionMode = 1;
  }

  // The protocol started from its first event to its last.
  static void StartWholeProtocol() {
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
    ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
  }
  // The started protocol's passes, 1 ms of the rig's clock apart, until it
  // and its acquisition end or the clock reaches `end`; `each` after every
  // pass.
  template <class Each>
  static void PassUntilDone(double end, Each&& each) {
    ProtRun::NextProtocol();
    each();
    while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && RigClock() < end) {
      RigWait(1e-3);
      ProtRun::NextProtocol();
      each();
    }
  }

  // The Replay window's tree, as start-up makes it, on the experiment.
  static bool StartReplayTree() {
    TreeProcs::ModuleInit();
    TreeProcs::InitModules();
    if (!TreeProcs::Initialize()) return false;
    TreeProcs::FileOpenedOrMerged();
    return true;
  }
  // A run still going ended, the experiment closed and the tree down.
  static void StopReplayTree() {
    if (StimBase::State.ProtocolRunning) ProtRun::StopProtocol();
    ProtRun::StopSeq();
    FileIO::CloseFiles(false);
    TreeProcs::Shutdown();
    TreeProcs::InitModules();
  }

  // The experiment closed as the user closes it (its trees stored) and
  // opened again for reading: its last series as the file holds it (nil
  // when it does not open).
  static SeriesRecord* ReopenedLastSeries() {
    FileIO::CloseFiles(true);
    if (!FileIO::OpenFiles(true, false, 5, true)) return nullptr;
    return static_cast<SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
  }

  // A sequence of the pool on the cell's channel (a copy of "Step"'s) with
  // one constant segment per level, all stored.
  StimulationRecord* Sequence(const char* name, int32_t sweeps, const std::vector<SegmentLevel>& levels) {
    auto* s = static_cast<StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
    Strings::Assign(s->EntryName, Strings::CStr::Z(name));
    s->NumberSweeps = sweeps;
    s->SampleInterval = 1e-4;
    s->NoStartWait = true;
    s->Checking = true;
    auto* ch = static_cast<ChannelRecord*>(Tree::Create(stimTree, s));
    *ch = *static_cast<ChannelRecord*>(Tree::Get(step, 1));
    for (const SegmentLevel& l : levels) {
      auto* seg = static_cast<StimSegmentRecord*>(Tree::Create(stimTree, ch));
      seg->SegmentClass = Stim::Constant;
      seg->StoreKind = Stim::Stored;
      seg->Voltage = l.voltage;
      seg->Duration = l.duration;
      seg->DeltaVFactor = 1.0;
      seg->DeltaTFactor = 1.0;
    }
    return s;
  }

  // The stored samples of a trace, read back from the experiment's data file
  // (wherever it lies) in the byte order the trace gives; fewer where the
  // file ends early.
  std::vector<double> StoredSamples(const TraceRecord* trace) {
    std::ifstream in(Strings::ToStd(StimBase::State.DataFile.DataFileName), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<double> out;
    for (int32_t i = 0; i < trace->DataPoints; ++i) {
      int16_t v = 0;
      // A long trace stored interleaved with the sweep's other long traces:
      // blocks of InterleaveSize bytes, each InterleaveSkip bytes after the
      // one before.
      const size_t b = 2 * static_cast<size_t>(i);
      const size_t size = trace->InterleaveSize > 0 ? static_cast<size_t>(trace->InterleaveSize) : 0;
      const size_t at = static_cast<size_t>(trace->DataOffset) +
                        (size > 0 ? b / size * static_cast<size_t>(trace->InterleaveSkip) + b % size : b);
      if (at + 2 > bytes.size()) break;
      // Bit 0 of the trace's data kind: its samples stored little-endian.
      const bool little = (trace->DataKind & 1) != 0;
      const auto byte = [&](size_t k) { return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at + k])); };
      v = static_cast<int16_t>(little ? byte(0) | byte(1) << 8 : byte(1) | byte(0) << 8);
      out.push_back(v * trace->DataFactor);
    }
    return out;
  }

  // The samples of `trace` stored as 4-byte floats, scaled by its factor,
  // from `bytes` (the file's contents); fewer where the file ends early.
  static std::vector<double> FloatSamples(const std::string& bytes, const TraceRecord* trace) {
    std::vector<double> out;
    for (int32_t i = 0; i < trace->DataPoints; ++i) {
      float v = 0;
      const size_t at = static_cast<size_t>(trace->DataOffset) + 4 * static_cast<size_t>(i);
      if (at + 4 > bytes.size()) break;
      std::memcpy(&v, bytes.data() + at, 4);
      out.push_back(v * trace->DataFactor);
    }
    return out;
  }

  Setup::SettingsRecord savedSettings{};
  StimulationRecord* step = nullptr;
  // The interface the amplifier is cabled to; a fixture of other
  // configurations sets it before SetUp.
  VrlBase::BoardType rigInterface = VrlBase::kVrl18;
};

}  // namespace rigtest
