#include "amplifier/others/SivrDialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/others/QorInit.h"
#include "amplifier/others/SvEEPROM.h"
#include "amplifier/others/SvPanel.h"
#include "amplifier/others/SvScale.h"
#include "amplifier/others/SvSet.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "base/GLP.h"
#include "base/IOBytes.h"
#include "base/TextFile.h"
#include "config/Setup.h"
#include "records/Digitizer.h"
#include "records/StimBase.h"
#include "sim/amplifier/SivrSim.h"
#include "sim/mdk88/SimMdk88.h"
#include "sim/mdk88/SimRig.h"
#include "tests/base/FileTestFolder.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/ModMenus.h"

namespace {

class SivrDialogTest : public FileTestFolder {
 protected:
  void SetUp() override {
    FileTestFolder::SetUp();
    SivrDialog::ModuleInit();
    SivrDialog::InitAllModules();
    TextFile::ModuleInit();
    GLP::InitModule();
    savedSettings = Setup::Settings;
    savedState = StimBase::State;
    savedIO = Digitizer::IO;
    StimBase::State.AmplifierKind = Amplifier::kSivr;
    NotebookCapture::ClearLines();
    Alert::ClearMessages();
    Alert::ClearQuestions();
  }
  void TearDown() override {
    Alert::QueueAnswers({});
    if (rig) {
      SvPanel::Shutdown();
      KdrlBoards::SetProperties(false, false);
      KdrlBoards::ClearCache();
      Vrl::Shutdown();
      Mdk88Interface::Shutdown();
      SimRig::Remove();
    }
    SivrDialog::InitAllModules();
    GLP::InitModule();
    Setup::Settings = savedSettings;
    StimBase::State = savedState;
    Digitizer::IO = savedIO;
    FileTestFolder::TearDown();
  }
  // The simulated Mdk 8+8 with the clamp on its amplifier port and its
  // records in the clamp's EEPROM.
  void Rig(const char* calibDate = "12-Dec-2026") {
    Vrl::ModuleInit();
    Vrl::InitModule();
    SimRig::Install({.units = 1, .virtualClock = false, .hid = false});
    rig = true;
    SivrSim::Reset();
    SimMdk88::SetDeviceListener(&SivrSim::Mdk88Listener, nullptr);
    SimMdk88::SetDeviceInput(&SivrSim::Mdk88Input, nullptr);
    SvTypes::SvAmplDescrRecord d{};
    std::memcpy(d.SerialNumber, "880042", 6);
    d.Version = 'A';
    d.StimDac = 2;
    d.VcelAdc = 1;
    d.VmonAdc = 0;
    d.ImonAdc = 4;
    d.LeakDac = 3;
    d.CelShuntResistor = 51000;
    d.ClampCtrlMinGain = d.CompCtrlMinGain = 1;
    uint8_t image[SvEEPROM::kScaleSize];
    SvEEPROM::PackAmplDescr(d, image);
    std::memcpy(SivrSim::EepromMemory(), image, SvEEPROM::kDescrSize);
    SvTypes::SvScaleRecord s{};
    SvScale::SetDefaults(s);
    std::strcpy(s.CalibDate, calibDate);
    SvEEPROM::PackScale(s, image);
    std::memcpy(SivrSim::EepromMemory() + 256 * SvEEPROM::kScalePage, image, SvEEPROM::kScaleSize);
  }
  bool NotebookHas(const std::string& text) const {
    for (const auto& l : NotebookCapture::Lines())
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  }
  void Start(bool initialise, bool noConfirmation, bool exitAllowed = true) {
    noAmplifier = quit = false;
    Vrl::SetBoardType(VrlBase::kMdk88);  // as the amplifier layer sets it before
    SivrDialog::InitializeHardware(deviceNumber, initialise, noConfirmation, exitAllowed, noAmplifier, quit,
                                   "Initialize the amplifier?");
  }
  Setup::SettingsRecord savedSettings{};
  StimBase::StateRecord savedState{};
  Digitizer::DigitizerRecord savedIO{};
  bool rig = false;
  char deviceNumber[16] = "";
  bool noAmplifier = false, quit = false;
  IOBase::ByteFile file{};
};

TEST_F(SivrDialogTest, ConfigurationKeysAndTheCycleCountLimits) {
  SvPanel::MaxRcelValue = 2e6;
  SvPanel::RcompStepCurrent = 2e-6;
  SvPanel::RcelCycleCount = 20;
  SivrDialog::EnableVcelInterval = 7;
  SivrDialog::SoundHz_Pro_mV = 500;
  auto pass = [&](bool write) {
    IOBase::OpenMode mode = IOBase::OpenRead | IOBase::OpenWrite;
    if (write) mode |= IOBase::OpenCreate;
    ASSERT_TRUE(IOBytes::Open(S(P("sv.set")), nullptr, mode, file));
    TextFile::InitVariables(file, write);
    SivrDialog::ProcessSettings(write ? 1 : 0);
    EXPECT_TRUE(IOBytes::Close(file));
    EXPECT_EQ(TextFile::ErrorNumber, 0);
  };
  pass(true);
  SivrDialog::InitAllModules();
  EXPECT_EQ(SvPanel::MaxRcelValue, 1500000);
  pass(false);
  EXPECT_EQ(SvPanel::MaxRcelValue, 2e6);
  EXPECT_EQ(SvPanel::RcompStepCurrent, 2e-6);
  EXPECT_EQ(SvPanel::RcelCycleCount, 20);
  EXPECT_EQ(SivrDialog::EnableVcelInterval, 7);
  EXPECT_EQ(SivrDialog::SoundHz_Pro_mV, 500);

  const struct {
    const char* stored;
    int16_t read;
  } counts[] = {{"0", 10}, {"-3", 10}, {"101", 10}, {"1", 1}, {"100", 100}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.stored);
    Put("sv.set", std::string("Ampl_RcelCycleCount ") + c.stored + "\nAmpl_RcompCycleCount " + c.stored + "\n");
    pass(false);
    EXPECT_EQ(SvPanel::RcelCycleCount, c.read);
    EXPECT_EQ(SvPanel::RcompCycleCount, c.read);
  }

  // Step currents and cycle lengths that the parameter dialog would refuse
  // read as the defaults (1 uA, 20 ms); values inside its limits are kept.
  const struct {
    const char* current;
    const char* length;
    double readCurrent, readLength;
  } reals[] = {{"3e-6", "0.05", 3e-6, 0.05},  {"1", "1e20", 1e-6, 0.02}, {"1e-5", "0.1", 1e-5, 0.1},
               {"-2e-6", "-0.5", 1e-6, 0.02}, {"0", "0.001", 0, 0.001},  {"NAN", "1e-4", 1e-6, 0.02}};
  for (const auto& r : reals) {
    SCOPED_TRACE(std::string(r.current) + " " + r.length);
    Put("sv.set", std::string("Ampl_RcelStepCurrent ") + r.current + "\nAmpl_RcelCycleLength " + r.length +
                      "\nAmpl_RcompStepCurrent " + r.current + "\nAmpl_RcompCycleLength " + r.length + "\n");
    pass(false);
    EXPECT_EQ(SvPanel::RcelStepCurrent, r.readCurrent);
    EXPECT_EQ(SvPanel::RcelCycleLength, r.readLength);
    EXPECT_EQ(SvPanel::RcompStepCurrent, r.readCurrent);
    EXPECT_EQ(SvPanel::RcompCycleLength, r.readLength);
  }
}

// The clamp's resistance limits, the Vcel interval and the sound pitch that
// hold NAN or INF keep their defaults, the Notebook says so, and the keys
// behind them are read: a limit of INF would accept every measured
// resistance, an interval of INF would never come.
TEST_F(SivrDialogTest, ARealThatIsNoNumberKeepsItsDefault) {
  struct Case {
    const char* key;
    double* field;
  };
  const Case cases[] = {
      {"Ampl_MinRcelValue", &SvPanel::MinRcelValue},
      {"Ampl_MaxRcelValue", &SvPanel::MaxRcelValue},
      {"Ampl_MaxRcompValue", &SvPanel::MaxRcompValue},
      {"Ampl_EnableVcelInterval", &SivrDialog::EnableVcelInterval},
      {"Ampl_SoundHz_Pro_mV", &SivrDialog::SoundHz_Pro_mV},
  };
  for (const Case& c : cases) {
    for (const char* word : {"NAN", "INF", "-INF"}) {
      SCOPED_TRACE(std::string(c.key) + " " + word);
      SivrDialog::InitAllModules();
      const double before = *c.field;
      Put("sv.set", std::string(c.key) + " " + word + "\nAmpl_RcompCycleCount 7\n");
      NotebookCapture::ClearLines();
      ASSERT_TRUE(IOBytes::Open(S(P("sv.set")), nullptr, IOBase::OpenRead | IOBase::OpenWrite, file));
      TextFile::InitVariables(file, false);
      SivrDialog::ProcessSettings(0);
      EXPECT_TRUE(IOBytes::Close(file));
      EXPECT_EQ(TextFile::ErrorNumber, 0) << TextFile::ErrorDescr;
      EXPECT_EQ(*c.field, before);
      bool told = false;
      const std::string line = " ## Configuration: \"" + std::string(c.key) + "\" holds " +
                               (word[0] == 'N' ? "NAN" : "INF") + ", no value for it; it keeps its default. ## ";
      for (const auto& l : NotebookCapture::Lines()) told = told || l.text.find(line) != std::string::npos;
      EXPECT_TRUE(told);
      EXPECT_EQ(SvPanel::RcompCycleCount, 7) << "the keys behind it are read";
    }
  }
}

TEST_F(SivrDialogTest, StartUpFindsTheClamp) {
  Rig();
  Start(true, true);
  EXPECT_FALSE(noAmplifier);
  EXPECT_FALSE(quit);
  EXPECT_TRUE(Alert::Questions().empty());
  EXPECT_TRUE(NotebookHas("Calibration date of Sivr: 12-Dec-2026")) << NotebookCapture::Lines().size();
  EXPECT_EQ(Setup::Settings.ADBoard, 3);
  EXPECT_EQ(Setup::Settings.AmplVersion, 'A');
  EXPECT_EQ(Setup::Settings.CurrentIn, 4);
  EXPECT_EQ(StimBase::State.RecordingMode, Amplifier::kCClamp);  // the clamp's current clamp
  SivrDialog::FinishInitialization();
  EXPECT_STREQ(StimBase::State.AmplifierName, "Sivr90 Amplifier");
}

TEST_F(SivrDialogTest, DeclinedStartUpRunsWithoutHardware) {
  Rig();
  Alert::QueueAnswers({0});  // No
  Start(true, false);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Initialize the amplifier?");
  EXPECT_TRUE(SivrSim::Commands().empty());
  EXPECT_FALSE(SvSet::SendToHardware);
  EXPECT_EQ(Setup::Settings.ADBoard, 3);  // copied all the same
  EXPECT_EQ(Setup::Settings.AmplVersion, 'A');
}

// "Calibrate Sivr90" from the amplifier's menu with a calibration that
// succeeds: the amplifier is then started again, and the running interface
// makes that a question. Yes runs the start-up with its life check (the
// calibration date in the Notebook); No goes on without the hardware.
TEST_F(SivrDialogTest, CalibrateAsksBeforeTheAmplifierIsResetAgain) {
  Rig();
  Start(true, true);
  ASSERT_FALSE(noAmplifier);
  ASSERT_NE(Vrl::Status(), 0) << "the interface is open";
  const auto savedKind = Amplifier::AmplifierKind;
  Amplifier::AmplifierKind = Amplifier::kSivr;
  AmplSettings::ActiveAmpl = 0;
  QorInit::ModuleInit();  // the amplifier names, as at program start
  SivrDialog::SetCalibrationProc([] { return true; });
  SivrDialog::InstallMenu(true);
  ASSERT_GT(SivrDialog::iCalibrate, 0);
  for (const int32_t answer : {1, 0}) {
    SCOPED_TRACE(answer == 1 ? "Yes" : "No");
    Alert::ClearQuestions();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
    Alert::QueueAnswers({answer});
    ModMenus::ExecuteMenuProc(SivrDialog::SivrMenu, SivrDialog::iCalibrate);
    ASSERT_FALSE(Alert::Messages().empty());
    EXPECT_EQ(Alert::Messages()[0], "Scale successfully written.");
    ASSERT_EQ(Alert::Questions().size(), 1u);
    EXPECT_EQ(Alert::Questions()[0].text, "Reset the Sivr90 ?");
    EXPECT_EQ(NotebookHas("Calibration date of Sivr"), answer == 1);
  }

  SivrDialog::ShutdownMenu();
  SivrDialog::SetCalibrationProc(nullptr);
  Amplifier::AmplifierKind = savedKind;
}

TEST_F(SivrDialogTest, LifeCheckAnswers) {
  struct Case {
    const char* what;
    std::vector<int32_t> answers;
    bool noAmplifier, quit;
    int32_t questions;
  } cases[] = {
      {"repeat, then continue", {3, 2}, true, false, 2},
      {"exit", {1}, true, true, 1},
  };
  Rig();
  SivrSim::SetPresent(false);  // unplugged: the descriptor reads as zeros
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Alert::ClearQuestions();
    Alert::QueueAnswers(c.answers);
    Start(true, true);
    EXPECT_EQ(noAmplifier, c.noAmplifier);
    EXPECT_EQ(quit, c.quit);
    ASSERT_EQ(static_cast<int32_t>(Alert::Questions().size()), c.questions);
    const Alert::Question& q = Alert::Questions()[0];
    EXPECT_EQ(q.text, "Sivr90 initialization failed: Unknown amplifier description in EEPROM");
    EXPECT_EQ(q.buttons[0], "Exit");
    EXPECT_EQ(q.buttons[1], "Continue");
    EXPECT_EQ(q.buttons[2], "Repeat");
    EXPECT_EQ(q.defaultAnswer, 3);
    Vrl::Shutdown();
  }
  // another unit than the configured one: taken with "Use Last Found"
  SivrSim::SetPresent(true);
  Alert::ClearQuestions();
  Strings::Assign(deviceNumber, "999999");
  Alert::QueueAnswers({2});
  Start(true, true);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].buttons[1], "Use Last Found");
  EXPECT_EQ(Alert::Questions()[0].text.rfind("Mdk 8+8 error: ", 0), 0u);
  EXPECT_FALSE(noAmplifier);
  EXPECT_EQ(SvTypes::State.StimDac, 2);  // the unit's descriptor was read
  Vrl::Shutdown();
  // GLP: no way round the unit, no default button; exiting not allowed here
  GLP::Enforce = true;
  Alert::ClearQuestions();
  Strings::Assign(deviceNumber, "");
  Alert::QueueAnswers({3, 0});
  Start(true, true, false);
  ASSERT_GE(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Mdk 8+8 error: Undefined Device Serial Number.");
  EXPECT_EQ(Alert::Questions()[0].buttons[0], "");
  EXPECT_EQ(Alert::Questions()[0].buttons[1], "");
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 0);
  EXPECT_TRUE(noAmplifier);
}

// An unattended start (nobody to answer the life-check alert) must not ask
// again for ever: it goes on without the amplifier, and does not take another
// unit than the configured one unasked.
TEST_F(SivrDialogTest, WithNobodyToAnswerAFailedStartUpGoesOnWithoutTheAmplifier) {
  const bool unattended = Alert::Unattended;
  Alert::Unattended = true;
  Rig();
  struct Case {
    const char* what;
    bool present;
    const char* device;
    const char* second;
  } cases[] = {
      {"unplugged clamp", false, "", "Continue"},
      {"another unit", true, "999999", "Use Last Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SivrSim::SetPresent(c.present);
    Strings::Assign(deviceNumber, Strings::CStr::Z(c.device));
    Alert::ClearQuestions();
    Start(true, true);
    EXPECT_TRUE(noAmplifier);
    EXPECT_FALSE(quit);
    ASSERT_EQ(Alert::Questions().size(), 1u) << "asked once";
    EXPECT_EQ(Alert::Questions()[0].buttons[1], c.second);
    EXPECT_FALSE(SvSet::SendToHardware);
    EXPECT_STREQ(deviceNumber, c.device) << "the configured unit is kept";
    Vrl::Shutdown();
  }
  Alert::Unattended = unattended;
}

// A stop while the life check waits for the user's answer, with the clamp
// unplugged so that every start-up fails: the program quitting ends the
// check at the answer it is waiting for (a "Repeat" is no longer taken) and
// the start goes on without the amplifier; the Mdk 8+8 unit gone under the
// alert makes the repeated start-up fail once more and ask again. The next
// start, with clamp and unit back and the stop taken, finds the amplifier
// without a question.
int32_t gUnitToUnplug = -1;
uint8_t gStatusAtAlert = StimBase::StatusRunning;
bool gTerminateAtAlert = false;
void StopWhileTheAlertWaits() {
  if (gUnitToUnplug >= 0) SimMdk88::Unplug(gUnitToUnplug);
  gUnitToUnplug = -1;
  if (gStatusAtAlert != StimBase::StatusRunning) StimBase::State.ProgramStatus = gStatusAtAlert;
  if (gTerminateAtAlert) MacEnv::Terminated = true;
}

TEST_F(SivrDialogTest, AStopWhileTheLifeCheckWaitsEndsItAndTheNextStartIsClean) {
  const struct Case {
    const char* state;
    uint8_t status;
    bool terminate;
    bool unplugUnit;
    std::vector<int32_t> answers;
    size_t questions;
  } cases[] = {
      {"the program quits, the user asks for a retry", StimBase::StatusQuit, false, false, {3, 3, 3}, 1},
      {"the event loops end, the user asks for a retry", StimBase::StatusRunning, true, false, {3, 3, 3}, 1},
      {"the unit is gone, a retry, then Continue", StimBase::StatusRunning, false, true, {3, 2}, 2},
  };
  Rig();
  Alert::SetShownProc(&StopWhileTheAlertWaits);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    SivrSim::SetPresent(false);
    gStatusAtAlert = c.status;
    gTerminateAtAlert = c.terminate;
    gUnitToUnplug = c.unplugUnit ? 0 : -1;
    Alert::ClearQuestions();
    Alert::QueueAnswers(c.answers);
    Start(true, true);
    EXPECT_EQ(Alert::Questions().size(), c.questions);
    EXPECT_TRUE(noAmplifier);
    EXPECT_FALSE(quit);
    EXPECT_FALSE(SvSet::SendToHardware);
    Vrl::Shutdown();
    // The next start: the stop taken, the clamp and its unit back.
    gStatusAtAlert = StimBase::StatusRunning;
    gTerminateAtAlert = false;
    StimBase::State.ProgramStatus = StimBase::StatusRunning;
    MacEnv::Terminated = false;
    SimMdk88::SetMounted(0, true);
    SivrSim::SetPresent(true);
    Alert::ClearQuestions();
    Alert::QueueAnswers({});
    Start(true, true);
    EXPECT_TRUE(Alert::Questions().empty());
    EXPECT_FALSE(noAmplifier);
    EXPECT_FALSE(quit);
    EXPECT_TRUE(SvSet::SendToHardware);
    EXPECT_EQ(SvTypes::State.StimDac, 2);  // the unit's descriptor was read
    Vrl::Shutdown();
  }
  Alert::SetShownProc(nullptr);
}

TEST_F(SivrDialogTest, OutdatedCalibrationIsReported) {
  Rig("");
  Start(true, true);
  EXPECT_FALSE(noAmplifier);
  EXPECT_TRUE(NotebookHas("Calibration date of Sivr unavailable - should be recalibrated."));
  ASSERT_EQ(Alert::Messages().size(), 1u);
  EXPECT_EQ(Alert::Messages()[0], "The calibration is outdated. The amplifier should be recalibrated.");
}

TEST_F(SivrDialogTest, MultiplierAndVcelReading) {
  EXPECT_EQ(SivrDialog::GetMultiplier(), 1.0);
  SvTypes::State.VcelAdc = 6;
  StimBase::State.AdcValues[6] = 0.2;
  SvTypes::State.VcelEnabled = true;
  EXPECT_DOUBLE_EQ(SivrDialog::GetVcelValue(), 0.2);
  SvTypes::State.VcelEnabled = false;  // switched off by high voltage
  EXPECT_DOUBLE_EQ(SivrDialog::GetVcelValue(), 3.0);
  EXPECT_EQ(Digitizer::IO.Adc[6].Factor, 15);
  SvTypes::State.VcelAdc = 16;
  EXPECT_EQ(SivrDialog::GetVcelValue(), 0);
  StimBase::State.AdcValues[6] = 0;
}

TEST_F(SivrDialogTest, ChannelScalingFollowsTheState) {
  SvTypes::SvStateRecord& st = SvTypes::State;
  SvScale::Scale.IholdShunt = 51000;
  SvScale::Scale.IcelGain[4] = 20 * 51000.0;
  SvScale::Scale.IcelGainAmpOffset[4] = 0.002;
  SvScale::Scale.MuxGain = 2;
  SvScale::Scale.MuxOffset = 0.01;
  st.Gain = 4;
  st.IcelGain = 1e6;
  st.IcelFilterOffset = 0.001;
  st.VmonScale = 0.01;
  st.VmonOffset = 0.003;
  st.StimDacScale = 10;
  st.StimDacOffset = 0;
  st.VmonAdc = 4;
  st.ImonAdc = 5;
  st.VcelAdc = 6;
  st.MuxAdc = 7;
  st.StimDac = 3;
  st.VcelEnabled = true;
  StimBase::State.CurrentSign = false;
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
  SivrDialog::UpdateAdcAndDacValues();
  EXPECT_DOUBLE_EQ(Digitizer::IO.Adc[5].Factor, 1e-6);
  EXPECT_DOUBLE_EQ(Digitizer::IO.Adc[5].Offset, -0.002 - 0.001 * 20);
  EXPECT_EQ(Digitizer::IO.Adc[4].Factor, 0.01);
  EXPECT_EQ(Digitizer::IO.Adc[4].Offset, -0.003);
  EXPECT_EQ(Digitizer::IO.Adc[6].Factor, 1);
  EXPECT_EQ(Digitizer::IO.Dac[3].Factor, 10);
  EXPECT_DOUBLE_EQ(Digitizer::IO.Adc[7].Factor, 1 / 10000.0);  // I-comp through its shunt
  EXPECT_STREQ(Digitizer::IO.Adc[7].Name, "I-comp");
  EXPECT_EQ(Setup::Settings.AdcTheo[5].Value, 1e-6);
  EXPECT_EQ(Setup::Settings.VoltageIn, 4);
  EXPECT_EQ(Setup::Settings.HoldOut, 3);
  // current clamp: the I-hold factor; inverted current: the signs turn
  StimBase::State.RecordingMode = Amplifier::kCClamp;
  StimBase::State.CurrentSign = true;
  SivrDialog::ShowDebugItems = true;
  st.VcelEnabled = false;
  SivrDialog::UpdateAdcAndDacValues();
  EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[3].Factor, -10 * 51000e-9);
  EXPECT_DOUBLE_EQ(Digitizer::IO.Adc[5].Factor, -1e-6);
  EXPECT_EQ(Digitizer::IO.Adc[4].Factor, -0.01);
  EXPECT_EQ(Digitizer::IO.Adc[6].Factor, 15);
  EXPECT_EQ(Digitizer::IO.Adc[7].Factor, 2);
  EXPECT_STREQ(Digitizer::IO.Adc[7].Name, "Mux");
  StimBase::State.CurrentSign = false;
  // an uncalibrated gain: the nominal one, with a line, never an infinite scale
  NotebookCapture::ClearLines();
  st.IcelGain = 0;
  SivrDialog::UpdateAdcAndDacValues();
  EXPECT_DOUBLE_EQ(Digitizer::IO.Adc[5].Factor, 1 / (20 * SvScale::CelShuntResistor));
  EXPECT_TRUE(NotebookHas("the current gain is not calibrated"));
  st.IcelGain = NAN;
  SivrDialog::UpdateAdcAndDacValues();
  EXPECT_TRUE(std::isfinite(Digitizer::IO.Adc[5].Factor));
  // a fourth channel beyond the AD channels is neither named nor scaled
  st.MuxAdc = 16;
  Digitizer::IO.Adc[7].Factor = 123;
  SivrDialog::UpdateAdcAndDacValues();
  EXPECT_EQ(Digitizer::IO.Adc[7].Factor, 123);
  // the descriptions of the configuration
  st.IcelGain = 1e6;
  st.MuxAdc = 7;
  SivrDialog::UpdateSettings();
  EXPECT_STREQ(Setup::Settings.AdcTheo[4].Name, "V-mon");
  EXPECT_EQ(Setup::Settings.AdcTheo[4].Value, 100);
  EXPECT_STREQ(Setup::Settings.AdcTheo[5].Unit, "A");
  EXPECT_EQ(Setup::Settings.AdcTheo[5].Value, 1e-6);
  EXPECT_STREQ(Setup::Settings.DacTheo[3].Name, "Stim-out");
  EXPECT_STREQ(Setup::Settings.DacTheo[3].Unit, "A");
  EXPECT_STREQ(Setup::Settings.AdcTheo[7].Name, "Mux");
  SivrDialog::ShowDebugItems = false;
  StimBase::State.RecordingMode = Amplifier::kWholeCell;
}

}  // namespace
