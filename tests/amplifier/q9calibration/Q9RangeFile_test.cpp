// Where "Full Test" finds its range file: by its name in the current
// folder, which is the settings folder; a settings folder of its own has
// none, and the one the build puts beside the program serves without the
// file chooser. For this test the program's folder is the test program's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "amplifier/q9calibration/Q9CalibMenu.h"
#include "amplifier/q9calibration/Protocol.h"
#include "amplifier/q9calibration/Q9TestUt.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/IOFiles.h"
#include "platform/HostSystem.h"
#include "platform/toolkit/ToolkitDialogs.h"
#include "tests/amplifier/q9calibration/Q9BoardFixture.h"
#include "tests/base/FileFaults.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"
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
    EXPECT_TRUE(IOFiles::SetDirectory(Strings::CStr(savedFolder, sizeof savedFolder)));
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

// The range file of "Full Test" gone (or a folder in its place), emptied,
// cut to half or damaged in a limit: each is refused with its reason, the
// file chooser is offered (and cancelled), and no limits are taken, so the
// self-test does not run on limits it could not read. The file is left as
// the fault left it.
TEST_F(Q9RangeFileTest, AFaultyRangeFileIsRefused) {
  using filefaults::Fault;
  const std::string path = (settings / "Selftest_9x8.QOR").string();
  const std::string good = filefaults::Content(TorvaneBuiltPath("SELFTEST_RANGES"));
  filefaults::Write(path, good);
  ASSERT_TRUE(Read());
  EXPECT_EQ(gDialogs, 0);
  EXPECT_EQ(Protocol::UnreadLimits, 0) << Protocol::FirstUnreadLine;
  struct Case {
    Fault fault;
    const char* told;  // the Notebook line that says why
  };
  const Case cases[] = {
      {Fault::Missing, "Reading 'Selftest_9x8.QOR'... failed."},
      {Fault::Unreadable, "Reading 'Selftest_9x8.QOR'... failed."},
      {Fault::Empty, "ERROR (5): invalid range file version!"},
      {Fault::CutShort, "ERROR (4) reading range file: end string not found!"},
      {Fault::Damaged, "ERROR (7) reading range file: limit not readable in \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(filefaults::NameOf(c.fault));
    filefaults::Restore(path, good);
    const std::string onDisk = filefaults::Inject(path, c.fault);
    Q9TestUt::InitModule();  // a start of the program: no limits loaded yet
    gDialogs = 0;
    NotebookCapture::ClearLines();
    Alert::ClearQuestions();
    EXPECT_FALSE(Read());
    EXPECT_EQ(gDialogs, 1) << "the file chooser, cancelled";
    bool told = false;
    for (const auto& l : NotebookCapture::Lines()) told = told || l.text.rfind(c.told, 0) == 0;
    EXPECT_TRUE(told) << c.told;
    EXPECT_EQ(Alert::Questions().size(), c.fault == Fault::Empty ? 1u : 0u);
    EXPECT_EQ(filefaults::Content(path), onDisk);
  }
  std::filesystem::remove_all(path);
}

}  // namespace
