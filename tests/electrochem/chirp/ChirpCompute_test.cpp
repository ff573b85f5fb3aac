// The spectra of a sweep against closed forms: a resistor is flat at 1/R,
// an Rs-(Rct || Cdl) cell gives 1/Z at every bin (directly, and exactly
// against a resistor reference), current clamp gives the impedance; the
// chirp average, the refusals of the reference trace, the logarithmic
// compression and which traces are computed.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>

#include "display/oscilloscope/Display.h"
#include "sim/amplifier/AmplCell.h"
#include "tests/electrochem/chirp/ChirpTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

using Chirp::ChirpSettings;

constexpr double kDegrees = 180.0 / std::numbers::pi;
// The spectroscopy chirp is smoothed at its start, so its spectrum departs
// from the ideal flat one the transform assumes by a few percent (and
// degrees) per bin; a reference measured with the same chirp divides that
// out.
constexpr double kGainTolerance = 0.04;
constexpr double kPhaseTolerance = 4.0;

testing::AssertionResult Near(double actual, double expected, double relative) {
  if (std::fabs(actual - expected) <= relative * std::fabs(expected)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << actual << " vs " << expected << " (relative " << relative << ")";
}

double BinHz(int32_t j) { return (j + 1) / (ChirpTest::kPoints * ChirpTest::kInterval); }

std::vector<std::string> AlertLines() {
  std::vector<std::string> out;
  for (const auto& l : NotebookCapture::Lines())
    if (l.alert) out.push_back(l.text);
  return out;
}

// Checks every kind of the result traces against a transfer function y(f)
// of admittance form.
void ExpectAdmittance(ChirpTest& t, const std::function<std::complex<double>(double)>& y, double gain,
                      double phase) {
  for (int32_t j = 0; j < 255; ++j) {
    SCOPED_TRACE("bin " + std::to_string(j + 1));
    const std::complex<double> v = y(BinHz(j));
    const std::complex<double> z = 1.0 / v;
    // The errors of magnitude and phase, as a complex factor.
    const double tol = gain + phase / kDegrees;
    EXPECT_TRUE(Near(t.R(Chirp::KindAdmitY, j), std::abs(v), gain));
    EXPECT_NEAR(t.R(Chirp::KindPhase, j), std::arg(v) * kDegrees, phase);
    EXPECT_NEAR(t.R(Chirp::KindRealY, j), v.real(), tol * std::abs(v));
    EXPECT_NEAR(t.R(Chirp::KindImagY, j), v.imag(), tol * std::abs(v));
    EXPECT_NEAR(t.R(Chirp::KindRealZ, j), z.real(), tol * std::abs(z));
    EXPECT_NEAR(t.R(Chirp::KindImagZ, j), -z.imag(), tol * std::abs(z)) << "the kind holds -Imag(Z)";
    EXPECT_TRUE(Near(t.R(Chirp::KindImpZ, j), std::abs(z), gain));
  }
}

TEST_F(ChirpTest, ResistorIsFlatAtOneOverR) {
  AddResultTraces(300);
  const double r = 1e6;
  FillResponse([&](double) { return std::complex<double>(1.0 / r); });
  ASSERT_TRUE(Compute());
  ExpectAdmittance(*this, [&](double) { return std::complex<double>(1.0 / r); }, kGainTolerance, kPhaseTolerance);
  // 1024 div 4 - 1 results from 1 / (1024 dt) in steps of the same.
  for (int32_t kind = Chirp::KindPhase; kind <= Chirp::KindImpZ; ++kind) {
    const Vivero::TraceRecord& t = Result(kind);
    EXPECT_EQ(t.DataPoints, 255) << kind;
    EXPECT_DOUBLE_EQ(t.XStart, 97.65625);
    EXPECT_DOUBLE_EQ(t.XInterval, 97.65625);
    EXPECT_STREQ(t.XUnit, "Hz");
    EXPECT_EQ(t.AverageCount, 1);
  }
  // The average: segments 2 and 3, one period of the response.
  const Vivero::TraceRecord& avg = Result(Chirp::KindAvg);
  EXPECT_EQ(avg.DataPoints, kPoints);
  EXPECT_EQ(avg.AverageCount, 2);
  for (int32_t i = 0; i < kPoints; i += 97) EXPECT_FLOAT_EQ(avg.DataPtr[i], parent_->DataPtr[kPoints + i]) << i;
  EXPECT_STREQ(Result(Chirp::KindImpZ).Label, "Imp|Z|");
  EXPECT_STREQ(Result(Chirp::KindImpZ).YUnit, "\xBD");
}

TEST_F(ChirpTest, CellGivesOneOverZAtTheBins) {
  AddResultTraces(300);
  const Cell cell{1e5, 1e6, 1e-9};
  FillResponse([&](double f) { return cell.Y(f); });
  ASSERT_TRUE(Compute());
  ExpectAdmittance(*this, [&](double f) { return cell.Y(f); }, kGainTolerance, kPhaseTolerance);
}

TEST_F(ChirpTest, CellAgainstAResistorReferenceIsExact) {
  AddResultTraces(300);
  const Cell cell{1e5, 1e6, 1e-9};
  const double reference = 2e5;
  Vivero::TraceRecord* ref = AddTrace(10, 0);
  ref->SourceKind = 1;
  ref->SourceChannel = 1;
  ref->DAChannel = 1;
  ref->XInterval = kInterval;
  FillResponse([&](double) { return std::complex<double>(1.0 / reference); }, 3, 0, 1.0, ref);
  FillResponse([&](double f) { return cell.Y(f); });
  ChirpSettings.CorrectionMode = 10;
  ChirpSettings.RefElementCorrection = true;
  ChirpSettings.RefElementUseRes = true;
  ChirpSettings.RefElementResistor = reference;
  ASSERT_TRUE(Compute());
  ExpectAdmittance(*this, [&](double f) { return cell.Y(f); }, 2e-4, 0.02);
  // The reference's own gain at the first bin ("Measured Resistance")
  // rescales to nearly the same: that gain carries the first bin's small
  // departure from the ideal chirp.
  ChirpSettings.RefElementUseRes = false;
  ASSERT_TRUE(Compute());
  ExpectAdmittance(*this, [&](double f) { return cell.Y(f); }, 5e-3, 0.02);
  // A given resistor of 0 leaves the plain ratio, |Y| x the reference.
  ChirpSettings.RefElementUseRes = true;
  ChirpSettings.RefElementResistor = 0;
  ASSERT_TRUE(Compute());
  EXPECT_TRUE(Near(R(Chirp::KindAdmitY, 9), std::abs(cell.Y(BinHz(9))) * reference, 2e-4));
}

// The interface's sample i holds the response at the end of stimulus sample
// i: the latency correction moves the data one sample later. The average is
// one period of a periodic response, so the last sample turns to the front
// (a zero there would put a missing sample into every bin); in place and
// into another array alike.
TEST_F(ChirpTest, TheLatencyCorrectionTurnsThePeriodBySample) {
  constexpr int32_t n = 8;
  const float source[n] = {1, 2, 3, 4, 5, 6, 7, 8};
  const float turned[n] = {8, 1, 2, 3, 4, 5, 6, 7};
  float other[n] = {};
  Chirp::CopyAndCorrectLatency(source, other, n, kInterval);
  float same[n] = {1, 2, 3, 4, 5, 6, 7, 8};
  Chirp::CopyAndCorrectLatency(same, same, n, kInterval);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(other[i], turned[i]) << i;
    EXPECT_EQ(same[i], turned[i]) << i;
  }
}

// A response of whole periods in every segment, parent and reference trace
// corrected alike: the ratio leaves the cell's admittance in every bin to
// single precision (the chirp's own spectrum, the converter's hold and its
// one-sample delay divide out).
TEST_F(ChirpTest, WholePeriodsAgainstAReferenceGiveTheClosedFormInEveryBin) {
  AddResultTraces(300);
  const Cell cell{1e5, 1e6, 1e-9};
  const double reference = 2e5;
  Vivero::TraceRecord* ref = AddTrace(10, 0);
  ref->SourceKind = 1;
  ref->SourceChannel = 1;
  ref->DAChannel = 1;
  ref->XInterval = kInterval;
  FillResponse([&](double) { return std::complex<double>(1.0 / reference); }, 3, 0, 1.0, ref);
  FillResponse([&](double f) { return cell.Y(f); });
  ChirpSettings.CorrectionMode = 10;
  ChirpSettings.RefElementCorrection = true;
  ChirpSettings.RefElementUseRes = true;
  ChirpSettings.RefElementResistor = reference;
  ASSERT_TRUE(Compute());
  for (int32_t j = 0; j < 255; ++j) {
    const std::complex<double> y = cell.Y(BinHz(j));
    EXPECT_TRUE(Near(R(Chirp::KindAdmitY, j), std::abs(y), 1e-5)) << "bin " << j + 1;
    EXPECT_NEAR(R(Chirp::KindPhase, j) / kDegrees, std::arg(y), 1e-5) << "bin " << j + 1;
  }
}

// Why the one-sample delay turns the period round: the current of a
// capacitive element is largest at the chirp's fast end, so the average's
// last sample is far from zero; it is the sample that belongs in front of
// the first one. Put a zero there instead and the spectrum misses that
// sample in every bin (16 and 31 % off at the worst bin here). Turned, the
// spectrum against a resistor reference is the element's 1 / Z at every bin
// up to 25 kHz.
TEST_F(ChirpTest, APeriodEndingAwayFromZeroStillGivesOneOverZInEveryBin) {
  AddResultTraces(300);
  const double reference = 2e5;
  Vivero::TraceRecord* ref = AddTrace(10, 0);
  ref->SourceKind = 1;
  ref->SourceChannel = 1;
  ref->DAChannel = 1;
  ref->XInterval = kInterval;
  FillResponse([&](double) { return std::complex<double>(1.0 / reference); }, 3, 0, 1.0, ref);
  ChirpSettings.CorrectionMode = 10;
  ChirpSettings.RefElementCorrection = true;
  ChirpSettings.RefElementUseRes = true;
  ChirpSettings.RefElementResistor = reference;
  const struct {
    const char* name;
    std::function<std::complex<double>(double)> y;
  } elements[] = {
      {"10 kOhm in series with 10 nF",
       [](double f) {
         const std::complex<double> jw(0, 2 * std::numbers::pi * f);
         return 1.0 / (1e4 + 1.0 / (jw * 1e-8));
       }},
      {"100 kOhm in series with 1 MOhm || 1 nF", [](double f) { return Cell{1e5, 1e6, 1e-9}.Y(f); }},
  };
  for (const auto& e : elements) {
    SCOPED_TRACE(e.name);
    FillResponse(e.y);
    const float* x = parent_->DataPtr;
    float peak = 0;
    for (int32_t i = 0; i < kPoints; ++i) peak = std::max(peak, std::fabs(x[i]));
    ASSERT_GT(std::fabs(x[kPoints - 1]), 0.1f * peak) << "the period ends away from zero";
    ASSERT_TRUE(Compute());
    double worst = 0;
    for (int32_t j = 0; j < 255; ++j) {
      const std::complex<double> y = e.y(BinHz(j));
      const std::complex<double> got = std::polar<double>(R(Chirp::KindAdmitY, j), R(Chirp::KindPhase, j) / kDegrees);
      const double error = std::abs(got - y) / std::abs(y);
      worst = std::max(worst, error);
      EXPECT_LE(error, 1e-4) << "bin " << j + 1 << " at " << BinHz(j) << " Hz";
    }
    std::printf("%s: worst |Y - 1/Z| / |1/Z| %.4f %%\n", e.name, 100 * worst);
  }
}

// The simulated cell on the amplifier's headstage, driven sample by sample
// with the played chirp: the spectrum is the cell's admittance as the
// headstage passes it (stimulus filter, filter 1, seal and pipette), read
// as the interface's converter reads it: at one instant, one sample, the
// interface's DA-to-AD delay and the current path's delay before the
// step's end. Each image of the held command reaches that instant with its
// own frequency's delay; the hold is taken off.
TEST_F(ChirpTest, SimulatedCellGivesItsAdmittance) {
  AddResultTraces(300);
  uint16_t image[48] = {};
  image[40] = 2 << 2;  // medium range
  image[30] = 4;       // output gain x1
  image[16] = 2048;    // Vp offset 0 V
  image[20] = 4080;    // C-slow off
  AmplCell::Params p;
  p.pipetteOffset = 0;
  AmplCell::Reset(p);
  const double gain = AmplCell::CurrentGain(image);
  const std::vector<double> v = Stimulus();
  buffers_.emplace_back(static_cast<size_t>(3 * kPoints), 0.0f);
  std::vector<float>& x = buffers_.back();
  for (int32_t i = 0; i < 3 * kPoints; ++i) {
    x[static_cast<size_t>(i)] = static_cast<float>(AmplCell::Step(v[static_cast<size_t>(i % kPoints)], kInterval, image) / gain);
  }
  SetBuffer(parent_, x);
  ASSERT_TRUE(Compute());
  const double tauS = 5e-7;                                     // stimulus filter off
  auto h = [&](std::complex<double> s) {
    const std::complex<double> stim = 1.0 / ((1.0 + s * tauS) * (1.0 + s * tauS));
    const std::complex<double> cell = 1.0 / (p.rAccess + 1.0 / (1.0 / p.rMembrane + s * p.cMembrane));
    const std::complex<double> pipette = s * p.cPipette / (1.0 + s * p.tauPipette);
    // filter 1 at 100 kHz (a second-order stage of 10 kOhm, 72 and 100 pF),
    // the interface's input and output filters
    const std::complex<double> filter = 1.0 / (1.0 + s * 2.0 * 1e4 * 7.2e-11 + s * s * 1e8 * 7.2e-11 * 1e-10) /
                                        ((1.0 + s * p.inputTau) * (1.0 + s * p.outputTau));
    return filter * stim * (1.0 / p.rSeal + cell + pipette);
  };
  // The instant read: one sample, the interface's DA-to-AD delay and the
  // medium range's current path on the first boards (0.0015 degrees per Hz).
  const double instant = kInterval + p.delay + 0.0015 / 360;
  for (int32_t j = 0; j < 255; j += 6) {
    const double w = 2 * std::numbers::pi * BinHz(j);
    std::complex<double> sum = 0;
    for (int32_t k = -2000; k <= 2000; ++k) {
      const double wk = w + 2 * std::numbers::pi * k / kInterval;
      const std::complex<double> jw(0, wk);
      sum += h(jw) / jw * std::polar(1.0, -wk * instant);
    }
    const std::complex<double> held = (1.0 - std::polar(1.0, -w * kInterval)) / kInterval * sum;
    const double x2 = w * kInterval / 2;
    const std::complex<double> y = held / (std::sin(x2) / x2 * std::polar(1.0, -x2));
    EXPECT_TRUE(Near(R(Chirp::KindAdmitY, j), std::abs(y), kGainTolerance)) << "bin " << j + 1;
    EXPECT_NEAR(R(Chirp::KindPhase, j), std::arg(y) * kDegrees, kPhaseTolerance) << "bin " << j + 1;
  }
}

// The reference route on the simulated rig's chain (the 'Q' board's
// five-pole filter 1 at 100 kHz, the stimulus filter, the Vrl18's timing):
// three chirps of 1024 samples at 10 us recorded on a 10 MOhm resistor in
// place of the cell, then on 1 MOhm and on a cell of three elements (Rs in
// series with Rm parallel to Cm, no pipette, no seal). Divided by the
// reference and scaled by its 1/R, each follows 1 / Z within 5 % at every
// bin of the band; the raw spectrum, which keeps the chain's filters and
// delays, does not.
TEST_F(ChirpTest, OnTheRigsChainAResistorReferenceGivesOneOverZ) {
  AddResultTraces(300);
  uint16_t image[48] = {};
  image[40] = 2 << 2;  // medium range
  image[30] = 4;       // output gain x1
  image[16] = 2048;    // Vp offset 0 V
  image[20] = 4080;    // C-slow off
  image[33] = 4;       // the stimulus filter on
  AmplCell::Params base;
  base.pipetteOffset = 0;
  base.noise = 0;
  base.filterGeneration = 3;
  base.delay = 1.5e-6;  // the Vrl18's converters
  base.inputTau = 1.1e-6;
  base.outputTau = 4.5e-7;
  const std::vector<double> v = Stimulus();
  auto record = [&](const AmplCell::Params& p) {
    AmplCell::Reset(p);
    const double gain = AmplCell::CurrentGain(image);
    buffers_.emplace_back(static_cast<size_t>(3 * kPoints), 0.0f);
    std::vector<float>& x = buffers_.back();
    for (int32_t i = 0; i < 3 * kPoints; ++i)
      x[static_cast<size_t>(i)] =
          static_cast<float>(AmplCell::Step(v[static_cast<size_t>(i % kPoints)], kInterval, image) / gain);
    return &x;
  };
  AmplCell::Params resistor = base;
  resistor.calibrationResistor = 10e6;
  Vivero::TraceRecord* ref = AddTrace(10, 0);
  ref->SourceKind = 1;
  ref->SourceChannel = 1;
  ref->DAChannel = 1;
  ref->XInterval = kInterval;
  SetBuffer(ref, *record(resistor));

  AmplCell::Params oneMOhm = base;
  oneMOhm.calibrationResistor = 1e6;
  AmplCell::Params cell = base;
  cell.cPipette = 0;
  cell.rSeal = 0;
  const struct {
    const char* name;
    AmplCell::Params params;
    std::function<std::complex<double>(double)> y;
  } elements[] = {
      {"1 MOhm", oneMOhm, [](double) { return std::complex<double>(1e-6); }},
      {"Rs + Rm || Cm", cell,
       [&](double f) {
         const std::complex<double> jw(0, 2 * std::numbers::pi * f);
         return 1.0 / (cell.rAccess + 1.0 / (1.0 / cell.rMembrane + jw * cell.cMembrane));
       }},
  };
  for (const auto& e : elements) {
    SCOPED_TRACE(e.name);
    SetBuffer(parent_, *record(e.params));
    ChirpSettings.RefElementCorrection = false;
    ChirpSettings.CorrectionMode = 0;
    ASSERT_TRUE(Compute());
    double rawWorst = 0;
    for (int32_t j = 0; j < 255; ++j) {
      const std::complex<double> y = e.y(BinHz(j));
      const std::complex<double> got = std::polar<double>(R(Chirp::KindAdmitY, j), R(Chirp::KindPhase, j) / kDegrees);
      rawWorst = std::max(rawWorst, std::abs(got - y) / std::abs(y));
    }
    ChirpSettings.CorrectionMode = 10;
    ChirpSettings.RefElementCorrection = true;
    ChirpSettings.RefElementUseRes = true;
    ChirpSettings.RefElementResistor = 10e6;
    ASSERT_TRUE(Compute());
    double worst = 0;
    int32_t worstBin = 0;
    for (int32_t j = 0; j < 255; ++j) {
      const std::complex<double> y = e.y(BinHz(j));
      const std::complex<double> got = std::polar<double>(R(Chirp::KindAdmitY, j), R(Chirp::KindPhase, j) / kDegrees);
      const double error = std::abs(got - y) / std::abs(y);
      if (error > worst) worst = error, worstBin = j;
      EXPECT_LE(error, 0.05) << "bin " << j + 1 << " at " << BinHz(j) << " Hz";
    }
    std::printf("%s: worst |Y - 1/Z| / |1/Z| %.3f %% (bin %d, %.0f Hz); without the reference %.1f %%\n", e.name,
                100 * worst, worstBin + 1, BinHz(worstBin), 100 * rawWorst);
    EXPECT_GT(rawWorst, 0.05) << "the raw spectrum keeps the chain's filters";
  }
}

// Current clamp: the transfer function is an impedance; program kinds 0
// and 1 give the amplitude in nA.
TEST_F(ChirpTest, CurrentClampGivesTheImpedance) {
  const Cell cell{1e5, 1e6, 1e-9};
  struct Case {
    uint8_t programKind;
    double amplitudeScale;
  };
  for (const Case c : {Case{StimBase::KindAcquisition, 1e-9}, Case{StimBase::KindPotentiostat, 1.0}}) {
    SCOPED_TRACE(static_cast<int>(c.programKind));
    StimBase::ProgramKind = c.programKind;
    da_->AmplMode = 2;
    results_[0] = nullptr;
    AddResultTraces(300);
    FillResponse([&](double f) { return cell.Z(f); }, 3, 0, c.amplitudeScale);
    ASSERT_TRUE(Compute());
    for (int32_t j : {0, 9, 60, 200}) {
      const std::complex<double> z = cell.Z(BinHz(j));
      EXPECT_TRUE(Near(R(Chirp::KindImpZ, j), std::abs(z), kGainTolerance)) << j;
      EXPECT_TRUE(Near(R(Chirp::KindAdmitY, j), 1.0 / std::abs(z), kGainTolerance)) << j;
      EXPECT_NEAR(R(Chirp::KindPhase, j), std::arg(z) * kDegrees, kPhaseTolerance) << j;
      EXPECT_NEAR(R(Chirp::KindRealZ, j), z.real(), 0.1 * std::abs(z)) << j;
    }
  }
}

// Real and imaginary parts keep the quadrant of the phase: an element whose
// phase lies past +-90 degrees (as a raw spectrum's does behind the
// filters' lag) has a negative real part. A transfer function of constant
// magnitude and phase in each quadrant, as an admittance in voltage clamp
// and as an impedance in current clamp.
TEST_F(ChirpTest, RealAndImaginaryPartsKeepThePhasesQuadrant) {
  const uint8_t programKind = StimBase::ProgramKind;
  for (double degrees : {45.0, 135.0, -135.0, -45.0, 100.0, -170.0}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees");
    const std::complex<double> y = std::polar(1e-6, degrees / kDegrees);
    da_->AmplMode = 1;
    results_[0] = nullptr;
    AddResultTraces(300);
    FillResponse([&](double) { return y; });
    ASSERT_TRUE(Compute());
    ExpectAdmittance(*this, [&](double) { return y; }, kGainTolerance, kPhaseTolerance);

    // current clamp: the same numbers as an impedance (ohm per volt of the
    // potentiostat's amplitude)
    StimBase::ProgramKind = StimBase::KindPotentiostat;
    da_->AmplMode = 2;
    const std::complex<double> z = std::polar(1e6, degrees / kDegrees);
    results_[0] = nullptr;
    AddResultTraces(300);
    FillResponse([&](double) { return z; });
    ASSERT_TRUE(Compute());
    const double tol = kGainTolerance + kPhaseTolerance / kDegrees;
    for (int32_t j : {0, 9, 60, 200}) {
      SCOPED_TRACE("bin " + std::to_string(j + 1));
      EXPECT_NEAR(R(Chirp::KindRealZ, j), z.real(), tol * std::abs(z));
      EXPECT_NEAR(R(Chirp::KindImagZ, j), -z.imag(), tol * std::abs(z)) << "the kind holds -Imag(Z)";
      EXPECT_NEAR(R(Chirp::KindRealY, j), (1.0 / z).real(), tol / std::abs(z));
      EXPECT_NEAR(R(Chirp::KindImagY, j), (1.0 / z).imag(), tol / std::abs(z));
    }
    StimBase::ProgramKind = programKind;
  }
}

// Which segments the average takes: after the skipped segments (of any
// class: a constant segment in front, which carries the pre-chirp, counts
// as one), chirps that lie inside the samples the trace holds; divided by
// the number averaged; the zero offset taken off online only.
TEST_F(ChirpTest, ChirpAverageOverTheHeldSegments) {
  struct Case {
    const char* name;
    bool constantFirst;
    int32_t skip;
    int32_t held;  // samples the trace holds
    bool subtractZero, offline;
    int32_t averaged;
    double level;  // of the average, for a trace of segment number k at level k
  };
  const Case cases[] = {
      {"skip one chirp", false, 1, 3 * kPoints, false, false, 2, 2.5},
      {"a sweep cut short", false, 1, 2 * kPoints + 100, false, false, 1, 2.0},
      {"cut before every chirp", false, 1, kPoints + 5, false, false, 0, 0.0},
      {"zero offset online", false, 0, 3 * kPoints, true, false, 3, 2.0 - 0.5},
      {"no zero offset offline", false, 0, 3 * kPoints, true, true, 3, 2.0},
      {"a constant segment in front, skip one: all three chirps", true, 1, 4 * kPoints, false, false, 3, 3.0},
      {"a constant segment in front, skip two: the last two chirps", true, 2, 4 * kPoints, false, false, 2, 3.5},
      {"a constant segment in front, nothing skipped", true, 0, 4 * kPoints, false, false, 3, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.constantFirst && Seg(da_, 4) == nullptr) {
      AddSegment(seq_, da_);
      for (int32_t k = 4; k >= 2; --k) Seg(da_, k)->SegmentClass = Stim::Chirp;
      Seg(da_, 1)->SegmentClass = Stim::Constant;
      Seg(da_, 4)->Duration = kPoints * kInterval;
    }
    da_->ChirpSkip = c.skip;
    Setup::Settings.SubtractZero = c.subtractZero;
    parent_->ZeroOffset = 0.5;
    buffers_.emplace_back(static_cast<size_t>(4 * kPoints), 0.0f);
    std::vector<float>& x = buffers_.back();
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i / kPoints + 1);
    SetBuffer(parent_, x);
    parent_->DataCount = c.held;
    std::vector<float> out(kPoints, 99.0f);
    EXPECT_EQ(Chirp::BuildChirpAverage(sweep_, parent_, seq_, da_, out.data(), kPoints, c.offline), c.averaged);
    for (int32_t i : {0, kPoints / 2, kPoints - 1}) EXPECT_FLOAT_EQ(out[i], c.level) << i;
  }
}

// Fewer than 2 bins carry no spectrum: nothing is computed or written.
TEST_F(ChirpTest, AChirpWithoutABinComputesNothing) {
  AddResultTraces(300);
  FillResponse([&](double) { return std::complex<double>(1e-6); });
  // 1024 div m - 1 is 0, 1 and 3 bins.
  const struct {
    double perCycle;
    int32_t points;
  } cases[] = {{1024.0, 300}, {512.0, 1}, {256.0, 3}};
  for (const auto& c : cases) {
    da_->ChirpMinPoints = c.perCycle;
    ASSERT_TRUE(Compute()) << c.perCycle;
    EXPECT_EQ(Result(Chirp::KindPhase).DataPoints, c.points) << c.perCycle;
    EXPECT_EQ(R(Chirp::KindAdmitY, 0) == -1.0f, c.points == 300) << c.perCycle;
  }
}

// A chirp over one octave (min. points per cycle half a segment) has one
// bin below its end frequency: after the sweep its spectrum is that one
// point, at the start frequency, and its average is written as for any
// other chirp.
TEST_F(ChirpTest, OneOctaveChirpGivesItsSingleBinAndItsAverage) {
  AddResultTraces(300);
  da_->ChirpMinPoints = kPoints / 2;  // 1024 div 512 - 1 = 1 bin
  ASSERT_TRUE(Chirp::CheckChannel(seq_, da_, false));
  const double r = 1e6;
  FillResponse([&](double) { return std::complex<double>(1.0 / r); });
  ASSERT_TRUE(Chirp::ComputeSweep(series_, sweep_, seq_, false));
  for (int32_t kind = Chirp::KindPhase; kind <= Chirp::KindImpZ; ++kind) {
    EXPECT_EQ(Result(kind).DataPoints, 1) << kind;
    EXPECT_DOUBLE_EQ(Result(kind).XStart, BinHz(0)) << kind;
  }
  EXPECT_TRUE(Near(R(Chirp::KindAdmitY, 0), 1.0 / r, kGainTolerance));
  EXPECT_TRUE(Near(R(Chirp::KindImpZ, 0), r, kGainTolerance));
  // The average of segments 2 and 3, whatever the number of bins.
  const Vivero::TraceRecord& avg = Result(Chirp::KindAvg);
  EXPECT_EQ(avg.DataPoints, kPoints);
  EXPECT_EQ(avg.AverageCount, 2);
  for (int32_t i = 0; i < kPoints; i += 97) EXPECT_FLOAT_EQ(avg.DataPtr[i], parent_->DataPtr[kPoints + i]) << i;
}

TEST_F(ChirpTest, LogarithmicCompression) {
  AddResultTraces(300);
  const Cell cell{1e5, 1e6, 1e-9};
  FillResponse([&](double f) { return cell.Y(f); });
  ASSERT_TRUE(Compute());
  std::vector<float> plain(Result(Chirp::KindRealY).DataPtr, Result(Chirp::KindRealY).DataPtr + 255);
  ChirpSettings.LogCompression = true;
  ChirpSettings.LogCompFactor = 1.4;
  ASSERT_TRUE(Compute());
  const Vivero::TraceRecord& t = Result(Chirp::KindRealY);
  // Points 0..5 single, point 6 the mean of 6..8, then ever wider groups.
  for (int32_t j = 0; j <= 5; ++j) EXPECT_FLOAT_EQ(R(Chirp::KindRealY, j), plain[j]) << j;
  EXPECT_NEAR(R(Chirp::KindRealY, 6), (plain[6] + plain[7] + plain[8]) / 3.0, 1e-6 * std::fabs(plain[6]));
  const int32_t points = t.DataPoints;
  EXPECT_GT(points, 10);
  EXPECT_LT(points, 20);
  EXPECT_STREQ(t.XUnit, "log(Hz)");
  EXPECT_DOUBLE_EQ(t.XStart, std::log10(da_->ChirpStartFreq));
  EXPECT_DOUBLE_EQ(t.XInterval,
                   (std::log10(da_->ChirpEndFreq) - std::log10(da_->ChirpStartFreq)) / (points - 1));
  // Two bins compress to one point: its axis still has a finite step.
  da_->ChirpMinPoints = 341;
  ASSERT_TRUE(Compute());
  EXPECT_EQ(t.DataPoints, 1);
  EXPECT_TRUE(std::isfinite(t.XInterval) && t.XInterval != 0.0) << t.XInterval;
}

TEST_F(ChirpTest, ReferenceTraceRefusals) {
  AddResultTraces(300);
  FillResponse([&](double) { return std::complex<double>(1e-6); });
  Vivero::TraceRecord* raw = AddTrace(11, 3 * kPoints);
  raw->SourceKind = 1;
  raw->SourceChannel = 1;
  raw->DAChannel = 1;
  raw->XInterval = kInterval;
  struct Case {
    int32_t mode;
    int8_t input;
    int32_t rawHeld;
    const char* alert;
  };
  const Case cases[] = {
      {34, 0, 3 * kPoints, "Chirp: correction trace buffer 2 not found."},
      {12, 0, 3 * kPoints, "Chirp: correction trace 12 not found."},
      {11, 1, 3 * kPoints, "Chirp: correction trace 11 is not a chirp average."},
      {11, 0, 100, "Chirp: correction trace 11 has no chirp segment."},
  };
  for (const Case& c : cases) {
    NotebookCapture::ClearLines();
    ChirpSettings.CorrectionMode = c.mode;
    ChirpSettings.InputSource = c.input;
    raw->DataCount = c.rawHeld;
    EXPECT_FALSE(Compute()) << c.alert;
    EXPECT_EQ(AlertLines(), std::vector<std::string>{c.alert});
  }
}

// The sweep's traces: the spectroscopy option, the marked-only mode and,
// offline, the parent trace setting choose what is computed.
TEST_F(ChirpTest, WhichTracesAreComputed) {
  AddResultTraces(300);
  FillResponse([&](double) { return std::complex<double>(1e-6); });
  struct Case {
    const char* name;
    bool spectroscopy, onlyMarked, marked;
    bool computed;
  };
  const Case cases[] = {
      {"computed", true, false, false, true},
      {"option off", false, false, false, false},
      {"unmarked in marked-only mode", true, true, false, false},
      {"marked in marked-only mode", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(Result(Chirp::KindAdmitY).DataPtr, Result(Chirp::KindAdmitY).DataPtr + 300, -1.0f);
    Setup::Settings.SpectroscopyOn = c.spectroscopy;
    StimBase::State.OnlyMarked = c.onlyMarked;
    Tree::SetMark(parent_, c.marked);
    EXPECT_TRUE(Chirp::ComputeSweep(series_, sweep_, seq_, false));
    EXPECT_EQ(R(Chirp::KindAdmitY, 3) != -1.0f, c.computed);
  }
  StimBase::State.OnlyMarked = false;
}

}  // namespace
