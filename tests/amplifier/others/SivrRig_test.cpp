// The Sivr90 two-electrode clamp on the "-SIMULATE" rig: the simulated
// Mdk 8+8 with the clamp on its amplifier port as the simulated start
// attaches it, the program's own start-up of the clamp, and the rig on the
// virtual clock (every wait of the program and every wait between two looks
// at a running burst passes on it at once). The user's roads are driven
// from the "Sivr90" menu and the Amplifier window; what they give is read
// back from the simulated unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "acquisition/interface/VrlPollWait.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/SvTypes.h"
#include "amplifier/others/QorInit.h"
#include "amplifier/others/SivrDialog.h"
#include "amplifier/others/SvAutoCalib.h"
#include "amplifier/others/SvEEPROM.h"
#include "amplifier/others/SvInit.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "sim/amplifier/SivrSim.h"
#include "sim/mdk88/SimClock.h"
#include "sim/mdk88/SimRig.h"
#include "sim/start/SimStart.h"
#include "tests/amplifier/others/SvCircuitFixture.h"
#include "tests/shell/MenuPickSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"

namespace {

// The operator at the model cell reads each alert as it comes up and moves
// the electrode switches it asks for.
void ModelCellOperator() { SivrSim::Operate(Alert::LastShown()); }

void PassOnTheRigsClock(double seconds) { SimClock::Advance(seconds); }
// A look at a running burst's count comes every 10 ms of the rig's time at
// the most: the driver's polling takes the unit's samples every 80 ms.
void BetweenLooks(double seconds) { SimClock::Advance(std::max(seconds, 0.01)); }

class SivrRigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    savedKind = Amplifier::AmplifierKind;
    SimRig::Install({.units = 1, .virtualClock = true, .hid = false});
    SimStart::AttachTwoElectrodeClamp();
    KdrlBoards::SetWaitHandler(&PassOnTheRigsClock);
    VrlPollWait::SetHandler(&BetweenLooks);
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
    Alert::SetShownProc(&ModelCellOperator);
  }
  void TearDown() override {
    Alert::SetShownProc(nullptr);
    Alert::QueueAnswers({});
    SivrDialog::ShutdownMenu();
    SvPanel::Shutdown();
    KdrlBoards::SetWaitHandler(nullptr);
    VrlPollWait::SetHandler(nullptr);
    KdrlBoards::SetProperties(false, false);
    KdrlBoards::ClearCache();
    Vrl::Shutdown();
    Mdk88Interface::Shutdown();
    SimRig::Remove();
    SivrDialog::InitAllModules();
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    Amplifier::AmplifierKind = savedKind;
  }

  // The configuration asks for the clamp with its third electrode; the
  // program's start-up finds it on the simulated unit and installs its menu.
  void StartTheClamp() {
    Setup::Settings.ActiveAmpl = 0;
    bool showStartDialog = true;
    SimStart::AfterConfiguration(showStartDialog);
    ASSERT_EQ(Amplifier::AmplifierKind, Amplifier::kSivr);
    SivrDialog::ModuleInit();
    SvAutoCalib::ModuleInit();
    QorInit::ModuleInit();  // the amplifier names, as at program start
    SivrDialog::InitAllModules();
    char device[16] = "";
    bool noAmplifier = true, quit = true;
    SivrDialog::InitializeHardware(device, true, true, false, noAmplifier, quit, "Initialize the amplifier?");
    ASSERT_FALSE(noAmplifier);
    ASSERT_EQ(Vrl::Status(), 1) << "the interface is open";
    AmplSettings::Config.Elec3Mode = true;
    ASSERT_TRUE(Amplifier::SetElect3());
    ASSERT_TRUE(SvTypes::State.CompControllerOn);
    SivrDialog::InstallMenu(true);
    ASSERT_NE(SivrDialog::SivrMenu, 0);
  }

  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
  uint8_t savedKind = 0;
};

// "Calibrate Sivr90" from the menu on a unit whose every constant is off
// its nominal value: the operator at the model cell follows the requests,
// and the record stored in the unit's EEPROM holds the unit's true
// constants, dated today.
TEST_F(SivrRigTest, CalibrateFromTheMenuStoresTheUnitsTrueConstants) {
  ImperfectClamp();
  StartTheClamp();
  // the start alert's Ok, then Yes to start the clamp again
  Alert::QueueAnswers({3, 1});
  ModMenus::ExecuteMenuProc(SivrDialog::SivrMenu, menutest::Item(SivrDialog::SivrMenu, "Calibrate Sivr90"));
  const std::vector<std::string> said = Alert::Messages();
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said[said.size() - 2], "Calibration succeeded.");
  EXPECT_EQ(said.back(), "Scale successfully written.");
  ASSERT_FALSE(Alert::Questions().empty());
  EXPECT_EQ(Alert::Questions().back().text, "Reset the Sivr90 ?");

  SvTypes::SvScaleRecord stored{};
  char text[256] = "";
  ASSERT_TRUE(SvEEPROM::UnpackScale(SivrSim::EepromMemory() + 256 * SvEEPROM::kScalePage, SvEEPROM::kScaleSize, stored,
                                    text))
      << text;
  EXPECT_STREQ(stored.ID, "Sv_v9");
  EXPECT_EQ(std::string(stored.SerialNumber, 8), "SV900001");
  ExpectTheUnitsConstants(stored);
}

}  // namespace
