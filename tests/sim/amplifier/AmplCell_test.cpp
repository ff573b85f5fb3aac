#include "sim/amplifier/AmplCell.h"
#include "sim/amplifier/AmplSim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

namespace amplcelltest {

// A register image: board in the medium range, output gain x1.
struct Image {
  uint16_t r[48] = {};
  Image() {
    r[40] = 2 << 2;  // medium range
    r[30] = 4;       // gain group x1
    r[16] = 2048;    // Vp offset 0 V
    r[20] = 4080;    // C-slow off
  }
};

class AmplCellTest : public ::testing::Test {
 protected:
  void SetUp() override { AmplCell::Reset(AmplCell::Params()); }
  double Run(double command, double seconds, double dt = 1e-5) {
    double v = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(std::lround(seconds / dt)); ++i) v = AmplCell::Step(command, dt, image.r);
    return v;
  }
  Image image;
  const AmplCell::Params p{};
};

TEST_F(AmplCellTest, SteadyCurrentFollowsSealAccessAndMembrane) {
  double command = 0.05;
  double vp = command + p.pipetteOffset;
  double expected = vp / p.rSeal + vp / (p.rAccess + p.rMembrane);
  double monitor = Run(command, 0.05);
  EXPECT_NEAR(AmplCell::CellCurrent(), expected, expected * 1e-6);
  EXPECT_NEAR(monitor, expected * 5e8, 1e-6);
  EXPECT_DOUBLE_EQ(AmplCell::CurrentGain(image.r), 5e8);
}

TEST_F(AmplCellTest, MembraneChargesWithItsTimeConstant) {
  Run(0, 0.02);
  double i0 = AmplCell::CellCurrent();
  double tau = p.cMembrane * p.rAccess * p.rMembrane / (p.rAccess + p.rMembrane);
  double dt = 1e-6;
  // past the pipette transient, the charging current decays as exp(-t/tau) towards its final value
  Run(0.01, 20 * p.tauPipette, dt);
  double t1 = 20 * p.tauPipette;
  double final = (0.01 + p.pipetteOffset) / p.rSeal + (0.01 + p.pipetteOffset) / (p.rAccess + p.rMembrane);
  double a1 = AmplCell::CellCurrent() - final;
  Run(0.01, tau, dt);
  double a2 = AmplCell::CellCurrent() - final;
  EXPECT_NEAR(a2 / a1, std::exp(-1.0), 0.01);
  EXPECT_NEAR(a1, 0.01 / p.rAccess * std::exp(-t1 / tau), 0.05 * 0.01 / p.rAccess);
  EXPECT_LT(i0, final);
}

TEST_F(AmplCellTest, VpOffsetDacMovesTheZeroCrossing) {
  image.r[16] = static_cast<uint16_t>(std::lround(2048 - p.pipetteOffset * 10240));
  Run(0, 0.05);
  EXPECT_NEAR(AmplCell::CellCurrent(), 0, 1e-13);
}

TEST_F(AmplCellTest, CompensationsTakeTheirCurrentsOff) {
  // G-leak of 1/(Ra + Rm) (plus the seal) leaves almost no steady current at a command
  AmplCell::Params cell;
  cell.pipetteOffset = 0;
  AmplCell::Reset(cell);
  double g = 1 / cell.rSeal + 1 / (cell.rAccess + cell.rMembrane);
  image.r[22] = static_cast<uint16_t>(std::lround(g * 409.6 * 5e8));  // medium range, gain 1
  image.r[38] = 0;
  double before = Run(0.05, 0.05);
  EXPECT_NEAR(before, 0, 0.05 * g * 5e8 * 0.01);
  // the output clips at 10 V
  image.r[38] = 0;
  image.r[40] = 3 << 2;  // high range: 5e10 V/A
  EXPECT_DOUBLE_EQ(Run(0.2, 0.01), 10.0);
  EXPECT_DOUBLE_EQ(Run(-0.2, 0.01), -10.0);
}

TEST_F(AmplCellTest, NoiseHasItsStandardDeviation) {
  AmplCell::Params noisy;
  noisy.noise = 1e-12;
  AmplCell::Reset(noisy);
  Run(0, 0.05);
  double sum = 0, sum2 = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    double v = AmplCell::Step(0, 1e-5, image.r) / 5e8;
    sum += v;
    sum2 += v * v;
  }
  double mean = sum / n;
  EXPECT_NEAR(std::sqrt(sum2 / n - mean * mean), 1e-12, 0.05e-12);
}

}  // namespace
using namespace amplcelltest;

namespace amplcelltest {

// The response to a sine held sample by sample (the DAC's hold), as the
// sampled output of the cell's continuous network, `at` (s) after a level's
// end: (1 - e^-jwT) / T times the sum over the aliases w + 2 pi p / T of
// H(jw) e^(jw at) / (jw).
std::complex<double> HeldResponse(const AmplCell::Params& p, double f, double dt, const uint16_t* r, double at = 0) {
  const double tauS = 5e-7;  // stimulus filter off
  // filter 1 at 100 kHz: on the last boards its five-pole design's sections
  // (input stage 3920 ohm x 100 pF; 2430, 18200 ohm, 270, 50 pF; 4320,
  // 33200 ohm, 100, 50 pF), on the earlier ones the second-order stage of
  // 10 kOhm, 72 and 100 pF; then the interface's input and output filters
  // (a unity-gain second-order stage of R1 R2 C1 C2: 1 + s C2 (R1 + R2) +
  // s^2 R1 R2 C1 C2)
  auto second = [](std::complex<double> s, double r1, double r2, double c1, double c2) {
    return 1.0 / (1.0 + s * c2 * (r1 + r2) + s * s * r1 * r2 * c1 * c2);
  };
  auto H = [&](std::complex<double> s) {
    const std::complex<double> stim = 1.0 / ((1.0 + s * tauS) * (1.0 + s * tauS));
    const std::complex<double> cell = 1.0 / (p.rAccess + 1.0 / (1.0 / p.rMembrane + s * p.cMembrane));
    const std::complex<double> pipette = s * p.cPipette / (1.0 + s * p.tauPipette);
    const std::complex<double> filter1 =
        p.filterGeneration >= 3
            ? 1.0 / (1.0 + s * 3920.0 * 1e-10) * second(s, 2430, 18200, 2.7e-10, 5e-11) *
                  second(s, 4320, 33200, 1e-10, 5e-11)
            : 1.0 / (1.0 + s * 2.0 * 1e4 * 7.2e-11 + s * s * 1e8 * 7.2e-11 * 1e-10);
    const std::complex<double> filter = filter1 / (1.0 + s * p.inputTau) / (1.0 + s * p.outputTau);
    return AmplCell::CurrentGain(r) * filter * stim * (1.0 / p.rSeal + cell + pipette);
  };
  const double w = 2 * std::numbers::pi * f;
  std::complex<double> sum = 0;
  for (int32_t k = -20000; k <= 20000; ++k) {
    const double wk = w + 2 * std::numbers::pi * k / dt;
    const std::complex<double> jw(0, wk);
    sum += H(jw) * std::polar(1.0, wk * at) / jw;
  }
  return (1.0 - std::polar(1.0, -w * dt)) / dt * sum;
}

}  // namespace

// A sine at 0.1, 1 and 5 kHz comes out with the amplitude and phase of the
// network's transfer function for the held command: no false conductance
// from the stepping (an implicit-Euler step adds w^2 Cm dt / 2). Both
// filter-1 designs; the pipette's fast transient at every step of the
// held command makes the sampled output depend on the filter's whole
// response, not only its value at the sine's frequency.
TEST_F(AmplCellTest, SineComesOutWithTheNetworksTransferFunction) {
  AmplCell::Params cell;
  cell.pipetteOffset = 0;
  cell.delay = 0;  // one sample (the output at the step's start) and the current path's delay
  const double dt = 1e-5, amplitude = 0.01;
  for (int32_t generation : {0, 3})
  for (double f : {100.0, 1000.0, 5000.0}) {
    SCOPED_TRACE(testing::Message() << "generation " << generation << ", " << f << " Hz");
    cell.filterGeneration = generation;
    AmplCell::Reset(cell);
    const int32_t perCycle = static_cast<int32_t>(std::lround(1 / (f * dt)));
    const int32_t settle = std::max(perCycle * 5, 4000);
    int32_t n = 0;
    auto command = [&](int32_t k) { return amplitude * std::sin(2 * std::numbers::pi * f * k * dt); };
    for (; n < settle + (perCycle - settle % perCycle) % perCycle; ++n) AmplCell::Step(command(n), dt, image.r);
    std::complex<double> c = 0;
    const int32_t count = perCycle * 10;
    for (int32_t i = 0; i < count; ++i, ++n) {
      const double y = AmplCell::Step(command(n), dt, image.r);
      c += y * std::polar(1.0, -2 * std::numbers::pi * f * n * dt);
    }
    c *= 2.0 / count;
    const std::complex<double> measured = std::complex<double>(0, 1) * c / amplitude;
    // the medium range's current path lags by 0.0015 (first boards) or
    // 0.0009 (five-pole boards) degrees per Hz: the current is read at the
    // instant that long before the step's start, inside the level before
    // (where the pipette's transient of that level's step still shows)
    const double path = (generation == 3 ? 0.0009 : 0.0015) / 360;
    const std::complex<double> expected = HeldResponse(cell, f, dt, image.r, -path);
    EXPECT_NEAR(std::abs(measured) / std::abs(expected), 1.0, 1e-3);
    EXPECT_NEAR(std::arg(measured / expected) * 180 / std::numbers::pi, 0.0, 0.05);
  }
}

namespace amplcelltest {

// The phasor of a sine (f, amplitude 10 mV, on the calibration resistor)
// on the current monitor and on the multiplexer's signal, after settling.
struct Phasors {
  std::complex<double> imon2, imon1;
};
Phasors SineThrough(const uint16_t* r, double f, double dt) {
  const int32_t perCycle = static_cast<int32_t>(std::lround(1 / (f * dt)));
  int32_t n = 0;
  auto command = [&](int32_t k) { return 0.01 * std::sin(2 * std::numbers::pi * f * k * dt); };
  for (; n < perCycle * 20; ++n) AmplCell::Step(command(n), dt, r);
  Phasors p;
  for (int32_t i = 0; i < perCycle * 10; ++i, ++n) {
    const double y2 = AmplCell::Step(command(n), dt, r), y1 = AmplCell::MuxMonitor();
    const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * f * n * dt);
    p.imon2 += y2 * turn;
    p.imon1 += y1 * turn;
  }
  return p;
}

}  // namespace

// Filter 2 acts on the current monitor (Imon2) only; the multiplexer's
// signal (Imon1) is taken ahead of it. The section DACs give the sections'
// frequencies, the high-Q switch the Butterworth's dampings; the bypass and
// the filter switched to the voltage monitor leave the current alone.
TEST_F(AmplCellTest, FilterTwoFiltersTheCurrentMonitorOnly) {
  AmplCell::Params cell;
  cell.pipetteOffset = 0;
  cell.calibrationResistor = 10e6;
  cell.delay = 1e-5;  // both read at whole steps
  image.r[33] = 4;  // stimulus filter on: the held command's steps stay out of the comparison
  image.r[28] = 4;  // filter 1 at 10 kHz
  struct Case {
    const char* name;
    uint16_t code1, code2, highQ, bypass, toVmon;
    double w1, d1, w2, d2;  // the sections' natural frequencies (Hz) and dampings; 0: no filter
  } cases[] = {
      // Bessel 3 kHz: codes 3000 x 0.01417 and x 0.01589, the sections at 1.432 and 1.606 times the corner
      {"Bessel", 43, 48, 0, 0, 0, 43 / 0.01417 * 1.432, 1.916, 48 / 0.01589 * 1.606, 1.241},
      {"Butterworth", 30, 30, 1, 0, 0, 3000, 1.848, 3000, 0.765},
      {"bypassed", 30, 30, 1, 2, 0, 0, 0, 0, 0},
      {"on the voltage monitor", 30, 30, 1, 0, 4, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    for (double f : {500.0, 2000.0}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << f << " Hz");
      AmplCell::Reset(cell);
      image.r[10] = image.r[11] = c.code1;
      image.r[12] = image.r[13] = c.code2;
      image.r[39] = c.highQ;
      image.r[29] = c.bypass;
      image.r[44] = c.toVmon;
      const Phasors p = SineThrough(image.r, f, 1e-5);
      std::complex<double> expected = 1;
      if (c.w1 > 0) {
        const std::complex<double> s1(0, f / c.w1), s2(0, f / c.w2);
        expected = 1.0 / ((1.0 + c.d1 * s1 + s1 * s1) * (1.0 + c.d2 * s2 + s2 * s2));
      }
      const std::complex<double> ratio = p.imon2 / p.imon1;
      EXPECT_NEAR(std::abs(ratio) / std::abs(expected), 1.0, 1e-3);
      EXPECT_NEAR(std::arg(ratio / expected) * 180 / std::numbers::pi, 0.0, 0.05);
    }
  }
}

// The calibration resistor in place of the cell: the current follows the
// command through it alone, and a sine passes with the filters' response only.
TEST_F(AmplCellTest, CalibrationResistorReplacesTheCell) {
  AmplCell::Params cell;
  cell.pipetteOffset = 0;
  cell.calibrationResistor = 10e6;
  AmplCell::Reset(cell);
  const double monitor = Run(0.05, 0.01);
  EXPECT_NEAR(AmplCell::CellCurrent(), 0.05 / 10e6, 1e-15);
  EXPECT_NEAR(monitor, 0.05 / 10e6 * 5e8, 1e-9);
}

namespace amplcelltest {

// The electrochemical cell: solution resistance Rs in series with Rct
// parallel to Cdl, the charge-transfer branch returning to Eoc; no seal and
// no pipette. In voltage clamp a step charges the double layer through Rs;
// in current clamp the voltage monitor reads the cell's potential, Eoc at
// zero current.
class ElectrochemicalCellTest : public AmplCellTest {
 protected:
  void SetUp() override {
    AmplCell::Reset(cell);
    AmplCell::AttachVmon(-1, 1.0);
    image.r[40] = 0;  // low range, 5e6 V/A
  }
  static constexpr double rs = 100e3, rct = 10e6, cdl = 100e-9, eoc = 0.25;
  const AmplCell::Params cell = AmplCell::Electrochemical(rs, rct, cdl, eoc);
};

TEST_F(ElectrochemicalCellTest, VoltageStepChargesTheDoubleLayerThroughTheSolution) {
  EXPECT_EQ(cell.rSeal, 0);
  EXPECT_EQ(cell.cPipette, 0);
  Run(0, 0.2);
  EXPECT_NEAR(AmplCell::CellCurrent(), -eoc / (rs + rct), 1e-12);  // at rest at 0 V: Eoc drives it
  const double v = 0.4, tau = cdl * rs * rct / (rs + rct), dt = 1e-5;
  const double vm0 = eoc * rs / (rs + rct);  // double layer before the step
  const double final = (v - eoc) / (rs + rct);
  for (double t : {0.5 * tau, tau, 3 * tau}) {
    AmplCell::Reset(cell);
    Run(0, 0.01, dt);
    Run(v, t, dt);
    const double expected = final + ((v - vm0) / rs - final) * std::exp(-t / tau);
    EXPECT_NEAR(AmplCell::CellCurrent(), expected, 2e-3 * std::abs(expected)) << t;
  }
  // The monitor clips at 10 V: 1.5 uA at 5e6 V/A would be 7.5 V, the
  // charging peak of 3.9 uA is beyond it.
  AmplCell::Reset(cell);
  Run(0, 0.01, dt);
  // (the monitor reads a sample and a few microseconds behind the step)
  EXPECT_DOUBLE_EQ(Run(v, 3 * dt, dt), 10.0);
  EXPECT_DOUBLE_EQ(Run(-v, 3 * dt, dt), -10.0);
}

TEST_F(ElectrochemicalCellTest, CurrentClampReadsTheCellPotential) {
  image.r[33] = 8;     // current clamp
  image.r[15] = 2048;  // the CC offset DAC at the headstage's zero
  struct Case {
    double command, seconds, potential;
  };
  // zero current: Eoc; a current I: Eoc + I (Rs + Rct) once the double layer has charged
  const double i = 20 * cell.ccScale;
  for (const Case& c : {Case{0, 0.1, eoc}, Case{20, 15.0, eoc + i * (rs + rct)}}) {
    AmplCell::Reset(cell);
    const double monitor = Run(c.command, c.seconds, 1e-3);
    EXPECT_NEAR(AmplCell::VoltageMonitor(), c.potential, 1e-5) << c.command;
    EXPECT_NEAR(AmplCell::CellCurrent(), c.command * cell.ccScale, 1e-15) << c.command;
    EXPECT_NEAR(monitor, c.command * cell.ccScale * 5e6, 1e-6) << c.command;
  }
  // From voltage clamp at 0.6 V to zero current: the potential jumps to the
  // double layer's and relaxes to Eoc with Rct Cdl.
  AmplCell::Reset(cell);
  image.r[33] = 0;
  Run(0.6, 0.2, 1e-4);
  const double vm = eoc + (0.6 - eoc) * rct / (rs + rct);
  image.r[33] = 8;
  // The monitor reads a step and the interface's delay behind: the first
  // step of current clamp still shows the clamp's 0.6 V, the second the
  // double layer's potential.
  Run(0, 1e-4, 1e-4);
  EXPECT_NEAR(AmplCell::VoltageMonitor(), 0.6, 1e-3);
  Run(0, 1e-4, 1e-4);
  EXPECT_NEAR(AmplCell::VoltageMonitor(), vm, 1e-3);
  Run(0, rct * cdl, 1e-4);
  EXPECT_NEAR(AmplCell::VoltageMonitor(), eoc + (vm - eoc) * std::exp(-1.0), 1e-3);
}

}  // namespace

namespace amplcelltest {

// The phase (radians) of a sine of frequency f sampled every dt, by a least
// squares fit of a sin + b cos + c.
double FittedPhase(const std::vector<double>& y, double f, double dt) {
  double m[3][4] = {};
  for (size_t k = 0; k < y.size(); ++k) {
    const double w = 2 * std::numbers::pi * f * static_cast<double>(k) * dt;
    const double row[3] = {std::sin(w), std::cos(w), 1.0};
    for (int32_t i = 0; i < 3; ++i) {
      for (int32_t j = 0; j < 3; ++j) m[i][j] += row[i] * row[j];
      m[i][3] += row[i] * y[k];
    }
  }
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t i = 0; i < 3; ++i) {
      if (i == c) continue;
      const double g = m[i][c] / m[c][c];
      for (int32_t j = 0; j < 4; ++j) m[i][j] -= g * m[c][j];
    }
  return std::atan2(m[1][3] / m[1][1], m[0][3] / m[0][0]);
}

}  // namespace amplcelltest

namespace amplcelltest {

// The response of a filter section 1 / (1 + s b + s^2 a) at f.
std::complex<double> Section(double a, double b, double f) {
  const std::complex<double> s(0, 2 * std::numbers::pi * f);
  return 1.0 / (1.0 + s * b + s * s * a);
}

}  // namespace amplcelltest

// A slow sine on a resistor: the current monitor lags the voltage monitor
// by the current path's own delays, each by its formula (a filter section
// 1 / (1 + s b + s^2 a) delays by b): filter 1 at 10 kHz on a five-pole
// board, 32.5 us; filter 2 (Bessel) at its two DAC codes, 1.916 / w1 +
// 1.241 / w2, the sections at 101.06 Hz a code; the medium range's path,
// 0.0009 degrees per Hz. The cases put filter 2 where Galvi's automatic
// filter does, near a third of the sampling rate (its codes end at 255).
// Both monitors are read at one instant, as the interface's converter takes
// them: the voltage monitor shows the level of the staircase standing
// there, so the lag gains where in its level the sample falls. Read a time
// e after the level's middle, the level is the one the smooth current (the
// staircase seen through the current's filters, half an interval late)
// passed e later: the current lags by the sum less e. With the words going
// out with the sample the interface reads its delay d before a level's end
// (e = dt / 2 - d); with two inputs, whose words go out half an interval
// before the inputs' time, d before its middle (e = -d).
// Both phases are fitted to the raw samples.
//
// What the sampling adds to the sum, worked out here: sampled at that
// instant, each line of the staircase at f + m fs comes back
// onto f with the response there of the held level (sin(pi x) / (pi x),
// x = (f + m fs) dt), turned by its phase over e, of the command's fast
// filters (the stimulus filter's two stages of 0.5 us, the interface's
// 0.4 us output and 0.15 us input filters) and, on the current, of the
// path. Summed over m, the voltage monitor's lines give back the level at
// the instant, and a filter
// 2 near a third of the sampling rate lets some of the current's images
// through: at 500 us that adds 10 us. The lag expected is the sum plus
// the difference between the lag of all the lines and that of f alone.
TEST_F(AmplCellTest, CurrentMonitorLagsTheVoltageMonitorByItsPathsDelays) {
  AmplCell::Params cell = AmplCell::Params();
  cell.pipetteOffset = 0;
  cell.calibrationResistor = 10e6;
  cell.filterGeneration = 3;
  image.r[28] = 4;  // filter 1 at 10 kHz
  struct Case {
    double dt, f;
    uint16_t code1, code2;
  } cases[] = {{10e-6, 250, 255, 255},  {50e-6, 50, 126, 141}, {232.5e-6, 10, 20, 23},
               {500e-6, 5, 10, 11},     {500e-6, 2, 3, 3},     {100e-6, 5, 10, 11}};
  for (const bool twoInputs : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dt * 1e6 << " us, " << c.f << " Hz, codes " << c.code1 << " " << c.code2
                                    << (twoInputs ? ", words half an interval early" : ""));
    AmplCell::Reset(cell);
    AmplCell::AttachVmon(-1, 10.0);
    image.r[10] = image.r[11] = c.code1;
    image.r[12] = image.r[13] = c.code2;
    const double w1 = 2 * std::numbers::pi * c.code1 * (1.432 / 0.01417);
    const double w2 = 2 * std::numbers::pi * c.code2 * (1.606 / 0.01589);
    const double path = 0.0009 / 360;
    const double sum = (3920 * 2.7e-10 + 8.7e-10 * (2000 + 18200) + 3.2e-10 * (2210 + 10000) + 1e-5) +
                       (1.916 / w1 + 1.241 / w2) + path;
    // the lines folded back onto f: the current's and the voltage monitor's
    auto lines = [&](int32_t reach, std::complex<double>& current, std::complex<double>& voltage) {
      current = voltage = 0;
      for (int32_t m = -reach; m <= reach; ++m) {
        const double g = c.f + m / c.dt;
        const double x = std::numbers::pi * g * c.dt;
        const double held = std::sin(x) / x;
        const std::complex<double> command =
            Section(0, 0.5e-6, g) * Section(0, 0.5e-6, g) * Section(0, 0.4e-6, g) * Section(0, 0.15e-6, g);
        const std::complex<double> filters =
            Section(0, 3920 * 2.7e-10, g) * Section(2000 * 18200 * 1e-9 * 8.7e-10, 8.7e-10 * (2000 + 18200), g) *
            Section(2210 * 10000 * 2.7e-9 * 3.2e-10, 3.2e-10 * (2210 + 10000), g) * Section(0, 1e-5, g) *
            Section(1 / (w1 * w1), 1.916 / w1, g) * Section(1 / (w2 * w2), 1.241 / w2, g) *
            std::polar(1.0, -2 * std::numbers::pi * g * path);
        // the current is read the interface's delay before the middle of
        // the level the step's word began (half an interval later when
        // the word went out with the step): each line turns by its own
        // phase over that time
        const double early = (twoInputs ? 0 : c.dt / 2) - cell.delay;
        // both monitors are read at that one instant: the voltage
        // monitor's lines turn as the current's do, and their sum is the
        // level standing there, not its middle's value
        const std::complex<double> turn = std::polar(1.0, 2 * std::numbers::pi * m * early / c.dt);
        current += held * command * filters * turn;
        voltage += held * command * turn;
      }
    };
    std::complex<double> current, voltage, current0, voltage0;
    lines(20000, current, voltage);
    lines(0, current0, voltage0);
    const double folded = -(std::arg(current / voltage) - std::arg(current0 / voltage0)) / (2 * std::numbers::pi * c.f);
    const int32_t perCycle = static_cast<int32_t>(std::lround(1 / (c.f * c.dt)));
    auto command = [&](int32_t k) { return 0.01 * std::sin(2 * std::numbers::pi * c.f * k * c.dt); };
    int32_t n = 0;
    // one word a sample, with the sample (a stimulus with one input) or
    // half an interval before it (with two inputs, as the rig's monitors)
    auto step = [&](int32_t k) {
      if (!twoInputs) return AmplCell::Step(command(k), c.dt, image.r);
      AmplCell::StepOf(command(k - 1), c.dt / 2, c.dt, image.r);
      return AmplCell::StepOf(command(k), c.dt / 2, c.dt, image.r);
    };
    for (; n < perCycle * 3; ++n) step(n);
    std::vector<double> imon, vmon;
    for (int32_t i = 0; i < perCycle * 4; ++i, ++n) {
      imon.push_back(step(n));
      vmon.push_back(AmplCell::VoltageMonitor());
    }
    const double lag = (FittedPhase(vmon, c.f, c.dt) - FittedPhase(imon, c.f, c.dt)) / (2 * std::numbers::pi * c.f);
    // The sum is the delays at low frequency: within 1 % at a tenth of
    // the corners, and 0.3 us for the fit.
    EXPECT_NEAR(lag, sum + folded, 0.3e-6 + 0.01 * sum)
        << "sum " << sum * 1e6 << " us, sampling " << folded * 1e6 << " us";
    // the sampling's part is where in its level the sample falls: read
    // `early` after the level's middle, the voltage monitor shows the
    // level the smooth current passed `early` later, so the current lags
    // by early less: the interface's delay with two inputs, that delay
    // less half an interval with one; the images add little to it. (Read
    // within a few us of an edge, at 10 us with two inputs 0.35 us after
    // it, the command's fast filters, 1.55 us in all, have not yet brought
    // the voltage monitor to the new level: the lines' sum above holds it.)
    const double early = (twoInputs ? 0 : c.dt / 2) - cell.delay;
    if (c.dt / 2 - std::fabs(early) > 3e-6) EXPECT_NEAR(folded, -early, 1.5e-6 + 0.025 * c.dt);
  }
}

namespace amplcelltest {

// The interface reads all inputs of a frame at one instant, whichever of
// the two monitors comes first in its sequence: a voltage-clamp recording
// has the current first, a current-clamp one the voltage (its response)
// first and the current beside it. A sine of 1 kHz on the stimulus output
// at 10 us, the word out at the start of each frame and again at its
// second slot (as the Vrl18 puts a stimulus with two inputs), the inputs
// read at the ends of the two slots of 5 us, a 10 MOhm resistor on the
// headstage: the two orders give the same samples on both monitors. Read
// at its own slot's end the second monitor would be half an interval
// late, and the first, reading the instant of the frame before, half an
// interval early: across an edge of the staircase, up to a whole level
// (1000 units on the voltage monitor's 16000).
TEST(AmplCellFrameTest, BothMonitorsOfAFrameAreReadAtOneInstantInEitherOrder) {
  constexpr int32_t kImon = 0, kVmon = 1, kOutput = 0;
  constexpr double dt = 10e-6, start = 0.01;
  struct Samples {
    std::vector<int16_t> imon, vmon;
  };
  auto record = [&](bool voltageFirst) {
    AmplSim::Reset();
    AmplCell::Params cell;
    cell.calibrationResistor = 10e6;
    cell.pipetteOffset = 0;
    cell.delay = 1.5e-6;
    AmplCell::Reset(cell);
    AmplCell::Attach(kImon, 3200, 0.1, dt);
    AmplCell::AttachVmon(kVmon, 10.0);
    AmplCell::AttachCommandOutput(kOutput, 3200);
    AmplCell::PlaceOnBoard(0);
    Samples s;
    for (int32_t n = 0; n < 400; ++n) {
      const double at = start + n * dt;
      const auto word = static_cast<int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * 1000 * n * dt)));
      int16_t first = 0, second = 0;
      AmplCell::AnalogOutput(nullptr, 1, kOutput, word, at);
      first = AmplCell::Input(1, voltageFirst ? kVmon : kImon, word, at + dt / 2);
      AmplCell::AnalogOutput(nullptr, 1, kOutput, word, at + dt / 2);
      second = AmplCell::Input(1, voltageFirst ? kImon : kVmon, word, at + dt);
      if (n < 200) continue;
      s.imon.push_back(voltageFirst ? second : first);
      s.vmon.push_back(voltageFirst ? first : second);
    }
    return s;
  };
  const Samples currentFirst = record(false), voltageFirst = record(true);
  AmplSim::Reset();
  ASSERT_EQ(currentFirst.vmon.size(), voltageFirst.vmon.size());
  int32_t vmonPeak = 0, worstV = 0, worstI = 0;
  for (size_t i = 0; i < currentFirst.vmon.size(); ++i) {
    vmonPeak = std::max(vmonPeak, std::abs(static_cast<int32_t>(currentFirst.vmon[i])));
    worstV = std::max(worstV, std::abs(currentFirst.vmon[i] - voltageFirst.vmon[i]));
    worstI = std::max(worstI, std::abs(currentFirst.imon[i] - voltageFirst.imon[i]));
  }
  EXPECT_NEAR(vmonPeak, 16000, 200) << "the sine on the voltage monitor";
  EXPECT_LE(worstV, 1) << "voltage monitor (units)";
  EXPECT_LE(worstI, 1) << "current monitor (units)";
}

// The order of the monitors in the frame is the first one read after the
// interface starts. An acquisition of four slots a frame (the current
// monitor in the first, the voltage monitor in the second) ends one read
// into a frame, and 0.1 ms later the next one, the Vrl18's two slots of
// 5 us at 10 us, reads the voltage monitor first: its frames give the
// samples the same acquisition gives on a cell that read nothing before.
// (Had the cell the gaps alone, the read after the pause would take the
// pause as its spacing and the current monitor would lead on: the voltage
// monitor would read the instant of the frame before, a level of the
// staircase back, up to 1000 units off on its 16000.)
TEST(AmplCellFrameTest, TheFirstMonitorReadAfterTheInterfaceStartsLeadsTheFrames) {
  constexpr int32_t kImon = 0, kVmon = 1, kOutput = 0;
  constexpr double dt = 10e-6;
  auto word = [](int32_t n, double interval) {
    return static_cast<int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * 1000 * n * interval)));
  };
  auto attach = [&]() {
    AmplSim::Reset();
    AmplCell::Params cell;
    cell.calibrationResistor = 10e6;
    cell.pipetteOffset = 0;
    cell.delay = 1.5e-6;
    AmplCell::Reset(cell);
    AmplCell::Attach(kImon, 3200, 0.1, dt);
    AmplCell::AttachVmon(kVmon, 10.0);
    AmplCell::AttachCommandOutput(kOutput, 3200);
    AmplCell::PlaceOnBoard(0);
  };
  // The voltage monitor first, the word out at the frame's start and again
  // at its second slot, from `start` on; samples 200 to 399.
  auto voltageFirst = [&](double start, std::vector<int16_t>& vmon, std::vector<int16_t>& imon) {
    AmplSim::Started(nullptr, AmplSim::kVrl18, start);
    for (int32_t n = 0; n < 400; ++n) {
      const double at = start + n * dt;
      AmplCell::AnalogOutput(nullptr, AmplSim::kVrl18, kOutput, word(n, dt), at);
      const int16_t v = AmplCell::Input(AmplSim::kVrl18, kVmon, word(n, dt), at + dt / 2);
      AmplCell::AnalogOutput(nullptr, AmplSim::kVrl18, kOutput, word(n, dt), at + dt / 2);
      const int16_t i = AmplCell::Input(AmplSim::kVrl18, kImon, word(n, dt), at + dt);
      if (n < 200) continue;
      vmon.push_back(v);
      imon.push_back(i);
    }
  };
  std::vector<int16_t> freshV, freshI, afterV, afterI;
  attach();
  voltageFirst(0.01, freshV, freshI);
  attach();
  constexpr double slot = 5e-6, frame = 4 * slot;
  AmplSim::Started(nullptr, AmplSim::kVrl18, 0.01);
  double at = 0.01;
  for (int32_t n = 0; n < 50; ++n, at += frame) {
    AmplCell::AnalogOutput(nullptr, AmplSim::kVrl18, kOutput, word(n, frame), at);
    (void)AmplCell::Input(AmplSim::kVrl18, kImon, word(n, frame), at + slot);
    (void)AmplCell::Input(AmplSim::kVrl18, kVmon, word(n, frame), at + 2 * slot);
  }
  // stopped one read into the next frame
  AmplCell::AnalogOutput(nullptr, AmplSim::kVrl18, kOutput, word(50, frame), at);
  (void)AmplCell::Input(AmplSim::kVrl18, kImon, word(50, frame), at + slot);
  voltageFirst(at + slot + 1e-4, afterV, afterI);
  AmplSim::Reset();
  ASSERT_EQ(freshV.size(), afterV.size());
  int32_t worstV = 0, worstI = 0;
  for (size_t i = 0; i < freshV.size(); ++i) {
    worstV = std::max(worstV, std::abs(freshV[i] - afterV[i]));
    worstI = std::max(worstI, std::abs(freshI[i] - afterI[i]));
  }
  EXPECT_LE(worstV, 1) << "voltage monitor (units)";
  EXPECT_LE(worstI, 1) << "current monitor (units)";
}

}  // namespace amplcelltest

namespace amplcelltest {

// Two headstages, each with its cell on a board of its own rack: the
// first rack's (input 0, output 0) and the second's (input 8, output 4).
// Recorded side by side, frame by frame, each gives the samples its cell
// gives recorded alone on the first headstage, to the unit: the second
// keeps no state, network or command of the first, nor the first of the
// second. The two cells differ (the default cell against a 50 MOhm
// resistor) and so do the two commands (a step every 10 ms, of its own
// levels each).
TEST(AmplCellHeadstagesTest, EachHeadstageRecordsItsCellAsItWouldAlone) {
  constexpr double dt = 1e-4;
  constexpr int32_t kPoints = 600;
  AmplCell::Params wholeCell;
  wholeCell.pipetteOffset = 0;
  AmplCell::Params resistor;
  resistor.calibrationResistor = 50e6;
  resistor.pipetteOffset = 0;
  const auto word = [](int32_t headstage, int32_t n) {
    const bool up = n % 200 < 100;
    return static_cast<int16_t>(headstage == 0 ? (up ? 1000 : -2000) : (up ? -1500 : 3000));
  };
  struct Cabled {
    bool on;
    AmplCell::Params cell;
    int32_t input, output, rack;
    int32_t levels;  // whose command it plays: the first's or the second's
  };
  const auto record = [&](const Cabled (&heads)[2]) {
    AmplSim::Reset();
    std::vector<int16_t> samples[2];
    for (int32_t h = 1; h >= 0; --h) {
      AmplCell::Select(h);
      AmplCell::Detach();
      if (!heads[h].on) continue;
      AmplCell::Reset(heads[h].cell);
      AmplCell::Attach(heads[h].input, 3200, 0.1, dt);
      AmplCell::AttachCommandOutput(heads[h].output, 3200);
      AmplCell::PlaceOnBoard(0, heads[h].rack);
    }
    EXPECT_EQ(AmplCell::Selected(), 0);
    for (int32_t n = 0; n < kPoints; ++n) {
      const double at = 0.01 + n * dt;
      for (int32_t h = 0; h < 2; ++h)
        if (heads[h].on) AmplCell::AnalogOutput(nullptr, 1, heads[h].output, word(heads[h].levels, n), at);
      for (int32_t h = 0; h < 2; ++h)
        if (heads[h].on)
          samples[h].push_back(AmplCell::Input(1, heads[h].input, word(heads[h].levels, n), at + dt));
    }
    AmplCell::Select(1);
    AmplCell::Detach();
    AmplCell::Select(0);
    return std::vector<std::vector<int16_t>>{samples[0], samples[1]};
  };
  const auto firstAlone = record({{true, wholeCell, 0, 0, 0, 0}, {false, {}, 0, 0, 0, 0}});
  const auto secondAlone = record({{true, resistor, 0, 0, 0, 1}, {false, {}, 0, 0, 0, 0}});
  const auto both = record({{true, wholeCell, 0, 0, 0, 0}, {true, resistor, 8, 4, 1, 1}});
  AmplSim::Reset();
  ASSERT_EQ(both[0].size(), static_cast<size_t>(kPoints));
  ASSERT_EQ(both[1].size(), static_cast<size_t>(kPoints));
  EXPECT_EQ(both[0], firstAlone[0]) << "the first headstage beside the second";
  EXPECT_EQ(both[1], secondAlone[0]) << "the second headstage beside the first";
  EXPECT_NE(firstAlone[0], secondAlone[0]) << "two cells that record apart";
}

}  // namespace amplcelltest
