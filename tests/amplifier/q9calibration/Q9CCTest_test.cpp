// The current-clamp tests and CC stimulus offsets against the board model's
// three CC generations: what each test measures on healthy boards, the
// shipped limits, broken parts, the tracking count and the offsets against
// the boards' true zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9calibration/Q9AutoCal.h"
#include "amplifier/q9calibration/Q9CCTest.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/Q9Scale.h"
#include "sim/amplifier/BoardTruth.h"
#include "sim/amplifier/CCSim.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/amplifier/q9calibration/Q9ShippedRanges.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace {

// Each look at the clock takes a millisecond: the tracking loop reads the
// ADC once per pass and single reads do not move the interface's clock.
double SteppingNow() {
  q9clock::Sim()->Advance(1e-3);
  return q9clock::Sim()->Now();
}

using Protocol::TestValueRecord;
using Protocol::TransferRecord;

class Q9CCTestTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    sim.SetVirtualClock(1, 1e-3);
    Q9CCTest::ModuleInit();
    Q9AutoCal::ModuleInit();
    Q9AutoCal::InitModule();
    UseVirtualClock();
    Alert::ClearQuestions();
    Alert::ClearMessages();
  }
  void TearDown() override {
    TestIO::WriteLn();
    Protocol::WriteLn();
    Protocol::DoCompare = false;
    Alert::QueueAnswers({});
    ReleaseVirtualClock();
    Q9BoardFixture::TearDown();
  }
  // A healthy board of the generation with the option bits and board
  // letter of its kind: the true CC amplifier with CC gains 0..3 (0x1B0),
  // the fast-CC option with gains 0 and 1 (0x38, letter 'D', whose switch
  // sets the CC speed), the old CC amplifier.
  // The model circuit on the probe, as the operator sets it.
  static void ModelCircuit(ProbeSim::Fixture fixture) { BoardSim::Of(0, 0).probe.fixture = fixture; }
  BoardSim::Board& Board(CCSim::Generation generation, uint32_t seed) {
    const uint16_t options = generation == CCSim::Generation::kTrue   ? 0x1B1
                             : generation == CCSim::Generation::kFast ? 0x39
                                                                      : 0x1;
    const char letter = generation == CCSim::Generation::kFast ? 'D' : 'G';
    Q9Base::HardwareVersion = options;
    Q9Base::BoardVersion = letter;
    Q9Types::Q9StateRecord& s = Q9Types::State;
    s.BoardVersion = letter;
    Q9Panel::FillDerivedFields(s);
    // the letter decides the interface channels: rewire the board model
    Q9Panel::FillAdcAndDac(s);
    s.MuxAdc = 7;
    s.MuxRouting = false;
    BoardSim::Wiring wiring = BoardSim::WiringOf();
    wiring.testDac = s.TestDac;
    wiring.stimulusDac = s.StimDac;
    // the requests check the model circuit's switch through the current
    // monitor
    wiring.imonInput = s.ImonAdc;
    BoardSim::Configure(wiring);
    BoardSim::Attach();
    BoardSim::Board& b = BoardSim::Of(0, 0);
    b = BoardSim::Healthy(seed);
    b.cc.generation = generation;
    // the mux corrections of the transfers (the full test's steps leave them)
    EXPECT_TRUE(Q9Tester::CheckMux());
    return b;
  }
  static std::string Lines() {
    std::string all;
    for (int32_t i = 1; i <= Protocol::OutputIndex; ++i) all += std::string(Protocol::OutputBuffer[i]) + "\n";
    return all;
  }
};

using Entry = std::pair<std::string, const TestValueRecord*>;

void Add(std::vector<Entry>& e, const std::string& name, const TransferRecord& t) {
  e.push_back({name + ".gain", &t.gain});
  e.push_back({name + ".offset", &t.offset});
  e.push_back({name + ".noise", &t.noise});
}

// The entries each generation measures, by name.
std::vector<Entry> CCEntries(const Q9Protocol::Q9TestResults& r, CCSim::Generation g, bool tracking) {
  std::vector<Entry> e;
  Add(e, "feedThru", r.ccFeedThru);
  e.push_back({"step0", &r.ccStepResponse[0]});
  e.push_back({"step1", &r.ccStepResponse[1]});
  if (g == CCSim::Generation::kTrue) {
    for (int32_t i = 0; i < 4; ++i) Add(e, "gains" + std::to_string(i), r.ccGains[i]);
    if (tracking)
      for (int32_t i = 0; i <= r.ccTrackCount; ++i) e.push_back({"track" + std::to_string(i), &r.ccTracking[i]});
    return e;
  }
  e.push_back({"vmon", &r.ccVmon});
  for (int32_t i = 0; i < 3; ++i) e.push_back({"stim" + std::to_string(i), &r.ccStim[i]});
  return e;
}

std::vector<std::string> Failing(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries)
    if (!(e.second->value >= e.second->min && e.second->value <= e.second->max)) out.push_back(e.first);
  return out;
}

// Each generation's test against the shipped limits of its kind: healthy
// boards of three seeds pass (the tracking rates included), each broken
// part fails only its entries, one protocol error per failed value.
TEST_F(Q9CCTestTest, HealthyBoardsPassAndBrokenPartsFailOnlyTheirEntries) {
  using G = CCSim::Generation;
  struct Case {
    const char* name;
    G generation;
    bool tracking;
    void (*breakIt)(BoardSim::Board&);
    std::vector<std::string> failing;
  };
  auto none = [](BoardSim::Board&) {};
  const std::vector<Case> cases = {
      {"true CC", G::kTrue, true, none, {}},
      {"fast CC", G::kFast, false, none, {}},
      {"old CC amplifier", G::kOld, false, none, {}},
      // true CC
      {"CC select stuck open", G::kTrue, false, [](BoardSim::Board& b) { b.cc.trueFeedThru = 1.0; }, {"feedThru.gain"}},
      {"CC step time constant doubled", G::kTrue, false, [](BoardSim::Board& b) { b.cc.trueStepTau = 40e-6; },
       {"step0"}},
      {"CC gain 3 off by 20 %", G::kTrue, false, [](BoardSim::Board& b) { b.cc.trueGains[3] = 4.0; },
       {"gains3.gain"}},
      {"dead mux channel 14", G::kTrue, false, [](BoardSim::Board& b) { b.deadMuxChannel = 14; },
       {"gains0.gain", "gains1.gain", "gains2.gain", "gains3.gain"}},
      {"tracking tau 10 s at 20 s", G::kTrue, true, [](BoardSim::Board& b) { b.cc.trackTaus[3] = 20; }, {"track3"}},
      // fast CC
      {"fast-CC V-monitor at 80 %", G::kFast, false, [](BoardSim::Board& b) { b.cc.fastVmonGain = 0.8; }, {"vmon"}},
      {"fast-CC slow speed doubled", G::kFast, false, [](BoardSim::Board& b) { b.cc.fastTauSlow = 40e-3; },
       {"step0"}},
      {"fast-CC stimulus gain off", G::kFast, false, [](BoardSim::Board& b) { b.cc.fastStimGain[0] = 3.0; },
       {"stim2"}},
      // old CC amplifier
      {"old-CC V-monitor dead", G::kOld, false, [](BoardSim::Board& b) { b.cc.oldVmonGain = 0; }, {"vmon"}},
      {"old-CC x10 scale stuck at x1", G::kOld, false, [](BoardSim::Board& b) { b.cc.oldScale[1] = 1.0; },
       {"stim1"}},
  };
  for (uint32_t seed : {1u, 7u, 13u}) {
    for (const Case& c : cases) {
      if (!c.failing.empty() && seed != 7) continue;
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      BoardSim::Board& b = Board(c.generation, seed);
      c.breakIt(b);
      Q9Protocol::Q9MuxTestResults m;
      Q9Protocol::Q9TestResults r;
      Q9Protocol::Q9HFCalResults hf;
      Q9ShippedRanges::LimitsFor(Q9Base::HardwareVersion, m, r, hf);
      Protocol::DoCompare = true;
      Protocol::TestErrors = 0;
      if (c.tracking) {
        TestIO::SetClock(&SteppingNow);
        Alert::QueueAnswers({3});
        ModelCircuit(ProbeSim::Fixture::k500MOhm);
        EXPECT_TRUE(Q9CCTest::CCTrack(r));
        ModelCircuit(ProbeSim::Fixture::kShielded);
        TestIO::SetClock(&q9clock::Now);
      }
      EXPECT_TRUE(Q9Tester::CCTest(r));
      EXPECT_EQ(Failing(CCEntries(r, c.generation, c.tracking)), c.failing);
      EXPECT_EQ(Protocol::TestErrors, static_cast<int32_t>(c.failing.size()));
    }
  }
}

// The old amplifier's step at point 12 above 2 V (short CC time
// constants): the message, and every later reading taken at point 12, so
// that the V-monitor and the stimulus ratios stay right; the second step
// value is the first, with its limits.
TEST_F(Q9CCTestTest, ShortTimeConstantsOfTheOldAmplifierSwitchToPoint12) {
  BoardSim::Board& b = Board(CCSim::Generation::kOld, 3);
  b.cc.oldIntTau = 80e-6;
  Q9Protocol::Q9MuxTestResults m;
  Q9Protocol::Q9TestResults r;
  Q9Protocol::Q9HFCalResults hf;
  Q9ShippedRanges::LimitsFor(Q9Base::HardwareVersion, m, r, hf);
  Protocol::DoCompare = true;
  Protocol::TestErrors = 0;
  NotebookCapture::ClearLines();
  ASSERT_TRUE(Q9Tester::CCTest(r));
  EXPECT_GT(r.ccStepResponse[0].value, 2);
  EXPECT_EQ(r.ccStepResponse[1].value, r.ccStepResponse[0].value);
  EXPECT_EQ(r.ccStepResponse[1].max, r.ccStepResponse[0].max);
  bool said = false;
  for (const NotebookCapture::Line& line : NotebookCapture::Lines())
    said |= line.text.find("### Short CC time constants? ###") != std::string::npos;
  EXPECT_TRUE(said);
  EXPECT_EQ(Failing(CCEntries(r, CCSim::Generation::kOld, false)), (std::vector<std::string>{"step0", "step1"}));
}

// A true-CC board without the high CC ranges measures gains 0 and 1 in the
// two-point form (the CC stimulus scaler on mux 9, the DAC left at 1 V) and
// writes exactly two "CCGains" transfers; gain 2 is refused unmeasured.
TEST_F(Q9CCTestTest, WithoutHighRangesTwoGainsInTheTwoPointForm) {
  const BoardSim::Board& b = Board(CCSim::Generation::kTrue, 5);
  Q9Base::HardwareVersion = 0x131;
  Q9Panel::FillDerivedFields(Q9Types::State);
  Q9Protocol::Q9TestResults r;
  Protocol::Buffering = true;
  ASSERT_TRUE(Q9CCTest::GetCCTransfer(r));
  const std::string text = Lines();
  Protocol::Flush();
  Protocol::Buffering = false;
  const size_t at = text.find("CCGains");
  ASSERT_NE(at, std::string::npos);
  int32_t transfers = 0;
  for (size_t p = text.find(" Gain", at); p != std::string::npos; p = text.find(" Gain", p + 1)) ++transfers;
  EXPECT_EQ(transfers, 2) << text;
  EXPECT_NEAR(r.ccGains[0].gain.value, b.cc.trueGains[0], 0.01);
  EXPECT_NEAR(r.ccGains[1].gain.value, b.cc.trueGains[1], 0.05);
  EXPECT_EQ(r.ccGains[2].gain.value, 0);
  EXPECT_FALSE(Q9CCTest::GetCCTransferGain(r, 2));
  EXPECT_EQ(r.ccGains[2].gain.value, 0);
  Play();
  EXPECT_EQ(AmplSim::Registers(0, 0)[41] & 0xF, 9);
}

// "CCTrackMax" 2 measures TauOff, Tau1 and Tau3 only; TauOff's voltage
// never moves, so it ends at its time limit with a small rate; a count
// beyond the record's six values measures six. A refused
// 0.5 GOhm request measures nothing; boards without the true current clamp
// pass at once.
TEST_F(Q9CCTestTest, TrackingCountAndRequest) {
  Board(CCSim::Generation::kTrue, 2);
  TestIO::SetClock(&SteppingNow);
  Q9Protocol::Q9TestResults r;
  r.ccTrackCount = 2;
  for (TestValueRecord& v : r.ccTracking) v.value = 99;
  Alert::QueueAnswers({3});
  ModelCircuit(ProbeSim::Fixture::k500MOhm);  // the operator sets what the request asks for
  Protocol::Buffering = true;
  const double start = q9clock::Now();
  ASSERT_TRUE(Q9CCTest::CCTrack(r));
  const std::string protocol = Lines();
  Protocol::Flush();
  Protocol::Buffering = false;
  EXPECT_LT(std::fabs(r.ccTracking[0].value), 0.01);
  EXPECT_GT(r.ccTracking[1].value, 0.5);
  EXPECT_GT(r.ccTracking[2].value, 0.2);
  for (int32_t i = 3; i < 6; ++i) EXPECT_EQ(r.ccTracking[i].value, 99) << i;
  // three settling waits, TauOff's 2 s and the two rates' own
  EXPECT_GT(q9clock::Now() - start, 3 * 2 + 2);
  EXPECT_LT(q9clock::Now() - start, 3 * 2 + 2 + 5 + 10);
  EXPECT_NE(protocol.find("CCTracking"), std::string::npos) << protocol;
  EXPECT_NE(protocol.find("   Tau3:   "), std::string::npos) << protocol;
  EXPECT_EQ(protocol.find("Tau10:"), std::string::npos);
  // back in voltage clamp with tracking off
  EXPECT_EQ(Q9Types::State.Mode, Q9Types::kVoltageClamp);
  Play();
  EXPECT_EQ(AmplSim::Registers(0, 0)[25] & 0xF, 0);

  // a count beyond the record's six values (a record not read from a range
  // file) measures the six
  r.ccTrackCount = 9;
  Alert::QueueAnswers({3});
  Protocol::Buffering = true;
  ASSERT_TRUE(Q9CCTest::CCTrack(r));
  const std::string all = Lines();
  Protocol::Flush();
  Protocol::Buffering = false;
  EXPECT_NE(all.find("   Tau100: "), std::string::npos) << all;
  EXPECT_GT(r.ccTracking[5].value, 0.005);

  Alert::QueueAnswers({1});
  r.ccTracking[0].value = 99;
  EXPECT_FALSE(Q9CCTest::CCTrack(r));
  EXPECT_EQ(r.ccTracking[0].value, 99);
  Q9Base::HardwareVersion = 1;
  Alert::ClearQuestions();
  EXPECT_TRUE(Q9CCTest::CCTrack(r));
  EXPECT_TRUE(Alert::Questions().empty());
}

// The CC stimulus offsets against the board's true zeros: the new method
// per CC gain on a true-CC board (each gain starting at 2047), the old
// method for the scales x1 and x10 on an old-CC board; both within 2 DAC
// units. The offset range listing spans 4095 x 0.15 mV at every gain.
TEST_F(Q9CCTestTest, StimulusOffsetsWithinTwoUnitsOfTheTruth) {
  const BoardTruth::Truth t = BoardTruth::Offset(0x5A3C, 0.04, 40);
  Board(CCSim::Generation::kTrue, 4);
  BoardTruth::Apply(0, 0, t);
  Q9AutoCal::MuxOffset = t.muxOffset;
  NotebookCapture::ClearLines();
  ASSERT_TRUE(Q9CCTest::CCStimOffsets());
  int32_t starts = 0;
  for (const NotebookCapture::Line& line : NotebookCapture::Lines()) starts += line.text == "     2047" ? 1 : 0;
  EXPECT_EQ(starts, 4);
  for (int32_t g = 0; g < 4; ++g) {
    SCOPED_TRACE(g);
    EXPECT_GT(std::fabs(t.ccOffsetZeros[g] - 2048), 30);
    EXPECT_NEAR(Q9Scale::Scale.CCOffsetDacs[g], t.ccOffsetZeros[g], 2);
  }
  EXPECT_EQ(Q9Types::State.Mode, Q9Types::kVoltageClamp);

  NotebookCapture::ClearLines();
  Q9CCTest::GetCCOffsetRange(t.muxOffset);
  std::string listing;
  for (const NotebookCapture::Line& line : NotebookCapture::Lines()) listing += line.text + "\n";
  for (const char* gain : {" CC1pA", " CC10pA", " CC100pA", " CC1000pA"})
    EXPECT_NE(listing.find(gain), std::string::npos) << gain;
  int32_t spans = 0;
  for (size_t p = listing.find("range =  6"); p != std::string::npos; p = listing.find("range =  6", p + 1)) ++spans;
  EXPECT_EQ(spans, 4) << listing;


  const BoardTruth::Truth old = BoardTruth::Offset(0x9C3, 0.04, 40);
  Board(CCSim::Generation::kOld, 4);
  BoardTruth::Apply(0, 0, old);
  Q9Scale::Scale.CCOffsetDacs[2] = 1234;
  NotebookCapture::ClearLines();
  ASSERT_TRUE(Q9CCTest::CCStimOffsets());
  EXPECT_GT(std::fabs(old.oldCCStimZero), 20);
  EXPECT_NEAR(Q9Scale::Scale.StimDacOffsetsCC[0], old.oldCCStimZero, 2);
  EXPECT_NEAR(Q9Scale::Scale.StimDacOffsetsCC[1], old.oldCCStimZero, 2);
  EXPECT_EQ(Q9Scale::Scale.CCOffsetDacs[2], 1234);
  std::string notebook;
  for (const NotebookCapture::Line& line : NotebookCapture::Lines()) notebook += line.text + "\n";
  EXPECT_NE(notebook.find(" CCx1"), std::string::npos);
  EXPECT_NE(notebook.find(" CCx10"), std::string::npos);
  EXPECT_NE(notebook.find(" CCStimDacOffset = "), std::string::npos);
}

// The shipped file gives each CC generation its block: the base block to
// the old amplifier, "FastCC" and "TrueCC" to boards with their options.
TEST_F(Q9CCTestTest, ShippedRangesPerGeneration) {
  for (uint16_t options : {0x1, 0x39, 0x1B1}) {
    SCOPED_TRACE(options);
    Q9Base::HardwareVersion = options;
    Q9Protocol::Q9MuxTestResults m, wantM;
    Q9Protocol::Q9TestResults r, want;
    Q9Protocol::Q9HFCalResults hf, wantHf;
    const std::string path = TorvaneBuiltPath("SELFTEST_RANGES");
    ASSERT_TRUE(Q9Protocol::ReadProtocol(Strings::CStr::Of(path), m, r, hf));
    Q9ShippedRanges::LimitsFor(options, wantM, want, wantHf);
    std::vector<Entry> got = CCEntries(r, CCSim::FromOptions(options), (options & 0x100) != 0);
    std::vector<Entry> expected = CCEntries(want, CCSim::FromOptions(options), (options & 0x100) != 0);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].second->min, expected[i].second->min, 1e-12) << got[i].first;
      EXPECT_NEAR(got[i].second->max, expected[i].second->max, 1e-12) << got[i].first;
    }
  }
}

}  // namespace
