// A recording session on the "-SIMULATE" rig, for the tests that run the
// program's simulated start with a cell file and record through protocols
// inside it: the fixture that keeps the command line, the settings and the
// state of the program around each start and gives it a folder of its own,
// and the session's machinery (the sweep and protocol modules on the rig's
// clock, optionally the Oscilloscope window, an experiment file and an
// empty protocol).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/sweeps/GapFree.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/others/Qor8.h"
#include "amplifier/others/Qor800Ampl.h"
#include "amplifier/others/Qor800_USB.h"
#include "acquisition/sweeps/TempBuffer.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "display/oscilloscope/Display.h"
#include "display/oscilloscope/OsciDialog.h"
#include "acquisition/sweeps/StimGen.h"
#include "files/FileIO.h"
#include "lockin/LockIn.h"
#include "lockin/LockInCalc.h"
#include "protocols/editor/ProtProcs.h"
#include "ui/windows/MacEnv.h"
#include "records/StimBase.h"
#include "replay/TreeProcs.h"
#include "sim/hid/SimHid.h"
#include "sim/start/SimStart.h"
#include "tests/amplifier/q9window/AmplifierWindowSupport.h"
#include "tests/protocols/RigMachinery.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/windows/Alert.h"

namespace simrig {

using rigtest::gRig;
using rigtest::RigClock;
using rigtest::RigWait;

// The program's clock in these tests: a virtual clock of the test's own
// standing in for the wall clock, which the runs' waits move. The board of
// the simulated start follows it while a series acquires, as it follows
// the wall clock in the program.
inline double gProgramTime = 0.0;
inline double ProgramClock() { return 1000.0 + gProgramTime; }
inline void ProgramWait(double seconds) {
  if (seconds > 0.0) gProgramTime += seconds;
}

// The text of a cell file for a whole cell broken in, without pipette
// capacitance, seal offset or noise: access resistance `rs`, membrane
// `rm` || `cm`, seal `seal`.
inline std::string QuietWholeCell(double rs, double rm, double cm, double seal) {
  char cell[200];
  std::snprintf(cell, sizeof cell,
                "Resistor = 0\nPatch = WholeCell\nRs = %g\nRm = %g\nCm = %g\nSeal = %g\nCPipette = 0\nOffset = 0\n"
                "Noise = 0\n",
                rs, rm, cm, seal);
  return cell;
}

// The mean of samples [from, to) of a trace.
inline double Mean(const std::vector<float>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += v[i];
  return sum / static_cast<double>(to - from);
}

// The Notebook's lines so far, one a line.
inline std::string NotebookText() {
  std::string out;
  for (const auto& l : NotebookCapture::Lines()) out += "\n" + l.text;
  return out;
}

// The first start's configuration on the rig the start found: never
// stored, its settings folder `home` empty, the configured files the
// defaults name there, the programs' folder `readyMade` (the one the build
// delivers its ready-made files into).
inline void FirstStartSettings(const std::string& home, const char* readyMade) {
  Setup::SettingsRecord& s = Setup::Settings;
  s.Header.NeverStored = true;
  Strings::AssignStd(s.CommonPath, home);
  Strings::AssignStd(s.PgfFile, home + "DefPgf.pgf");
  Strings::AssignStd(s.ProtocolFile, home + "DefProt.pro");
  StimBase::ProgramKind = StimBase::KindAcquisition;
  StimBase::AmplOnly = false;
  StimBase::State.PoolModified = false;
  StimBase::State.NoBoard = false;
  PgfBase::LoadStartupPgf = true;
  ProtProcs::DefaultSettings = true;
  SetupProcs::ReadyMadeFolder = readyMade;
}

// The machinery of a session inside the simulated start: with room for
// 40000 samples, the sequence pool and the experiment file the test makes.
struct RigSession : rigtest::RigMachinery {
  // The sweep and protocol machinery; with `oscilloscope`, first the
  // Oscilloscope window, whose page spans the whole sweep, and the Replay
  // window's view of the data tree that selects a sweep in it.
  bool Up(bool oscilloscope) {
    if (oscilloscope) {
      TreeTools::ModuleInit();
      TreeProcs::ModuleInit();
      Setup::Settings.OsciLeft = 40;
      Setup::Settings.OsciTop = 60;
      Setup::Settings.OsciWidth = 400;
      Setup::Settings.OsciHeight = 289;
      StimBase::State.DisplayStart = 0;
      StimBase::State.DisplayEnd = 1;
      StimBase::State.PageNumber = 1;
      OsciDialog::ModuleInit();
      OsciDialog::InitModule();
      if (!OsciDialog::Initialize()) return false;
      withOscilloscope = true;
    }
    if (!StartMachinery(40000)) return false;
    // a gap-free recording's stream on the runs' clock too
    savedGapFreeClock = GapFree::Clock;
    GapFree::Clock = &rigtest::RigClock;
    return true;
  }

  // The experiment `dataFile` (`mode` as FileIO::OpenFiles takes it: 2 a
  // new one, 3 an existing one opened again) and an empty protocol
  // `protocol`.
  bool OpenExperiment(const std::string& dataFile, int16_t mode, const char* protocol) {
    Strings::AssignStd(Setup::Settings.DataFile, dataFile);
    if (!FileIO::OpenFiles(false, false, mode, false)) return false;
    return NewProtocol(protocol);
  }

  // A new sequence `name` of the pool: one sweep at `interval`, started
  // without waiting, its stimulus checked.
  Stim::StimulationRecord* NewSweepSequence(const char* name, double interval) {
    auto* seq = static_cast<Stim::StimulationRecord*>(Tree::Create(stimTree, PgfBase::PgfPoolRoot));
    Strings::AssignStd(seq->EntryName, name);
    seq->NumberSweeps = 1;
    seq->SampleInterval = interval;
    seq->NoStartWait = true;
    seq->Checking = true;
    return seq;
  }
  // The lock-in on, Sine + DC with the default (Calculated) calibration of
  // the model 10 Plus, its results written. The calculation's fixed -3
  // degrees of the model 10 Plus has no counterpart in the simulated
  // board's current path: the manual phase shift gives it back.
  static void LockInSineDCCalculated() {
    LockIn::InitModules();
    Setup::Settings.LockInOn = true;
    LockInCalc::LockInSettings& s = *LockInCalc::LockInPtr;
    s.LMode = LockInCalc::ModeSineDC;
    s.WriteFlag = true;
    s.AmplType = 2;
    s.ManualPhaseShift = 3.0;
  }

  // A lock-in sequence `name` of the pool: one sweep at `interval` whose
  // first channel plays a sine of `hz` (20 mV, lock-in averaging 1, skip 2)
  // at -60 mV from DA `dac` (through the stimulus scale) between 5 ms and
  // 2 ms at the holding, recording the current monitor on AD `adc`; a
  // lock-in entry for each of `kinds`, one point a cycle (in farads for the
  // membrane capacitance, siemens else).
  Stim::StimulationRecord* LockInSineSequence(const char* name, double hz, double interval, int16_t dac, int16_t adc,
                                              std::initializer_list<int16_t> kinds) {
    auto* seq = NewSweepSequence(name, interval);
    seq->LockInWaves = true;
    auto* ch = rigtest::AddRecordingChannel(stimTree, seq, dac, adc, -0.06, "A");
    ch->StimToDacFlags = StimGen::ApplyStimScale | 8;  // through the stimulus scale; the lock-in's sine
    ch->SineWave = true;
    ch->SineKind = 2;
    ch->SineCycle = 1 / hz;
    ch->SineAmplitude = 0.02;
    ch->LockInAverage = 1;
    ch->LockInSkip = 2;
    // 20 ms of sine: ten cycles at 0.5 kHz, forty at 2 kHz
    rigtest::AddSineBetweenConstants(stimTree, ch, -0.06, 0.005, 0.02, 0.002);
    for (int16_t kind : kinds)  // a point per cycle
      rigtest::AddLockInEntry(stimTree, seq, kind, static_cast<int32_t>(std::lround(1 / (hz * interval))));
    return seq;
  }

  // One series of sequence `sequence` recorded by a protocol of its own;
  // FALSE when the protocol did not run to its end.
  bool RecordSeries(const char* sequence) {
    ClearProtocol();
    Strings::AssignStd(Add(ProtBase::Series)->Params.Sequence.SequenceName, sequence);
    return RunProtocol(10.0);
  }
  // Trace `trace` (1 the first) of every sweep of the experiment's last
  // series, as the file holds it, in the trace's unit.
  static std::vector<std::vector<float>> LastSeriesTraces(int32_t trace) {
    std::vector<std::vector<float>> sweeps;
    void* root = StimBase::State.DataFile.ViveroRoot;
    if (root == nullptr || Tree::Entries(root) == 0) return sweeps;
    void* group = Tree::Get(root, Tree::Entries(root));
    if (Tree::Entries(group) == 0) return sweeps;
    void* series = Tree::Get(group, Tree::Entries(group));
    for (int32_t w = 1; w <= Tree::Entries(series); ++w) {
      auto* sweep = static_cast<Vivero::SweepRecord*>(Tree::Get(series, w));
      auto* t = trace <= Tree::Entries(sweep) ? static_cast<Vivero::TraceRecord*>(Tree::Get(sweep, trace)) : nullptr;
      std::vector<float> samples(t != nullptr ? static_cast<size_t>(t->DataPoints) : 0, 0.0f);
      if (t != nullptr && !Display::ReadSamples(sweep, t, 0, t->DataPoints, samples.data(), true)) samples.clear();
      sweeps.push_back(samples);
    }
    return sweeps;
  }
  // The first sweep of the experiment's last series (nullptr when it has none).
  static Vivero::SweepRecord* LastSeriesSweep() {
    void* root = StimBase::State.DataFile.ViveroRoot;
    void* group = Tree::Get(root, Tree::Entries(root));
    void* series = Tree::Get(group, Tree::Entries(group));
    return static_cast<Vivero::SweepRecord*>(Tree::Get(series, 1));
  }

  void Down() {
    StopMachinery();
    if (savedGapFreeClock != nullptr) GapFree::Clock = savedGapFreeClock;
    savedGapFreeClock = nullptr;
    TempBuffer::Shutdown();
    if (withOscilloscope) OsciDialog::Shutdown();
    withOscilloscope = false;
  }

  bool withOscilloscope = false;
  GapFree::ClockProc savedGapFreeClock = nullptr;
};

// The model 800's driver, its link, the simulated device and the event loop
// (which polls the link while the driver waits) on a clock of their own
// that moves a millisecond at each look, so that the link's send delays
// and the device's replies pass at once and alike on every machine; the
// clocks the program had come back when this goes.
class Model800Clocks {
 public:
  Model800Clocks() : device_(Qor800Ampl::Clock), link_(Qor800_USB::Clock), loop_(ModDialogLoop::Clock) {
    Qor800Ampl::Clock = &Now;
    Qor800_USB::Clock = &Now;
    ModDialogLoop::Clock = &Now;
    SimHid::SetClock(&Now);
  }
  ~Model800Clocks() {
    Qor800Ampl::Clock = device_;
    Qor800_USB::Clock = link_;
    ModDialogLoop::Clock = loop_;
    SimHid::SetClock(nullptr);
  }
  Model800Clocks(const Model800Clocks&) = delete;
  Model800Clocks& operator=(const Model800Clocks&) = delete;
  static double Now() { return time_ += 1e-3; }

 private:
  inline static double time_ = 0;
  decltype(Qor800Ampl::Clock) device_;
  decltype(Qor800_USB::Clock) link_;
  decltype(ModDialogLoop::Clock) loop_;
};

// The program's start-up step for the hardware with a configuration that
// names an amplifier of the model-8 line (`choice` 5 remote, 6 local; board
// version `letter`) on the stimulus output 3 and the inputs 5 (V-mon) and 6
// (I-mon): the simulated rig is made for it, the amplifier found and the
// configuration's channels and readings set for it. Should the start-up
// ask, it is given up.
inline void StartTheModel8Line(uint8_t choice, char letter) {
  Setup::SettingsRecord& c = Setup::Settings;
  c.ActiveAmpl = choice;
  c.AmplVersion = letter;
  c.HoldOut = 3;
  c.VoltageIn = 5;
  c.CurrentIn = 6;
  bool dialog = true;
  SimStart::AfterConfiguration(dialog);
  Alert::QueueAnswers({1});
  StimBase::State.RecordingMode = Amplifier::kWholeCell;  // the program's first mode
  Amplifier::InitializeHardware(true, false);
}
// Its end: the amplifier's driver shut down, answers not given dropped.
inline void StopTheModel8Line() {
  Qor8::ShutdownHardware();
  Qor8::Shutdown();
  Alert::QueueAnswers({});
}

// The fixture of the tests that run the simulated start: the screen, the
// command line, the settings and the state kept around each test, the
// settings the program starts with, and a folder `folder` of the test's
// own, named after `name`.
class SimulatedRunTest : public ::testing::Test {
 protected:
  explicit SimulatedRunTest(std::string name) : name_(std::move(name)) {}

  void SetUp() override {
    screen.Up();
    std::memcpy(saved_, MacEnv::CommandLine, sizeof saved_);
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    SetupProcs::InitSettings(false);
    SimStart::SetBoardSimulator(VRL_SIM_LIBRARY);
    folder = testing::TempDir() + "torvane_" + name_ + "_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(folder);
    gProgramTime = 0.0;
    rigtest::gClock = &ProgramClock;
    rigtest::gWait = &ProgramWait;
  }
  void TearDown() override {
    rigtest::gClock = &rigtest::BoardClock;
    rigtest::gWait = &rigtest::BoardWait;
    std::memcpy(MacEnv::CommandLine, saved_, sizeof saved_);
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    screen.Down();
  }

  // Runs the program's simulated start with the cell file `cellFile`,
  // `start` as the program's own start.
  void StartWithCell(const std::string& cellFile, bool (*start)()) {
    std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Torvane -NOLOGO -SIMULATE \"%s\"",
                  cellFile.c_str());
    ASSERT_TRUE(SimStart::Wrap(start)());
  }

  // The cell file `name` in the test's folder, holding `text`; its path.
  std::string Cell(const char* name, const std::string& text) {
    const std::string path = folder + name;
    std::ofstream(path) << text;
    return path;
  }

  amplwin::Screen screen;
  std::string folder;

 private:
  std::string name_;
  char saved_[sizeof MacEnv::CommandLine];
  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
};

}  // namespace simrig
