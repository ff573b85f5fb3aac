// The start-up decides, while it loads the configuration, whether the
// configuration runs on its defaults: only then does the protocol pool come
// from the ready-made file of the amplifier.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "ui/windows/MacEnv.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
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

}  // namespace
