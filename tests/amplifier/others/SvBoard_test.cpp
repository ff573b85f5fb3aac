// The clamp's words and EEPROM records on the simulated Sivr90 behind the
// Vrl18 simulator's amplifier port.
#include <cstring>

#include "amplifier/others/SvEEPROM.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/KdrlEEPROM.h"
#include "sim/amplifier/SivrSim.h"
#include "tests/amplifier/others/SvPortFixture.h"

namespace {

// Module state such as SvSet::SwitchState is static and outlives a test, so it is initialised
// before the unit is opened and SvSet and SvPanel are reset again in TearDown.
class SvBoardTest : public SvPortFixture {
 protected:
  void SetUp() override {
    SvPortFixture::SetUp();
    SvEEPROM::ModuleInit();
    KdrlEEPROM::ModuleInit();
    SvScale::InitModule();
    SvSet::InitModule();
    SvPanel::InitModule();
    OpenWithUnit();
    KdrlBoards::SetProperties(true, false);
  }
  void TearDown() override {
    SvSet::InitModule();
    SvPanel::InitModule();
    SvPortFixture::TearDown();
  }
  // Receives the message of the EEPROM calls, which the assertions print or compare.
  char text[200] = "";
};

TEST_F(SvBoardTest, TheBoardHoldsTheImageOfTheWords) {
  SvSet::InitHardware(true);
  for (int32_t a = 0; a < SvSet::kAddresses; ++a) {
    // An address without a chip has no register to hold its image.
    if (SvSet::IC_Kind(a) == SvSet::kNoChip) continue;
    EXPECT_EQ(SivrSim::Registers()[a], SvSet::SwitchState[a]) << a;
  }
  SvScale::SetDefaults();
  SvTypes::State.SaveMode = false;
  SvPanel::SetIcelBandwidth(1200);
  SvPanel::SetVpelOffset(0.0123);
  SvPanel::SetGain(7);
  SvPanel::Flush();
  // Checked after Flush, and against the images rather than computed codes: this shows that the
  // words reach the board, not that their scaling is right.
  for (int32_t a : {SvSet::kAdrIcelFreqRange, SvSet::kAdrIcelFilt1Freq, SvSet::kAdrIcelFilt2Freq + 1,
                    SvSet::kAdrVpelOffset, SvSet::kAdrIcelGain, SvSet::kAdrIcelTest})
    EXPECT_EQ(SivrSim::Registers()[a], SvSet::SwitchState[a]) << a;
  // the status bits
  SivrSim::SetHighVoltage(true);
  uint16_t status = 0;
  ASSERT_TRUE(SvPanel::ReadStatus(status));
  SvPanel::GetHighVoltage(status);
  EXPECT_TRUE(SvTypes::State.HighVoltage);
  SivrSim::SetClampOff(true);
  // Active is requested while the unit has its clamp off, so the state must end up false despite
  // the argument.
  SvPanel::SetActive(true);
  EXPECT_FALSE(SvTypes::State.Active);
}

TEST_F(SvBoardTest, RecordsThroughTheChip) {
  SvSet::InitHardware(true);
  // The zeroed record supplies the terminator: the copy below takes only the six digits, and
  // EXPECT_STREQ later needs a closed string.
  SvTypes::SvAmplDescrRecord d{};
  std::memcpy(d.SerialNumber, "880042", 6);
  d.Version = 'A';
  d.StimDac = 2;
  d.CelShuntResistor = 47000;
  ASSERT_TRUE(SvEEPROM::WriteAmplDescr(d, text)) << text;
  SvTypes::SvScaleRecord s{};
  SvScale::SetDefaults(s);
  std::memcpy(s.CalibDate, "12-Dec-2026", 11);
  s.MuxGain = 1.02;
  ASSERT_TRUE(SvEEPROM::WriteScale(s, text)) << text;
  // Looks at the chip's memory directly, since a layout error shared by writer and reader would
  // cancel out in the round trip. The scale record starts at byte 1024.
  EXPECT_EQ(std::memcmp(SivrSim::EepromMemory(), "EEPROM_Sivr", 11), 0);
  EXPECT_EQ(std::memcmp(SivrSim::EepromMemory() + 1024, "Sv_v9", 5), 0);

  SvTypes::SvAmplDescrRecord dBack{};
  ASSERT_TRUE(SvEEPROM::ReadAmplDescr(dBack, text)) << text;
  EXPECT_STREQ(dBack.SerialNumber, "880042");
  EXPECT_EQ(dBack.StimDac, 2);
  EXPECT_EQ(dBack.CelShuntResistor, 47000);
  SvTypes::SvScaleRecord sBack{};
  ASSERT_TRUE(SvEEPROM::ReadScale(sBack, text)) << text;
  // Exact equality needs the full double to survive; 1.02 rounded to a float would fail.
  EXPECT_EQ(sBack.MuxGain, 1.02);
  EXPECT_STREQ(sBack.CalibDate, "12-Dec-2026");

  // an erased chip, then a unit that is not there
  std::memset(SivrSim::EepromMemory(), 0xFF, 2048);
  // Set after the fill, which would overwrite it.
  SivrSim::EepromMemory()[SvEEPROM::kDescrOrderAt] = SvEEPROM::kEmpty;
  EXPECT_FALSE(SvEEPROM::ReadAmplDescr(dBack, text));
  EXPECT_STREQ(text, "Reading AmplDescr from EEPROM failed: is empty");
  SivrSim::SetPresent(false);  // nothing drives data-out: zeros
  EXPECT_FALSE(SvEEPROM::ReadScale(sBack, text));
  EXPECT_STREQ(text, "Reading Scale from EEPROM failed: not a scale record.");
  // A failed read leaves the caller's record alone: 1.02 is still the value from the successful
  // read above.
  EXPECT_EQ(sBack.MuxGain, 1.02);
}

}  // namespace
