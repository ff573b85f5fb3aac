// The simulated model-8 amplifier, driven with the port samples a strobed
// remote word produces.
#include "sim/amplifier/SimQor8.h"

#include <gtest/gtest.h>

namespace simqor8test {

class SimQor8Test : public ::testing::Test {
 protected:
  void SetUp() override { SimQor8::Reset(); }
  void TearDown() override { SimQor8::Reset(); }

  // The samples of one command: strobe high, strobe low, strobe high.
  static void Send(uint16_t code, uint16_t kept = 0) {
    const uint16_t w = static_cast<uint16_t>((code & 0x3FFF) | kept | 0x4000);
    for (uint16_t s : {w, static_cast<uint16_t>(w & 0xBFFF), w})
      SimQor8::VrlListener(nullptr, 18, SimQor8::kPort, s, 0);
  }
  static uint16_t Status(double time = 0) {
    return static_cast<uint16_t>(SimQor8::VrlInput(nullptr, 18, SimQor8::kStatusInput, 0, time));
  }
};

TEST_F(SimQor8Test, RemoteWordsSetTheStatusWord) {
  EXPECT_EQ(Status() & 0x0400, 0);
  Send(0x3800);
  EXPECT_EQ(Status() & 0x0400, 0x0400);
  struct Case {
    uint16_t step, range;
    uint8_t gain;
    uint16_t bits;
  };
  for (const Case& c : {Case{0x2000, 0x3200, 0, 2}, Case{0x2480, 0x3200, 5, 22}, Case{0x2400, 0x3000, 8, 4},
                        Case{0x2480, 0x3000, 12, 20}, Case{0x2000, 0x3400, 14, 1}, Case{0x2080, 0x3400, 18, 17}}) {
    SCOPED_TRACE(c.gain);
    Send(c.step);
    Send(c.range);
    EXPECT_EQ(SimQor8::GainIndex(), c.gain);
    EXPECT_EQ(Status() & 0x1F, c.bits);
  }
  // modes 0..5 show as codes 1..6 in bits 5-7
  const uint16_t modes[6] = {0x2800, 0x2C00, 0x2A00, 0x2E00, 0x2880, 0x2C80};
  for (uint16_t m = 0; m < 6; ++m) {
    Send(modes[m]);
    EXPECT_EQ(Status() & 0xE0, (m + 1) << 5) << m;
  }
  // filter 0 and 10 in bits 11-14; 11 reads beyond them
  Send(0x2420);
  EXPECT_EQ(Status() & 0x7800, 0x0800);
  Send(0x2660);
  EXPECT_EQ(Status() & 0x7800, 0x5800);
  Send(0x20E0);
  EXPECT_GT(Status() & 0x7800, 0x5800);
  // a word without the falling strobe is not taken
  SimQor8::VrlListener(nullptr, 18, SimQor8::kPort, 0x6800, 0);
  SimQor8::VrlListener(nullptr, 18, SimQor8::kPort, 0x6800, 0);
  EXPECT_EQ(SimQor8::Mode(), 5);
}

TEST_F(SimQor8Test, LocalControlIgnoresSetWordsAndFollowsThePanel) {
  Send(0x2A00 + 0x0400);  // "SEARCH" while local
  Send(0x2420);
  EXPECT_EQ(SimQor8::Mode(), 2);
  EXPECT_EQ(SimQor8::FilterIndex(), 11);
  EXPECT_EQ(SimQor8::Words().size(), 2u);
  SimQor8::SetGainKnob(3);
  SimQor8::SetFilterKnob(7);
  SimQor8::SetGainKnob(6);  // a separator of the gain list: no position
  EXPECT_EQ(SimQor8::GainIndex(), 3);
  EXPECT_EQ(SimQor8::FilterIndex(), 7);
  // the mode switch shows code 6 while it turns
  SimQor8::TurnModeSwitch(4, 10.0, 0.6);
  EXPECT_EQ(Status(10.0) & 0xE0, 0xE0);
  EXPECT_EQ(Status(10.59) & 0xE0, 0xE0);
  EXPECT_EQ(Status(10.6) & 0xE0, 5 << 5);
  // the remote switch off keeps the amplifier local whatever is asked
  SimQor8::SetRemoteSwitch(false);
  Send(0x3800);
  EXPECT_FALSE(SimQor8::Remote());
  SimQor8::SetRemoteSwitch(true);
  EXPECT_TRUE(SimQor8::Remote());
  // in remote the knobs and the switch do nothing
  SimQor8::SetGainKnob(9);
  SimQor8::TurnModeSwitch(0, 20.0, 0.5);
  EXPECT_EQ(SimQor8::GainIndex(), 3);
  EXPECT_EQ(Status(20.0) & 0xE0, 5 << 5);
}

TEST_F(SimQor8Test, BoardVariantsAndADeadAmplifier) {
  // D: output bit 8 echoed on input bit 9; no current clamp
  SimQor8::SetVariant('D');
  for (uint16_t w : {uint16_t{0x4000}, uint16_t{0x4100}, uint16_t{0x4000}}) {
    SimQor8::VrlListener(nullptr, 18, SimQor8::kPort, w, 0);
    EXPECT_EQ(Status() & 0x0200, (w & 0x0100) << 1) << w;
  }
  Send(0x3800);
  Send(0x2E00);
  EXPECT_EQ(SimQor8::Mode(), 2);
  SimQor8::TurnModeSwitch(3, 0, 0);
  // B never shows bit 9
  SimQor8::SetVariant('B');
  SimQor8::VrlListener(nullptr, 18, SimQor8::kPort, 0x4100, 0);
  EXPECT_EQ(Status() & 0x0200, 0);
  // A: in current clamp the low gains read in another range
  SimQor8::SetVariant('A');
  Send(0x2E00);
  Send(0x2000);
  Send(0x3200);
  EXPECT_NE(Status() & 0x1F, 2);
  SimQor8::SetVariant('B');
  EXPECT_EQ(Status() & 0x1F, 2);
  // dead: reads 0, takes nothing
  SimQor8::SetDead(true);
  Send(0x2800);
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(SimQor8::Mode(), 3);
}

TEST_F(SimQor8Test, TheVMonitorFollowsTheStimulusByItsGain) {
  for (double g : {1.0, -1.0, 0.02}) {
    SimQor8::SetVMonitor(2, g);
    EXPECT_EQ(SimQor8::VrlInput(nullptr, 18, 2, 3200, 0), static_cast<int16_t>(3200 * g)) << g;
    EXPECT_EQ(SimQor8::VrlInput(nullptr, 18, 1, 3200, 0), 3200) << g;
  }
}

}  // namespace
using namespace simqor8test;
