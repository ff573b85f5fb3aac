// The start-up decides, while it loads the configuration, whether the
// configuration runs on its defaults: only then does the protocol pool come
// from the ready-made file of the amplifier.
#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "ui/windows/MacEnv.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "protocols/editor/ProtProcs.h"
#include "shell/Torvane.h"
#include "tests/config/ConfigTestSupport.h"
#include "ui/windows/Alert.h"

namespace {

class StartDefaultsTest : public configtest::ConfigFixture {
 protected:
  void SetUp() override {
    // Loading the configuration moves the current folder to its home
    // folder: put back for the tests after this one.
    IOFiles::GetDirectory(Strings::Str(savedDirectory, sizeof savedDirectory));
    savedDefaultDir = Strings::ToStd(IOBase::DefaultDir);
    ConfigFixture::SetUp();
    logoSuppressed = MacEnv::LogoSuppressed;
    MacEnv::LogoSuppressed = true;
    ProtProcs::DefaultSettings = false;
  }
  void TearDown() override {
    MacEnv::LogoSuppressed = logoSuppressed;
    ProtProcs::DefaultSettings = false;
    ConfigFixture::TearDown();
    Strings::AssignStd(IOBase::DefaultDir, savedDefaultDir);
    IOFiles::SetDirectory(Strings::CStr(savedDirectory, sizeof savedDirectory));
  }
  bool logoSuppressed = false;
  char savedDirectory[IOBase::PathCapacity] = {};
  std::string savedDefaultDir;
};

TEST_F(StartDefaultsTest, OnlyAConfigurationNeverStoredTakesTheReadyMadePool) {
  struct Case {
    const char* name;
    bool fileStored;
    bool expected;
  };
  for (const Case c : {Case{"missing file, Set Defaults", false, true}, Case{"stored configuration", true, false}}) {
    std::remove(settingsPath.c_str());
    SetupProcs::InitSettings(false);
    if (c.fileStored) {
      Setup::Settings.ActiveAmpl = 4;
      ASSERT_TRUE(SetupProcs::StoreSettings(false, false)) << c.name;
      SetupProcs::InitSettings(false);
    } else {
      Alert::QueueAnswers({3});  // Set Defaults
    }
    ProtProcs::DefaultSettings = !c.expected;
    bool startDialog = false;
    ASSERT_TRUE(Torvane::Initialize(startDialog)) << c.name;
    EXPECT_EQ(ProtProcs::DefaultSettings, c.expected) << c.name;
  }
}

// The first start of the acquisition edition in a fresh installation (the
// program's folder beside no "Data" folder): the start makes "Data" beside
// the program's folder, the data file points into it, and a new experiment's
// automatic name lies there, not beside the program. An edition that records
// no experiments makes no such folder.
TEST_F(StartDefaultsTest, AFirstStartPutsNewExperimentsIntoDataBesideTheProgramsFolder) {
  struct Case {
    const char* name;
    bool amplifierOnly;
    bool made;
  };
  for (const Case& c : {Case{"acquisition edition", false, true}, Case{"amplifier-only edition", true, false}}) {
    SCOPED_TRACE(c.name);
    const std::string root = folder + "install/";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "bin");
    Strings::AssignStd(IOBase::DefaultDir, root + "bin/");
    StimBase::AmplOnly = c.amplifierOnly;
    if (c.amplifierOnly) Strings::Assign(StimBase::ProgramName, "Amvero");
    else Strings::Assign(StimBase::ProgramName, "Torvane");
    Strings::AssignStd(StimBase::SettingsFile, root + "bin/" + (c.amplifierOnly ? "Amvero.set" : "Torvane.set"));
    SetupProcs::InitSettings(false);
    Alert::QueueAnswers({3});  // Set Defaults
    bool startDialog = false;
    ASSERT_TRUE(Torvane::Initialize(startDialog));
    EXPECT_EQ(std::filesystem::is_directory(root + "Data"), c.made);
    if (!c.made) continue;
    const std::string dataFile = Strings::ToStd(Strings::CStr(Setup::Settings.DataFile));
    EXPECT_EQ(dataFile.substr(0, dataFile.rfind('/') + 1), root + "Data/");
    Setup::Settings.AutoName = true;
    char path[IOBase::PathCapacity] = {};
    ASSERT_TRUE(FileIO::DoAutoName(Strings::Str(path, sizeof path)));
    const std::string named = path;
    EXPECT_EQ(named.substr(0, named.rfind('/') + 1), root + "Data/") << named;
  }
}

}  // namespace
