// The Mdk 8+8 maintenance commands of the menu-bar form on the simulated
// units: the device and unit count check before a firmware upgrade, and the
// unit's calibration saved first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "amplifier/q9calibration/Q9CalibMenu.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "tests/acquisition/interface/mdk88/Mdk88TestSupport.h"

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
