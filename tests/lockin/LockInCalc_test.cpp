// The demodulation against the admittance of an Rs-(Rm || Cm) cell, the
// result traces it fills, and the refusals that keep it inside its tables.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/lockin/LockInTestSupport.h"

namespace {

constexpr Cell kCell{10e6, 500e6, 20e-12};

testing::AssertionResult Near(double actual, double expected, double relative) {
  if (std::fabs(actual - expected) <= relative * std::fabs(expected)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << actual << " vs " << expected << " (relative " << relative << ")";
}

struct DemodCase {
  const char* name;
  bool square;
  int32_t skip, average;
  uint8_t mode;
  bool currentClamp, range180;
};

class LockInDemodTest : public LockInTest, public testing::WithParamInterface<DemodCase> {};

TEST_P(LockInDemodTest, BlocksGiveTheCellsAdmittance) {
  const DemodCase& k = GetParam();
  if (k.square) UseSquare();
  LockInCalc::LockInPtr->LMode = k.mode;
  LockInCalc::LockInPtr->PhaseRange180 = k.range180;
  chan_->LockInSkip = k.skip;
  chan_->LockInAverage = k.average;
  if (k.currentClamp) {
    chan_->AmplMode = 2;
    parent_->RecordingMode = 4;
  }
  FillResponse(kCell, 0.0, k.currentClamp);
  AddResultTraces(64);
  ASSERT_TRUE(Compute()) << LockInCalc::LastRefusal();

  const double f0 = 1.0 / kCycle, w = 2.0 * std::numbers::pi * f0;
  const std::complex<double> y = kCell.Y(f0);
  const std::complex<double> measured = k.currentClamp ? 1.0 / y : y;  // Z in current clamp
  // Blocks of each segment; a remainder shorter than a block is dropped.
  const int32_t outside = 1000 / (100 * k.average), wave = 2000 / (100 * k.average);
  const int32_t skipped = k.skip > 0 ? (k.skip + k.average - 1) / k.average : 0;
  const int32_t first = outside, last = outside + wave;  // the wave's blocks
  for (int32_t i = 0; i < last + outside; ++i) {
    const bool computed = i >= first + skipped && i < last;
    SCOPED_TRACE(std::string(k.name) + " point " + std::to_string(i));
    if (!computed) {
      EXPECT_TRUE(std::isnan(Result(LockIn::KindRealY)[i]));
      EXPECT_TRUE(std::isnan(Result(LockIn::KindCM)[i]));
      continue;
    }
    const int32_t zKind = k.currentClamp ? LockIn::KindRealZ : LockIn::KindRealY;
    EXPECT_TRUE(Near(Result(zKind)[i], measured.real(), 1e-6));
    EXPECT_TRUE(Near(Result(zKind + 1)[i], measured.imag(), 1e-6));
    // The other representation: the inverse, with the imaginary part's sign kept.
    const int32_t other = k.currentClamp ? LockIn::KindRealY : LockIn::KindRealZ;
    const double m2 = std::norm(measured);
    EXPECT_TRUE(Near(Result(other)[i], measured.real() / m2, 1e-6));
    EXPECT_TRUE(Near(Result(other + 1)[i], measured.imag() / m2, 1e-6));
    const double phase = Result(LockIn::KindPhase)[i];
    const double expected = std::atan(measured.imag() / measured.real()) * 180.0 / std::numbers::pi;
    EXPECT_NEAR(phase, k.range180 ? expected : (measured.real() < 0 ? expected + 180 : measured.imag() < 0 ? expected + 360 : expected), 1e-3);
    EXPECT_TRUE(Near(Result(LockIn::KindGP)[i], m2 / measured.real(), 1e-6));
    EXPECT_TRUE(Near(Result(LockIn::KindCV)[i], m2 / (w * measured.imag()), 1e-6));
    if (k.currentClamp) continue;
    EXPECT_TRUE(Near(Result(LockIn::KindDC)[i], kCell.Gdc(), 1e-5));
    switch (k.mode) {
      case LockInCalc::ModeSineDC:
        EXPECT_TRUE(Near(Result(LockIn::KindCM)[i], kCell.cm, 1e-5));
        EXPECT_TRUE(Near(Result(LockIn::KindGM)[i], 1.0 / kCell.rm, 1e-4));
        EXPECT_TRUE(Near(Result(LockIn::KindGS)[i], 1.0 / kCell.rs, 1e-5));
        break;
      case LockInCalc::ModeOnCell:
        EXPECT_TRUE(Near(Result(LockIn::KindCM)[i], y.imag() / w, 1e-6));
        EXPECT_TRUE(std::isnan(Result(LockIn::KindGS)[i]));
        break;
      default:
        EXPECT_TRUE(std::isnan(Result(LockIn::KindCM)[i]));
        EXPECT_TRUE(std::isnan(Result(LockIn::KindGM)[i]));
        EXPECT_TRUE(std::isnan(Result(LockIn::KindGS)[i]));
    }
  }
  // The trace's points past the results are 0.
  for (int32_t i = last + outside; i < 64; ++i) {
    EXPECT_EQ(Result(LockIn::KindRealY)[i], 0.0f) << "point " << i;
    EXPECT_EQ(Result(LockIn::KindPhase)[i], 0.0f) << "point " << i;
  }
  if (!k.currentClamp && k.mode == LockInCalc::ModeSineDC) {
    EXPECT_TRUE(Near(parent_->LockInCM, kCell.cm, 1e-5));
    EXPECT_TRUE(Near(parent_->LockInGS, 1.0 / kCell.rs, 1e-5));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockInDemodTest,
    testing::Values(DemodCase{"sine", false, 0, 1, LockInCalc::ModeSineDC, false, false},
                    DemodCase{"square", true, 0, 1, LockInCalc::ModeSineDC, false, false},
                    DemodCase{"skip 5 average 2", false, 5, 2, LockInCalc::ModeSineDC, false, false},
                    DemodCase{"square skip 1 average 4", true, 1, 4, LockInCalc::ModeSineDC, false, true},
                    DemodCase{"on cell", false, 0, 1, LockInCalc::ModeOnCell, false, false},
                    DemodCase{"spectroscopy", false, 0, 5, LockInCalc::ModeSpectroscopy, false, true},
                    DemodCase{"current clamp", false, 0, 1, LockInCalc::ModeSpectroscopy, true, false},
                    DemodCase{"current clamp 180", true, 2, 1, LockInCalc::ModeSpectroscopy, true, true}),
    [](const testing::TestParamInfo<DemodCase>& i) {
      std::string n = i.param.name;
      for (char& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(LockInTest, CalibrationInForceScalesAndTurnsTheReference) {
  LockInCalc::LockInPtr->Calibration = LockInCalc::CalMeasured;
  LockInCalc::CriticalParams.CalAttenuation = 0.5;
  LockInCalc::CriticalParams.CalPhase = 30.0;
  LockInCalc::LockInPtr->ManualAttenuation = 2.0;
  LockInCalc::LockInPtr->ManualPhaseShift = 15.0;
  LockInCalc::LockInPtr->Cycle = kCycle;  // the measured calibration's cycle
  FillResponse(kCell);
  AddResultTraces(40);
  ASSERT_TRUE(Compute()) << LockInCalc::LastRefusal();
  // The reference is divided by 0.5 x 2 and shifted by 45 degrees.
  const std::complex<double> expected = kCell.Y(1.0 / kCycle) * std::polar(1.0, -45.0 * std::numbers::pi / 180.0);
  EXPECT_TRUE(Near(Result(LockIn::KindRealY)[15], expected.real(), 1e-6));
  EXPECT_TRUE(Near(Result(LockIn::KindImagY)[15], expected.imag(), 1e-6));
  EXPECT_DOUBLE_EQ(LockInCalc::LockInPtr->TotPhaseShift, 45.0);
  EXPECT_DOUBLE_EQ(LockInCalc::LockInPtr->TotAttenuation, 1.0);
  EXPECT_DOUBLE_EQ(state_->LockInParams.TotPhaseShift, 45.0);
}

TEST_F(LockInTest, MeanCycleIsTheAverageResponse) {
  FillResponse(kCell);
  AddResultTraces(40);
  ASSERT_TRUE(Compute());
  for (int32_t j = 0; j < 100; ++j) {
    EXPECT_NEAR(Result(LockIn::KindAvg)[j], parent_->DataPtr[1000 + j], 1e-15) << j;
  }
  EXPECT_EQ(results_[LockIn::KindAvg]->DataPoints, 100);
  EXPECT_DOUBLE_EQ(results_[LockIn::KindCM]->XInterval, kCycle);
  EXPECT_DOUBLE_EQ(results_[LockIn::KindCM]->TimeOffset, kCycle / 2);
  EXPECT_DOUBLE_EQ(results_[LockIn::KindCM]->LockInCM, parent_->LockInCM);
}

// A response that grows from block to block: each result point holds its
// own block's admittance and DC, and the mean cycle is the blocks' mean,
// for blocks of one to several cycles (the wave's 2000 samples make 20, 6
// and 5 blocks).
TEST_F(LockInTest, EachResultPointComesFromItsOwnBlock) {
  FillResponse(kCell);
  const std::vector<float> steady(parent_->DataPtr, parent_->DataPtr + parent_->DataPoints);
  AddResultTraces(64);
  const double admittance = std::abs(kCell.Y(1.0 / kCycle));
  for (const int32_t average : {1, 3, 4}) {
    SCOPED_TRACE("cycles per block " + std::to_string(average));
    chan_->LockInAverage = average;
    const int32_t block = 100 * average, blocks = 2000 / block, first = 1000 / block;
    auto factor = [](int32_t k) { return 1.0 + 0.125 * k; };
    for (int32_t i = 1000; i < 3000; ++i) {
      parent_->DataPtr[i] = static_cast<float>(steady[static_cast<size_t>(i)] * factor((i - 1000) / block));
    }
    ASSERT_TRUE(Compute()) << LockInCalc::LastRefusal();
    double meanFactor = 0.0;
    for (int32_t k = 0; k < blocks; ++k) {
      SCOPED_TRACE("block " + std::to_string(k));
      EXPECT_TRUE(Near(Result(LockIn::KindAdmitY)[first + k], factor(k) * admittance, 1e-5));
      EXPECT_TRUE(Near(Result(LockIn::KindDC)[first + k], factor(k) * kCell.Gdc(), 1e-5));
      meanFactor += factor(k) / blocks;
    }
    EXPECT_TRUE(std::isnan(Result(LockIn::KindAdmitY)[first + blocks]));
    for (int32_t j = 0; j < 100; ++j) {
      EXPECT_TRUE(Near(Result(LockIn::KindAvg)[j], meanFactor * steady[static_cast<size_t>(1000 + j)], 1e-5)) << j;
    }
  }
}

// Cycles whose samples are no multiple of the wide loops' lanes (5, 7 and 13
// samples; 101 beside the usual 100), in blocks of one to three cycles:
// every block of the wave gives its own admittance, the last whole block
// included, and a remainder shorter than a block gives none.
TEST_F(LockInTest, CyclesOfAnyLengthGiveEachBlockItsOwnAdmittance) {
  AddResultTraces(1000);
  const double base = kHolding * kCell.Gdc();
  auto factor = [](int32_t k) { return 1.0 + 0.125 * (k % 7); };
  for (const int32_t samples : {5, 7, 13, 101}) {
    for (const int32_t average : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(samples) + " samples a cycle, " + std::to_string(average) + " a block");
      chan_->SineCycle = samples * kInterval;
      chan_->LockInAverage = average;
      FillResponse(kCell);
      // Each whole block of the wave (samples 1000 to 2999) scaled by its own factor.
      const int32_t block = samples * average, blocks = 2000 / block;
      for (int32_t i = 1000; i < 1000 + blocks * block; ++i) {
        const double periodic = parent_->DataPtr[i] - base;
        parent_->DataPtr[i] = static_cast<float>(base + periodic * factor((i - 1000) / block));
      }
      // -1 marks a result point the computation did not write; points past
      // the sweep's blocks are cleared to 0.
      Vivero::TraceRecord* admit = results_[LockIn::KindAdmitY];
      std::fill(admit->DataPtr, admit->DataPtr + admit->DataPoints, -1.0f);
      ASSERT_TRUE(Compute()) << LockInCalc::LastRefusal();
      const double admittance = std::abs(kCell.Y(1.0 / (samples * kInterval)));
      std::vector<float> wave;
      for (int32_t j = 0; j < admit->DataPoints; ++j) {
        const float y = admit->DataPtr[j];
        if (!std::isnan(y) && y != -1.0f && y != 0.0f) wave.push_back(y);
      }
      ASSERT_EQ(static_cast<int32_t>(wave.size()), blocks);
      for (int32_t k = 0; k < blocks; ++k) {
        EXPECT_TRUE(Near(wave[static_cast<size_t>(k)], factor(k) * admittance, 1e-5)) << "block " << k;
      }
    }
  }
}

// The stored phase is the library's arctangent of Im / Re in degrees, turned
// into its range, to the bit: for parts of every size and sign (a million
// of them), on the axes and near the turn's end, and for parts that are
// zero, tiny, huge or not numbers.
TEST_F(LockInTest, StoredPhaseIsTheLibrarysArctangentToTheBit) {
  constexpr double kDegrees = 57.29577951308233;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::pair<double, double>> parts = {
      {1, 0},       {-1, 0},         {0, 1},           {0, -1},         {0, 0},          {-0.0, -0.0},
      {1e-200, 1},  {1, 1e-200},     {1e200, 1},       {1, -1e-17},     {-1, -1e-17},    {-1, 1e-17},
      {1, 1},       {-3, 4},         {nan, 1},         {1, nan},        {inf, 1},        {1, -inf},
      {2e-9, -1e-9}, {1e-120, 3e-121}, {-2e140, 1e139}, {1e-160, 2e-160}, {3e150, -1e150}};
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> exponent(-12.0, 12.0), unit(-1.0, 1.0);
  for (int32_t i = 0; i < 1000000; ++i) {
    const double scale = std::pow(10.0, exponent(random));
    parts.emplace_back(unit(random) * scale, unit(random) * scale * std::pow(10.0, exponent(random) / 4));
  }
  auto c = std::make_unique<LockInCalc::LockInContextRecord>();
  float phase = 0.0f;
  c->Vectors[LockInCalc::KindSlot(LockIn::KindPhase)] = &phase;
  c->VectorLength = 1;
  c->Omega = 1.0;
  for (const bool range180 : {false, true}) {
    LockInCalc::LockInPtr->PhaseRange180 = range180;
    int32_t wrong = 0;
    for (const auto& [re, im] : parts) {
      c->Re = re;
      c->Im = im;
      LockInCalc::FeedVectors(*c, 0);
      const float expected = static_cast<float>(LockInCalc::AlignPhase(std::atan(im / re) * kDegrees, re, im));
      if (std::memcmp(&phase, &expected, sizeof phase) != 0 && !(std::isnan(phase) && std::isnan(expected))) {
        if (++wrong <= 5) ADD_FAILURE() << "re " << re << " im " << im << ": " << phase << " vs " << expected;
      }
    }
    EXPECT_EQ(wrong, 0) << (range180 ? "range 180" : "range 360");
  }
}

TEST_F(LockInTest, SweepWithoutCyclicSegmentGivesOnlyMissingValues) {
  Seg(chan_, 2)->SegmentClass = Stim::Constant;
  FillResponse(kCell);
  AddResultTraces(40);
  ASSERT_TRUE(Compute());
  for (int32_t i = 0; i < 40; ++i) EXPECT_TRUE(std::isnan(Result(LockIn::KindCM)[i])) << i;
  EXPECT_EQ(parent_->LockInCM, 0.0);
  EXPECT_TRUE(std::isnan(parent_->LockInPhase));
}

TEST_F(LockInTest, SegmentShorterThanABlockEndsTheWalk) {
  AddSegment(seq_, chan_)->Duration = 0.0005;
  auto* late = AddSegment(seq_, chan_);
  late->SegmentClass = Stim::Sine;
  late->Voltage = kHolding;
  FillResponse(kCell, 0.0, false, 0.0505);
  AddResultTraces(60);
  ASSERT_TRUE(Compute());
  // The 0.5 ms segment (50 points) stops the walk: the sine after it gives
  // no results, though its samples are there: its points lie past the
  // results and are 0.
  EXPECT_FALSE(std::isnan(Result(LockIn::KindRealY)[12]));
  for (int32_t i = 40; i < 60; ++i) EXPECT_EQ(Result(LockIn::KindRealY)[i], 0.0f) << i;
}

TEST_F(LockInTest, ReversalPotentialAtTheSegmentLevelLeavesDCMissing) {
  chan_->LockInVReversal = kHolding;
  FillResponse(kCell, kHolding);
  AddResultTraces(40);
  ASSERT_TRUE(Compute());
  EXPECT_TRUE(std::isnan(Result(LockIn::KindDC)[15]));
  EXPECT_TRUE(Near(Result(LockIn::KindRealY)[15], kCell.Y(1.0 / kCycle).real(), 1e-6));
}

// Two CM entries on the recorded channel with different zero segments (the
// wave, segment 2, or none): each result trace takes its zero offset from
// the entry that made it, whichever of the two comes first.
TEST_F(LockInTest, ResultTracesTakeTheZeroSegmentOfTheirOwnEntry) {
  constexpr float kUntouched = 123.0f;
  for (const auto& zeros : {std::pair{2, 0}, std::pair{0, 2}}) {
    SCOPED_TRACE("zero segments " + std::to_string(zeros.first) + ", " + std::to_string(zeros.second));
    TearDown();
    SetUp();
    FillResponse(kCell);
    Vivero::TraceRecord* traces[2] = {};
    const StimBase::TraceDisplayEntry saved[2] = {StimBase::State.TraceDisplay[2], StimBase::State.TraceDisplay[3]};
    for (int32_t k = 0; k < 2; ++k) {
      ChannelRecord* entry = AddChannel(seq_, 0);
      entry->AdcKind = 4;
      entry->AdcChannel = LockIn::KindCM;
      entry->LinkedChannel = 1;
      entry->ZeroSegment = k == 0 ? zeros.first : zeros.second;
      Vivero::TraceRecord* t = AddTrace(k + 2, 40);
      t->DataKind |= 4;
      t->SourceKind = 4;
      t->SourceNumber = LockIn::KindCM;
      t->DAChannel = 1;
      t->RecordedChannel = Tree::GetEntry(entry);
      t->ZeroOffset = kUntouched;
      traces[k] = t;
      // The sweep is on display, as right after its recording.
      StimBase::TraceDisplayEntry& shown = StimBase::State.TraceDisplay[k + 2];
      shown.Trace = t;
      shown.FirstPoint = 0;
      shown.Samples = t->DataPtr;
    }
    const bool computed = Compute();
    for (int32_t k = 0; k < 2; ++k) StimBase::State.TraceDisplay[k + 2] = saved[k];
    ASSERT_TRUE(computed) << LockInCalc::LastRefusal();
    for (int32_t k = 0; k < 2; ++k) {
      const int32_t zero = k == 0 ? zeros.first : zeros.second;
      const Vivero::TraceRecord* t = traces[k];
      if (zero == 0) {
        EXPECT_EQ(t->ZeroOffset, kUntouched) << "entry " << k + 2 << " has no zero segment";
        continue;
      }
      // The wave's 20 blocks of 1 ms: points 10 to 29.
      double mean = 0.0;
      for (int32_t i = 10; i < 30; ++i) mean += t->DataPtr[i] / 20.0;
      EXPECT_TRUE(Near(t->ZeroOffset, mean, 1e-5)) << "entry " << k + 2;
      EXPECT_TRUE(Near(t->ZeroOffset, kCell.cm, 0.01)) << "entry " << k + 2;
    }
  }
}

TEST_F(LockInTest, ZeroStimulusAmplitudeLeavesTheReferenceUnscaled) {
  chan_->SineAmplitude = 0.0;
  FillResponse(kCell);  // made with the 20 mV amplitude
  AddResultTraces(40);
  ASSERT_TRUE(Compute());
  EXPECT_TRUE(Near(Result(LockIn::KindRealY)[15], kCell.Y(1.0 / kCycle).real() * kAmplitude, 1e-6));
}

struct RefusalCase {
  const char* name;
  double interval, cycle;
  const char* text;
};

class LockInRefusalTest : public LockInTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(LockInRefusalTest, ComputationRefusesWithANotebookLine) {
  const RefusalCase& k = GetParam();
  FillResponse(kCell);
  AddResultTraces(40);
  seq_->SampleInterval = k.interval;
  chan_->SineCycle = k.cycle;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(Compute());
  EXPECT_EQ(std::string(LockInCalc::LastRefusal()), k.text);
  // The result traces are untouched.
  EXPECT_EQ(Result(LockIn::KindCM)[0], -1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockInRefusalTest,
    testing::Values(RefusalCase{"ZeroCycle", 1e-5, 0.0, "LockIn: no points per cycle."},
                    RefusalCase{"NaNInterval", std::nan(""), 1e-3, "LockIn: no points per cycle."},
                    RefusalCase{"ZeroInterval", 0.0, 1e-3, "LockIn: no points per cycle."},
                    RefusalCase{"BeyondTheTables", 1e-6, 0.2, "LockIn: more than 100000 points per cycle."},
                    RefusalCase{"SweepShorterThanABlock", 1e-5, 0.5,
                                "LockIn: the sweeps are shorter than one block of cycles."}),
    [](const testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

}  // namespace
