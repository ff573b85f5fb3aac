#include "amplifier/others/SivrAlert.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>
#include <string>
#include <thread>
#include <vector>

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/AmplMenus.h"
#include "acquisition/interface/Vrl.h"
#include "amplifier/control/Lookups.h"
#include "amplifier/q9core/ADMeasure.h"
#include "amplifier/others/QorInit.h"
#include "amplifier/others/SivrDialog.h"
#include "amplifier/q9calibration/Q9CalibMenu.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/Qor9Base.h"
#include "acquisition/interface/VrlFramework.h"
#include "acquisition/interface/VrlBase.h"
#include "base/Buffer.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "records/StimBase.h"
#include "ui/dialogs/IODialog.h"
#include "ui/dialogs/ModDialog.h"
#include "tests/amplifier/control/AmplControlSupport.h"
#include "tests/acquisition/interface/VrlFrontSupport.h"
#include "tests/acquisition/interface/VrlTestSupport.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "ui/windows/Alert.h"
#include "ui/windows/ModMenus.h"

namespace {

// The start's waits pass on the simulated interface's clock, as on the
// simulated rig.
void AdvanceTheInterface(double seconds) {
  VrlSim& sim = VrlSim::Get();
  if (sim.Advance != nullptr && seconds > 0) sim.Advance(seconds);
}

// Changing the amplifier at run time, without an interface: the old kind
// goes down, the window is rebuilt, and the kinds, interface, letter and
// channels follow the new choice.
class AmplInitTest : public AmplControlFixture {
 protected:
  void SetUp() override {
    AmplControlFixture::SetUp();
    Alert::ClearMessages();
    AmplInit::OldAmpl = 4;
    AmplSettings::ActiveAmpl = 4;
    Setup::Settings.ADBoard = 1;
    Setup::Settings.AmplVersion = 'D';
    Amplifier::ActiveAmplToAmplKind();
    KdrlBoards::SetWaitHandler(&AdvanceTheInterface);
  }
  void TearDown() override {
    KdrlBoards::SetWaitHandler(nullptr);
    // The change of amplifier rebuilt the window: it goes with the test.
    BravikQor9::CloseWindow();
    ModDialog::Shutdown(Qor9Base::Dialog);
    SivrAlert::Shutdown();  // the two-electrode clamp's window made its alert
    AmplMenus::Shutdown();  // and the amplifier's menu
    AmplControlFixture::TearDown();
  }
};

TEST_F(AmplInitTest, ChoicesSetKindsInterfaceAndLetter) {
  struct Case {
    uint8_t choice;
    char letterBefore;
    uint8_t kind, coreKind, adBoard;
    char letter;
  } cases[] = {
      {0, 'B', Amplifier::kSivr, Q9Types::kTwoElectrode, 3, 'A'},
      {1, 'B', Amplifier::kQor9, Q9Types::kModel10Usb, 3, 'T'},
      {2, 'B', Amplifier::kQor9, Q9Types::kModel10Plus, 1, 'Q'},
      {3, 'B', Amplifier::kQor9, Q9Types::kModel10, 2, 'U'},
      {4, 'B', Amplifier::kQor9, Q9Types::kModel9, 0, 'D'},
      {5, 'C', Amplifier::kQor800, Q9Types::kModel8, 0, 'C'},
      {6, 'B', Amplifier::kQor8, Q9Types::kModel8, 0, 'B'},
      {8, 'B', Amplifier::kNone, Q9Types::kModel7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.choice));
    Setup::Settings.ADBoard = 0;
    Setup::Settings.AmplVersion = c.letterBefore;
    Alert::QueueAnswers({2});  // a model 8 that does not answer: demo mode
    EXPECT_EQ(Amplifier::ChangeAmplifier(c.choice), c.choice);
    EXPECT_EQ(Amplifier::AmplifierKind, c.kind);
    EXPECT_EQ(Q9Base::AmplKind, c.coreKind);
    EXPECT_EQ(Q9Types::State.AmplKind, c.coreKind);
    EXPECT_EQ(Setup::Settings.ADBoard, c.adBoard);
    EXPECT_EQ(Setup::Settings.AmplVersion, c.letter);
    EXPECT_EQ(AmplInit::OldAmpl, c.choice);
  }
}

TEST_F(AmplInitTest, ChannelsFollowTheChangeOfAmplifier) {
  // Model 9 to the Axon200B: channels 5, 6, 3 and the current gain from AD channel 3.
  const uint8_t kind = StimBase::ProgramKind;
  const bool amplOnly = StimBase::AmplOnly;
  StimBase::ProgramKind = StimBase::KindAcquisition;
  StimBase::AmplOnly = false;
  Setup::Settings.VoltageIn = 1;
  Setup::Settings.CurrentIn = 2;
  Setup::Settings.HoldOut = 1;
  Amplifier::ChangeAmplifier(8);
  EXPECT_EQ(Setup::Settings.VoltageIn, 5);
  EXPECT_EQ(Setup::Settings.CurrentIn, 6);
  EXPECT_EQ(Setup::Settings.HoldOut, 3);
  EXPECT_EQ(Lookups::IGain().Source, 3);
  EXPECT_NEAR(AmplSettings::Config.VCStimScale, 0.02, 1e-15);

  // Between the remote and the local model-8 line the channels stay.
  Alert::QueueAnswers({2});  // a model 8 that does not answer: demo mode
  Amplifier::ChangeAmplifier(5);
  Setup::Settings.VoltageIn = 1;
  Setup::Settings.CurrentIn = 2;
  Setup::Settings.HoldOut = 0;
  Alert::QueueAnswers({2});  // a model 8 that does not answer: demo mode
  Amplifier::ChangeAmplifier(6);
  EXPECT_EQ(Setup::Settings.VoltageIn, 1);
  EXPECT_EQ(Setup::Settings.CurrentIn, 2);
  EXPECT_EQ(Setup::Settings.HoldOut, 0);
  StimBase::ProgramKind = kind;
  StimBase::AmplOnly = amplOnly;
}

TEST_F(AmplInitTest, UnknownInterfaceStopsTheInitialisation) {
  NotebookCapture::ClearLines();
  Setup::Settings.ADBoard = 5;
  EXPECT_FALSE(AmplInit::InitializeHardware(false, true));
  bool noted = false;
  for (const auto& l : NotebookCapture::Lines())
    if (l.text == "unknown AD-board.") noted = true;
  EXPECT_TRUE(noted);
}

// The program's start-up: the configuration's step gives the program state
// its copy of "Max.Stim.Traces", and the amplifier's hardware start raises
// it (with the setting) to the boards of a multi-board unit.
TEST_F(AmplInitTest, StartUpGivesTheStateTheConfiguredStimTraces) {
  struct Case {
    uint8_t setting;
    int16_t boards;
    int32_t traces;  // the state's and the setting's afterwards
  };
  for (const Case& c : {Case{9, 1, 9}, Case{2, 4, 4}}) {
    SCOPED_TRACE(int(c.setting));
    Configure(3, 'U');  // a model 10
    Setup::Settings.MaxStimTraces = c.setting;
    Setup::Settings.AmplBoards = c.boards;
    Setup::Settings.NextMaxSamplePoints = 20000;
    Setup::Settings.NextMaxStimPoints = 20000;
    ASSERT_TRUE(SetupProcs::Initialize());
    EXPECT_TRUE(AmplInit::InitializeHardware(false, true));
    EXPECT_EQ(StimBase::State.DacsAllocated, c.traces);
    EXPECT_EQ(Setup::Settings.MaxStimTraces, c.traces);
    Buffer::Delete(StimBase::State.ScratchHeap);
  }
}

// The program's start-up without an interface (no hardware, or the analysis
// edition): the model-10 unit of the stored configuration, four boards in one
// rack, is the one the program works with, and the serial numbers stored
// with it come back.
TEST_F(AmplInitTest, WithoutAnInterfaceTheStoredUnitIsTheOneEmulated) {
  Configure(3, 'U');  // a model 10
  Setup::SettingsRecord& c = Setup::Settings;
  c.OldAmpl = 3;
  c.Header.NeverStored = false;
  c.AmplBoards = 4;
  c.AmplBoard2 = 0;
  c.Qor10Quadro = false;
  AmplSettings::Section.QorKind = Q9Types::kModel10;
  Strings::Assign(AmplSettings::Section.SerialNumber1, "4711AA");
  ASSERT_EQ(Vrl::Status(), 0);
  EXPECT_TRUE(AmplInit::InitializeHardware(false, true));
  EXPECT_EQ(Q9Base::Q9Boards, 4);
  EXPECT_TRUE(c.Qor10Quadro);
  EXPECT_EQ(c.AmplBoards, 4);
  EXPECT_EQ(c.AmplVersion, 'U');
  EXPECT_TRUE(StimBase::State.MultiBoard);
  EXPECT_STREQ(Q9Base::SerialNumber1, "4711AA");
}

TEST_F(AmplInitTest, ModelEightTriggerCollisionsAndInterfaceCodes) {
  Configure(5, 'B');
  Setup::Settings.TestTrigMode = 3;
  Setup::Settings.TestTrigBit = 4;
  EXPECT_FALSE(Amplifier::CheckTestTrigMode());
  EXPECT_EQ(Setup::Settings.TestTrigMode, 0);
  EXPECT_EQ(Setup::Settings.TestTrigBit, 0);
  Configure(5, 'C');  // the model 800 works over USB
  Setup::Settings.TestTrigMode = 3;
  EXPECT_TRUE(Amplifier::CheckTestTrigMode());
  EXPECT_EQ(Setup::Settings.TestTrigMode, 3);
  Configure(3);
  Setup::Settings.TestTrigMode = 1;
  Setup::Settings.TestTrigChannel = Setup::Settings.HoldOut;
  EXPECT_FALSE(Amplifier::CheckTestTrigMode());
  EXPECT_EQ(Setup::Settings.TestTrigMode, 0);
  // "No AD-Board": the core takes the first interface, the configuration
  // keeps the choice.
  Setup::Settings.ADBoard = 4;
  Amplifier::SetInterface();
  EXPECT_EQ(Setup::Settings.ADBoard, 4);
  EXPECT_EQ(Q9Base::ADBoard, 0);
}

// The Configuration's change of amplifier brings the program state to the
// amplifier now in service: the Mdk 8+8's test DA channel is offered (the DA
// lists' "Test-DA" entry) when the marker file allows it or for the
// two-electrode clamp, never on another interface; and the digital bits the
// event lists and the I/O Control offer are the interface's (a model 9 on the
// Vrl 16 leaves bits 0..13 out and 0..14 in), the model 8's bits 0..4.
TEST_F(AmplInitTest, ChangeOfAmplifierSetsTestDacAndDigitalBits) {
  struct Case {
    uint8_t choice;
    bool allowTestDac;
    bool testDac;
    int32_t maxIn, maxOut;
  } cases[] = {
      {1, true, true, 15, 15},    // model 10 USB on the Mdk 8+8, marker file present
      {2, true, false, 14, 15},   // model 10 Plus on the Vrl 18: no test DA channel
      {1, false, false, 15, 15},  // one board, no marker file
      {0, false, true, 15, 15},   // the two-electrode clamp on the Mdk 8+8
      {4, false, false, 14, 13},  // model 9 on the Vrl 16
      {6, false, false, 14, 4},   // model 8 (local)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.choice));
    StimBase::State.AllowTestDac = c.allowTestDac;
    StimBase::State.TestDacAvailable = !c.testDac;
    StimBase::State.MaxDigitalIn = StimBase::State.MaxDigitalOut = -1;
    Alert::QueueAnswers({2});  // a model 8 that does not answer: demo mode
    Amplifier::ChangeAmplifier(c.choice);
    EXPECT_EQ(StimBase::State.TestDacAvailable, c.testDac);
    EXPECT_EQ(StimBase::State.MaxDigitalIn, c.maxIn);
    EXPECT_EQ(StimBase::State.MaxDigitalOut, c.maxOut);
  }
}

// "Initialize" of the amplifier menu and a change of amplifier clear the
// digital outputs a previous run left set.
TEST_F(AmplInitTest, InitializeClearsDigitalOutputs) {
  struct Case {
    uint8_t choice;  // 0xFF: "Initialize" of the present model 10
    uint16_t left;
  } cases[] = {{0xFF, 0x0F}, {8, 0x81}, {2, 0x0F}, {6, 0x11}};
  Configure(3, 'U');
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.choice));
    VrlBase::DigitalOutState = c.left;
    Alert::QueueAnswers({c.choice == 6 ? 2 : 1});  // "Reset the ... ?": yes; a model 8: demo mode
    if (c.choice == 0xFF) {
      // the choice is compared by what the start leaves
      (void)AmplInit::ReInitializeHardware();
    } else {
      Amplifier::ChangeAmplifier(c.choice);
    }
    EXPECT_EQ(VrlBase::DigitalOutState & 0xFF, 0);
  }
}

// The calibration menu made while the interface was closed: "Initialize"
// opens the interface, and the menu's commands become available.
TEST_F(AmplInitTest, TheCalibrationMenuFollowsTheInterfaceThatInitializeOpens) {
  Configure(3, 'U');
  Vrl::Shutdown();
  ASSERT_EQ(Vrl::Status(), 0);
  QorInit::ModuleInit();
  Q9CalibMenu::InitModule();
  Q9CalibMenu::Install(true, nullptr, nullptr);
  ASSERT_NE(Q9CalibMenu::Menu, 0);
  EXPECT_FALSE(ModMenus::GetItemEnabled(Q9CalibMenu::Menu, Q9CalibMenu::kCalibrate));
  Alert::QueueAnswers({1});  // "Reset the ... ?": yes
  // the unit's own start-up may fail on the simulated boards; the interface it opens is what is checked
  (void)AmplInit::ReInitializeHardware();
  ASSERT_NE(Vrl::Status(), 0);
  EXPECT_TRUE(ModMenus::GetItemEnabled(Q9CalibMenu::Menu, Q9CalibMenu::kCalibrate));
  EXPECT_TRUE(ModMenus::GetItemEnabled(Q9CalibMenu::Menu, Q9CalibMenu::kFullTest));
  Q9CalibMenu::RemoveMenu();
  Q9CalibMenu::InitModule();
  Vrl::Shutdown();
}

// A program start with the configuration of the last run (its amplifier
// recorded as the one initialised last) keeps the channels the user chose;
// only a configuration whose amplifier or boards differ from the recorded
// ones gets the amplifier's default channels. What was initialised is
// recorded in the configuration.
TEST_F(AmplInitTest, StartWithTheLastRunsAmplifierKeepsTheChannels) {
  struct Case {
    uint8_t oldAmpl;
    int16_t oldBoards2;
    int16_t voltage, current, hold;  // afterwards
  } cases[] = {
      {6, 0, 1, 2, 0},  // stored by the last run with the same model 8
      {4, 1, 5, 6, 3},  // the last run had a model 9 with a second rack
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.oldAmpl) * 10 + c.oldBoards2);
    Configure(6, 'B');  // model 8 (local)
    Setup::Settings.OldAmpl = c.oldAmpl;
    Setup::Settings.WasQor9N = false;
    Setup::Settings.AmplBoards = Setup::Settings.OldBoards = 1;
    Setup::Settings.AmplBoard2 = 0;
    Setup::Settings.OldBoards2 = c.oldBoards2;
    Setup::Settings.VoltageIn = 1;
    Setup::Settings.CurrentIn = 2;
    Setup::Settings.HoldOut = 0;
    Alert::QueueAnswers({2});  // a model 8 that does not answer: demo mode
    Amplifier::InitializeHardware(false, false);
    EXPECT_EQ(Setup::Settings.VoltageIn, c.voltage);
    EXPECT_EQ(Setup::Settings.CurrentIn, c.current);
    EXPECT_EQ(Setup::Settings.HoldOut, c.hold);
    EXPECT_EQ(Setup::Settings.OldBoards2, 0);
  }
}

// The board simulator reset and the interface front started afresh on it,
// its clock stepping 1 ms at each look.
void FreshInterface(VrlSim& sim) {
  vrltest::RestartFront(sim);
  sim.SetVirtualClock(1, 1e-3);
}

// A start on the interface `board` with `stimTraces` stimulus traces (and
// as many DAs) of `stimPoints` points, the interface not open yet and no
// question asked so far.
void InterfaceStart(uint8_t board, uint8_t stimTraces, int32_t stimPoints) {
  Setup::Settings.ADBoard = board;
  Setup::Settings.MaxStimTraces = stimTraces;
  StimBase::State.DacsAllocated = stimTraces;
  StimBase::State.MaxStimPoints = stimPoints;
  StimBase::State.NoHardware = false;
  Alert::ClearQuestions();
}

// Program start with a Vrl 1600 whose driver gets less FIFO memory than the
// stimulus buffers need (Max. Stim. Traces x Max. Stim. Points): the user is
// told the sizes and may go on without the interface or stop the start.
TEST_F(AmplInitTest, Vrl1600FifoSmallerThanRequestedAsksAtStart) {
  VrlSim& sim = VrlSim::Get();
  ASSERT_NE(sim.Reset, nullptr) << "board simulator not loaded from " << VRL_SIM_LIBRARY;
  const std::string lf(1, '\r');
  const std::string text = "Error allocating FIFO of Mdk1600:" + lf + lf +
                           "The allocated FIFO size is smaller than the requested FIFO:" + lf +
                           "   allocated:  262 kSamples" + lf + "   requesting:  3 * 200 = 600 kSamples" + lf +
                           "      i.e.:  Max. Stim. Traces * Max. Stim. Points";
  struct Case {
    int32_t stimPoints;
    int32_t answer;  // 0: no question expected
    bool result, open;
  } cases[] = {
      {200000, 1, true, false},  // "Continue": on without the interface
      {200000, 2, false, true},  // "Exit": the start fails
      {80000, 0, true, true},    // 240000 samples fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    FreshInterface(sim);
    sim.SetFifoMemory(262144);
    Configure(8);  // an amplifier without remote control
    InterfaceStart(VrlBase::kVrl1600, 3, c.stimPoints);
    if (c.answer != 0) Alert::QueueAnswers({c.answer});
    EXPECT_EQ(Amplifier::InitializeHardware(true, false), c.result);
    EXPECT_EQ(Vrl::Status() != 0, c.open);
    EXPECT_EQ(StimBase::State.NoHardware, !c.open);
    if (c.answer == 0) {
      EXPECT_TRUE(Alert::Questions().empty());
    } else {
      ASSERT_EQ(Alert::Questions().size(), 1u);
      const Alert::Question& q = Alert::Questions().back();
      EXPECT_EQ(q.text, text);
      EXPECT_EQ(q.buttons[0], "Continue");
      EXPECT_EQ(q.buttons[1], "Exit");
      EXPECT_EQ(q.buttons[2], "");
      EXPECT_EQ(q.defaultAnswer, 2);
    }
    sim.SetVirtualClock(1, 1e-3);
    Vrl::Shutdown();
  }
}

// Program start of the two-electrode clamp without the interface: the
// configuration stored by the last run with the clamp recorded a second unit,
// so the program works with both units' channels (8 DA, 16 AD); without that
// record, or when the last run had another amplifier, the one unit's stay.
TEST_F(AmplInitTest, SivrStartWithoutInterfaceTakesTheSecondUnitOfTheLastRun) {
  struct Case {
    const char* serial2;
    uint8_t oldAmpl;
    bool neverStored;
    int32_t dacs, adcs;
  } cases[] = {
      {"SV-0815", 0, false, 8, 16},
      {"", 0, false, 4, 8},
      {"SV-0815", 4, false, 4, 8},
      {"SV-0815", 0, true, 4, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.serial2) + " " + std::to_string(c.oldAmpl) + (c.neverStored ? " never stored" : ""));
    Configure(0);
    Setup::Settings.ADBoard = VrlBase::kMdk88;
    Setup::Settings.OldAmpl = c.oldAmpl;
    Setup::Settings.Header.NeverStored = c.neverStored;
    Strings::Assign(AmplSettings::Section.SerialNumber2, Strings::CStr::Z(c.serial2));
    VrlBase::NumberDacChannels = 4;
    VrlBase::NumberAdcChannels = 8;
    ASSERT_EQ(Vrl::Status(), 0);
    Amplifier::InitializeHardware(false, false);
    EXPECT_EQ(VrlBase::NumberDacChannels, c.dacs);
    EXPECT_EQ(VrlBase::NumberAdcChannels, c.adcs);
    // The clamp's finishing step names it "Sivr90 Amplifier"; the names the
    // window and the menu show are then refreshed, which leaves the
    // program state the name without its suffix.
    EXPECT_STREQ(StimBase::State.AmplifierName, "Sivr90");
  }
}

}  // namespace

namespace {

// The amplifier's stimulus output keeps the holding as its held value through
// a start, a resynchronisation after calibration and a change of amplifier
// (a stimulus relative to the holding starts from it); the other DA channels
// start again from 0.
TEST_F(AmplInitTest, TheStimulusOutputKeepsTheHolding) {
  struct Case {
    const char* path;
    uint8_t change;  // 0xFF: no change of amplifier
  } cases[] = {{"start", 0xFF}, {"calibration resync", 0xFF}, {"change to the Axon200B", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Configure(8);
    AmplInit::OldAmpl = 8;
    Setup::Settings.HoldOut = 3;
    StimBase::State.Holding = -0.07;
    Amplifier::SetVHold();
    ASSERT_DOUBLE_EQ(Digitizer::IO.Dac[3].HoldValue, -0.07);
    Digitizer::IO.Dac[1].HoldValue = 1.5;
    if (c.change != 0xFF) {
      Configure(4, 'D');
      AmplInit::OldAmpl = 4;
      Amplifier::ChangeAmplifier(c.change);
    } else if (std::string(c.path) == "start") {
      EXPECT_TRUE(AmplInit::InitializeHardware(false, true));
    } else {
      AmplInit::Sync_GUI_ToAmplifier();
    }
    const int32_t hold = Setup::Settings.HoldOut;
    EXPECT_DOUBLE_EQ(Digitizer::IO.Dac[hold].HoldValue, StimBase::State.Holding);
    EXPECT_DOUBLE_EQ(StimBase::State.Holding, -0.07);
    EXPECT_EQ(Digitizer::IO.Dac[1].HoldValue, 0);
  }
}

// The two-electrode clamp in Tune keeps its holding off the stimulus output;
// an amplifier chosen in its place puts its holding out again: a holding
// beyond the output's reach is clipped to it, not kept as typed.
TEST_F(AmplInitTest, AnAmplifierChosenAfterTheClampInTunePutsItsHoldingOut) {
  Configure(0, 'A');
  AmplInit::OldAmpl = 0;
  SivrDialog::SetTuneMode();
  ASSERT_TRUE(SivrDialog::GetTuneMode());
  StimBase::State.Holding = 5;
  Amplifier::SetVHold();
  ASSERT_EQ(StimBase::State.Holding, 5);  // in Tune nothing goes out
  for (uint8_t choice : {4, 8}) {
    SCOPED_TRACE(static_cast<int>(choice));
    Amplifier::ChangeAmplifier(choice);
    StimBase::State.RecordingMode = Amplifier::kWholeCell;
    StimBase::State.Holding = 5;
    Amplifier::SetVHold();
    EXPECT_LT(StimBase::State.Holding, 5);
    Configure(0, 'A');
    Amplifier::ChangeAmplifier(0);
    SivrDialog::SetTuneMode();
  }
}

}  // namespace

namespace {

// The resync after a calibration step records the boards in service: the
// channel parameters are written for them once, and a channel the user then
// renames keeps its name through the next calibration step.
TEST_F(AmplInitTest, CalibrationResyncRecordsTheBoardsInService) {
  Configure(4, 'D');
  AmplInit::OldAmpl = 4;
  ASSERT_TRUE(AmplInit::InitializeHardware(false, true));  // a start without the interface
  AmplInit::OldBoards = 2;  // as a unit of two boards had recorded
  AmplInit::Sync_GUI_ToAmplifier();
  EXPECT_EQ(AmplInit::OldBoards, Setup::Settings.AmplBoards);
  const int32_t voltage = Setup::Settings.VoltageIn;
  ASSERT_TRUE(voltage >= 0 && voltage < 16);
  EXPECT_STREQ(Setup::Settings.AdcTheo[voltage].Name, "V-mon");
  Strings::Assign(Setup::Settings.AdcTheo[voltage].Name, "Vcell");
  AmplInit::Sync_GUI_ToAmplifier();
  EXPECT_STREQ(Setup::Settings.AdcTheo[voltage].Name, "Vcell");
  EXPECT_STREQ(Digitizer::IO.Adc[voltage].Name, "Vcell");
}

// A resync with the configuration of the last run (the same amplifier, the
// board letter it recorded) keeps the current input the user chose, here
// the multiplexer's channel; a configuration never stored, or one that
// recorded another letter, gets the board's monitors and records the letter.
// Without a model-9/10 amplifier no letter is recorded.
TEST_F(AmplInitTest, ResyncKeepsTheChosenChannelsOfTheRecordedBoard) {
  Configure(4, 'D');
  AmplInit::OldAmpl = 4;
  ASSERT_TRUE(AmplInit::InitializeHardware(false, true));  // a start without the interface
  const char letter = Q9Base::BoardVersion;
  ASSERT_NE(letter, 0);
  const int16_t mux = Q9Types::State.MuxAdc, imon = Q9Types::State.ImonAdc;
  ASSERT_NE(mux, imon);
  struct Case {
    const char* what;
    bool neverStored;
    char lastQ9;
    int16_t current;
  } cases[] = {
      {"stored by the last run", false, letter, mux},
      {"another board letter recorded", false, 0, imon},
      {"never stored", true, letter, imon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AmplSettings::DefaultConfig = c.neverStored;
    Setup::Settings.LastQ9 = c.lastQ9;
    Setup::Settings.CurrentIn = mux;
    AmplInit::Sync_GUI_ToAmplifier();
    EXPECT_EQ(Setup::Settings.CurrentIn, c.current);
    EXPECT_EQ(StimBase::State.ReadChannel, c.current);
    EXPECT_EQ(Setup::Settings.LastQ9, letter);
  }
  Configure(6, 'B');  // model 8 (local)
  Setup::Settings.WasQor9N = true;
  Alert::QueueAnswers({2});  // a model 8 that does not answer: demo mode
  Amplifier::InitializeHardware(false, false);
  EXPECT_EQ(Setup::Settings.LastQ9, 0);
  EXPECT_FALSE(Setup::Settings.WasQor9N);
}

}  // namespace

namespace {

// A model 10 configured on another interface: its start-up puts its own
// Vrl 1600 in service, and the configuration (the interface list, the
// Vrl18's input ranges, the test DA channel) follows it. Without an
// interface configured, the configuration keeps saying so.
TEST_F(AmplInitTest, TheStartUpsInterfaceIsTheConfiguredOne) {
  struct Case {
    uint8_t choice;
    char letter;
    uint8_t configured, afterwards;
  } cases[] = {
      {3, 'U', VrlBase::kVrl18, VrlBase::kVrl1600},
      {1, 'T', VrlBase::kVrl16, VrlBase::kMdk88},
      {8, 0, VrlBase::kNoBoard, VrlBase::kNoBoard},
      {8, 0, VrlBase::kVrl18, VrlBase::kVrl18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.choice) * 10 + c.configured);
    Configure(c.choice, c.letter);
    AmplInit::OldAmpl = c.choice;
    Setup::Settings.ADBoard = c.configured;
    EXPECT_TRUE(AmplInit::InitializeHardware(false, true));
    EXPECT_EQ(Setup::Settings.ADBoard, c.afterwards);
  }
}

}  // namespace

namespace {

// A change to the model-8 line: its monitors and stimulus output in the
// configuration's channel parameters and the channel table, its gain and
// bandwidth read from the amplifier; the model 800 also gives C-slow,
// R-series and Rs-value, the older models do not.
TEST_F(AmplInitTest, ChangeToTheModelEightLineDescribesItsChannels) {
  struct Case {
    uint8_t choice;
    char letter;
    uint8_t readOuts;  // source of "CSlow", "RSeries", "RsValue"
  } cases[] = {{5, 'C', 17}, {6, 'B', 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    Configure(4, 'D');
    AmplInit::OldAmpl = 4;
    Setup::Settings.AmplVersion = c.letter;
    Alert::QueueAnswers({2});  // a model 8 that does not answer: demo mode
    Amplifier::ChangeAmplifier(c.choice);
    const Setup::SettingsRecord& s = Setup::Settings;
    ASSERT_EQ(s.VoltageIn, 5);
    ASSERT_EQ(s.CurrentIn, 6);
    ASSERT_EQ(s.HoldOut, 3);
    EXPECT_STREQ(s.AdcTheo[5].Name, "VoltageIn");
    EXPECT_STREQ(s.AdcTheo[6].Name, "CurrentIn");
    EXPECT_EQ(s.AdcTheo[6].Source, 17);
    EXPECT_STREQ(s.DacTheo[3].Name, "Stim-out");
    EXPECT_STREQ(Digitizer::IO.Adc[5].Name, "VoltageIn");
    EXPECT_STREQ(Digitizer::IO.Adc[5].Unit, "V");
    EXPECT_NEAR(std::fabs(Digitizer::IO.Adc[5].Factor), 0.1, 1e-12);  // the letter's 0.1 V/V
    EXPECT_STREQ(Digitizer::IO.Adc[6].Name, "CurrentIn");
    EXPECT_STREQ(Digitizer::IO.Adc[6].Unit, "A");
    EXPECT_STREQ(Digitizer::IO.Dac[3].Name, "Stim-out");
    EXPECT_NEAR(std::fabs(Digitizer::IO.Dac[3].Factor), 10, 1e-9);
    EXPECT_STREQ(s.Bandwidth.Name, "Bandwidth");
    EXPECT_EQ(s.Bandwidth.Source, 17);
    EXPECT_EQ(s.CSlow.Source, c.readOuts);
    EXPECT_EQ(s.RSeries.Source, c.readOuts);
    EXPECT_EQ(s.RsValue.Source, c.readOuts);
    EXPECT_EQ(s.GLeak.Source, 16);
  }
}

}  // namespace

namespace {

// The start with an interface but no amplifier the program controls, and
// the start of the model-8 line (remote and local), on the simulated
// interface: an interface that does not open brings the same retry question
// as an amplifier that does not answer ("Exit" at start, the demo mode,
// "Repeat"), and a run with nobody to answer goes on without the interface
// instead of asking again for ever.
// Aborts the test program when the start does not come back: a retry
// without end would otherwise hang the run.
class Watchdog {
 public:
  explicit Watchdog(const char* what) {
    thread_ = std::thread([this, what] {
      for (int i = 0; i < 600 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!done_) {
        std::fprintf(stderr, "%s: the start did not end within 60 s\n", what);
        std::abort();
      }
    });
  }
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(AmplInitTest, AStartWhoseInterfaceDoesNotOpenAsksAgainUntilItOpensOrIsLeft) {
  VrlSim& sim = VrlSim::Get();
  ASSERT_NE(sim.Reset, nullptr) << "board simulator not loaded from " << VRL_SIM_LIBRARY;
  QorInit::ModuleInit();
  struct Case {
    const char* what;
    uint8_t choice;                    // 8: an amplifier without remote control
    int32_t failures;                  // failed openings; -1 every one
    bool unattended;
    std::vector<int32_t> answers;      // to the retry question
    size_t questions;
    bool result, open;
    char letter = 'B';
    const char* again = "Repeat";  // the retry question's third button
  } cases[] = {
      {"opens at once", 8, 0, false, {}, 0, true, true},
      {"Repeat, then it opens", 8, 1, false, {3}, 1, true, true},
      {"\"Demo\" Mode", 8, -1, false, {2}, 1, true, false},
      {"Exit", 8, -1, false, {1}, 1, false, false},
      {"nobody to answer", 8, -1, true, {}, 1, true, false},
      {"model 8 (remote): Exit", 5, -1, false, {1}, 1, false, false},
      {"model 8 (local): Exit", 6, -1, false, {1}, 1, false, false},
      {"model 8 (remote): \"Demo\" Mode", 5, -1, false, {2}, 1, true, false},
      // the model 800 is asked for first, on its USB line: that question too
      {"model 800: Exit", 5, -1, false, {1}, 1, false, false, 'C', "Retry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshInterface(sim);
    sim.SetOpenFailures(c.failures);
    Configure(c.choice, c.letter);
    InterfaceStart(VrlBase::kVrl18, 2, 1000);
    Alert::QueueAnswers(c.answers);
    Alert::Unattended = c.unattended;
    bool result = false;
    {
      Watchdog watchdog(c.what);
      result = Amplifier::InitializeHardware(true, false);  // as the program starts
    }
    Alert::Unattended = false;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Vrl::Status() != 0, c.open);
    ASSERT_EQ(Alert::Questions().size(), c.questions);
    if (c.questions > 0) {
      const Alert::Question& q = Alert::Questions().back();
      EXPECT_EQ(q.buttons[0], "Exit");
      EXPECT_EQ(q.buttons[1], "\"Demo\" Mode");
      EXPECT_EQ(q.buttons[2], c.again);
      EXPECT_EQ(q.defaultAnswer, c.unattended ? 2 : 3);
    }
    sim.SetOpenFailures(0);
    Vrl::Shutdown();
  }
  Alert::QueueAnswers({});
}

}  // namespace

// A four-board model 10 Plus configured and started without its interface
// (the unit is emulated from the configuration): the window gets a row
// per board, and each row's stimulus-path list holds its entries.
TEST_F(AmplInitTest, AFourBoardUnitWithoutTheInterfaceGetsItsWindow) {
  Configure(2, 'Q');  // a model 10 Plus
  Setup::SettingsRecord& c = Setup::Settings;
  c.ADBoard = 1;
  c.OldAmpl = 2;
  c.Header.NeverStored = false;
  c.AmplBoards = 4;
  c.AmplBoard2 = 0;
  c.Qor10Quadro = true;
  AmplSettings::Section.QorKind = Q9Types::kModel10Plus;
  ASSERT_EQ(Vrl::Status(), 0);
  EXPECT_TRUE(AmplInit::InitializeHardware(false, true));
  ASSERT_EQ(Q9Base::Q9Boards, 4);
  ASSERT_TRUE(StimBase::State.MultiBoard);
  ASSERT_TRUE(AmplInit::InitializeDialog());
  DialogTypes::DialogRecord& d = Qor9Base::Dialog;
  for (int32_t b = 0; b < 4; ++b) {
    DialogTypes::DialogItem* it = DialogTypes::ItemOf(d, 21 + b);
    ASSERT_NE(it, nullptr) << "board " << b + 1;
    EXPECT_EQ(it->kind, DialogTypes::KindList) << "board " << b + 1;
    EXPECT_NE(it->part.list.toggleSet, nullptr) << "board " << b + 1;
  }
  ModDialog::Update(d);  // every row shows its board's stimulus path

  // The user changes to the model 8 (one amplifier): its window has no
  // board rows and makes none.
  const uint8_t kind = StimBase::ProgramKind;
  StimBase::ProgramKind = StimBase::KindAcquisition;
  Alert::QueueAnswers({2});  // a model 8 that does not answer: demo mode
  Setup::Settings.AmplVersion = 'B';
  Amplifier::ChangeAmplifier(5);
  EXPECT_FALSE(StimBase::State.MultiBoard);
  ModDialog::Update(Qor9Base::Dialog);
  AmplMenus::Shutdown();  // the change installed the amplifier's menu
  StimBase::ProgramKind = kind;
}

// The interface timing corrections follow the interface the amplifier is
// on after every change: model 10 Plus on the Vrl18, the two-electrode
// clamp on the Mdk 8+8, and back to the model 10 Plus on the Vrl18.
TEST_F(AmplInitTest, TimingCorrectionsFollowTheInterfaceAfterEveryChange) {
  const uint8_t kind = StimBase::ProgramKind;
  const bool amplOnly = StimBase::AmplOnly;
  StimBase::ProgramKind = StimBase::KindAcquisition;
  StimBase::AmplOnly = false;
  struct Step {
    uint8_t choice;
    double delay, inputTau;  // the interface's DA-to-AD delay and input filter
  };
  const Step steps[] = {{2, -1.5e-6, 1.1e-6}, {0, -4.65e-6, 1.5e-7}, {2, -1.5e-6, 1.1e-6}};
  FreshInterface(VrlSim::Get());
  for (const Step& s : steps) {
    Amplifier::ChangeAmplifier(s.choice);
    EXPECT_EQ(Vrl::GetBoardType(), Setup::Settings.ADBoard) << int(s.choice);
    EXPECT_DOUBLE_EQ(ADMeasure::DacToAdcDelay, s.delay) << "choice " << int(s.choice);
    EXPECT_DOUBLE_EQ(ADMeasure::InputFilterTau, s.inputTau) << "choice " << int(s.choice);
  }
  AmplMenus::Shutdown();  // the change installed the amplifier's menu
  StimBase::ProgramKind = kind;
  StimBase::AmplOnly = amplOnly;
}

// "WriteAllDialogs.On": the window of every amplifier variant is written
// as its layout file, then the configured amplifier (a model 9 here) gets
// its own window again and the start goes on with it. A model 10 Plus on
// the Vrl18, started without the interface.
TEST_F(AmplInitTest, WriteAllDialogsStoresEveryVariantsWindowThenTheConfiguredOne) {
  Configure(2, 'Q');
  Setup::Settings.ADBoard = 1;
  Setup::Settings.OldAmpl = 2;
  AmplInit::OldAmpl = 2;
  Setup::Settings.AmplBoards = 1;
  Setup::Settings.AmplBoard2 = 0;
  EXPECT_TRUE(AmplInit::InitializeHardware(false, true));
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("tvn_dia_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  char savedPath[sizeof IODialog::DiaFilesPath];
  std::memcpy(savedPath, IODialog::DiaFilesPath, sizeof savedPath);
  Strings::Assign(IODialog::DiaFilesPath, Strings::CStr::Of((folder.string() + "/")));
  Setup::Settings.HideCompItems = true;
  const Setup::SettingsRecord before = Setup::Settings;
  ModDialog::WriteAllDialogs = true;
  const bool made = AmplInit::InitializeDialog();
  ModDialog::WriteAllDialogs = false;
  std::memcpy(IODialog::DiaFilesPath, savedPath, sizeof savedPath);
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(folder)) written.push_back(e.path().filename().string());
  fs::remove_all(folder);
  std::sort(written.begin(), written.end());
  std::string all;
  for (const auto& w : written) all += w + " ";
  EXPECT_TRUE(made);
  // one file per variant: model 7, two-electrode, model 10 Plus, model 800
  // and model 8 (remote and local), model 10 USB; then the model-8 line's
  // mode dialog
  EXPECT_EQ(written.size(), 9u) << all;
  EXPECT_EQ(std::count(written.begin(), written.end(), "Qor8Alert.dia"), 1) << all;
  for (const char* suffix : {"_local.dia", "_remote.dia"}) {
    int32_t n = 0;
    for (const auto& w : written) n += w.size() > std::strlen(suffix) && w.ends_with(suffix) ? 1 : 0;
    EXPECT_EQ(n, 2) << suffix << ": " << all;  // model 8 and model 800
  }
  EXPECT_TRUE(Alert::Messages().empty());
  for (const auto& m : Alert::Messages()) ADD_FAILURE() << m;
  // The configured amplifier again, with its window.
  EXPECT_EQ(AmplSettings::ActiveAmpl, 2);
  EXPECT_EQ(Setup::Settings.ADBoard, before.ADBoard);
  EXPECT_EQ(Setup::Settings.AmplBoards, before.AmplBoards);
  EXPECT_TRUE(Setup::Settings.HideCompItems);
  EXPECT_EQ(Amplifier::AmplifierKind, Amplifier::kQor9);
  EXPECT_EQ(Q9Base::AmplKind, Q9Types::kModel10Plus);
  EXPECT_FALSE(StimBase::State.MultiBoard);
  EXPECT_EQ(Vrl::GetBoardType(), before.ADBoard);
  EXPECT_EQ(Setup::Settings.ADBoard, 1);
  Amplifier::ShutdownHardware();  // the model-8 line's mode dialog goes with it
}
