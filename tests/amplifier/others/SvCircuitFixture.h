// Shared fixture of the clamp's self-test and calibration tests: the
// simulated Sivr90 with its analog board behind the Vrl18 simulator, cabled
// to the channels of the working state; waits are instant.
#pragma once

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

  // A unit whose every constant is off its nominal value by a few percent
  // or millivolts.
  static void Imperfect() {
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
};
