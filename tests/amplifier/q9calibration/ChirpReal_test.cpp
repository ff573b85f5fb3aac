// Chirp transfer functions and noise spectra: the chirp itself, the
// transform of a known response, the finders on analytic transfer
// functions, and both measurements against the path model.
#include "amplifier/q9calibration/ChirpReal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "amplifier/q9calibration/NoiseDensityReal.h"
#include "numerics/FFTReal.h"
#include "acquisition/interface/Vrl.h"
#include "tests/amplifier/q9calibration/PathFixture.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class ChirpTest : public ::testing::Test {
 protected:
  // TransformResponse takes its filter settings from ADMeasure's static variables, so that module
  // is initialised before each test and again afterwards.
  void SetUp() override {
    ChirpReal::ModuleInit();
    ADMeasure::InitModule();
  }
  void TearDown() override { ADMeasure::InitModule(); }
};

// MakeChirp puts the chirp into the third quarter of the work array, from 2n to 3n. Bins 1 to n/2
// have equal magnitude and bin k has phase -2 pi k^2 / n, which spreads the energy over the whole
// record.
TEST_F(ChirpTest, ChirpHasAFlatSpectrumWithQuadraticPhase) {
  const int32_t n = 256;
  std::vector<float> a(4 * n + 1);
  ChirpReal::MakeChirp(n, a.data(), 4 * n);
  std::vector<float> re(a.begin() + 2 * n, a.begin() + 3 * n), im(n, 0.0f);
  double power = 0;
  for (float v : re) power += v * v;
  // With bin 0 empty, the other 255 bins give a mean square of 255/512, whose root is about 0.706.
  EXPECT_NEAR(std::sqrt(power / n), 0.7, 0.02);
  FFTReal::Forward(n, re.data(), im.data());
  const double norm = std::sqrt(n / 2.0);  // the inverse is not divided by n; the chirp is scaled by sqrt(0.5 / n)
  // The chirp has no mean value. At bin n/2 the phase is -128 pi, a whole number of turns, so that
  // bin is real and positive.
  EXPECT_NEAR(std::hypot(re[0], im[0]), 0, 1e-5);
  EXPECT_NEAR(re[n / 2] / norm, 1, 1e-4);
  for (int32_t k = 1; k < n / 2; ++k) {
    std::complex<double> x(re[k] / norm, im[k] / norm);
    ASSERT_NEAR(std::abs(x), 1.0, 1e-4) << k;
    double expected = std::remainder(-2 * kPi * k * k / n, 2 * kPi);
    // Phases are compared modulo one turn, since arg jumps between pi and -pi.
    ASSERT_NEAR(std::remainder(std::arg(x) - expected, 2 * kPi), 0, 1e-3) << k;
  }
  // For k = 16 the quadratic phase is -2 pi x 256 / 256, exactly one turn, so the angle is 0
  // whatever the scaling.
  EXPECT_NEAR(std::arg(std::complex<double>(re[16], im[16])), 0, 1e-3);
}

TEST_F(ChirpTest, UnchangedResponseTransformsToUnitGainAndHalfASampleOfPhase) {
  const int32_t n = 256;
  std::vector<float> a(4 * n + 1);
  ChirpReal::MakeChirp(n, a.data(), 4 * n);
  const double units = 1000;
  for (double bound : {-270.0, -180.0}) {
    SCOPED_TRACE(bound);
    // The response goes into the first quarter and is the chirp itself, scaled to ADC units. The
    // second bound copies it again from the third quarter, which relies on TransformResponse
    // leaving the chirp there intact.
    for (int32_t i = 0; i < n; ++i) a[i] = static_cast<float>(a[2 * n + i] * units);
    ChirpReal::TransformResponse(n, units, bound, 0, 0, 1e-5, a.data(), 4 * n);
    for (int32_t k = 1; k < n / 2; ++k) {
      double x = kPi * k / n;
      // A held output weakens bin k by sin(x)/x, and the transform divides that out. At k = 64, x
      // is pi/4 and the reported gain is about 1.11, so the product comes back to 1.
      ASSERT_NEAR(a[k] * std::sin(x) / x, 1.0, 1e-3) << k;  // the held output's correction
      double phase = a[n + k];
      // The bound is the lower end of a 360 degree range. For -270 the range ends at 90, and the
      // largest phase here, 180 x 127 / 256 = 89.3 degrees, still fits below it.
      ASSERT_GE(phase, bound);
      ASSERT_LT(phase, bound + 360);
      // Nothing delays the response, so what stays is the half sample added
      // for the held output.
      ASSERT_NEAR(std::remainder(phase - 180.0 * k / n, 360.0), 0, 0.05) << k;
    }
  }
}

// The filter corrections follow the filters set at each call, also when a
// set-up comes back after another: an output filter of time constant tau
// raises the gain of bin k by sqrt(1 + (w tau)^2) and turns its phase by
// atan(w tau), w = 2 pi k / (n dt).
TEST_F(ChirpTest, FilterCorrectionsFollowTheFiltersOfEachCall) {
  const int32_t n = 256;
  const double dt = 1e-5, units = 1000, tau = 2e-5;
  std::vector<float> a(4 * n + 1);
  ChirpReal::MakeChirp(n, a.data(), 4 * n);
  // Works on a copy, so that the three calls start from the same chirp and differ only in the
  // filter setting.
  auto transform = [&](double outputTau) {
    ADMeasure::OutputFilterTau = outputTau;
    std::vector<float> t(a);
    for (int32_t i = 0; i < n; ++i) t[i] = static_cast<float>(a[2 * n + i] * units);
    ChirpReal::TransformResponse(n, units, -180, 0, 0, dt, t.data(), 4 * n);
    return t;
  };
  const std::vector<float> plain = transform(0);
  const std::vector<float> filtered = transform(tau);
  const std::vector<float> again = transform(0);
  for (int32_t k = 1; k < n / 2; ++k) {
    // At k = 64 the product w tau is pi, so the gain must rise by a factor of 3.30 and the phase
    // by 72.3 degrees.
    const double w = 2 * kPi * k / (n * dt);
    ASSERT_NEAR(filtered[k] / plain[k], std::sqrt(1 + w * tau * w * tau), 1e-4) << k;
    const double turn = std::atan(w * tau) * 180 / kPi;
    ASSERT_NEAR(std::remainder(filtered[n + k] - plain[n + k] - turn, 360.0), 0, 1e-3) << k;
    // Exact equality is right here because the third call repeats the first one's input. A
    // correction kept from the call with the filter would show up as a difference.
    ASSERT_EQ(again[k], plain[k]) << k;
    ASSERT_EQ(again[n + k], plain[n + k]) << k;
  }
}

// A second-order low pass written straight into a transformed array.
std::vector<float> LowPass(int32_t n, double interval, double corner, double q, double gain) {
  // Same layout as TransformResponse's result: gains from index 0, phases from index n. Bin 0 and
  // the bins from n/2 up stay zero.
  std::vector<float> a(2 * n);
  for (int32_t k = 1; k < n / 2; ++k) {
    double f = k / (interval * n);
    // At the corner the real part vanishes, so the phase is -90 degrees and the magnitude gain x
    // Q. FindCornerFrequencyAndQ depends on both facts.
    std::complex<double> h = gain / std::complex<double>(1 - (f / corner) * (f / corner), f / corner / q);
    a[k] = static_cast<float>(std::abs(h));
    double p = std::arg(h) * 180 / kPi;
    if (p >= 90) p -= 360;
    a[n + k] = static_cast<float>(p);
  }
  return a;
}

TEST_F(ChirpTest, FindersOnAnAnalyticLowPass) {
  const int32_t n = 1024;
  const double dt = 1e-5;
  struct Case {
    double corner, q;
  };
  // The last corner lies some 300 bins above the start bin (the search
  // steps up one bin at a time from there).
  for (const Case& c : {Case{2000, 0.707}, Case{5000, 2.0}, Case{800, 0.55}, Case{30000, 0.707}}) {
    SCOPED_TRACE(c.corner);
    std::vector<float> a = LowPass(n, dt, c.corner, c.q, 2.0);
    // The search starts at 100 Hz. Bins are 97.66 Hz apart, so that is bin 1, whose gain also
    // serves as the reference.
    double fc = 0, q = 0, f3 = 0, g = 0;
    ASSERT_TRUE(ChirpReal::FindCornerFrequencyAndQ(dt, n, a.data(), 2 * n - 1, -90, 100, fc, q));
    // For the 2000 Hz corner the tolerance is 40 Hz, but the nearest bins lie at 1953 and 2051 Hz.
    // Returning a whole bin would miss it, so the finder has to interpolate.
    EXPECT_NEAR(fc, c.corner, c.corner * 0.02);
    EXPECT_NEAR(q, c.q, c.q * 0.05);
    ASSERT_TRUE(ChirpReal::FindMinus3db(dt, n, a.data(), 2 * n - 1, 100, f3));
    // |H| = 0.707 |H(0)| solved for the frequency.
    double b = 2 - 1 / (c.q * c.q);
    // Solves x^4 - b x^2 - 1 = 0 for x = f / corner. With Q = 2, b is 1.75 and x about 1.48, which
    // puts the 5000 Hz filter's -3 dB point near 7420 Hz.
    double truth = c.corner * std::sqrt((b + std::sqrt(b * b + 4)) / 2);
    EXPECT_NEAR(f3, truth, truth * 0.02);
    ASSERT_TRUE(ChirpReal::FindGainFromFreq(dt, n, a.data(), 2 * n - 1, 10 / (dt * n), g));
    // Exactly on a bin the stored gain is returned unchanged.
    EXPECT_EQ(g, a[10]);
  }
  std::vector<float> a = LowPass(n, dt, 2000, 1, 1);
  double g = 5;
  // 0.4 of a bin falls to bin 0, which is refused, and the result is set to 0 over the 5 put in
  // before.
  EXPECT_FALSE(ChirpReal::FindGainFromFreq(dt, n, a.data(), 2 * n - 1, 0.4 / (dt * n), g));
  EXPECT_EQ(g, 0);
  EXPECT_FALSE(ChirpReal::FindGainFromFreq(dt, n, a.data(), 2 * n - 1, (n / 2) / (dt * n), g))
      << "the upper half holds phases";
  // Bin n/2 - 1 = 511 is the last one accepted.
  EXPECT_TRUE(ChirpReal::FindGainFromFreq(dt, n, a.data(), 2 * n - 1, (n / 2 - 1) / (dt * n), g));

  // No crossing inside the band: FALSE.
  std::vector<float> flat(2 * n, 1.0f);
  for (int32_t k = 0; k < n; ++k) flat[n + k] = 0;
  double fc = 0, q = 0;
  EXPECT_FALSE(ChirpReal::FindCornerFrequencyAndQ(dt, n, flat.data(), 2 * n - 1, -90, 100, fc, q));
  EXPECT_FALSE(ChirpReal::FindMinus3db(dt, n, flat.data(), 2 * n - 1, 100, fc));
  // A zero reference gain gives Q 0.
  a[1] = 0;
  ChirpReal::FindCornerFrequencyAndQ(dt, n, a.data(), 2 * n - 1, -90, 100, fc, q);
  EXPECT_EQ(q, 0);
  // The polar conversion's range.
  double m = 0, p = 7;
  ChirpReal::ConvertToPolar(0, 0, m, p);
  // A zero vector has no angle, so the phase variable keeps its old value.
  EXPECT_EQ(p, 7);
  ChirpReal::ConvertToPolar(1, 0, m, p);
  EXPECT_NEAR(p, 0, 1e-9);
  ChirpReal::ConvertToPolar(-1, 0, m, p);
  // The negative real axis comes out as -180, not +180.
  EXPECT_NEAR(p, -180, 1e-9);
  ChirpReal::ConvertToPolar(0, -1, m, p);
  EXPECT_NEAR(p, -90, 1e-9);
}

class ChirpPathTest : public PathFixture {
 protected:
  void SetUp() override {
    PathFixture::SetUp();
    ChirpReal::ModuleInit();
    NoiseDensityReal::ModuleInit();
    NoiseDensityReal::InitModule();
  }
};

TEST_F(ChirpPathTest, TransferFunctionOfALowPassOnEveryInterfaceKind) {
  const int32_t n = 1024, cycles = 3;
  std::vector<float> a(4 * n + 1);
  // Room for one chirp more than is averaged; AcquireAverage plays cycles + 1 of them and takes
  // the last valid index, not the size.
  std::vector<int16_t> buffer(n * (cycles + 1));
  for (const InterfaceKind& k : kInterfaceKinds) {
    SCOPED_TRACE(k.name);
    PathSim::Path p;
    p.gain = 0.5;
    p.corner = 3000;
    p.q = 1.5;
    OpenPath(k.board, k.timing, p);
    ChirpReal::MakeChirp(n, a.data(), 4 * n);
    double interval = 1e-5, units = 0;
    ASSERT_TRUE(ChirpReal::AcquireAverage(kDac, kAdc, 2.0, interval, n, cycles, 1, a.data(), 4 * n, buffer.data(),
                                          static_cast<int32_t>(buffer.size()) - 1, units));
    // A full-scale chirp of 2 V at 3200 ADC units per volt. TransformResponse divides by this to
    // get a gain without units.
    EXPECT_EQ(units, 6400);
    ChirpReal::TransformResponse(n, units, -270, kDac, kAdc, interval, a.data(), 4 * n);
    // Bin 31 lies at 3027 Hz, next to the corner, where the gain peaks near 0.5 x 1.5 = 0.75; the
    // others sample both flanks.
    for (int32_t bin : {5, 20, 31, 60}) {
      double f = bin / (interval * n);
      std::complex<double> h = 0.5 / std::complex<double>(1 - (f / 3000) * (f / 3000), f / 3000 / 1.5);
      EXPECT_NEAR(a[bin], std::abs(h), std::abs(h) * 0.01) << bin;
      EXPECT_NEAR(std::remainder(a[n + bin] - std::arg(h) * 180 / kPi, 360.0), 0, 2.0) << bin;
    }
    double fc = 0, q = 0;
    ASSERT_TRUE(ChirpReal::FindCornerFrequencyAndQ(interval, n, a.data(), 4 * n, -90, 100, fc, q));
    EXPECT_NEAR(fc, 3000, 60);
    EXPECT_NEAR(q, 1.5, 1.5 * 0.05);
    CloseBoard();
  }
}

TEST_F(ChirpPathTest, ClippedResponseAndBufferTooSmall) {
  const int32_t n = 256;
  std::vector<float> a(4 * n + 1);
  std::vector<int16_t> buffer(n * 16);
  PathSim::Path p;
  p.gain = 8;
  OpenPath(VrlBase::kVrl18, -1, p);
  ChirpReal::MakeChirp(n, a.data(), 4 * n);
  double interval = 1e-5, units = 0;
  // 5 V at gain 8 asks for 40 V, far beyond what 16 bits hold at 3200 units per volt. The buffer
  // takes exactly 15 + 1 chirps, so clipping is the only reason for FALSE.
  EXPECT_FALSE(ChirpReal::AcquireAverage(kDac, kAdc, 5.0, interval, n, 15, 1, a.data(), 4 * n, buffer.data(),
                                         n * 16 - 1, units))
      << "clipped";
  // At 1 V the response stays within 8 V and would not clip, which leaves the buffer as the
  // reason: 17 x 256 samples against room for 16 x 256.
  EXPECT_FALSE(ChirpReal::AcquireAverage(kDac, kAdc, 1.0, interval, n, 16, 1, a.data(), 4 * n, buffer.data(),
                                         n * 16 - 1, units))
      << "17 chirps do not fit";
}

// The trace's "out:" line shows the chirp sent, in volts over the amplitude:
// read with the DA channel's factor, whatever range the AD input is set to.
TEST_F(ChirpPathTest, AcquisitionTraceShowsTheStimulusInDaVolts) {
  const int32_t n = 16, cycles = 2;
  std::vector<float> a(4 * n + 1);
  std::vector<int16_t> buffer(n * (cycles + 1));
  PathSim::Path p;
  OpenPath(VrlBase::kVrl18, -1, p);
  // At gain 2 the AD factor differs from the DA factor, so a trace that used the wrong one would
  // be off by two.
  ASSERT_EQ(Vrl::SetInputRange(kAdc, 1), 1);  // the AD input at gain 2
  ChirpReal::MakeChirp(n, a.data(), 4 * n);
  // Copied before the acquisition, which works in the same array.
  const std::vector<float> chirp(a.begin() + 2 * n, a.begin() + 3 * n);  // the chirp's samples, at most 1
  ADMeasure::TestWriteMode = 3;
  NotebookCapture::ClearLines();
  double interval = 1e-5, units = 0;
  EXPECT_TRUE(ChirpReal::AcquireAverage(kDac, kAdc, 2.0, interval, n, cycles, 1, a.data(), 4 * n, buffer.data(),
                                        static_cast<int32_t>(buffer.size()) - 1, units));
  ADMeasure::TestWriteMode = 0;
  Vrl::SetInputRange(kAdc, 0);
  std::vector<double> out;
  for (const NotebookCapture::Line& l : NotebookCapture::Lines()) {
    // The values may run over several lines, so all lines with this seven-character prefix are
    // joined.
    if (l.text.rfind("  out: ", 0) != 0) continue;
    std::istringstream in(l.text.substr(7));
    for (double v = 0; in >> v;) out.push_back(v);
  }
  // The trace lists one chirp, not each cycle.
  ASSERT_EQ(out.size(), static_cast<size_t>(n));
  double largest = 0;
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_NEAR(out[i], chirp[i], 1.5e-3) << i;
    largest = std::max(largest, std::fabs(static_cast<double>(chirp[i])));
  }
  EXPECT_GT(largest, 0.1);  // the comparison sees the chirp, not zeros
}

TEST_F(ChirpPathTest, NoiseSpectrumLevel) {
  const int32_t n = 1024, records = 50;
  const double interval = 1e-4, sigma = 0.01;
  PathSim::Path p;
  p.noise = sigma;
  p.offset = 0.1;
  OpenPath(VrlBase::kVrl18, 9, p);
  std::vector<float> window(n), work(n), im(n), acc(n / 2);
  std::vector<int16_t> samples(n);
  double power = 0, meanSum = 0;
  // The window rises from 0 to 1, which lowers the signal's power. MakeWindow returns the power
  // left, and AccumWithMeanAndWindow needs it to restore the level.
  NoiseDensityReal::MakeWindow(n, 64, window.data(), n - 1, power);
  EXPECT_EQ(window[0], 0.0f);
  EXPECT_EQ(window[n / 2], 1.0f);
  NoiseDensityReal::Zero(acc.data(), n / 2 - 1);
  for (int32_t r = 0; r < records; ++r) {
    double dt = interval;
    ASSERT_TRUE(Vrl::Sample(kAdc, dt, samples.data(), n, n));
    NoiseDensityReal::AccumWithMeanAndWindow(samples.data(), work.data(), im.data(), 1 / 3200.0, interval, n,
                                         window.data(), power, meanSum, acc.data());
  }
  NoiseDensityReal::CompressedSpectrum s;
  NoiseDensityReal::Compress(acc.data(), meanSum, interval, n, records, s);
  // 0.1 V x 3200 units per volt; the mean is taken before the conversion to volts.
  EXPECT_NEAR(s.mean, 320, 1);  // the offset in ADC units
  EXPECT_DOUBLE_EQ(s.resolution, 1 / (n * interval));
  // White noise: 2 sigma^2 interval V^2/Hz at every frequency.
  double level = 2 * sigma * sigma * interval, sum = 0;
  // Point 0 belongs to zero frequency and is left out of the level.
  for (int32_t i = 1; i < s.count; ++i) sum += s.values[i];
  EXPECT_NEAR(sum / (s.count - 1), level, level * 0.1);
  // Higher points average more bins and scatter less, which allows a limit for each single point.
  for (int32_t i = 20; i < s.count; ++i) EXPECT_NEAR(s.values[i], level, level * 0.35) << i;
}

TEST(SpectrumCompression, FactorsAndFrequencies) {
  NoiseDensityReal::ModuleInit();
  NoiseDensityReal::ComputeCompression(1024, 10);
  // How many bins each point averages. The first ten points keep single bins, then the groups
  // widen with frequency. The last holds the 22 bins that remain after 490, so the sum is n/2 =
  // 512 and no bin is lost.
  const std::vector<int16_t> expected = {1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  3,
                                         3, 3, 3, 4, 4,  5,  5,  6,  6,  7,  7,  8,  9,  10, 11, 12,
                                         13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 22};
  ASSERT_EQ(NoiseDensityReal::NComprPoints, 47);
  int32_t total = 0;
  for (int32_t i = 0; i < 47; ++i) {
    EXPECT_EQ(NoiseDensityReal::ComprFactors[i], expected[static_cast<size_t>(i)]) << i;
    total += NoiseDensityReal::ComprFactors[i];
  }
  EXPECT_EQ(total, 512);
  NoiseDensityReal::ComputeCompression(1024, 100);
  EXPECT_EQ(NoiseDensityReal::NComprPoints, 63);
  EXPECT_EQ(NoiseDensityReal::ComprFactors[62], 1);

  std::vector<float> acc(512);
  // With each bin holding its own number, a point's value shows which bins went into it.
  for (int32_t i = 0; i < 512; ++i) acc[static_cast<size_t>(i)] = static_cast<float>(i);
  NoiseDensityReal::CompressedSpectrum s;
  // Constants of zero or less fall back to 10. The 63 points left by the call above must not
  // survive: Compress has to work the factors out anew and return 47.
  for (int32_t b : {0, -5}) {
    NoiseDensityReal::BinConstant = b;
    NoiseDensityReal::Compress(acc.data(), 6, 1e-4, 1024, 0, s);
    EXPECT_EQ(s.binConstant, 10);
    EXPECT_EQ(s.count, 47);
    EXPECT_EQ(s.mean, 6) << "0 records divide by 1";
    EXPECT_EQ(s.values[10], 10.5f);  // bins 10 and 11
  }
  // Takes back the -5 left in the static BinConstant.
  NoiseDensityReal::InitModule();
  double f[64] = {};
  NoiseDensityReal::GetFrequencies(10.0, 1024, 10, 47, f);
  EXPECT_EQ(f[0], 0);
  // Integer division: (0 + 1) / 2 is 0, so the first point above zero lies at 10 Hz, one
  // resolution step.
  EXPECT_EQ(f[1], 10.0 * ((0 + 1) / 2 + 1));
  // (11 + 13) / 2 + 1 is 13, which gives 130 Hz.
  EXPECT_EQ(f[11], 10.0 * ((11 + 13) / 2 + 1));  // the first point is not counted
}

}  // namespace
