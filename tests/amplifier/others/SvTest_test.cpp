// The clamp's self-test measurements and self-tests on the simulated Sivr90
// with its analog board: measurements recover the board's own constants, a
// healthy unit passes a range file written here, and each broken part fails
// the test that looks at it.
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "amplifier/others/SvMeasure.h"
#include "tests/amplifier/others/SvCircuitFixture.h"
#include "ui/windows/Alert.h"

namespace {

class SvTestTest : public SvCircuitFixture {
 protected:
  void SetUp() override {
    SvCircuitFixture::SetUp();
    Imperfect();
  }
  SvProtocol::SvTestResultsRecord& r = SvProtocol::Results;
};

TEST_F(SvTestTest, MeasurementsRecoverTheBoardsConstants) {
  const SivrSim::Circuit& c = SivrSim::Constants();
  SvTest::MeasureMuxTransfer();
  EXPECT_NEAR(r.MuxTransfer.gain.value, c.muxGain, 0.002);
  EXPECT_NEAR(r.MuxTransfer.offset.value, c.muxOffset, 3e-4);

  SvTest::MeasureClampCtrlErrorAmp();
  EXPECT_NEAR(r.ClampCtrlError.gain.value, c.errorK, 0.01 * c.errorK);
  EXPECT_NEAR(r.ClampCtrlError.offset.value, c.errorB, 5e-4);

  SvTest::MeasurePClampCtrl();
  SvTest::MeasurePCompCtrl();
  for (int32_t n = 0; n < 32; n += 5) {
    const double g = 8 * n + 4;
    EXPECT_NEAR(r.ClampController[n].gain.value, -c.clampGainK / (g - c.clampGainB), 0.02 * 255 / g) << n;
    EXPECT_NEAR(r.CompController[n].gain.value, -c.compGainK / (g - c.compGainB), 0.02 * 255 / g) << n;
  }

  // the probe gain divides a V-cel reading (never corrected) by a
  // multiplexer reading (corrected): a wrong correction is off by 1.3 %
  EXPECT_TRUE(SvTest::MeasureIcelProbeGain());
  EXPECT_NEAR(r.IcelProbeGain.value, c.probeGain, 0.005);
}

TEST_F(SvTestTest, ControllerZeroingFindsTheOffsetOrGivesUp) {
  SvTest::MeasureMuxTransfer();
  double v = 0;
  ASSERT_TRUE(SvTest::MeasurePClampCtrlOffset(v));
  EXPECT_NEAR(v, SivrSim::Constants().clampZero, 5e-4);
  v = 0;
  ASSERT_TRUE(SvTest::MeasurePCompCtrlOffset(v));
  EXPECT_NEAR(v, SivrSim::Constants().compZero, 5e-4);

  // a first reading within 0.5 mV keeps the start value
  SivrSim::Constants().clampZero = SvSet::Dac12UnitsToVolts(SvSet::VoltsToDac12Units(0.0021));
  v = 0.0021;
  ASSERT_TRUE(SvTest::MeasurePClampCtrlOffset(v));
  EXPECT_EQ(v, 0.0021);

  // an output the offset DAC cannot reach: 27 readings, then FALSE
  SivrSim::Constants().clampZero = 3;
  EXPECT_FALSE(SvTest::MeasurePClampCtrlOffset(v));
}

TEST_F(SvTestTest, CompensationScaleOffsetFindsTheStagesZeroOrGivesUp) {
  SvTest::MeasureMuxTransfer();
  // the stage's gain at scale code 26 with the range switch off
  const double stageGain = 26 * 1.18 / 4095 * SivrSim::Constants().compScaleRangeRatio;
  const struct {
    double zero, start;
  } found[] = {{0.0, 0.0}, {0.137, 0.0}, {-0.29, 0.1}, {0.0213, 0.0213}};
  for (const auto& c : found) {
    SivrSim::Constants().compScaleZero = c.zero;
    double v = c.start;
    ASSERT_TRUE(SvTest::MeasureCompScaleOffset(v)) << c.zero;
    // the code the board holds leaves less than 2.5 mV behind the stage
    const double set = SvSet::Dac8UnitsToVolts(SvSet::VoltsToDac8Units(v));
    EXPECT_LT(std::fabs(set - c.zero) * stageGain, 2.5e-3) << c.zero;
  }
  // a zero within reach of the start value keeps it
  SivrSim::Constants().compScaleZero = SvSet::Dac8UnitsToVolts(SvSet::VoltsToDac8Units(0.05));
  double v = SivrSim::Constants().compScaleZero;
  const double start = v;
  ASSERT_TRUE(SvTest::MeasureCompScaleOffset(v));
  EXPECT_EQ(v, start);

  // a zero beyond the eight-bit DAC's reach: the readings give up
  SivrSim::Constants().compScaleZero = 0.9;
  v = 0;
  EXPECT_FALSE(SvTest::MeasureCompScaleOffset(v));
  // a stage that passes nothing is not stepped by a division by zero
  SivrSim::Constants().compScaleZero = 0.01;
  SivrSim::Broken().deadMuxInput = 13;
  v = 0.02;
  EXPECT_FALSE(SvTest::MeasureCompScaleOffset(v));
  EXPECT_EQ(v, 0.02);
}

// The probe-current and current-clamp tests measure a gain only: the
// offset and noise of their transfers keep what the record held, so the
// protocol does not show (and compare) readings these tests never take.
TEST_F(SvTestTest, ProbeAndClampTestsFillOnlyTheirGains) {
  struct Case {
    const char* name;
    void (*run)();
    Protocol::TransferRecord* transfer;
  };
  const Case cases[] = {{"current probe", SvTest::ProbeCurrentSense, &r.ProbeCurrentSense[0]},
                        {"compensation probe", SvTest::ProbeCurrentSense, &r.ProbeCurrentSense[1]},
                        {"current clamp", SvTest::Clamp, &r.Clamp}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SvProtocol::InitModule();
    k.transfer->offset.value = 0.125;
    k.transfer->noise.value = 0.25;
    k.run();
    EXPECT_NE(k.transfer->gain.value, 0);
    EXPECT_EQ(k.transfer->offset.value, 0.125);
    EXPECT_EQ(k.transfer->noise.value, 0.25);
  }
}

TEST_F(SvTestTest, PotentialElectrodeResistanceThroughTheCouplingCapacitor) {
  SivrSim::Constants().rpel = 2.2e6;
  SvTest::Rpel();  // the self-test reports the V-mon side: R-pel x the V-pel filter gain
  EXPECT_NEAR(r.Rpel.value, 2.2e6 * SivrSim::Constants().vpelFilterGain, 0.02 * 2.2e6 * SivrSim::Constants().vpelFilterGain);

  // the window's measurement divides by the calibrated V-mon gain
  SvScale::Scale.VpelFilterGain = SivrSim::Constants().vpelFilterGain;
  SvTypes::State.VmonScale = 1 / SivrSim::Constants().vpelFilterGain;
  SvPanel::MinRpelValue = 3e5;
  SvPanel::MaxRpelValue = 1e7;
  SvTest::InitHW();
  SvMeasure::Rpel();
  ASSERT_TRUE(SvTypes::State.RpelReady);
  EXPECT_NEAR(SvTypes::State.RpelValue, 2.2e6, 0.02 * 2.2e6);
}

// ---- self-tests against a range file ----

std::string TestTransfer(const char* gain, const char* offset, const char* noise = "0/2") {
  std::ostringstream f;
  f << " Gain " << gain << "    Offset " << offset << "    Noise " << noise << "\n";
  return f.str();
}

std::string Wide() { return TestTransfer("-1e9/1e9", "-1e9/1e9", "0/1e9"); }

// Limits of a healthy unit for the sections the tests write; wide limits
// elsewhere.
std::string TestRangeFile() {
  std::ostringstream f;
  f << "\n\nSivr Serial # ............ - \nTest Protocol - Version 1.0\n\nTest Results:\n";
  f << "\nMuxTransfer\n" << TestTransfer("0.98/1.05", "-10/10");
  f << "\nStimFilter\n";
  for (int s = 0; s < 11; ++s) f << Wide() << " Fo -1e9/1e9    Q -1e9/1e9\n";
  f << "\nOffsets1\n";
  for (int d = 0; d < 5; ++d) f << " -0.56/-0.46   -0.02/0.02   0.46/0.56\n";
  f << "\nOffsets2\n 0.45/0.6   -0.02/0.02   -0.6/-0.45\n";
  f << "\nOffsets3\n 0.38/0.55   0.38/0.55   0.38/0.55\n";
  f << "\nClampCtrlError\n" << TestTransfer("1.0/1.1", "-15/15");
  f << "\nClampController\n";
  for (int n = 0; n < 8; ++n) {
    const double g = 8 * n + 4;
    f << " Gain " << -1.3 * 255 / g << "/" << -0.75 * 255 / g << "    Offset -200/200    Noise 0/2\n";
  }
  f << "\nCompController\n";
  for (int n = 0; n < 8; ++n) f << Wide();
  f << "\nIcelProbeGain\n 0.95/1.15\n";
  f << "\nVcpipCompGain\n -1e9/1e9   -1e9/1e9\n";
  f << "\nProbeCurrentSense\n\n" << Wide() << Wide();
  f << "\nRpel  0.9e7/1.15e7\n";
  f << "\nClamp\n\n" << Wide();
  f << "\nIcelFilter\n";
  for (const char* range : {" Low Frequency Range \n", " High Frequency Range \n"}) {
    f << range;
    for (int p = 0; p < 8; ++p) f << " Fo -1e9/1e9    Q -1e9/1e9\n" << Wide();
  }
  f << "\nCompCurrentScale\n" << Wide() << Wide() << Wide();
  f << "\nCompCtrlController\n" << Wide() << Wide();
  f << "\n\nEND of SELFTEST\n";
  return f.str();
}

enum TestId { kMuxTest, kOffsets, kErrorAmp, kClampCtrl, kProbeGain };

// The tests in their order; the names of those whose values broke a limit.
std::set<TestId> RunSelfTests() {
  struct Entry {
    TestId id;
    void (*run)();
  };
  const Entry tests[] = {{kMuxTest, SvTest::TestStimMuxAdc},
                         {kOffsets, SvTest::Offsets},
                         {kErrorAmp, SvTest::ClampCtrlErrorAmp},
                         {kClampCtrl, SvTest::ClampCtrl},
                         {kProbeGain, SvTest::IcelProbeGain}};
  std::set<TestId> failed;
  for (const Entry& t : tests) {
    const int32_t before = Protocol::TestErrors;
    t.run();
    if (Protocol::TestErrors > before) failed.insert(t.id);
  }
  return failed;
}

class SvSelfTest : public SvTestTest {
 protected:
  void SetUp() override {
    SvTestTest::SetUp();
    Put("Selftest.rng", TestRangeFile());
    char file[256] = "";
    Strings::Assign(file, Strings::CStr::Z(P("Selftest.rng").c_str()));
    ASSERT_TRUE(SvProtocol::Read(file));
    Protocol::DoCompare = true;
    Protocol::TestErrors = 0;
  }
  void TearDown() override {
    Protocol::DoCompare = false;
    SvTestTest::TearDown();
  }
};

TEST_F(SvSelfTest, HealthyUnitPassesAndItsProtocolKeepsTheValues) {
  EXPECT_EQ(RunSelfTests(), std::set<TestId>{});
  // the other tests once (the filters' chirps are slow), their lines
  // buffered into a file
  Protocol::OpenOutFile(Strings::CStr::Z(P("Tests.txt").c_str()));
  Protocol::Buffering = true;
  for (void (*test)() : {SvTest::StimFilter, SvTest::VcpipComp, SvTest::ProbeCurrentSense, SvTest::Rpel,
                         SvTest::IcelFilter, SvTest::CompCurrentScale, SvTest::CompCtrl, SvTest::Clamp})
    test();
  Protocol::CloseOutFile();
  Protocol::Buffering = false;
  EXPECT_EQ(Protocol::TestErrors, 0);
  // The I-cel filter's lines: its key, then each range's heading on the
  // next line, followed by its eight Fo/Q lines.
  std::vector<std::string> lines;
  {
    std::istringstream in(Get("Tests.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  size_t key = 0;
  while (key < lines.size() && lines[key] != "IcelFilterFrequencies") ++key;
  ASSERT_LT(key + 18, lines.size());
  EXPECT_EQ(lines[key + 1], " Low Frequency Range");
  EXPECT_EQ(lines[key + 10], " High Frequency Range");
  for (size_t n = 0; n < 8; ++n) {
    EXPECT_EQ(lines[key + 2 + n].rfind(" Fo", 0), 0u) << lines[key + 2 + n];
    EXPECT_EQ(lines[key + 11 + n].rfind(" Fo", 0), 0u) << lines[key + 11 + n];
  }
  EXPECT_NEAR(r.Rpel.value, 1e6 * SivrSim::Constants().vpelFilterGain, 2e5);
  EXPECT_GT(r.StimFilterFQ[10].fo.value, 0);
  EXPECT_GT(r.IcelFilterFQ[1][7].fo.value, 0);

  char file[256] = "";
  Strings::Assign(file, Strings::CStr::Z(P("Selftest.txt").c_str()));
  ASSERT_TRUE(SvProtocol::Write(file, false, true, 0));
  EXPECT_EQ(Protocol::TestErrors, 0);
  const std::string text = Get("Selftest.txt");
  EXPECT_NE(text.find("MuxTransfer\n Gain    1.013"), std::string::npos) << text;
  EXPECT_NE(text.find("No error conditions found."), std::string::npos) << text;
}

TEST_F(SvSelfTest, EachBrokenPartFailsItsTest) {
  struct Case {
    const char* part;
    void (*breakIt)();
    std::set<TestId> failing;
    bool only = true;  // FALSE: others may fail too
  };
  const Case cases[] = {
      // the reference of the multiplexer transfer: the tests that write the
      // transfer fail, and readings corrected by a transfer of almost no
      // gain break other tests' limits as well
      {"dead test-stimulus input", [] { SivrSim::Broken().deadMuxInput = SivrSim::kTestStim; },
       {kMuxTest, kProbeGain}, false},
      {"dead V-pel offset input", [] { SivrSim::Broken().deadMuxInput = SivrSim::kOsVpel; }, {kOffsets}},
      {"stuck I-cel offset DAC", [] { SivrSim::Broken().stuckOffsetDac = SvSet::kAdrIcelOffset; }, {kOffsets}},
      {"dead set-point input", [] { SivrSim::Broken().deadMuxInput = SivrSim::kSetPoint; }, {kErrorAmp}},
      // the controller's offset readings run at gain code 255 too
      {"stuck clamp-controller gain", [] { SivrSim::Broken().stuckClampGain = true; }, {kOffsets, kClampCtrl}},
      {"dead I-cel input", [] { SivrSim::Broken().deadMuxInput = SivrSim::kIcel; }, {kProbeGain}},
  };
  for (const Case& c : cases) {
    SivrSim::Broken() = {};
    c.breakIt();
    Protocol::TestErrors = 0;
    const std::set<TestId> failed = RunSelfTests();
    if (c.only) {
      EXPECT_EQ(failed, c.failing) << c.part;
    } else {
      for (TestId id : c.failing) EXPECT_EQ(failed.count(id), 1u) << c.part << " " << id;
    }
  }
}

}  // namespace
