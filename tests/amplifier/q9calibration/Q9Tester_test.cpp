// The self-test driver against the simulated board model: the mux test on a
// healthy board and on broken ones, the corrections through the mux, tester
// mode, the test signal and the range-file name.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/Qor9Base.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/amplifier/q9calibration/Q9ShippedRanges.h"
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
  // the x64 stage is in channel 13's branch only: channel 5 stays at x1
  EXPECT_NEAR(t[1].gain.value, b.testInputGain * b.muxGain, 0.002);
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
  Q9Panel::SetMuxGain(false);  // the mux test leaves the x64 stage on, in channel 13's branch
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


namespace {

// The stimulus-path test against the shipped limits: every value of the
// block by name, so that a broken part shows which entries it fails.
class Q9StimulusPathTest : public Q9TesterTest {
 protected:
  using Entry = std::pair<std::string, const Protocol::TestValueRecord*>;
  static void Add(std::vector<Entry>& e, const std::string& name, const TransferRecord& t) {
    e.push_back({name + ".gain", &t.gain});
    e.push_back({name + ".offset", &t.offset});
    e.push_back({name + ".noise", &t.noise});
  }
  static std::vector<Entry> Entries(const Q9Protocol::Q9TestResults& r, bool x2, bool rs) {
    std::vector<Entry> e;
    Add(e, "buffer", r.stimBuffer);
    for (int32_t i = 0; i < 2; ++i) {
      std::string n = std::to_string(i);
      Add(e, "scaling" + n, r.stimScaling[i]);
      Add(e, "dacFilter" + n, r.stimDacAndFilter[i]);
      e.push_back({"filter" + n + ".fo", &r.stimFilter[i].fo});
      e.push_back({"filter" + n + ".q", &r.stimFilter[i].q});
      Add(e, "gLeak" + n, r.gLeak[i]);
    }
    e.push_back({"feedThru", &r.gLeakFeedThru});
    Add(e, "vRef", r.vRef);
    if (x2) Add(e, "vRefX2", r.vRefX2);
    e.push_back({"vp.max", &r.vpOffsetDac.max});
    e.push_back({"vp.min", &r.vpOffsetDac.min});
    e.push_back({"vp.offset", &r.vpOffsetDac.offset});
    e.push_back({"vp.noise", &r.vpOffsetDac.noise});
    e.push_back({"10pF", &r.stimTo10pF});
    if (!rs) return e;
    for (int32_t i = 0; i < 4; ++i) Add(e, "rSeries" + std::to_string(i), r.rSeries[i]);
    for (int32_t i = 0; i < 2; ++i) {
      std::string n = "rsTau" + std::to_string(i);
      e.push_back({n + ".tau", &r.rsCompTau[i].tau});
      e.push_back({n + ".amp", &r.rsCompTau[i].amplitude});
      e.push_back({n + ".base", &r.rsCompTau[i].base});
    }
    return e;
  }
  static std::vector<std::string> Failing(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries)
      if (!(e.second->value >= e.second->min && e.second->value <= e.second->max)) out.push_back(e.first);
    return out;
  }
  // Runs the step into a record holding the shipped limits; the names of
  // the entries out of their limits.
  std::vector<std::string> Run(bool& ok, Q9Protocol::Q9TestResults& r) {
    Q9Protocol::Q9MuxTestResults m;
    Q9Protocol::Q9HFCalResults hf;
    Q9ShippedRanges::Limits(m, r, hf);
    Protocol::DoCompare = true;
    Protocol::TestErrors = 0;
    ok = Q9Tester::StimulusPath(r);
    bool x2 = (Q9Base::HardwareVersion & 0x4000) != 0;
    return Failing(Entries(r, x2, !Q9Panel::HasRefGainTrim()));
  }
  void TearDown() override {
    TestIO::WriteLn();  // ends the step's last protocol line before the next test writes
    Protocol::DoCompare = false;
    Q9TesterTest::TearDown();
  }
};

TEST_F(Q9StimulusPathTest, HealthyBoardsPassAndBrokenPartsFailOnlyTheirEntries) {
  struct Case {
    const char* name;
    void (*breakIt)(BoardSim::Board&);
    std::vector<std::string> failing;
  };
  const std::vector<Case> cases = {
      {"healthy", [](BoardSim::Board&) {}, {}},
      {"dead mux channel 11", [](BoardSim::Board& b) { b.deadMuxChannel = 11; }, {"buffer.gain"}},
      {"scaling DAC stuck at 0", [](BoardSim::Board& b) { b.stimScaleDacStuck = true; }, {"scaling1.gain"}},
      {"stimulus filter off its corner", [](BoardSim::Board& b) { b.stimFilterFo = 5000; }, {"filter1.fo"}},
      {"G-leak range switch stuck", [](BoardSim::Board& b) { b.gLeakX10 = 1.0; }, {"gLeak1.gain"}},
      {"G-leak feed-through", [](BoardSim::Board& b) { b.gLeakFeedThru = 0.015; }, {"feedThru"}},
      {"Vp-offset DAC span halved", [](BoardSim::Board& b) { b.vpOffsetSpan = 0.1; }, {"vp.max", "vp.min"}},
      {"dead mux channel 2", [](BoardSim::Board& b) { b.deadMuxChannel = 2; }, {"10pF"}},
      // the range's step is also the one the time constants are measured on
      {"Rs range off by 20 %", [](BoardSim::Board& b) { b.rsRange = 8.0; },
       {"rSeries3.gain", "rsTau0.amp", "rsTau0.base", "rsTau1.amp", "rsTau1.base"}},
      {"slow Rs tau doubled", [](BoardSim::Board& b) { b.rsTauSlow = 80e-6; }, {"rsTau1.tau"}},
      {"stimulus noise", [](BoardSim::Board& b) { b.noise = 0.003; },
       {"buffer.noise", "scaling0.noise", "dacFilter0.noise", "gLeak0.noise", "scaling1.noise", "dacFilter1.noise",
        "gLeak1.noise", "vRef.noise", "vp.noise", "rSeries0.noise", "rSeries1.noise", "rSeries2.noise",
        "rSeries3.noise"}},
  };
  // healthy boards of three seeds; each broken part on one of them
  for (uint32_t seed : {1u, 7u, 13u}) {
    for (const Case& c : cases) {
      if (!c.failing.empty() && seed != 7) continue;
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      BoardSim::Board& b = NominalBoard(seed);
      c.breakIt(b);
      Q9Protocol::Q9TestResults r;
      bool ok = false;
      std::vector<std::string> failing = Run(ok, r);
      EXPECT_TRUE(ok);
      EXPECT_EQ(failing, c.failing);
      // one error per value written out of its limits
      EXPECT_EQ(Protocol::TestErrors, static_cast<int32_t>(c.failing.size()));
    }
  }
}

// The board's kind decides the items: the extended stimulus range adds
// "V-ref_x2" and leaves the range off again; a dead mux channel 13 ends the
// step at the mux check, before any item.
TEST_F(Q9StimulusPathTest, BoardKindDecidesTheItems) {
  struct Case {
    const char* name;
    int32_t options;
    int32_t deadChannel;
    bool ok, vrefX2;
  };
  const Case cases[] = {
      {"plain", 1, -1, true, false},
      {"extended stimulus range", 1 | 0x4000, -1, true, true},
      {"dead mux channel 13", 1, 13, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Q9Types::State.HasVrefX2 = (c.options & 0x4000) != 0;
    Q9Base::HardwareVersion = c.options;
    BoardSim::Board& b = NominalBoard(3);
    b.deadMuxChannel = c.deadChannel;
    NotebookCapture::ClearLines();
    Q9Protocol::Q9TestResults r;
    bool ok = false;
    std::vector<std::string> failing = Run(ok, r);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(NotebookHas("Stim Buffer"), c.ok);
    EXPECT_EQ(NotebookHas("V-ref_x2"), c.vrefX2);
    EXPECT_EQ(NotebookHas("Rs comp tau"), c.ok);
    if (!c.ok) continue;
    EXPECT_TRUE(failing.empty()) << failing.front();
    if (c.vrefX2) {
      EXPECT_NEAR(r.vRefX2.gain.value, b.vrefGain * b.vrefX2, 0.03);
    }
    Play();
    EXPECT_EQ(AmplSim::Registers(0, 0)[29] & 8, 0);  // the extended range is off again
  }
}

}  // namespace
