#include <algorithm>
#include <cmath>
// Single values and blocking bursts, conversions, ranges; demo mode.
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "tests/acquisition/interface/VrlReads.h"
#include "base/RealTime.h"
#include "tests/acquisition/interface/VrlTestSupport.h"

namespace {

using VrlSingleValueTest = VrlFixture;
using VrlBase::BoardType;

TEST_F(VrlSingleValueTest, ClosedInterfaceIsDemoMode) {
  Vrl::SetBoardType(VrlBase::kVrl18);
  ASSERT_EQ(Vrl::Status(), 0);
  EXPECT_EQ(VrlReads::AdcUnits(3), 0);
  EXPECT_EQ(VrlReads::Digital(16), 0);
  int16_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  double interval = 10e-6;
  ASSERT_TRUE(Vrl::Sample(0, interval, buffer, 8, 8));
  EXPECT_EQ(std::vector<int16_t>(buffer, buffer + 8), std::vector<int16_t>(8, 0));
  int16_t stim[4] = {10, -20, 30, -40}, response[4] = {};
  EXPECT_TRUE(Vrl::StimAndSample(0, 0, interval, stim, 4, response, 4, 4));
  EXPECT_EQ(std::vector<int16_t>(response, response + 4), std::vector<int16_t>(stim, stim + 4));
  Vrl::Stim(0, interval, stim, 4, 4);
  Vrl::SetDac(0, 100);
  Vrl::SetDigValue(0x1234);
  EXPECT_EQ(Vrl::GetDigitalOutState(), 0x1234);
  EXPECT_EQ(VrlReads::DigitalIO(), 0x1234);
  double volts[22];
  uint16_t digital[2];
  EXPECT_TRUE(Vrl::ReadAll(volts, 7, digital, 10e-6));
  EXPECT_EQ(digital[0], 0x1234);
  EXPECT_EQ(volts[5], 0.0);
  int16_t* ptr[1] = {stim};
  int16_t code[1] = {0};
  EXPECT_FALSE(Vrl::PolyStimAndSample(1, 0, 4, 0, 1, code, code, interval, ptr, nullptr));
  EXPECT_FALSE(Vrl::ZeroDacs());
  EXPECT_EQ(Vrl::ReadClippingAndClear(), 0);
}

TEST_F(VrlSingleValueTest, VoltsToDacUnits) {
  struct Case {
    double factor, volts;
    int32_t units;
    double produced;
  } cases[] = {
      {3200, 10.24, 32767, 10.2396875}, {3200, -10.24, -32768, -10.24},  {3200, 1.00001, 3200, 1.0},
      {3200, -0.00015625, -1, -0.0003125}, {3200, 0.0, 0, 0.0},
      // a calibrated factor beyond 3200 saturates instead of flipping the sign
      {6400, 6.0, 32767, 32767 / 6400.0}, {6400, -6.0, -32768, -32768 / 6400.0},
  };
  for (const Case& c : cases) {
    VrlBase::DacUnitsPerVolt[1] = c.factor;
    double volts = c.volts;
    EXPECT_EQ(Vrl::VoltsToDacUnits(1, volts), c.units) << c.volts;
    EXPECT_DOUBLE_EQ(volts, c.produced) << c.volts;
  }
  EXPECT_DOUBLE_EQ(Vrl::AdcUnitsToVolts(0, 3200), 1.0);
}

TEST_F(VrlSingleValueTest, OutputsComeBackThroughTheInputs) {
  for (BoardType kind : {VrlBase::kVrl16, VrlBase::kVrl18, VrlBase::kVrl1600}) {
    SCOPED_TRACE(int(kind));
    OpenVirtual(kind);
    Vrl::SetDac(2, 1234);
    EXPECT_EQ(sim.Output(kind, 2), 1234);
    EXPECT_EQ(VrlReads::AdcUnits(2), 1234);
    Vrl::SetDacReal(1, -2.5);
    EXPECT_DOUBLE_EQ(Vrl::ReadAdcReal(1), -2.5);
    Vrl::SetDigital(8, 0xBEEF);
    EXPECT_EQ(VrlReads::Digital(16), 0xBEEF);
    EXPECT_EQ(VrlReads::DigitalIO(), 0xBEEF);
    Vrl::SetDac(14, 5);  // not an output: nothing happens
    Vrl::SetDac(-1, 5);
    EXPECT_EQ(sim.Output(kind, 2), 1234);
    double volts[22];
    uint16_t digital[2] = {};
    ASSERT_TRUE(Vrl::ReadAll(volts, 30, digital, 10e-6));  // inputs 0..7 of an 8-input board
    EXPECT_DOUBLE_EQ(volts[2], 1234 / 3200.0);
    EXPECT_DOUBLE_EQ(volts[6], 1234 / 3200.0);  // input 6 reads output 2 back
    EXPECT_EQ(digital[0], 0xBEEF);
    EXPECT_TRUE(Vrl::ZeroDacs());
    EXPECT_EQ(VrlReads::AdcUnits(2), 0);
    CloseBoard();
  }
}

// A read the board refuses is no reading of 0: each single-value read says
// it failed, the volts are NaN, and the next read works again.
TEST_F(VrlSingleValueTest, RefusedReadsSaySo) {
  for (BoardType kind : {VrlBase::kVrl16, VrlBase::kVrl18, VrlBase::kVrl1600}) {
    SCOPED_TRACE(int(kind));
    OpenVirtual(kind);
    Vrl::SetDac(2, 1234);
    Vrl::SetDigital(8, 0x0F0F);
    auto refuseNext = [&] {
      sim.FailNext(kind == VrlBase::kVrl1600 ? "Vrl_AsyncIO" : kind == VrlBase::kVrl16 ? "Vrl16_Start" : "Vrl18_Start", 3);
    };
    int32_t units = -1;
    refuseNext();
    EXPECT_FALSE(Vrl::ReadAdc(2, units));
    refuseNext();
    EXPECT_TRUE(std::isnan(Vrl::ReadAdcReal(2)));
    uint16_t word = 1;
    refuseNext();
    EXPECT_FALSE(Vrl::ReadDigital(16, word));
    refuseNext();
    EXPECT_FALSE(Vrl::ReadDigitalIO(word));
    EXPECT_EQ(VrlReads::AdcUnits(2), 1234) << "the next read works";
    EXPECT_EQ(VrlReads::DigitalIO(), 0x0F0F);
    CloseBoard();
  }
}

TEST_F(VrlSingleValueTest, BurstsOnAnOpenBoard) {
  OpenVirtual(VrlBase::kVrl18);
  double interval = 20e-6;
  const std::vector<int16_t> stim = BurstOnLoopBack(interval);
  EXPECT_DOUBLE_EQ(interval, 20e-6);
  int16_t sampled[8] = {};
  ASSERT_TRUE(Vrl::Sample(7, interval, sampled, 8, 8));  // input 7 reads output 3, which holds the last sample
  EXPECT_EQ(sampled[5], stim[15]);
  EXPECT_EQ(Vrl::Status(), 1);
}

// The board's clock runs 5 ms per look for the first 19 ms of a burst and
// then stops, while the program's runs on one second per look: the data
// stop part-way and, to the program, for ever.
struct StallingClock {
  double shifted = 0;
  int32_t looks = 0;
  static double Read(void* context) {
    auto* c = static_cast<StallingClock*>(context);
    RealTime::Resync(1.0);
    c->shifted += 1.0;
    const int32_t k = c->looks++;
    return std::min(k * 0.005, 0.019);
  }
};

TEST_F(VrlSingleValueTest, BurstWhoseDataStopPartWayTimesOut) {
  OpenVirtual(VrlBase::kVrl18);
  StillClock();
  StallingClock clock;
  sim.FollowClock(&StallingClock::Read, &clock, 0.005);
  std::vector<int16_t> data(1200);
  int16_t* ptr[1] = {data.data()};
  int16_t code[1] = {0};
  double interval = 100e-6;
  const bool done = Vrl::PolyStimAndSample(0, 1, 0, 1200, 0, code, code, interval, nullptr, ptr);
  sim.FollowClock(nullptr, nullptr, 0.0);
  RealTime::Resync(-clock.shifted);
  EXPECT_FALSE(done);
  EXPECT_LT(clock.looks, 20) << "the burst waited on after its data stopped";
  EXPECT_EQ(LastAlert(), "Vrl-18[PCI-0] error: Acquisition Timeout.");
  EXPECT_EQ(Vrl::Status(), 1);
}

TEST_F(VrlSingleValueTest, BurstEndedByAnOverflowFails) {
  OpenVirtual(VrlBase::kVrl18);
  sim.InjectOverflow(2);  // the first is tolerated, the second ends the acquisition
  std::vector<int16_t> data(100);
  int16_t* ptr[1] = {data.data()};
  int16_t code[1] = {0};
  double interval = 20e-6;
  EXPECT_FALSE(Vrl::PolyStimAndSample(0, 1, 0, 100, 0, code, code, interval, nullptr, ptr));
  EXPECT_EQ(LastAlert(), "Vrl-18[PCI-0] error: Acquisition Failed.");
  EXPECT_EQ(Vrl::Status(), 1);
}

TEST_F(VrlSingleValueTest, Vrl16ZeroDacsLeavesTheRestWord) {
  OpenVirtual(VrlBase::kVrl16);
  EXPECT_EQ(Vrl::GetDigitalOutState(), 0x4000);
  EXPECT_EQ(sim.Output(VrlBase::kVrl16, 8), 0x4000);
}

TEST_F(VrlSingleValueTest, Vrl18InputRanges) {
  OpenVirtual(VrlBase::kVrl18);
  EXPECT_EQ(Vrl::SetInputRange(1, 1), 1);  // gain 2
  EXPECT_EQ(sim.Ranges(1), 1);
  EXPECT_DOUBLE_EQ(VrlBase::AdcUnitsPerVolt[1], 6400.0);
  Vrl::SetDac(1, 1000);
  EXPECT_EQ(VrlReads::AdcUnits(1), 2000);
  EXPECT_DOUBLE_EQ(Vrl::ReadAdcReal(1), 1000 / 3200.0);  // the same volts
  EXPECT_EQ(Vrl::SetInputRange(1, 7), 0);  // unknown codes select gain 1
  EXPECT_DOUBLE_EQ(VrlBase::AdcUnitsPerVolt[1], 3200.0);
  EXPECT_EQ(Vrl::SetInputRange(8, 2), 0);  // not an input of this board
  CloseBoard();
  OpenVirtual(VrlBase::kVrl16);
  EXPECT_EQ(Vrl::SetInputRange(1, 2), 0);
  EXPECT_DOUBLE_EQ(VrlBase::AdcUnitsPerVolt[1], 3200.0);
}

TEST_F(VrlSingleValueTest, ClippingFlags) {
  struct Case {
    BoardType kind;
    int32_t flags;
    uint16_t answer;
  } cases[] = {
      {VrlBase::kVrl1600, 1 << 17, 0x20},
      {VrlBase::kVrl1600, (1 << 2) | (1 << 5) | (1 << 20), 0x04},  // only bits 0..3 and 16..19 count
      {VrlBase::kVrl18, 1 << 6, 1},
      {VrlBase::kVrl16, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    OpenVirtual(c.kind);
    Vrl::ReadClippingAndClear();
    sim.InjectClipping(c.flags);
    EXPECT_EQ(Vrl::ReadClippingAndClear(), c.answer);
    EXPECT_EQ(Vrl::ReadClippingAndClear(), 0);
    CloseBoard();
  }
  // a full-scale output clips the input that reads it back
  OpenVirtual(VrlBase::kVrl1600);
  Vrl::SetDac(1, 32767);
  VrlReads::AdcUnits(1);
  EXPECT_EQ(Vrl::ReadClippingAndClear(), 0x02);
}

// The amplifier start-up selects the Vrl-18, asks for logic mode 2 and then
// initialises the interface: the board starts in that mode and takes DAC
// shifts; without the request (or after selecting the board again) it
// starts in mode 0 and the shifts are not sent.
TEST_F(VrlSingleValueTest, DacShiftOnlyInLogicModeTwo) {
  const int32_t shifts[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  sim.SetVirtualClock(1, 1e-3);
  ASSERT_EQ(Vrl::SetBoardType(VrlBase::kVrl18), 0);
  ASSERT_TRUE(Vrl::SetBoardMode(2));
  ASSERT_TRUE(Vrl::InitInterface(VrlBase::kVrl18)) << VrlBase::ErrorText;
  EXPECT_EQ(Vrl::LCA_Mode, 2);
  Vrl::SetDacShift(shifts);
  EXPECT_EQ(sim.Shift(2), 3);

  Vrl::Shutdown();
  sim.Reset();
  ASSERT_EQ(Vrl::SetBoardType(VrlBase::kVrl18), 0);  // a new selection drops the mode
  ASSERT_TRUE(Vrl::InitInterface(VrlBase::kVrl18)) << VrlBase::ErrorText;
  EXPECT_EQ(Vrl::LCA_Mode, 0);
  Vrl::SetDacShift(shifts);
  EXPECT_EQ(sim.Shift(2), 0);
}

TEST_F(VrlSingleValueTest, ScalingSwitch) {
  OpenVirtual(VrlBase::kVrl18);
  Vrl::SetInputRange(0, 3);
  Vrl::EnableScaling(true);
  EXPECT_TRUE(Vrl::ScalingIsEnabled());
  EXPECT_DOUBLE_EQ(VrlBase::AdcUnitsPerVolt[0], 32000.0);  // the range is applied again
  EXPECT_DOUBLE_EQ(VrlBase::DacUnitsPerVolt[0], 3200.0);
}

}  // namespace
