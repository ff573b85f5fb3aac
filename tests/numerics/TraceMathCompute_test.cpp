// Virtual traces computed from the operator language and the quoted form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/LongMath.h"
#include "numerics/equations/TraceMath.h"
#include "config/Setup.h"
#include "acquisition/sweeps/TraceBuffer.h"
#include "tests/records/SweepTree.h"

namespace {

constexpr int N = 8;
constexpr double Dx = 0.001;
// Operands use traces 1 to 3, so the target is neither an operand nor next to them; "T5" in the
// error table refers to it.
constexpr int Target = 5;
constexpr int Guard = 4;  // points behind the target that nothing may touch

using Values = std::function<double(int)>;

double t1(int i) { return 1 + 0.5 * i; }
double t2(int i) { return 3 - 0.25 * i; }
// Changes sign in the middle so that the integrals A and C, which take one sign each, can be told
// apart.
double t3(int i) { return i < N / 2 ? 1.0 : -1.0; }
double b1(int i) { return 10 + i; }

// A sweep of a data tree with traces 1..3 and the target, each lent its
// samples as the acquisition lends a sweep's traces their buffers while it
// computes them; the target's array has a guard behind its points.
class TraceMathCompute : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceMath::ModuleInit();
    dataTree = std::make_unique<sweeptree::DataTree>("TraceMathSweeps.KD");
    ASSERT_TRUE(dataTree->Ready());
    sweep = dataTree->AddSweep();
    ASSERT_NE(sweep, nullptr);
    // Empties the four buffer slots first, so a test sees no buffer set by an earlier one.
    for (int k = 0; k < 4; ++k) TraceBuffer::Set(k, nullptr, nullptr);
    Add(1, t1);
    Add(2, t2);
    Add(3, t3);
    Add(Target, [](int) { return -99.0; });
    target.assign(N + Guard, 77.0f);
    // Replaces the samples lent by Add just before. The trace is told N points although the array
    // has N + Guard, so a write past the end lands on a 77 and is noticed.
    sweeptree::Lend(traces[Target], target.data(), N);
    buffer.resize(N);
    for (int i = 0; i < N; ++i) buffer[i] = static_cast<float>(b1(i));
    bufferTrace.DataPoints = N;
    bufferTrace.XInterval = Dx;
    TraceBuffer::Set(0, &bufferTrace, buffer.data());
    // V counts from 1 and the array from 0: V3 reads index 2, which holds 102.
    for (int v = 0; v < 32; ++v) Setup::Settings.Values[v] = 100 + v;
  }
  void TearDown() override {
    // The slot points at members of this fixture, so it is cleared before they are destroyed.
    TraceBuffer::Set(0, nullptr, nullptr);
    dataTree.reset();
  }
  // The trace of the count (added at the sweep's end the first time) with
  // the samples f(0..N-1).
  void Add(int count, const Values& f) {
    data[count].resize(N);
    for (int i = 0; i < N; ++i) data[count][i] = static_cast<float>(f(i));
    // A second call for the same count keeps the trace and changes its samples, which lets a test
    // swap the data of trace 3 halfway.
    if (traces[count] == nullptr) traces[count] = dataTree->AddTrace(sweep, count);
    ASSERT_NE(traces[count], nullptr);
    traces[count]->XInterval = Dx;
    sweeptree::Lend(traces[count], data[count].data(), N);
  }
  // With first true, integrals and derivatives start anew; with false they continue from the
  // previous call. A null onSweep stands for the fixture's sweep, so a test that needs a null
  // sweep must call TraceMath::Compute itself.
  bool Compute(const std::string& text, bool first = true, const void* onSweep = nullptr) {
    return TraceMath::Compute(Strings::CStr::Of(text), nullptr, Target, onSweep != nullptr ? onSweep : sweep,
                              first, error);
  }

  std::unique_ptr<sweeptree::DataTree> dataTree;
  SweepRecord* sweep = nullptr;
  // Indexed directly by trace count, 1 to 36; entry 0 stays unused.
  TraceRecord* traces[37] = {};
  // The tree is only lent these samples, so the vectors must keep their storage while a
  // computation can read them.
  std::vector<float> data[37];
  std::vector<float> target;
  std::vector<float> buffer;
  TraceRecord bufferTrace{};
  char error[160] = "";
};

struct ValueCase {
  const char* text;
  Values expected;
};

TEST_F(TraceMathCompute, OperatorsBracketsAndOperandsAgainstPointwiseValues) {
  traces[1]->ZeroOffset = 0.25;
  // M takes an offset and a length in x units: with Dx = 0.001, an offset of 0.002 starts at point
  // 2 and 0.003 covers three points. The mean of 2, 2.5 and 3 is 2.5.
  const double mean1 = (t1(2) + t1(3) + t1(4)) / 3;
  // Products bind before sums, so "2-3*4+T1" is -10 + T1. Unlike in the formula parser, a bracket
  // directly behind an operand multiplies, as in "2(T1)". A minus is accepted before a leading
  // number, and text behind a semicolon is not computed.
  const ValueCase cases[] = {
      {"T1-T2", [](int i) { return t1(i) - t2(i); }},
      {"T1+T2", [](int i) { return t1(i) + t2(i); }},
      {"T1*T2", [](int i) { return t1(i) * t2(i); }},
      {"T1/T2", [](int i) { return t1(i) / t2(i); }},
      {"T1*2+T2*3", [](int i) { return 2 * t1(i) + 3 * t2(i); }},
      {"T1+T2*T3-T1/2", [](int i) { return t1(i) + t2(i) * t3(i) - t1(i) / 2; }},
      {"2-3*4+T1", [](int i) { return -10 + t1(i); }},
      {"(T1+T2)/2", [](int i) { return (t1(i) + t2(i)) / 2; }},
      {"((T1-T2)*(T1+T2))", [](int i) { return (t1(i) - t2(i)) * (t1(i) + t2(i)); }},
      {"2(T1)", [](int i) { return 2 * t1(i); }},
      {"T1 (T2)", [](int i) { return t1(i) * t2(i); }},
      {"5", [](int) { return 5.0; }},
      {"V3", [](int) { return 102.0; }},
      {"T2", [](int i) { return t2(i); }},
      {"t1-t2", [](int i) { return t1(i) - t2(i); }},
      {"-2*T1", [](int i) { return -2 * t1(i); }},
      {"(-2)*T1", [](int i) { return -2 * t1(i); }},
      {"(-2*T1)", [](int i) { return -2 * t1(i); }},
      {"T1+3", [](int i) { return t1(i) + 3; }},
      {"T1-1.5", [](int i) { return t1(i) - 1.5; }},
      {"T1/4", [](int i) { return t1(i) / 4; }},
      {"3+T1", [](int i) { return 3 + t1(i); }},
      {"10-T1", [](int i) { return 10 - t1(i); }},
      {"12/T2", [](int i) { return 12 / t2(i); }},
      {"B1-T1", [](int i) { return b1(i) - t1(i); }},
      {"Z1*T1", [](int i) { return 0.25 * t1(i); }},
      {"M(1,0.002,0.003)*T2", [mean1](int i) { return mean1 * t2(i); }},
      {"T1; NAME=\"x\"", [](int i) { return t1(i); }},
      {"1E-3*T1", [](int i) { return 0.001 * t1(i); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(Compute(c.text)) << error;
    EXPECT_STREQ(error, "");
    // The target holds floats, so the tolerance grows with the expected value.
    for (int i = 0; i < N; ++i) EXPECT_NEAR(target[i], c.expected(i), 1e-5 * (1 + std::fabs(c.expected(i)))) << i;
    for (int i = N; i < N + Guard; ++i) EXPECT_EQ(target[i], 77.0f);
  }
}

TEST_F(TraceMathCompute, ShiftsLeaveTheUncoveredPointsNaNAndNothingBehindTheTarget) {
  struct ShiftCase {
    const char* text;
    int shift;
    double factor;
  };
  const ShiftCase cases[] = {
      {"S(2,3)", 3, 1}, {"S(2,-3)", -3, 1}, {"S(2, 1)*2", 1, 2}, {"2*(S(2,-2))", -2, 2},
      {"S(2,8)", 8, 1}, {"S(2,-8)", -8, 1}, {"S(2,1000)", 1000, 1}, {"3*S(2,-50)", -50, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(Compute(c.text)) << error;
    for (int i = 0; i < N; ++i) {
      // Point i takes its value from point i + shift. With S(2,3), points 0 to 4 read points 3 to
      // 7, and points 5 to 7 have no source and become NaN. Shifts of 8 or more in either
      // direction leave no point defined.
      const int source = i + c.shift;
      if (source < 0 || source >= N) {
        EXPECT_TRUE(std::isnan(target[i])) << i;
      } else {
        EXPECT_NEAR(target[i], c.factor * t2(source), 1e-6) << i;
      }
    }
    for (int i = N; i < N + Guard; ++i) EXPECT_EQ(target[i], 77.0f);
  }
  // Both operands shifted: a point is defined where both are.
  ASSERT_TRUE(Compute("T1+S(2,1)-S(1,-2)")) << error;
  for (int i = 0; i < N; ++i) {
    // The shift by 1 loses the last point and the shift by -2 the first two, which leaves points 2
    // to 6.
    if (i < 2 || i >= N - 1) {
      EXPECT_TRUE(std::isnan(target[i])) << i;
    } else {
      EXPECT_NEAR(target[i], t1(i) + t2(i + 1) - t1(i - 2), 1e-6);
    }
  }
}

TEST_F(TraceMathCompute, IntegralsAndDerivative) {
  Add(3, [](int) { return 1.0; });
  ASSERT_TRUE(Compute("I3")) << error;
  // The integral is 0 at the first point and grows by Dx per point, so the last of the 8 points is
  // 0.007.
  for (int i = 0; i < N; ++i) EXPECT_NEAR(target[i], i * Dx, 1e-9);
  ASSERT_TRUE(Compute("D3")) << error;
  for (int i = 0; i < N; ++i) EXPECT_EQ(target[i], 0.0f);
  Add(3, t3);  // +1 on the first half, -1 on the second
  ASSERT_TRUE(Compute("A3")) << error;
  // A3 adds up the positive half: it reaches 0.003 at point 3 and holds that value, with nothing
  // added for the step across the sign change.
  for (int i = 0; i < N; ++i) EXPECT_NEAR(target[i], std::min(i, N / 2 - 1) * Dx, 1e-9) << i;
  ASSERT_TRUE(Compute("C3")) << error;
  // C3 takes the negative half and counts it upwards: 0 up to point 4, then rising to 0.003 at
  // point 7.
  for (int i = 0; i < N; ++i) EXPECT_NEAR(target[i], std::max(0, i - N / 2) * Dx, 1e-9) << i;
  ASSERT_TRUE(Compute("2*(D1)+1")) << error;
  // The slope is 0.5 per Dx, or 500, so the result is 1001. Point 0 has no point before it and is
  // left out.
  for (int i = 1; i < N; ++i) EXPECT_NEAR(target[i], 2 * 0.5 / Dx + 1, 1e-3);
  // An integral or derivative must open the text or a bracket. "2*(D1)+1" above passes because D1
  // is the first operation inside its bracket.
  EXPECT_FALSE(Compute("2*I3"));
  EXPECT_STREQ(error, "Math. Error: integration only as first operation.");
  EXPECT_FALSE(Compute("T1+D3"));
  EXPECT_STREQ(error, "Math. Error: differantial only as first operation.");
}

TEST_F(TraceMathCompute, ErrorMessages) {
  // Messages are compared character for character. The index cases mark the ranges: traces 1 to
  // 36, values up to 32, buffers up to 4. M(1,0.007,0.002) starts at point 7 and needs two points,
  // one more than the trace has, whereas a length of 0 covers none.
  const std::pair<const char*, const char*> cases[] = {
      {"-T1", "Math. Error: operation symbol misplaced."},
      {"T1*-2", "Math. Error: operation symbol misplaced."},
      {"- 2*T1", "Math. Error: operation symbol misplaced."},
      {"T0", "Math. Error: illegal trace index."},
      {"T37", "Math. Error: illegal trace index."},
      {"T+1", "Math. Error: illegal trace index."},
      {"T5", "Math. Error: target trace cannot be used as operand."},
      {"S(5,1)", "Math. Error: target trace cannot be used as operand."},
      {"(T1+T2", "Math. Error: closing bracket is missing."},
      {"T1)", "Math. Error: too many closing brackets."},
      {"()", "Math. Error: there is no text inbetween brackets."},
      {"(T1+)", "Math. Error: closing bracket not allowed after operation symbol."},
      {"T1+", "Math. Error: synthax error."},
      {"x1", "Math. Error: illegal character."},
      {"T1 T2", "Math. Error: missing operation symbol."},
      {"B5", "Math. Error: illegal buffer index."},
      {"V33", "Math. Error: illegal value index."},
      {"Z37", "Math. Error: illegal zero index."},
      {"S 2,1)", "Math. Error: opening \"(\" missing."},
      {"S(2 1)", "Math. Error: 1. comma missing."},
      {"S(2,x)", "Math. Error: syntax error in shift points."},
      {"S(2,1", "Math. Error: closing \")\" missing."},
      {"M(1,0,0.001", "Math. Error: closing \")\" missing."},
      {"M(1;0,1)", "Math. Error: 1. comma missing."},
      {"M(1,0;1)", "Math. Error: 2. comma missing."},
      {"M(1,x,1)", "Math. Error: error converting offset."},
      {"M(1,0,0)", "Math. Error: illegal mean parameters."},
      {"M(1,0.007,0.002)", "Math. Error: illegal mean parameters."},
      {"M(9,0,0.001)", "Math. Error: trace index points to no trace."},
      {"T9", "Trace-9 not found"},
      {"\"y*2", "Math. Error: matching double quote (\") not found."},
      {"\"y*2;\"", "Math. Error: matching double quote (\") not found before semicolon."},
      // Factors the number reader takes that no trace can be computed with.
      {"T1*1e300T", "Math. Error: syntax error in factor."},
      {"T1+1e300T*T2", "Math. Error: syntax error in factor."},
      {"M(1,1e300T,0.001)", "Math. Error: error converting offset."},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Compute(text));
    EXPECT_STREQ(error, message);
  }
  // With its quotes the text has 129 characters, and it is refused for its length before its
  // content matters.
  const std::string longQuoted = "\"" + std::string(127, '1') + "\"";
  EXPECT_FALSE(TraceMath::Compute(Strings::CStr::Of(longQuoted), nullptr, Target, sweep, true, error));
  EXPECT_STREQ(error, "Math. Error: equation string overflow.");
  EXPECT_FALSE(TraceMath::Compute("T1", nullptr, 0, sweep, true, error));
  EXPECT_STREQ(error, "Math. Error: target trace must be >= 1.");
  std::string deep(120, '(');
  // The brackets are also left open, but the nesting limit is the error reported.
  EXPECT_FALSE(Compute(deep + "1"));
  EXPECT_STREQ(error, "Math. Error: too many nested operations.");
  std::string wide;
  // Forty copies of five characters and the final T1 make 202 characters. Every copy puts a
  // product behind a minus, and the message concerns the expanded text, not its nesting.
  for (int k = 0; k < 40; ++k) wide += "T1-2*";
  EXPECT_FALSE(Compute(wide + "T1"));
  EXPECT_STREQ(error, "Math. Error: string expansion overflow.");
}

TEST_F(TraceMathCompute, WithoutASweepTextsAreOnlyChecked) {
  // With no sweep there are no samples to compare with: M(1,0,1) asks for 1000 points at this Dx
  // and still passes, and an empty text is accepted.
  for (const char* text : {"T1-T2", "I3", "S(2,-3)*B1", "M(1,0,1)", "5", "", "\"y*2\""}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(TraceMath::Compute(Strings::CStr::Z(text), nullptr, Target, nullptr, true, error)) << error;
  }
  // Includes the target's own points, which still hold the 77 from SetUp: checking a text writes
  // nothing.
  for (int i = 0; i < N + Guard; ++i) EXPECT_EQ(target[i], 77.0f);
  EXPECT_FALSE(TraceMath::Compute("T1+", nullptr, Target, nullptr, true, error));
  EXPECT_FALSE(TraceMath::Compute("\"y+\"", nullptr, Target, nullptr, true, error));
  // This is a message of the formula parser, so the quoted part is checked by that parser and its
  // error is passed on.
  EXPECT_STREQ(error, "Error parsing");
}

TEST_F(TraceMathCompute, QuotedEquationIsEvaluatedPerPoint) {
  // In the quoted form y is the target's own present sample, so trace 2 is copied there first. The
  // N values leave the guard alone.
  std::copy(data[2].begin(), data[2].end(), target.begin());
  Setup::Settings.ShownTraces = 4;
  ASSERT_TRUE(Compute("\"y*2 + x*1000 + tr[1]\"; NAME=\"a\"")) << error;
  // x is i * Dx, so x*1000 adds i. At point 2 the sum is 2 * 2.5 + 2 + 2 = 9.
  for (int i = 0; i < N; ++i) EXPECT_NEAR(target[i], 2 * t2(i) + i + t1(i), 1e-4);
}

// A long recording computed chunk by chunk (chunks of uneven sizes) gives the
// whole-trace result, also while a second computed trace with an integral
// and a derivative of its own is computed after it for every chunk.
TEST_F(TraceMathCompute, ChunkedComputationMatchesTheWholeTrace) {
  constexpr int Long = 1000;
  std::vector<float> s1(Long), s2(Long), s3(Long);
  for (int i = 0; i < Long; ++i) {
    s1[i] = static_cast<float>(std::sin(i * 0.05));
    s2[i] = static_cast<float>(std::cos(i * 0.031) + 0.1 * i);
    s3[i] = static_cast<float>(i % 7 - 3);
  }
  const char* texts[] = {"I1", "A3", "C3", "D2", "2*(T1-T2)+(I3)", "(C1)-(D2)*3", "((A1))/2", "B1*0+(I2)"};
  std::vector<float> bufferLong(Long, 2.0f);
  constexpr int Other = Target + 1;
  std::vector<float> other(Long);
  traces[Other] = dataTree->AddTrace(sweep, Other);
  ASSERT_NE(traces[Other], nullptr);
  traces[Other]->XInterval = Dx;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Each chunk: the sweep's traces lent the chunk's part of the recording.
    auto run = [&](int from, int count, bool first, std::vector<float>& out) {
      float* src[3] = {s1.data() + from, s2.data() + from, s3.data() + from};
      for (int k = 0; k < 3; ++k) sweeptree::Lend(traces[k + 1], src[k], count);
      TraceRecord buf{};
      buf.DataPoints = count;
      buf.XInterval = Dx;
      TraceBuffer::Set(0, &buf, bufferLong.data() + from);
      sweeptree::Lend(traces[Target], out.data() + from, count);
      sweeptree::Lend(traces[Other], other.data() + from, count);
      // The second target runs between two chunks of the first. State kept in one place for both
      // targets would be overwritten here and the chunks would no longer match. If the first
      // computation fails, the second is skipped and error keeps its message.
      const bool ok = Compute(text, first) &&
                      TraceMath::Compute("(D3)+(C2)", nullptr, Other, sweep, first, error);
      // buf is local to the lambda, so the slot must not point to it after the return.
      TraceBuffer::Set(0, nullptr, nullptr);
      return ok;
    };
    std::vector<float> whole(Long), chunked(Long);
    ASSERT_TRUE(run(0, Long, true, whole)) << error;
    int from = 0;
    // The sizes sum to 1000. The chunk of one point has no neighbour inside it, so a derivative or
    // integral there depends wholly on what was kept from the 137 points before.
    for (int size : {137, 1, 300, 62, 500}) {
      // Only the chunk at 0 starts anew; a restart later would set the integrals back to 0 at a
      // chunk border.
      ASSERT_TRUE(run(from, size, from == 0, chunked)) << error;
      from += size;
    }
    ASSERT_EQ(from, Long);
    // Compared exactly, without a tolerance: even a rounding difference at a chunk border fails
    // the test.
    for (int i = 0; i < Long; ++i) ASSERT_EQ(whole[i], chunked[i]) << i;
  }
}

}  // namespace
