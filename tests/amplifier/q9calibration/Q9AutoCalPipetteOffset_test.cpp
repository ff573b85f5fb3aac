// The automatic pipette offset of each current range (VpOffsets) on the
// board model with off-nominal true constants, and a calibration run that
// follows one ended with a fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "amplifier/q9calibration/Q9AutoCal.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "base/IOFiles.h"
#include "sim/amplifier/AmplSim.h"
#include "sim/amplifier/BoardTruth.h"
#include "sim/amplifier/ProbeSim.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "ui/windows/Alert.h"

namespace {

// The stimulus DAC's last value (volts), seen on its way to the board model.
double gStimulusVolts = 0;
void NoteOutput(void* context, int32_t kind, int32_t channel, int16_t value, double time) {
  const BoardSim::Wiring& w = BoardSim::WiringOf();
  if (channel == w.stimulusDac) gStimulusVolts = value / w.unitsPerVolt;
  BoardSim::AnalogOutput(context, kind, channel, value, time);
}

class Q9PipetteOffsetTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    Q9AutoCal::ModuleInit();
    Q9AutoCal::InitModule();
    Q9AutoCal::Error = false;
    TestIO::ErrorText[0] = 0;
    // the automatic offset's time-out runs on the simulator's clock
    UseVirtualClock();
    savedTesterMode_ = Q9Base::TesterMode;
    Q9Base::TesterMode = true;
    Alert::ClearQuestions();
    // the automatic offset reads the current monitor
    BoardSim::Wiring w = BoardSim::WiringOf();
    w.imonInput = Q9Types::State.ImonAdc;
    w.vmonInput = Q9Types::State.VmonAdc;
    BoardSim::Configure(w);
    BoardSim::Attach();
    sim.SetAnalogListener(&NoteOutput, nullptr);
  }
  void TearDown() override {
    Q9Base::TesterMode = savedTesterMode_;
    ReleaseVirtualClock();
    Alert::QueueAnswers({});
    Q9BoardFixture::TearDown();
  }
  bool savedTesterMode_ = false;
};

// With the model circuit at 10 MOhm on the probe, each range's offset is
// the pipette offset that brings the pipette to 0 V: the probe's input
// offset of the range and what the zeros found before leave over. In the
// low range the current monitor's own zero (the mux ADC's, a few mV) is
// worth some mV at the pipette, in the others far less. The probe-offset
// DAC found on channel 14 is the current path's zero too; were the current
// path offset by the DAC's distance from mid-scale, the low range would
// need tens of mV.
TEST_F(Q9PipetteOffsetTest, EachRangesOffsetBringsThePipetteToZero) {
  const double tolerance[3] = {10e-3, 0.5e-3, 0.5e-3};
  for (uint32_t seed : {0x0A5u, 0x15Au}) {
    SCOPED_TRACE(seed);
    Q9Scale::LoadDefaults();
    const BoardTruth::Truth t = BoardTruth::Offset(seed, 0.06, 17);
    ASSERT_GE(std::fabs(t.probeOffsetDacZero - 2048), 30);
    BoardTruth::Apply(0, 0, t);
    BoardSim::Board& b = BoardSim::Of(0, 0);
    b.probe.fixture = ProbeSim::Fixture::kShielded;
    // the steps of the calibration that find the zeros the offset starts from
    ASSERT_TRUE(Q9AutoCal::InitialSetup()) << TestIO::ErrorText;
    Q9AutoCal::VCStimOffsets();
    Q9AutoCal::ProbeOffset();
    Q9AutoCal::VpOffset();
    ASSERT_NEAR(Q9Scale::Scale.Ranges[0].ProbeOffsetDac, t.probeOffsetDacZero, 2);
    b.probe.fixture = ProbeSim::Fixture::k10MOhm;
    ASSERT_TRUE(Q9AutoCal::VpOffsets(false, false));
    for (int32_t r = 0; r < 3; ++r) {
      SCOPED_TRACE(r);
      // the range's offset applied as the panel applies it (at a pipette
      // offset of 0), and the pipette potential the board then has
      Q9Panel::SetRange(r);
      Q9Panel::SetVpOffset(0);
      KdrlBoards::FlushCache();
      const uint16_t* regs = AmplSim::Registers(0, 0);
      ASSERT_EQ(ProbeSim::RangeOf(regs), r);
      const double vp = ProbeSim::PipettePotential(b.probe, regs, gStimulusVolts - t.vcStimZero / 3200,
                                                   t.vpOffsetZero, b.vpOffsetSpan);
      EXPECT_NEAR(vp, 0, tolerance[r]) << "offset " << Q9Scale::Scale.VpOffsets[r] * 1e3 << " mV";
      EXPECT_LT(std::fabs(Q9Scale::Scale.VpOffsets[r]), 20e-3);
    }
  }
}

// A run ended with a fault (the head-stage check answered Abort) leaves
// the fault flag set; the next run, with the tests off and nothing on the
// probe, succeeds instead of failing with an empty reason.
TEST_F(Q9PipetteOffsetTest, AFaultOfAnEarlierRunDoesNotFailTheNext) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("q9vpoffset_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  char savedDir[256] = "";
  IOFiles::GetDirectory(savedDir);
  EXPECT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(dir.string() + "/")));
  BoardTruth::Apply(0, 0, BoardTruth::Nominal());
  BoardTruth::Edit(0, 0).headstageLoaded = true;
  Q9Protocol::Q9HFCalResults hf{};
  Alert::QueueAnswers({2});  // Abort at the head-stage alert
  EXPECT_FALSE(Q9AutoCal::CalibAll_NoVrefX2(hf));
  EXPECT_TRUE(Q9AutoCal::Error);

  std::ofstream(dir / "QorTest.Off") << "";
  BoardTruth::Edit(0, 0).headstageLoaded = false;
  Alert::ClearQuestions();
  EXPECT_TRUE(Q9AutoCal::CalibAll_NoVrefX2(hf));
  EXPECT_FALSE(Q9AutoCal::Error);
  for (const Alert::Question& q : Alert::Questions()) EXPECT_EQ(q.text.rfind("Calibration failed", 0), std::string::npos);
  EXPECT_TRUE(IOFiles::SetDirectory(Strings::CStr::Z(savedDir)));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
