// Series recorded through a protocol on the simulated Mdk 8+8: one unit, or
// a master and its slave joined into one device, with an outside amplifier
// (its command input on one output, its current output on one input) and
// its resistor model cell cabled to the lines of either unit. The stored
// samples are the amplifier's current output for the cell's current at the
// command played: command x command scale / R x gain.
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/interface/mdk88/Mdk88Firmware.h"
#include "acquisition/sweeps/GapFree.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "sim/amplifier/OutsideAmp.h"
#include "tests/acquisition/interface/mdk88/Mdk88TestSupport.h"
#include "tests/protocols/GapFreeRigClock.h"
#include "tests/protocols/RigMachinery.h"
#include "tests/replay/TraceSamplesSupport.h"

// A namespace of its own: the folder's sources are compiled together.
namespace mdk88unitsrig {

constexpr double kCell = 500e6;         // ohm
constexpr double kCommandScale = 0.02;  // V at the pipette per V at the command input
constexpr double kGain = 5;             // mV/pA on the amplifier's front panel
constexpr double kCommand = 2.5;        // V on the command output in the step
constexpr double kInterval = 1e-4;      // s
constexpr int32_t kSegment = 50;        // points of each of the three segments
constexpr int32_t kSweeps = 3;

double UnitsClock() { return 1000.0 + SimClock::Now(); }
void UnitsWait(double seconds) {
  if (seconds > 0) SimClock::Advance(seconds);
}

struct Cabling {
  const char* name;
  bool pair;       // a master and its slave joined
  int32_t unit;    // the unit the amplifier is cabled to (0 the master, 1 the slave)
  int16_t dac;     // the program's output and input of those lines
  int16_t adc;
  bool gapFree;
  uint8_t edition = StimBase::KindAcquisition;  // KindChart: the chart recorder
  int32_t unplug = 0;          // the unit a fault unplugs
  bool inFlightWhole = false;  // it records nothing: the sweep in flight ends whole
};

const Cabling kCablings[] = {
    {"OneUnit", false, 0, 0, 0, false},
    {"OneUnit_GapFree", false, 0, 0, 0, true},
    {"Pair_Master", true, 0, 0, 0, false},
    {"Pair_Slave", true, 1, 4, 8, false},
    {"Pair_SlaveLastLines", true, 1, 7, 15, false},
    {"Pair_Slave_GapFree", true, 1, 4, 8, true},
    {"ChartRecorder_OneUnit_GapFree", false, 0, 0, 0, true, StimBase::KindChart},
    {"ChartRecorder_Pair_Slave", true, 1, 4, 8, false, StimBase::KindChart},
};

class Mdk88UnitsRig : public Mdk88Fixture, public ::testing::WithParamInterface<Cabling> {
 protected:
  void SetUp() override {
    Mdk88Fixture::SetUp();
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    savedKind = StimBase::ProgramKind;
    StimBase::ProgramKind = GetParam().edition;
    SetupProcs::InitSettings(false);
    StimBase::State.Acquiring = false;
    StimBase::State.ProtocolRunning = false;
    StimBase::State.HardwareAccess = true;
    StimBase::State.HardwareBlocked = false;
    StimBase::State.NoBoard = false;
    Setup::Settings.ADBoard = VrlBase::kMdk88;
    const Cabling& c = GetParam();
    // Units with the program's firmware, as on the rig: nothing to update.
    if (c.pair) {
      SimMdk88::UnitConfig master = Unit("100001000000001", 2, 0);
      SimMdk88::UnitConfig slave = Unit("100002000000002", 2, 1, "100001000000001");
      master.firmwareVersion = slave.firmwareVersion = Mdk88Firmware::kVersion;
      SimMdk88::AddUnit(master);
      SimMdk88::AddUnit(slave);
    } else {
      SimMdk88::UnitConfig unit = Unit("100001000000000");
      unit.firmwareVersion = Mdk88Firmware::kVersion;
      SimMdk88::AddUnit(unit);
    }
    // The lines of a unit are numbered from 0 on each unit: the slave's
    // first output is the device's fifth, its first input the ninth.
    OutsideAmp::Attach({c.dac % 4, c.adc % 8, -1, 3200, c.unit}, {kGain, kCommandScale, kCell});
    SimMdk88::SetDeviceInput(&OutsideAmp::Input, nullptr);
    SimMdk88::SetDeviceAnalog(&OutsideAmp::Analog, nullptr);
    OpenFront();
    if (HasFatalFailure()) return;
    rigtest::gClock = &UnitsClock;
    rigtest::gWait = &UnitsWait;
    gapFree.Up(P(""));
  }
  void TearDown() override {
    gapFree.Down();
    rigtest::gClock = &rigtest::BoardClock;
    rigtest::gWait = &rigtest::BoardWait;
    SimMdk88::SetDeviceInput(nullptr, nullptr);
    SimMdk88::SetDeviceAnalog(nullptr, nullptr);
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    StimBase::ProgramKind = savedKind;
    Mdk88Fixture::TearDown();
  }

  // A protocol of one Series event of "Step", kSegment points at rest, at
  // the command and at rest again, for `sweeps` sweeps, recording into a
  // new experiment `name`; started.
  void StartSeries(const char* name, int32_t sweeps) {
    const Cabling& c = GetParam();
    ASSERT_TRUE(run.NewSequencePool());
    auto* seq = static_cast<Stim::StimulationRecord*>(Tree::Create(run.stimTree, PgfBase::PgfPoolRoot));
    Strings::Assign(seq->EntryName, "Step");
    seq->NumberSweeps = sweeps;
    seq->SampleInterval = kInterval;
    seq->NoStartWait = true;
    seq->Checking = true;
    seq->SlowSampling = c.gapFree;
    // the command in volts on the output, the amplifier's current output in
    // volts on the input
    auto* ch = rigtest::AddRecordingChannel(run.stimTree, seq, c.dac, c.adc, 0.0, "V");
    ch->StimToDacFlags = 0;
    run.AddSteps(ch, {{0.0, kSegment * kInterval}, {kCommand, kSegment * kInterval}, {0.0, kSegment * kInterval}});
    Strings::AssignStd(Setup::Settings.DataFile, P(name));
    ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false));
    ASSERT_TRUE(run.NewProtocol("Once"));
    Strings::Assign(run.Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
    ProtBase::LastEvent = Tree::Entries(ProtBase::Protocol) - 1;
    ProtRun::StartProtocol(0, ProtBase::LastEvent, false, true);
  }

  // The sweeps of the experiment's last series, the one in flight among them.
  static int32_t SweepsOfSeries() {
    void* series = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    return series == nullptr ? 0 : Tree::Entries(series);
  }

  // The sweeps of the experiment's last series, each checked to hold the
  // amplifier's current output for the cell's current as the file stores it.
  static int32_t StoredSweeps() {
    auto* series = static_cast<Vivero::SeriesRecord*>(Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2));
    if (series == nullptr) return 0;
    FileIO::FlushDataFile();
    std::ifstream in(StimBase::State.DataFile.DataFileName, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The current output during the step: the cell's current at the pipette
    // potential the command gives, times the gain (mV/pA = 1e9 V/A).
    const double stepVolts = kCommand * kCommandScale / kCell * kGain * 1e9;
    for (int32_t n = 1; n <= Tree::Entries(series); ++n) {
      SCOPED_TRACE("sweep " + std::to_string(n));
      auto* trace = static_cast<Vivero::TraceRecord*>(Tree::Get(Tree::Get(series, n), 1));
      const std::vector<double> v = tracesamples::Decode(bytes, trace);
      EXPECT_EQ(v.size(), static_cast<size_t>(3 * kSegment));
      for (size_t i = 0; i < v.size(); ++i) {
        if (i % kSegment < 2 || i % kSegment == kSegment - 1) continue;  // a sample off each edge
        const double expected = i >= kSegment && i < 2 * kSegment ? stepVolts : 0.0;
        if (std::fabs(v[i] - expected) > 0.01 * stepVolts) {
          ADD_FAILURE() << "sample " << i << ": " << v[i] << " instead of " << expected;
          break;
        }
      }
    }
    return Tree::Entries(series);
  }

  rigtest::RigMachinery run;
  rigtest::GapFreeRigClock gapFree;
  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
  uint8_t savedKind = 0;
};

TEST_P(Mdk88UnitsRig, ASeriesStoresTheCellsCurrentFromTheCabledUnit) {
  const Cabling& c = GetParam();
  EXPECT_EQ(Vrl::GetActiveUnits(), c.pair ? 2 : 1);
  ASSERT_TRUE(run.StartMachinery(20000));
  StartSeries("units", kSweeps);
  bool streamed = false;
  const double end = rigtest::RigClock() + 10.0;
  ProtRun::NextProtocol();
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && rigtest::RigClock() < end) {
    rigtest::RigWait(1e-3);
    ProtRun::NextProtocol();
    streamed = streamed || GapFree::IsAcquiring();
    GapFree::PeriodicTask();
  }
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  EXPECT_EQ(streamed, c.gapFree) << "a gap-free stream ran";
  EXPECT_EQ(StoredSweeps(), kSweeps);
  FileIO::CloseFiles(false);
  run.StopMachinery();
}

INSTANTIATE_TEST_SUITE_P(Cablings, Mdk88UnitsRig, ::testing::ValuesIn(kCablings),
                         [](const ::testing::TestParamInfo<Cabling>& info) { return info.param.name; });

// A unit unplugged in the middle of a series (its file handles fail with an
// I/O error from then on), 3 ms into a sweep after two were recorded. The
// unit that records: the poll fails, its error is shown in an alert, the
// program is put into break and the sweep in flight is not stored from
// samples that never came. The other unit of a pair: the sweep in flight
// ends whole, the next sweep's start fails with the unit's error. Either
// way the series ends, every sweep recorded before stays, read back with
// the amplifier's output after a close and a reopen, and once the unit is
// plugged in again and the interface opened anew the next series records.
using Mdk88UnplugRig = Mdk88UnitsRig;

TEST_P(Mdk88UnplugRig, AUnitUnpluggedMidSeriesEndsItAndKeepsEverySweepBefore) {
  const Cabling& c = GetParam();
  constexpr int32_t kBefore = 2;
  const std::string ioError =
      "Mdk 8+8 error: An error occured communicating with the device. Make sure the device is plugged into the "
      "computer and turned on";
  ASSERT_TRUE(run.StartMachinery(20000));
  StartSeries("unplug", 10);
  const double end = rigtest::RigClock() + 10.0;
  double inFlightSince = -1;
  bool unplugged = false;
  ProtRun::NextProtocol();
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && rigtest::RigClock() < end) {
    if (!unplugged && SweepsOfSeries() > kBefore) {
      if (inFlightSince < 0) inFlightSince = rigtest::RigClock();
      if (rigtest::RigClock() > inFlightSince + 0.003) {
        ASSERT_EQ(SweepsOfSeries(), kBefore + 1) << "the sweep in flight is the third";
        SimMdk88::Unplug(c.unplug);
        unplugged = true;
      }
    }
    rigtest::RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  ASSERT_TRUE(unplugged);
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  EXPECT_FALSE(StimBase::State.Acquiring);
  bool said = false;
  for (const auto& l : NotebookCapture::Lines()) said = said || l.text == ioError;
  EXPECT_TRUE(said) << "the unit's error in the Notebook";
  if (!c.inFlightWhole) {
    EXPECT_EQ(StimBase::State.ProgramStatus, StimBase::StatusBreak);
    ASSERT_FALSE(Alert::Messages().empty());
    EXPECT_EQ(Alert::Messages().front(), ioError);
  }
  const int32_t kept = kBefore + (c.inFlightWhole ? 1 : 0);
  EXPECT_EQ(StoredSweeps(), kept);
  FileIO::CloseFiles(true);
  Strings::AssignStd(Setup::Settings.DataFile, P("unplug"));
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false));
  EXPECT_EQ(StoredSweeps(), kept) << "after close and reopen";

  // Plugged in again and the interface opened anew, as the amplifier's
  // initialisation opens it: the next series, into a new experiment, records.
  SimMdk88::SetMounted(c.unplug, true);
  FileIO::CloseFiles(false);
  OpenFront();
  ASSERT_FALSE(HasFatalFailure());
  StartSeries("replugged", kSweeps);
  EXPECT_TRUE(run.RunProtocol(10.0));
  EXPECT_EQ(StoredSweeps(), kSweeps);
  FileIO::CloseFiles(false);
  run.StopMachinery();
}

// The unit recording stops counting 3 ms into the third sweep (its clock
// stands still: no frame comes any more). The front's time-out, on the
// program's wall clock (5 s without new data), ends the sweep in flight,
// which is not stored; the series ends; every sweep before it stays, after a
// close and a reopen too.
using Mdk88StallRig = Mdk88UnitsRig;

void StandStill(double) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

TEST_P(Mdk88StallRig, AUnitThatStopsCountingEndsTheSeriesAndKeepsEverySweepBefore) {
  constexpr int32_t kBefore = 2;
  ASSERT_TRUE(run.StartMachinery(20000));
  StartSeries("stall", 10);
  const auto start = std::chrono::steady_clock::now();
  auto wall = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  double inFlightSince = -1;
  bool stalled = false;
  ProtRun::NextProtocol();
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && wall() < 30.0) {
    if (!stalled && SweepsOfSeries() > kBefore) {
      if (inFlightSince < 0) inFlightSince = rigtest::RigClock();
      if (rigtest::RigClock() > inFlightSince + 0.003) {
        rigtest::gWait = &StandStill;
        stalled = true;
      }
    }
    rigtest::RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  rigtest::gWait = &UnitsWait;
  ASSERT_TRUE(stalled);
  EXPECT_LT(wall(), 30.0) << "the run ends on its own";
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  bool said = false;
  for (const auto& l : NotebookCapture::Lines()) said = said || l.text == " ## Read Timeout! ## ";
  EXPECT_TRUE(said);
  EXPECT_EQ(StoredSweeps(), kBefore);
  FileIO::CloseFiles(true);
  Strings::AssignStd(Setup::Settings.DataFile, P("stall"));
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false));
  EXPECT_EQ(StoredSweeps(), kBefore) << "after close and reopen";
  FileIO::CloseFiles(false);
  run.StopMachinery();
}

INSTANTIATE_TEST_SUITE_P(Cablings, Mdk88StallRig,
                         ::testing::Values(Cabling{"OneUnit", false, 0, 0, 0, false},
                                           Cabling{"Pair_Slave", true, 1, 4, 8, false}),
                         [](const ::testing::TestParamInfo<Cabling>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Cablings, Mdk88UnplugRig,
                         ::testing::Values(Cabling{"OneUnit", false, 0, 0, 0, false},
                                           Cabling{"Pair_MasterUnplugged", true, 1, 4, 8, false,
                                                   StimBase::KindAcquisition, 0},
                                           Cabling{"Pair_SlaveUnplugged", true, 0, 0, 0, false,
                                                   StimBase::KindAcquisition, 1, true}),
                         [](const ::testing::TestParamInfo<Cabling>& info) { return info.param.name; });

}  // namespace mdk88unitsrig
