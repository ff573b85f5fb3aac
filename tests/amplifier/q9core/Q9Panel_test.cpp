#include "amplifier/q9core/Q9Panel.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "amplifier/q9core/Q9Scale.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

// Front-panel settings against the register image the simulated board
// decoded and the derived panel, with the values the record keeps.
struct PanelCase {
  const char* name;
  std::function<void()> set;
  std::function<void(const uint16_t* r, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s)> check;
};

const std::vector<PanelCase>& Cases() {
  static const std::vector<PanelCase> table = {
      {"gain index 4", [] { Q9Panel::SetGain(4); },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.outputGain, 20);
         EXPECT_EQ(s.Gain, 4);
         EXPECT_DOUBLE_EQ(s.CurrentGain, 20 * 5e8);
       }},
      {"gain index 6 is refused", [] { Q9Panel::SetGain(4); Q9Panel::SetGain(6); },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(Q9Error::Error, Q9Error::kRange);
         EXPECT_EQ(p.outputGain, 20);
         EXPECT_EQ(s.Gain, 4);
       }},
      {"filter 1 setting 1", [] { Q9Panel::SetFilter1(1); },
       [](const uint16_t* r, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.filter1, 1);
         EXPECT_EQ(r[30] & 3, 2);
         EXPECT_DOUBLE_EQ(s.Filter1Bandwidth, 30000);
         EXPECT_EQ(Q9Base::BoardState.Filter1VC, 1);
       }},
      {"filter 1 in current clamp follows the CC gain",
       [] {
         Q9Types::State.Mode = Q9Types::kCurrentClamp;
         Q9Types::State.CCGain = 3;
         Q9Panel::SetFilter1(0);
       },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.filter1, 1);
         EXPECT_EQ(s.Filter1, 1);
         EXPECT_EQ(Q9Base::BoardState.Filter1VC, 2);  // kept for the way back
       }},
      {"filter 1 setting from a foreign record", [] { Q9Panel::SetFilter1(9); },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(Q9Error::Error, Q9Error::kRange);
         EXPECT_EQ(p.filter1, -1);  // nothing sent
         EXPECT_EQ(s.Filter1, 2);
       }},
      {"mux 13", [] { Q9Panel::SetMux(13); },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.muxChannel, 13);
         EXPECT_EQ(s.MuxChannel, 13);
       }},
      {"filter 2 source 2", [] { Q9Panel::SetF2Source(2); },
       [](const uint16_t* r, const AmplSim::Panel&, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(r[44] & 4, 4);
         EXPECT_EQ(r[31] & 0xC, 0);
         EXPECT_EQ(r[6], 26);
         EXPECT_EQ(s.Filter2Source, 2);
       }},
      {"filter 2 below 100 Hz",
       [] {
         double f = 20;
         Q9Panel::SetFilter2Dacs(f, 0);
         EXPECT_NEAR(f, 100, 1e-9);
       },
       [](const uint16_t* r, const AmplSim::Panel&, const Q9Types::Q9StateRecord&) {
         EXPECT_EQ(r[10], 1);  // round(100.5 x 0.01417)
         EXPECT_EQ(r[11], 1);
         EXPECT_EQ(r[12], 2);  // round(100.5 x 0.01589)
         EXPECT_EQ(r[39] & 1, 0);
       }},
      {"pipette offset", [] { Q9Panel::SetVpOffset(0.01); },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.vpOffset, 2150);  // (0.01 + 0.2) x 10240, rounded
         EXPECT_NEAR(s.VpOffset, 0.01, 1e-12);  // unclipped values stay as asked
       }},
      {"pipette offset beyond the DAC", [] { Q9Panel::SetVpOffset(1); },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.vpOffset, 4095);
         EXPECT_NEAR(s.VpOffset, 4095.0 / 10240 - 0.2, 1e-12);
       }},
      {"stimulus filter off", [] { Q9Panel::SetStimFilter(false); },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_FALSE(p.stimFilter);
         EXPECT_DOUBLE_EQ(s.StimFilterFrequency, 100000);
       }},
  };
  return table;
}

class Q9PanelKinds : public Q9Fixture, public ::testing::WithParamInterface<VrlBase::BoardType> {};

TEST_P(Q9PanelKinds, SettersReachTheBoard) {
  VrlBase::BoardType kind = GetParam();
  if (kind == VrlBase::kMdk88) {
    Vrl::SetBoardType(VrlBase::kMdk88);
    Vrl::VrlState = 1;
    Q9Set::SendToHardware = true;
    KdrlBoards::SetProperties(true, false);
  } else {
    OpenAmplifier(kind);
  }
  auto deliver = [&] {
    if (kind != VrlBase::kMdk88) return Play();
    int32_t count = 0;
    const int16_t* samples = nullptr;
    uint16_t idle = 0;
    KdrlBoards::GetCache(count, samples, idle);
    AmplSim::Feed(AmplSim::kMdk88, 9, samples, count);
    KdrlBoards::ClearCache();
  };
  for (const PanelCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Q9Scale::LoadDefaults();
    Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
    Q9Base::InitBoardState();
    Q9Set::InitModule();
    Q9Set::SendToHardware = true;
    AmplSim::Reset();
    Q9Set::Q9BoardLatch(0);
    Q9Error::Error = 0;
    c.set();
    deliver();
    ASSERT_EQ(AmplSim::LatchedBoard(0), 0);
    c.check(AmplSim::Registers(0, 0), AmplSim::PanelOf(0, 0), Q9Types::State);
  }
  if (kind == VrlBase::kMdk88) Vrl::VrlState = 0;
}

std::string KindName(const ::testing::TestParamInfo<VrlBase::BoardType>& info) {
  static const char* const kNames[] = {"Vrl16", "Vrl18", "Vrl1600", "Mdk88"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Interfaces, Q9PanelKinds,
                         ::testing::Values(VrlBase::kVrl16, VrlBase::kVrl18, VrlBase::kVrl1600, VrlBase::kMdk88),
                         KindName);

TEST(Q9PanelDacValue, ClipsAndWritesBack) {
  double v = 300;
  EXPECT_EQ(Q9Panel::DacValue(8, v, 1), 255);
  EXPECT_EQ(v, 255);
  v = -1;
  EXPECT_EQ(Q9Panel::DacValue(12, v, 1), 0);
  EXPECT_EQ(v, 0);
  v = 100.5;
  EXPECT_EQ(Q9Panel::DacValue(12, v, 1), 101);  // halves away from zero
  EXPECT_EQ(v, 100.5);
  v = std::nan("");
  EXPECT_EQ(Q9Panel::DacValue(12, v, 1), 0);
}

TEST(Q9PanelGain, CurrentGainOfRangeAndIndex) {
  Q9Panel::ModuleInit();
  Q9Scale::LoadDefaults();
  Q9Error::Error = 0;
  EXPECT_DOUBLE_EQ(Q9Panel::GetCurrentGain(1, 5), 2e10);
  EXPECT_EQ(Q9Panel::GetCurrentGain(1, 6), 0);
  EXPECT_EQ(Q9Error::Error, Q9Error::kRange);
  Q9Error::Error = 0;
  EXPECT_EQ(Q9Panel::GetCurrentGain(7, 0), 0);  // a range beyond the calibration's blocks
  EXPECT_EQ(Q9Error::Error, Q9Error::kRange);
}

}  // namespace
