// Sweeps whose segments hold no whole number of samples, recorded from a
// protocol on the simulated rig (ProtRunRigFixture.h): the sweep's point
// count is its whole duration over the sample interval, rounded once, and
// the acquisition, the stored trace and the online analysis all go by it.
#include <cmath>
#include <string>
#include <vector>

#include "acquisition/sweeps/Continuous.h"
#include "acquisition/sweeps/GapFree.h"
#include "analysis/OnlineRun.h"
#include "tests/analysis/AnalysisSupport.h"
#include "tests/protocols/GapFreeRigClock.h"
#include "tests/protocols/ProtRunRigFixture.h"

namespace {

using namespace rigtest;

constexpr int32_t kLengthSweeps = 2;
constexpr double kLengthInterval = 1e-4;
// 33.333 samples, 10000 samples, 33.333 samples: rounded one by one the
// segments give 33 + 10000 + 33 = 10066 samples, the sweep as a whole
// nearest(10066.67) = 10067.
constexpr double kEdgeDuration = 3.3333e-3;
constexpr double kStepDuration = 1.0;
constexpr double kStepVoltage = -0.02;

// How the sweeps are recorded: whole, as a long sweep read in chunks, or
// from a gap-free stream.
enum class Mode { Whole, Chunked, GapFree };

class ProtRunSweepLengthRig : public ProtRunRigFixture, public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    ProtRunRigFixture::SetUp();
    if (HasFatalFailure()) return;
    gapFreeClock.Up(P(""));
    step->NumberSweeps = kLengthSweeps;
    step->SweepInterval = 0.0;
    step->SampleInterval = kLengthInterval;
    // A sweep of a second is read in chunks unless its redraw is off.
    step->NoContinuousRedraw = GetParam() == Mode::Whole;
    step->SlowSampling = GetParam() == Mode::GapFree;
    auto* ch = static_cast<ChannelRecord*>(Tree::Get(step, 1));
    ch->RelevantXSegment = 3;
    ch->RelevantYSegment = 3;
    const double durations[] = {kEdgeDuration, kStepDuration, kEdgeDuration};
    for (int32_t k = 1; k <= 3; ++k) {
      auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(ch, k));
      seg->Duration = durations[k - 1];
      seg->VoltageSource = 0;
    }
    // The last segment steps away from the long one: its mean differs from
    // the current of the sweep's bulk.
    static_cast<StimSegmentRecord*>(Tree::Get(ch, 2))->Voltage = kHolding;
    static_cast<StimSegmentRecord*>(Tree::Get(ch, 3))->Voltage = kStepVoltage;

    OnlineSettings(16);
    analysis.Create(16);
    analysis.Add(0);  // 1 sweep count
    OnlineFunctionRecord* mean = analysis.Add(10);  // 2 mean of the last segment's end
    mean->CursorSource = 0;
    mean->LBound = 0.6;
    mean->RBound = 0.95;
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    analysis.Reset();
    ProtRunRigFixture::TearDown();
    gapFreeClock.Down();
  }

  analysistest::Analysis analysis;
  GapFreeRigClock gapFreeClock;
};

TEST_P(ProtRunSweepLengthRig, EverySweepHoldsItsWholeDurationAndIsAnalysed) {
  Strings::Assign(Add(ProtBase::Series)->Params.Sequence.SequenceName, "Step");
  StartWholeProtocol();
  ASSERT_TRUE(StimBase::State.ProtocolRunning) << Lines();

  const int32_t points = static_cast<int32_t>(std::lround((2 * kEdgeDuration + kStepDuration) / kLengthInterval));
  ASSERT_EQ(points, 10067);
  // The last segment: from nearest(10033.33) = 10033 on, nearest(33.33) = 33
  // points; the mean's cursors take its end, from 60 % to 95 %.
  const int32_t first = 10033, count = 33;

  bool chunked = false, gapFree = false;
  int32_t checked = 0;
  SeriesRecord* series = nullptr;
  const double end = RigClock() + 60.0;
  auto check = [&] {
    chunked = chunked || Continuous::Running();
    gapFree = gapFree || GapFree::IsAcquiring();
    if (StimBase::State.RecordingSeries != nullptr) {
      series = static_cast<SeriesRecord*>(StimBase::State.RecordingSeries);
    }
    if (series == nullptr || OnlineRun::SweepNumber <= checked) return;
    ++checked;
    SCOPED_TRACE("sweep " + std::to_string(checked));
    ASSERT_EQ(OnlineRun::SweepNumber, checked);
    auto* sweep = static_cast<SweepRecord*>(Tree::Get(series, checked));
    ASSERT_NE(sweep, nullptr);
    auto* trace = static_cast<TraceRecord*>(Tree::Get(sweep, 1));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->DataPoints, points);
    const std::vector<double> stored = StoredSamples(trace);
    ASSERT_EQ(stored.size(), static_cast<size_t>(points));
    // The current has settled there (the charging takes about ten samples):
    // the samples inside the cursors give the mean to within the monitor's
    // resolution.
    double sum = 0;
    const int32_t from = first + count * 6 / 10 + 1, to = first + count * 95 / 100 - 1;
    for (int32_t i = from; i <= to; ++i) sum += stored[static_cast<size_t>(i)];
    const double expected = sum / (to - from + 1);
    // The bulk of the sweep at the holding potential carries a different current.
    ASSERT_GT(std::fabs(expected - stored[static_cast<size_t>(first / 2)]), 20 * std::fabs(trace->DataFactor));
    EXPECT_EQ(OnlineRun::GetLastResult(1), checked);
    EXPECT_NEAR(OnlineRun::GetLastResult(2), expected, 2 * std::fabs(trace->DataFactor));
  };
  PassUntilDone(end, check);
  EXPECT_FALSE(StimBase::State.ProtocolRunning) << Lines();
  EXPECT_EQ(chunked, GetParam() != Mode::Whole);
  EXPECT_EQ(gapFree, GetParam() == Mode::GapFree);
  ASSERT_NE(series, nullptr) << Lines();
  ASSERT_EQ(Tree::Entries(series), kLengthSweeps) << Lines();
  for (int32_t k = 1; k <= kLengthSweeps; ++k) {
    auto* trace = static_cast<TraceRecord*>(Tree::Get(Tree::Get(series, k), 1));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->DataPoints, points) << "sweep " << k;
    EXPECT_EQ(StoredSamples(trace).size(), static_cast<size_t>(points)) << "sweep " << k;
  }
  EXPECT_EQ(checked, kLengthSweeps) << Lines();
}

INSTANTIATE_TEST_SUITE_P(Recording, ProtRunSweepLengthRig, ::testing::Values(Mode::Whole, Mode::Chunked, Mode::GapFree),
                         [](const ::testing::TestParamInfo<Mode>& i) {
                           return i.param == Mode::Whole ? "Whole" : i.param == Mode::Chunked ? "Chunked" : "GapFree";
                         });

}  // namespace
