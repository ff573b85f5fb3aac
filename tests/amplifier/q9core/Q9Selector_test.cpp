#include "amplifier/q9core/Q9Selector.h"

#include <string>
#include <vector>

#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Select.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

class Q9SelectorTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    Q9Selector::ModuleInit();
    Q9Select::Shutdown();
    Q9Scale::LoadDefaults();
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
  }
  void TearDown() override {
    Q9Select::Shutdown();
    Q9Fixture::TearDown();
  }
  // The selector words the boards' port saw, rebuilt from address and data.
  std::vector<uint16_t> Words() {
    Play();
    std::vector<uint16_t> out;
    for (const auto& w : AmplSim::OtherWords()) out.push_back(static_cast<uint16_t>((w.address << 8) | w.data));
    return out;
  }
};

TEST_F(Q9SelectorTest, PositionAndHoldingWords) {
  OpenAmplifier(VrlBase::kVrl18);
  Vrl::SetDigValue(0x15);
  AmplSim::ClearLogs();
  Q9Types::State.Board = 2;
  Q9Selector::SetPosition(5);
  Q9Base::MaxSelectors = 8;
  Q9Selector::SetPosition(5);
  std::vector<uint16_t> words = Words();
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], 0x2000 | 0x15);                 // position beyond the selector: index 0
  EXPECT_EQ(words[1], 0x2000 | (4 << 8) | 0x15);      // position 5 on board 2

  AmplSim::ClearLogs();
  Q9Types::State.Selector = 1;
  double v = 0;
  Q9Selector::SetSelectorVHold(v);
  words = Words();
  std::vector<uint16_t> expected = {0x0080 | 0x15, 0x1080 | 0x15, 0x2880 | 0x15, 0x3080 | 0x15};
  EXPECT_EQ(words, expected);  // nibbles of 2048: 0, 0, 8, then the latch
  EXPECT_EQ(Q9Selector::SelectorDacUnits, 2048u);

  // beyond the 12-bit field the DAC saturates and the applied potential comes back
  v = 3;
  Q9Selector::SetSelectorVHold(v);
  EXPECT_EQ(Q9Selector::SelectorDacUnits, 0u);
  EXPECT_NEAR(v, 0.2, 1e-12);
  v = -3;
  Q9Selector::SetSelectorVHold(v);
  EXPECT_EQ(Q9Selector::SelectorDacUnits, 4095u);
  EXPECT_NEAR(v, -2047.0 / 10240, 1e-12);
}

// The selector's holding DAC carries the pipette offset in effect: a change
// of the liquid-junction potential moves it with the offset DAC.
TEST_F(Q9SelectorTest, OffsetChangeMovesTheSelectorHolding) {
  OpenAmplifier(VrlBase::kVrl18);
  Q9Base::MaxSelectors = 4;
  Q9Types::State.Selector = 1;
  Q9Types::State.VHold = 0.05;
  AmplSim::ClearLogs();
  Q9Panel::SetVLiquidJunction(0.01);
  // offset DAC round((0.01 + 0.2) x 10240) = 2150, e = 102 / 10240;
  // n = 2048 - 10240 x (0.05 + e) = 2048 - 512 - 102
  EXPECT_EQ(Q9Selector::SelectorDacUnits, 1434u);
  std::vector<uint16_t> words = Words();
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0] & 0x3F80, 0x0080 | (1434 & 15) << 8);
  EXPECT_EQ(words[3] & 0x3F80, 0x3080);
  EXPECT_DOUBLE_EQ(Q9Types::State.VHold, 0.05);
}

// Moving the probe selector to another position sends that position's
// settings to the board; moving back brings the first position's again.
TEST_F(Q9SelectorTest, APositionsSettingsReachTheBoard) {
  OpenAmplifier(VrlBase::kVrl18);
  Q9Base::MaxSelectors = 4;
  constexpr int32_t kGains[] = {1, 2, 4, 10, 20, 40};
  auto boardGain = [this] {
    Play();
    return AmplSim::PanelOf(0, 0).outputGain;
  };
  Q9Panel::SetSelector(1);
  Q9Panel::SetGain(4);
  ASSERT_EQ(boardGain(), 20);
  Q9Panel::SetSelector(2);
  ASSERT_EQ(Q9Types::State.Selector, 2);
  ASSERT_NE(Q9Types::State.Gain, 4) << "a new position starts from the defaults";
  EXPECT_EQ(boardGain(), kGains[Q9Types::State.Gain]);
  Q9Panel::SetGain(1);
  ASSERT_EQ(boardGain(), 2);
  Q9Panel::SetSelector(1);
  EXPECT_EQ(Q9Types::State.Gain, 4);
  EXPECT_EQ(boardGain(), 20);
}

TEST_F(Q9SelectorTest, IdentificationStrings) {
  struct Case {
    const char* id;
    bool multi;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {"123456A01x08", false, true, ""},
      {"123456A01x8", false, false, "Empty Selector EEPROM"},
      {"123456A01x8", true, false, "Empty Selector-1 EEPROM"},
      {"123456A01y08", false, false, "Faulty Selector EEPROM string (1)"},
      {"123456AX1x08", false, false, "Faulty Selector EEPROM string (2)"},
      {"123456A01x17", false, false, "Faulty Selector EEPROM string (4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Put("QorSelector.On", std::string(c.id) + "\n");
    Q9Base::IsQor9N = c.multi;
    Q9Base::Q9Boards = 1;
    Q9Base::MaxSelectors = 16;
    char message[80] = {};
    EXPECT_EQ(Q9Selector::ActivateSelector(message), c.ok);
    EXPECT_STREQ(message, c.message);
    if (c.ok) {
      EXPECT_EQ(Q9Base::MaxSelectors, 8);
      EXPECT_STREQ(Q9Base::SelectorNumber, "123456");
      EXPECT_EQ(Q9Types::State.Selector, 1);
      EXPECT_TRUE(Q9Selector::DebugWrite);
    }
  }
}

TEST_F(Q9SelectorTest, ABlockCountOfZeroCountsAsOneBlock) {
  Put("QorSelector.On", "123456A00x04\n");
  Q9Base::Q9Boards = Q9Base::FirstRackBoards = 3;
  Q9Base::MaxSelectors = 16;
  char message[80] = {};
  EXPECT_TRUE(Q9Selector::ActivateSelector(message)) << message;
  EXPECT_EQ(Q9Base::MaxSelectors, 4);
  EXPECT_EQ(Q9Types::State.Board, 0);
  for (int b = 1; b < 3; ++b) {
    ASSERT_NE(Q9Select::GetStateAdr(b), nullptr);
    EXPECT_EQ(Q9Select::GetStateAdr(b)->Selector, 1) << b;
  }
}

// The selectors' identification read from their EEPROMs through the
// interface (the simulated selectors in front of the boards): each block of
// boards reads its own; the unit takes the most positions; a board without
// a selector answers nothing and the reading names the empty EEPROM.
TEST_F(Q9SelectorTest, IdentificationsAreReadFromTheSelectorsEEPROMs) {
  OpenAmplifier(VrlBase::kVrl18);
  Q9Base::Q9Boards = Q9Base::FirstRackBoards = 2;
  Q9Base::IsQor9N = true;
  AmplSim::SetSelectorId(0, 0, "SIM001A01x04");
  AmplSim::SetSelectorId(0, 1, "SIM002B01x06");
  Q9Base::MaxSelectors = 16;
  char message[80] = {};
  ASSERT_TRUE(Q9Selector::ActivateSelector(message)) << message;
  EXPECT_FALSE(Q9Selector::DebugWrite) << "read from the EEPROM, not from the tell-tale file";
  EXPECT_EQ(Q9Base::MaxSelectors, 6);
  EXPECT_STREQ(Q9Base::SelectorNumber, "SIM002");
  EXPECT_EQ(Q9Base::SelectorVersion, 'B');
  EXPECT_EQ(Q9Types::State.Board, 0);
  // Each EEPROM was selected on its own board and released again.
  std::vector<uint16_t> selects;
  for (uint16_t w : Words())
    if ((w & 0xC0) == 0x40) selects.push_back(static_cast<uint16_t>(w & 0x3800));
  EXPECT_EQ(selects, (std::vector<uint16_t>{0x0800, 0x0000, 0x1800, 0x1000}));

  AmplSim::SetSelectorId(0, 1, nullptr);
  Q9Base::MaxSelectors = 16;
  EXPECT_FALSE(Q9Selector::ActivateSelector(message));
  EXPECT_STREQ(message, "Empty Selector-2 EEPROM");
}

}  // namespace
