#include "amplifier/others/SvLeakComp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "amplifier/others/SvScale.h"

namespace {

using SvLeakComp::Segment;

class SvLeakCompTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SvLeakComp::ModuleInit();
    SvScale::InitModule();
    SvScale::SetDefaults();
  }
  void TearDown() override { SvScale::InitModule(); }
};

TEST_F(SvLeakCompTest, ScaleOfTheCompensation) {
  EXPECT_EQ(SvLeakComp::LeakSizeCorrection(4, 0.25), 1);
  EXPECT_EQ(SvLeakComp::LeakSizeCorrection(0, 0.25), 0);  // no leak pulses
  EXPECT_EQ(SvLeakComp::LeakSizeCorrection(4, 0), 0);
  EXPECT_EQ(SvLeakComp::LeakSizeCorrection(2, -0.5), -1);
  EXPECT_EQ(SvLeakComp::CurrentGain(), 51000);
  const SvLeakComp::Conversion c = SvLeakComp::MakeConversion(1, 0, 1, 0, 1, 3200);
  EXPECT_EQ(c.factor, -51000);
  EXPECT_EQ(c.offset, 0);
  // the zero offset of the leak trace and the test DA's offset
  const SvLeakComp::Conversion d = SvLeakComp::MakeConversion(0.5, 2e-9, 2, 0.01, 1.5, 3200);
  EXPECT_DOUBLE_EQ(d.factor, -25500 / 2.0 * 1.5);
  EXPECT_DOUBLE_EQ(d.offset, 2e-9 * 25500 - 0.01);
  EXPECT_DOUBLE_EQ(d.rest, -0.01);
  EXPECT_EQ(SvLeakComp::MakeConversion(1, 0, 0, 0, 1, 3200).factor, 0);  // no test DA gain

  EXPECT_EQ(SvLeakComp::ShiftSamples(-5e-6, 0, 0, 50e-6), 0);
  EXPECT_EQ(SvLeakComp::ShiftSamples(-5e-6, 0, 0, 5e-6), -1);
  EXPECT_EQ(SvLeakComp::ShiftSamples(-5e-6, 20e-6, 0, 5e-6), 3);
  EXPECT_EQ(SvLeakComp::ShiftSamples(-5e-6, 0, 0, 0), 0);
  EXPECT_EQ(SvLeakComp::SegmentPoints(1e-3, 1e-4), 10);
  EXPECT_EQ(SvLeakComp::SegmentPoints(0.25e-4, 1e-4), 0);
  EXPECT_EQ(SvLeakComp::SegmentPoints(1e-3, -1), 0);
}

TEST_F(SvLeakCompTest, WaveformOfTheSegments) {
  const SvLeakComp::Conversion unit{1, 0, 10, 0.5};  // 10 DA units per ampere, rest 5 units
  const std::vector<float> src = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* what;
    std::vector<Segment> segments;
    int32_t shift, sourcePoints, destPoints;
    std::vector<int16_t> expected;
  } cases[] = {
      {"stored segment, then the rest level", {{3, true}}, 0, 6, 5, {10, 20, 30, 5, 5}},
      {"a segment not stored holds the next value", {{2, false}, {3, true}}, 0, 6, 5, {10, 10, 10, 20, 30}},
      {"a negative shift skips source samples", {{3, true}}, -1, 6, 4, {20, 30, 5, 5}},
      {"a positive shift repeats the first", {{3, true}}, 2, 6, 5, {10, 10, 10, 20, 30}},
      {"a long negative shift eats a segment", {{2, true}, {4, true}}, -5, 6, 3, {40, 5, 5}},
      {"writes stop at the stimulus points", {{10, true}, {4, false}, {3, true}}, 0, 6, 4, {10, 20, 30, 40}},
      {"reads stop at the source's end", {{5, true}}, 0, 2, 5, {10, 20, 5, 5, 5}},
      {"no segments", {}, 0, 6, 2, {5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> dest(static_cast<size_t>(c.destPoints), -1);
    SvLeakComp::Build(c.segments.data(), static_cast<int32_t>(c.segments.size()), src.data(), c.sourcePoints,
                      dest.data(), c.destPoints, c.shift, unit);
    EXPECT_EQ(dest, c.expected);
  }
  // values clip to the DA's range; no number gives 0
  const std::vector<float> wild = {1e9f, -1e9f, NAN, 3276.7f};
  std::vector<int16_t> dest(4);
  const Segment one{4, true};
  EXPECT_EQ(SvLeakComp::Build(&one, 1, wild.data(), 4, dest.data(), 4, 0, unit), 4);
  EXPECT_EQ(dest, (std::vector<int16_t>{32767, -32768, 0, 32767}));
  // without a source only the rest level
  EXPECT_EQ(SvLeakComp::Build(&one, 1, nullptr, 4, dest.data(), 4, 0, unit), 0);
  EXPECT_EQ(dest, (std::vector<int16_t>{5, 5, 5, 5}));
}

TEST_F(SvLeakCompTest, CancelsTheRecordedLeak) {
  // Four leak pulses of a quarter of the main pulse: the summed leak
  // response equals the leak current of the main pulse; the compensation
  // drives the test input with -gain volts per ampere of it.
  const double leakCurrent = 1e-7;  // A during the main pulse
  const int32_t pulses = 4;
  const double leakSize = 0.25;
  std::vector<float> buffer(100);
  for (int32_t i = 0; i < 100; ++i)
    buffer[i] = static_cast<float>(pulses * leakSize * (i >= 20 && i < 70 ? leakCurrent : 0));
  const SvLeakComp::Conversion c =
      SvLeakComp::MakeConversion(SvLeakComp::LeakSizeCorrection(pulses, leakSize), 0, 1, 0, 1, 3200);
  const std::vector<Segment> segments = {{20, true}, {50, true}, {30, true}};
  std::vector<int16_t> dest(100);
  SvLeakComp::Build(segments.data(), 3, buffer.data(), 100, dest.data(), 100, 0, c);
  // back through the test input: the current it feeds cancels the leak
  for (int32_t i : {0, 19, 20, 45, 69, 70, 99}) {
    const double volts = dest[i] / 3200.0;
    const double injected = -volts / SvLeakComp::CurrentGain();
    const double leak = i >= 20 && i < 70 ? leakCurrent : 0;
    EXPECT_NEAR(leak - injected, 0, 0.05 * leakCurrent) << i;
  }
}

}  // namespace
