// The self-test driver against the simulated board model: the mux test on a
// healthy board and on broken ones, the corrections through the mux, tester
// mode, the test signal and the range-file name.
#include <cmath>
#include <string>

#include "amplifier/q9core/Qor9Base.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

using Protocol::TransferRecord;

class Q9TesterTest : public Q9BoardFixture {
 protected:
  static bool NotebookHas(const std::string& text) {
    for (const NotebookCapture::Line& line : NotebookCapture::Lines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(Q9TesterTest, HealthyBoardPassesTheMuxTestWithItsOwnConstants) {
  const BoardSim::Board b = BoardSim::Of(0, 0);
  TransferRecord t[4];
  ASSERT_TRUE(Q9Tester::Mux(t, false));
  // channel 5: the test input buffer; channel 13: through the summing stage
  EXPECT_NEAR(t[0].gain.value, b.testInputGain * b.muxGain, 0.002);
  EXPECT_NEAR(t[2].gain.value, b.testInputGain * b.stimulusGain * b.muxGain, 0.002);
  // x64 on channel 13 at 0.1 V stays inside the rails
  EXPECT_NEAR(t[3].gain.value, b.testInputGain * b.stimulusGain * b.muxGain * b.muxX64, 0.5);
  // channel 5 x64 at 8 V saturates: far below 64
  EXPECT_LT(t[1].gain.value, 5.0);
  for (int32_t i : {0, 2}) {
    EXPECT_NEAR(t[i].offset.value, b.muxOffset, 0.0005) << i;
    EXPECT_NEAR(t[i].noise.value, b.noise, 0.0002) << i;
  }
  // the mux is left on channel 5
  Play();
  EXPECT_EQ(AmplSim::PanelOf(0, 0).muxChannel, 5);
}

TEST_F(Q9TesterTest, BrokenPartsFailTheMuxTestOnlyThroughChannel13) {
  struct Case {
    const char* name;
    int32_t deadChannel;
    bool testDacOpen;
    double muxGain;
    bool passes;
  };
  const Case cases[] = {
      {"dead channel 13", 13, false, 1.0, false},
      {"dead channel 5", 5, false, 1.0, true},
      {"test DAC not connected", -1, true, 1.0, false},
      {"mux gain 0.65", -1, false, 0.65, false},
      {"mux gain 1.3", -1, false, 1.3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSim::Board& b = BoardSim::Of(0, 0);
    b = BoardSim::Healthy(2);
    b.deadMuxChannel = c.deadChannel;
    b.testDacOpen = c.testDacOpen;
    b.muxGain = c.muxGain;
    NotebookCapture::ClearLines();
    EXPECT_EQ(Q9Tester::CheckMux(), c.passes);
    EXPECT_EQ(NotebookHas("StimDac to Mux: Gain should be 1.0; is "), !c.passes);
  }
  // the message shows the gain measured
  BoardSim::Of(0, 0).deadMuxChannel = 13;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(Q9Tester::CheckMux());
  EXPECT_TRUE(NotebookHas("StimDac to Mux: Gain should be 1.0; is       0.00"));
}

TEST_F(Q9TesterTest, WithoutTheMuxGainOptionRecord3IsMeasuredAtGain1) {
  Q9Base::HardwareVersion = 0;
  TransferRecord t[4];
  ASSERT_TRUE(Q9Tester::Mux(t, false));
  EXPECT_NEAR(t[3].gain.value, t[2].gain.value, 0.01);
}

TEST_F(Q9TesterTest, WrittenMuxTestIsAProtocolBlock) {
  Protocol::Buffering = true;
  Q9Base::IsQor9N = true;
  TransferRecord t[4];
  ASSERT_TRUE(Q9Tester::Mux(t, true));
  std::string all;
  for (int32_t i = 1; i <= Protocol::OutputIndex; ++i) all += std::string(Protocol::OutputBuffer[i]) + "\n";
  Protocol::Flush();
  Protocol::Buffering = false;
  EXPECT_NE(all.find("MuxTransfer"), std::string::npos);
  EXPECT_NE(all.find("   board 1"), std::string::npos);
}

TEST_F(Q9TesterTest, CorrectionsUseRecords0And2) {
  Q9Tester::MuxTransfer[0].offset.value = 0.002;
  Q9Tester::MuxTransfer[2].gain.value = 0.5;
  Q9Tester::MuxTransfer[2].offset.value = 0.010;
  TransferRecord t;
  t.gain.value = 2.0;
  t.offset.value = 0.1;
  Q9Tester::CorrectGainAndOffset(t);
  EXPECT_DOUBLE_EQ(t.gain.value, 4.0);
  EXPECT_NEAR(t.offset.value, 0.1 - 0.002 - 4.0 * 0.008, 1e-12);
  // a gain of 0 shifts the offset only by the mux offset
  TransferRecord zero;
  zero.gain.value = 0;
  zero.offset.value = 0.1;
  Q9Tester::CorrectGainAndOffset(zero);
  EXPECT_NEAR(zero.offset.value, 0.098, 1e-12);
  TransferRecord ac;
  ac.gain.value = 2.0;
  ac.offset.value = 0.1;
  Q9Tester::CorrectACGainAndOffset(ac);
  EXPECT_DOUBLE_EQ(ac.gain.value, 4.0);
  EXPECT_NEAR(ac.offset.value, 0.098, 1e-12);
  double v = 0.5;
  Q9Tester::CorrectMuxOffset(v);
  EXPECT_NEAR(v, 0.498, 1e-12);
}

TEST_F(Q9TesterTest, GetAndWriteThroughTheMuxIsCorrected) {
  ASSERT_TRUE(Q9Tester::CheckMux());
  Q9Panel::SetMux(13);
  Q9Panel::SetMuxGain(false);  // the mux test leaves the x64 stage on
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  TransferRecord t;
  Q9Tester::GetAndWrite(s.TestDac, s.MuxAdc, t, true, 1);
  // the same path as the mux check's record 2: corrected to gain 1, offset 0
  EXPECT_NEAR(t.gain.value, 1.0, 0.002);
  EXPECT_NEAR(t.offset.value, 0.0, 0.0005);
}

TEST_F(Q9TesterTest, TesterModeIsSavedAndRestored) {
  Q9Base::TesterMode = false;
  Q9Base::TimedRangeSwitch = true;
  Vrl::EnableScaling(false);
  Q9Tester::SavedSettings saved;
  Q9Tester::SetStart(saved);
  EXPECT_TRUE(Q9Base::TesterMode);
  EXPECT_FALSE(Q9Base::TimedRangeSwitch);
  EXPECT_TRUE(Vrl::ScalingIsEnabled());
  Q9Tester::SetEnd(saved);
  EXPECT_FALSE(Q9Base::TesterMode);
  EXPECT_TRUE(Q9Base::TimedRangeSwitch);
  EXPECT_FALSE(Vrl::ScalingIsEnabled());
}

TEST_F(Q9TesterTest, TestSignalWithoutPausingAcquiresNothing) {
  TestBase::Pausing = false;
  double before = sim.Now();
  EXPECT_TRUE(Q9Tester::TestSignal(2, 7, 1.0, 5e-6, 1, false));
  EXPECT_LT(sim.Now() - before, 0.01);
}

TEST_F(Q9TesterTest, TriggerDacAvoidsThePathsDacs) {
  Q9Types::Q9StateRecord& s = Q9Types::State;
  s.TestDac = 2;
  s.StimDac = 3;
  EXPECT_EQ(Q9Tester::TriggerDac(2), 0);
  EXPECT_EQ(Q9Tester::TriggerDac(0), 1);
  s.TestDac = -1;  // taken as its absolute value
  EXPECT_EQ(Q9Tester::TriggerDac(0), 2);
  VrlBase::NumberDacChannels = 3;
  s.TestDac = 1;
  s.StimDac = 2;
  EXPECT_EQ(Q9Tester::TriggerDac(0), 0);  // every DAC in use
  VrlBase::NumberDacChannels = 4;
}

TEST_F(Q9TesterTest, RangeFileNameAndVersionLine) {
  Strings::Assign(Strings::Str(Qor9Base::SoftwareVersion), Strings::CStr::Z("9.8"));
  Q9Tester::InitAllModules();
  EXPECT_STREQ(Q9Tester::RangeVersion, "Version 9.8");
  char name[64];
  Q9Tester::MakeRangesName(Strings::CStr::Z("Selftest_"), name);
  EXPECT_STREQ(name, "Selftest_9x8.QOR");
  Q9Tester::MakeRangesName(Strings::CStr::Z("a.b_"), name);
  EXPECT_STREQ(name, "axb_9x8.QOR");
  char small[10];
  Q9Tester::MakeRangesName(Strings::CStr::Z("Selftest_"), small);
  EXPECT_STREQ(small, "Selftest_");
}

TEST_F(Q9TesterTest, LastFilter1SettingDependsOnReferenceGainTrim) {
  Q9Base::BoardVersion = 'Y';
  EXPECT_EQ(Q9Tester::LastF1Filter(), 2);
  Q9Base::BoardVersion = 'R';
  EXPECT_EQ(Q9Tester::LastF1Filter(), 3);
}

}  // namespace


namespace {

// A unit of two boards: the mux test measures the latched board's own
// constants through the rack's one mux input.
TEST_F(Q9TesterTest, MultiBoardUnitMeasuresTheActiveBoard) {
  Q9Base::FirstRackBoards = Q9Base::Q9Boards = 2;
  Q9Base::IsQor9N = true;
  BoardSim::Of(0, 1) = BoardSim::Healthy(9);
  BoardSim::Of(0, 1).muxOffset = 0.004;
  BoardSim::Of(0, 0).muxOffset = -0.004;
  for (int32_t board : {1, 0}) {
    SCOPED_TRACE(board);
    Q9Set::Q9BoardLatch(board);
    Q9Types::State.Board = static_cast<uint8_t>(board);
    Play();
    ASSERT_EQ(AmplSim::LatchedBoard(0), board);
    const BoardSim::Board& b = BoardSim::Of(0, board);
    TransferRecord t[4];
    ASSERT_TRUE(Q9Tester::Mux(t, false));
    EXPECT_NEAR(t[2].gain.value, b.testInputGain * b.stimulusGain * b.muxGain, 0.002);
    EXPECT_NEAR(t[0].offset.value, b.muxOffset, 0.0005);
  }
  Q9Base::FirstRackBoards = Q9Base::Q9Boards = 1;
  Q9Base::IsQor9N = false;
}

}  // namespace
