// SettingsCalls in a program holding the whole tree: the settings
// procedures reach the subsystems' own windows, equations store and
// sections; an empty table leaves the settings loadable and every window
// unknown.
#include "hooks/SettingsCalls.h"

#include <gtest/gtest.h>

#include "amplifier/control/Amplifier.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "display/oscilloscope/OsciDialog.h"
#include "numerics/equations/Parser.h"
#include "shell/ControlDialog.h"
#include "shell/TvnInitialize.h"
#include "ui/dialogs/DialogTypes.h"

namespace {

class SettingsCallsHooks : public testing::Test {
 protected:
  void TearDown() override { TvnInitialize::InstallSettingsCalls(); }
};

TEST_F(SettingsCallsHooks, CallsReachTheSubsystemsOwnRecords) {
  EXPECT_EQ(SettingsCalls::OsciWindow(), &OsciDialog::Dialog);
  EXPECT_EQ(SettingsCalls::ControlWindow(), &ControlDialog::Dialog);
  EXPECT_EQ(&SettingsCalls::EquationsHandle(), &Parser::EquationsHandle);

  // The Amplifier window is whichever one the facade shows at the moment.
  DialogTypes::DialogRecord* const saved = Amplifier::DialogPtr;
  DialogTypes::DialogRecord shown{};
  Amplifier::DialogPtr = &shown;
  EXPECT_EQ(SettingsCalls::AmplifierWindow(), &shown);
  Amplifier::DialogPtr = nullptr;
  EXPECT_EQ(SettingsCalls::AmplifierWindow(), nullptr);
  Amplifier::DialogPtr = saved;
}

TEST_F(SettingsCallsHooks, WithoutInstalledProceduresTheSettingsStayUsable) {
  SettingsCalls::SetProcs(SettingsCalls::Procs{});

  // No subsystem takes part: every section succeeds, nothing is read only,
  // no device or window exists.
  EXPECT_TRUE(SettingsCalls::AmplifierProcessSettings(1));
  EXPECT_TRUE(SettingsCalls::ShowViveroProcessSettings(false));
  EXPECT_TRUE(SettingsCalls::SerialProcessSettings());
  EXPECT_FALSE(SettingsCalls::LoginIsReadOnly());
  EXPECT_FALSE(SettingsCalls::SoundAvailable(1));
  EXPECT_EQ(SettingsCalls::InterfaceStatus(), 0);
  EXPECT_EQ(SettingsCalls::OsciWindow(), nullptr);
  EXPECT_EQ(SettingsCalls::AmplifierWindow(), nullptr);

  // A name asked of nobody is left as it was.
  char name[16] = "kept";
  SettingsCalls::ToAmplifierName(1, 'A', Strings::Str(name, sizeof name));
  EXPECT_STREQ(name, "kept");

  // The equations store is one of the table's own, apart from the parser's.
  EXPECT_NE(&SettingsCalls::EquationsHandle(), &Parser::EquationsHandle);

  // Capturing the window places records the unknown windows as not shown.
  const Setup::SettingsRecord saved = Setup::Settings;
  Setup::Settings.OsciShow = true;
  Setup::Settings.CtrlShow = true;
  SetupProcs::ScaleAllDialogPos(true);
  EXPECT_FALSE(Setup::Settings.OsciShow);
  EXPECT_FALSE(Setup::Settings.CtrlShow);
  Setup::Settings = saved;
}

}  // namespace
