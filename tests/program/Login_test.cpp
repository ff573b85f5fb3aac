// The login interface of this build: no GLP operation, but the user name and
// the data path come from the configuration, and the path is checked.
#include "program/Login.h"

#include <gtest/gtest.h>

#include <string>

#include "config/Setup.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"

namespace {

// The settings and the menu hook are global, so each test puts back what it found and later tests
// don't see its names, paths or hook.
class LoginTest : public testing::Test {
 protected:
  void SetUp() override {
    Login::ModuleInit();
    saved = Setup::Settings;
    Alert::ClearMessages();
  }
  void TearDown() override {
    Setup::Settings = saved;
    ModMenus::BeforeProc = savedBefore;
  }
  Setup::SettingsRecord saved{};
  // Read when the fixture object is built, before SetUp runs ModuleInit, so TearDown restores the
  // hook as it was before the module started.
  ModMenus::BeforeProcType savedBefore = ModMenus::BeforeProc;
};

TEST_F(LoginTest, TheDataPathNeedsAFolderOfTwoCharactersOrMore) {
  struct Case {
    const char* dataFile;
    bool found;
    const char* path;
  };
  // The folder part is what precedes the file name, with its slash. For "/exp.dat" that is "/",
  // one character and too short, so it fails like a bare file name.
  for (const Case& c : {Case{"/data/cells/exp.dat", true, "/data/cells/"}, Case{"exp.dat", false, ""},
                        Case{"/exp.dat", false, "/"}}) {
    // Cleared for every case, since the count of one message below must belong to this file name
    // alone.
    Alert::ClearMessages();
    Strings::Assign(Setup::Settings.DataFile, Strings::CStr::Z(c.dataFile));
    char path[256] = "old";
    EXPECT_EQ(Login::GetDataPath(path), c.found) << c.dataFile;
    if (c.found) {
      EXPECT_STREQ(path, c.path);
      EXPECT_TRUE(Alert::Messages().empty());
    } else {
      ASSERT_EQ(Alert::Messages().size(), 1u) << c.dataFile;
      EXPECT_EQ(Alert::Messages()[0], "No data file path found!");
    }
  }
}

TEST_F(LoginTest, TheUserNameIsCutToTheCallersCapacity) {
  Strings::Assign(Setup::Settings.Username, "Experimenter");
  char full[80] = {};
  Login::GetUsername(full);
  EXPECT_STREQ(full, "Experimenter");
  char short8[8] = {};
  Login::GetUsername(short8);
  // Eight bytes hold seven characters and the terminating zero.
  EXPECT_STREQ(short8, "Experim");
}

TEST_F(LoginTest, StartingLetsEveryMenuItemRunAndNothingStopsFileWork) {
  // Cleared first, so a hook found afterwards was set by InitialLogin.
  ModMenus::BeforeProc = nullptr;
  EXPECT_TRUE(Login::InitialLogin());
  ASSERT_NE(ModMenus::BeforeProc, nullptr);
  EXPECT_TRUE(ModMenus::BeforeProc(3, 7));
  // Opening, storing and quitting never wait on a login, rights or audit question.
  int32_t position = 9;
  // Both values start unlike the expected ones, 9 against 0 and true against false, which shows
  // that the call writes them.
  bool appended = true;
  EXPECT_TRUE(Login::AppendAuditFile("x.dat", nullptr, 0, position, appended, 1));
  EXPECT_EQ(position, 0);
  EXPECT_FALSE(appended);
  EXPECT_TRUE(Login::OpeningDataFile("x.dat"));
  EXPECT_TRUE(Login::SetEncryption("x.dat", true));
  EXPECT_FALSE(Login::IsReadOnly());
  EXPECT_FALSE(Login::IsGLP());
}

}  // namespace
