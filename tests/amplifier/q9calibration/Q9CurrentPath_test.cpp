// The current-monitor, filter-2, integrator and C-fast/C-slow tests against
// the simulated board model and the shipped limits: healthy boards pass, each broken part
// fails the entries it belongs to and no others.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Scale.h"
#include "sim/amplifier/BoardTruth.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/amplifier/q9calibration/Q9ShippedRanges.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

using Protocol::TestValueRecord;
using Protocol::TransferRecord;
using Entry = std::pair<std::string, const TestValueRecord*>;

void Add(std::vector<Entry>& e, const std::string& name, const TransferRecord& t) {
  e.push_back({name + ".gain", &t.gain});
  e.push_back({name + ".offset", &t.offset});
  e.push_back({name + ".noise", &t.noise});
}
void Add(std::vector<Entry>& e, const std::string& name, const Protocol::FQRecord& f) {
  e.push_back({name + ".fo", &f.fo});
  e.push_back({name + ".q", &f.q});
}
void Add(std::vector<Entry>& e, const std::string& name, const Protocol::SpanRecord& s) {
  e.push_back({name + ".max", &s.max});
  e.push_back({name + ".min", &s.min});
  e.push_back({name + ".offset", &s.offset});
  e.push_back({name + ".noise", &s.noise});
}
void Add(std::vector<Entry>& e, const std::string& name, const Protocol::ExponentialRecord& x) {
  e.push_back({name + ".tau", &x.tau});
  e.push_back({name + ".amp", &x.amplitude});
  e.push_back({name + ".base", &x.base});
}

// The probe-offset span with the limits it is judged by: the range file's
// wide limits for max and min when the span reaches -0.6 V and passes +0.6 V.
// Kept until the next call.
const Protocol::SpanRecord& JudgedProbeOffset(const Q9Protocol::Q9TestResults& r) {
  static Protocol::SpanRecord judged;
  judged = r.probeOffsetDac;
  if (judged.min.value <= -0.6 && judged.max.value > 0.6) {
    judged.max.min = r.probeOffsetDacWide.max.min;
    judged.max.max = r.probeOffsetDacWide.max.max;
    judged.min.min = r.probeOffsetDacWide.min.min;
    judged.min.max = r.probeOffsetDacWide.min.max;
  }
  return judged;
}

std::vector<Entry> MonitorEntries(const Q9Protocol::Q9TestResults& r, int32_t lastF1) {
  std::vector<Entry> e;
  e.push_back({"rise.amp", &r.f1Risetime.amplitude});
  e.push_back({"rise.y1", &r.f1Risetime.y1});
  e.push_back({"rise.y2", &r.f1Risetime.y2});
  e.push_back({"rise.y3", &r.f1Risetime.y3});
  for (int32_t f = 0; f <= lastF1; ++f) {
    Add(e, "f1_" + std::to_string(f), r.f1Transfer[f]);
    Add(e, "f1fq" + std::to_string(f), r.f1FQ[f]);
  }
  Add(e, "probeOffset", JudgedProbeOffset(r));
  for (int32_t i = 0; i < 4; ++i) Add(e, "slowTau" + std::to_string(i), r.slowTau[i]);
  for (int32_t i = 0; i < 3; ++i) Add(e, "hfComp" + std::to_string(i), r.hfComp[i]);
  e.push_back({"hfGain", &r.hfGain});
  Add(e, "probeToImon1", r.probeToImon1);
  for (int32_t i = 0; i < 6; ++i) Add(e, "outAmp" + std::to_string(i), r.outputAmp[i]);
  for (int32_t f = 0; f <= lastF1; ++f) Add(e, "outFilter" + std::to_string(f), r.outputAmpFilter[f]);
  for (int32_t i = 0; i < 3; ++i) Add(e, "filter2_" + std::to_string(i), r.filter2[i]);
  Add(e, "clipping", r.clipping);
  return e;
}

std::vector<Entry> Filter2Entries(const Q9Protocol::Q9TestResults& r, bool vmon) {
  std::vector<Entry> e;
  Add(e, "muxSource", r.muxSource);
  if (vmon) Add(e, "vmonFilter", r.vmonFilter);
  for (int32_t i = 0; i < 6; ++i) Add(e, "f2Response" + std::to_string(i), r.f2Response[i]);
  Add(e, "f2Offset", r.f2OffsetDac);
  return e;
}

std::vector<Entry> IntegratorEntries(const Q9Protocol::Q9TestResults& r) {
  std::vector<Entry> e;
  Add(e, "out1pF", r.out1pF);
  Add(e, "out10pF", r.out10pF);
  Add(e, "autoZero", r.autoZero);
  return e;
}

std::vector<Entry> CFastEntries(const Q9Protocol::Q9TestResults& r, bool extended) {
  std::vector<Entry> e;
  auto transfers = [&e](const char* name, const TransferRecord* t, int32_t count) {
    for (int32_t i = 0; i < count; ++i) Add(e, name + std::to_string(i), t[i]);
  };
  auto exponentials = [&e](const char* name, const Protocol::ExponentialRecord* x, int32_t count) {
    for (int32_t i = 0; i < count; ++i) Add(e, name + std::to_string(i), x[i]);
  };
  transfers("cf1_10_", r.cfastAmp1_10pF, 5);
  transfers("cf2_10_", r.cfastAmp2_10pF, 6);
  if (extended) {
    transfers("cf1_100_", r.cfastAmp1_100pF, 5);
    transfers("cf2_100_", r.cfastAmp2_100pF, 6);
  }
  exponentials("cfTau", r.cfastTaus, 6);
  transfers("cslow", r.cslow, 6);
  exponentials("gSeries", r.gSeries, 4);
  Add(e, "rsFactor", r.rsFactor);
  transfers("to1pF_", r.cslowTo1pF, 3);
  transfers("to10pF_", r.cslowTo10pF, 3);
  return e;
}

std::vector<std::string> Failing(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries)
    if (!(e.second->value >= e.second->min && e.second->value <= e.second->max)) out.push_back(e.first);
  return out;
}

VrlSim_Advance_t gPathAdvance = nullptr;

class Q9CurrentPathTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    // waits pass on the virtual clock; the auto-zero chirp's 100 s pass at
    // 10 ms per clock query
    sim.SetVirtualClock(1, 1e-2);
    gPathAdvance = sim.Advance;
    KdrlBoards::SetWaitHandler([](double seconds) { gPathAdvance(seconds); });
    BoardSim::Wiring w = BoardSim::WiringOf();
    w.imonInput = Q9Types::State.ImonAdc;
    BoardSim::Configure(w);
    BoardSim::Attach();
    // a calibrated board: the filter-2 offset DAC at the board's null
    Q9Scale::Scale.Filter2OffsetDac = Q9Scale::Scale.Filter2OffsetDac2 = 128;
    Protocol::DoCompare = true;
    Protocol::TestErrors = 0;
  }
  void TearDown() override {
    TestIO::WriteLn();  // ends the step's last protocol line
    KdrlBoards::SetWaitHandler(nullptr);
    Protocol::DoCompare = false;
    Q9BoardFixture::TearDown();
  }
  static void ShippedLimits(Q9Protocol::Q9TestResults& r) {
    Q9Protocol::Q9MuxTestResults m;
    Q9Protocol::Q9HFCalResults hf;
    Q9ShippedRanges::Limits(m, r, hf);
  }
  static bool NotebookHas(const std::string& text) {
    for (const NotebookCapture::Line& line : NotebookCapture::Lines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
};

// Which steps a case runs.
constexpr int32_t kMonitor = 1, kFilter2 = 2, kIntegrator = 4, kAll = 7;

TEST_F(Q9CurrentPathTest, HealthyBoardsPassAndBrokenPartsFailOnlyTheirEntries) {
  struct Case {
    const char* name;
    int32_t steps;
    void (*breakIt)(BoardSim::Board&);
    std::vector<std::string> failing;
  };
  const std::vector<Case> cases = {
      {"healthy", kAll, [](BoardSim::Board&) {}, {}},
      {"filter-1 setting 3 off its corner", kMonitor, [](BoardSim::Board& b) { b.f1Fo[3] = 21000; }, {"f1fq3.fo"}},
      // setting 0 30 % above its corner: the step 0.533 short one sample
      // after it (0.619 healthy), the 5 us chirp's crossing at 63.0 kHz
      // (66.5 healthy)
      {"filter-1 setting 0 off its corner", kMonitor, [](BoardSim::Board& b) { b.f1Fo[0] *= 1.3; },
       {"rise.y2", "f1fq0.fo"}},
      // the fast network's time constants doubled: 81.5 and 86.2 us read
      // (38.6 and 48.2 healthy), the rising item's amplitude 0.156
      {"fast time constant doubled", kMonitor,
       [](BoardSim::Board& b) {
         for (double& c : b.hf.fastC) c *= 2;
       },
       {"slowTau0.tau", "slowTau1.tau", "slowTau1.amp"}},
      {"probe-offset DAC stuck", kMonitor, [](BoardSim::Board& b) { b.probeOffsetDacStuck = 2048; },
       {"probeOffset.max", "probeOffset.min"}},
      // a span past 0.6 V is judged against the wide limits
      {"probe-offset span 0.7 V", kMonitor, [](BoardSim::Board& b) { b.probeOffsetSpan = 0.7; }, {}},
      {"slow time constant doubled", kMonitor,
       [](BoardSim::Board& b) {
         for (double& c : b.hf.slowC) c *= 2;
       },
       {"slowTau2.tau", "slowTau3.tau"}},
      {"x10 output stage off by 20 %", kMonitor,
       [](BoardSim::Board& b) {
         for (int32_t g = 3; g < 6; ++g) b.outGain[g] *= 0.8;
       },
       {"outAmp3.gain", "outAmp4.gain", "outAmp5.gain"}},
      {"low HF pole", kMonitor, [](BoardSim::Board& b) { b.hfPole = 60000; }, {"hfGain"}},
      {"dead clipping detector", kMonitor, [](BoardSim::Board& b) { b.clipDead = true; },
       {"clipping.max", "clipping.min"}},
      {"filter-2 section 2 off its corner", kFilter2, [](BoardSim::Board& b) { b.f2Section2Off = 0.7; },
       {"f2Response1.fo", "f2Response2.fo", "f2Response4.fo", "f2Response5.fo"}},
      {"open 1 pF test capacitor", kIntegrator, [](BoardSim::Board& b) { b.test1pFOpen = true; }, {"out1pF.gain"}},
      // its Q is scaled by the gain at the lowest frequency, which the corner moves
      {"auto-zero loop off its corner", kIntegrator, [](BoardSim::Board& b) { b.autoZeroFo = 0.3; },
       {"autoZero.fo", "autoZero.q"}},
      // (3 mV rms: every noise entry whose limit lies below it)
      {"excess noise", kAll, [](BoardSim::Board& b) { b.noise = 0.003; }, {"*.noise"}},
  };
  // healthy boards of three seeds; each broken part on one of them
  for (uint32_t seed : {1u, 7u, 13u}) {
    for (const Case& c : cases) {
      if (std::string(c.name) != "healthy" && seed != 7) continue;
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      BoardSim::Board& b = BoardSim::Of(0, 0);
      b = BoardSim::Healthy(seed);
      c.breakIt(b);
      Q9Base::HardwareVersion = 1 | 0x4000;
      Q9Protocol::Q9TestResults r;
      ShippedLimits(r);
      Protocol::TestErrors = 0;
      std::vector<Entry> entries;
      if ((c.steps & kMonitor) != 0) {
        EXPECT_TRUE(Q9Tester::CurrentMonitor(r));
        entries = MonitorEntries(r, 3);
      }
      if ((c.steps & kFilter2) != 0) {
        EXPECT_TRUE(Q9Tester::Filter2(r));
        for (const Entry& e : Filter2Entries(r, true)) entries.push_back(e);
      }
      if ((c.steps & kIntegrator) != 0) {
        EXPECT_TRUE(Q9Tester::Integrator(r));
        for (const Entry& e : IntegratorEntries(r)) entries.push_back(e);
      }
      std::vector<std::string> want = c.failing;
      if (want == std::vector<std::string>{"*.noise"}) {
        want.clear();
        for (const Entry& e : entries)
          if (e.first.ends_with(".noise") && e.first != "clipping.noise" && e.second->max < 0.003)
            want.push_back(e.first);
      }
      std::vector<std::string> failing = Failing(entries);
      EXPECT_EQ(failing, want);
      // one error per value written out of its limits
      EXPECT_EQ(Protocol::TestErrors, static_cast<int32_t>(want.size()));
    }
  }
}

// A span judged by the wide limits does not widen the limits of the next
// run on the same results: a board whose span reaches +0.7 V but only -0.5 V
// fails its max against the normal limits, and its min passes them.
TEST_F(Q9CurrentPathTest, AWideProbeOffsetSpanLeavesTheNextRunItsOwnLimits) {
  Q9Base::HardwareVersion = 1 | 0x4000;
  Q9Protocol::Q9TestResults r;
  ShippedLimits(r);
  const Protocol::SpanRecord normal = r.probeOffsetDac;
  BoardSim::Board& b = BoardSim::Of(0, 0);
  b = BoardSim::Healthy(7);
  b.probeOffsetSpan = 0.7;
  Protocol::TestErrors = 0;
  EXPECT_TRUE(Q9Tester::CurrentMonitor(r));
  EXPECT_EQ(Protocol::TestErrors, 0);
  // the next board: 0.6 V per half span around code 1707, so +0.70 V at
  // 4095, -0.50 V at 0 and +0.10 V at 2048
  b = BoardSim::Healthy(7);
  b.probeOffsetSpan = 0.6;
  b.probeOffsetZero = 1707;
  EXPECT_TRUE(Q9Tester::CurrentMonitor(r));
  EXPECT_NEAR(r.probeOffsetDac.max.value, 0.70, 0.02);
  EXPECT_NEAR(r.probeOffsetDac.min.value, -0.50, 0.02);
  EXPECT_EQ(r.probeOffsetDac.max.min, normal.max.min);
  EXPECT_EQ(r.probeOffsetDac.max.max, normal.max.max);
  EXPECT_EQ(r.probeOffsetDac.min.min, normal.min.min);
  EXPECT_EQ(r.probeOffsetDac.min.max, normal.min.max);
  std::vector<Entry> span;
  Add(span, "probeOffset", r.probeOffsetDac);
  EXPECT_EQ(Failing(span), (std::vector<std::string>{"probeOffset.max", "probeOffset.offset"}));
}

// The board the calibration runs on (its true constants installed) is the
// board the self-test sees: channel 14 carries the output amplifier there
// too, so its probe-to-monitor and output-amplifier entries pass, and the
// probe-offset DAC still zeroes channel 14 at the code of no offset.
TEST_F(Q9CurrentPathTest, TheCalibratedBoardsOutputAmplifierPassesOnChannel14) {
  BoardSim::Board& b = BoardSim::Of(0, 0);
  b = BoardSim::Healthy(7);
  BoardTruth::Apply(0, 0, BoardTruth::Nominal());
  Q9Base::HardwareVersion = 1 | 0x4000;
  Q9Protocol::Q9TestResults r;
  ShippedLimits(r);
  EXPECT_TRUE(Q9Tester::CurrentMonitor(r));
  std::vector<Entry> entries;
  Add(entries, "probeToImon1", r.probeToImon1);
  for (int32_t i = 0; i < 6; ++i) Add(entries, "outAmp" + std::to_string(i), r.outputAmp[i]);
  EXPECT_EQ(Failing(entries), std::vector<std::string>{});
  EXPECT_NEAR(r.probeToImon1.gain.value, 1.0, 0.03);
  EXPECT_NEAR(r.outputAmp[5].gain.value, -40.0, 1.2);
}

// A failed mux check ends each step after the check's message, before any
// item; the board kind decides the "VmonFilter" item and the filter-2 kind.
TEST_F(Q9CurrentPathTest, MuxCheckAndBoardKind) {
  struct Step {
    const char* firstKey;
    bool (*run)(Q9Protocol::Q9TestResults&);
  };
  const Step steps[] = {{"Filter1 Response", &Q9Tester::CurrentMonitor},
                        {"Mux Source", &Q9Tester::Filter2},
                        {"Out 1 pF", &Q9Tester::Integrator}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.firstKey);
    BoardSim::Board& b = BoardSim::Of(0, 0);
    b = BoardSim::Healthy(3);
    b.deadMuxChannel = 13;
    NotebookCapture::ClearLines();
    Q9Protocol::Q9TestResults r;
    EXPECT_FALSE(step.run(r));
    EXPECT_TRUE(NotebookHas("StimDac to Mux: Gain should be 1.0; is "));
    EXPECT_FALSE(NotebookHas(step.firstKey));
  }

  struct Kind {
    const char* name;
    int32_t options;
    double highQ;
    int32_t filter2Kind;
    const char* text;
    bool vmon;
  };
  const Kind kinds[] = {
      {"newer circuit, extended stimulus range", 1 | 0x4000, 1.3, 2, "Is new F2 filter: ", true},
      {"older circuit", 1, 0.8, 1, "Is original F2 filter: ", false},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    Q9Base::HardwareVersion = k.options;
    BoardSim::Board& b = BoardSim::Of(0, 0);
    b = BoardSim::Healthy(5);
    b.f2QHigh = k.highQ;
    NotebookCapture::ClearLines();
    Q9Protocol::Q9TestResults r;
    EXPECT_TRUE(Q9Tester::Filter2(r));
    EXPECT_EQ(Q9Scale::Scale.Filter2Kind, k.filter2Kind);
    EXPECT_TRUE(NotebookHas(k.text));
    EXPECT_EQ(NotebookHas("VmonFilter"), k.vmon);
    EXPECT_NEAR(r.f2Response[2].q.value, k.highQ, 0.05 * k.highQ);
    double q = 0;
    EXPECT_EQ(Q9Tester::IsF2Orig(q), k.highQ < 1);
    EXPECT_NEAR(q, k.highQ, 0.05 * k.highQ);
  }
}

// The C-fast and C-slow test on boards with the extended C-fast range:
// healthy boards pass, each broken part fails only its entries.
TEST_F(Q9CurrentPathTest, CFastAndSlowHealthyAndBrokenParts) {
  struct Case {
    const char* name;
    void (*breakIt)(BoardSim::CapPath&);
    std::vector<std::string> failing;
  };
  const std::vector<Case> cases = {
      {"healthy", [](BoardSim::CapPath&) {}, {}},
      // the lowest amplitude-2 range switch, in both capacitor ranges
      {"amplitude-2 range switch stuck open",
       [](BoardSim::CapPath& p) {
         p.stuckSwitchRegister = 37;
         p.stuckSwitchMask = 1;
       },
       {"cf2_10_2.gain", "cf2_100_2.gain"}},
      // the slower step also leaves less of the step's amplitude in the window
      {"C-fast tau step 3 doubled", [](BoardSim::CapPath& p) { p.cfTauSteps[3] *= 2; },
       {"cfTau5.tau", "cfTau5.amp", "cfTau5.base"}},
      {"C-slow DAC at 80 %", [](BoardSim::CapPath& p) { p.csDac *= 0.8; }, {"cslow0.gain"}},
      {"C-slow range switch 4 stuck open",
       [](BoardSim::CapPath& p) {
         p.stuckSwitchRegister = 35;
         p.stuckSwitchMask = 1;
       },
       {"cslow5.gain"}},
      {"G-series range 2 off by 50 %", [](BoardSim::CapPath& p) { p.gsTau[2] *= 1.5; }, {"gSeries2.tau"}},
      // a weaker fraction leaves 0.62 of the time constant at code 85 where
      // a healthy one leaves 0.51
      {"Rs fraction off by 30 %", [](BoardSim::CapPath& p) { p.rsFracFull *= 1.3; }, {"rsFactor.tau"}},
      {"open 10 pF injection capacitor", [](BoardSim::CapPath& p) { p.inj10pF[2] = 0; }, {"to10pF_1.gain"}},
  };
  for (uint32_t seed : {1u, 7u, 13u}) {
    for (const Case& c : cases) {
      if (std::string(c.name) != "healthy" && seed != 7) continue;
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      BoardSim::Board& b = NominalBoard(seed);
      c.breakIt(b.cap);
      Q9Base::HardwareVersion = 1 | 0x1000 | 0x4000;
      Q9Protocol::Q9TestResults r;
      ShippedLimits(r);
      Protocol::TestErrors = 0;
      NotebookCapture::ClearLines();
      EXPECT_TRUE(Q9Tester::CFastAndSlow(r));
      EXPECT_TRUE(NotebookHas("CFastAmp2_100pF"));
      std::vector<std::string> failing = Failing(CFastEntries(r, true));
      EXPECT_EQ(failing, c.failing);
      EXPECT_EQ(Protocol::TestErrors, static_cast<int32_t>(c.failing.size()));
    }
  }
}

// Without the extended range the 100 pF groups are neither measured nor
// written and keep what they held; a failed mux check ends the test before
// its first item; excess noise fails every noise entry and nothing else.
TEST_F(Q9CurrentPathTest, CFastAndSlowBoardKindMuxCheckAndNoise) {
  BoardSim::Board& b = NominalBoard(5);
  Q9Base::HardwareVersion = 1 | 0x4000;
  Q9Protocol::Q9TestResults r;
  ShippedLimits(r);
  for (TransferRecord& t : r.cfastAmp1_100pF) t.gain.value = 123;
  for (TransferRecord& t : r.cfastAmp2_100pF) t.gain.value = 123;
  Protocol::TestErrors = 0;
  NotebookCapture::ClearLines();
  EXPECT_TRUE(Q9Tester::CFastAndSlow(r));
  EXPECT_TRUE(NotebookHas("CFastAmp2_10pF"));
  EXPECT_FALSE(NotebookHas("_100pF"));
  for (const TransferRecord& t : r.cfastAmp1_100pF) EXPECT_EQ(t.gain.value, 123);
  for (const TransferRecord& t : r.cfastAmp2_100pF) EXPECT_EQ(t.gain.value, 123);
  EXPECT_EQ(Failing(CFastEntries(r, false)), std::vector<std::string>{});
  EXPECT_EQ(Protocol::TestErrors, 0);

  b.deadMuxChannel = 13;
  NotebookCapture::ClearLines();
  EXPECT_FALSE(Q9Tester::CFastAndSlow(r));
  EXPECT_TRUE(NotebookHas("StimDac to Mux: Gain should be 1.0; is "));
  EXPECT_FALSE(NotebookHas("CFastAmp1_10pF"));

  NominalBoard(5);
  b.noise = 0.003;
  r = Q9Protocol::Q9TestResults{};
  ShippedLimits(r);
  EXPECT_TRUE(Q9Tester::CFastAndSlow(r));
  std::vector<std::string> want;
  for (const Entry& e : CFastEntries(r, false))
    if (e.first.ends_with(".noise")) want.push_back(e.first);
  EXPECT_EQ(Failing(CFastEntries(r, false)), want);
}

}  // namespace
