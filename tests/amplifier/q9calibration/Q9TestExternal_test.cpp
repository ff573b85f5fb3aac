// The connection test against the board model with its BNC loops.
#include <string>
#include <vector>

#include "amplifier/q9calibration/Q9TestExternal.h"
#include "amplifier/q9calibration/TestIO.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Q9Scale.h"
#include "sim/amplifier/AmplSim.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/amplifier/q9calibration/Q9ShippedRanges.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

VrlSim_Advance_t gExternalAdvance = nullptr;

class Q9TestExternalTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    Q9TestExternal::ModuleInit();
    gExternalAdvance = sim.Advance;
    KdrlBoards::SetWaitHandler([](double seconds) { gExternalAdvance(seconds); });
    Q9Base::AmplKind = Q9Types::kModel10Plus;
    Plug(true);
  }
  void TearDown() override {
    TestIO::WriteLn();
    KdrlBoards::SetWaitHandler(nullptr);
    Protocol::DoCompare = false;
    Q9BoardFixture::TearDown();
  }
  // The single-board unit's loops: DAC 0 and 1 on the test and stimulus
  // inputs, V-mon, I-mon1 and I-mon2 on ADCs 0, 1, 2, DAC 0 on the CC input.
  static bool NotebookHas(const std::string& text) {
    for (const NotebookCapture::Line& line : NotebookCapture::Lines())
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
  static void Plug(bool all) {
    BoardSim::Wiring w = BoardSim::WiringOf();
    w.imonInput = Q9Types::State.ImonAdc;
    w.testInputLoop = all ? 0 : -1;
    w.stimInputLoop = 1;
    w.vmonLoop = 0;
    w.imon1Loop = 1;
    w.imon2Loop = 2;
    w.extCCLoop = 0;
    BoardSim::Configure(w);
    BoardSim::Attach();
  }
};

// The connection lines of a single-board unit: a healthy board passes, a
// missing BNC loop fails only its own line, a failed mux check measures
// nothing.
TEST_F(Q9TestExternalTest, MissingLoopFailsOnlyItsLine) {
  struct Case {
    const char* name;
    void (*unplug)(BoardSim::Wiring&);
    std::vector<std::string> failing;
  };
  const std::vector<Case> cases = {
      {"all loops", [](BoardSim::Wiring&) {}, {}},
      {"test input loop missing", [](BoardSim::Wiring& w) { w.testInputLoop = -1; }, {"Dac-0 to Test Input"}},
      {"stimulus input loop missing", [](BoardSim::Wiring& w) { w.stimInputLoop = -1; }, {"Dac-1 to Stim Input"}},
      {"V-mon loop missing", [](BoardSim::Wiring& w) { w.vmonLoop = -1; }, {"VMon to Adc-0"}},
      {"I-mon1 loop missing", [](BoardSim::Wiring& w) { w.imon1Loop = -1; }, {"IMon1 to Adc-1"}},
      {"I-mon2 loop missing", [](BoardSim::Wiring& w) { w.imon2Loop = -1; }, {"IMon2 to Adc-2"}},
      {"CC stimulus loop missing", [](BoardSim::Wiring& w) { w.extCCLoop = -1; }, {"ExtCCStim"}},
  };
  const char* names[9] = {"Dac-0 to Test Input", "Dac-1 to Stim Input", "ExtCCStim",
                          "VMon to Adc-0",       "IMon1 to Adc-1",      "IMon2 to Adc-2",
                          "VMon to VMonAdc",     "VMon x100",           "IMon2 to IMonAdc"};
  for (uint32_t seed : {1u, 7u, 13u}) {
    for (const Case& c : cases) {
      if (!c.failing.empty() && seed != 7) continue;
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      BoardSim::Of(0, 0) = BoardSim::Healthy(seed);
      Plug(true);
      BoardSim::Wiring w = BoardSim::WiringOf();
      c.unplug(w);
      BoardSim::Configure(w);
      Q9Protocol::Q9TestResults r;
      Q9Protocol::Q9MuxTestResults m;
      Q9Protocol::Q9HFCalResults hf;
      Q9ShippedRanges::Limits(m, r, hf);
      Q9Protocol::FillInfo(r);
      NotebookCapture::ClearLines();
      Protocol::DoCompare = true;
      Protocol::TestErrors = 0;
      EXPECT_TRUE(Q9TestExternal::External(r));
      std::vector<std::string> failing;
      for (int32_t i = 0; i < 9; ++i) {
        const Protocol::TransferRecord& t = r.external[i];
        for (const Protocol::TestValueRecord* v : {&t.gain, &t.offset, &t.noise})
          if (v->value < v->min || v->value > v->max) {
            failing.push_back(names[i]);
            break;
          }
      }
      EXPECT_EQ(failing, c.failing);
      EXPECT_EQ(Protocol::TestErrors, static_cast<int32_t>(c.failing.size()));
      for (int32_t i = 0; i < 6; ++i) EXPECT_TRUE(NotebookHas(names[i])) << names[i];
    }
  }
  // a dead mux channel 13: the mux check's message and no connection line;
  // the connections were not tested, which counts as a failed connection
  // (the full test judges them by the error count)
  BoardSim::Of(0, 0).deadMuxChannel = 13;
  NotebookCapture::ClearLines();
  Protocol::TestErrors = 0;
  Q9Protocol::Q9TestResults r;
  EXPECT_FALSE(Q9TestExternal::External(r));
  EXPECT_TRUE(NotebookHas("StimDac to Mux: Gain should be 1.0; is "));
  EXPECT_FALSE(NotebookHas("to Test Input"));
  EXPECT_EQ(Protocol::TestErrors, 1);
}

// A four-board unit's fourth board: its I-mon ADC is the mux ADC (7),
// shared through the mux-ADC switch (register 45 bit 2 set: the ADC reads
// the board's own line). I-mon1 is read through the mux, I-mon2 with the
// switch on the board's line; with the mux on ADC 7 for I-mon2 as well, the
// "IMon2 to Adc-7" line would measure I-mon1 a second time.
AmplSim::MuxModel gRoutedMux = nullptr;
int32_t gReadsOffMux = 0;
bool CountReadsOffMux(int32_t rack, int32_t board, const uint16_t* r, double time, double& volts) {
  if ((r[45] & 4) != 0) ++gReadsOffMux;
  return gRoutedMux(rack, board, r, time, volts);
}

TEST_F(Q9TestExternalTest, FourthBoardReadsIMon2OffTheMux) {
  Q9Types::Q9StateRecord& s = Q9Types::State;
  Q9Base::IsQor9N = Q9Base::QuadroRack1 = true;
  Q9Base::FirstRackBoards = Q9Base::Q9Boards = 4;
  s.Board = 3;
  Q9Panel::FillAdcAndDac(s);
  s.MuxRouting = Q9Panel::IsQuadro();  // as selecting the board sets it
  s.MuxAdcSource = 1;  // loading the state leaves the mux on the mux ADC
  ASSERT_EQ(s.ImonAdc, 7);
  ASSERT_EQ(s.MuxAdc, 7);
  gRoutedMux = AmplSim::InstalledModels().mux;
  ASSERT_NE(gRoutedMux, nullptr);
  AmplSim::SetMuxModel(&CountReadsOffMux);
  gReadsOffMux = 0;
  Q9Protocol::Q9TestResults r;
  Q9Protocol::FillInfo(r);  // four active boards: a multi-board unit
  NotebookCapture::ClearLines();
  Q9TestExternal::External(r);
  AmplSim::SetMuxModel(gRoutedMux);
  Q9Base::IsQor9N = Q9Base::QuadroRack1 = false;
  Q9Base::FirstRackBoards = Q9Base::Q9Boards = 1;
  s.Board = 0;
  s.MuxRouting = false;
  EXPECT_TRUE(NotebookHas("IMon1 to Adc-7"));
  EXPECT_TRUE(NotebookHas("IMon2 to Adc-7"));
  // the offset and noise (512 samples) and the gain of I-mon2 off the mux
  EXPECT_GE(gReadsOffMux, 512);
}

// The channel table: single board, model 9 boards, other kinds with fewer
// than four boards, four boards, and rows the table does not cover.
TEST_F(Q9TestExternalTest, ChannelTable) {
  using C = Q9TestExternal::Channels;
  struct Case {
    Q9Types::Q9AmplKind kind;
    int32_t boards, index;
    bool multi, covered;
    C want;
  };
  const Case cases[] = {
      {Q9Types::kModel10Plus, 1, 0, false, true, C{0, 1, 0, 1, 2, 0}},
      {Q9Types::kModel9, 2, 1, true, true, C{1, 3, 2, 6, 3, -1}},
      {Q9Types::kModel9, 2, 2, true, false, C{}},
      {Q9Types::kModel9, 3, 2, true, true, C{2, 3, 4, 6, 5, -1}},
      {Q9Types::kModel10, 2, 0, true, true, C{1, 0, 5, 0, 6, 1}},
      {Q9Types::kModel10, 2, 1, true, true, C{1, 0, 3, 0, 4, 1}},
      {Q9Types::kModel10, 2, 2, true, false, C{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.boards) + "/" + std::to_string(c.index));
    Q9Base::AmplKind = c.kind;
    Q9Base::FirstRackBoards = Q9Base::Q9Boards = c.boards;
    C got;
    ASSERT_EQ(Q9TestExternal::ChannelsOf(c.index, c.multi, got), c.covered);
    if (!c.covered) continue;
    EXPECT_EQ(got.testInputDac, c.want.testInputDac);
    EXPECT_EQ(got.stimInputDac, c.want.stimInputDac);
    EXPECT_EQ(got.vmonAdc, c.want.vmonAdc);
    EXPECT_EQ(got.imon1Adc, c.want.imon1Adc);
    EXPECT_EQ(got.imon2Adc, c.want.imon2Adc);
    EXPECT_EQ(got.extCCDac, c.want.extCCDac);
  }
  Q9Base::FirstRackBoards = Q9Base::Q9Boards = 1;
}

// The digital loop of the user port: every bit reaches its own input bit
// alone; a shorted bit is named and fails the test.
TEST_F(Q9TestExternalTest, DigitalLoop) {
  struct Case {
    const char* name;
    uint16_t shorted;
    bool passed;
    const char* line;
  };
  const Case cases[] = {
      {"loop cable", 0, true, "User digital port -> User digital port is OK. "},
      {"bit 3 shorted to bit 4", 1u << 3, false, "out-bit  3  connected to in-bit  4 - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AmplSim::SetDigitalLoopShort(c.shorted);
    NotebookCapture::ClearLines();
    Q9Protocol::Q9TestResults r;
    EXPECT_EQ(Q9TestExternal::DigitalIO(r), c.passed);
    TestIO::WriteLn();  // ends the verdict's line
    EXPECT_TRUE(r.digitalIOTest.performed);
    EXPECT_EQ(r.digitalIOTest.passed, c.passed);
    EXPECT_TRUE(NotebookHas(c.line));
    EXPECT_EQ(NotebookHas("is NOT ok. "), !c.passed);
  }
  AmplSim::SetDigitalLoopShort(0);
}

// The loop test of one port pair, as other modules may call it: only the
// named ports are looked at, and only bits 0..n count. The loop cable is on
// the user port.
TEST_F(Q9TestExternalTest, DigitalLoopOfOnePortPair) {
  struct Case {
    const char* name;
    int32_t highestBit;
    bool amplifierPort;
    bool passed;
    const char* line;
  };
  const Case cases[] = {
      {"user port, shorted bit counted", 7, false, false, "out-bit  3  connected to in-bit  4 - "},
      {"user port, the short above the bits tested", 2, false, true, "User digital port -> User digital port is OK. "},
      // the amplifier, not a loop cable, sits on the amplifier port
      {"amplifier port", 7, true, false, "QOR digital port -> QOR digital port is NOT ok. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AmplSim::SetDigitalLoopShort(1u << 3);  // on the user port's loop cable
    NotebookCapture::ClearLines();
    EXPECT_EQ(Q9TestExternal::DigitalBits(c.highestBit, c.amplifierPort, c.amplifierPort), c.passed);
    TestIO::WriteLn();
    EXPECT_TRUE(NotebookHas(c.line));
  }
  AmplSim::SetDigitalLoopShort(0);
}

// The Crn14 timing board: without it, or with one whose inputs follow the
// outputs instead of latching on bit 15, the test fails with its reason.
TEST_F(Q9TestExternalTest, TimingBoardTest) {
  struct Case {
    bool present;
    const char* line;
  };
  const Case cases[] = {
      {false, "Crn14 NOT detected: OUT-bit 15 did not toggle IN-bit 14. "},
      {true, "out-bit  0  should stay cleared but is set - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present);
    AmplSim::SetCrn14Present(c.present);
    NotebookCapture::ClearLines();
    EXPECT_FALSE(Q9TestExternal::TestCrn14());
    TestIO::WriteLn();
    EXPECT_TRUE(NotebookHas(c.line));
    EXPECT_EQ(NotebookHas("Crn14 - testing digital I/O latching: "), c.present);
  }
  AmplSim::SetCrn14Present(false);
}

// The test DAC's sample-and-hold with DAC 0 looped to ADC 0: healthy
// boards pass, each broken part fails only its entries; kinds without the
// sample-and-hold get the passing defaults and no protocol line.
TEST_F(Q9TestExternalTest, TestDacSampleAndHold) {
  struct Case {
    const char* name;
    void (*breakIt)(BoardSim::Board&);
    std::vector<std::string> failing;
  };
  const std::vector<Case> cases = {
      {"healthy", [](BoardSim::Board&) {}, {}},
      // the DAC still stands at 5 V: only the gain shows that it follows
      {"hold switch never opens", [](BoardSim::Board& b) { b.shStuckTracking = true; }, {"held.gain"}},
      // the ramp over the measuring window also counts as noise
      {"held value droops", [](BoardSim::Board& b) { b.shDroop = 50; }, {"held.offset", "held.noise"}},
      {"output off by 10 %", [](BoardSim::Board& b) { b.shGain = 0.9; },
       {"held.offset", "released.gain", "atAdc.max", "atAdc.min"}},
  };
  auto entries = [](const Q9Protocol::Q9TestResults& r) {
    std::vector<std::pair<std::string, const Protocol::TestValueRecord*>> e;
    const char* names[2] = {"held", "released"};
    for (int32_t i = 0; i < 2; ++i) {
      const Protocol::TransferRecord& t = r.sampleHold[i];
      e.push_back({std::string(names[i]) + ".gain", &t.gain});
      e.push_back({std::string(names[i]) + ".offset", &t.offset});
      e.push_back({std::string(names[i]) + ".noise", &t.noise});
    }
    const char* spans[2] = {"atAdc", "viaMux"};
    for (int32_t i = 0; i < 2; ++i) {
      const Protocol::SpanRecord& s = r.sampleHoldSpan[i];
      e.push_back({std::string(spans[i]) + ".max", &s.max});
      e.push_back({std::string(spans[i]) + ".min", &s.min});
      e.push_back({std::string(spans[i]) + ".offset", &s.offset});
      e.push_back({std::string(spans[i]) + ".noise", &s.noise});
    }
    return e;
  };
  for (uint32_t seed : {1u, 7u, 13u}) {
    for (const Case& c : cases) {
      if (!c.failing.empty() && seed != 7) continue;
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      BoardSim::Board& b = BoardSim::Of(0, 0);
      b = BoardSim::Healthy(seed);
      c.breakIt(b);
      // the connection test's cables removed, DAC 0 looped to ADC 0
      BoardSim::Wiring w = BoardSim::WiringOf();
      w.testInputLoop = w.stimInputLoop = w.vmonLoop = w.imon1Loop = w.imon2Loop = w.extCCLoop = -1;
      w.testDacOutLoop = 0;
      BoardSim::Configure(w);
      BoardSim::Attach();
      Q9Protocol::Q9TestResults r;
      Q9Protocol::Q9MuxTestResults m;
      Q9Protocol::Q9HFCalResults hf;
      Q9ShippedRanges::Limits(m, r, hf);
      NotebookCapture::ClearLines();
      Protocol::DoCompare = true;
      Protocol::TestErrors = 0;
      EXPECT_TRUE(Q9TestExternal::TestDacSH(r));
      EXPECT_TRUE(NotebookHas("TestDac-S&H"));
      std::vector<std::string> failing;
      for (const auto& [name, v] : entries(r))
        if (v->value < v->min || v->value > v->max) failing.push_back(name);
      EXPECT_EQ(failing, c.failing);
      EXPECT_EQ(Protocol::TestErrors, static_cast<int32_t>(c.failing.size()));
    }
  }
  for (Q9Types::Q9AmplKind kind : {Q9Types::kModel9, Q9Types::kModel10Usb}) {
    SCOPED_TRACE(kind);
    Q9Base::AmplKind = kind;
    Q9Protocol::Q9TestResults r;
    Q9Protocol::Q9MuxTestResults m;
    Q9Protocol::Q9HFCalResults hf;
    Q9ShippedRanges::Limits(m, r, hf);
    NotebookCapture::ClearLines();
    EXPECT_TRUE(Q9TestExternal::TestDacSH(r));
    EXPECT_FALSE(NotebookHas("TestDac-S&H"));
    for (const auto& [name, v] : entries(r)) EXPECT_TRUE(v->value >= v->min && v->value <= v->max) << name;
    EXPECT_EQ(r.sampleHold[0].offset.value, 5);
    EXPECT_EQ(r.sampleHoldSpan[1].min.value, -10);
  }
}

// The digital outputs through the analog ladder on ADC 0: a healthy
// fixture passes, a dead output bit is reported as not set, a low reference
// fails but still decodes every bit.
TEST_F(Q9TestExternalTest, DigitalOutputsThroughTheAnalogFixture) {
  struct Case {
    const char* name;
    double volts;
    uint16_t dead;
    bool passed;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"healthy", 10.0, 0, true, {"DigitalOut[0..7] to AD[0] is OK. "}},
      {"dead bit 3", 10.0, 0x8, false, {"out-bit 3 not set "}},
      {"low reference", 5.0, 0, false, {"VoltNoBit = 5.000V; should be >= 7.000V."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardSim::Wiring w = BoardSim::WiringOf();
    w.testInputLoop = w.stimInputLoop = w.vmonLoop = w.imon1Loop = w.imon2Loop = w.extCCLoop = -1;
    w.digitalAnalogAdc = 0;
    w.digitalAnalogVolts = c.volts;
    w.digitalDeadBits = c.dead;
    BoardSim::Configure(w);
    BoardSim::Attach();
    Q9Protocol::Q9TestResults r;
    NotebookCapture::ClearLines();
    EXPECT_EQ(Q9TestExternal::DigitalIOAnalog(r), c.passed);
    TestIO::WriteLn();
    EXPECT_TRUE(r.digitalIOTest.performed);
    EXPECT_EQ(r.digitalIOTest.passed, c.passed);
    for (const std::string& line : c.lines) EXPECT_TRUE(NotebookHas(line)) << line;
    EXPECT_EQ(NotebookHas("out-bit"), c.dead != 0);
  }
}

}  // namespace
