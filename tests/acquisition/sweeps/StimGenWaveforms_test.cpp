// Segment waveforms, digital patterns and DA scaling, against values
// computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "acquisition/sweeps/StimGen.h"
#include "tests/acquisition/sweeps/SweepsTestSupport.h"

namespace {

// Compares the points that StimGen::Segment writes with the same curves computed independently
// here. The fixture passes the segments of a channel one after another to Segment, with one work
// array, one running level and one continuous flag, as each segment builds on what the one before
// left. Analog channels write floats, digital ones merge 16-bit words into the present state of
// the port. Guard values around the expected points show whether anything was written too far.
// Other tests cover DA scaling, directly and through a channel, and the segments that fail or
// write nothing.
constexpr double kTwoPi = 6.283185307179585;

class WaveformTest : public SweepsTest {
 protected:
  // Runs every segment of the channel into a float work array; returns the
  // points written (a guard value marks the points not written).
  std::vector<float> Run(ChannelRecord* ch, int32_t sweep = 1, double holding = 0.0, int32_t capacity = 1000) {
    std::vector<float> area(capacity, kGuard);
    // The fields are the buffer, the cursor, the capacity in points and the bytes per point: 4 for
    // floats here, 2 for the digital words below.
    StimGen::WorkArray work{area.data(), 0, capacity, 4};
    // Passed by reference through all the segments, so that a ramp can start from the level the
    // segment before it ended on. Resetting it inside the loop would make every ramp start from
    // the holding level.
    double level = holding;
    bool continuous = false;
    for (int32_t i = 1; i <= Tree::Entries(ch); ++i) {
      // EXPECT and not ASSERT, as the fatal checks of googletest work only in functions returning
      // void.
      EXPECT_TRUE(StimGen::Segment(stim, ch, i, sweep, work, holding, level, continuous, false));
    }
    // Cuts off the points never written, so the size of the result is the number of points the
    // segments produced.
    area.resize(work.cursor);
    return area;
  }
  std::vector<uint16_t> RunDigital(ChannelRecord* ch, uint16_t present, int32_t n) {
    // Filled with the present state of the port, because Segment changes only the bits it owns.
    // The array is returned whole, so a test can also look past the end of the segment.
    std::vector<uint16_t> words(n, present);
    StimGen::WorkArray work{words.data(), 0, n, 2};
    double level = 0.0;
    bool continuous = false;
    for (int32_t i = 1; i <= Tree::Entries(ch); ++i) {
      EXPECT_TRUE(StimGen::Segment(stim, ch, i, 1, work, 0.0, level, continuous, false));
    }
    return words;
  }
  static constexpr float kGuard = -999.0f;
};

TEST_F(WaveformTest, RampStartsAfterThePreviousLevelAndEndsOnItsAmplitude) {
  auto* ch = AddChannel(1, 0, -0.08, {{Stim::Constant, 1, -0.08, Points(2)}, {Stim::Ramp, 1, 0.02, Points(4)}});
  const std::vector<float> v = Run(ch, 1, -0.08);
  ASSERT_EQ(v.size(), 6u);
  // The ramp covers 0.1 V in 4 points, 0.025 a step. Its first point is already one step above
  // -0.08 and its last is exactly 0.02, so the old level is not repeated.
  const double expected[] = {-0.08, -0.08, -0.055, -0.03, -0.005, 0.02};
  for (int32_t i = 0; i < 6; ++i) EXPECT_NEAR(v[i], expected[i], 1e-7) << i;
}

TEST_F(WaveformTest, SineCyclesAndAShortSegment) {
  struct Case {
    int32_t points;
  } cases[] = {{250}, {60}};
  // 250 points are two and a half cycles of 100, and 60 are less than one. Both a cut-off last
  // cycle and a segment shorter than a cycle have to come out right.
  for (const Case& c : cases) {
    ClearChannels();
    auto* ch = AddChannel(1, 0, 0.0, {{Stim::Sine, 1, 0.01, Points(c.points)}});
    ch->SineKind = 2;  // the channel's own cycle
    ch->SineCycle = Points(100);
    ch->SineAmplitude = 0.005;
    // Calls Segment directly because Run trims its result, and the guard value after the last
    // point is needed below.
    std::vector<float> area(400, kGuard);
    StimGen::WorkArray work{area.data(), 0, 400, 4};
    double level = 0;
    bool continuous = false;
    ASSERT_TRUE(StimGen::Segment(stim, ch, 1, 1, work, 0.0, level, continuous, false));
    EXPECT_EQ(work.cursor, c.points);
    for (int32_t i = 0; i < c.points; ++i) {
      EXPECT_NEAR(area[i], 0.01 + 0.005 * std::sin((i % 100) * kTwoPi / 100), 1e-7) << i;
    }
    EXPECT_EQ(area[c.points], kGuard);  // nothing beyond the segment
  }
}

TEST_F(WaveformTest, SquareCyclesStepByTheBaseIncrement) {
  auto* ch = AddChannel(1, 0, 0.0, {{Stim::Square, 1, 0.0, Points(25)}});
  ch->SquareKind = 0;
  ch->SquareCycle = Points(10);
  ch->SquarePosAmplitude = 0.05;
  ch->SquareNegAmplitude = -0.05;
  ch->SquareDurFactor = 0.5;
  ch->SquareStep = 0.001;
  auto* seg = static_cast<StimSegmentRecord*>(Tree::Get(ch, 1));
  seg->Voltage = 0.01;
  // The factor of -1 turns both the pulse halves and the cycle step around in sweep 2. The first
  // half of a cycle therefore lies below the base although its amplitude is positive.
  seg->DeltaVFactor = -1.0;  // alternating sign: sweep 2 runs below the base
  stim->NumberSweeps = 2;
  const double sign = StimDecode::SegmentBaseSign(2, stim, seg);
  ASSERT_EQ(sign, -1.0);
  const double v0 = StimDecode::SegmentVoltage(2, stim, ch, seg, 0.0);
  const std::vector<float> v = Run(ch, 2);
  ASSERT_EQ(v.size(), 25u);
  for (int32_t i = 0; i < 25; ++i) {
    // Point 12 is in the second cycle: v0 - 0.05 - 0.001 = v0 - 0.051. Point 22 is in the
    // incomplete third one, which takes no further step and is back at v0 - 0.05.
    const int32_t cycle = i < 20 ? i / 10 : 0;  // the last five points repeat cycle 1
    const double base = v0 + ((i % 10) < 5 ? sign * 0.05 : sign * -0.05);
    EXPECT_NEAR(v[i], base + cycle * sign * 0.001, 1e-6) << i;  // each cycle 0.001 lower
  }
}

TEST_F(WaveformTest, ChirpOnTheSegmentLevel) {
  auto* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.0, Points(10)}, {Stim::Chirp, 1, -0.02, Points(200)}});
  ch->ChirpStartFreq = 10;
  ch->ChirpEndFreq = 400;
  ch->ChirpAmplitude = 0.01;
  ch->PreChirp = 1;  // only a spectroscopy chirp writes a pre-chirp
  const std::vector<float> v = Run(ch);
  ASSERT_EQ(v.size(), 210u);
  const double d = Points(200), dt = stim->SampleInterval;
  for (int32_t i = 0; i < 200; ++i) {
    const double t = i * dt;
    // The frequency rises linearly from 10 to 400 Hz, so the phase is its integral: 10 t plus 390
    // t * t / (2 d). Putting the momentary frequency straight into sin(2 pi f t) would sweep twice
    // as far.
    const double chirp = std::sin(kTwoPi * (10 * t + 390 * t * t / (2 * d)));
    EXPECT_NEAR(v[10 + i], -0.02 + 0.01 * chirp, 1e-6) << i;
  }
  // The constant segment before the chirp has to stay at 0 although PreChirp is set.
  for (int32_t i = 0; i < 10; ++i) EXPECT_NEAR(v[i], 0.0, 1e-9) << i;
}

TEST_F(WaveformTest, DaScalingByFactorTableAndEquation) {
  Setup::Settings.DacTheo[2].Kind = 0;
  Setup::Settings.DacTheo[2].Factor = 2.5;
  EXPECT_DOUBLE_EQ(StimGen::ScaledDacValue(0.4, 2, true), 1.0);
  EXPECT_DOUBLE_EQ(StimGen::ScaledDacValue(0.4, 2, false), 0.4);
  // Output 8 is the digital word, which keeps its value even when scaling is asked for.
  EXPECT_DOUBLE_EQ(StimGen::ScaledDacValue(0.4, 8, true), 0.4);

  // A step table over descending thresholds: 0.5 -> 1, -0.5 -> 2, else 3.
  Setup::Settings.DacTheo[3].Kind = 1;
  Digitizer::LookupTable& table = Digitizer::IO.DacTables[3];
  table.Valid = true;
  // Index of the last threshold. The entry after it has no threshold and holds the value for
  // everything lower.
  table.Last = 1;
  table.Entries[0][0] = 0.5;
  table.Entries[0][1] = 1;
  table.Entries[1][0] = -0.5;
  table.Entries[1][1] = 2;
  table.Entries[2][1] = 3;
  // A value has to be above a threshold, not equal to it: 0.7 gives 1, but 0.5 itself falls
  // through to the next entry and gives 2.
  const double table_cases[][2] = {{0.7, 1}, {0.5, 2}, {0.0, 2}, {-1.0, 3}};
  for (const auto& c : table_cases) EXPECT_EQ(StimGen::ScaledDacValue(c[0], 3, true), c[1]) << c[0];
  // An invalid table gives 0 and not the unscaled value. The equation that cannot be parsed below
  // does the same, and also writes one line to the Notebook with the position of the error.
  table.Valid = false;
  EXPECT_EQ(StimGen::ScaledDacValue(0.7, 3, true), 0.0);

  Setup::Settings.DacTheo[4].Kind = 2;
  Strings::Assign(Setup::Settings.DacTheo[4].Text, "AMPL*AMPL+1");
  EXPECT_DOUBLE_EQ(StimGen::ScaledDacValue(3.0, 4, true), 10.0);
  Strings::Assign(Setup::Settings.DacTheo[4].Text, "AMPL*(");
  NotebookCapture::ClearLines();
  EXPECT_EQ(StimGen::ScaledDacValue(3.0, 4, true), 0.0);
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_NE(NotebookCapture::Lines()[0].text.find(" at position "), std::string::npos);
}

TEST_F(WaveformTest, ScaledChannelAppliesTheScalingToEveryPoint) {
  Setup::Settings.DacTheo[0].Kind = 2;
  Strings::Assign(Setup::Settings.DacTheo[0].Text, "2*AMPL-0.1");
  auto* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.05, Points(3)},
                                     {Stim::Ramp, 1, 0.11, Points(3)},
                                     {Stim::Chirp, 1, 0.2, Points(2)}});
  // Without this flag the equation for the output is ignored and the raw levels are written.
  ch->StimToDacFlags = StimGen::UseDaScaling;
  ch->ChirpAmplitude = 0.0;  // a chirp of amplitude 0 is its scaled level
  const std::vector<float> v = Run(ch);
  // Scaled levels: 2 * 0.05 - 0.1 = 0 for the constant, 0.12 for the end of the ramp and 0.3 for
  // the chirp. The ramp starts from the scaled 0, so its three points are 0.04 apart.
  const double expected[] = {0.0, 0.0, 0.0, 0.04, 0.08, 0.12, 0.3, 0.3};
  ASSERT_EQ(v.size(), 8u);
  for (int32_t i = 0; i < 8; ++i) EXPECT_NEAR(v[i], expected[i], 1e-6) << i;
}

TEST_F(WaveformTest, DigitalBitAndWordPatterns) {
  struct Case {
    uint8_t kind;
    int16_t bit;
    double amplitude;
    int32_t highest;
    uint16_t present, expected;
  } cases[] = {
      {3, 4, 1.0, 15, 0x0001, 0x0011},    // positive sets the bit
      {3, 0, -1.0, 15, 0x0011, 0x0010},   // negative clears it
      {3, 4, 0.0, 15, 0x0010, 0x0010},    // zero leaves it as the port has it
      {3, 4, 0.0, 15, 0x0000, 0x0000},
      {3, 9, 1.0, 7, 0x0001, 0x0001},     // a bit above the highest output bit is not touched
      {2, 0, 5.0, 15, 0xFF00, 0x0005},    // the word replaces all 16 bits
      {2, 0, 5.0, 7, 0xFF00, 0xFF05},     // bits above the mask keep their value
      {2, 0, 2.5, 7, 0x0000, 0x0003},     // rounded
  };
  for (const Case& c : cases) {
    ClearChannels();
    // The highest output bit sets the mask. At 7, a word of 5 over 0xFF00 replaces only the low
    // byte and gives 0xFF05; at 15 it replaces everything and gives 0x0005.
    StimBase::State.MaxDigitalOut = c.highest;
    auto* ch = AddChannel(c.kind, 0, 0.0, {{Stim::Constant, 1, c.amplitude, Points(4)}}, 0);
    ch->DacBit = c.bit;
    // Two words more than the four points of the segment, so that w[4] shows the port state left
    // alone.
    const std::vector<uint16_t> w = RunDigital(ch, c.present, 6);
    EXPECT_EQ(w[0], c.expected) << int(c.kind) << " " << c.amplitude;
    EXPECT_EQ(w[3], c.expected);
    EXPECT_EQ(w[4], c.present);  // beyond the segment
  }
}

TEST_F(WaveformTest, IllegalClassesFailTheSegment) {
  // Class 6 is not one that Segment knows. It has to return false and write a single line, not
  // fall back to some waveform.
  auto* ch = AddChannel(1, 0, 0.0, {{6, 1, 0.0, Points(4)}});
  std::vector<float> area(10);
  StimGen::WorkArray work{area.data(), 0, 10, 4};
  double level = 0;
  bool continuous = false;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(StimGen::Segment(stim, ch, 1, 1, work, 0.0, level, continuous, false));
  ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
  EXPECT_EQ(NotebookCapture::Lines()[0].text, "StimGen.Segment: illegal segment class.");
  // A continuous segment has no points and is remembered.
  auto* cont = AddChannel(1, 0, 0.0, {{Stim::Continuous, 1, 0.0, Points(4)}});
  EXPECT_TRUE(StimGen::Segment(stim, cont, 1, 1, work, 0.0, level, continuous, false));
  EXPECT_TRUE(continuous);
  // The work array is the one from the failed call, so this also shows that the illegal segment
  // did not move the cursor.
  EXPECT_EQ(work.cursor, 0);
}

TEST_F(WaveformTest, SegmentsNeverWriteBeyondTheWorkArray) {
  auto* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, 1, 0.3, Points(50)}});
  std::vector<float> area(20, kGuard);
  // The capacity given is 10 although the vector holds 20, so a point too many would land on a
  // guard value and not outside the memory.
  StimGen::WorkArray work{area.data(), 0, 10, 4};
  double level = 0;
  bool continuous = false;
  // A segment of 50 points that does not fit is cut at the capacity and still counts as a success;
  // the caller learns of it only from the cursor.
  ASSERT_TRUE(StimGen::Segment(stim, ch, 1, 1, work, 0.0, level, continuous, false));
  EXPECT_EQ(work.cursor, 10);
  EXPECT_EQ(area[10], kGuard);
}

}  // namespace
