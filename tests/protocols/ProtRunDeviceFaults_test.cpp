// Devices that fail during a series, on the simulated rig
// (ProtRunRigFixture.h): a protocol records a series of short sweeps, and
// once some sweeps are in the experiment the interface stops answering (its
// sample counter no longer moves). The series stops with the interface's
// message; every sweep recorded before the fault stays in the experiment and
// reads back with the model cell's current after a close and a reopen; no
// sweep is stored from samples that never came; the run ends on its own (no
// hang); and once the interface answers again the next series records.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/sweeps/Continuous.h"
#include "amplifier/q9core/Q9Init.h"
#include "tests/protocols/StepSeriesRig.h"
#include "ui/windows/Alert.h"

namespace {

using namespace rigtest;

struct DeviceCase {
  const char* name;
  VrlBase::BoardType board;
  int32_t sweepsBeforeFault;
  // The sweep: 10 ms at holding, the step, 10 ms at holding; a second-long
  // one is recorded in chunks as it arrives.
  double stepLength;
  // How far into the sweep in flight the fault comes.
  double faultAfter;
  // The sweep in flight may keep the samples that reached the file (a sweep
  // recorded in chunks), cut short where they end.
  bool cutShortKept;
};

class DeviceFaultRig : public StepSeriesRig, public ::testing::WithParamInterface<DeviceCase> {
 protected:
  void SetUp() override {
    rigInterface = GetParam().board;
    StepSeriesRig::SetUp();
    if (HasFatalFailure()) return;
    Setup::Settings.ADBoard = GetParam().board;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
  }
  void TearDown() override {
    sim.SetCounterFault(0);
    StepSeriesRig::TearDown();
  }

  // The sweeps of the open experiment's last series, the one in flight
  // among them (0 without a series).
  static int32_t SweepsOfLastSeries() {
    void* series = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    return series == nullptr ? 0 : Tree::Entries(series);
  }
};

// The rig on its Vrl18, a series recorded from a protocol; the step's
// length and how far into the sweep in flight the overflows come.
struct OverflowCase {
  const char* name;
  double stepLength;
  double faultAfter;
  // A sweep recorded in chunks keeps the samples that reached the file
  // before the overflows, cut short where they end.
  bool cutShortKept;
};
class DeviceOverflowRig : public StepSeriesRig, public ::testing::WithParamInterface<OverflowCase> {
 protected:
  void SetUp() override {
    StepSeriesRig::SetUp();
    if (HasFatalFailure()) return;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
  }
  void TearDown() override {
    sim.InjectOverflow(0);
    StepSeriesRig::TearDown();
  }
  static int32_t SweepsOfLastSeries() {
    void* series = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
    return series == nullptr ? 0 : Tree::Entries(series);
  }
};

// The interface stops answering after some sweeps of a 20-sweep series.
TEST_P(DeviceFaultRig, AnInterfaceThatStopsAnsweringEndsTheSeriesAndKeepsEverySweepBeforeIt) {
  const DeviceCase& c = GetParam();
  Sequence("Long", 20, {{kHolding, 0.01}, {kHolding + kStep, c.stepLength}, {kHolding, 0.01}});
  const int32_t points = static_cast<int32_t>(std::lround((0.02 + c.stepLength) / 1e-4));
  AddSequence("Short", 3);
  SeriesEvent("Long");

  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Messages();
  // The interface's time-out runs on the program's wall clock (5 s without
  // new data), which the rig's virtual clock does not move: the passes go on
  // for at most 30 s of it.
  bool injected = false;
  int32_t before = 0;
  double keptAt = -1;
  bool chunked = false;
  const auto start = std::chrono::steady_clock::now();
  auto wall = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  ProtRun::NextProtocol();
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && wall() < 30.0) {
    // The fault comes into the sweep after the ones kept: the board has
    // delivered part of that sweep's samples and then no more.
    if (!injected && SweepsOfLastSeries() > c.sweepsBeforeFault) {
      if (keptAt < 0) keptAt = RigClock();
      if (RigClock() > keptAt + c.faultAfter) {
        before = SweepsOfLastSeries() - 1;
        sim.SetCounterFault(1);
        injected = true;
      }
    }
    chunked = chunked || Continuous::Running();
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  ASSERT_TRUE(injected) << Messages();
  EXPECT_EQ(chunked, c.cutShortKept);
  EXPECT_LT(wall(), 30.0) << "the run ends on its own";
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  EXPECT_FALSE(StimBase::State.Acquiring);
  EXPECT_TRUE(Said(" ## Read Timeout! ## ")) << Messages();

  // Only the sweeps recorded before the fault, each with the cell's current.
  // The sweep in flight ends at the time-out (a protocol may test for it)
  // with only part of its samples: it is not stored as if whole, and no
  // sweep after it is recorded.
  const std::vector<int32_t> kept = SeriesRead(points, true);
  ASSERT_EQ(kept.size(), 1u) << Messages();
  EXPECT_EQ(kept[0], before + (c.cutShortKept ? 1 : 0)) << Messages();
  FileIO::CloseFiles(true);
  Strings::AssignStd(Setup::Settings.DataFile, P("rig"));
  ASSERT_TRUE(FileIO::OpenFiles(true, false, 5, false)) << Messages();
  EXPECT_EQ(SeriesRead(points, true), kept) << "after close and reopen" << Messages();

  // The interface answers again and is opened anew, as the amplifier's
  // initialisation opens it: the next series records.
  sim.SetCounterFault(0);
  ASSERT_TRUE(Q9Init::InitInterface(4, c.board)) << Messages();  // the rig's model 9
  FileIO::CloseFiles(false);
  Strings::AssignStd(Setup::Settings.DataFile, P("next"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Messages();
  SeriesEvent("Short");
  EXPECT_TRUE(RunProtocol(60.0)) << Messages();
  // The initialisation set the amplifier's defaults, not the rig's gains:
  // the sweeps are checked to be whole in the file, not for the current.
  void* series = Tree::SearchLast(StimBase::State.DataFile.ViveroRoot, 2);
  ASSERT_NE(series, nullptr) << Messages();
  ASSERT_EQ(Tree::Entries(series), 3) << Messages();
  for (int32_t w = 1; w <= 3; ++w) {
    auto* trace = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, w), 1));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->DataPoints, kPoints);
    EXPECT_EQ(StoredSamples(trace).size(), static_cast<size_t>(kPoints));
  }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, DeviceFaultRig,
                         ::testing::Values(DeviceCase{"Vrl18", VrlBase::kVrl18, 3, 0.05, 0.03, false},
                                           DeviceCase{"Vrl18_Chunked", VrlBase::kVrl18, 1, 1.0, 0.5, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using namespace rigtest;

// The interface's FIFO overflows twice while a sweep of a series records:
// the first overflow is tolerated, the second stops the acquisition. The
// sweep in flight then holds only the samples that arrived before it; it is
// not stored as a whole sweep (the rest of its buffers would be samples
// that never came), the user is told, the sweeps before it stay, and the
// next series records whole.
TEST_P(DeviceOverflowRig, AnAcquisitionStoppedByOverflowsStoresNoSweepFromSamplesThatNeverCame) {
  const OverflowCase& c = GetParam();
  Sequence("Long", 20, {{kHolding, 0.01}, {kHolding + kStep, c.stepLength}, {kHolding, 0.01}});
  const int32_t points = static_cast<int32_t>(std::lround((0.02 + c.stepLength) / 1e-4));
  AddSequence("Short", 3);
  SeriesEvent("Long");
  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Messages();
  bool injected = false;
  int32_t before = 0;
  double keptAt = -1;
  const auto start = std::chrono::steady_clock::now();
  auto wall = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  ProtRun::NextProtocol();
  while ((StimBase::State.ProtocolRunning || StimBase::State.Acquiring) && wall() < 30.0) {
    // Into the third sweep: the board has delivered part of it when the
    // overflows come.
    if (!injected && SweepsOfLastSeries() > 2) {
      if (keptAt < 0) keptAt = RigClock();
      if (RigClock() > keptAt + c.faultAfter) {
        before = SweepsOfLastSeries() - 1;
        sim.InjectOverflow(2);
        injected = true;
      }
    }
    RigWait(1e-3);
    ProtRun::NextProtocol();
  }
  ASSERT_TRUE(injected) << Messages();
  EXPECT_LT(wall(), 30.0) << "the run ends on its own";
  EXPECT_FALSE(StimBase::State.ProtocolRunning);
  EXPECT_FALSE(StimBase::State.Acquiring);
  EXPECT_EQ(Vrl::Status(), 1) << "the interface is halted, not left stopped by the overflow";
  EXPECT_TRUE(Said("Vrl-18[PCI-0] error: FIFO overflow.")) << Messages();

  // Every stored sweep holds the cell's step response (SeriesRead fails a
  // sweep whose samples are zeros from an empty FIFO): the sweeps before,
  // and a chunk-wise sweep's part that came before the overflows.
  const std::vector<int32_t> kept = SeriesRead(points, true);
  ASSERT_EQ(kept.size(), 1u) << Messages();
  EXPECT_EQ(kept[0], before + (c.cutShortKept ? 1 : 0)) << Messages();

  // The next series, into an experiment of its own, records whole.
  FileIO::CloseFiles(false);
  Strings::AssignStd(Setup::Settings.DataFile, P("next"));
  ASSERT_TRUE(FileIO::OpenFiles(false, false, 2, false)) << Messages();
  SeriesEvent("Short");
  EXPECT_TRUE(RunProtocol(60.0)) << Messages();
  EXPECT_EQ(SeriesRead(), std::vector<int32_t>{3}) << Messages();
}

INSTANTIATE_TEST_SUITE_P(Interfaces, DeviceOverflowRig,
                         ::testing::Values(OverflowCase{"Vrl18", 0.05, 0.02, false},
                                           OverflowCase{"Vrl18_Chunked", 1.0, 0.5, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
