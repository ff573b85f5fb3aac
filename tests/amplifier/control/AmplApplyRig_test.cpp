// A stored configuration applied to the simulated model-9 board on the rig:
// each stimulus range has its own calibration record in the board's EEPROM.
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Types.h"
#include "tests/amplifier/control/AmplCellSupport.h"

namespace {

class AmplApplyRig : public AmplCellFixture {
 protected:
  void SetUp() override { SetUpCell(4, 1); }
  void TearDown() override {
    // The calibration read back from the board's records (its gains rounded
    // as the EEPROM stores them) does not reach the tests that follow.
    Q9Scale::LoadDefaults();
    AmplSettings::SetDefaults();
    AmplSettings::DefaultConfig = true;
    AmplCellFixture::TearDown();
  }
  // The board's EEPROM holds a record per stimulus range, told apart by
  // their stimulus scale (DAC volts per command volt).
  void WriteRecords(double normal, double extended) {
    char message[128] = {};
    Q9Scale::LoadDefaults();
    for (bool x2 : {false, true}) {
      Q9Types::State.VrefX2 = x2;
      Q9Scale::Scale.StimDacScale = x2 ? extended : normal;
      ASSERT_TRUE(Q9EEPROM::WriteScale(message)) << message;
    }
  }
};

// Switching the range through the configuration loads the range's own
// record, as the menu does: the stimulus leaves the board at the scale of
// the range it is in.
TEST_F(AmplApplyRig, AStoredStimulusRangeComesWithItsOwnCalibration) {
  Q9Base::BoardVersion = 'H';
  Q9Base::HardwareVersion = static_cast<uint16_t>(Q9Base::HardwareVersion | 1u << 14);  // extended stimulus range
  Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
  Q9Panel::CopyQ9BaseFields();
  ASSERT_TRUE(Q9Types::State.HasVrefX2);
  WriteRecords(0.125, 0.5);
  struct Case {
    bool from, to;
    double record, stimDacScale;
  } const cases[] = {
      {false, true, 0.5, 2},    // on: the extended record
      {true, false, 0.125, 8},  // off again: the normal record
      {false, false, 0.125, 8}, // as it is: nothing to switch
  };
  char message[128] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to ? "extended" : "normal");
    Q9Types::State.VrefX2 = c.from;
    ASSERT_TRUE(Q9EEPROM::ReadScale(message)) << message;
    Q9Panel::SetVrefX2(c.from);
    AmplSettings::DefaultConfig = false;
    AmplSettings::Section.VrefX2On[0] = c.to;
    AmplSettings::Section.CFastHigh[0] = false;
    Amplifier::SetSettings();
    EXPECT_EQ(Q9Types::State.VrefX2, c.to);
    EXPECT_DOUBLE_EQ(Q9Scale::Scale.StimDacScale, c.record);
    EXPECT_DOUBLE_EQ(Q9Types::State.StimDacScale, c.stimDacScale);
  }
}

// The extended C-fast range applied from the configuration takes the
// C-slow range with it, as the menu's toggle does: the small C-slow ranges
// are not offered in it.
TEST_F(AmplApplyRig, AStoredCFastRangeBringsTheCSlowRangeAlong) {
  Q9Base::BoardVersion = 'H';
  Q9Base::HardwareVersion = static_cast<uint16_t>(Q9Base::HardwareVersion | 1u << 12);  // extended C-fast range
  Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
  Q9Panel::CopyQ9BaseFields();
  ASSERT_TRUE(Q9Types::State.HasCFastHigh);
  Q9Panel::SetCSlowRange(1);
  ASSERT_EQ(Q9Types::State.CSlowRange, 1);
  AmplSettings::DefaultConfig = false;
  AmplSettings::Section.CFastHigh[0] = true;
  Amplifier::SetSettings();
  EXPECT_TRUE(Q9Types::State.CFastHigh);
  EXPECT_EQ(Q9Types::State.CSlowRange, 3);
}

}  // namespace
