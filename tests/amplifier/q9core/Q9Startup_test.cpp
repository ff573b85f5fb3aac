#include <cstring>
#include <string>

#include "amplifier/q9core/KdrlEEPROM.h"
#include "tests/ui/windows/NotebookCapture.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Qor9Init.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

// Start-up of a model 10 Plus on the simulated Vrl18 with one board whose
// EEPROM holds its version and a calibration the test writes there.
class Q9StartupTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    Qor9Init::ModuleInit();
    Q9Select::ModuleInit();
    Q9Init::InitAllModules();
    Q9Select::Shutdown();
    sim.SetVirtualClock(1, 1e-3);
    AmplSim::SetMuxInput(7);  // the Vrl18's mux ADC of a model 10 Plus
    Alert::ClearQuestions();
    Alert::ClearMessages();
    NotebookCapture::ClearLines();
  }
  void TearDown() override {
    Q9Init::Shutdown();
    Q9Select::Shutdown();
    Q9Fixture::TearDown();
  }
  void WriteVersion(const char* version) {
    uint8_t* m = AmplSim::EepromMemory(0, 0);
    std::memset(m, 0, 256);
    std::memcpy(m, "EEPROM_Qor", 10);
    std::memcpy(m + 16, version, std::strlen(version));
  }
  // The board's calibration records, built as the program writes them.
  void WriteCalibration() {
    Q9Scale::LoadDefaults();
    Q9Scale::Scale.CFastFactor = 160.5;
    Strings::Assign(Q9Scale::Scale.CalibrationDate, "05-Mar-2024");
    Q9Auto::CFastTable.Entries[2] = 4.25f;
    uint8_t* m = AmplSim::EepromMemory(0, 0);
    Q9EEPROM::BuildScaleRecord(m + 4 * 256);
    Q9EEPROM::BuildCFastRecord(m + 20 * 256);
    Q9Scale::LoadDefaults();
    Q9Auto::CFastTable = Q9Types::Q9CFastTable{};
  }
  bool skip = false, exitProgram = false;
};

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

}  // namespace

namespace {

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
