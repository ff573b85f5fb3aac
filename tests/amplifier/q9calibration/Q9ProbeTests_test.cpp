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

VrlSim_Advance_t gProbeAdvance = nullptr;
ProbeOperator::Operator gOperator;

class Q9ProbeTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    Q9TestProbe::ModuleInit();
    sim.SetVirtualClock(1, 1e-3);
    gProbeAdvance = sim.Advance;
    gOperator = ProbeOperator::Operator{};
    KdrlBoards::SetWaitHandler([](double seconds) {
      gOperator.Act();
      gProbeAdvance(seconds);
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
      // (the common-mode step is taken on the medium range's resistor)
      {"three times the noise in the medium range", [](ProbeSim::Probe& p) { p.excessNoise[1] = 3; },
       {"cmr.noise", "noise4", "noise5", "noise6", "noise7"}},
      // ten times 4kT/R: the bands where it exceeds the input stage's noise
      // across the input capacitance (at about 1 and 3 kHz)
      {"high-range feedback resistor ten times as noisy", [](ProbeSim::Probe& p) { p.resistorNoise[2] = 10; },
       {"noise8", "noise9"}},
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
      // the noise of the probe's parts, which the noise limits follow
      Probe().physicalNoise = true;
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

// A model-7 probe reads far off at 10 MOhm: the flag is set, the Vp offset
// zeroed, and the low range left out; asked for a model-9 probe the test
// says so and, on Continue, goes on but fails.
TEST_F(Q9ProbeTest, Model7ProbeSkipsTheLowRange) {
  struct Case {
    bool qor7Probe;
    std::vector<int32_t> answers;  // the buttons after the operator's Continue to the resistor request
    bool result;
    const char* gainWrong;  // the question after the input check ("" none)
  };
  const Case cases[] = {{true, {3, 3}, true, ""}, {false, {3, 3, 3}, false, "QOR-Probe gain wrong:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qor7Probe);
    BoardSim::Of(0, 0) = BoardSim::Healthy(7);
    Probe() = ProbeSim::Model7Probe(7);
    Q9Protocol::Q9TestResults r;
    ShippedLimits(r);
    r.probeOffsets[0].value = 99;
    r.test1pF[0].gain.value = 99;
    for (int32_t i = 0; i < 4; ++i) r.probeNoise[i].value = 99;
    Alert::ClearQuestions();
    Alert::QueueAnswers(c.answers);
    NotebookCapture::ClearLines();
    EXPECT_EQ(Q9TestProbe::All(r, c.qor7Probe, true, true, false), c.result);
    EXPECT_TRUE(r.model7Probe);
    // measured after the Vp offset was zeroed: unzeroed, the 0.3 V square
    // wave would clip at the mux and read about 39
    EXPECT_NEAR(r.input10M.gain.value, 45, 2);
    EXPECT_EQ(r.probeOffsets[0].value, 99);
    // the medium and high offsets are the probe's own (its input offset and
    // the leak's current at it through the range's resistor; the board's
    // monitor path adds a few mV), not taken against the low-range value an
    // earlier probe left in the record
    for (int32_t range = 1; range < 3; ++range) {
      const ProbeSim::Probe& p = Probe();
      const double own = 1000 * p.offset[range] * (1 + p.rangeGain[range] * p.leakConductance);
      EXPECT_NEAR(r.probeOffsets[range].value, own, 3.0) << range;
    }
    EXPECT_EQ(r.test1pF[0].gain.value, 99);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(r.probeNoise[i].value, 99) << i;
    for (int32_t i = 4; i < 12; ++i) EXPECT_GT(r.probeNoise[i].value, 0) << i;
    bool asked = false;
    for (const Alert::Question& q : Alert::Questions()) asked |= q.text == c.gainWrong;
    EXPECT_EQ(asked, c.gainWrong[0] != 0);
    for (const NotebookCapture::Line& line : NotebookCapture::Lines())
    {
      EXPECT_EQ(line.text.find("Reference gain is off"), std::string::npos) << line.text;
      EXPECT_EQ(line.text.find("Error in VpOffset adjustment"), std::string::npos) << line.text;
    }
  }
}

// Without the resistor request the input check measures at once (the
// resistor is already on); only the shield request follows.
TEST_F(Q9ProbeTest, NoResistorRequestWhenTheCallerAskedForIt) {
  Probe().fixture = ProbeSim::Fixture::k10MOhm;
  Q9Protocol::Q9TestResults r;
  ShippedLimits(r);
  EXPECT_TRUE(Q9TestProbe::All(r, false, true, false, false));
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Please remove anything from the probe and shield the probe input:");
  EXPECT_NEAR(r.input10M.gain.value, 0.5, 0.02);
}

// A noise density's mean over a band's bins (97.65625 Hz apart, first and
// last included), referred to the input by `scale` (A^2/Hz).
template <typename Density>
double BandMeanReferred(Density density, const int32_t (&band)[2], double scale) {
  double sum = 0;
  for (int32_t k = band[0]; k <= band[1]; ++k) sum += density(k * 97.65625);
  return sum * scale * scale / (band[1] - band[0] + 1);
}

// The probe with its parts' noise (the feedback resistor's 4kT/R and the
// input stage's voltage noise across its input capacitance): the four
// bands of each range read that density, referred to the input through
// the 1 pF path, on a board with installed truth too (whose probe
// currents, the test capacitors' among them, pass the HF stage: the
// transfer the test divides out has filter 1 and the output filter in it
// as the noise has), and lie within the shipped limits.
TEST_F(Q9ProbeTest, NoiseBandsReadTheProbesPartsNoise) {
  const int32_t bins[4][2] = {{9, 11}, {26, 35}, {84, 125}, {249, 366}};
  // each band's tolerance from its statistics: 50 records of 3, 10, 42 and
  // 118 bins (Hann-windowed) scatter by about 11, 6, 3 and 2 %; a noise
  // current drawn too coarsely for the input stage's rising noise (which
  // reaches its 250 kHz poles) folds that noise into the bands, 20 % more
  // where it rules (the high range's upper bands)
  const double tolerance[4] = {0.25, 0.15, 0.1, 0.1};
  for (const bool truthInstalled : {false, true}) {
    SCOPED_TRACE(truthInstalled ? "installed truth" : "plain board");
    if (truthInstalled) BoardTruth::Apply(0, 0, BoardTruth::Nominal());
    Q9Set::InitHardware();
    Q9Panel::SetTestDacPath(4);
    Q9Panel::SetMode(Q9Types::kTestMode);
    Probe().physicalNoise = true;
    const ProbeSim::Probe& p = Probe();
    for (int32_t range = 0; range < 3; ++range) {
      SCOPED_TRACE(range);
      Q9Protocol::Q9TestResults r;
      ShippedLimits(r);
      Q9TestProbe::MeasureNoise(range, 1e-10, false, r);
      const BoardSim::CapPath& cap = BoardSim::Of(0, 0).cap;
      const double scale = 1e-10 / (cap.cInj1pF * cap.testRamp);
      for (int32_t band = 0; band < 4; ++band) {
        const double truth = BandMeanReferred(
            [&](double f) { return ProbeSim::PhysicalDensity(p, range, f); }, bins[band], scale);
        const TestValueRecord& read = r.probeNoise[4 * range + band];
        EXPECT_NEAR(read.value / truth, 1.0, tolerance[band]) << band;
        EXPECT_GE(read.value, read.min) << band;
        EXPECT_LE(read.value, read.max) << band;
      }
    }
  }
}

// The spectrum referred to the input follows the probe's own density in
// each band: the measured gain of the path divides out, the reference gain
// (the 1 pF test current) sets the scale.
TEST_F(Q9ProbeTest, NoiseBandsFollowTheProbesDensity) {
  Q9Set::InitHardware();
  Q9Panel::SetTestDacPath(4);
  Q9Panel::SetMode(Q9Types::kTestMode);
  const ProbeSim::Probe& p = Probe();
  const int32_t bins[4][2] = {{9, 11}, {26, 35}, {84, 125}, {249, 366}};
  for (int32_t range = 0; range < 3; ++range) {
    SCOPED_TRACE(range);
    Q9Protocol::Q9TestResults r;
    ShippedLimits(r);
    NotebookCapture::ClearLines();
    Q9TestProbe::MeasureNoise(range, 1e-10, false, r);
    const BoardSim::CapPath& cap = BoardSim::Of(0, 0).cap;
    const double scale = 1e-10 / (cap.cInj1pF * cap.testRamp);
    for (int32_t band = 0; band < 4; ++band) {
      const double truth = BandMeanReferred(
          [&](double f) { return ProbeSim::NoiseDensity(p, range, f, 1e-5); }, bins[band], scale);
      EXPECT_NEAR(r.probeNoise[4 * range + band].value / truth, 1.0, 0.25) << band;
    }
    // all four halvings of the trim: gain 640, trim DAC 256
    EXPECT_EQ(AmplSim::Registers(0, 0)[19], 256);
    bool gain640 = false;
    for (const NotebookCapture::Line& line : NotebookCapture::Lines()) gain640 |= line.text.find("640") != std::string::npos;
    EXPECT_TRUE(gain640);
  }
  // a record already beyond 2000 units of its mean keeps the trim and the
  // gain 40 through all five passes
  Probe().excessNoise[2] = 1e5;
  Q9Protocol::Q9TestResults r;
  NotebookCapture::ClearLines();
  Q9TestProbe::MeasureNoise(2, 1e-10, false, r);
  EXPECT_EQ(AmplSim::Registers(0, 0)[19], 4095);
  for (const NotebookCapture::Line& line : NotebookCapture::Lines()) {
    if (line.text.find("gain =") == std::string::npos) continue;
    EXPECT_NE(line.text.find("gain =      40Go"), std::string::npos) << line.text;
  }
}

// A refused request ends the probe test at once, marked aborted, with
// nothing measured.
TEST_F(Q9ProbeTest, RefusedRequestsAbort) {
  struct Case {
    const char* name;
    std::vector<int32_t> answers;
    size_t questions;
  };
  const Case cases[] = {{"resistor refused", {1}, 1}, {"shield refused", {3, 1}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBase::Aborted = false;
    Alert::ClearQuestions();
    Alert::QueueAnswers(c.answers);
    Q9Protocol::Q9TestResults r;
    ShippedLimits(r);
    r.cmr.gain.value = 99;
    EXPECT_FALSE(Q9TestProbe::All(r, false, true, true, false));
    EXPECT_TRUE(TestBase::Aborted);
    EXPECT_EQ(Alert::Questions().size(), c.questions);
    EXPECT_EQ(r.cmr.gain.value, 99);
  }
  TestBase::Aborted = false;
}

// With nobody to answer (an unattended quit), each request's Continue and
// the input check's "Try again" are given by default: the fixture cannot
// change, so the request or the check ends after one question instead of
// asking again for ever. The operator here never touches the fixture and
// gives up only after five equal questions.
TEST_F(Q9ProbeTest, WithNobodyToAnswerNoRequestIsRepeated) {
  using ProbeSim::Fixture;
  struct Case {
    const char* name;
    Fixture fixture;
    bool (*request)();
  };
  const Case cases[] = {
      {"10 MOhm", Fixture::kShielded, &Q9TestProbe::Request10MOhmResistor},
      {"10 MOhm, Cancel allowed", Fixture::kShielded, [] { return Q9TestProbe::DoRequest10MOhmResistor(true); }},
      {"0.5 GOhm", Fixture::k10MOhm, &Q9TestProbe::Request500MOhmResistor},
      {"shield", Fixture::k10MOhm, [] { return Q9TestProbe::RequestRemoveAndShield(true, true); }},
      // the input check of a model-7 probe taken for a model-9 one
      {"probe gain wrong", Fixture::k10MOhm, [] {
         Probe() = ProbeSim::Model7Probe(7);
         Probe().fixture = Fixture::k10MOhm;
         Q9Protocol::Q9TestResults r;
         ShippedLimits(r);
         return Q9TestProbe::All(r, false, true, false, false);
       }},
  };
  const bool unattended = Alert::Unattended;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSim::Of(0, 0) = BoardSim::Healthy(7);
    Probe().fixture = c.fixture;
    gOperator = ProbeOperator::Operator{};
    gOperator.sloppy = 1000;
    gOperator.patience = 5;
    Alert::ClearQuestions();
    TestBase::Aborted = false;
    Alert::Unattended = true;
    const bool result = c.request();
    Alert::Unattended = unattended;
    EXPECT_FALSE(result);
    EXPECT_EQ(Alert::Questions().size(), 1u);
  }
  TestBase::Aborted = false;
}

TEST(Q9TestProbeBounds, InBoundsJudgesAgainstTheMeanClippedToTheRange) {
  struct Case {
    std::vector<int16_t> samples;
    bool inside;
  };
  const Case cases[] = {
      {{0, 1999, -1999, 0}, true},
      {{0, 0, 0, 0, 0, 0, 0, 2300}, false},  // mean 287: 2300 lies past 2287
      {{-100, 100, 1900, -1900}, true},
      {{7000, 7000, 7000, 8500}, false},  // mean 7375: 8500 lies past the clipped bound 8192
      {{7000, 7000, 7000, 8100}, true},
      {{-7000, -7000, -7000, -8300}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Q9TestProbe::InBounds(c.samples.data(), static_cast<int32_t>(c.samples.size()), 2000), c.inside);
  NoiseDensityReal::CompressedSpectrum s;
  for (int32_t i = 0; i < 64; ++i) s.values[i] = static_cast<float>(i);
  EXPECT_DOUBLE_EQ(Q9TestProbe::AvgSpectrum(s, 9, 2), 9.5);
  EXPECT_DOUBLE_EQ(Q9TestProbe::AvgSpectrum(s, 39, 4), 40.5);
}

}  // namespace
