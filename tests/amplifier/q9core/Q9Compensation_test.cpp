#include <cmath>

#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

class Q9CompensationTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    Q9Scale::LoadDefaults();
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
  }
  Q9Types::Q9StateRecord& s = Q9Types::State;
};

// An Rs speed that needs another filter-1 setting re-chooses filter 2 for
// the current bandwidth in force before the change: filter 1 at 30 kHz with
// filter 2 at 3 kHz (about 2985 Hz together) keeps about 2985 Hz when the
// speed puts filter 1 at 10 kHz, with filter 2 raised to about 3128 Hz.
TEST_F(Q9CompensationTest, AnRsSpeedChangeKeepsTheCurrentBandwidth) {
  Q9Panel::SetFilter1(1);
  Q9Panel::SetF2Frequency(3000);
  Q9Panel::SetF2Bandwidth(s.ImonBandwidth);  // the bandwidth of the two filters, as the window sets it
  const double before = s.ImonBandwidth;
  ASSERT_NEAR(before, 2985, 5);
  s.CSlow = 1e-11;
  s.GSeries = 1e-8;
  Q9Panel::SetRsMode(2);  // 10 us: filter-1 setting 2
  EXPECT_EQ(s.Filter1, 2);
  EXPECT_NEAR(s.ImonBandwidth, before, 0.005 * before);
  EXPECT_NEAR(s.Filter2Frequency, 3128, 30);
}

TEST_F(Q9CompensationTest, RsCompensationLimitsAndRefusals) {
  s.Range = 2;
  Q9Panel::SetRsOn(true);
  EXPECT_FALSE(s.RsOn);  // never in the high range
  s.Range = 1;

  s.CSlow = 1e-12;
  s.GSeries = 5e-7;  // G-series / C-slow = 5e5 per second: fraction at most 0.5
  Q9Panel::SetRsOn(true);
  Q9Panel::SetRsCorrection(0.9, 0, false);
  EXPECT_NEAR(s.RsFraction, 0.5, 1e-9);  // 1 MOhm: exactly on a step of the Rs DAC
  EXPECT_NEAR(s.RsValue, 1e6, 1e-3);
  EXPECT_NEAR(s.RsPrediction, s.RsFraction, 1e-12);

  s.CSlow = 0;
  Q9Panel::SetRsCorrection(0.5, 0, false);
  EXPECT_EQ(s.RsFraction, 0);
  EXPECT_EQ(s.RsValue, 0);

  Q9Panel::SetRsFraction(0.001);  // too small to send
  EXPECT_EQ(Q9Set::SwitchState[7], 0);
  EXPECT_EQ(s.RsFraction, 0.001);

  EXPECT_EQ(Q9Panel::GetRsMode(2e-6), 3);
  EXPECT_EQ(Q9Panel::GetRsMode(1e-4), 1);
  EXPECT_EQ(Q9Panel::GetRsMode(0), 0);

  Q9Base::BoardVersion = 'Y';
  Q9Panel::SetRsOn(true);
  EXPECT_FALSE(s.RsOn);
  Q9Panel::SetRefGainTrim(true, 5000);
  EXPECT_EQ(s.RefGainTrimDac, 4095);
  EXPECT_EQ(Q9Set::SwitchState[23], 4095);
}

TEST_F(Q9CompensationTest, CSlowRangesAndSeriesConductance) {
  s.CFastHigh = true;
  Q9Panel::SetCSlowRange(1);
  EXPECT_EQ(s.CSlowRange, 3);  // the extended C-fast range needs the large injection capacitor
  s.CFastHigh = false;
  Q9Panel::SetCSlowRange(4);
  EXPECT_EQ(Q9Error::Error, Q9Error::kRange);
  EXPECT_EQ(s.CSlowRange, 3);

  Q9Panel::SetCSlowRange(0);
  s.CSlow = 7e-12;
  Q9Panel::SetCSlow(20e-12);
  EXPECT_EQ(Q9Set::SwitchState[20], 4080);  // off
  EXPECT_EQ(s.CSlow, 7e-12);

  Q9Panel::SetCSlowRange(2);
  Q9Panel::SetCSlow(1e-11);
  Q9Panel::SetGSeries(1);
  EXPECT_LE(s.GSeries, 2e-6 * 1.0000001);
  double c = 0, g = 0;
  Q9Panel::MinimumCSlow(0, c, g);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(g, 3.402823466385288e38);
}

TEST_F(Q9CompensationTest, CompensationsReachTheCellAndTakeItsCurrentOff) {
  OpenAmplifier(VrlBase::kVrl18);
  Q9Panel::SetCSlowRange(2);
  Q9Panel::SetCSlow(20e-12);
  Q9Panel::SetGSeries(1 / 5e6);
  Q9Panel::SetCFast1(2e-12);
  Play();
  const uint16_t* r = AmplSim::Registers(0, 0);
  for (uint16_t a : {8, 9, 20, 21, 34, 35, 42, 43}) {
    uint16_t mask = a <= 13 ? 0xFF : a <= 23 ? 0xFFF : 0xF;
    EXPECT_EQ(r[a], Q9Set::SwitchState[a] & mask) << a;
  }
  EXPECT_NEAR(s.CSlow, 20e-12, 0.2e-12);
  EXPECT_GT(s.CFast1, 1.9e-12);
}

}  // namespace
