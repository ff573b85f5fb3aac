// The clamp's electrode measurements on the simulated Sivr90 and its model
// cell: the measured resistances match the cell's, the clamp follows its
// command in the normal modes and an electrode out of the bath drives the
// current electrode into its high-voltage rail, which the monitor then shows
// through its divider.
#include <cmath>

#include "amplifier/others/SvMeasure.h"
#include "tests/amplifier/others/SvCircuitFixture.h"

namespace {

class SvModelCellTest : public SvCircuitFixture {
 protected:
  void SetUp() override {
    SvCircuitFixture::SetUp();
    SvMeasure::ModuleInit();
    // offsets of the unit that the square-wave steps must not see
    SivrSim::Circuit& c = SivrSim::Constants();
    c.icelZero = 0.0012;
    c.vcelZero = 0.0021;
    c.icompZero = 0.0026;
    c.muxOffset = 0.0042;
    c.noise = 3e-4;
    SvSet::InitHardware(true);
    SvPanel::LoadTheState();
    SvPanel::SetSaveMode(true);
    SvPanel::Flush();
  }
  // a second later each time: the board's filters have settled
  double VcelVolts() { return SivrSim::Adc(kVcel, time += 1); }
  double time = 1e6;
};

TEST_F(SvModelCellTest, ElectrodeResistancesAreTheModelCells) {
  struct Case {
    const char* name;
    SivrSim::Electrode cel;
    double rcel, rcomp;
  };
  const Case cases[] = {{"electrode in the bath", SivrSim::kBath, 680000, 100000},
                        {"electrode on the cell", SivrSim::kOn, 680000, 100000},
                        {"other electrodes", SivrSim::kBath, 1.2e6, 50000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SivrSim::Circuit& c = SivrSim::Constants();
    c.rcel = k.rcel;
    c.rcomp = k.rcomp;
    SivrSim::SetElectrodes(k.cel, SivrSim::kBath);
    const double expected = k.cel == SivrSim::kOn ? k.rcel + c.rm + c.rbath : k.rcel;
    SvMeasure::Rcel();
    SvMeasure::Rcomp();
    const SvTypes::SvStateRecord& s = SvTypes::State;
    EXPECT_TRUE(s.RcelReady);
    EXPECT_NEAR(s.RcelValue, expected, 0.02 * expected);
    EXPECT_TRUE(s.RcompReady);
    EXPECT_NEAR(s.RcompValue, k.rcomp, 0.02 * k.rcomp);
  }
}

TEST_F(SvModelCellTest, OpenCurrentElectrodeFailsAndDrivesVcelToTheRail) {
  SivrSim::SetElectrodes(SivrSim::kOff, SivrSim::kBath);
  SvMeasure::Rcel();
  EXPECT_FALSE(SvTypes::State.RcelReady);
  const SivrSim::Circuit& c = SivrSim::Constants();
  EXPECT_NEAR(std::fabs(VcelVolts()), c.vcelRail / c.hvDivider, 0.01);
  uint16_t status = 0;
  ASSERT_TRUE(SvPanel::ReadStatus(status));
  EXPECT_TRUE(status & 0x0200) << "high voltage";
  // back in the bath the current clamp holds the electrode near 0 V again;
  // the monitor stays on its divider until V-cel is enabled
  SivrSim::SetElectrodes(SivrSim::kBath, SivrSim::kBath);
  EXPECT_LT(std::fabs(VcelVolts()), 0.5);
  ASSERT_TRUE(SvPanel::ReadStatus(status));
  EXPECT_FALSE(status & 0x0200);
  SivrSim::SetDac(kStimDac, 0.1);
  const double divided = VcelVolts();
  SvPanel::EnableVcel();
  SvPanel::Flush();
  const double path = c.vcelZero - SivrSim::MuxInput(SivrSim::kOsVcel);  // the monitor's own offset
  EXPECT_NEAR(VcelVolts() - path, c.hvDivider * (divided - path), 0.02);
}

TEST_F(SvModelCellTest, VoltageClampHoldsThePotentialAtTheCommand) {
  SvPanel::SetSaveMode(false);
  SvPanel::SetClampMode(1);
  SvSet::ClampCtrlMode(1);
  SvSet::SetActive(true);
  SvSet::MuxChannel(SivrSim::kVpel);
  struct Case {
    SivrSim::Electrode cel, pel;
    double command, vcel;  // V
  };
  const SivrSim::Circuit& c = SivrSim::Constants();
  // In the cell the potential electrode sees the membrane's potential: the
  // current electrode's output drives the shunt into the load (electrode,
  // membrane and bath in series) beside the probe's input resistance, and
  // the load's current flows through the membrane.
  const double load = c.rcel + c.rm + c.rbath;
  const double node = 1 / (1 / load + 1 / c.rin);
  const double divider = node / (c.shunt + node) / load * c.rm;
  for (const Case& k : {Case{SivrSim::kBath, SivrSim::kBath, 0.3, 0.3}, Case{SivrSim::kOn, SivrSim::kOn, 0.3, 0.3 / divider},
                        Case{SivrSim::kOn, SivrSim::kOn, -0.2, -0.2 / divider},
                        Case{SivrSim::kOn, SivrSim::kOff, 0.3, c.vcelRail / c.hvDivider}}) {
    SivrSim::SetElectrodes(k.cel, k.pel);
    SivrSim::SetDac(kStimDac, k.command);
    const double vcel = VcelVolts();  // advances the stimulus filter to the command
    const double vpel = SivrSim::MuxInput(SivrSim::kVpel) + SivrSim::Constants().vpelZero;
    EXPECT_NEAR(vcel, k.vcel, 0.02) << k.command << " " << k.pel;
    if (k.pel != SivrSim::kOff) {
      EXPECT_NEAR(vpel, k.command, 0.02);
    }
  }
}

// The hardware leak compensation plays its waveform on the test DA into the
// I-cel filter: routed there, the test DA adds to the cell's current at the
// I-mon through the I-cel gain stage; not routed, the I-mon is the current
// alone whatever the test DA does.
TEST_F(SvModelCellTest, TheTestDaRoutedToTheIcelFilterAddsToTheCurrent) {
  SvPanel::SetSaveMode(false);
  SvPanel::SetClampMode(1);
  SvSet::ClampCtrlMode(1);
  SvSet::SetActive(true);
  SvPanel::SetIcelFiltMode(0);
  SvPanel::Flush();
  SivrSim::Circuit& c = SivrSim::Constants();
  c.noise = 0;
  c.testDacOffset = 0.004;
  SivrSim::SetDac(kStimDac, 0.05);
  SivrSim::SetDac(kTestDac, 0.0);
  auto imon = [&] { return SivrSim::Adc(kImon, time += 1); };
  const double cell = imon();
  const double code = std::max<int32_t>(1, SivrSim::Registers()[18]);
  const double range = (SivrSim::Registers()[14] & 8) != 0 ? c.icelRangeRatio : 1;
  const double stageGain = c.icelStageGain * 255 / code * range;
  struct Case {
    bool routed;
    double testDa;
    double added;  // I-cel volts the test DA adds
  } cases[] = {{false, 0.03, 0.0}, {true, 0.03, 0.03 + 0.004}, {true, -0.004, 0.0}, {false, -0.02, 0.0}};
  for (const Case& k : cases) {
    SvPanel::SetTestStimMode(2);  // the test stimulus is the test DA, not grounded
    SvPanel::SetTestDacToIcelFilter(k.routed);
    SvPanel::Flush();
    SivrSim::SetDac(kTestDac, k.testDa);
    EXPECT_NEAR(imon() - cell, stageGain * k.added, 1e-9) << k.routed << " " << k.testDa;
  }
}

}  // namespace
