// The clamp's start-up on the simulated Mdk 8+8 with the simulated Sivr90
// on its amplifier port.
#include "amplifier/others/SvInit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "amplifier/others/SvEEPROM.h"
#include "amplifier/others/SvMeasure.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "sim/amplifier/SivrSim.h"
#include "sim/mdk88/SimMdk88.h"
#include "sim/mdk88/SimRig.h"
#include "tests/base/FileTestFolder.h"

namespace {

class SvInitTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    SvInit::ModuleInit();
    SvInit::InitAllModules();
    Vrl::ModuleInit();
    Vrl::InitModule();
    // the host's clock: the unit counts while the EEPROM is clocked
    SimRig::Install({.units = 0, .virtualClock = false, .hid = false});
    SimMdk88::UnitConfig unit;
    unit.logicVersion = 255;
    SimMdk88::AddUnit(unit);
    SivrSim::Reset();
    SimMdk88::SetDeviceListener(&SivrSim::Mdk88Listener, nullptr);
    SimMdk88::SetDeviceInput(&SivrSim::Mdk88Input, nullptr);
  }
  void TearDown() override {
    SvPanel::Shutdown();
    KdrlBoards::SetProperties(false, false);
    KdrlBoards::ClearCache();
    Vrl::Shutdown();
    Mdk88Interface::Shutdown();
    SimRig::Remove();
    SvInit::InitAllModules();
    FileTestFolder::TearDown();
  }
  // Records in the unit's EEPROM as a writer of this machine packs them.
  void Burn(SvTypes::SvAmplDescrRecord d, bool withScale = true) {
    uint8_t image[SvEEPROM::kScaleSize];
    SvEEPROM::PackAmplDescr(d, image);
    if (descriptorVersion != 1) {  // an unknown layout, summed again
      SvTypes::SvAmplDescrRecord other = d;
      SvEEPROM::PackAmplDescr(other, image);
      std::memcpy(image + 32, &descriptorVersion, 4);
      uint32_t sum = SvEEPROM::ByteSum(image, SvEEPROM::kDescrSize, SvEEPROM::kDescrChecksumAt);
      std::memcpy(image + 36, &sum, 4);
    }
    std::memcpy(SivrSim::EepromMemory(), image, SvEEPROM::kDescrSize);
    if (!withScale) return;
    SvTypes::SvScaleRecord s{};
    SvScale::SetDefaults(s);
    std::memcpy(s.CalibDate, "12-Dec-2026", 11);
    s.VpelFilterGain = 50;
    SvEEPROM::PackScale(s, image);
    std::memcpy(SivrSim::EepromMemory() + 256 * SvEEPROM::kScalePage, image, SvEEPROM::kScaleSize);
  }
  static SvTypes::SvAmplDescrRecord Descriptor(char version) {
    SvTypes::SvAmplDescrRecord d{};
    std::memcpy(d.SerialNumber, "SV123456789", 11);
    d.Version = version;
    d.StimDac = 2;
    d.LeakDac = 3;
    d.VcelAdc = 1;
    d.VmonAdc = 0;
    d.ImonAdc = 4;
    d.CelShuntResistor = 47000;
    d.IcelInputResistance = 1.2e6;
    d.ClampCtrlMinGain = 2;
    d.CompCtrlMinGain = 3;
    d.CompShuntResistor = 9000;
    d.InputResCompFactor = 25;
    return d;
  }
  int32_t descriptorVersion = 1;
  char text[200] = "untouched";
};

TEST_F(SvInitTest, StartUpReadsTheUnitsRecords) {
  Burn(Descriptor(0));
  ASSERT_EQ(SvInit::InitDevice(true, true, text), SvInit::kOk) << text;
  EXPECT_STREQ(text, "");
  const SvTypes::SvStateRecord& s = SvTypes::State;
  EXPECT_EQ(SvScale::AmplDescr.Version, 'A');  // 0 is taken as 'A'
  EXPECT_EQ(s.Version, 'A');
  // the field's eight characters, the last one too
  EXPECT_EQ(std::string(s.SerialNumber, sizeof s.SerialNumber), "SV123456");
  EXPECT_EQ(s.StimDac, 2);
  EXPECT_EQ(s.ImonAdc, 4);
  EXPECT_EQ(s.MuxAdc, 7);  // through the Mdk 8+8's AD channel 7
  EXPECT_TRUE(s.Mdk88Mux);
  EXPECT_EQ(SvScale::CelShuntResistor, 47000);
  EXPECT_EQ(SvScale::ClampCtrlGainFactor, 2);
  EXPECT_STREQ(SvScale::Scale.CalibDate, "12-Dec-2026");
  EXPECT_STREQ(s.CalibDate, "12-Dec-2026");
  EXPECT_EQ(s.VmonScale, 1 / 50.0);
  EXPECT_TRUE(s.Active);
  EXPECT_EQ(SivrSim::Registers()[SvSet::kAdrControl] & 0x4, 0);  // not in standby
  EXPECT_EQ(SivrSim::Registers()[SvSet::kAdrIcelGain], SvSet::SwitchState[SvSet::kAdrIcelGain]);
}

// The unit's DA outputs reach the board and its AD inputs read it: the
// current electrode's resistance measured through the Mdk 8+8 is the model
// cell's, and with the electrode out of the bath no resistance is taken.
TEST_F(SvInitTest, OnTheUnitTheClampMeasuresTheModelCell) {
  SvTypes::SvAmplDescrRecord d = Descriptor('A');
  d.StimDac = 3;
  d.VmonAdc = 4;
  d.ImonAdc = 5;
  d.VcelAdc = 6;
  d.CelShuntResistor = 51000;
  d.IcelInputResistance = 1339313;
  d.InputResCompFactor = 26.275;
  d.ClampCtrlMinGain = d.CompCtrlMinGain = 1;
  d.CompShuntResistor = 10000;
  Burn(d);
  SimMdk88::SetDeviceAnalog(&SivrSim::Mdk88Analog, nullptr);
  SivrSim::SetCabling({3, -1, 4, 6, 5, 7});
  ASSERT_EQ(SvInit::InitDevice(true, true, text), SvInit::kOk) << text;
  SvMeasure::ModuleInit();
  SvPanel::SetSaveMode(true);
  SvMeasure::Rcel();
  const SvTypes::SvStateRecord& s = SvTypes::State;
  EXPECT_TRUE(s.RcelReady);
  EXPECT_NEAR(s.RcelValue, SivrSim::Constants().rcel, 0.02 * SivrSim::Constants().rcel);

  SivrSim::SetElectrodes(SivrSim::kOff, SivrSim::kBath);
  SvMeasure::Rcel();
  EXPECT_FALSE(s.RcelReady);
}

TEST_F(SvInitTest, RefusedDescriptorsAndMissingCalibration) {
  struct Case {
    const char* what;
    char version;
    int32_t layout;
    bool scale;
    uint8_t result;
    const char* text;
  } cases[] = {
      {"version B", 'B', 1, true, SvInit::kNoDescriptor, "Sivr90 initialization failed: Unknown amplifier version"},
      {"layout 2", 'A', 2, true, SvInit::kNoDescriptor,
       "Sivr90 initialization failed: Unknown amplifier description in EEPROM"},
      {"no calibration", 'A', 1, false, SvInit::kNoCalibration,
       "Sivr90 initialization failed: Reading Scale from EEPROM failed: is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(SivrSim::EepromMemory(), 0xFF, 4096);
    SivrSim::EepromMemory()[256 * SvEEPROM::kScalePage + SvEEPROM::kScaleOrderAt] = SvEEPROM::kEmpty;
    descriptorVersion = c.layout;
    Burn(Descriptor(c.version), c.scale);
    EXPECT_EQ(SvInit::InitDevice(true, true, text), c.result);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(SvTypes::State.StimDac, 2);  // the channels are taken over all the same
    EXPECT_EQ(SvScale::Scale.VpelFilterGain, 100);  // the defaults stay
    Vrl::Shutdown();
  }
  EXPECT_FALSE(SvInit::KnownVersion(' '));
  EXPECT_FALSE(SvInit::KnownVersion(','));
  EXPECT_TRUE(SvInit::KnownVersion('A'));
  std::strcpy(SvInit::KnownVersions, "A B");
  EXPECT_FALSE(SvInit::KnownVersion(' '));
  EXPECT_TRUE(SvInit::KnownVersion('B'));
}

// Records summed right around a value the clamp cannot work with: the
// V-pel path's gain that is not a number or zero (the voltage monitor's
// scale is its inverse), an I-cel filter gain that is infinite, a descriptor
// whose current-electrode shunt is zero. The start says so, and the values
// in force stay the defaults (the shunt the one in force), never the record's.
TEST_F(SvInitTest, RecordsWithAValueTheClampCannotTakeAreRefused) {
  struct Case {
    const char* what;
    void (*scale)(SvTypes::SvScaleRecord&);
    double shunt;
    uint8_t result;
    const char* text;
  };
  const Case cases[] = {
      {"NaN V-pel gain", [](SvTypes::SvScaleRecord& r) { r.VpelFilterGain = std::nan(""); }, 47000,
       SvInit::kNoCalibration, "Sivr90 initialization failed: Reading Scale from EEPROM failed: unusable value."},
      {"zero V-pel gain", [](SvTypes::SvScaleRecord& r) { r.VpelFilterGain = 0; }, 47000, SvInit::kNoCalibration,
       "Sivr90 initialization failed: Reading Scale from EEPROM failed: unusable value."},
      {"infinite I-cel filter gain", [](SvTypes::SvScaleRecord& r) { r.IcelFilterGain[4] = HUGE_VAL; }, 47000,
       SvInit::kNoCalibration, "Sivr90 initialization failed: Reading Scale from EEPROM failed: unusable value."},
      {"zero shunt", [](SvTypes::SvScaleRecord&) {}, 0, SvInit::kNoDescriptor,
       "Sivr90 initialization failed: Reading AmplDescr from EEPROM failed: unusable value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SvTypes::SvAmplDescrRecord d = Descriptor('A');
    d.CelShuntResistor = c.shunt;
    Burn(d);
    SvTypes::SvScaleRecord s{};
    SvScale::SetDefaults(s);
    std::memcpy(s.CalibDate, "12-Dec-2026", 11);
    s.VpelFilterGain = 50;  // shows whether anything of the record was taken
    c.scale(s);
    uint8_t image[SvEEPROM::kScaleSize];
    SvEEPROM::PackScale(s, image);
    std::memcpy(SivrSim::EepromMemory() + 256 * SvEEPROM::kScalePage, image, SvEEPROM::kScaleSize);
    EXPECT_EQ(SvInit::InitDevice(true, true, text), c.result);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(SvScale::Scale.VpelFilterGain, 100) << "the defaults";
    EXPECT_EQ(SvTypes::State.VmonScale, 1 / 100.0);
    EXPECT_NE(SvScale::CelShuntResistor, 0) << "the shunt in force, not the record's";
    Vrl::Shutdown();
  }
}

TEST_F(SvInitTest, WithoutInitialisationOnlyTheDefaults) {
  Burn(Descriptor('A'));
  EXPECT_EQ(SvInit::InitDevice(false, true, text), SvInit::kOk);
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(SvTypes::State.StimDac, 3);
  EXPECT_STREQ(SvTypes::State.SerialNumber, "");
  EXPECT_FALSE(SvSet::SendToHardware);
  EXPECT_TRUE(SivrSim::Commands().empty());
}

}  // namespace
