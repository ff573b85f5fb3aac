/*
 * Exercises the sample routines on small arrays whose results can be worked out by hand: format
 * conversion, bit masks, compression and the zero offset of a trace. Conversion cases pass through
 * Sample, which stores one value in the source format and reads the result back as a double.
 * Refusals are observed through the collected notebook lines and alert messages, which are shared
 * state and must be cleared before a call whose messages are counted. The zero offset test alone
 * needs a stimulus and a data tree, built before the computation because it takes the segment's
 * place from the stimulus and the points from the held trace.
 */
#include "acquisition/sweeps/VectorUt.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/acquisition/sweeps/SweepsTestSupport.h"
#include "tests/records/SweepTree.h"

namespace {

using VectorUt::Int16;
using VectorUt::Int32;
using VectorUt::Real32;
using VectorUt::Real64;

class VectorUtTest : public SweepsTest {};

// One value in any format, read back as a double.
struct Sample {
  // Eight bytes hold the widest format, and the alignment lets the same buffer be passed as an
  // array of any of the four.
  alignas(8) uint8_t bytes[8] = {};
  // The value must fit the chosen format: casting an out-of-range double or a NaN to an integer is
  // undefined in C++. The cases with 1e12 and NaN therefore use Real64 as their source.
  void Set(uint8_t format, double v) {
    switch (format) {
      case Int16: { auto x = static_cast<int16_t>(v); std::memcpy(bytes, &x, 2); break; }
      case Int32: { auto x = static_cast<int32_t>(v); std::memcpy(bytes, &x, 4); break; }
      case Real32: { auto x = static_cast<float>(v); std::memcpy(bytes, &x, 4); break; }
      default: std::memcpy(bytes, &v, 8); break;
    }
  }
  // Each narrower format widens to double without loss, so results can be compared exactly.
  double Get(uint8_t format) const {
    switch (format) {
      case Int16: { int16_t x; std::memcpy(&x, bytes, 2); return x; }
      case Int32: { int32_t x; std::memcpy(&x, bytes, 4); return x; }
      case Real32: { float x; std::memcpy(&x, bytes, 4); return x; }
      default: { double x; std::memcpy(&x, bytes, 8); return x; }
    }
  }
};

TEST_F(VectorUtTest, ConvertFormatRoundsTruncatesAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    uint8_t from, to;
    double value, factor, offset, expected;
  } cases[] = {
      {Real64, Int16, 2.5, 1, 0, 3},          // halves away from zero
      {Real64, Int16, -2.5, 1, 0, -3},
      {Int32, Int16, 7, 0.5, 0, 3},           // integer sources truncate
      {Int32, Int16, -7, 0.5, 0, -3},
      {Real32, Int16, 1.5, 2, 0.5, 4},        // round(3.5)
      {Int16, Int16, 1000, 100, 0, 32767},    // saturates instead of wrapping
      {Int16, Int16, -1000, 100, 0, -32768},
      {Real64, Int16, nan, 1, 0, 0},
      {Real64, Int32, 1e12, 1, 0, 2147483647},
      {Real32, Int32, -2.5, 1, 0, -3},
      {Int16, Int32, 3, 1, 0.75, 3},
      {Int16, Real32, -3, 0.5, 1, -0.5},
      {Int32, Real64, 123456789, 2, 0, 246913578},
      {Real64, Real32, 0.1, 10, 0, static_cast<float>(10.0 * static_cast<float>(0.1))},
  };
  for (const Case& c : cases) {
    Sample in, out;
    in.Set(c.from, c.value);
    // The factor applies before the offset, and rounding comes last: 1.5 * 2 + 0.5 = 3.5 gives 4
    // from a real source, while 3 * 1 + 0.75 = 3.75 gives 3 from an integer one.
    ASSERT_TRUE(VectorUt::ConvertFormat(c.from, c.to, in.bytes, out.bytes, 1, c.factor, c.offset, false))
        << int(c.from) << "->" << int(c.to);
    EXPECT_EQ(out.Get(c.to), c.expected) << int(c.from) << "->" << int(c.to) << " of " << c.value;
  }
}

TEST_F(VectorUtTest, ConvertFormatRefusals) {
  int16_t in[2] = {1, 2};
  int16_t out[2] = {7, 7};
  struct Case {
    uint8_t from, to;
    bool memory;
    const char* line;
  } cases[] = {
      {Int16, Int16, true, "Error: \"int16\" RAM-format not supported."},
      {Int16, Int32, true, "Error: \"int32\" RAM-format not supported."},
      {Int16, 4, false, "Error: unknown data-format of target"},
      {9, Real32, false, "Error: unknown data-format of source."},
  };
  for (const Case& c : cases) {
    // Clearing for each case makes the count below cover this call alone.
    NotebookCapture::ClearLines();
    // The integer targets are refused here because of the memory flag; without it the test above
    // converts int16 to both. The target keeps its 7, so a refusal must come before the first
    // write.
    EXPECT_FALSE(VectorUt::ConvertFormat(c.from, c.to, in, out, 2, 1, 0, c.memory));
    ASSERT_EQ(NotebookCapture::Lines().size(), 1u);
    EXPECT_EQ(NotebookCapture::Lines()[0].text, c.line);
    EXPECT_EQ(out[0], 7);
  }
  EXPECT_FALSE(VectorUt::ConvertFormat(Int16, Real32, nullptr, out, 2, 1, 0, false));
}

TEST_F(VectorUtTest, WideningConversionWorksInPlace) {
  // Four int16 samples at the start of an area that receives four doubles.
  alignas(8) uint8_t area[32] = {};
  const int16_t samples[4] = {-4, 1, 300, -32768};
  std::memcpy(area, samples, sizeof(samples));
  // The first double covers bytes 0 to 7, which hold all four samples. Storing it first would lose
  // samples 1 to 3 unless they had been read before. With factor and offset, 300 becomes 300 * 0.5
  // + 1 = 151.
  ASSERT_TRUE(VectorUt::ConvertFormat(Int16, Real64, area, area, 4, 0.5, 1.0, true));
  double out[4];
  std::memcpy(out, area, sizeof(out));
  EXPECT_EQ(out[0], -1.0);
  EXPECT_EQ(out[1], 1.5);
  EXPECT_EQ(out[2], 151.0);
  EXPECT_EQ(out[3], -16383.0);

  alignas(4) uint8_t area2[16] = {};
  std::memcpy(area2, samples, sizeof(samples));
  // The same overlap with floats, and no scaling: each sample keeps its value. The buffer is
  // aligned for float, as the cast pointer requires.
  VectorUt::ReverseInt16ToReal(reinterpret_cast<int16_t*>(area2), reinterpret_cast<float*>(area2), 4);
  float f[4];
  std::memcpy(f, area2, sizeof(f));
  EXPECT_EQ(f[0], -4.0f);
  EXPECT_EQ(f[3], -32768.0f);
}

TEST_F(VectorUtTest, BitOperations) {
  struct Case {
    bool single;
    uint16_t keep, set, word, expected;
  } cases[] = {
      {false, 0, 0, 0xBEEF, 0},          // SetBits with keep 0 and set 0 clears
      {true, 0, 0, 0xBEEF, 0xBEEF},      // SetBit leaves the words alone
      {true, 0xFFFF, 0x0010, 0x0001, 0x0011},
      {true, static_cast<uint16_t>(~0x0010), 0, 0x0011, 0x0001},
      {false, 0xFF00, 0x0005, 0xFF77, 0xFF05},
  };
  // Each word becomes (word & keep) | set: 0xFF77 & 0xFF00 | 0x0005 = 0xFF05. The two functions
  // part where keep and set are both 0, which clears with SetBits and does nothing with SetBit.
  // First and last word are checked to cover the whole run.
  for (const Case& c : cases) {
    uint16_t w[3] = {c.word, c.word, c.word};
    if (c.single) {
      VectorUt::SetBit(w, 3, c.keep, c.set);
    } else {
      VectorUt::SetBits(w, 3, c.keep, c.set);
    }
    EXPECT_EQ(w[0], c.expected);
    EXPECT_EQ(w[2], c.expected);
  }
  uint16_t bits[4] = {0x8000, 0x7FFF, 0x0004, 0xFFFF};
  // Each word is replaced by the value of its bit 15, as 0 or 1. The top bit must not spread as a
  // sign would: 0x8000 gives 1, not 0xFFFF.
  VectorUt::ExtractBit(bits, 4, 15);
  EXPECT_EQ(bits[0], 1);
  EXPECT_EQ(bits[1], 0);
  EXPECT_EQ(bits[3], 1);
}

TEST_F(VectorUtTest, CompressMeansSkipsAndSamples) {
  std::vector<float> source(10);
  for (int32_t i = 0; i < 10; ++i) source[i] = static_cast<float>(i * i);
  // Ten points at four per output make two outputs; the third slot keeps its -1 to show that the
  // incomplete last group writes nothing.
  float out[3] = {-1, -1, -1};
  // F = 4, S = 1: means of points 0..2 and 4..6; points 3, 7, 8, 9 unused.
  VectorUt::Compress(source.data(), out, 10, 4, 1, 1.0, 0.0, 0, Real32, false, false, false);
  EXPECT_FLOAT_EQ(out[0], (0 + 1 + 4) / 3.0f);
  EXPECT_FLOAT_EQ(out[1], (16 + 25 + 36) / 3.0f);
  EXPECT_EQ(out[2], -1.0f);

  // Single samples of an int16 source with scale and offset, then accumulated.
  const int16_t raw[6] = {10, 99, 20, 99, 30, 99};
  float acc[3] = {};
  // One point of every two is taken, so the 99s must not show up: 10 * 0.5 + 1 = 6 and 30 * 0.5 +
  // 1 = 16.
  VectorUt::Compress(raw, acc, 6, 2, 0, 0.5, 1.0, 0, Int16, false, true, false);
  EXPECT_EQ(acc[0], 6.0f);
  EXPECT_EQ(acc[2], 16.0f);
  // Accumulation adds the scaled value to what the output holds: 20 * 0.5 + 1 = 11, twice, is 22.
  VectorUt::Compress(raw, acc, 6, 2, 0, 0.5, 1.0, 0, Int16, true, true, false);
  EXPECT_EQ(acc[1], 22.0f);

  // Illegal arguments write nothing; an illegal format is an alert.
  float untouched[2] = {5, 5};
  // Skipping two points of two leaves none to average, and the next call's factor of 0 would give
  // no group at all.
  VectorUt::Compress(raw, untouched, 6, 2, 2, 1, 0, 0, Int16, false, false, false);
  VectorUt::Compress(raw, untouched, 6, 0, 0, 1, 0, 0, Int16, false, false, false);
  EXPECT_EQ(untouched[0], 5.0f);
  Alert::ClearMessages();
  // Int32 is a valid format for ConvertFormat but not for Compress.
  VectorUt::Compress(raw, untouched, 6, 2, 0, 1, 0, 0, Int32, false, false, false);
  EXPECT_EQ(untouched[0], 5.0f);
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "Compress: illegal data format");
}

TEST_F(VectorUtTest, CompressDigitalMasks) {
  const int16_t words[4] = {6, 0, static_cast<int16_t>(0x8001), 0};
  float out[2] = {1, 1};
  // Mask 4 with accumulate on outputs holding 1: word 6 gives 1 | 4 = 5.
  VectorUt::Compress(words, out, 4, 2, 0, 1, 0, 4, Int16, true, false, false);
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(out[1], 1.0f);
  // With the full mask the third word, 0x8001, comes out as 32769 rather than the -32767 of a
  // signed reading.
  VectorUt::Compress(words, out, 4, 2, 0, 1, 0, 0xFFFF, Int16, false, false, false);
  EXPECT_EQ(out[1], 32769.0f);  // the unsigned word
  // A float source with the full mask is copied bit for bit.
  const float payload = std::bit_cast<float>(0x7FC01234u);
  const float fsource[2] = {payload, 0};
  float fout[1] = {0};
  VectorUt::Compress(fsource, fout, 2, 2, 0, 1, 0, 0xFFFF, Real32, false, false, false);
  EXPECT_EQ(std::bit_cast<uint32_t>(fout[0]), 0x7FC01234u);
}

TEST_F(VectorUtTest, FilteredCompressionKeepsAConstantAndSmoothsAStep) {
  std::vector<int16_t> constant(400, 1234);
  std::vector<float> out(40, 0);
  VectorUt::Compress(constant.data(), out.data(), 400, 10, 0, 1, 0, 0, Int16, false, false, true);
  // The first and last outputs are checked too: a filter that took the points beyond the ends as
  // zero would pull them below the level.
  for (float v : out) EXPECT_NEAR(v, 1234.0f, 1e-2);

  // A step: far from it the outputs are the levels, next to it in between.
  std::vector<float> step(400, 0.0f);
  for (int32_t i = 200; i < 400; ++i) step[i] = 1.0f;
  VectorUt::Compress(step.data(), out.data(), 400, 10, 0, 1, 0, 0, Real32, false, true, true);
  // Output i belongs to point 10 * i, so outputs 5 and 35 lie 150 points to either side of the
  // step.
  EXPECT_NEAR(out[5], 0.0f, 1e-4);
  EXPECT_NEAR(out[35], 1.0f, 1e-4);
  EXPECT_GT(out[20], 0.05f);  // point 200 sits on the step: the filter's half level
  EXPECT_LT(out[20], 0.95f);
}

TEST_F(VectorUtTest, ZeroOffsetOverASegmentWindow) {
  auto* ch = AddChannel(1, 0, 0.0, {{Stim::Constant, Stim::Stored, 0.0, Points(200)},
                                     {Stim::Constant, Stim::Stored, 0.01, Points(100)},
                                     {Stim::Constant, Stim::Stored, 0.0, Points(100)}});
  (void)ch;
  sweeptree::DataTree tree("ZeroOffsetData.KD");
  ASSERT_TRUE(tree.Ready());
  SweepRecord* sweep = tree.AddSweep();
  ASSERT_NE(sweep, nullptr);
  ASSERT_EQ(sweep->SweepCount, 1);
  TraceRecord* trace = tree.AddTrace(sweep, 1);
  ASSERT_NE(trace, nullptr);
  trace->DAChannel = 1;
  // With the stimulus interval, trace points and stimulus points correspond one to one.
  trace->XInterval = stim->SampleInterval;
  std::vector<float> data(400);
  for (int32_t i = 0; i < 400; ++i) data[i] = static_cast<float>(i);
  data[260] = std::numeric_limits<float>::quiet_NaN();  // skipped
  ASSERT_NE(tree.Hold(trace, data), nullptr);

  // Segment numbers count from 1: segment 2 covers points 200 to 299, and the fractions 0.5 to 1.0
  // select 250 to 299. The NaN at 260 leaves both the sum and the count, so the mean is 13465 /
  // 49.
  VectorUt::ComputeZeroData(sweep, trace, stim, 2, 0.5, 1.0);
  double sum = 0;
  for (int32_t i = 250; i < 300; ++i) sum += i == 260 ? 0 : i;
  EXPECT_DOUBLE_EQ(trace->ZeroOffset, sum / 49);

  // A window past the trace's end is cut to its points; segment 0 does nothing.
  trace->DataPoints = 280;
  // Only points 250 to 279 remain; without the NaN that is 29 values, and the mean is 7675 / 29.
  VectorUt::ComputeZeroData(sweep, trace, stim, 2, 0.5, 1.0);
  sum = 0;
  for (int32_t i = 250; i < 280; ++i) sum += i == 260 ? 0 : i;
  EXPECT_DOUBLE_EQ(trace->ZeroOffset, sum / 29);
  // A value that no mean here would give, so that an unwanted write shows.
  trace->ZeroOffset = 42;
  VectorUt::ComputeZeroData(sweep, trace, stim, 0, 0.5, 1.0);
  EXPECT_EQ(trace->ZeroOffset, 42);
}

}  // namespace
