// Where "Full Test" finds its range file: by its name in the current
// folder, which is the settings folder; a settings folder of its own has
// none, and the one the build puts beside the program serves without the
// file chooser. For this test the program's folder is the test program's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "amplifier/q9calibration/Q9CalibMenu.h"
#include "amplifier/q9calibration/Q9TestUt.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/IOFiles.h"
#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "ui/windows/ModMenus.h"

namespace {

namespace TD = ToolkitDialogs;

// Counts the dialogs shown (the file chooser among them) and cancels them.
int gDialogs = 0;
bool CountAndCancel(TD::DialogRef, int16_t, int16_t& itemHit, void*) {
  ++gDialogs;
  itemHit = 2;
  return true;
}

class Q9RangeFileTest : public Q9BoardFixture {
 protected:
  void SetUp() override {
    Q9BoardFixture::SetUp();
    ModMenus::ModuleInit();
    Q9CalibMenu::ModuleInit();
    Q9CalibMenu::InitModule();
    Q9Types::State.AmplKind = Q9Types::kModel10Plus;
    IOFiles::GetDirectory(Strings::Str(savedFolder, sizeof savedFolder));
    settings = std::filesystem::temp_directory_path() / ("q9ranges_" + std::to_string(::getpid()));
    std::filesystem::remove_all(settings);
    std::filesystem::create_directories(settings);
    ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(settings.string() + "/")));
    std::string home;
    ASSERT_TRUE(HostSystem::HomeFolder(home));
    beside = std::filesystem::path(home) / "Selftest_9x8.QOR";
    ASSERT_FALSE(std::filesystem::exists(beside)) << "left from another run";
    TD::SetResponder(&CountAndCancel, nullptr);
    gDialogs = 0;
  }
  void TearDown() override {
    TD::SetResponder(nullptr, nullptr);
    std::error_code ec;
    std::filesystem::remove(beside, ec);
    std::filesystem::remove_all(settings, ec);
    IOFiles::SetDirectory(Strings::CStr(savedFolder, sizeof savedFolder));
    Q9CalibMenu::Shutdown();
    Q9BoardFixture::TearDown();
  }
  // The range file read into fresh result records, as the full test's
  // first step does.
  static bool Read() {
    Q9TestUt::InitAllResults(0.02, 0.025, Q9CalibMenu::MuxTest, Q9CalibMenu::Results, Q9CalibMenu::HFResults);
    Q9CalibMenu::RangesName[0] = 0;
    Q9CalibMenu::ReadProtocol();
    return Q9CalibMenu::Results != nullptr && Q9CalibMenu::Results->rangeLoaded;
  }
  char savedFolder[256] = {};
  std::filesystem::path settings, beside;
};

TEST_F(Q9RangeFileTest, TheOneBesideTheProgramServesASettingsFolderWithoutOne) {
  std::filesystem::copy_file(TorvaneBuiltPath("SELFTEST_RANGES"), beside);
  ASSERT_TRUE(Read());
  EXPECT_EQ(gDialogs, 0) << "no file chooser";
  EXPECT_EQ(std::string(Q9CalibMenu::RangesName), beside.string());
}

TEST_F(Q9RangeFileTest, TheSettingsFoldersOwnComesFirst) {
  std::filesystem::copy_file(TorvaneBuiltPath("SELFTEST_RANGES"), beside);
  std::filesystem::copy_file(TorvaneBuiltPath("SELFTEST_RANGES"), settings / "Selftest_9x8.QOR");
  ASSERT_TRUE(Read());
  EXPECT_EQ(gDialogs, 0);
  EXPECT_EQ(std::string(Q9CalibMenu::RangesName), "Selftest_9x8.QOR") << "read from the settings folder";
}

TEST_F(Q9RangeFileTest, WithoutAnyTheFileChooserAsksForIt) {
  EXPECT_FALSE(Read());
  EXPECT_EQ(gDialogs, 1) << "the file chooser, cancelled";
}

}  // namespace
