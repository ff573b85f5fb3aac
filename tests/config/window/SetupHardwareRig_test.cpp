// The Configuration window's interface change on the simulated rig: the
// "-SIMULATE" start brings up a model 10 Plus on the simulated Vrl18 beside
// a simulated Mdk 8+8 unit, and the window moves the program from one
// interface to the other and back through the real amplifier control.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Types.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/control/Monitor.h"
#include "ui/windows/MacEnv.h"
#include "config/Setup.h"
#include "records/Digitizer.h"
#include "config/window/SetupDialog.h"
#include "config/window/SetupHardware.h"
#include "amplifier/others/Qor800Ampl.h"
#include "sim/hid/SimQor800.h"
#include "sim/start/SimStart.h"
#include "tests/config/ConfigTestSupport.h"
#include "ui/dialogs/DialogUt.h"
#include "ui/dialogs/ModDialog.h"
#include "tests/ui/windows/NotebookCapture.h"

namespace {

using namespace configtest;
using namespace DialogTypes;

struct Seen {
  bool started = false;
  int32_t firstKind = -1, firstStatus = -1;
  int32_t noneAmplKind = -1, noneStatus = -1;
  int32_t mdkKind = -1, mdkStatus = -1;
  uint8_t mdkBoardNo = 255;
  int32_t backKind = -1, backStatus = -1;
  int32_t amplKind = -1, amplStatus = -1, amplBoards = -1;
  uint8_t activeAmpl = 255;
  int32_t demoStatus = -1, leftDemoStatus = -1;
  std::vector<std::string> questions;
};
Seen gSeen;

void Choose(int item, int value) {
  *static_cast<uint8_t*>(ItemOf(SetupDialog::Dialog, item)->value) = static_cast<uint8_t>(value);
  ModDialog::Execute(SetupDialog::Dialog, item);
}

bool EditionStart() {
  gSeen.started = SimStart::AmplifierStarted();
  gSeen.firstKind = Vrl::GetBoardType();
  gSeen.firstStatus = Vrl::Status();
  SetupDialog::InitModule();
  if (!SetupDialog::Initialize()) return true;
  SetupHardware::Hardware = SetupHardware::AmplifierHardware();
  ModDialog::UpdateValues(SetupDialog::Dialog);
  // An amplifier the program does not control ("Telegraphing Amplifier").
  Choose(26, 13);
  gSeen.noneAmplKind = Amplifier::AmplifierKind;
  gSeen.noneStatus = Vrl::Status();
  // To the Mdk 8+8: asked, shut down, brought up on the unit.
  Alert::QueueAnswers({1});
  Choose(27, 3);
  gSeen.mdkKind = Vrl::GetBoardType();
  gSeen.mdkStatus = Vrl::Status();
  gSeen.mdkBoardNo = Setup::Settings.ADBoardNo;
  // Back to the Vrl18, then the model 10 Plus behind it again.
  Alert::QueueAnswers({1});
  Choose(27, 1);
  gSeen.backKind = Vrl::GetBoardType();
  gSeen.backStatus = Vrl::Status();
  Choose(26, 1);
  gSeen.amplKind = Amplifier::AmplifierKind;
  gSeen.amplStatus = Vrl::Status();
  gSeen.amplBoards = Q9Base::Q9Boards;
  gSeen.activeAmpl = Setup::Settings.ActiveAmpl;
  // Demo Mode closes the interface; leaving it opens it again.
  Alert::QueueAnswers({1});
  Choose(29, 1);
  gSeen.demoStatus = Vrl::Status();
  Choose(29, 0);
  gSeen.leftDemoStatus = Vrl::Status();
  for (const auto& q : Alert::Questions()) gSeen.questions.push_back(q.text);
  for (const auto& m : Alert::Messages()) gSeen.questions.push_back(m);
  SetupDialog::Shutdown();
  return true;
}

// One entry of the channel table as the change of amplifier left it.
struct Entry {
  std::string name, unit;
  double factor = 0;
};
Entry Of(const Digitizer::DigitizerChannel& c) {
  return {Strings::ToStd(Strings::CStr(c.Name, sizeof c.Name)), Strings::ToStd(Strings::CStr(c.Unit, sizeof c.Unit)),
          c.Factor};
}
struct Renamed {
  Entry axonV, axonI, axonStim;
  std::string bandwidthName, bandwidthUnit, cslowName;
  double bandwidth = 0;
  int32_t bandwidthSource = -1;
  Entry backV, backI, backStim;
  double backGain = 0, backVmon = 0;
  int32_t backCSlowSource = -1, backRSeriesSource = -1, backGLeakSource = -1;
  double rmembDelay = 0;
};
Renamed gRenamed;

// The Configuration window's amplifier list: from the model 10 Plus of the
// simulated start to the Axon200B, then back to the model 10 Plus.
bool ChangeTheAmplifierTwice() {
  SetupDialog::InitModule();
  if (!SetupDialog::Initialize()) return true;
  SetupHardware::Hardware = SetupHardware::AmplifierHardware();
  ModDialog::UpdateValues(SetupDialog::Dialog);
  // A configuration with the amplifier's settings was read, and the user
  // then set the resistance read-out's delay of the amplifier in service.
  AmplSettings::DefaultConfig = false;
  Qor9Base::RmembDelay = 0.75;
  Choose(26, 12);  // "Axon200B"
  gRenamed.rmembDelay = Qor9Base::RmembDelay;
  const Setup::SettingsRecord& s = Setup::Settings;
  gRenamed.axonV = Of(Digitizer::IO.Adc[s.VoltageIn]);
  gRenamed.axonI = Of(Digitizer::IO.Adc[s.CurrentIn]);
  gRenamed.axonStim = Of(Digitizer::IO.Dac[s.HoldOut]);
  gRenamed.bandwidthName = Strings::ToStd(Strings::CStr(s.Bandwidth.Name, sizeof s.Bandwidth.Name));
  gRenamed.bandwidthUnit = Strings::ToStd(Strings::CStr(s.Bandwidth.Unit, sizeof s.Bandwidth.Unit));
  gRenamed.bandwidth = s.Bandwidth.Value;
  gRenamed.bandwidthSource = s.Bandwidth.Source;
  gRenamed.cslowName = Strings::ToStd(Strings::CStr(s.CSlow.Name, sizeof s.CSlow.Name));
  Choose(26, 1);  // "EPC 10 Plus" back
  const Q9Types::Q9StateRecord& q = Q9Types::State;
  gRenamed.backV = Of(Digitizer::IO.Adc[q.VmonAdc]);
  gRenamed.backI = Of(Digitizer::IO.Adc[q.ImonAdc]);
  gRenamed.backStim = Of(Digitizer::IO.Dac[q.StimDac]);
  gRenamed.backCSlowSource = s.CSlow.Source;
  gRenamed.backRSeriesSource = s.RSeries.Source;
  gRenamed.backGLeakSource = s.GLeak.Source;
  gRenamed.backGain = q.CurrentGain;
  gRenamed.backVmon = q.VmonFactor;
  SetupDialog::Shutdown();
  return true;
}

// A shortcut key of the amplifier window's item, before and after the
// window was rebuilt by two changes of amplifier.
struct Keys {
  int32_t item = 0;
  uint8_t code = 0, codeAfter = 0;
  char ch = 0, chAfter = 0;
};
Keys gKeys;
std::string gFolder;

bool AssignAKeyAndChangeTheAmplifierTwice() {
  SetupDialog::InitModule();
  if (!SetupDialog::Initialize()) return true;
  SetupHardware::Hardware = SetupHardware::AmplifierHardware();
  ModDialog::UpdateValues(SetupDialog::Dialog);
  Choose(26, 12);  // "Axon200B": its amplifier window
  // The user gives the amplifier window's first named item a key and saves
  // the keys.
  DialogRecord& ampl = Qor9Base::Dialog;
  for (int32_t i = 1; i <= ampl.lastItem && gKeys.item == 0; ++i) {
    DialogItem* it = ItemOf(ampl, i);
    if (it != nullptr && it->value != nullptr && it->kind != KindNotKnown && it->name[0] != 0) gKeys.item = i;
  }
  if (gKeys.item == 0) return true;
  DialogItem* it = ItemOf(ampl, gKeys.item);
  it->keyCode = KeyCharacter;
  it->keyChar = 'j';
  Strings::AssignStd(Setup::Settings.CommonPath, gFolder);
  if (!DialogUt::SaveKeys()) return true;
  gKeys.code = it->keyCode;
  gKeys.ch = it->keyChar;
  Choose(26, 13);  // another amplifier the program does not control: the window is rebuilt
  if (DialogItem* again = ItemOf(Qor9Base::Dialog, gKeys.item)) {
    gKeys.codeAfter = again->keyCode;
    gKeys.chAfter = again->keyChar;
  }
  SetupDialog::Shutdown();
  return true;
}

class SetupHardwareRigTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    gSeen = {};
    std::memcpy(saved_, MacEnv::CommandLine, sizeof saved_);
    SimStart::SetBoardSimulator(VRL_SIM_LIBRARY);
    Alert::ClearQuestions();
    state_ = StimBase::State;
    io_ = Digitizer::IO;
    amplifier_ = Q9Types::State;
  }
  void TearDown() override {
    std::memcpy(MacEnv::CommandLine, saved_, sizeof saved_);
    SimStart::SetBoardSimulator("");
    // The simulated start leaves the amplifier's calibration, its sign and
    // the channels' scaling it set up: the tests that follow start without.
    StimBase::State = state_;
    Digitizer::IO = io_;
    Q9Types::State = amplifier_;
    ConfigFixture::TearDown();
  }
  char saved_[sizeof MacEnv::CommandLine];
  StimBase::StateRecord state_{};
  Digitizer::DigitizerRecord io_{};
  Q9Types::Q9StateRecord amplifier_{};
};

TEST_F(SetupHardwareRigTest, InterfaceAndAmplifierMoveBetweenTheRigsUnitsAndBack) {
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO -SIMULATE");
  // An installed program's empty key file, which each change of amplifier
  // loads again (a missing one would be reported each time).
  std::ofstream(folder + "Amvero.key") << "MACRO-FILE 900\n";
  ASSERT_TRUE(SimStart::Wrap(&EditionStart)());
  std::remove((folder + "Amvero.key").c_str());
  ASSERT_TRUE(gSeen.started);
  EXPECT_EQ(gSeen.firstKind, VrlBase::kVrl18);
  EXPECT_EQ(gSeen.firstStatus, 1);
  EXPECT_EQ(gSeen.noneAmplKind, 4);
  EXPECT_EQ(gSeen.noneStatus, 1) << "the interface stays up without an amplifier";
  EXPECT_EQ(gSeen.mdkKind, VrlBase::kMdk88);
  EXPECT_EQ(gSeen.mdkStatus, 1);
  EXPECT_EQ(gSeen.mdkBoardNo, 3) << "the unit is a USB device";
  EXPECT_EQ(gSeen.backKind, VrlBase::kVrl18);
  EXPECT_EQ(gSeen.backStatus, 1);
  EXPECT_EQ(gSeen.amplKind, 0);
  EXPECT_EQ(gSeen.activeAmpl, 2);
  EXPECT_EQ(gSeen.amplStatus, 1);
  EXPECT_EQ(gSeen.amplBoards, 1) << "the amplifier is found again";
  EXPECT_EQ(gSeen.demoStatus, 0);
  EXPECT_EQ(gSeen.leftDemoStatus, 1);
  const std::vector<std::string> asked = {"Initialize the Mdk 8+8 ?", "Initialize the Vrl-18 ?",
                                          "Are you sure you want to switch to Demo Mode ?"};
  EXPECT_EQ(gSeen.questions, asked);
  EXPECT_EQ(Vrl::Status(), 0) << "the simulated start shuts everything down";
}

}  // namespace

namespace {

// The channel table names, scales and units the channels of the amplifier in
// service, after each change of amplifier.
TEST_F(SetupHardwareRigTest, ChangeOfAmplifierRenamesAndScalesTheChannelTable) {
  gRenamed = {};
  const bool defaultConfig = AmplSettings::DefaultConfig;
  const double rmembDelay = Qor9Base::RmembDelay;
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO -SIMULATE");
  const bool ran = SimStart::Wrap(&ChangeTheAmplifierTwice)();
  AmplSettings::DefaultConfig = defaultConfig;
  Qor9Base::RmembDelay = rmembDelay;
  ASSERT_TRUE(ran);
  const Renamed& r = gRenamed;
  // The Axon200B: its monitors on AD-5 and AD-6 and its stimulus on DA-3,
  // 0.1 V/mV, 1 mV/pA until the telegraph is read, 20 mV/V.
  EXPECT_EQ(r.axonV.name, "VoltageIn");
  EXPECT_EQ(r.axonV.unit, "V");
  EXPECT_NEAR(std::fabs(r.axonV.factor), 0.1, 1e-12);
  EXPECT_EQ(r.axonI.name, "CurrentIn");
  EXPECT_EQ(r.axonI.unit, "A");
  EXPECT_NEAR(std::fabs(r.axonI.factor), 1e-9, 1e-20);
  EXPECT_EQ(r.axonStim.name, "Stim-out");
  EXPECT_EQ(r.axonStim.unit, "V");
  EXPECT_NEAR(std::fabs(r.axonStim.factor), 1 / 0.02, 1e-9);
  // Its bandwidth telegraph arrives on AD-4; it has no C-slow read-out.
  EXPECT_EQ(r.bandwidthName, "Bandwidth");
  EXPECT_EQ(r.bandwidthUnit, "Hz");
  EXPECT_EQ(r.bandwidthSource, 4);
  EXPECT_EQ(r.cslowName, "C-Slow");
  // The settings of the amplifier that went were kept.
  EXPECT_DOUBLE_EQ(r.rmembDelay, 0.75);
  // Back on the model 10 Plus: its own monitors and stimulus output.
  EXPECT_EQ(r.backV.name, "V-mon");
  EXPECT_EQ(r.backV.unit, "V");
  EXPECT_EQ(r.backI.name, "I-mon");
  EXPECT_EQ(r.backI.unit, "A");
  ASSERT_NE(r.backGain, 0);
  EXPECT_NEAR(std::fabs(r.backI.factor), 1 / r.backGain, 1e-6 / r.backGain);
  EXPECT_NEAR(std::fabs(r.backV.factor), r.backVmon, 1e-12);
  // It reads C-slow, R-series and G-leak out again.
  EXPECT_EQ(r.backCSlowSource, 17);
  EXPECT_EQ(r.backRSeriesSource, 17);
  EXPECT_EQ(r.backGLeakSource, 17);
  EXPECT_EQ(r.backStim.name, "Stim-out");
  EXPECT_EQ(r.backStim.unit, "V");
}

}  // namespace

namespace {

TEST_F(SetupHardwareRigTest, ChangeOfAmplifierKeepsTheWindowsShortcutKeys) {
  gKeys = {};
  gFolder = folder;
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO -SIMULATE");
  ASSERT_TRUE(SimStart::Wrap(&AssignAKeyAndChangeTheAmplifierTwice)());
  ASSERT_NE(gKeys.item, 0);
  ASSERT_EQ(gKeys.code, KeyCharacter);
  EXPECT_EQ(gKeys.codeAfter, KeyCharacter);
  EXPECT_EQ(gKeys.chAfter, 'j');
  std::remove((folder + "Amvero.key").c_str());
}

}  // namespace

namespace {

// A model 800 on the USB of a rig without an acquisition interface, chosen
// in the Configuration window: its start-up runs although no interface is
// open, and the program shows it.
struct Model800Seen {
  bool started = false;
  int32_t status = -1;
  bool active = false, remote = false;
  uint8_t activeAmpl = 255, kind = 255;
  char version = 0;
  bool windowOpen = false;
  size_t commands = 0;
  uint8_t listCode = 255;
};
Model800Seen gModel800;

// The rig as the start-up selection leaves it with "No AD-Board", and the
// Configuration window opened on it (FALSE when it does not open).
bool ConfigureWithoutAnInterface() {
  Amplifier::ShutdownHardware();
  Vrl::Shutdown();
  Setup::Settings.ADBoard = VrlBase::kNoBoard;
  StimBase::State.NoBoard = true;
  SetupDialog::InitModule();
  if (!SetupDialog::Initialize()) return false;
  SetupHardware::Hardware = SetupHardware::AmplifierHardware();
  ModDialog::UpdateValues(SetupDialog::Dialog);
  return true;
}

bool ChooseTheModel800WithoutAnInterface() {
  gModel800.started = SimStart::AmplifierStarted();
  // The model 800 is plugged into the USB, powered and ready.
  SimQor800::Reset();
  SimQor800::Add();
  Qor800Ampl::PowerUpPeriod = 0;
  if (!ConfigureWithoutAnInterface()) return true;
  NotebookCapture::ClearLines();
  Choose(26, 5);  // "EPC 800 (USB)"
  gModel800.status = Vrl::Status();
  gModel800.active = Qor800Ampl::Active;
  gModel800.remote = SimQor800::State().remote;
  gModel800.commands = SimQor800::Commands().size();
  gModel800.activeAmpl = Setup::Settings.ActiveAmpl;
  gModel800.version = Setup::Settings.AmplVersion;
  gModel800.kind = Amplifier::AmplifierKind;
  gModel800.windowOpen = Qor9Base::Dialog.open;
  ModDialog::UpdateValues(SetupDialog::Dialog);
  gModel800.listCode = SetupHardware::Hardware.AmplifierToChar();
  SetupDialog::Shutdown();
  Amplifier::ShutdownHardware();
  return true;
}

TEST_F(SetupHardwareRigTest, AModel800WithoutAnInterfaceIsStartedWhenChosen) {
  gModel800 = {};
  const double powerUp = Qor800Ampl::PowerUpPeriod;
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO -SIMULATE");
  std::ofstream(folder + "Amvero.key") << "MACRO-FILE 900\n";
  const bool ran = SimStart::Wrap(&ChooseTheModel800WithoutAnInterface)();
  std::remove((folder + "Amvero.key").c_str());
  Qor800Ampl::PowerUpPeriod = powerUp;
  ASSERT_TRUE(ran);
  ASSERT_TRUE(gModel800.started);
  EXPECT_EQ(gModel800.status, 0) << "no interface";
  EXPECT_EQ(gModel800.activeAmpl, 5);
  EXPECT_EQ(gModel800.version, 'C');
  EXPECT_EQ(gModel800.kind, Amplifier::kQor800);
  // The start-up talked to the amplifier and took it under remote control.
  EXPECT_GT(gModel800.commands, 0u);
  EXPECT_TRUE(gModel800.remote);
  EXPECT_TRUE(gModel800.active);
  // The amplifier window is up, and the Configuration lists the model 800.
  EXPECT_TRUE(gModel800.windowOpen);
  EXPECT_EQ(gModel800.listCode, 5);
}

}  // namespace

namespace {

struct NoBoardSeen {
  bool started = false;
  bool noBoardAfterChoice = true;
  uint8_t board = 255;
  int32_t status = -1;
  bool noBoardAtEnd = true;
};
NoBoardSeen gNoBoard;

bool ChooseAnInterfaceAfterStartingWithout() {
  gNoBoard.started = SimStart::AmplifierStarted();
  if (!ConfigureWithoutAnInterface()) return true;
  Choose(27, 1);  // "VRL-18"
  gNoBoard.noBoardAfterChoice = StimBase::State.NoBoard;
  gNoBoard.board = Setup::Settings.ADBoard;
  // Leaving Demo Mode brings the chosen interface up.
  Choose(29, 0);
  gNoBoard.status = Vrl::Status();
  gNoBoard.noBoardAtEnd = StimBase::State.NoBoard;
  SetupDialog::Shutdown();
  Amplifier::ShutdownHardware();
  return true;
}

TEST_F(SetupHardwareRigTest, ChoosingAnInterfaceEndsTheNoInterfaceMode) {
  gNoBoard = {};
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO -SIMULATE");
  std::ofstream(folder + "Amvero.key") << "MACRO-FILE 900\n";
  const bool ran = SimStart::Wrap(&ChooseAnInterfaceAfterStartingWithout)();
  std::remove((folder + "Amvero.key").c_str());
  ASSERT_TRUE(ran);
  ASSERT_TRUE(gNoBoard.started);
  EXPECT_EQ(gNoBoard.board, VrlBase::kVrl18);
  EXPECT_FALSE(gNoBoard.noBoardAfterChoice) << "the program still believes it has no interface";
  EXPECT_EQ(gNoBoard.status, 1);
  EXPECT_FALSE(gNoBoard.noBoardAtEnd);
}

}  // namespace

namespace {

// The readings of an amplifier the program does not control: each row of the
// Configuration window shows the value in use, before and after the
// monitor's passes.
struct Reading {
  std::string name;
  uint8_t source = 255;
  double shown = 0, inUse = 0, afterPass = 0;
};
std::vector<Reading> gReadings;

bool ChooseAnAmplifierWithoutControl() {
  SetupDialog::InitModule();
  if (!SetupDialog::Initialize()) return true;
  SetupHardware::Hardware = SetupHardware::AmplifierHardware();
  ModDialog::UpdateValues(SetupDialog::Dialog);
  Choose(26, 13);  // "Telegraphing Amplifier"
  Setup::SettingsRecord& s = Setup::Settings;
  const std::pair<const char*, Setup::ParamDescriptor*> rows[] = {
      {"Bandwidth", &s.Bandwidth}, {"C-slow", &s.CSlow}, {"R-series", &s.RSeries},
      {"G-leak", &s.GLeak},        {"Rs-value", &s.RsValue}};
  for (const auto& [name, d] : rows) gReadings.push_back({name, d->Source, d->DefaultValue, d->Value, 0});
  Monitor::ForceNextUpdate();
  Monitor::AllParameters(0, false, false, true);
  for (size_t i = 0; i < std::size(rows); ++i) gReadings[i].afterPass = rows[i].second->Value;
  SetupDialog::Shutdown();
  return true;
}

TEST_F(SetupHardwareRigTest, AnAmplifierWithoutControlShowsTheReadingsInUse) {
  gReadings.clear();
  std::snprintf(MacEnv::CommandLine, sizeof MacEnv::CommandLine, "Amvero -NOLOGO -SIMULATE");
  std::ofstream(folder + "Amvero.key") << "MACRO-FILE 900\n";
  const bool ran = SimStart::Wrap(&ChooseAnAmplifierWithoutControl)();
  std::remove((folder + "Amvero.key").c_str());
  ASSERT_TRUE(ran);
  ASSERT_FALSE(gReadings.empty());
  for (const Reading& r : gReadings) {
    if (r.source != 16) continue;  // a telegraph input reads its own value
    EXPECT_EQ(r.inUse, r.shown) << r.name;
    EXPECT_EQ(r.afterPass, r.shown) << r.name;
  }
  ASSERT_EQ(gReadings[0].source, 16) << "no bandwidth telegraph";
  EXPECT_EQ(gReadings[0].shown, 1000.0) << "the bandwidth it is given";
}

}  // namespace
