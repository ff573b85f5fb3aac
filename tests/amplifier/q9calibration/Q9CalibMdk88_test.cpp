// The Mdk 8+8 maintenance commands of the menu-bar form on the simulated
// units: the device and unit count check before a firmware upgrade, the
// unit's calibration saved first, and the image written into the unit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "amplifier/q9calibration/Q9CalibMenu.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "tests/acquisition/interface/mdk88/Mdk88TestSupport.h"
#include "tests/shell/MenuPickSupport.h"

namespace {

// The user at the file chooser (template 3901): types the folder and name of
// the firmware file into items 5 and 6, or cancels when there is none.
std::string gFirmware;
bool AtTheChooser(ToolkitDialogs::DialogRef d, int16_t templateId, int16_t& itemHit, void*) {
  if (templateId != 3901) return false;
  if (gFirmware.empty()) {
    itemHit = 2;
    return true;
  }
  const std::filesystem::path path(gFirmware);
  ToolkitDialogs::SetDialogItemText(d, 5, (path.parent_path().string() + "/").c_str());
  ToolkitDialogs::SetDialogItemText(d, 6, path.filename().string().c_str());
  itemHit = 1;
  return true;
}

class Q9CalibMdk88Test : public Mdk88Fixture {
 protected:
  void SetUp() override {
    Mdk88Fixture::SetUp();
    Q9CalibMenu::ModuleInit();
    Q9CalibMenu::InitModule();
    startedToolkit_ = !ToolkitScreen::Started();
    if (startedToolkit_) ToolkitScreen::Start(ToolkitScreen::ScreenConfig{}, ToolkitScreen::Backend::Headless);
    ToolkitDialogs::SetResponder(&AtTheChooser, nullptr);
    Put("Firmware.QOR", "not a firmware image\n");
    gFirmware = P("Firmware.QOR");
  }
  void TearDown() override {
    Q9CalibMenu::Shutdown();  // the menu a test installed
    ToolkitDialogs::SetResponder(nullptr, nullptr);
    if (startedToolkit_) ToolkitScreen::Stop();
    Mdk88Fixture::TearDown();
  }
  bool startedToolkit_ = false;
  bool Said(const std::string& text) const {
    for (const std::string& m : Alert::Messages())
      if (m == text) return true;
    return false;
  }
  std::string SavedTo() const {
    for (const auto& l : NotebookCapture::Lines())
      if (l.text.rfind("Mdk88-Calibration saved to: \"", 0) == 0) return l.text.substr(29, l.text.size() - 30);
    return "";
  }
};

TEST_F(Q9CalibMdk88Test, FirmwareUpgradeChecksDevicesAndUnitsFirst) {
  struct Case {
    const char* name;
    void (*units)();
    const char* alert;  // "" : the check passes; "*": the driver's own error
  };
  const Case cases[] = {
      // without a unit the driver finds no device to open
      {"no unit", [] {}, "*"},
      {"two devices",
       [] {
         AddSingle("100001000000000");
         AddSingle("100002000000000");
       },
       "Error: multiple Mdk8+8 device connected - only one allowed!"},
      {"a joined pair", [] { AddPair(); }, "Error: this device has more than one unit. Split it first!"},
      {"one unit", [] { AddSingle("123456789000000"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.units();
    Q9CalibMenu::Mdk88_WriteFirmware();
    if (c.alert[0] != 0) {
      if (c.alert[0] == '*') {
        EXPECT_EQ(Alert::Messages().size(), 1u);
      } else {
        EXPECT_TRUE(Said(c.alert));
      }
      EXPECT_EQ(SavedTo(), "");
      EXPECT_FALSE(Said("Power now the unit off and on again."));
      continue;
    }
    const std::string saved = SavedTo();
    EXPECT_EQ(std::filesystem::path(saved).filename(), "Mdk88Calib_123456.txt");
    EXPECT_TRUE(std::filesystem::exists(saved)) << saved;
    EXPECT_TRUE(Said("Power now the unit off and on again."));
  }
}

// A firmware file as the maker ships it: the 282-byte single-block header
// ("Mdk88-Firmware", header version 203, the firmware version in the type
// field, header size, data length, date, and the byte sum of the whole file
// with its own field as zero, in this machine's byte order), then the image.
std::vector<uint8_t> FirmwareFile(const std::vector<uint8_t>& image, uint16_t version) {
  std::vector<uint8_t> file(282 + image.size(), 0);
  std::memcpy(file.data(), "Mdk88-Firmware", 14);
  const uint16_t headerVersion = 203;
  const int32_t headerSize = 282, length = static_cast<int32_t>(image.size());
  std::memcpy(file.data() + 18, &headerVersion, 2);
  std::memcpy(file.data() + 20, &version, 2);
  std::memcpy(file.data() + 22, &headerSize, 4);
  std::memcpy(file.data() + 26, &length, 4);
  std::memcpy(file.data() + 30, "15-Dec-2026", 11);
  std::memcpy(file.data() + 282, image.data(), image.size());
  uint32_t sum = 0;
  for (uint8_t b : file) sum += b;
  std::memcpy(file.data() + 276, &sum, 4);
  return file;
}

// "Upgrade Firmware" on one unit: the image of the file chosen is written
// into the unit's EEPROM from address 0 in whole 64-byte blocks (the last
// one padded with zeros), the unit's device information takes the file's
// firmware version, and the user is told to power the unit off and on. An
// image that would reach the device information at 0x3E00 is refused with
// the unit's EEPROM as it was.
TEST_F(Q9CalibMdk88Test, TheFirmwareImageReachesTheUnitsEeprom) {
  struct Case {
    const char* name;
    int32_t length;
    bool written;
  };
  const Case cases[] = {{"5000 bytes", 5000, true}, {"longer than 0x3E00", 0x3E00 + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const int32_t id = AddSingle("123456789000000");
    const std::vector<uint8_t> before = SimMdk88::Eeprom(id);
    std::vector<uint8_t> image(static_cast<size_t>(c.length));
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::vector<uint8_t> file = FirmwareFile(image, 0x0412);
    std::ofstream(gFirmware, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                     static_cast<std::streamsize>(file.size()));
    Q9CalibMenu::Install(false, nullptr, nullptr);
    menutest::Pick(Q9CalibMenu::Menu, "Upgrade Firmware");
    const std::vector<uint8_t> after = SimMdk88::Eeprom(id);
    ASSERT_EQ(after.size(), static_cast<size_t>(SimMdk88::kEepromSize));
    Mdk88DeviceInfo::DeviceInformation info{};
    ASSERT_TRUE(Mdk88DeviceInfo::FromImage(after.data() + Mdk88DeviceInfo::kEepromAddress, info));
    if (!c.written) {
      EXPECT_TRUE(Said("Firmware image too long (15873 bytes).")) << ::testing::PrintToString(Alert::Messages());
      EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
      // the closing request comes whatever the upload gave
      EXPECT_TRUE(Said("Power now the unit off and on again."));
      continue;
    }
    EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin()));
    // 5000 bytes end in the 79th block: zeros up to 79 x 64 = 5056
    for (size_t i = image.size(); i < 5056; ++i) ASSERT_EQ(after[i], 0) << i;
    // past the last block the boot image the unit held stays
    EXPECT_TRUE(std::equal(before.begin() + 5056, before.begin() + Mdk88DeviceInfo::kEepromAddress,
                           after.begin() + 5056));
    EXPECT_EQ(info.firmware, 0x0412);
    EXPECT_TRUE(Said("Power now the unit off and on again."));
  }
}

TEST_F(Q9CalibMdk88Test, CancelledChooserDoesNothing) {
  AddSingle();
  gFirmware.clear();  // the user cancels the chooser
  Q9CalibMenu::Mdk88_WriteFirmware();
  EXPECT_TRUE(Alert::Messages().empty());
  EXPECT_EQ(SavedTo(), "");
}

TEST_F(Q9CalibMdk88Test, FpgaUpgradeNeedsAnotherSystem) {
  Q9CalibMenu::WriteFPGA();
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "Function requires \"Windows\".");
}

}  // namespace
