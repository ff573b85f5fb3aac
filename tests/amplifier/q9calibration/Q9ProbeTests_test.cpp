// The probe tests and their operator requests against the board model's
// probe and fixture: the switch position told apart by measurement, the
// request texts, a healthy probe passing the shipped limits, each broken
// part failing only its entries, the noise spectra against the probe's own
// density.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "amplifier/q9calibration/Q9TestProbe.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "tests/amplifier/q9calibration/ProbeOperator.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/amplifier/q9calibration/Q9ShippedRanges.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"

namespace {

using Protocol::TestValueRecord;
using Entry = std::pair<std::string, const TestValueRecord*>;

VrlSim_Advance_t gAdvance = nullptr;
ProbeOperator::Operator gOperator;

class Q9ProbeTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    Q9TestProbe::ModuleInit();
    sim.SetVirtualClock(1, 1e-3);
    gAdvance = sim.Advance;
    gOperator = ProbeOperator::Operator{};
    KdrlBoards::SetWaitHandler([](double seconds) {
      gOperator.Act();
      gAdvance(seconds);
    });
    BoardSim::Wiring w = BoardSim::WiringOf();
    w.imonInput = Q9Types::State.ImonAdc;
    BoardSim::Configure(w);
    BoardSim::Attach();
    Alert::ClearQuestions();
    Alert::ClearMessages();
    Alert::QueueAnswers({});
    Protocol::DoCompare = true;
    Protocol::TestErrors = 0;
    TestBase::Aborted = false;
  }
  void TearDown() override {
    TestIO::WriteLn();
    Alert::QueueAnswers({});
    KdrlBoards::SetWaitHandler(nullptr);
    Protocol::DoCompare = false;
    Q9BoardFixture::TearDown();
  }
  static void ShippedLimits(Q9Protocol::Q9TestResults& r) {
    Q9Protocol::Q9MuxTestResults m;
    Q9Protocol::Q9HFCalResults hf;
    Q9ShippedRanges::Limits(m, r, hf);
  }
  static ProbeSim::Probe& Probe() { return BoardSim::Of(0, 0).probe; }
};

std::vector<Entry> ProbeEntries(const Q9Protocol::Q9TestResults& r, int32_t first) {
  std::vector<Entry> e;
  auto transfer = [&e](const std::string& name, const Protocol::TransferRecord& t) {
    e.push_back({name + ".gain", &t.gain});
    e.push_back({name + ".offset", &t.offset});
    e.push_back({name + ".noise", &t.noise});
  };
  transfer("input10M", r.input10M);
  transfer("cmr", r.cmr);
  for (int32_t i = first; i < 3; ++i) e.push_back({"offset" + std::to_string(i), &r.probeOffsets[i]});
  for (int32_t i = 0; i < 3; ++i) e.push_back({"probeOut" + std::to_string(i), &r.probeOut[i]});
  for (int32_t i = first; i < 3; ++i) transfer("test1pF_" + std::to_string(i), r.test1pF[i]);
  for (int32_t i = 0; i < 3; ++i) transfer("test10pF_" + std::to_string(i), r.test10pF[i]);
  for (int32_t i = 4 * first; i < 12; ++i) e.push_back({"noise" + std::to_string(i), &r.probeNoise[i]});
  return e;
}

std::vector<std::string> Failing(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries)
    if (!(e.second->value >= e.second->min && e.second->value <= e.second->max)) out.push_back(e.first);
  return out;
}

// The switch position is told apart by the gain from the stimulus DAC to
// the current monitor; each request repeats with its explanation until the
// fixture matches, or is aborted.
TEST_F(Q9ProbeTest, SwitchPositionsAndRequests) {
  using ProbeSim::Fixture;
  struct Gain {
    Fixture fixture;
    double low, high;  // the class the gain falls in
  };
  for (const Gain& g : {Gain{Fixture::k10MOhm, 3, 1e9}, Gain{Fixture::k500MOhm, 0.24, 3},
                        Gain{Fixture::kOpen, -0.05, 0.05}, Gain{Fixture::kShielded, -0.05, 0.05}}) {
    SCOPED_TRACE(static_cast<int32_t>(g.fixture));
    Probe().fixture = g.fixture;
    const double gain = Q9TestProbe::Doven9_SwitchGain();
    EXPECT_GE(gain, g.low);
    EXPECT_LT(gain, g.high);
  }
  const std::string connect10 =
      "Please connect the Doven10 Model Circuit and set the switch to the 10 MOhm position.";
  const std::string wrong10 = std::string("The switch does not seem to be in the 10 MOhm position.") + Alert::LF +
                              Alert::LF + "Please set the switch to the 10 MOhm position:";
  const std::string connect500 =
      "Please connect the Doven10 Model Circuit and set the switch to the 0.5 GOhm position.";
  const std::string wrong500 = std::string("The switch does not seem to be in the 0.5 GOhm position.") + Alert::LF +
                               Alert::LF + "Please set the switch to the 0.5 GOhm position:";
  const std::string shield = "Please remove anything from the probe and shield the probe input:";
  const std::string connected = std::string("Something seems to be connected to the probe input. ") + Alert::LF +
                                Alert::LF + "Please remove anything from the probe and shield the probe input:";
  struct Case {
    const char* name;
    bool (*request)();
    Fixture start;
    int32_t sloppy;  // requests the operator answers without touching the fixture
    std::vector<int32_t> answers;
    bool result;
    std::vector<std::string> asked;
    std::vector<std::string> middleButtons;
    Fixture end;
  };
  const Case cases[] = {
      {"10 MOhm at once", &Q9TestProbe::Request10MOhmResistor, Fixture::kShielded, 0, {3}, true, {connect10}, {""},
       Fixture::k10MOhm},
      {"10 MOhm after a reminder", &Q9TestProbe::Request10MOhmResistor, Fixture::k500MOhm, 1, {3, 3}, true,
       {connect10, wrong10}, {"", ""}, Fixture::k10MOhm},
      {"10 MOhm with Cancel offered after a failed check", [] { return Q9TestProbe::DoRequest10MOhmResistor(true); },
       Fixture::kShielded, 2, {3, 2}, true, {connect10, wrong10}, {"", "Cancel"}, Fixture::kShielded},
      {"10 MOhm aborted", &Q9TestProbe::Request10MOhmResistor, Fixture::kShielded, 1, {3, 1}, false,
       {connect10, wrong10}, {"", ""}, Fixture::kShielded},
      {"0.5 GOhm after a reminder", &Q9TestProbe::Request500MOhmResistor, Fixture::k10MOhm, 1, {3, 3}, true,
       {connect500, wrong500}, {"", ""}, Fixture::k500MOhm},
      {"shield after a reminder", [] { return Q9TestProbe::RequestRemoveAndShield(false, false); },
       Fixture::k10MOhm, 1, {3, 3}, true, {shield, connected}, {"", ""}, Fixture::kShielded},
      {"shield refused", [] { return Q9TestProbe::RequestRemoveAndShield(false, false); }, Fixture::k10MOhm, 0, {1},
       false, {shield}, {""}, Fixture::k10MOhm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe().fixture = c.start;
    Alert::ClearQuestions();
    gOperator = ProbeOperator::Operator{};
    gOperator.sloppy = c.sloppy;
    Alert::QueueAnswers(c.answers);
    EXPECT_EQ(c.request(), c.result);
    std::vector<std::string> asked, middle;
    for (const Alert::Question& q : Alert::Questions()) {
      asked.push_back(q.text);
      middle.push_back(q.buttons[1]);
      EXPECT_EQ(q.buttons[0], "Abort");
      EXPECT_EQ(q.buttons[2], "Continue");
      EXPECT_EQ(q.defaultAnswer, 3);
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(middle, c.middleButtons);
    EXPECT_EQ(Probe().fixture, c.end);
  }
}

TEST_F(Q9ProbeTest, RequestTextsNameTheBoardAndProbe) {
  struct Case {
    bool multiBoard;
    int32_t selectors;
    uint8_t board, position;
    Q9Types::Q9AmplKind kind;
    const char* text;
  };
  const Case cases[] = {
      {false, 0, 0, 0, Q9Types::kModel10Plus, "Please connect the Doven10 Model Circuit"},
      {true, 0, 1, 0, Q9Types::kModel9, "Please connect the Doven9 Model Circuit (2. amplifier)"},
      {false, 4, 0, 3, Q9Types::kModel10, "Please connect the Doven10 Model Circuit (3. probe)"},
      {true, 4, 1, 3, Q9Types::kModel9, "Please connect the Doven9 Model Circuit (2. amplifier, 3. probe)"},
  };
  const bool multi = Q9Base::IsQor9N;
  const int32_t selectors = Q9Base::MaxSelectors;
  const uint8_t active = Q9Base::ActiveBoard;
  const Q9Types::Q9AmplKind kind = Q9Base::AmplKind;
  const uint8_t position = Q9Types::State.Selector;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Q9Base::IsQor9N = c.multiBoard;
    Q9Base::MaxSelectors = c.selectors;
    Q9Base::ActiveBoard = c.board;
    Q9Base::AmplKind = c.kind;
    Q9Types::State.Selector = c.position;
    char text[256] = "Please connect the ";
    Q9TestProbe::Append_Doven9_Name(text);
    Strings::Concat(text, " Model Circuit");
    Q9TestProbe::AppendID(text);
    EXPECT_STREQ(text, c.text);
  }
  Q9Base::IsQor9N = multi;
  Q9Base::MaxSelectors = selectors;
  Q9Base::ActiveBoard = active;
  Q9Base::AmplKind = kind;
  Q9Types::State.Selector = position;
}

// The whole probe test on the board model: healthy probes pass the shipped
// limits; each broken part fails the entries it belongs to and no others.
TEST_F(Q9ProbeTest, HealthyProbesPassAndBrokenPartsFailOnlyTheirEntries) {
  struct Case {
    const char* name;
    void (*breakIt)(ProbeSim::Probe&);
    std::vector<std::string> failing;
  };
  std::vector<std::string> openFails = {"test1pF_0.gain", "test1pF_1.gain", "test1pF_2.gain", "test10pF_2.gain"};
  for (int32_t i = 0; i < 12; ++i) openFails.push_back("noise" + std::to_string(i));
  const std::vector<Case> cases = {
      {"healthy", [](ProbeSim::Probe&) {}, {}},
      {"medium-range feedback resistor 10 % high", [](ProbeSim::Probe& p) { p.rangeGain[1] *= 1.1; },
       {"test1pF_1.gain", "test10pF_1.gain"}},
      {"high-range offset 10 mV", [](ProbeSim::Probe& p) { p.offset[2] += 0.010; }, {"offset2"}},
      {"three times the noise in the medium range", [](ProbeSim::Probe& p) { p.excessNoise[1] = 3; },
       {"noise4", "noise5", "noise6", "noise7"}},
      // the leak shows against the stimulus and, in the high range, against
      // the Vp offset
      {"leaky input", [](ProbeSim::Probe& p) { p.leakConductance = 1e-10; }, {"cmr.gain", "offset2", "probeOut2"}},
      // the high range's "10 pF" is its 1 pF, and the noise is referred to
      // the input through the 1 pF path
      {"open 1 pF test capacitor", [](ProbeSim::Probe& p) { p.testCapOpen[0] = true; }, openFails},
  };
  for (uint32_t seed : {1u, 7u}) {
    for (const Case& c : cases) {
      if (std::string(c.name) != "healthy" && seed != 7) continue;
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      BoardSim::Of(0, 0) = BoardSim::Healthy(seed);
      c.breakIt(Probe());
      Q9Protocol::Q9TestResults r;
      ShippedLimits(r);
      Protocol::TestErrors = 0;
      Alert::ClearQuestions();
      EXPECT_TRUE(Q9TestProbe::All(r, false, true, true, false));
      EXPECT_FALSE(r.model7Probe);
      const std::vector<Entry> entries = ProbeEntries(r, 0);
      const std::vector<std::string> failing = Failing(entries);
      EXPECT_EQ(failing, c.failing);
      EXPECT_EQ(Protocol::TestErrors, static_cast<int32_t>(c.failing.size()));
      // the operator was asked for the resistor, then to shield the probe
      ASSERT_EQ(Alert::Questions().size(), 2u);
      EXPECT_NE(Alert::Questions()[0].text.find("10 MOhm position"), std::string::npos);
      EXPECT_EQ(Alert::Questions()[1].text.rfind("Please remove anything", 0), 0u);
    }
  }
}

}  // namespace
