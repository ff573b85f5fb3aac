/*
 * Checks that the front-panel setters bring the right register values to a board and leave
 * matching values in the global state record. A table of cases pairs setter calls with
 * expectations, and one parameterized test plays the table through every listed interface kind.
 * For each case the setters record switch words, these are delivered to the simulator, and the
 * check compares the decoded registers and panel with Q9Types::State. Further tests cover the
 * range toggle, the serial number field, the ADC mapping and the conversion to DAC values. Scale,
 * state and error code are globals, so each test has to set them up before its first setter.
 */
#include "amplifier/q9core/Q9Panel.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "amplifier/q9core/Q9Scale.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

// Front-panel settings against the register image the simulated board
// decoded and the derived panel, with the values the record keeps.
struct PanelCase {
  const char* name;
  // Runs on the default state before anything is delivered, so expectations placed in here can see
  // the record but not yet the board.
  std::function<void()> set;
  // Runs after delivery. The registers hold what arrived since the simulator's reset, which is why
  // a setting that was refused shows as not sent.
  std::function<void(const uint16_t* r, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s)> check;
};

// The table is built once and shared by the interface kinds. Cases must not lean on each other, as
// the state is set back before each one.
const std::vector<PanelCase>& Cases() {
  static const std::vector<PanelCase> table = {
      {"gain index 4", [] { Q9Panel::SetGain(4); },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.outputGain, 20);
         EXPECT_EQ(s.Gain, 4);
         // Output gain 20 times the 5e8 of the default range gives 1e10.
         EXPECT_DOUBLE_EQ(s.CurrentGain, 20 * 5e8);
       }},
      {"gain index 6 is refused", [] { Q9Panel::SetGain(4); Q9Panel::SetGain(6); },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         // The first call gives the board a known gain, so the check can tell a refused index from
         // one that was clipped or reset to the default.
         EXPECT_EQ(Q9Error::Error, Q9Error::kRange);
         EXPECT_EQ(p.outputGain, 20);
         EXPECT_EQ(s.Gain, 4);
       }},
      {"filter 1 setting 1", [] { Q9Panel::SetFilter1(1); },
       [](const uint16_t* r, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.filter1, 1);
         // The register code differs from the setting's number: setting 1 is sent as 2 in the low
         // two bits.
         EXPECT_EQ(r[30] & 3, 2);
         EXPECT_DOUBLE_EQ(s.Filter1Bandwidth, 30000);
         EXPECT_EQ(Q9Base::BoardState.Filter1VC, 1);
       }},
      {"filter 1 in current clamp follows the CC gain",
       [] {
         // Mode and gain go straight into the record, so SetFilter1 is the one setter that sends
         // anything. It is asked for 0 and has to take 1 because of the CC gain.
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
         // The frequency is passed by reference and comes back as the value in force, here the 100
         // Hz floor. Pre-distortion turns it into the 100.5 used for the DAC values.
         EXPECT_NEAR(f, 100, 1e-9);
       },
       [](const uint16_t* r, const AmplSim::Panel&, const Q9Types::Q9StateRecord&) {
         EXPECT_EQ(r[10], 1);  // round(100.5 x 0.01417)
         EXPECT_EQ(r[11], 1);
         EXPECT_EQ(r[12], 2);  // round(100.5 x 0.01589)
         EXPECT_EQ(r[39] & 1, 0);
       }},
      // A new response takes its own constants: 3000 Hz pre-distorted is 3450,
      // Butterworth 0.01 x 3450 = 34.5 (Bessel would give 49 and 55).
      {"filter 2 from Bessel to Butterworth", [] { Q9Panel::SetF2Response(1); },
       [](const uint16_t* r, const AmplSim::Panel&, const Q9Types::Q9StateRecord& s) {
         // The half in 34.5 is rounded away from zero, to 35.
         EXPECT_EQ(r[10], 35);
         EXPECT_EQ(r[12], 35);
         EXPECT_EQ(r[39] & 1, 1);
         EXPECT_EQ(s.Filter2Response, 1);
       }},
      {"filter 2 from bypass back to Bessel loads its DACs",
       [] {
         // Bypass is written into the record without a setter, so the DACs still hold nothing and
         // SetF2Response has to load them itself.
         Q9Types::State.Filter2Response = 2;
         Q9Panel::SetF2Response(0);
       },
       [](const uint16_t* r, const AmplSim::Panel&, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(r[10], 49);  // round(3450 x 0.01417)
         EXPECT_EQ(r[12], 55);  // round(3450 x 0.01589)
         EXPECT_EQ(r[39] & 1, 0);
         EXPECT_EQ(s.Filter2Response, 0);
       }},
      {"filter 1 and 2 together at 50 Hz: filter 2 at its 100 Hz floor", [] { Q9Panel::SetF2Bandwidth(50); },
       [](const uint16_t* r, const AmplSim::Panel&, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(r[10], 1);
         EXPECT_EQ(r[12], 2);
         EXPECT_NEAR(s.Filter2Frequency, 100, 1e-9);
       }},
      {"a bandwidth above filter 1 opens filter 2", [] { Q9Panel::SetF2Bandwidth(1e9); },
       [](const uint16_t* r, const AmplSim::Panel&, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(r[12], 255);  // the second section saturates and lowers the first
         EXPECT_EQ(r[10], 227);  // round(255 / 0.01589 x 0.01417)
         EXPECT_GT(s.Filter2Frequency, 10000);
         // Two filters in series pass less than either one, so the current bandwidth stays below
         // that of filter 1 even with filter 2 fully open.
         EXPECT_LT(s.ImonBandwidth, s.Filter1Bandwidth);
       }},
      {"a bandwidth between: filter 2 makes up the rest", [] { Q9Panel::SetF2Bandwidth(3000); },
       [](const uint16_t*, const AmplSim::Panel&, const Q9Types::Q9StateRecord& s) {
         // 1 / sqrt(1/3000^2 - 1/10000^2), as far as the 8-bit DACs reach it
         EXPECT_NEAR(s.Filter2Frequency, 3144.9, 60);
         // One step of the second section's DAC is 1 / 0.01589, about 63 Hz of pre-distorted
         // frequency, so the request is met only within a tolerance.
         EXPECT_NEAR(s.ImonBandwidth, 3000, 60);
       }},
      {"external stimulus path 2 with its scale", [] { EXPECT_EQ(Q9Panel::SetExtStimPath(0.5, 2), 2); },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.stimSource, 1);
         EXPECT_DOUBLE_EQ(s.StimScale, 0.5);
         EXPECT_EQ(s.ExtStimPath, 2);
       }},
      {"external stimulus path 1 on a single-board unit is off",
       [] {
         // Path 2 is switched on first, so the refused path 1 must actively clear the source and
         // the scale instead of finding them at zero.
         Q9Panel::SetExtStimPath(0.5, 2);
         EXPECT_EQ(Q9Panel::SetExtStimPath(0.5, 1), 0);
       },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.stimSource, 0);
         EXPECT_EQ(s.StimScale, 0);
         EXPECT_EQ(s.TestDacPath, 0);
       }},
      {"external filter path on and off",
       [] {
         Q9Panel::SetExternalFilterPath(true);
         EXPECT_EQ(Q9Types::State.MuxChannel, 11);
         // The bandwidth in the record becomes that of filter 2 alone, without the share of filter
         // 1.
         EXPECT_EQ(Q9Types::State.ImonBandwidth, Q9Types::State.Filter2Frequency);
         EXPECT_TRUE(Q9Types::State.StimFilter);  // the record keeps its stimulus fields
       },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.muxChannel, 11);
         // The board's stimulus filter is off although the record still says on. That difference
         // is intended: the record holds what has to be restored when the path is switched off.
         EXPECT_FALSE(p.stimFilter);
         EXPECT_EQ(p.stimSource, 1);
         EXPECT_EQ(s.MuxChannel, 11);
       }},
      {"external filter path off again",
       [] {
         Q9Panel::SetExternalFilterPath(true);
         Q9Panel::SetExternalFilterPath(false);
       },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.muxChannel, 5);
         // Comes back from the stimulus fields the record kept; the mux returns to channel 5.
         EXPECT_TRUE(p.stimFilter);
         EXPECT_EQ(p.stimSource, 0);
         EXPECT_LT(s.ImonBandwidth, s.Filter1Bandwidth);
       }},
      {"Rs mode 3 from the slow mode lowers the fraction and sets filter 1",
       [] {
         Q9Types::Q9StateRecord& s = Q9Types::State;
         // The slow mode is put into the record directly, with a fraction and a time constant that
         // mode 3 does not take over: 0.5 has to fall to 0.2 and 1e-4 to 2e-6.
         s.RsOn = s.RsSlow = true;
         s.RsTau = 1e-4;
         s.RsFraction = 0.5;
         Q9Panel::SetRsMode(3);
       },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.filter1, 3);
         EXPECT_EQ(s.Filter1, 3);
         EXPECT_NEAR(s.RsFraction, 0.2, 0.01);
         EXPECT_FALSE(s.RsSlow);
         EXPECT_TRUE(s.RsOn);
         EXPECT_TRUE(p.rsOn);
         EXPECT_DOUBLE_EQ(s.RsTau, 2e-6);
       }},
      {"Rs mode 1 in the high range stays off",
       [] {
         // Range 2 is the high range, where the request for Rs compensation must leave both record
         // and board switched off.
         Q9Types::State.Range = 2;
         Q9Panel::SetRsMode(1);
       },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_FALSE(s.RsOn);
         EXPECT_FALSE(p.rsOn);
         EXPECT_EQ(s.RsTau, 0);
       }},
      {"total C-fast is limited in the normal range",
       [] {
         Q9Panel::SetCFastTau(2e-6);
         Q9Panel::SetCFast1(2e-12);
         Q9Panel::SetCFast2(2e-12);
         Q9Panel::SetCFastTot(1e-10);
       },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         // The 1e-10 asked for is cut to about 1.59e-11. Both parts stay above zero, so the
         // limited total is still spread over the two amplitudes.
         EXPECT_NEAR(s.CFast1 + s.CFast2, 1.59e-11, 0.02e-11);
         EXPECT_GT(p.cfast1, 0);
         EXPECT_GT(p.cfast2, 0);
       }},
      {"total C-fast keeps the effective time constant",
       [] {
         Q9Panel::SetCFastTot(4e-12);
         Q9Panel::SetCFastTauReal(1e-6);
       },
       [](const uint16_t*, const AmplSim::Panel&, const Q9Types::Q9StateRecord& s) {
         EXPECT_NEAR(s.CFast1 + s.CFast2, 4e-12, 0.1e-12);
         // The effective time constant depends on both amplitudes and on CFastTau, so it can be
         // moved while their sum stays at 4e-12.
         EXPECT_NEAR(Q9Panel::GetCFastTauReal(s.CFast1, s.CFast2, s.CFastTau), 1e-6, 0.1e-6);
       }},
      {"CC offset of the present CC gain, 12 bits",
       [] {
         Q9Panel::SetCCOffset(1000);
         Q9Panel::SetCCOffset(5000);
       },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord&) {
         EXPECT_EQ(p.ccOffset, 4095);
         // The value is clipped to 12 bits and stored under the present CC gain, index 1; the
         // entry of the other gain keeps its default of 2048.
         EXPECT_EQ(Q9Scale::Scale.CCOffsetDacs[1], 4095);
         EXPECT_EQ(Q9Scale::Scale.CCOffsetDacs[0], 2048);
       }},
      {"pipette offset", [] { Q9Panel::SetVpOffset(0.01); },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.vpOffset, 2150);  // (0.01 + 0.2) x 10240, rounded
         // Computed back from the DAC, 2150 / 10240 - 0.2 would be 0.00996, so this also shows
         // that the rounded value does not replace the request.
         EXPECT_NEAR(s.VpOffset, 0.01, 1e-12);  // unclipped values stay as asked
       }},
      {"pipette offset beyond the DAC", [] { Q9Panel::SetVpOffset(1); },
       [](const uint16_t*, const AmplSim::Panel& p, const Q9Types::Q9StateRecord& s) {
         EXPECT_EQ(p.vpOffset, 4095);
         // Once the DAC is clipped, the record follows it: 4095 / 10240 - 0.2 is just under 0.2,
         // not the 1 asked for.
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
    // For this kind the test marks the interface as open and turns sending on by hand, where the
    // other kinds go through OpenAmplifier.
    Vrl::SetBoardType(VrlBase::kMdk88);
    Vrl::VrlState = 1;
    Q9Set::SendToHardware = true;
    KdrlBoards::SetProperties(true, false);
  } else {
    OpenAmplifier(kind);
  }
  // Brings the recorded words to the simulator. For the Mdk88 the cached samples are fed to it
  // directly, and the cache is cleared afterwards so that the next case does not send them again.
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
    // Set again after InitModule, so that the setters send whatever the initialization left in
    // this flag.
    Q9Set::SendToHardware = true;
    AmplSim::Reset();
    // The simulator has just been reset, so board 0 must be latched before the setter's words or
    // they would have no addressed board.
    Q9Set::Q9BoardLatch(0);
    // Cleared last, so that an error seen by the check was raised by the case itself.
    Q9Error::Error = 0;
    c.set();
    deliver();
    // The registers read next are those of board 0 and mean something only if that board was the
    // one addressed.
    ASSERT_EQ(AmplSim::LatchedBoard(0), 0);
    c.check(AmplSim::Registers(0, 0), AmplSim::PanelOf(0, 0), Q9Types::State);
  }
  // The state was set by hand above and is global, so it is put back for the tests that follow.
  if (kind == VrlBase::kMdk88) Vrl::VrlState = 0;
}

std::string KindName(const ::testing::TestParamInfo<VrlBase::BoardType>& info) {
  // Indexed by the enum's value, so the order must follow VrlBase::BoardType. GoogleTest accepts
  // only letters, digits and underscores in these names.
  static const char* const kNames[] = {"Vrl16", "Vrl18", "Vrl1600", "Mdk88"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Interfaces, Q9PanelKinds,
                         ::testing::Values(VrlBase::kVrl16, VrlBase::kVrl18, VrlBase::kVrl1600, VrlBase::kMdk88),
                         KindName);

class Q9PanelRanges : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    OpenAmplifier(VrlBase::kVrl18);
    // Set before GetDefaultState, so that the default state is built for hardware with both
    // ranges. The two range flags are cleared afterwards to let the toggle start from the normal
    // range.
    Q9Base::HardwareVersion = 1u << 12 | 1u << 14;  // extended C-fast and stimulus ranges
    Q9Scale::LoadDefaults();
    Q9Panel::GetDefaultState(0, 2, 0, true, true, false);
    Q9Base::InitBoardState();
    Q9Types::State.VrefX2 = false;
    Q9Types::State.CFastHigh = false;
  }
  // Stands in for the reload of the calibration that ToggleVrefX2 asks for. It counts its calls
  // and gives the answer the test has chosen; both values are static, so a test sets them before
  // use.
  static bool Reload() {
    ++reloads;
    return reloadAnswer;
  }
  static inline int32_t reloads = 0;
  static inline bool reloadAnswer = true;
};

TEST_F(Q9PanelRanges, ExtendedStimulusRangeTakesTheCFastRangeAlong) {
  reloads = 0;
  reloadAnswer = true;
  Q9Panel::SetCFastTot(1e-11);
  ASSERT_TRUE(Q9Panel::ToggleVrefX2(&Reload));
  Play();
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(Q9Types::State.VrefX2);
  EXPECT_TRUE(Q9Types::State.CFastHigh);
  // The same capacitance needs other DAC values in the new range, so the total is compared within
  // a tolerance.
  EXPECT_NEAR(Q9Types::State.CFast1 + Q9Types::State.CFast2, 1e-11, 0.05e-11);  // total kept in the new range
  EXPECT_EQ(Q9Types::State.VmonFactor, 0.5);

  // a failed reload leaves the new range in the record and sends no state
  reloadAnswer = false;
  AmplSim::Reset();
  EXPECT_FALSE(Q9Panel::ToggleVrefX2(&Reload));
  EXPECT_FALSE(Q9Types::State.VrefX2);
  EXPECT_FALSE(Q9Types::State.CFastHigh);

  // without the extended range nothing changes
  Q9Types::State.HasVrefX2 = false;
  reloads = 0;
  // Having nothing to switch counts as success, and the calibration is not reloaded.
  EXPECT_TRUE(Q9Panel::ToggleVrefX2(&Reload));
  EXPECT_EQ(reloads, 0);
  EXPECT_FALSE(Q9Types::State.VrefX2);
}

// The board's serial number reaches the state record whole when it fills the
// record's eight bytes, and a shorter one ends with a 0 byte.
TEST_F(Q9PanelRanges, BoardSerialNumberFillsTheStateFieldWhole) {
  const struct {
    const char* serial;
    const char* kept;
  } cases[] = {{"AB123456", "AB123456"}, {"550123", "550123"}, {"AB1234567", "AB123456"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    Strings::Assign(Q9Base::SerialNumber, Strings::CStr::Z(c.serial));
    // The filling makes a missing end visible: without its 0 byte the serial 550123 would read
    // back as 550123xx.
    std::memset(Q9Types::State.SerialNumber, 'x', sizeof Q9Types::State.SerialNumber);
    Q9Panel::CopyQ9BaseFields();
    // A serial of eight characters leaves no room for a 0 byte, so the length is bounded by the
    // field; nine characters are cut to eight.
    EXPECT_EQ(std::string(Q9Types::State.SerialNumber,
                          strnlen(Q9Types::State.SerialNumber, sizeof Q9Types::State.SerialNumber)),
              c.kept);
  }
  Strings::Clear(Q9Base::SerialNumber);
}

TEST_F(Q9PanelRanges, TestGainMuxMappingAndEEPROMPort) {
  Q9Scale::Scale.InjectionCaps[2] = 1e-12;
  Q9Types::State.TestRange = 2;
  // The test gain is 1000 times the injection capacitor of the range: 1000 x 1e-12 = 1e-9.
  EXPECT_DOUBLE_EQ(Q9Panel::RealTestGain(), 1e-9);
  Q9Types::State.TestRange = 200;  // a foreign record stays inside the table
  EXPECT_DOUBLE_EQ(Q9Panel::RealTestGain(), 1000 * Q9Scale::Scale.InjectionCaps[3]);

  // References, so each comparison below sees the value left by the latest MapMuxAdc call.
  const int32_t& r1 = Mdk88Interface::MappedMuxAdc_Rack1;
  const int32_t& r2 = Mdk88Interface::MappedMuxAdc_Rack2;
  for (Q9Types::Q9AmplKind kind : {Q9Types::kModel10Usb, Q9Types::kModel10}) {
    SCOPED_TRACE(int(kind));
    Q9Base::AmplKind = kind;
    for (int32_t second : {0, 2}) {
      Q9Base::SecondRackBoards = second;
      Q9Panel::MapMuxAdc(true);
      const bool usb = kind == Q9Types::kModel10Usb;
      EXPECT_EQ(Q9Base::MuxAdcMappedToAD7, usb);
      EXPECT_EQ(r1, usb ? 7 : -1);
      // The second rack's channel is 8 above the first one's 7 and is mapped only if that rack has
      // boards; -1 means not mapped.
      EXPECT_EQ(r2, usb && second > 0 ? 15 : -1);
      Q9Panel::MapMuxAdc(false);
      EXPECT_FALSE(Q9Base::MuxAdcMappedToAD7);
      EXPECT_EQ(r1, -1);
    }
  }
  Q9Base::SecondRackBoards = 0;

  // Another board is latched and delivered first, so that board 0 at the end proves a switch and
  // not the simulator's starting state.
  Q9Set::Q9BoardLatch(3);
  Play();
  ASSERT_EQ(AmplSim::LatchedBoard(0), 3);
  Q9Types::State.Board = 12;
  Q9Panel::InitEEPROMReadPort();
  Play();
  EXPECT_EQ(Q9Types::State.Board, 0);
  EXPECT_EQ(AmplSim::LatchedBoard(0), 0);
}

TEST(Q9PanelDacValue, ClipsAndWritesBack) {
  double v = 300;
  // The limit is the largest code of the given width, 2^8 - 1 = 255, and the caller's variable is
  // lowered to match.
  EXPECT_EQ(Q9Panel::DacValue(8, v, 1), 255);
  EXPECT_EQ(v, 255);
  v = -1;
  EXPECT_EQ(Q9Panel::DacValue(12, v, 1), 0);
  EXPECT_EQ(v, 0);
  v = 100.5;
  EXPECT_EQ(Q9Panel::DacValue(12, v, 1), 101);  // halves away from zero
  // Rounding is not written back, only clipping is, so the caller keeps 100.5 although 101 is
  // sent.
  EXPECT_EQ(v, 100.5);
  v = std::nan("");
  // NaN fails every comparison and could slip past the limits, and converting it to an integer is
  // undefined in C++, so a result of 0 is required.
  EXPECT_EQ(Q9Panel::DacValue(12, v, 1), 0);
}

TEST(Q9PanelGain, CurrentGainOfRangeAndIndex) {
  Q9Panel::ModuleInit();
  Q9Scale::LoadDefaults();
  Q9Error::Error = 0;
  // Index 5 gives twice the 1e10 that index 4 has in this range.
  EXPECT_DOUBLE_EQ(Q9Panel::GetCurrentGain(1, 5), 2e10);
  EXPECT_EQ(Q9Panel::GetCurrentGain(1, 6), 0);
  EXPECT_EQ(Q9Error::Error, Q9Error::kRange);
  // Cleared in between, so the last expectation cannot be met by the error of the refused index.
  Q9Error::Error = 0;
  EXPECT_EQ(Q9Panel::GetCurrentGain(7, 0), 0);  // a range beyond the calibration's blocks
  EXPECT_EQ(Q9Error::Error, Q9Error::kRange);
}

}  // namespace
