#include "amplifier/q9core/Q9Set.h"

#include <functional>
#include <string>
#include <vector>

#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

// Each setting is checked against the register image the simulated board
// decoded from the interface's command port, and against the derived panel.
struct Setting {
  const char* name;
  std::function<void()> set;
  std::function<void(const uint16_t* r, const AmplSim::Panel& p)> check;
};

const std::vector<Setting>& Settings() {
  static const std::vector<Setting> table = {
      {"gain 20", [] { Q9Set::OutputAmpGain(20); },
       [](const uint16_t* r, const AmplSim::Panel& p) {
         EXPECT_EQ(p.outputGain, 20);
         EXPECT_EQ(r[31] & 3, 1);
       }},
      {"gain 4", [] { Q9Set::OutputAmpGain(4); }, [](const uint16_t*, const AmplSim::Panel& p) { EXPECT_EQ(p.outputGain, 4); }},
      {"filter 1 setting 2", [] { Q9Set::Filter1(2); },
       [](const uint16_t* r, const AmplSim::Panel& p) {
         EXPECT_EQ(r[28], 4);
         EXPECT_EQ(p.filter1, 2);
       }},
      {"filter 1 beyond 3 clears", [] { Q9Set::Filter1(4); }, [](const uint16_t* r, const AmplSim::Panel& p) {
         EXPECT_EQ(r[28], 0);
         EXPECT_EQ(p.filter1, -1);
       }},
      {"mux 13", [] { Q9Set::MuxChannel(13); }, [](const uint16_t*, const AmplSim::Panel& p) { EXPECT_EQ(p.muxChannel, 13); }},
      {"high range", [] { Q9Set::ProbeResistor(3); }, [](const uint16_t*, const AmplSim::Panel& p) { EXPECT_EQ(p.range, 2); }},
      {"current clamp", [] { Q9Set::CCMode(true); },
       [](const uint16_t* r, const AmplSim::Panel& p) {
         EXPECT_TRUE(p.currentClamp);
         EXPECT_FALSE(p.voltageClamp);
         EXPECT_EQ(r[24] & 8, 8);  // version 'T' switches register 24 too
         EXPECT_EQ(r[32] & 8, 8);
       }},
      {"back to voltage clamp", [] { Q9Set::CCMode(true); Q9Set::CCMode(false); },
       [](const uint16_t* r, const AmplSim::Panel& p) {
         EXPECT_TRUE(p.voltageClamp);
         EXPECT_FALSE(p.currentClamp);
         EXPECT_EQ(r[24] & 8, 0);
       }},
      {"12-bit DACs, A and B halves", [] { Q9Set::VpOffsetDac(0xABC); Q9Set::CCOffsetDac(0x123); },
       [](const uint16_t*, const AmplSim::Panel& p) {
         EXPECT_EQ(p.vpOffset, 0xABC);
         EXPECT_EQ(p.ccOffset, 0x123);
       }},
      {"12-bit DAC keeps 12 bits", [] { Q9Set::CSlowDac(4096 + 5); },
       [](const uint16_t*, const AmplSim::Panel& p) {
         EXPECT_EQ(p.cslow, 5);
         EXPECT_EQ(Q9Set::SwitchState[20], 4101);
       }},
      {"C-fast amplitudes", [] { Q9Set::CFastAmp1Dac(200); Q9Set::CFastAmp2Dac(17); },
       [](const uint16_t*, const AmplSim::Panel& p) {
         EXPECT_EQ(p.cfast1, 200);
         EXPECT_EQ(p.cfast2, 17);
       }},
      {"C-slow switches over two registers", [] { Q9Set::CSlowSwitches(0x13); },
       [](const uint16_t*, const AmplSim::Panel& p) { EXPECT_EQ(p.cslowRange, 0x13); }},
      {"stimulus source 1", [] { Q9Set::StimSource(1); }, [](const uint16_t*, const AmplSim::Panel& p) { EXPECT_EQ(p.stimSource, 1); }},
      {"test DAC to probe and output amplifier", [] { Q9Set::TestDacToProbeOut(true); Q9Set::TestDacToOutputAmp(true); },
       [](const uint16_t*, const AmplSim::Panel& p) {
         EXPECT_TRUE(p.testDacToProbe);
         EXPECT_TRUE(p.testDacToOutputAmp);
       }},
      {"one bit keeps the others", [] { Q9Set::StimFilter(true); Q9Set::VmonX100(true); Q9Set::StimFilter(false); },
       [](const uint16_t* r, const AmplSim::Panel& p) {
         EXPECT_EQ(r[33] & 5, 1);
         EXPECT_FALSE(p.stimFilter);
       }},
      {"Rs compensation", [] { Q9Set::RsCompDac(1234); Q9Set::RsCompOn(true); },
       [](const uint16_t*, const AmplSim::Panel& p) {
         EXPECT_EQ(p.rscomp, 1234);
         EXPECT_TRUE(p.rsOn);
       }},
  };
  return table;
}

class Q9SetKinds : public Q9Fixture, public ::testing::WithParamInterface<VrlBase::BoardType> {
 protected:
  // The Mdk 8+8 layer has no simulator yet: its words are collected in the
  // command cache as for an open unit and the cache's samples fed to the boards.
  void Open() {
    kind = GetParam();
    if (kind != VrlBase::kMdk88) {
      OpenAmplifier(kind);
      return;
    }
    Vrl::SetBoardType(VrlBase::kMdk88);
    Vrl::VrlState = 1;
    Q9Set::SendToHardware = true;
    KdrlBoards::SetProperties(true, false);
    Q9Set::Q9BoardLatch(0);
  }
  void Deliver() {
    if (kind != VrlBase::kMdk88) {
      Play();
      return;
    }
    int32_t count = 0;
    const int16_t* samples = nullptr;
    uint16_t idle = 0;
    KdrlBoards::GetCache(count, samples, idle);
    ASSERT_LE(count, KdrlBoards::kCacheCapacity);
    AmplSim::Feed(AmplSim::kMdk88, 9, samples, count);
    KdrlBoards::ClearCache();
  }
  void TearDown() override {
    if (kind == VrlBase::kMdk88) {
      KdrlBoards::ClearCache();
      Vrl::VrlState = 0;
    }
    Q9Fixture::TearDown();
  }
  VrlBase::BoardType kind = 0;
};

TEST_P(Q9SetKinds, EverySettingReachesTheBoard) {
  Open();
  for (const Setting& s : Settings()) {
    SCOPED_TRACE(s.name);
    s.set();
    Deliver();
    ASSERT_EQ(AmplSim::LatchedBoard(0), 0);
    const uint16_t* r = AmplSim::Registers(0, 0);
    s.check(r, AmplSim::PanelOf(0, 0));
    // the board's registers equal the encoder's image, as far as the chips hold bits
    for (uint16_t a = 0; a < 46; ++a) {
      int32_t kindOfChip = Q9Set::IC_Kind(a);
      uint16_t mask = kindOfChip == Q9Set::kDac8 ? 0xFF : kindOfChip == Q9Set::kDac12 ? 0xFFF : 0xF;
      EXPECT_EQ(r[a], Q9Set::SwitchState[a] & mask) << "address " << a;
    }
  }
}

std::string SetKindName(const ::testing::TestParamInfo<VrlBase::BoardType>& info) {
  static const char* const kNames[] = {"Vrl16", "Vrl18", "Vrl1600", "Mdk88"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Interfaces, Q9SetKinds,
                         ::testing::Values(VrlBase::kVrl16, VrlBase::kVrl18, VrlBase::kVrl1600, VrlBase::kMdk88),
                         SetKindName);

class Q9SetTest : public Q9Fixture {};

TEST_F(Q9SetTest, TwelveBitDacWordsAndSwitchPairs) {
  OpenAmplifier(VrlBase::kVrl18);
  Play();
  AmplSim::ClearLogs();
  Q9Set::SendDAC12(15, 0xABC);
  Q9Set::SendDAC12(14, 4095);
  Q9Set::Set4Switches(28, 0x3);
  Q9Set::Set4Switches(29, 0x5);
  Q9Set::SendSwitchValue(29);
  Play();
  std::vector<std::pair<int, int>> words;
  for (const auto& w : AmplSim::Commands()) words.push_back({w.address, w.data});
  std::vector<std::pair<int, int>> expected = {{14, 0x4C}, {14, 0x5B}, {14, 0x6A}, {14, 0x70}, {14, 0x0F},
                                               {14, 0x1F}, {14, 0x2F}, {14, 0x30}, {29, 0x53}};
  EXPECT_EQ(words, expected);
  EXPECT_EQ(Q9Set::SwitchValueToSend(29), (28 << 8) | 0x53);
}

TEST_F(Q9SetTest, RefusedOrSilentSettingsSendNothing) {
  OpenAmplifier(VrlBase::kVrl18);
  Play();
  AmplSim::ClearLogs();
  Q9Set::OutputAmpGain(5);
  EXPECT_EQ(Q9Error::Error, Q9Error::kRange);
  Q9Base::BoardVersion = 'Y';  // reference gain trim in place of the Rs compensation
  Q9Set::RsCompDac(100);
  Q9Set::RsCompOn(true);
  Q9Base::BoardVersion = 'T';
  Q9Set::RefGainTrimDac(100);
  Q9Set::RefGainTrimOn(true);
  Play();
  EXPECT_TRUE(AmplSim::Commands().empty());
  EXPECT_EQ(Q9Set::SwitchState[23], 0);
  EXPECT_EQ(Q9Set::SwitchState[38], 0);

  // without SendToHardware the image follows, the board does not
  Q9Set::SendToHardware = false;
  Q9Set::MuxChannel(9);
  Play();
  EXPECT_EQ(Q9Set::SwitchState[41], 9);
  EXPECT_TRUE(AmplSim::Commands().empty());
}

TEST_F(Q9SetTest, BoardLatchChoosesBoardAndRack) {
  sim.SetRacks(2, 1001, 1002);
  OpenAmplifier(VrlBase::kVrl1600);
  Q9Set::Q9BoardLatch(2);
  Q9Set::MuxChannel(7);
  Q9Set::Q9BoardLatch(0);
  Q9Set::MuxChannel(3);
  Q9Types::State.CommandPort = 12;  // a board of the second rack
  Q9Set::Q9BoardLatch(1);
  Q9Set::MuxChannel(11);
  Play();
  EXPECT_EQ(AmplSim::PanelOf(0, 2).muxChannel, 7);
  EXPECT_EQ(AmplSim::PanelOf(0, 0).muxChannel, 3);
  EXPECT_EQ(AmplSim::LatchedBoard(1), 1);
  EXPECT_EQ(AmplSim::PanelOf(1, 1).muxChannel, 11);
  EXPECT_EQ(AmplSim::PanelOf(1, 0).muxChannel, 0);
  // a latch beyond board 3 selects no board
  Q9Types::State.CommandPort = 9;
  Q9Set::Q9BoardLatch(4);
  Play();
  EXPECT_EQ(AmplSim::LatchedBoard(0), -1);
  EXPECT_EQ(Q9Set::SwitchState[46], 0);
}

TEST_F(Q9SetTest, CurrentClampSwitchesFollowTheBoardVersion) {
  struct Case {
    char version;
    uint16_t flags;
    uint16_t r24, r32, r33;
  };
  // CCMode(TRUE) then CCScale(flags) on a fresh image
  const Case cases[] = {
      {'A', 1, 0x0, 0x0, 0x9},  // activation inverted; scale: r32 bit 3 := flags bit 1, r33 bit 0 := flags bit 0
      {'C', 1, 0x0, 0x8, 0x8},  // scale does nothing
      {'D', 1, 0x1, 0x8, 0x8},  // r24 bit 0 := flags bit 0
      {'T', 1, 0x8, 0x8, 0x8},  // r24 bit 3 with the mode; bit 0 := not flags bit 0
      {'T', 0, 0x9, 0x8, 0x8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.version) + " flags " + std::to_string(c.flags));
    Q9Set::InitModule();
    Q9Base::BoardVersion = c.version;
    Q9Set::CCMode(true);
    Q9Set::CCScale(c.flags);
    EXPECT_EQ(Q9Set::SwitchState[24], c.r24);
    EXPECT_EQ(Q9Set::SwitchState[32], c.r32);
    EXPECT_EQ(Q9Set::SwitchState[33], c.r33);
    EXPECT_EQ(Q9Set::SwitchState[40] & 2, 0);
  }
}

}  // namespace

#include "amplifier/q9core/Q9Selector.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

// With the trace on, each word lists its kind (lower case while nothing goes
// to the hardware), its 16 bits and the register it sets; the state listing
// pairs DAC i with switch register i + 24.
TEST_F(Q9Fixture, TraceAndStateListingNameTheRegisters) {
  Q9Set::DebugWrite = true;
  Q9Set::SendToHardware = false;
  NotebookCapture::ClearLines();
  Q9Set::SendDAC12(15, 0xABC);  // address field 14, data 0x4C, 0x5B, 0x6A, 0x70
  Q9Set::Set4Switches(28, 0x2);
  Q9Set::Set4Switches(29, 0x5);
  Q9Set::SendSwitchValue(29);  // address field 29, data 0x52
  Q9Set::DebugWrite = false;
  std::vector<std::string> lines;
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  const std::vector<std::string> expected = {
      "  dac12    0000111001001100   IC77B[15] 2748", "0000111001011011   ", "0000111001101010   ",
      "0000111001110000   ",
      "  switch   0001110101010010   IC96 [29] A-C-"};
  EXPECT_EQ(lines, expected);

  NotebookCapture::ClearLines();
  Q9Base::MaxSelectors = 4;
  Q9Selector::SelectorPosition = 2;
  Q9Selector::SelectorBoard = 1;
  Q9Selector::SelectorDacUnits = 2048;
  Q9Selector::SelectorEEPROM = false;
  Q9Set::WriteState();
  Q9Base::MaxSelectors = 0;
  lines.clear();
  for (const auto& l : NotebookCapture::Lines()) lines.push_back(l.text);
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[6], "IC34B[ 5]    0        IC96 [29] A-C-");
  EXPECT_EQ(lines[16], "IC77B[15] 2748        IC26 [39] ----");
  EXPECT_EQ(lines[25], "Selector_pos= 3, board= 2, DA-units= 2048, EEPROM= FALSE");
}

}  // namespace
