// The clamp's automatic calibration on the simulated Sivr90 with an
// imperfect analog board: each step recovers the board's constants within
// its tolerance (gains and lines 2 %, zero corrections 0.5 mV), and a
// broken part fails its own step.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "amplifier/others/SvAutoCalib.h"
#include "amplifier/others/SvEEPROM.h"
#include "amplifier/others/SvInit.h"
#include "amplifier/q9calibration/TestIO.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "sim/mdk88/SimMdk88.h"
#include "sim/mdk88/SimRig.h"
#include "tests/amplifier/others/SvCircuitFixture.h"
#include "ui/windows/Alert.h"

namespace {

class SvAutoCalibTest : public SvCircuitFixture {
 protected:
  void SetUp() override {
    SvCircuitFixture::SetUp();
    SvAutoCalib::ModuleInit();
    // The tests count the alerts and questions of their own run.
    Alert::ClearMessages();
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
    Imperfect();
    ASSERT_TRUE(SvAutoCalib::Prepare());
  }
  SvTypes::SvScaleRecord& cal = SvScale::Scale;
};

// A relative tolerance of 2 %.
void Near2(double actual, double expected, const char* what) {
  EXPECT_NEAR(actual, expected, 0.02 * std::fabs(expected)) << what;
}

TEST_F(SvAutoCalibTest, StepsRecoverTheBoardsConstants) {
  const SivrSim::Circuit& c = SivrSim::Constants();
  Near2(cal.MuxGain, c.muxGain, "MuxGain");
  EXPECT_NEAR(cal.MuxOffset, c.muxOffset, 5e-4);

  struct OffsetStep {
    bool (*step)();
    int32_t dac;  // index of the simulated offset DAC
    const double *k, *b;
  };
  const OffsetStep offsets[] = {{SvAutoCalib::VpelOffset, 0, &cal.kVpelOffset, &cal.bVpelOffset},
                                {SvAutoCalib::IcelOffset, 1, &cal.kIcelOffset, &cal.bIcelOffset},
                                {SvAutoCalib::IcompOffset, 2, &cal.kIcompOffset, &cal.bIcompOffset},
                                {SvAutoCalib::VcelOffset, 3, &cal.kVcelOffset, &cal.bVcelOffset},
                                {SvAutoCalib::VcompOffset, 4, &cal.kVcompOffset, &cal.bVcompOffset}};
  for (const OffsetStep& o : offsets) {
    ASSERT_TRUE(o.step()) << SvAutoCalib::LastCalib;
    // the DAC voltage that gives an output v is v / gain - zero / gain
    Near2(*o.k, 1 / c.offsetGain[o.dac], SvAutoCalib::LastCalib);
    EXPECT_NEAR(*o.b, -c.offsetZero[o.dac] / c.offsetGain[o.dac], 5e-4) << SvAutoCalib::LastCalib;
  }

  ASSERT_TRUE(SvAutoCalib::ClampCtrlTauOffset());
  Near2(cal.kClampCtrlTauOffset, c.clampTauK, "kClampCtrlTauOffset");
  EXPECT_NEAR(cal.bClampCtrlTauOffset, c.clampTauB, 5e-4);
  ASSERT_TRUE(SvAutoCalib::CompCtrlTauOffset());
  Near2(cal.kCompCtrlTauOffset, c.compTauK, "kCompCtrlTauOffset");
  EXPECT_NEAR(cal.bCompCtrlTauOffset, c.compTauB, 5e-4);

  ASSERT_TRUE(SvAutoCalib::ClampCtrlErrorAmp());
  Near2(cal.kClampCtrlError, c.errorK, "kClampCtrlError");
  EXPECT_NEAR(cal.bClampCtrlError, c.errorB, 5e-4);

  ASSERT_TRUE(SvAutoCalib::ClampPCtrlGain());
  Near2(cal.kClampCtrlGain, c.clampGainK, "kClampCtrlGain");
  EXPECT_NEAR(cal.bClampCtrlGain, c.clampGainB, 0.5);
  ASSERT_TRUE(SvAutoCalib::CompPCtrlGain());
  Near2(cal.kCompCtrlGain, c.compGainK, "kCompCtrlGain");
  EXPECT_NEAR(cal.bCompCtrlGain, c.compGainB, 0.5);

  ASSERT_TRUE(SvAutoCalib::PClampCtrlZeroCorrection());
  EXPECT_NEAR(cal.PClampCtrlZeroCorrection, c.clampZero, 5e-4);
  ASSERT_TRUE(SvAutoCalib::PCompCtrlZeroCorrection());
  EXPECT_NEAR(cal.PCompCtrlZeroCorrection, c.compZero, 5e-4);

  ASSERT_TRUE(SvAutoCalib::IcelProbeGain());
  Near2(cal.IcelProbeGain, c.probeGain, "IcelProbeGain");
}

TEST_F(SvAutoCalibTest, BrokenPartsFailTheirStepAndKeepTheDefaults) {
  struct Case {
    const char* part;
    void (*breakIt)();
    bool (*step)();
    const char* title;
    const double* field;
    double kept;
  };
  const Case cases[] = {
      {"stuck V-cel offset DAC", [] { SivrSim::Broken().stuckOffsetDac = SvSet::kAdrVcelOffset; },
       SvAutoCalib::VcelOffset, "VcelOffset:", &cal.kVcelOffset, 1},
      // every gain code gives the same gain: the codes scatter against it
      {"stuck clamp-controller gain", [] { SivrSim::Broken().stuckClampGain = true; }, SvAutoCalib::ClampPCtrlGain,
       "ClampPCtrlGain", &cal.kClampCtrlGain, 255},
      {"stuck compensation-controller gain", [] { SivrSim::Broken().stuckCompGain = true; },
       SvAutoCalib::CompPCtrlGain, "CompPCtrlGain", &cal.kCompCtrlGain, 255},
      // an error output equal to the set point: k = 1 / (1 - 1) is infinite
      {"error amplifier without gain",
       [] {
         SivrSim::Constants().errorK = 1e30;
         SivrSim::Constants().errorB = 0;
         SivrSim::Constants().noise = 0;
       },
       SvAutoCalib::ClampCtrlErrorAmp, "ClampCtrlErrorAmp", &cal.kClampCtrlError, 1},
      // a quiet V-cel path that does not follow: no gain to divide by
      {"V-cel path off",
       [] {
         SivrSim::Constants().vcelGain = 0;
         SivrSim::Constants().noise = 0;
       },
       SvAutoCalib::IcelProbeGain, "IcelProbeGain", &cal.IcelProbeGain, 1},
  };
  for (const Case& c : cases) {
    SivrSim::Broken() = {};
    Imperfect();
    SvScale::SetDefaults();
    c.breakIt();
    EXPECT_FALSE(c.step()) << c.part;
    EXPECT_STREQ(SvAutoCalib::LastCalib, c.title) << c.part;
    EXPECT_EQ(*c.field, c.kept) << c.part;
  }
}

TEST_F(SvAutoCalibTest, OffsetDacWithTooSmallASpanFails) {
  SivrSim::Constants().offsetGain[0] = 0.05;  // 51 mV over the whole range
  SivrSim::Constants().offsetZero[0] = 0;
  ADMeasure::TestWriteMode = 1;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(SvAutoCalib::VpelOffset());
  TestIO::WriteLn();
  ADMeasure::TestWriteMode = 0;
  bool seen = false;
  for (const NotebookCapture::Line& line : NotebookCapture::Lines())
    seen = seen || line.text.find(" => offset span is too small:") != std::string::npos;
  EXPECT_TRUE(seen);
  EXPECT_EQ(cal.kVpelOffset, 1);
}

}  // namespace
namespace {

// The operator: moves the model cell's switches as each alert asks.
void Operator(Strings::CStr request) { SivrSim::Operate(Strings::ToStd(request)); }

// The next start-up of the unit (it always opens the Mdk 8+8, here the
// simulated one with the same Sivr90 on its amplifier port): the record
// comes from the unit's EEPROM, and the front panel sets the board through
// it: each offset DAC gives the state's offset plus its zero correction,
// which the nominal record misses by the board's DAC zero.
void NextStartUpUsesTheRecord(const SvTypes::SvScaleRecord& calibrated) {
  Vrl::Shutdown();
  SimRig::Install({.units = 1, .virtualClock = false, .hid = false});
  SimMdk88::SetDeviceListener(&SivrSim::Mdk88Listener, nullptr);
  SimMdk88::SetDeviceInput(&SivrSim::Mdk88Input, nullptr);
  SimMdk88::SetDeviceAnalog(&SivrSim::Mdk88Analog, nullptr);
  SivrSim::SetCabling({3, -1, 4, 6, 5, 7});
  SvTypes::SvAmplDescrRecord d{};
  std::memcpy(d.SerialNumber, "SV900002", 8);
  d.Version = 'A';
  d.StimDac = 3;
  d.LeakDac = 10;
  d.VmonAdc = 4;
  d.ImonAdc = 5;
  d.VcelAdc = 6;
  d.CelShuntResistor = SvScale::CelShuntResistor;
  d.IcelInputResistance = SvScale::IcelInputResistance;
  d.ClampCtrlMinGain = d.CompCtrlMinGain = 1;
  d.CompShuntResistor = SvScale::CompShuntResistor;
  d.InputResCompFactor = SvScale::InputResCompFactor;
  uint8_t image[SvEEPROM::kScaleSize] = {};
  SvEEPROM::PackAmplDescr(d, image);
  std::memcpy(SivrSim::EepromMemory(), image, SvEEPROM::kDescrSize);

  SvScale::SetDefaults();
  SvInit::InitAllModules();
  char text[256] = "";
  EXPECT_EQ(SvInit::InitDevice(true, true, text), SvInit::kOk) << text;
  const SvTypes::SvScaleRecord& now = SvScale::Scale;
  uint8_t expected[SvEEPROM::kScaleSize] = {}, read[SvEEPROM::kScaleSize] = {};
  SvTypes::SvScaleRecord a = calibrated, b = now;  // packing fills in the byte order
  SvEEPROM::PackScale(a, expected);
  SvEEPROM::PackScale(b, read);
  EXPECT_EQ(std::memcmp(expected, read, sizeof read), 0) << "the record read at start-up is the calibration's";
  const SvTypes::SvStateRecord& s = SvTypes::State;
  EXPECT_STREQ(s.CalibDate, calibrated.CalibDate);
  EXPECT_DOUBLE_EQ(s.VmonScale, 1 / calibrated.VpelFilterGain);
  EXPECT_DOUBLE_EQ(s.VmonOffset, calibrated.VpelFilterOffset);
  struct Dac {
    double offset, correction;
  };
  const Dac dacs[SivrSim::kOffsetDacs] = {{s.VpelOffset, now.VpelZeroCorrection},
                                          {s.IcelOffset, now.IcelZeroCorrection},
                                          {s.IcompOffset, now.IcompZeroCorrection},
                                          {s.VcelOffset, now.VcelZeroCorrection},
                                          {s.VcompOffset, now.VcompZeroCorrection}};
  for (int32_t i = 0; i < SivrSim::kOffsetDacs; ++i) {
    EXPECT_NEAR(SivrSim::MuxInput(SivrSim::kOffsetDacInput[i]), dacs[i].offset + dacs[i].correction, 1e-3)
        << "offset DAC " << i;
  }
  SvPanel::Shutdown();
  KdrlBoards::SetProperties(false, false);
  KdrlBoards::ClearCache();
  Vrl::Shutdown();
  Mdk88Interface::Shutdown();
  SimRig::Remove();
}

TEST_F(SvAutoCalibTest, WholeCalibrationRecoversEveryConstantAndIsStored) {
  SvTypes::State.CompControllerOn = true;
  SvAutoCalib::SetOperatorScript(&Operator);
  const bool ok = SvAutoCalib::Run();
  SvAutoCalib::SetOperatorScript(nullptr);
  ASSERT_TRUE(ok) << SvAutoCalib::LastCalib;
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Calibration succeeded.");
  EXPECT_STREQ(cal.ID, "Sv_v9");

  ExpectTheUnitsConstants(cal);

  const SivrSim::Circuit& c = SivrSim::Constants();
  // the stimulus filter's corners as the instrument measures them, at the
  // new codes: within 3 % of the aim, or one code's step where the
  // eight-bit code is coarser (the slowest settings sit at codes near 10)
  for (int32_t s = 1; s < SvTypes::kStimFilters; ++s) ASSERT_GE(cal.StimFilterUnits[s], 1) << s;
  SvTest::MeasureStimFilter();
  for (int32_t s = 2; s < SvTypes::kStimFilters; ++s) {
    const double aim = 1 / (2 * 3.141592653589793 * cal.StimFilterTau[s]);
    const double oneCode = 1 / (cal.StimFilterUnits[s] - c.stimFilterB);
    EXPECT_NEAR(SvProtocol::Results.StimFilterFQ[s].fo.value, aim, aim * std::max(0.03, oneCode)) << s;
  }

  EXPECT_EQ(cal.StimFilterUnits[0], SvScale::NominalStimFilterUnits(0)) << "the bypassed setting keeps its code";

  // stored in the unit as "Calibrate Sivr90" stores it
  char text[256] = "";
  const SvTypes::SvScaleRecord calibrated = cal;
  ASSERT_TRUE(SvEEPROM::WriteScale(cal, text)) << text;
  NextStartUpUsesTheRecord(calibrated);
}

TEST_F(SvAutoCalibTest, FixupShiftsBothControllerZerosByTheSameVoltage) {
  cal.PClampCtrlZeroCorrection = 0.001;
  cal.bClampCtrlTauOffset = 0.002;
  ASSERT_TRUE(SvAutoCalib::FixupClampCtrlOffsets());
  const double shift = cal.PClampCtrlZeroCorrection - 0.001;
  EXPECT_NE(shift, 0);
  EXPECT_DOUBLE_EQ(cal.bClampCtrlTauOffset - 0.002, shift);
}

TEST_F(SvAutoCalibTest, ABrokenPartEndsTheChainInItsStep) {
  SivrSim::Broken().stuckOffsetDac = SvSet::kAdrIcompOffset;
  EXPECT_FALSE(SvAutoCalib::Run());
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_EQ(Alert::Messages().back(), "Calibration failed in IcompOffset:");
  EXPECT_EQ(Alert::Messages().size(), 1u) << "no operator request after a failed step";
}

// A multiplexer whose output does not follow its input has no gain to divide
// a reading by: the calibration fails in its first measurement, before any
// step uses it, and the clamp's calibration stays as it was. A second run,
// the multiplexer mended, calibrates.
TEST_F(SvAutoCalibTest, AMultiplexerWithoutGainFailsTheCalibrationAndKeepsTheRecord) {
  for (double broken : {0.0, std::nan("")}) {
    SvScale::SetDefaults();
    cal.MuxGain = 0.5;
    cal.VpelFilterGain = 42;
    SivrSim::Constants().muxGain = broken;
    SivrSim::Constants().noise = 0;
    Alert::ClearMessages();
    EXPECT_FALSE(SvAutoCalib::Run()) << broken;
    ASSERT_FALSE(Alert::Messages().empty());
    EXPECT_EQ(Alert::Messages().back(), "Calibration failed in MuxTransfer") << broken;
    EXPECT_EQ(cal.MuxGain, 0.5) << broken;
    EXPECT_EQ(cal.VpelFilterGain, 42) << broken;
  }
  Imperfect();
  SvTypes::State.CompControllerOn = true;
  SvAutoCalib::SetOperatorScript(&Operator);
  const bool ok = SvAutoCalib::Run();
  SvAutoCalib::SetOperatorScript(nullptr);
  ASSERT_TRUE(ok) << SvAutoCalib::LastCalib;
  ExpectTheUnitsConstants(cal);
}

TEST_F(SvAutoCalibTest, CancelAtTheStartChangesNothing) {
  cal.MuxGain = 0.5;
  Alert::QueueAnswers({1});
  EXPECT_FALSE(SvAutoCalib::All());
  EXPECT_EQ(cal.MuxGain, 0.5);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].buttons[0], "Cancel");
  EXPECT_EQ(Alert::Questions()[0].buttons[2], "Ok");
}

}  // namespace
