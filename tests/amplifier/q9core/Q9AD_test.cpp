/*
 * Checks how choosing an amplifier kind sets the interface board, option flags, timing corrections
 * and digital bit limits, and then that commands and measurements reach the simulated board and
 * the model cell. The results land in globals of Q9Base, Q9Types::State, Vrl and ADMeasure, so the
 * order is always inputs first, then the call, then the globals. Commands can wait in the
 * KdrlBoards cache, so the simulated registers are read only after Play or after a measurement
 * that flushes it.
 */
#include "amplifier/q9core/Q9AD.h"
#include "tests/acquisition/interface/VrlReads.h"

#include <string>

#include "sim/amplifier/AmplCell.h"
#include "amplifier/q9core/ADMeasure.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

class Q9ADTest : public Q9Fixture {};

TEST_F(Q9ADTest, AmplifierKindBindsInterfaceVersionAndOptions) {
  struct Case {
    int32_t kind, interfaceKind;
    uint8_t ampl, board;
    char version;
    bool select, remap1, remap2, mask;
    const char* title;
  };
  // Kinds 3 to 6 pass 0 as interface kind and still end on boards 2, 1, 3 and 3, so there the
  // amplifier kind decides the board. Kind 9 is the one row whose AmplKind is not the kind itself.
  const Case cases[] = {
      {1, 3, 1, 3, 0, false, false, false, false, "QOR8"},
      {2, 4, 2, 0, 'D', false, false, false, true, "QOR9"},
      {3, 0, 3, 2, 'S', true, true, true, false, "QOR10"},
      {4, 0, 4, 1, 'Q', true, true, false, false, "QOR10_Plus"},
      {5, 0, 5, 3, 'R', true, false, false, false, "QOR10_USB"},
      {6, 0, 6, 3, 'I', true, false, false, false, "Sivr"},
      {9, 2, 0, 2, 0, false, false, false, false, "QOR7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Q9AD::SetQorType(c.kind, c.interfaceKind);
    EXPECT_EQ(Q9Base::AmplKind, c.ampl);
    EXPECT_EQ(Q9Base::BoardVersion, c.version);
    EXPECT_EQ(Q9Base::UseSelectProc, c.select);
    EXPECT_EQ(Q9Base::RemapRack1, c.remap1);
    EXPECT_EQ(Q9Base::RemapRack2, c.remap2);
    EXPECT_EQ(Q9Base::MaskChipSelectBit, c.mask);
    // Kind 6 shares board 3 with kind 5 but must leave this flag off, so the board alone cannot
    // decide it.
    EXPECT_EQ(Q9Base::MuxAdcMappedToAD7, c.kind == 5);
    EXPECT_EQ(Vrl::GetBoardType(), c.board);
    EXPECT_EQ(Q9Types::State.ADBoard, c.board);
    EXPECT_STREQ(Q9Base::Title, c.title);
  }
}

TEST_F(Q9ADTest, CorrectionsReloadOnlyWhenKindOrInterfaceChange) {
  Q9AD::SetQorType(4, 0);  // on the Vrl18
  EXPECT_DOUBLE_EQ(ADMeasure::DacToAdcDelay, -1.5e-6);
  Q9AD::SetQorType(3, 0);  // on the Vrl1600
  EXPECT_DOUBLE_EQ(ADMeasure::DacToAdcDelay, 3.2e-6);
  EXPECT_DOUBLE_EQ(ADMeasure::InputFilterTau, 1.1e-6);
  EXPECT_DOUBLE_EQ(ADMeasure::OutputFilterTau, 4.5e-7);
  EXPECT_DOUBLE_EQ(ADMeasure::SampleCorrection, -1);
  // A marker value: a reload would put 3.2e-6 back, so 7 surviving shows that the next call
  // skipped it, although its second argument went from 0 to 1.
  ADMeasure::DacToAdcDelay = 7;
  Q9AD::SetQorType(3, 1);  // the same kind and interface again
  EXPECT_EQ(ADMeasure::DacToAdcDelay, 7);
}

TEST_F(Q9ADTest, DigitalBitLimitsFollowInterfaceSelectorAndTimingBoard) {
  struct Case {
    VrlBase::BoardType kind;
    int32_t selectors;
    bool crn14;
    int32_t in, out;
  };
  const Case cases[] = {
      {VrlBase::kVrl16, 0, false, 14, 13}, {VrlBase::kVrl18, 0, false, 14, 15}, {VrlBase::kVrl1600, 0, false, 15, 15},
      {VrlBase::kVrl16, 2, false, 13, 5},  {VrlBase::kMdk88, 0, true, 13, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Vrl::SetBoardType(c.kind);
    // Set in each pass, so no row inherits the one before; two selectors lower the Vrl16 limits
    // from 14 in and 13 out to 13 and 5.
    Q9Base::MaxSelectors = c.selectors;
    Q9Base::Crn14Active = c.crn14;
    Q9AD::SetInitParameters();
    EXPECT_EQ(Q9Base::MaxDigBitIn, c.in);
    EXPECT_EQ(Q9Base::MaxDigBitOut, c.out);
    EXPECT_EQ(Q9Types::State.MaxDigBitOut, c.out);
  }
}

TEST_F(Q9ADTest, InitInterfaceOpensForTheAmplifierAndWordsReachTheBoard) {
  sim.SetVirtualClock(1, 1e-3);
  ASSERT_TRUE(Q9AD::InitInterface(4, 0, true));  // model 10 Plus on the Vrl18
  EXPECT_FALSE(Q9Base::Crn14Active);
  Q9Set::SendToHardware = true;
  KdrlBoards::SetProperties(true, false);
  Q9Set::Q9BoardLatch(0);
  Q9Set::MuxChannel(12);
  Play();
  EXPECT_EQ(AmplSim::PanelOf(0, 0).muxChannel, 12);
}

// The four-board routing words go out with the measurement that needs them:
// the interface flushes the command cache before it reads.
TEST_F(Q9ADTest, MeasuringWrappersRouteFirst) {
  AmplCell::Params cell;
  AmplCell::Reset(cell);
  AmplCell::Attach(0, 3200, 0.1, 1e-5);
  OpenAmplifier(VrlBase::kVrl18);
  Q9Set::ProbeResistor(2);
  Q9Set::OutputAmpGain(1);
  Q9Types::State.MuxRouting = true;
  // Source 0 and an active test DAC are the opposite of what the two measurements must leave
  // behind, so a skipped routing step shows.
  Q9Types::State.MuxAdcSource = 0;
  Q9Types::State.TestDacActive = true;
  Play();
  const uint16_t* r = AmplSim::Registers(0, 0);
  const uint16_t before = r[45];

  int32_t units = 0;
  EXPECT_TRUE(Q9AD::ReadAdc(0, 1, units));
  EXPECT_EQ(AmplSim::Registers(0, 0)[45] & 4, 0);  // mux ADC routed, before the reading
  EXPECT_EQ(Q9Types::State.MuxAdcSource, 1);

  // Four samples of 1 V (3200 units), then four of zero; index 3 is the last one of the step.
  int16_t out[8] = {3200, 3200, 3200, 3200, 0, 0, 0, 0};
  int16_t in[8] = {};
  double interval = 1e-4;
  EXPECT_TRUE(Q9AD::StimAndSample(0, 0, interval, out, 7, in, 7, 8, false, 0));
  EXPECT_EQ(AmplSim::Registers(0, 0)[45] & 4, 4);  // back to the board's own path
  EXPECT_EQ(AmplSim::Registers(0, 0)[45] & 1, 1);  // test DAC released
  EXPECT_FALSE(Q9Types::State.TestDacActive);
  EXPECT_NE(AmplSim::Registers(0, 0)[45], before);
  EXPECT_NE(in[3], 0);  // the cell answered the 1 V step
  // Starts at -1 so that the 0 checked below can only come from GetCache.
  int32_t cached = -1;
  const int16_t* samples = nullptr;
  uint16_t idle = 0;
  KdrlBoards::GetCache(cached, samples, idle);
  EXPECT_EQ(cached, 0);
}

TEST_F(Q9ADTest, NamesOfKindsAndModel8Variants) {
  EXPECT_EQ(Q9Base::Qor8Kind('A'), 0);
  EXPECT_EQ(Q9Base::Qor8Kind('D'), 3);
  char name[16];
  Q9Base::GetName(5, name);
  EXPECT_STREQ(name, "QOR10_USB");
  Q9Base::MapActiveBoard = 1;
  Q9Base::GetName(5, name);
  EXPECT_STREQ(name, "Zu618/2");
  Q9Base::BoardVersion = 'C';
  Q9Base::GetName(1, name);
  EXPECT_STREQ(name, "QOR800");
  // A kind without a name of its own falls back to QOR9.
  Q9Base::GetName(77, name);
  EXPECT_STREQ(name, "QOR9");
}

}  // namespace

namespace {

TEST_F(Q9ADTest, TheCellAnswersOnTheMonitorInput) {
  AmplCell::Params cell;
  cell.pipetteOffset = 0;
  AmplCell::Reset(cell);
  AmplCell::Attach(0, 3200, 0.1, 1e-5);
  OpenAmplifier(VrlBase::kVrl18);
  Q9Set::ProbeResistor(2);  // medium range, 5e8 V/A at gain x1
  Q9Set::OutputAmpGain(1);
  Q9Set::VpOffsetDac(2048);
  Q9Set::CSlowDac(4080);
  Vrl::SetDac(0, 3200);  // 1 V on the stimulus DAC: 100 mV command
  for (int i = 0; i < 200; ++i) VrlReads::AdcUnits(0);  // the membrane charges
  // Ohm's law in the steady state: the seal lies parallel to access plus membrane resistance, and
  // no capacitance enters, hence the readings beforehand. Each nS adds 0.1 V x 1 nS x 5e8 V/A = 50
  // mV, or 160 units; the tolerance is 2 units.
  double expected = 0.1 * (1 / cell.rSeal + 1 / (cell.rAccess + cell.rMembrane)) * 5e8;
  EXPECT_NEAR(VrlReads::AdcUnits(0) / 3200.0, expected, 2.0 / 3200);
}

}  // namespace
