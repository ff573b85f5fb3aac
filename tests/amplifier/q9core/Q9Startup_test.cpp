#include <cmath>
#include <cstdio>
#include <memory>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/KdrlEEPROM.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9ScaleFiles.h"
#include "base/IOFiles.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Qor9Init.h"
#include "tests/amplifier/q9core/Q9StartupFixture.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {


TEST_F(Q9StartupTest, OneHealthyBoardStartsWithItsEEPROMCalibrationAndNoAlert) {
  WriteVersion("4711AAQ");
  WriteCalibration();
  Qor9Init::InitializeAndCheckForLife(4, false, true, true, true, skip, exitProgram);
  EXPECT_FALSE(skip);
  EXPECT_FALSE(exitProgram);
  EXPECT_TRUE(Alert::Questions().empty());
  EXPECT_EQ(Q9Base::BoardVersion, 'Q');
  EXPECT_EQ(Q9Base::HardwareVersion, 16382);
  EXPECT_STREQ(Q9Base::SerialNumber, "4711AA");
  EXPECT_EQ(Q9Base::Q9Boards, 1);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 160.5);
  EXPECT_EQ(Q9Auto::CFastTable.Entries[2], 4.25f);
  EXPECT_TRUE(Q9Types::State.BaseFieldsCopied);
  bool reported = false;
  for (const auto& l : NotebookCapture::Lines()) reported |= l.text == "Calibration date of QOR10_Plus: 05-Mar-2024";
  EXPECT_TRUE(reported);
  Play();
  AmplSim::Panel p = AmplSim::PanelOf(0, 0);
  EXPECT_TRUE(p.voltageClamp);
  EXPECT_EQ(p.range, 1);
  EXPECT_EQ(p.muxChannel, 5);
  EXPECT_EQ(KdrlBoards::CachedSamples, 0);
}

// A board calibrated from its EEPROM is an initialised amplifier like one
// calibrated from files: the end of the program puts it back to voltage clamp.
TEST_F(Q9StartupTest, ABoardCalibratedFromItsEEPROMEndsInVoltageClamp) {
  WriteVersion("4711AAQ");
  WriteCalibration();
  Qor9Init::InitializeAndCheckForLife(4, false, true, true, true, skip, exitProgram);
  ASSERT_FALSE(skip);
  ASSERT_TRUE(Q9EEPROM::IsReadTarget());
  Q9Panel::SetMode(Q9Types::kCurrentClamp);
  Play();
  ASSERT_TRUE(AmplSim::PanelOf(0, 0).currentClamp);
  Qor9Init::Shutdown();
  EXPECT_FALSE(AmplSim::PanelOf(0, 0).currentClamp);
  EXPECT_TRUE(AmplSim::PanelOf(0, 0).voltageClamp);
  EXPECT_EQ(Vrl::Status(), 0);
}

// The start of a board from a closed interface: the boards settle 2 s after
// the interface opens, 1 s before each board's checks, 0.1 s before its
// clipping test, 1 s after its state is sent and 0.1 s after the mux-gain
// check; the board simulator's clock sees that time pass between the steps.
TEST_F(Q9StartupTest, TheBoardsGetTheirSettlingTimeBetweenTheSteps) {
  WriteVersion("4711AAQ");
  WriteCalibration();
  ASSERT_EQ(Vrl::Status(), 0);
  const double before = sim.Now();
  Qor9Init::InitializeAndCheckForLife(4, false, true, true, true, skip, exitProgram);
  ASSERT_FALSE(skip);
  std::vector<double> settling;  // the waits of 0.1 s and longer (the clipping test has its own 0.05 s)
  std::vector<size_t> words;
  for (const Wait& w : gWaits) {
    if (w.seconds < 0.1) continue;
    settling.push_back(w.seconds);
    words.push_back(w.words);
  }
  ASSERT_EQ(settling.size(), 5u);
  const double expected[] = {2.0, 1.0, 0.1, 1.0, 0.1};
  for (size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(settling[i], expected[i]) << i;
  // Between the waits the board took words (mux-gain check, state, mux-gain check).
  EXPECT_LT(words[1], words[2]);
  EXPECT_LT(words[2], words[3]);
  EXPECT_LT(words[3], words[4]);
  EXPECT_GE(sim.Now() - before, 4.2);
}

TEST_F(Q9StartupTest, AnErasedEEPROMIsACalibrationOnlyFailure) {
  WriteVersion("4711AAQ");
  Alert::QueueAnswers({2});  // "Continue"
  Qor9Init::InitializeAndCheckForLife(4, false, true, true, true, skip, exitProgram);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Reading Scale from EEPROM failed: is empty");
  EXPECT_FALSE(skip);
  EXPECT_FALSE(exitProgram);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 170.667);  // the defaults
  EXPECT_EQ(Vrl::Status(), 1);
}

// An erased calibration record beside a good C-fast record: the C-fast
// table is still read, so C-fast compensation uses the board's own table.
TEST_F(Q9StartupTest, AnErasedScaleRecordStillLoadsTheCFastTable) {
  WriteVersion("4711AAQ");
  WriteCalibration();
  std::memset(AmplSim::EepromMemory(0, 0) + 4 * 256, 0xFF, Q9EEPROM::kScaleRecordBytes);
  Alert::QueueAnswers({2});  // "Continue"
  Qor9Init::InitializeAndCheckForLife(4, false, true, true, true, skip, exitProgram);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "Reading Scale from EEPROM failed: is empty");
  EXPECT_FALSE(exitProgram);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 170.667);  // the defaults
  EXPECT_TRUE(Q9Init::CFastFileLoaded);
  EXPECT_EQ(Q9Auto::CFastTable.Entries[2], 4.25f);

  // The failure gives the cycle its code and text and is its first failure.
  ASSERT_TRUE(Q9EEPROM::IsReadTarget());
  Q9Init::CFastFileLoaded = false;
  char message[256] = {};
  int32_t first = 0, last = 0;
  Q9Init::DoLoadScaleFiles(message, first, last, nullptr, nullptr);
  EXPECT_EQ(last, 3);
  EXPECT_EQ(first, 3);
  EXPECT_STREQ(message, "Reading Scale from EEPROM failed: is empty");
  EXPECT_TRUE(Q9Init::CFastFileLoaded);
}

TEST_F(Q9StartupTest, AMissingBoardIsRetriedAndThenLeftForTheDemoMode) {
  WriteVersion("4711AAQ");
  AmplSim::SetBoardsPresent(0, 0);
  Alert::QueueAnswers({3, 2});  // "Repeat", then "Demo" mode
  Qor9Init::InitializeAndCheckForLife(4, false, true, true, true, skip, exitProgram);
  ASSERT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(Alert::Questions()[0].text, "Cannot read from QOR10_Plus! Please, check power and connections.");
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 3);
  EXPECT_TRUE(skip);
  EXPECT_FALSE(exitProgram);
  EXPECT_EQ(Vrl::Status(), 0);  // the demo mode closes the interface
}

// Nobody to answer (a run without a display): the question is not repeated
// for ever, the default is the demo mode.
TEST_F(Q9StartupTest, UnattendedAMissingBoardIsLeftForTheDemoMode) {
  WriteVersion("4711AAQ");
  AmplSim::SetBoardsPresent(0, 0);
  Alert::Unattended = true;
  Qor9Init::InitializeAndCheckForLife(4, false, true, true, true, skip, exitProgram);
  Alert::Unattended = false;
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 2);
  EXPECT_TRUE(skip);
  EXPECT_FALSE(exitProgram);
}

// No dialog can be shown at all (the screen is not up, nothing marks the
// run unattended): the default "Repeat" must not ask again for ever.
TEST_F(Q9StartupTest, AMissingBoardWithNoDialogToShowIsLeftForTheDemoMode) {
  WriteVersion("4711AAQ");
  AmplSim::SetBoardsPresent(0, 0);
  ASSERT_FALSE(Alert::Unattended);
  Qor9Init::InitializeAndCheckForLife(4, false, true, true, true, skip, exitProgram);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 3);
  EXPECT_TRUE(skip);
  EXPECT_FALSE(exitProgram);
  EXPECT_EQ(Vrl::Status(), 0);
}

TEST_F(Q9StartupTest, ALetterOfAnotherInterfaceIsReplacedAfterAnAlert) {
  WriteVersion("4711AAT");
  WriteCalibration();
  Qor9Init::InitializeAndCheckForLife(4, false, true, true, true, skip, exitProgram);
  EXPECT_FALSE(skip);
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_NE(Alert::Messages()[0].find("Incorrect Version \"T\" for the Vrl-18."), std::string::npos);
  EXPECT_EQ(Q9Base::BoardVersion, 'Q');
}

TEST_F(Q9StartupTest, ExitEndsTheProgram) {
  WriteVersion("4711AAQ");
  AmplSim::SetBoardsPresent(0, 0);
  Alert::QueueAnswers({1});
  Qor9Init::InitializeAndCheckForLife(4, false, true, true, true, skip, exitProgram);
  EXPECT_TRUE(skip);
  EXPECT_TRUE(exitProgram);
}

}  // namespace

namespace {

TEST_F(Q9StartupTest, TwoRacksOfAModel10) {
  sim.SetRacks(2, 1001, 1002);
  AmplSim::SetMuxInput2(15);  // the second rack's mux ADC
  for (int rack = 0; rack < 2; ++rack) {
    uint8_t* m = AmplSim::EepromMemory(rack, 0);
    std::memset(m, 0, 256);
    std::memcpy(m, "EEPROM_Qor", 10);
    std::memcpy(m + 16, rack == 0 ? "4711AAS" : "4712BBS", 7);
    Q9Scale::LoadDefaults();
    Q9Scale::Scale.CFastFactor = rack == 0 ? 150 : 151;
    Strings::Assign(Q9Scale::Scale.CalibrationDate, "05-Mar-2024");
    Q9EEPROM::BuildScaleRecord(m + 4 * 256);
    Q9EEPROM::BuildCFastRecord(m + 20 * 256);
  }
  Q9Scale::LoadDefaults();
  Qor9Init::InitializeAndCheckForLife(3, false, true, true, true, skip, exitProgram);
  EXPECT_FALSE(skip);
  for (const auto& q : Alert::Questions()) ADD_FAILURE() << q.text;
  EXPECT_EQ(Q9Base::Q9Boards, 2);
  EXPECT_EQ(Q9Base::FirstRackBoards, 1);
  EXPECT_EQ(Q9Base::SecondRackBoards, 1);
  EXPECT_STREQ(Q9Base::SerialNumber1, "4711AA");
  EXPECT_STREQ(Q9Base::SerialNumber2, "4712BB");
  EXPECT_EQ(Q9Types::State.Board, 0);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 150);
  Q9Panel::SetQ9Board(1);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 151);
  EXPECT_EQ(Q9Types::State.CommandPort, 12);
}

// Two racks of one unit, one board each, whose EEPROMs carry the unit's one
// serial number; their calibration comes from files. The board of the
// second rack is the unit's board 2 (".QO2"): named by its index within its
// rack (".QOR") it would be given the first rack's board's calibration.
TEST_F(Q9StartupTest, TheBoardsOfTwoRacksOfOneUnitEachGetTheirOwnCalibrationFiles) {
  char folder[256] = {};
  IOFiles::GetDirectory(folder);
  std::string base(folder);
  while (!base.empty() && base.back() == '/') base.pop_back();
  sim.SetRacks(2, 1001, 1002);
  AmplSim::SetMuxInput2(15);
  for (int rack = 0; rack < 2; ++rack) AmplSim::StoreVersion(rack, 0, "4711AAS");
  Strings::Assign(Q9Base::SerialNumber, "4711AA");
  for (const char* extension : {".QOR", ".QO2"}) {
    const bool second = extension[3] == '2';
    Q9Scale::LoadDefaults();
    Q9Scale::Scale.CFastFactor = second ? 151.5 : 150.5;
    const uint8_t* image = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(Q9Scale::Scale, image, length));
    std::ofstream(base + "/SCALE-4711AA" + extension, std::ios::binary)
        .write(reinterpret_cast<const char*>(image), length);
    auto table = std::make_unique<Q9Types::Q9CFastTable>();
    table->Entries[5] = second ? 2.5f : 1.5f;
    ASSERT_TRUE(Q9ScaleFiles::CFastToFile(*table, image, length));
    std::ofstream(base + "/CFAST-4711AA" + extension, std::ios::binary)
        .write(reinterpret_cast<const char*>(image), length);
  }
  Q9Scale::LoadDefaults();
  Strings::Clear(Q9Base::SerialNumber);
  Q9Base::ScaleFromDisk = true;
  Qor9Init::InitializeAndCheckForLife(3, false, true, true, true, skip, exitProgram);
  Q9Base::ScaleFromDisk = false;
  for (const char* extension : {".QOR", ".QO2"}) {
    std::remove((base + "/SCALE-4711AA" + extension).c_str());
    std::remove((base + "/CFAST-4711AA" + extension).c_str());
  }
  EXPECT_FALSE(skip);
  for (const auto& q : Alert::Questions()) ADD_FAILURE() << q.text;
  ASSERT_EQ(Q9Base::Q9Boards, 2);
  EXPECT_EQ(Q9Base::SecondRackBoards, 1);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 150.5);
  EXPECT_EQ(Q9Auto::CFastTable.Entries[5], 1.5f);
  Q9Panel::SetQ9Board(1);  // the amplifier window's board
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 151.5) << "the second rack's board's own calibration";
  EXPECT_EQ(Q9Auto::CFastTable.Entries[5], 2.5f);
}

}  // namespace

namespace {

// A second rack without an amplifier: the probe gives up the rack and
// records its extension board's identification.
TEST_F(Q9StartupTest, AnEmptySecondRackIsGivenUpButItsRackIsNamed) {
  sim.SetRacks(2, 123456, 654321);
  AmplSim::SetBoardsPresent(1, 0);
  WriteVersion("4711AAS");
  WriteCalibration();
  Qor9Init::InitializeAndCheckForLife(3, false, true, true, true, skip, exitProgram);
  EXPECT_FALSE(skip);
  for (const auto& q : Alert::Questions()) ADD_FAILURE() << q.text;
  EXPECT_EQ(Q9Base::Q9Boards, 1);
  EXPECT_EQ(Q9Base::SecondRackBoards, 0);
  EXPECT_EQ(Q9Types::State.Board, 0);
  EXPECT_STREQ(Q9Base::ExtEEPROMVersion2, "654321");
}

TEST_F(Q9StartupTest, InterfaceForAnotherAmplifierFindsAModel10OrTheRacksSerialNumbers) {
  sim.SetRacks(1, 123456, 0);
  WriteVersion("4711AAS");
  WriteCalibration();
  Q9Base::ADBoard = 2;
  ASSERT_TRUE(Q9Init::InitializeInterface(1, 2, false));
  EXPECT_STREQ(Q9Base::ExtEEPROMVersion1, "4711AA");  // a model 10 answered
  EXPECT_EQ(Q9Base::AmplKind, 1);
  EXPECT_FALSE(Q9Base::IsQor9N);

  Q9Init::Shutdown();
  AmplSim::SetBoardsPresent(0, 0);
  Q9Base::ADBoard = 2;
  ASSERT_TRUE(Q9Init::InitializeInterface(1, 2, false));
  EXPECT_STREQ(Q9Base::ExtEEPROMVersion1, "123456");  // the Vrl1600 rack's serial number
  EXPECT_EQ(Q9Base::BoardVersion, 0);
  EXPECT_FALSE(Q9Base::RemapRack1);
}

}  // namespace

// ---- the hand-back to the configuration and the dialogue around the checks

#include "amplifier/others/QorInit.h"
#include "records/StimBase.h"
#include "amplifier/control/AmplSettings.h"
#include "amplifier/q9window/BravikQor9.h"
#include "config/Setup.h"

namespace {

class QorStartupTest : public Q9StartupTest {
 protected:
  void SetUp() override {
    Q9StartupTest::SetUp();
    QorInit::ModuleInit();
    KdrlBoards::SetWaitHandler([](double) {});
    Setup::Settings = Setup::SettingsRecord{};
    AmplSettings::Section = AmplSettings::SectionRecord{};
    Setup::Settings.ADBoard = 1;  // Vrl18
    Setup::Settings.ActiveAmpl = 2;
    StimBase::State.AmplifierKind = 0;
    AmplSettings::Section.DeviceNumber[0] = 0;
    // The window's reset after a start-up puts the recording mode to On Cell.
    BravikQor9::WindowExists = true;
    StimBase::State.RecordingMode = 3;
    // A start-up that fails where a test expects none leaves by "Exit"
    // instead of repeating for ever on the headless default button.
    Alert::QueueAnswers({1, 1});
  }
  void TearDown() override {
    BravikQor9::WindowExists = false;
    KdrlBoards::SetWaitHandler(nullptr);
    Q9StartupTest::TearDown();
  }
  // A model 10 over two racks, one board each (serial numbers 4711AA and
  // 4712BB), the second rack's mux on input 15.
  void TwoRacks() {
    sim.SetRacks(2, 1001, 1002);
    AmplSim::SetMuxInput2(15);
    AmplSim::StoreVersion(0, 0, "4711AAS");
    AmplSim::StoreVersion(1, 0, "4712BBS");
  }
  // A rack's board given calibration and C-fast records in its EEPROM (the
  // defaults, with this C-fast factor when one is given, dated 05-Mar-2024).
  static void StoreCalibration(int32_t rack, double cfastFactor = std::nan("")) {
    Q9Scale::LoadDefaults();
    if (!std::isnan(cfastFactor)) Q9Scale::Scale.CFastFactor = cfastFactor;
    Strings::Assign(Q9Scale::Scale.CalibrationDate, "05-Mar-2024");
    uint8_t* m = AmplSim::EepromMemory(rack, 0);
    Q9EEPROM::BuildScaleRecord(m + 4 * 256);
    Q9EEPROM::BuildCFastRecord(m + 20 * 256);
    Q9Scale::LoadDefaults();
  }
  // Started on two racks without any calibration ("Continue" each time).
  void StartTwoRacksWithoutCalibration() {
    TwoRacks();
    Alert::QueueAnswers({2, 2});
    Qor9Init::InitializeAndCheckForLife(Q9Types::kModel10, false, true, true, false, skip, exitProgram);
    ASSERT_EQ(Q9Base::Q9Boards, 2);
  }
};

TEST_F(QorStartupTest, TheConfiguredModel10PlusStartsAndGoesIntoTheConfiguration) {
  WriteVersion("4711AAQ");
  WriteCalibration();
  Setup::Settings.ActiveAmpl = 4;  // stored as a model 9; the unit found rewrites it
  QorInit::InitializeAndCheckForLife(Q9Types::kModel10Plus, true, skip, exitProgram);
  EXPECT_FALSE(skip);
  EXPECT_FALSE(exitProgram);
  for (const auto& q : Alert::Questions()) ADD_FAILURE() << q.text;
  EXPECT_EQ(Setup::Settings.ActiveAmpl, 2);
  EXPECT_EQ(StimBase::State.RecordingMode, 1);  // reset
  Setup::Settings.Probes = 3;
  QorInit::FinishInitialization();
  EXPECT_EQ(Setup::Settings.AmplVersion, 'Q');
  EXPECT_EQ(Setup::Settings.AmplBoards, 1);
  EXPECT_EQ(Setup::Settings.Probes, 1);  // no selector was found
  EXPECT_EQ(AmplSettings::Section.SelectorVersion, 0);
  EXPECT_EQ(Setup::Settings.MaxStimTraces, 1);
  EXPECT_FALSE(StimBase::State.MultiBoard);
  EXPECT_STREQ(Q9Base::Title, "QOR10_Plus");
  // A selector that answered with fewer positions than configured cuts them.
  Q9Base::MaxSelectors = 2;
  Q9Base::SelectorVersion = 'B';
  Setup::Settings.Probes = 5;
  QorInit::FinishInitialization();
  EXPECT_EQ(Setup::Settings.Probes, 2);
  EXPECT_EQ(AmplSettings::Section.SelectorVersion, 'B');
}

TEST_F(QorStartupTest, UnknownInterfaceEndsAndTheTwoElectrodeClampSkipsTheBoards) {
  Setup::Settings.ADBoard = 4;
  Strings::Assign(AmplSettings::Section.DeviceNumber, "1234");
  QorInit::InitializeAndCheckForLife(Q9Types::kModel10Plus, true, skip, exitProgram);
  EXPECT_TRUE(exitProgram);
  ASSERT_FALSE(NotebookCapture::Lines().empty());
  EXPECT_EQ(NotebookCapture::Lines().back().text, "unknown AD-board.");
  EXPECT_TRUE(NotebookCapture::Lines().back().alert);
  EXPECT_STREQ(AmplSettings::Section.DeviceNumber, "1234");
  EXPECT_EQ(StimBase::State.RecordingMode, 3);  // no reset

  Setup::Settings.ADBoard = 1;
  StimBase::State.AmplifierKind = 3;
  QorInit::InitializeAndCheckForLife(Q9Types::kModel10Plus, true, skip, exitProgram);
  EXPECT_TRUE(skip);
  EXPECT_FALSE(exitProgram);
  EXPECT_EQ(Q9Base::AmplKind, Q9Types::kTwoElectrode);
  EXPECT_EQ(Vrl::Status(), 0);  // no board was checked
  EXPECT_EQ(StimBase::State.RecordingMode, 3);  // no reset
}

TEST_F(QorStartupTest, WithTheInterfaceClosedTheStoredUnitIsEmulated) {
  Setup::SettingsRecord& c = Setup::Settings;
  c.ActiveAmpl = c.OldAmpl = 3;
  c.Header.NeverStored = false;
  Setup::Settings.AmplVersion = 'S';
  c.AmplBoards = 4;
  c.AmplBoard2 = 0;
  c.Probes = 1;
  c.MaxStimTraces = 2;
  StimBase::State.DacsAllocated = 2;
  AmplSettings::Section.QorKind = Q9Types::kModel10;
  Strings::Assign(AmplSettings::Section.SerialNumber1, "4711AA");
  Strings::Assign(AmplSettings::Section.DeviceNumber, "D-17");
  Q9Types::State.AmplKind = Q9Types::kModel10;
  ASSERT_EQ(Vrl::Status(), 0);
  QorInit::FinishInitialization();
  EXPECT_EQ(Q9Base::Q9Boards, 4);
  EXPECT_TRUE(Setup::Settings.Qor10Quadro);
  EXPECT_EQ(c.AmplBoards, 4);
  EXPECT_EQ(Setup::Settings.AmplVersion, 'S');
  EXPECT_TRUE(StimBase::State.MultiBoard);
  // A stimulus trace per board, in the setting and in the program's copy.
  EXPECT_EQ(c.MaxStimTraces, 4);
  EXPECT_EQ(StimBase::State.DacsAllocated, 4);
  EXPECT_STREQ(Q9Base::SerialNumber1, "4711AA");
  EXPECT_STREQ(Q9Base::DeviceNumber, "D-17");
  EXPECT_STREQ(Q9Base::Title, "QOR10");
  for (int32_t b = 0; b < 4; ++b) EXPECT_NE(Q9Select::GetStateAdr(b), nullptr) << b;
  StimBase::State.DacsAllocated = 5;
}

TEST_F(QorStartupTest, TheSecondButtonFollowsTheFailure) {
  struct Case {
    const char* name;
    bool erasedCalibration, tester;
    const char* button2;
    bool skip, open;
  };
  const Case cases[] = {
      {"calibration only: Continue keeps the amplifier", true, false, "Continue", false, true},
      {"missing board: the demo mode closes the interface", false, false, "\"Demo\" Mode", true, false},
      {"missing board, tester: Cancel keeps the layer up", false, true, "Cancel", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Q9Init::Shutdown();
    Alert::ClearQuestions();
    WriteVersion("4711AAQ");
    AmplSim::SetBoardsPresent(0, c.erasedCalibration ? 4 : 0);
    Q9Base::TesterMode = c.tester;
    Alert::QueueAnswers({2});
    Qor9Init::InitializeAndCheckForLife(Q9Types::kModel10Plus, false, true, true, false, skip, exitProgram);
    Q9Base::TesterMode = false;
    ASSERT_EQ(Alert::Questions().size(), 1u);
    const Alert::Question& q = Alert::Questions()[0];
    EXPECT_EQ(q.buttons[0], "");  // no exit offered
    EXPECT_EQ(q.buttons[1], c.button2);
    EXPECT_EQ(q.buttons[2], "Repeat");
    EXPECT_EQ(skip, c.skip);
    EXPECT_FALSE(exitProgram);
    EXPECT_EQ(Vrl::Status() != 0, c.open);
  }
}

TEST_F(QorStartupTest, InterfaceRetryForAnotherAmplifier) {
  struct Case {
    int32_t kind;
    const char* button2;
    std::vector<int32_t> answers;
    bool skip, open;
  };
  const Case cases[] = {
      {Q9Types::kModel10Plus, "", {3}, false, true},               // model 10 Plus: Repeat only
      {Q9Types::kModel9, "\"Demo\" Mode", {2}, true, false},       // model 9: the demo mode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Q9Init::Shutdown();
    Alert::ClearQuestions();
    sim.SetOpenFailures(1);
    Alert::QueueAnswers(c.answers);
    Q9Base::ADBoard = 1;
    Qor9Init::InitializeInterface(c.kind, 1, true, true, "Exit", skip, exitProgram);
    ASSERT_EQ(Alert::Questions().size(), 1u);
    EXPECT_EQ(Alert::Questions()[0].buttons[0], "Exit");
    EXPECT_EQ(Alert::Questions()[0].buttons[1], c.button2);
    EXPECT_EQ(Alert::Questions()[0].defaultAnswer, 3);
    EXPECT_EQ(skip, c.skip);
    EXPECT_FALSE(exitProgram);
    EXPECT_EQ(Vrl::Status() != 0, c.open);
  }
  // Without ask a failure leaves both flags clear and the interface closed.
  Q9Init::Shutdown();
  Alert::ClearQuestions();
  sim.SetOpenFailures(1);
  Qor9Init::InitializeInterface(Q9Types::kModel10Plus, 1, true, false, "", skip, exitProgram);
  EXPECT_TRUE(Alert::Questions().empty());
  EXPECT_FALSE(skip || exitProgram);
  EXPECT_EQ(Vrl::Status(), 0);
}

TEST_F(QorStartupTest, AllBoardsReloadTheirCalibrationInOnePass) {
  // A model 10 with a board in each rack, each rack's EEPROM with its record.
  sim.SetRacks(2, 1001, 1002);
  AmplSim::SetMuxInput2(15);
  AmplSim::StoreVersion(0, 0, "4711AAS");
  AmplSim::StoreVersion(1, 0, "4712BBS");
  StoreCalibration(0, 150);
  StoreCalibration(1, 151);
  Qor9Init::InitializeAndCheckForLife(Q9Types::kModel10, false, true, true, false, skip, exitProgram);
  for (const auto& q : Alert::Questions()) ADD_FAILURE() << q.text;
  ASSERT_EQ(Q9Base::Q9Boards, 2);
  // The second rack's board is recalibrated; one pass loads every board.
  StoreCalibration(1, 152);
  char message[256] = {};
  int32_t first = -1, last = -1;
  EXPECT_EQ(Q9Init::LoadScaleFiles(message, first, last, &Qor9Init::LoadScaleFile, &Qor9Init::LoadCFastFile), 0);
  EXPECT_STREQ(message, "Scale files loaded.");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(Q9Types::State.Board, 0);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 150);
  Q9Panel::SetQ9Board(1);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 152);
}

// Reloading every board's calibration when two boards' EEPROM records fail:
// the message names the first failure (the first rack's calibration record),
// not the later one of the second rack's C-fast record.
TEST_F(QorStartupTest, TheFirstBoardsCalibrationFailureKeepsTheMessage) {
  sim.SetRacks(2, 1001, 1002);
  AmplSim::SetMuxInput2(15);
  for (int32_t rack = 0; rack < 2; ++rack) StoreCalibration(rack);
  AmplSim::StoreVersion(0, 0, "4711AAS");
  AmplSim::StoreVersion(1, 0, "4712BBS");
  Qor9Init::InitializeAndCheckForLife(Q9Types::kModel10, false, true, true, false, skip, exitProgram);
  for (const auto& q : Alert::Questions()) ADD_FAILURE() << q.text;
  ASSERT_EQ(Q9Base::Q9Boards, 2);
  std::memset(AmplSim::EepromMemory(0, 0) + 4 * 256, 0xFF, Q9EEPROM::kScaleRecordBytes);
  std::memset(AmplSim::EepromMemory(1, 0) + 20 * 256, 0xFF, 256);
  char message[256] = {};
  int32_t first = -1, last = -1;
  EXPECT_EQ(Q9Init::LoadScaleFiles(message, first, last, &Qor9Init::LoadScaleFile, &Qor9Init::LoadCFastFile), 3);
  EXPECT_EQ(first, 3);
  EXPECT_STREQ(message, "Reading Scale from EEPROM failed: is empty");
}

// Reloading every board's calibration from files: the first board's file
// belongs to another amplifier, the second board has none. The message
// names the first failure, the file that does not fit.
TEST_F(QorStartupTest, AConflictingScaleFileKeepsTheMessageOverALaterBoard) {
  StartTwoRacksWithoutCalibration();
  if (HasFatalFailure()) return;
  Q9Scale::LoadDefaults();
  Strings::Assign(Q9Base::SerialNumber, "815");
  const uint8_t* image = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(Q9Scale::Scale, image, length));
  Put("SCALE-4711AA.QOR", std::string(reinterpret_cast<const char*>(image), static_cast<size_t>(length)));
  Q9Base::ScaleFromDisk = true;
  char message[256] = {};
  int32_t first = -1, last = -1;
  const int32_t result =
      Q9Init::LoadScaleFiles(message, first, last, &Qor9Init::LoadScaleFile, &Qor9Init::LoadCFastFile);
  Q9Base::ScaleFromDisk = false;
  EXPECT_EQ(result, 3);  // the second board's file is missing
  EXPECT_EQ(first, 9);
  EXPECT_STREQ(message, "The Serial No (815) in this SCALE file does not match the connected QOR10 (4711AA)!");
}

// Reloading every board's calibration from files: the first board's file
// belongs to another amplifier, the second board's files are its own and
// load. The pass reports the first board's failure with its message: a later
// board that loads does not turn it into a success. (At the start, a first
// failure ends the loading of calibrations: the later boards are checked,
// not loaded, so there a later board never hides it.)
TEST_F(QorStartupTest, ALaterBoardThatLoadsKeepsTheFirstBoardsFailure) {
  StartTwoRacksWithoutCalibration();
  if (HasFatalFailure()) return;
  const auto put = [&](const char* serial, const char* board, double cfastFactor) {
    char kept[16];
    Strings::Assign(kept, Q9Base::SerialNumber);
    Q9Scale::LoadDefaults();
    Q9Scale::Scale.CFastFactor = cfastFactor;
    Strings::Assign(Q9Base::SerialNumber, Strings::CStr::Z(serial));
    const uint8_t* image = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(Q9Scale::Scale, image, length));
    Put(std::string("SCALE-") + board + ".QOR", std::string(reinterpret_cast<const char*>(image), static_cast<size_t>(length)));
    ASSERT_TRUE(Q9ScaleFiles::CFastToFile(Q9Auto::CFastTable, image, length));
    Put(std::string("CFAST-") + board + ".QOR", std::string(reinterpret_cast<const char*>(image), static_cast<size_t>(length)));
    Strings::Assign(Q9Base::SerialNumber, kept);
  };
  put("815", "4711AA", 150);
  put("4712BB", "4712BB", 152);
  if (HasFatalFailure()) return;
  Q9Base::ScaleFromDisk = true;
  char message[256] = {};
  int32_t first = -1, last = -1;
  const int32_t result =
      Q9Init::LoadScaleFiles(message, first, last, &Qor9Init::LoadScaleFile, &Qor9Init::LoadCFastFile);
  Q9Base::ScaleFromDisk = false;
  EXPECT_EQ(result, 9);
  EXPECT_EQ(first, 9);
  EXPECT_STREQ(message, "The Serial No (815) in this SCALE file does not match the connected QOR10 (4711AA)!");
  Q9Panel::SetQ9Board(1);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 152);
}

// A loader that finds the file but hands over no data.
int32_t LoaderWithoutData(Strings::Str name, const uint8_t*& data, int32_t& length, bool ask) {
  const int32_t result = Qor9Init::LoadScaleFile(name, data, length, ask);
  data = nullptr;
  return result;
}

// Reloading every board's calibration from files when the first board has
// none ("No SCALE file loaded.", code 3): whatever the second board meets
// afterwards changes at most the last code. The first failure keeps its code
// and its message, and the result never reports success.
TEST_F(QorStartupTest, ALaterBoardNeverTakesTheFirstFailuresPlace) {
  StartTwoRacksWithoutCalibration();
  if (HasFatalFailure()) return;
  // The second board's files, written for the serial number given.
  auto writeFiles = [&](const char* serial, bool cfast) {
    char kept[16];
    Strings::Assign(kept, Q9Base::SerialNumber);
    Q9Scale::LoadDefaults();
    Strings::Assign(Q9Base::SerialNumber, Strings::CStr::Z(serial));
    const uint8_t* image = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(Q9Scale::Scale, image, length));
    Put("SCALE-4712BB.QOR", std::string(reinterpret_cast<const char*>(image), static_cast<size_t>(length)));
    if (cfast) {
      ASSERT_TRUE(Q9ScaleFiles::CFastToFile(Q9Auto::CFastTable, image, length));
      Put("CFAST-4712BB.QOR", std::string(reinterpret_cast<const char*>(image), static_cast<size_t>(length)));
    }
    Strings::Assign(Q9Base::SerialNumber, kept);
  };
  struct Case {
    const char* name;
    const char* fileSerial;
    bool cfastFile;
    Q9Init::LoadProc scaleProc, cfastProc;
    int32_t last;
  } cases[] = {
      {"a scale file of another amplifier", "815", true, &Qor9Init::LoadScaleFile, &Qor9Init::LoadCFastFile, 9},
      {"no C-fast file", "4712BB", false, &Qor9Init::LoadScaleFile, &Qor9Init::LoadCFastFile, 4},
      {"a scale loader that hands over nothing", "4712BB", true, &LoaderWithoutData, &Qor9Init::LoadCFastFile, 29},
      {"no C-fast loader", "4712BB", true, &Qor9Init::LoadScaleFile, nullptr, 29},
      {"the whole calibration", "4712BB", true, &Qor9Init::LoadScaleFile, &Qor9Init::LoadCFastFile, 3},
  };
  Q9Base::ScaleFromDisk = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(P("CFAST-4712BB.QOR"));
    writeFiles(c.fileSerial, c.cfastFile);
    char message[256] = {};
    int32_t first = -1, last = -1;
    const int32_t result = Q9Init::LoadScaleFiles(message, first, last, c.scaleProc, c.cfastProc);
    EXPECT_EQ(result, c.last);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(first, 3);
    EXPECT_STREQ(message, "No SCALE file loaded.");
  }
  Q9Base::ScaleFromDisk = false;
}

}  // namespace

namespace {

TEST_F(QorStartupTest, ARecordOfTheOtherByteOrderIsReadAtStartUp) {
  AmplSim::StoreVersion(0, 0, "4711AAQ");
  Q9Scale::LoadDefaults();
  Q9Scale::Scale.CFastFactor = 160.5;
  Q9Scale::Scale.Ranges[1].RangeGain = 0.987;
  Q9Scale::Scale.CSlowTable.Offsets[3] = -12.5;
  Q9Scale::Scale.StimDacOffsetVC = -7;
  Strings::Assign(Q9Scale::Scale.CalibrationDate, "05-Mar-2024");
  Q9Auto::CFastTable.Entries[2] = 4.25f;
  std::vector<uint8_t> scale(Q9EEPROM::kScaleRecordBytes), cfast(Q9EEPROM::kCFastRecordBytes);
  Q9EEPROM::BuildScaleRecord(scale.data());
  Q9EEPROM::BuildCFastRecord(cfast.data());
  ASSERT_TRUE(AmplSim::StoreRecord(0, 0, 4, scale.data(), static_cast<int32_t>(scale.size()), true));
  ASSERT_TRUE(AmplSim::StoreRecord(0, 0, 20, cfast.data(), static_cast<int32_t>(cfast.size()), true));
  const uint8_t* stored = AmplSim::EepromMemory(0, 0) + 4 * 256;
  ASSERT_NE(stored[20], scale[20]);  // the other order's flag
  ASSERT_NE(std::memcmp(stored + 32, scale.data() + 32, 1436), 0);
  Q9Scale::LoadDefaults();
  Q9Auto::CFastTable = Q9Types::Q9CFastTable{};

  Qor9Init::InitializeAndCheckForLife(Q9Types::kModel10Plus, false, true, true, false, skip, exitProgram);
  for (const auto& q : Alert::Questions()) ADD_FAILURE() << q.text;
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 160.5);
  EXPECT_EQ(Q9Auto::CFastTable.Entries[2], 4.25f);
  // Every field comes back: the stored records, decoded and written again
  // natively, are the originals.
  std::vector<uint8_t> copy(stored, stored + Q9EEPROM::kScaleRecordBytes);
  const uint8_t* storedCFast = AmplSim::EepromMemory(0, 0) + 20 * 256;
  std::vector<uint8_t> copyCFast(storedCFast, storedCFast + Q9EEPROM::kCFastRecordBytes);
  char reason[256] = {};
  ASSERT_TRUE(Q9EEPROM::DecodeScaleRecord(copy.data(), reason)) << reason;
  ASSERT_TRUE(Q9EEPROM::DecodeCFastRecord(copyCFast.data(), reason)) << reason;
  std::vector<uint8_t> again(Q9EEPROM::kScaleRecordBytes), againCFast(Q9EEPROM::kCFastRecordBytes);
  Q9EEPROM::BuildScaleRecord(again.data());
  Q9EEPROM::BuildCFastRecord(againCFast.data());
  EXPECT_TRUE(again == scale);
  EXPECT_TRUE(againCFast == cfast);
  // Records the simulator cannot place are refused.
  EXPECT_FALSE(AmplSim::StoreRecord(0, 0, 4, cfast.data(), 4096, true));
  EXPECT_FALSE(AmplSim::StoreRecord(0, 0, 510, scale.data(), 4096, false));
}

TEST_F(QorStartupTest, TheCrn14TimingBoardIsFoundWhenPresent) {
  for (bool present : {false, true}) {
    SCOPED_TRACE(present);
    Q9AD::Shutdown();
    AmplSim::SetCrn14Present(present);
    Q9Base::ADBoard = 1;
    ASSERT_TRUE(Q9AD::InitInterface(Q9Types::kModel10Plus, 1, true));
    EXPECT_EQ(Q9Base::Crn14Active, present);
    EXPECT_EQ(Vrl::GetDigitalOutState() & 0x8000, 0);
    if (present) {
      EXPECT_LE(Q9Base::MaxDigBitOut, 13);
    }
  }
}

}  // namespace

#include <fstream>

#include "amplifier/q9core/Q9ScaleFiles.h"
#include "base/IOFiles.h"

namespace {

// Calibration from files (the EEPROM's records not used): the files of the
// connected board when they are there, else the defaults after the user was
// asked for the file and the alert offered to continue.
TEST_F(QorStartupTest, CalibrationFromFilesThenTheDefaults) {
  char folder[256] = {};
  IOFiles::GetDirectory(folder);
  auto put = [&](const std::string& name, const uint8_t* image, int32_t length) {
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(image), length);
  };
  for (bool files : {false, true}) {
    SCOPED_TRACE(files);
    Q9Init::Shutdown();
    Alert::ClearQuestions();
    Alert::QueueAnswers({2, 1});  // "Continue" when asked
    WriteVersion("4711AAQ");
    WriteCalibration();  // records in the EEPROM, not to be read
    if (files) {
      Q9Scale::LoadDefaults();
      Q9Scale::Q9ScaleRecord record = Q9Scale::Scale;
      record.CFastFactor = 123.5;
      Strings::Assign(Q9Base::SerialNumber, "4711AA");
      const uint8_t* image = nullptr;
      int32_t length = 0;
      ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(record, image, length));
      put("SCALE-4711AA.QOR", image, length);
      auto table = std::make_unique<Q9Types::Q9CFastTable>();
      table->Entries[3] = 7.5f;
      ASSERT_TRUE(Q9ScaleFiles::CFastToFile(*table, image, length));
      put("CFAST-4711AA.QOR", image, length);
    }
    Q9Base::ScaleFromDisk = true;
    Qor9Init::InitializeAndCheckForLife(Q9Types::kModel10Plus, false, true, true, false, skip, exitProgram);
    Q9Base::ScaleFromDisk = false;
    EXPECT_FALSE(skip);
    if (files) {
      for (const auto& q : Alert::Questions()) ADD_FAILURE() << q.text;
      EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 123.5);
      EXPECT_EQ(Q9Auto::CFastTable.Entries[3], 7.5f);
      EXPECT_TRUE(Q9Init::ScaleFileLoaded);
    } else {
      ASSERT_EQ(Alert::Questions().size(), 1u);
      EXPECT_EQ(Alert::Questions()[0].text, "No SCALE file loaded.");
      EXPECT_EQ(Alert::Questions()[0].buttons[1], "Continue");
      EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 170.667);  // the defaults
    }
  }
}

// Scale files whose every byte is as their writer put it (the header's sum
// right), but each with one value that no amplifier can work with: a range
// gain that is not a number or zero (it scales every recorded current), a
// conversion factor of zero (a set C-slow would come back as NaN), a gain
// table's divisor of zero in a segment in use. The start refuses the file
// with its reason, and nothing of it is taken.
TEST_F(QorStartupTest, AScaleFileWithAValueTheAmplifierCannotTakeIsRefused) {
  char folder[256] = {};
  IOFiles::GetDirectory(folder);
  auto put = [&](const std::string& name, const uint8_t* image, int32_t length) {
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(image), length);
  };
  struct Case {
    const char* what;
    void (*spoil)(Q9Scale::Q9ScaleRecord&);
  };
  const Case cases[] = {
      {"NaN medium range gain", [](Q9Scale::Q9ScaleRecord& r) { r.Ranges[1].RangeGain = std::nan(""); }},
      {"zero high range gain", [](Q9Scale::Q9ScaleRecord& r) { r.Ranges[2].RangeGain = 0; }},
      {"infinite low range gain", [](Q9Scale::Q9ScaleRecord& r) { r.Ranges[0].RangeGain = HUGE_VAL; }},
      {"zero C-slow factor", [](Q9Scale::Q9ScaleRecord& r) { r.CSlowFactor = 0; }},
      {"zero G-series gain in use", [](Q9Scale::Q9ScaleRecord& r) { r.GSeriesTable.Gains[2] = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Q9Init::Shutdown();
    Alert::ClearQuestions();
    Alert::QueueAnswers({2, 1});  // the second button ("\"Demo\" Mode")
    WriteVersion("4711AAQ");
    Q9Scale::LoadDefaults();
    Q9Scale::Q9ScaleRecord record = Q9Scale::Scale;
    record.CFastFactor = 123.5;  // shows whether anything of the file was taken
    c.spoil(record);
    Strings::Assign(Q9Base::SerialNumber, "4711AA");
    const uint8_t* image = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(record, image, length));
    put("SCALE-4711AA.QOR", image, length);
    auto table = std::make_unique<Q9Types::Q9CFastTable>();
    ASSERT_TRUE(Q9ScaleFiles::CFastToFile(*table, image, length));
    put("CFAST-4711AA.QOR", image, length);
    Q9Base::ScaleFromDisk = true;
    Qor9Init::InitializeAndCheckForLife(Q9Types::kModel10Plus, false, true, true, false, skip, exitProgram);
    Q9Base::ScaleFromDisk = false;
    ASSERT_EQ(Alert::Questions().size(), 1u);
    EXPECT_EQ(Alert::Questions()[0].text, "A value in this SCALE file cannot be used.");
    EXPECT_FALSE(Q9Init::ScaleFileLoaded);
    EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 170.667) << "the defaults, nothing of the file";
    for (const auto& range : Q9Scale::Scale.Ranges) EXPECT_GT(range.RangeGain, 0);
    EXPECT_DOUBLE_EQ(Q9Scale::Scale.CSlowFactor, 10000);
    EXPECT_DOUBLE_EQ(Q9Scale::Scale.GSeriesTable.Gains[2], 10);
  }
}

}  // namespace

#include "base/GLP.h"
#include "sim/mdk88/SimRig.h"
#include "amplifier/q9core/Q9Panel.h"
#include "acquisition/interface/mdk88/Mdk88Interface.h"

namespace {

// The device number of a model 10 USB: the configured unit, the single unit
// when none is configured, and the unit found in place of another.
TEST_F(QorStartupTest, DeviceNumberOfTheMdk88Unit) {
  SimRig::Install({1, true, false});
  struct Case {
    const char* configured;
    bool enforce, passes, useLastFound;
    const char* message;  // its beginning
  };
  const Case cases[] = {
      {"100001000000000", false, true, false, ""},
      {"", false, true, false, ""},
      {"999999", false, false, true, "Device \"999999\" not found, last was"},
      {"", true, false, false, "Mdk 8+8 error: Undefined Device Serial Number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    Strings::Assign(Q9Base::DeviceNumber, Strings::CStr::Z(c.configured));
    GLP::Enforce = c.enforce;
    char message[256] = {};
    bool useLastFound = !c.useLastFound;
    EXPECT_EQ(Qor9Init::CheckDeviceNumber(Q9Types::kModel10Usb, 0, message, useLastFound), c.passes);
    GLP::Enforce = false;
    EXPECT_EQ(useLastFound, c.useLastFound);
    EXPECT_EQ(std::string(message).rfind(c.message, 0), 0u) << message;
    if (c.passes) {
      EXPECT_STREQ(Q9Base::DeviceNumber, "100001000000000");
    }
  }
  // Other amplifiers on other interfaces are not checked.
  Strings::Assign(Q9Base::DeviceNumber, "999999");
  char message[256] = {};
  bool useLastFound = true;
  EXPECT_TRUE(Qor9Init::CheckDeviceNumber(Q9Types::kModel10Plus, 1, message, useLastFound));
  EXPECT_FALSE(useLastFound);
  SimRig::Remove();
}

// An Mdk 8+8 unit without an amplifier names itself by its units' serial
// numbers: the first six characters and the eighth one moved into the letters.
TEST_F(QorStartupTest, Mdk88UnitsWithoutAmplifierGiveTheirSerialNumbers) {
  SimRig::Install({2, false, false});  // the host's clock: the unit counts while the interface opens
  AmplSim::SetBoardsPresent(0, 0);
  Q9Base::ADBoard = 3;
  ASSERT_TRUE(Q9Init::InitializeInterface(1, 3, true)) << VrlBase::ErrorText;
  EXPECT_STREQ(Q9Base::ExtEEPROMVersion1, "100001A");  // "100001000000001": '0' + 17
  EXPECT_STREQ(Q9Base::ExtEEPROMVersion2, "100002A");
  EXPECT_EQ(Q9Base::BoardVersion, 0);
  Q9Init::Shutdown();
  SimRig::Remove();
}

// A model 10 USB on the Mdk 8+8 routes its multiplexer to AD-7. When the
// interface is then started for no amplifier, AD-7 is the plain input again:
// a recording from it must not record the multiplexer.
TEST_F(QorStartupTest, TheInterfaceWithoutAmplifierFreesAD7OfTheMux) {
  SimRig::Install({1, false, false});  // the host's clock: the unit counts while the interface opens
  AmplSim::SetBoardsPresent(0, 0);
  // What the model-10 USB session left: its board activation mapped the mux
  // (the simulated model 10 answers on the Vrl line only).
  Q9Base::ADBoard = 3;
  Q9Base::AmplKind = Q9Types::State.AmplKind = Q9Types::kModel10Usb;
  Q9Panel::MapMuxAdc(true);
  int32_t unit = -1, channel = -1;
  bool calibrated = false;
  ASSERT_TRUE(Mdk88Interface::GetAdcProperties(7, unit, channel, calibrated));
  ASSERT_EQ(channel, 9);  // the mux

  // The user configures no amplifier.
  Q9Base::AmplKind = Q9Types::State.AmplKind = Q9Types::kModel7;
  ASSERT_TRUE(Q9Init::InitializeInterface(0, 3, true)) << VrlBase::ErrorText;
  ASSERT_TRUE(Mdk88Interface::GetAdcProperties(7, unit, channel, calibrated));
  EXPECT_EQ(unit, 0);
  EXPECT_EQ(channel, 8);  // AD-7 is input 8 of the first unit
  EXPECT_FALSE(Q9Base::MuxAdcMappedToAD7);
  Q9Init::Shutdown();
  SimRig::Remove();
}

}  // namespace

#include "amplifier/control/AmplInit.h"
#include "amplifier/control/Amplifier.h"

namespace {

// The program's own hardware start-up (the configuration's model 10 on a
// unit with a board in each rack) finds the second rack's board as the
// amplifier layers' start-up does.
TEST_F(QorStartupTest, TheProgramsStartUpFindsTheBoardOfTheSecondRack) {
  sim.SetRacks(2, 1001, 1002);
  AmplSim::SetMuxInput2(15);
  for (int32_t rack = 0; rack < 2; ++rack) {
    AmplSim::StoreVersion(rack, 0, rack == 0 ? "4711AAS" : "4712BBS");
    Q9Scale::LoadDefaults();
    Strings::Assign(Q9Scale::Scale.CalibrationDate, "05-Mar-2024");
    uint8_t* m = AmplSim::EepromMemory(rack, 0);
    Q9EEPROM::BuildScaleRecord(m + 4 * 256);
    Q9EEPROM::BuildCFastRecord(m + 20 * 256);
  }
  Q9Scale::LoadDefaults();
  Setup::Settings.ActiveAmpl = 3;  // model 10
  Setup::Settings.AmplVersion = 'S';
  Amplifier::ActiveAmplToAmplKind();
  EXPECT_TRUE(AmplInit::InitializeHardware(true, true));
  EXPECT_EQ(Q9Base::Q9Boards, 2);
  EXPECT_EQ(Q9Base::SecondRackBoards, 1);
  EXPECT_STREQ(Q9Base::SerialNumber2, "4712BB");
  EXPECT_EQ(Setup::Settings.AmplBoards, 2);
}

}  // namespace

#include "ui/windows/FileSelect.h"

namespace {

// A board behind a probe selector whose second position has no scale file
// yet: the start-up asks the user for that position's file, and the
// chooser must list it (the position follows the extension).
TEST_F(QorStartupTest, TheChooserForASelectorPositionsScaleFileListsIt) {
  EXPECT_STREQ(Q9ScaleFiles::ScaleSearch, "SC*.QO?");  // after the module start, no selector yet
  EXPECT_STREQ(Q9ScaleFiles::CFastSearch, "CF*.QO?");
  char folder[256] = {};
  IOFiles::GetDirectory(folder);
  const std::string dir(folder);
  // Position 1 has its files; position 2 has none.
  Q9Scale::LoadDefaults();
  Strings::Assign(Q9Base::SerialNumber, "4711AA");
  const uint8_t* image = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(Q9Scale::Scale, image, length));
  std::ofstream(dir + "/SCALE-4711AA.QOR", std::ios::binary).write(reinterpret_cast<const char*>(image), length);
  auto table = std::make_unique<Q9Types::Q9CFastTable>();
  ASSERT_TRUE(Q9ScaleFiles::CFastToFile(*table, image, length));
  std::ofstream(dir + "/CFAST-4711AA.QOR", std::ios::binary).write(reinterpret_cast<const char*>(image), length);
  WriteVersion("4711AAQ");
  AmplSim::SetSelectorId(0, 0, "SIM001A01x02");
  Q9Base::MaxSelectors = 2;
  Strings::Clear(FileSelect::gOpenCallbackData.prompt);
  Strings::Clear(FileSelect::gOpenCallbackData.filter);
  Alert::QueueAnswers({2});  // "Continue" without that position's calibration
  Qor9Init::InitializeAndCheckForLife(Q9Types::kModel10Plus, false, true, true, false, skip, exitProgram);
  AmplSim::SetSelectorId(0, 0, nullptr);
  std::remove((dir + "/SCALE-4711AA.QOR").c_str());
  std::remove((dir + "/CFAST-4711AA.QOR").c_str());
  EXPECT_FALSE(skip);
  EXPECT_EQ(Q9Base::MaxSelectors, 2);
  EXPECT_STREQ(FileSelect::gOpenCallbackData.prompt, "Find \"SCALE-4711AA.QOR_2\" to load:");
  EXPECT_STREQ(FileSelect::gOpenCallbackData.filter, "SC*.QO*");
  EXPECT_TRUE(FileSelect::Matches("SCALE-4711AA.QOR_2", FileSelect::gOpenCallbackData.filter));
  EXPECT_STREQ(Q9ScaleFiles::CFastSearch, "CF*.QO*");
  EXPECT_TRUE(FileSelect::Matches("CFAST-4711AA.QOR_2", Q9ScaleFiles::CFastSearch));
  // The next module start forgets the selector's patterns.
  Q9Init::InitAllModules();
  EXPECT_STREQ(Q9ScaleFiles::ScaleSearch, "SC*.QO?");
  EXPECT_STREQ(Q9ScaleFiles::CFastSearch, "CF*.QO?");
}

// A board behind a two-position probe selector whose calibration files lie
// in a folder so deep that the first position's scale file, SCALE-4711AA.QOR,
// takes every one of the 255 characters a file name holds. The second
// position's name, SCALE-4711AA.QOR_2, does not fit in that folder: cut to
// fit, it would be the first position's name, and the second probe would
// run on the first probe's calibration. Each position gets its own files or
// none: the second one's, which no name of the program reaches, is missing
// for the start ("Continue" taken), and that probe keeps the defaults.
TEST_F(QorStartupTest, EachSelectorPositionGetsItsOwnCalibrationFromADeepFolder) {
  char folder[256] = {};
  IOFiles::GetDirectory(folder);
  std::string base(folder);
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string deep = base;
  const std::string longest = "/SCALE-4711AA.QOR";
  ASSERT_LT(deep.size() + longest.size(), 250u);
  deep += "/d";
  while (deep.size() + longest.size() < 255) deep += deep.size() % 12 == 0 ? '/' : 'x';
  if (deep.back() == '/') deep.back() = 'x';
  ASSERT_EQ(deep.size() + longest.size(), 255u);
  std::filesystem::create_directories(deep);
  // Position 1's records and position 2's, each told apart by its values.
  Strings::Assign(Q9Base::SerialNumber, "4711AA");
  auto put = [&](const std::string& name, double cfastFactor, float entry) {
    Q9Scale::LoadDefaults();
    Q9Scale::Scale.CFastFactor = cfastFactor;
    const uint8_t* image = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(Q9Scale::Scale, image, length));
    std::ofstream(deep + "/SCALE-4711AA.QOR" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(image), length);
    auto table = std::make_unique<Q9Types::Q9CFastTable>();
    table->Entries[5] = entry;
    ASSERT_TRUE(Q9ScaleFiles::CFastToFile(*table, image, length));
    std::ofstream(deep + "/CFAST-4711AA.QOR" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(image), length);
  };
  put("", 161.5, 1.5f);
  put("_2", 162.5, 2.5f);
  Q9Scale::LoadDefaults();
  ASSERT_TRUE(IOFiles::SetDirectory(Strings::CStr::Of(deep)));
  WriteVersion("4711AAQ");
  AmplSim::SetSelectorId(0, 0, "SIM001A01x02");
  Q9Base::MaxSelectors = 2;
  Alert::ClearQuestions();
  Alert::QueueAnswers({2});  // "Continue"
  Qor9Init::InitializeAndCheckForLife(Q9Types::kModel10Plus, false, true, true, false, skip, exitProgram);
  AmplSim::SetSelectorId(0, 0, nullptr);
  EXPECT_TRUE(IOFiles::SetDirectory(folder));
  EXPECT_FALSE(skip);
  ASSERT_EQ(Alert::Questions().size(), 1u);
  EXPECT_EQ(Alert::Questions()[0].text, "No SCALE file loaded.");
  EXPECT_EQ(Alert::Questions()[0].buttons[1], "Continue");
  // The probes as the amplifier window's selector switches them.
  Q9Panel::SetSelector(2);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 170.667) << "the defaults, not the first position's calibration";
  EXPECT_EQ(Q9Auto::CFastTable.Entries[5], 0.0f);
  Q9Panel::SetSelector(1);
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 161.5) << "the first position's calibration";
  EXPECT_EQ(Q9Auto::CFastTable.Entries[5], 1.5f);
  std::filesystem::remove_all(base + "/d");
}

}  // namespace

#include "amplifier/q9core/Qor9Menus.h"

namespace {

// "Initialize <interface>" with a model-8 amplifier configured: the
// interface is started with the start-up's retry dialogue.
TEST_F(QorStartupTest, ReinitialisingTheInterfaceOfAModel8OffersTheRetryDialogue) {
  Q9Base::AmplKind = 1;
  Q9Base::ADBoard = 1;
  Q9Base::AllowSecondRack = false;
  AmplSim::SetBoardsPresent(0, 0);
  sim.SetOpenFailures(1);
  Alert::QueueAnswers({1, 3});  // Yes, then "Repeat"
  Qor9Menus::InitializeQor9();
  ASSERT_EQ(Alert::Questions().size(), 2u);
  EXPECT_EQ(Alert::Questions()[0].text.rfind("Are you sure you want to RE-INITIALIZE the ", 0), 0u);
  const Alert::Question& q = Alert::Questions()[1];
  // The interface's own error text.
  EXPECT_EQ(q.text, "Vrl-18[PCI-0] error: Board not responding. Please, check power and connections.");
  EXPECT_EQ(q.buttons[0], "");
  EXPECT_EQ(q.buttons[1], "\"Demo\" Mode");
  EXPECT_EQ(q.buttons[2], "Repeat");
  EXPECT_EQ(q.defaultAnswer, 3);
  EXPECT_NE(Vrl::Status(), 0);  // the repeat opened it
  EXPECT_EQ(Q9Base::AmplKind, 1);
}

// The same on a two-rack model 10 that answers in place of the model 8:
// the second rack is searched whatever the last start-up allowed.
TEST_F(QorStartupTest, ReinitialisingTheInterfaceSearchesTheSecondRack) {
  sim.SetRacks(2, 1001, 1002);
  AmplSim::SetMuxInput2(15);
  AmplSim::StoreVersion(0, 0, "4711AAS");
  AmplSim::StoreVersion(1, 0, "4712BBS");
  Q9Base::AmplKind = 1;
  Q9Base::ADBoard = 2;
  Q9Base::AllowSecondRack = false;
  Alert::QueueAnswers({1});  // Yes
  Qor9Menus::InitializeQor9();
  for (size_t i = 1; i < Alert::Questions().size(); ++i) ADD_FAILURE() << Alert::Questions()[i].text;
  EXPECT_STREQ(Q9Base::ExtEEPROMVersion1, "4711AA");
  EXPECT_STREQ(Q9Base::ExtEEPROMVersion2, "4712BB");
}

}  // namespace

#include "ui/windows/ModSound.h"

namespace {

// Joining or splitting Mdk 8+8 units ends the amplifier layer as the
// program's end does: the seal sound stops and the stored board states go.
TEST_F(QorStartupTest, JoiningAndSplittingUnitsEndTheSoundAndTheStoredStates) {
  static bool sounding = false;
  ModSound::Redirect([](double, double) { return sounding = true; }, [] { sounding = false; },
                     [] { return sounding; });
  for (void (*command)() : {&Qor9Menus::JoinUnits, &Qor9Menus::SplitUnits}) {
    ASSERT_TRUE(ModSound::Start(800, 1));
    const int32_t from = Q9Types::State.Board;
    Q9Select::ActivateBoard(1 - from, nullptr);  // the board's state goes into the store
    ASSERT_NE(Q9Select::GetStateAdr(from), nullptr);
    command();
    EXPECT_FALSE(ModSound::IsOn());
    EXPECT_EQ(Q9Select::GetStateAdr(from), nullptr);
  }
  ModSound::Reset();
}

}  // namespace

namespace {

// Without an interface the stored unit is emulated whole: a second rack
// brings the channels of both racks and the rack remapping, a configured
// probe selector is activated at position 1 with calibration from files,
// and the version marker names the serial number.
TEST_F(QorStartupTest, WithTheInterfaceClosedTheStoredRacksSelectorAndSerialAreEmulated) {
  Setup::SettingsRecord& c = Setup::Settings;
  c.ADBoard = 2;
  c.ActiveAmpl = c.OldAmpl = 3;
  c.Header.NeverStored = true;
  c.AmplVersion = 'S';
  c.AmplBoards = 2;
  c.AmplBoard2 = 1;
  Q9Base::ADBoard = 2;
  ASSERT_EQ(Vrl::Status(), 0);
  ASSERT_EQ(VrlBase::NumberAdcChannels, 8);
  QorInit::FinishInitialization();
  EXPECT_EQ(Q9Base::Q9Boards, 2);
  EXPECT_EQ(VrlBase::NumberAdcChannels, 16);
  EXPECT_EQ(VrlBase::NumberDacChannels, 8);
  EXPECT_TRUE(Q9Base::RemapRack2);
  EXPECT_TRUE(Q9Base::IsQor9N);
  EXPECT_FALSE(Q9Base::ScaleFromDisk);  // no selector configured

  // A stored configuration with four probe positions.
  c.ADBoard = 1;
  Q9Base::ADBoard = 1;
  c.Header.NeverStored = false;
  c.AmplBoards = 1;
  c.AmplBoard2 = 0;
  c.Probes = 4;
  Q9Types::State.Selector = 3;
  QorInit::FinishInitialization();
  EXPECT_EQ(Q9Base::MaxSelectors, 4);
  EXPECT_EQ(Q9Types::State.Selector, 1);
  EXPECT_TRUE(Q9Base::ScaleFromDisk);
  EXPECT_STREQ(Q9ScaleFiles::ScaleSearch, "SC*.QO*");
  EXPECT_EQ(c.Probes, 4);

  // The version marker of a Vrl16 names the emulated unit's serial number;
  // a forced letter of a board without one clears it.
  Q9Base::ADBoard = 0;
  Put("Q9Version.On", "123456D\n");
  Q9Init::FinishInitialization(true, 'D', 1, 0);
  EXPECT_STREQ(Q9Base::SerialNumber, "123456");
  EXPECT_STREQ(Q9Scale::Scale.CalibrationSerial, "123456");
  char name[64] = {};
  Q9Init::DefaultScaleName(name, false);
  EXPECT_STREQ(name, "SCALE-123456.QOR");
  Q9Init::FinishInitialization(true, 'A', 1, 0);
  EXPECT_EQ(Q9Base::BoardVersion, 'A');
  EXPECT_STREQ(Q9Base::SerialNumber, "");
  EXPECT_STREQ(Q9Scale::Scale.CalibrationSerial, "");
}

}  // namespace

namespace {

// A model 10 on the Vrl1600 whose board keeps its version in the small
// EEPROM, and whose first read of it comes back garbled ("4711A"): the
// version is read a second time, and the board starts with its letter.
int gSmallReads = 0;
bool gShortWaitSeen = false;
TEST_F(Q9StartupTest, AGarbledFirstVersionReadOnTheVrl1600IsReadAgain) {
  AmplSim::SetEepromKind(0, 0, 1);
  std::memcpy(AmplSim::SmallEepromMemory(0, 0), "4711A\0", 6);
  // The EEPROM's line gives the whole string from the second read on: the
  // content is put right once the first small-EEPROM string read (its 1 ms
  // select waits) is over and the next EEPROM access connects (0.05 s).
  gSmallReads = 0;
  gShortWaitSeen = false;
  KdrlBoards::SetWaitHandler([](double seconds) {
    if (seconds == 0.001 && Q9Types::State.EEPROMKind == 1) gShortWaitSeen = true;
    if (seconds == 0.05 && gShortWaitSeen && gSmallReads++ == 0)
      std::memcpy(AmplSim::SmallEepromMemory(0, 0), "4711AAS\0", 8);
    NoteAndAdvance(seconds);
  });
  Q9Base::TesterMode = true;
  Qor9Init::InitializeAndCheckForLife(Q9Types::kModel10, false, false, false, true, skip, exitProgram);
  Q9Base::TesterMode = false;
  for (const auto& q : Alert::Questions()) ADD_FAILURE() << q.text;
  EXPECT_FALSE(skip);
  EXPECT_EQ(Q9Base::BoardVersion, 'S');
  EXPECT_STREQ(Q9Base::SerialNumber, "4711AA");
  bool noted = false;
  for (const auto& l : NotebookCapture::Lines()) noted |= l.text == "Reading EEPROM with slow sampling ";
  EXPECT_TRUE(noted);
}

}  // namespace

#include <cstdlib>

namespace {

// The marker "QorQuadro.On" in the program's folder makes the start-up
// emulate a four-board unit (the amplifier monitor then fills the second
// array of readings), and says so in the Notebook; without it nothing is
// emulated.
TEST_F(Q9StartupTest, TheQuadroMarkerEmulatesAFourBoardUnit) {
  for (const bool marker : {false, true}) {
    SCOPED_TRACE(marker);
    if (marker) Put("QorQuadro.On", "");
    Q9Init::Shutdown();
    NotebookCapture::ClearLines();
    WriteVersion("4711AAQ");
    Alert::QueueAnswers({1});  // "Exit" should the board fail
    Qor9Init::InitializeAndCheckForLife(4, false, false, false, true, skip, exitProgram);
    EXPECT_EQ(Q9Base::EmulateQuadro, marker);
    bool announced = false;
    for (const auto& l : NotebookCapture::Lines())
      announced |= l.text == "TellTaleFile: \"QorQuadro.On\"" && l.alert;
    EXPECT_EQ(announced, marker);
  }
}

// The marker "QorProtocol.On" makes the board checks note in the Notebook
// what they found: the chip-select probe's voltage, the mux gain and the
// version read (or why it failed).
TEST_F(Q9StartupTest, TheProtocolMarkerNotesWhatTheChecksFound) {
  Put("QorProtocol.On", "\n");
  struct Case {
    bool erased;
    const char* versionLine;
  };
  const Case cases[] = {
      {false, "read:     \"4711AA\", \"Q\""},
      {true, "failed - FALSE \"\""},  // a blank small EEPROM gives no text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.versionLine);
    Q9Init::Shutdown();
    NotebookCapture::ClearLines();
    WriteVersion("4711AAQ");
    if (c.erased) {
      AmplSim::SetEepromKind(0, 0, 1);
      std::memset(AmplSim::SmallEepromMemory(0, 0), 0xFF, 128);
    }
    Alert::QueueAnswers({1});  // "Exit" should the board fail
    Qor9Init::InitializeAndCheckForLife(4, false, false, false, true, skip, exitProgram);
    bool chipSelect = false, muxGain = false, version = false;
    for (const auto& l : NotebookCapture::Lines()) {
      const std::string& t = l.text;
      if (t.rfind("CSEEPROM: ", 0) == 0 && t.back() == 'V') {
        // channel 1 of a board whose EEPROM has its chip select shows 5 V
        chipSelect |= std::fabs(std::strtod(t.c_str() + 10, nullptr) - 5.0) < 0.01;
      }
      if (t.rfind("MuxGain:  ", 0) == 0) muxGain |= std::fabs(std::strtod(t.c_str() + 10, nullptr) - 1.0) < 0.05;
      version |= t == c.versionLine;
    }
    EXPECT_TRUE(chipSelect);
    EXPECT_TRUE(muxGain);
    EXPECT_TRUE(version);
  }
}

}  // namespace

namespace {

// A time written in engineering notation ("1.0003 s", "150.00ms") in seconds.
double EngineeringSeconds(const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  const std::string rest(end);
  if (rest.size() != 2 || rest[1] != 's') return -1;
  switch (static_cast<unsigned char>(rest[0])) {
    case ' ': return v;
    case 'm': return v * 1e-3;
    case 0xB5: return v * 1e-6;
    case 'n': return v * 1e-9;
    case 'k': return v * 1e3;
    default: return -1;
  }
}

// The marker "VrlTest.On" makes the board checks write how long each step
// took, on the link's clock (here the simulated interface's).
TEST_F(Q9StartupTest, TheTimingMarkerWritesTheStepsTimes) {
  Put("VrlTest.On", "\n");
  WriteVersion("4711AAQ");
  WriteCalibration();
  KdrlBoards::SetClockHandler([] { return VrlSim::Get().Now(); });
  Qor9Init::InitializeAndCheckForLife(4, false, false, true, true, skip, exitProgram);
  KdrlBoards::SetClockHandler(nullptr);
  ASSERT_FALSE(skip);
  const char* labels[] = {"          init AD-board: ", "               mux gain: ", "          test clipping: ",
                          "             GetVersion: ", "          init hardware: ", "                  total: "};
  std::vector<double> times;
  bool header = false;
  for (const auto& l : NotebookCapture::Lines()) {
    if (l.text == "QOR-initialization timing:") {
      header = true;
      continue;
    }
    if (!header || times.size() >= 6) continue;
    const std::string label = labels[times.size()];
    if (l.text.rfind(label, 0) != 0) continue;
    times.push_back(EngineeringSeconds(l.text.substr(label.size())));
  }
  ASSERT_TRUE(header);
  ASSERT_EQ(times.size(), 6u);
  for (double t : times) EXPECT_GE(t, 0);
  // Each board's checks begin with 1 s of settling; the clipping test with
  // 0.1 s and its own 0.05 s; after the state 1 s and 0.1 s go by before the
  // walk ends, all inside the total.
  EXPECT_GE(times[1], 1.0);
  EXPECT_GE(times[2], 0.15);
  double steps = 0;
  for (int i = 0; i < 5; ++i) steps += times[i];
  EXPECT_GE(times[5], steps + 1.1 - 1e-3);
  EXPECT_LT(times[5], steps + 1.5);
}

}  // namespace

#include "ui/windows/Mouse.h"

namespace {

// The start-up's checks take seconds: the wait cursor shows at every wait of
// them, and the shape from before comes back at the end.
std::vector<int32_t> gStartupCursors;
TEST_F(Q9StartupTest, TheWaitCursorShowsWhileTheBoardsAreChecked) {
  WriteVersion("4711AAQ");
  WriteCalibration();
  Mouse::SetArrowCursor();
  gStartupCursors.clear();
  KdrlBoards::SetWaitHandler([](double seconds) {
    gStartupCursors.push_back(Mouse::GetCursorShape());
    NoteAndAdvance(seconds);
  });
  Qor9Init::InitializeAndCheckForLife(4, false, false, true, true, skip, exitProgram);
  ASSERT_FALSE(skip);
  ASSERT_GT(gStartupCursors.size(), 5u);
  for (size_t i = 0; i < gStartupCursors.size(); ++i) EXPECT_EQ(gStartupCursors[i], Mouse::kWait) << i;
  EXPECT_EQ(Mouse::GetCursorShape(), Mouse::kArrow);
}

}  // namespace

namespace {

// A board with the EEPROM chip select whose small version EEPROM reads all
// zeros answered with an empty version: it starts under the interface's
// default letter ('K' on the Vrl18). One whose reads give all ones (no
// EEPROM answers) cannot be read: the user is told so.
TEST_F(Q9StartupTest, ABlankVersionEEPROMStartsWithTheDefaultLetter) {
  struct Case {
    uint8_t fill;
    bool starts;
    uint8_t eepromKind;
  };
  for (const Case& c : {Case{0, true, 1}, Case{0xFF, false, 0}}) {
    SCOPED_TRACE(int(c.fill));
    Q9Init::Shutdown();
    Alert::ClearQuestions();
    WriteVersion("4711AAQ");
    AmplSim::SetEepromKind(0, 0, 1);
    std::memset(AmplSim::SmallEepromMemory(0, 0), c.fill, 128);
    exitProgram = false;
    // A started board without calibration asks "No SCALE file loaded.":
    // "Continue"; a board that cannot be read: "Exit".
    Alert::QueueAnswers({c.starts ? 2 : 1});
    Qor9Init::InitializeAndCheckForLife(4, false, false, true, true, skip, exitProgram);
    int cannotRead = 0;
    for (const auto& q : Alert::Questions()) {
      if (q.text == "Cannot read from QOR10_Plus! Please, check power and connections.") ++cannotRead;
    }
    EXPECT_EQ(cannotRead, c.starts ? 0 : 1);
    EXPECT_EQ(exitProgram, !c.starts);
    EXPECT_EQ(Q9Types::State.EEPROMKind, c.eepromKind);
    if (c.starts) {
      EXPECT_EQ(Q9Base::BoardVersion, 'K');
    }
    EXPECT_STREQ(Q9Base::SerialNumber, "");
  }
}

}  // namespace
