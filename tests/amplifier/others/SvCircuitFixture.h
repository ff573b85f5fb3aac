// Shared fixture of the clamp's self-test and calibration tests: the
// simulated Sivr90 with its analog board behind the Vrl18 simulator, cabled
// to the channels of the working state; waits are instant.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvProtocol.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/others/SvTest.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "sim/amplifier/SivrSim.h"
#include "tests/acquisition/interface/VrlTestSupport.h"

// A unit whose every constant is off its nominal value by a few percent
// or millivolts (the calibration tests' unit, on either interface).
inline void ImperfectClamp() {
  SivrSim::Circuit& c = SivrSim::Constants();
  c.muxGain = 1.013;
  c.muxOffset = 0.0042;
  c.stimGain = 0.991;
  c.stimOffset = -0.0031;
  const double gains[SivrSim::kOffsetDacs] = {0.97, 1.02, 1.035, 0.985, 1.01};
  // the V-pel path rests near 0 V (its DAC's zero and the electrode's
  // offset cancel), as the V-mon offset measurement assumes
  const double zeros[SivrSim::kOffsetDacs] = {0.0009, -0.008, 0.0035, -0.015, 0.006};
  for (int32_t i = 0; i < SivrSim::kOffsetDacs; ++i) {
    c.offsetGain[i] = gains[i];
    c.offsetZero[i] = zeros[i];
  }
  c.errorK = 1.04;
  c.errorB = 0.0065;
  c.clampTauK = 0.93;
  c.clampTauB = 0.011;
  c.compTauK = 1.06;
  c.compTauB = -0.007;
  c.clampGainK = 262;
  c.clampGainB = 0.5;
  c.clampZero = 0.0047;
  c.compGainK = 249;
  c.compGainB = -0.6;
  c.compZero = -0.0083;
  c.probeGain = 1.062;
  c.vcelGain = 0.97;
  c.vcompGain = 1.03;
  c.testDacOffset = 0.0017;
  c.stimFilterK = 0.0805;
  c.stimFilterB = 0.8;
  c.vcelZero = 0.0021;
  c.vpelZero = 0.0009;
  c.icelZero = 0.0012;
  c.vcompZero = -0.0018;
  c.icompZero = 0.0026;
  c.vpelFilterGain = 10.3;
  c.vpelFilterOffset = 0.004;
  c.icelStageGain = 1.02;
  c.icelRangeRatio = 9.9;
  c.icelFilterTrim[0] = 0.26;
  c.icelFilterTrim[1] = 0.24;
  c.noise = 3e-4;
}

// The -3 dB corner of two first-order sections, the second 1.125 times the
// first, as a multiple of the first's corner.
inline double CascadeCorner() {
  double lo = 0.1, hi = 1;
  for (int i = 0; i < 60; ++i) {
    const double x = (lo + hi) / 2;
    ((1 + x * x) * (1 + x * x / (1.125 * 1.125)) < 2 ? lo : hi) = x;
  }
  return lo;
}

// The clamp controller's offset line is what the calibration's last step
// leaves: with the model cell in the bath and the panel at rest (current
// clamp, no holding, PI mode at tau 0.01 s, the tau DAC's code 255) it
// searches the panel's controller offset that zeroes V-cel and adds it to
// the intercept. So the line at that tau meets the controller's own zero
// there plus the set point the loop holds at rest, and the intercept is the
// unit's plus that set point and the slope's error at that tau, not the
// unit's alone.
inline constexpr double kClampCtrlRestTau = 255 / 25600.0;
// The set point at rest: the panel cancels the stimulus offset through the
// stimulus scale, which divides by the error amplifier's gain as well, so
// the loop holds stimOffset x (1 - 1 / errorK): -0.12 mV on the imperfect
// unit.
inline double ClampCtrlRestSetPoint() {
  const SivrSim::Circuit& c = SivrSim::Constants();
  return c.stimOffset * (1 - 1 / c.errorK);
}
// What the calibration cannot resolve around it, none of it the readings'
// noise, which their averages put far below these:
// - the stimulus DA channel's step, 1/3200 V: the cancelling value lands
//   within a step of its aim (half a step of rounding, the offset's reading
//   adds less than the other half); the loop holds stimGain times it;
// - the controller's offset DAC, 1/4000 V a code: the search ends on either
//   code around V-cel's zero (one code), and the panel rounds the line's
//   value to a code (half a code);
// - V-cel's monitor offset left by its offset DAC (the DAC line's intercept
//   and the zero correction, each within 0.5 mV, and one code): the search
//   zeroes the reading, not V-cel, which moves the zero it finds by that
//   offset times the loop's current signal per volt of V-cel, the probe's
//   gain and input compensation with the electrode in the bath (0.07).
// On the imperfect unit 0.31 + 0.38 + 0.09 mV.
inline double ClampCtrlRestBound() {
  const SivrSim::Circuit& c = SivrSim::Constants();
  const double stimStep = c.stimGain / 3200;
  const double offsetCodes = 1.5 / 4000;
  const double h = 1 / (1 / c.rcel + 1 / c.rin);
  const double loop = c.probeGain * (c.rin - h) / (c.compFactor * (c.shunt + h));
  const double vcel = loop * (5e-4 + 5e-4 + c.offsetGain[3] / 4000);
  return stimStep + offsetCodes + vcel;
}

// A calibration record against the simulated unit's true constants: gains
// and lines within 2 %, zeros within 0.5 mV (the clamp controller's line at
// the panel's resting tau within the bound above), the I-cel filter's hertz per
// code within 3 % and each stimulus filter's code within one code (or 5 %)
// of the code whose corner is the setting's aim.
inline void ExpectTheUnitsConstants(const SvTypes::SvScaleRecord& cal) {
  const SivrSim::Circuit& c = SivrSim::Constants();
  struct Check {
    std::string name;
    double value, expected;
    bool relative;  // 2 % of the expected value, else 0.5 mV
  };
  const double rs = SvScale::CelShuntResistor;
  std::vector<Check> checks = {
      {"MuxGain", cal.MuxGain, c.muxGain, true},
      {"MuxOffset", cal.MuxOffset, c.muxOffset, false},
      {"kClampCtrlTauOffset", cal.kClampCtrlTauOffset, c.clampTauK, true},
      {"kCompCtrlTauOffset", cal.kCompCtrlTauOffset, c.compTauK, true},
      {"bCompCtrlTauOffset", cal.bCompCtrlTauOffset, c.compTauB, false},
      {"kClampCtrlError", cal.kClampCtrlError, c.errorK, true},
      {"bClampCtrlError", cal.bClampCtrlError, c.errorB, false},
      {"kClampCtrlGain", cal.kClampCtrlGain, c.clampGainK, true},
      {"kCompCtrlGain", cal.kCompCtrlGain, c.compGainK, true},
      {"PClampCtrlZeroCorrection", cal.PClampCtrlZeroCorrection, c.clampZero, false},
      {"PCompCtrlZeroCorrection", cal.PCompCtrlZeroCorrection, c.compZero, false},
      {"IcelProbeGain", cal.IcelProbeGain, c.probeGain, true},
      {"TestDacGain", cal.TestDacGain, 1, true},
      {"TestDacOffset", cal.TestDacOffset, c.testDacOffset, false},
      {"VpelZeroCorrection", cal.VpelZeroCorrection, c.vpelZero, false},
      {"VcelZeroCorrection", cal.VcelZeroCorrection, c.vcelZero, false},
      {"IcelZeroCorrection", cal.IcelZeroCorrection, c.icelZero, false},
      {"VcompZeroCorrection", cal.VcompZeroCorrection, c.vcompZero, false},
      {"IcompZeroCorrection", cal.IcompZeroCorrection, c.icompZero, false},
      {"VpelFilterGain", cal.VpelFilterGain, c.vpelFilterGain, true},
      {"VpelFilterOffset", cal.VpelFilterOffset, c.vpelFilterOffset, false},
  };
  // the DAC voltage that gives an output v is v / gain - zero / gain
  const double ks[SivrSim::kOffsetDacs] = {cal.kVpelOffset, cal.kIcelOffset, cal.kIcompOffset, cal.kVcelOffset,
                                           cal.kVcompOffset};
  const double bs[SivrSim::kOffsetDacs] = {cal.bVpelOffset, cal.bIcelOffset, cal.bIcompOffset, cal.bVcelOffset,
                                           cal.bVcompOffset};
  for (int32_t i = 0; i < SivrSim::kOffsetDacs; ++i) {
    checks.push_back({"k offset DAC " + std::to_string(i), ks[i], 1 / c.offsetGain[i], true});
    checks.push_back({"b offset DAC " + std::to_string(i), bs[i], -c.offsetZero[i] / c.offsetGain[i], false});
  }
  for (int32_t s = 0; s < SvTypes::kStimFilters; ++s)
    checks.push_back({"StimFilterOffset " + std::to_string(s), cal.StimFilterOffset[s], -c.stimOffset, false});
  for (int32_t i = 0; i < SvTypes::kIcelGains; ++i) {
    int16_t units = 0;
    double nominal = 0;
    SvPanel::IcelGainToUnits(i, units, nominal);
    const double range = i >= 3 ? c.icelRangeRatio : 1;  // the upper four borrow the high range's ratio
    checks.push_back({"IcelGain " + std::to_string(i), cal.IcelGain[i], rs * c.icelStageGain * 255 / units * range,
                      true});
  }
  for (const Check& k : checks) {
    const double tolerance = k.relative ? 0.02 * std::fabs(k.expected) : 5e-4;
    EXPECT_NEAR(k.value, k.expected, tolerance) << k.name;
  }
  // the clamp controller's line at the panel's resting tau (its slope is
  // checked above; the intercept follows from the two)
  const double tau = kClampCtrlRestTau;
  EXPECT_NEAR(cal.bClampCtrlTauOffset + cal.kClampCtrlTauOffset * tau,
              c.clampTauB + c.clampTauK * tau + ClampCtrlRestSetPoint(), ClampCtrlRestBound())
      << "bClampCtrlTauOffset";
  // the controllers' gain lines cross zero within half a code
  EXPECT_NEAR(cal.bClampCtrlGain, c.clampGainB, 0.5);
  EXPECT_NEAR(cal.bCompCtrlGain, c.compGainB, 0.5);

  // filter corners within 3 %
  const double cascade = CascadeCorner();
  const double caps[2] = {1e-7, 8.2e-10};
  for (int32_t r = 0; r < 2; ++r) {
    const double hertzPerCode = cascade * c.icelFilterTrim[r] / (2 * 3.141592653589793 * 2.56e6 * caps[r]);
    EXPECT_NEAR(cal.kIcelFilterFreq[r], 1 / hertzPerCode, 0.03 / hertzPerCode) << r;
  }
  // the stimulus filter's corner is (code - stimFilterB) / stimFilterK Hz;
  // the corners the calibration measures through its chirps lie a few
  // percent above the true ones, so its codes lie as far below
  for (int32_t s = 2; s < SvTypes::kStimFilters; ++s) {
    const double aim = 1 / (2 * 3.141592653589793 * cal.StimFilterTau[s]);
    const double code = aim * c.stimFilterK + c.stimFilterB;
    EXPECT_NEAR(cal.StimFilterUnits[s], code, std::max(1.0, 0.05 * code)) << "stimulus filter " << s;
  }
}

class SvCircuitFixture : public VrlFixture {
 protected:
  static constexpr int32_t kStimDac = 0, kTestDac = 1, kVmon = 2, kVcel = 3, kImon = 4, kMux = 5;

  void SetUp() override {
    VrlFixture::SetUp();
    SvTest::ModuleInit();
    SvScale::InitModule();
    SvSet::InitModule();
    SvPanel::InitModule();
    SvProtocol::InitModule();
    SivrSim::Reset();
    SivrSim::SetElectrodes(SivrSim::kBath, SivrSim::kBath);
    SivrSim::SetCabling({kStimDac, kTestDac, kVmon, kVcel, kImon, kMux});
    sim.SetDigitalListener(&SivrSim::VrlListener, nullptr);
    sim.SetInputSource(&SivrSim::VrlInput, nullptr);
    sim.SetAnalogListener(&SivrSim::VrlAnalog, nullptr);
    OpenVirtual(VrlBase::kVrl18);
    // the calibration's slow chirps run for minutes of virtual time
    sim.SetVirtualClock(1, 5e-3);
    KdrlBoards::SetProperties(true, false);
    KdrlBoards::SetWaitHandler([](double seconds) { VrlSim::Get().Advance(seconds); });
    ADMeasure::TestWriteMode = 0;
    SvScale::SetDefaults();
    SvTypes::SvStateRecord& s = SvTypes::State;
    s.DigInChannel = 16;
    s.StimDac = kStimDac;
    s.TestDac = kTestDac;
    s.VmonAdc = kVmon;
    s.VcelAdc = kVcel;
    s.ImonAdc = kImon;
    s.MuxAdc = kMux;
  }
  void TearDown() override {
    KdrlBoards::SetWaitHandler(nullptr);
    KdrlBoards::SetProperties(false, false);
    KdrlBoards::ClearCache();
    SvSet::InitModule();
    SvPanel::InitModule();
    SivrSim::Reset();
    VrlFixture::TearDown();
  }

  static void Imperfect() { ImperfectClamp(); }
};
