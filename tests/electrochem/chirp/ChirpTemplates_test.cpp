// The chirp templates against their formulas: linear up and down sweeps,
// the exponential sweep and the templates that cannot be made (flat, with
// a Notebook alert), the FFT spectroscopy chirp and its pre-chirp.
#include <cmath>
#include <string>
#include <vector>

#include "amplifier/q9calibration/ChirpReal.h"
#include "tests/electrochem/chirp/ChirpTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

constexpr double kTwoPi = 6.283185307179585;

std::vector<std::string> TemplateAlertLines() {
  std::vector<std::string> out;
  for (const auto& l : NotebookCapture::Lines())
    if (l.alert) out.push_back(l.text);
  return out;
}

class ChirpTemplateTest : public ChirpTest {
 public:
  // n template samples with `before` samples of room in front (filled 7).
  std::vector<float> Make(int32_t n, double duration, int32_t before, int32_t& pre, int32_t segment = 1) {
    std::vector<float> area(static_cast<size_t>(before + n), 7.0f);
    Chirp::MakeChirpTemplate(seq_, da_, Seg(da_, segment), 1, duration, n, area.data() + before, pre, before);
    return area;
  }
};

TEST_F(ChirpTemplateTest, LinearUpAndDownSweeps) {
  da_->ChirpKind = Chirp::ModeLinear;
  const int32_t n = 500;
  const double T = n * kInterval;
  for (const bool down : {false, true}) {
    da_->ChirpStartFreq = down ? 200 : 50;
    da_->ChirpEndFreq = down ? 50 : 200;
    int32_t pre = -1;
    const std::vector<float> v = Make(n, T, 0, pre);
    EXPECT_EQ(pre, 0);
    const double k = 150.0 / T;
    for (int32_t i = 0; i < n; i += 37) {
      // A down-sweep is the up-sweep run backwards from T.
      const double t = down ? T - i * kInterval : i * kInterval;
      EXPECT_NEAR(v[i], std::sin(kTwoPi * (50 + 0.5 * k * t) * t), 2e-6) << down << " " << i;
    }
  }
}

TEST_F(ChirpTemplateTest, ExponentialSweepAndTheOnesThatCannotBeMade) {
  da_->ChirpKind = Chirp::ModeExponential;
  const int32_t n = 400;
  const double T = n * kInterval;
  da_->ChirpStartFreq = 10;
  da_->ChirpEndFreq = 1000;
  int32_t pre = 0;
  std::vector<float> v = Make(n, T, 0, pre);
  // sin(2 pi fl / ln k (k^t - 1)) with k = (fh / fl)^(1/T); for this short
  // segment k itself (100^250) is beyond the doubles.
  for (int32_t i = 0; i < n; i += 29) {
    const double t = i * kInterval;
    EXPECT_NEAR(v[i], std::sin(kTwoPi * 10 * T / std::log(100.0) * (std::pow(100.0, t / T) - 1)), 2e-5) << i;
  }
  EXPECT_TRUE(TemplateAlertLines().empty());
  // A rate of 1 (equal frequencies) or a start at 0 has no exponential
  // sweep: a flat template instead of NaN or infinities.
  struct Case {
    double start, end;
  };
  for (const Case c : {Case{0, 1000}, Case{300, 300}, Case{-5, 1000}}) {
    NotebookCapture::ClearLines();
    da_->ChirpStartFreq = c.start;
    da_->ChirpEndFreq = c.end;
    v = Make(n, T, 0, pre);
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(v[i], 0.0f) << c.start << " " << c.end << " " << i;
    EXPECT_EQ(TemplateAlertLines(), std::vector<std::string>{"Chirp: creating exponential template failed."});
  }
}

TEST_F(ChirpTemplateTest, SpectroscopyChirpIsTheSmoothedFFTChirp) {
  const int32_t n = 1024;
  std::vector<float> work(static_cast<size_t>(4 * n));
  ChirpReal::MakeChirp(n, work.data(), 4 * n - 1);
  std::vector<float> expected(work.begin() + 2 * n, work.begin() + 3 * n);
  const int32_t c = static_cast<int32_t>(std::trunc(2 * std::sqrt(static_cast<double>(n))));
  for (int32_t i = 0; i <= c; ++i) expected[i] = 0.5f * (expected[i] + expected[i + 1]);
  int32_t pre = -1;
  const std::vector<float> v = Make(n, n * kInterval, 0, pre);
  EXPECT_EQ(pre, 0) << "no pre-chirp without the flag";
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(v[i], expected[i]) << i;
  EXPECT_EQ(Chirp::ChirpTemplateSamples, n);
  // Kept while the length stays; a length that is no power of two has no
  // FFT chirp: flat, with the alert.
  EXPECT_EQ(Chirp::CreateFFTTemplate(n), Chirp::CreateFFTTemplate(n));
  const std::vector<float> odd = Make(1000, 1000 * kInterval, 0, pre);
  for (int32_t i = 0; i < 1000; ++i) ASSERT_EQ(odd[i], 0.0f) << i;
  EXPECT_EQ(TemplateAlertLines(), std::vector<std::string>{"Chirp: creating FFT template failed."});
}

// The pre-chirp: the chirp's tail written over the constant segment in
// front, ending after the first value below 0.003, never longer than that
// segment nor than the room the caller has.
TEST_F(ChirpTemplateTest, PreChirpOverThePrecedingConstantSegment) {
  const int32_t n = 1024;
  Seg(da_, 1)->SegmentClass = Stim::Constant;
  Seg(da_, 1)->Duration = 100 * kInterval;
  da_->PreChirp = 1;
  const float* chirp = Chirp::CreateFFTTemplate(n);
  ASSERT_NE(chirp, nullptr);
  // Where the tail first falls below 0.003, counted back from the end.
  int32_t natural = 0;
  for (int32_t j = 1; j < n; ++j) {
    natural = j;
    if (0.5f * (chirp[n - 1 - j] + chirp[n - j]) < 0.003f) break;
  }
  struct Case {
    int32_t segment;  // the chirp segment (the one before it is the constant one)
    int32_t room;
    int32_t written;
  };
  for (const Case c : {Case{2, 200, std::min(natural, 100)}, Case{2, 5, std::min(natural, 5)}, Case{3, 200, 0}}) {
    int32_t pre = -1;
    const std::vector<float> area = Make(n, n * kInterval, c.room, pre, c.segment);
    EXPECT_EQ(pre, c.written) << c.segment << " " << c.room;
    for (int32_t j = 1; j <= c.room; ++j) {
      const float expected = j <= c.written ? 0.5f * (chirp[n - 1 - j] + chirp[n - j]) : 7.0f;
      ASSERT_EQ(area[static_cast<size_t>(c.room - j)], expected) << j;
    }
  }
}

}  // namespace
