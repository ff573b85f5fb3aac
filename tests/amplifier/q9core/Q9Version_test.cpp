#include <cstdio>
#include <cstring>
#include <string>

#include "amplifier/q9core/KdrlEEPROM.h"
#include "amplifier/q9core/Q9EEPROM.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Select.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

class Q9VersionTest : public Q9Fixture {
 protected:
  void SetUp() override {
    Q9Fixture::SetUp();
    Q9Init::ModuleInit();
    KdrlEEPROM::ModuleInit();
    Q9Scale::LoadDefaults();
  }
};

TEST_F(Q9VersionTest, LettersWordsAndInterfaces) {
  EXPECT_FALSE(Q9Init::KnownVersion(','));
  EXPECT_FALSE(Q9Init::KnownVersion(' '));
  EXPECT_FALSE(Q9Init::KnownVersion('V'));
  EXPECT_TRUE(Q9Init::KnownVersion('Y'));
  uint16_t word = 7;
  EXPECT_TRUE(Q9Init::BoardVersionToHardwareVersion('T', word));
  EXPECT_EQ(word, 32766);
  Q9Base::IsQor9N = true;
  EXPECT_TRUE(Q9Init::BoardVersionToHardwareVersion('D', word));
  EXPECT_EQ(word, 62 | 64);
  Q9Base::IsQor9N = false;
  EXPECT_FALSE(Q9Init::BoardVersionToHardwareVersion('V', word));
  EXPECT_EQ(Q9Error::Error, 14);
  EXPECT_EQ(word, 62 | 64);  // unchanged

  Q9Base::ADBoard = 0;
  char letter = 'T';
  Alert::ClearMessages();
  EXPECT_TRUE(Q9Init::ValidVersionForAdBoard(letter));
  EXPECT_EQ(letter, 'D');
  ASSERT_FALSE(Alert::Messages().empty());
  EXPECT_NE(Alert::Messages().back().find("Incorrect Version \"T\" for the Vrl-16."), std::string::npos);
  EXPECT_EQ(Q9Init::ADBoardToVersion(3), 'T');
  EXPECT_EQ(Q9Init::ADBoardToVersion(9), 'C');
}

TEST_F(Q9VersionTest, MarkerFileStrings) {
  struct Case {
    const char* line;
    bool ok;
    uint8_t error;
    char letter;
    int boards;
  };
  const Case cases[] = {
      {"123456D2x", true, 0, 'D', 2}, {"123456R5", false, 8, 0, 0}, {"12345D", false, 7, 0, 0},
      {"123456V", false, 14, 0, 0},   {"123456B", true, 0, 'B', 1},
  };
  Q9Base::ADBoard = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Put("Q9Version.On", std::string(c.line) + "\n");
    Q9Base::FirstRackBoards = Q9Base::Q9Boards = 1;
    Q9Error::Error = 0;
    char serial[16];
    char letter = 0;
    bool answered = true;
    EXPECT_EQ(Q9Init::ReadFromEEPROM(serial, letter, answered), c.ok);
    EXPECT_EQ(Q9Error::Error, c.error);
    if (!c.ok) continue;
    EXPECT_EQ(letter, c.letter);
    EXPECT_EQ(Q9Base::Q9Boards, c.boards);
    EXPECT_STREQ(serial, "123456");
    EXPECT_EQ(answered, c.letter >= 'C');  // a marker-file letter before 'C' counts as not read
  }
  EXPECT_FALSE(Q9Base::EmulateQor9N);
  Put("Q9Version.On", "123456D2x\n");
  char text[16];
  ASSERT_TRUE(Q9Init::ReadFileVersion(text));
  EXPECT_TRUE(Q9Base::EmulateQor9N);
  EXPECT_STREQ(text, "123456D2");
}

TEST_F(Q9VersionTest, TheVersionComesFromTheBoardsEEPROM) {
  AmplSim::SetMuxInput(7);
  Q9AD::SetQorType(4, 0);  // model 10 Plus on the Vrl18
  OpenAmplifier(VrlBase::kVrl18);
  Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
  ASSERT_EQ(Q9Types::State.MuxAdc, 7);
  uint8_t* page = AmplSim::EepromMemory(0, 0);
  std::memset(page, 0, 256);
  std::memcpy(page, "EEPROM_Qor", 10);
  std::memcpy(page + 16, "4711AAQ", 7);
  ASSERT_TRUE(Q9Init::GetVersion()) << int(Q9Error::Error);
  EXPECT_EQ(Q9Base::BoardVersion, 'Q');
  EXPECT_STREQ(Q9Base::SerialNumber, "4711AA");
  EXPECT_EQ(Q9Base::HardwareVersion, 16382);
  EXPECT_STREQ(Q9Scale::Scale.CalibrationSerial, "4711AA");
  EXPECT_TRUE(Q9Base::UseSelectProc);

  // a caller that only asks gets the same letter and word, the board's letter in force stays
  Q9Base::BoardVersion = 'D';
  uint16_t word = 1;
  EXPECT_EQ(Q9Init::MeasuredBoardVersion(word), 'Q');
  EXPECT_EQ(word, 16382);
  EXPECT_EQ(Q9Base::BoardVersion, 'D');
  Q9Base::BoardVersion = 'Q';

  // a board without the EEPROM chip select gets the interface's default letter and no serial number
  AmplSim::SetChipSelect(0, 0, false);
  EXPECT_FALSE(Q9Init::GetVersion());
  EXPECT_EQ(Q9Base::BoardVersion, 'K');
  EXPECT_EQ(Q9Error::Error, 11);
}

// An old board on the Vrl16 has no EEPROM: its letter is measured. Its
// probe offset DAC answers on mux channel 7 ('A'), or, without that answer,
// a stimulus that does not come back inverted on channel 9 and a good mux
// gain make it a 'B'.
int gOffsetAnswers = 0;
bool OldBoardMux(int32_t, int32_t, const uint16_t* registers, double, double& volts) {
  if ((registers[41] & 0xF) != 7) return false;  // the other channels read the loop-back
  volts = gOffsetAnswers != 0 ? (registers[17] >= 2048 ? 1.0 : -1.0) : 0.0;
  return true;
}

TEST_F(Q9VersionTest, ABoardWithoutEEPROMOnTheVrl16IsMeasured) {
  struct Case {
    int offsetAnswers;
    char letter;
    uint16_t word;
  };
  const Case cases[] = {{1, 'A', 48}, {0, 'B', 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    gOffsetAnswers = c.offsetAnswers;
    AmplSim::SetMuxInput(7);
    AmplSim::SetChipSelect(0, 0, false);
    AmplSim::SetMuxModel(&OldBoardMux);
    Q9AD::SetQorType(2, 0);  // model 9 on the Vrl16
    OpenAmplifier(VrlBase::kVrl16);
    Q9Panel::GetDefaultState(0, 1, 0, false, false, false);
    EXPECT_TRUE(Q9Init::GetVersion()) << int(Q9Error::Error);
    EXPECT_EQ(Q9Base::BoardVersion, c.letter);
    EXPECT_EQ(Q9Base::HardwareVersion, c.word);
    EXPECT_EQ(Q9Error::Error, 0);
    Q9Base::BoardVersion = 'D';
    uint16_t word = 0;
    EXPECT_EQ(Q9Init::MeasuredBoardVersion(word), c.letter);
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(Q9Base::BoardVersion, 'D');
    AmplSim::SetMuxModel(nullptr);
    CloseBoard();
  }
}

// The simulated rig's model-9 board: no EEPROM on its lines, on the Vrl16,
// the settings naming it a 'D'. The start-up's answer test takes it only
// without the EEPROM's chip-select reference (a letter before 'E' has
// none); the same board with an EEPROM is refused ("no mux-gain"). Its
// letter is then measured: 'B' (no probe-offset answer on channel 7, the
// stimulus not inverted on channel 9, a mux gain of 1). A version read finds
// nothing on the line (the clipping flag never set: an empty text), so the
// calibration is not read from an EEPROM. The user's bit 10 on the shared
// port is low again after the board's words.
TEST_F(Q9VersionTest, TheModel9BoardWithoutEEPROMIsTakenAndMeasuredOnTheVrl16) {
  struct Case {
    int32_t eepromKind;
    bool responding;
  };
  const Case cases[] = {{0, true}, {2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eepromKind);
    AmplSim::Reset();
    AmplSim::SetMuxInput(7);
    AmplSim::SetEepromKind(0, 0, c.eepromKind);
    Q9AD::SetQorType(2, 0);  // model 9 on the Vrl16
    OpenAmplifier(VrlBase::kVrl16);
    Q9Panel::GetDefaultState(0, 1, 0, false, false, false);
    VrlBase::DigitalOutState = 0x0400;  // a user's bit on the shared port
    Q9Base::BoardVersion = 'D';
    Q9Error::Error = 0;
    EXPECT_EQ(Q9Init::MuxGainResponding(), c.responding);
    if (!c.responding) {
      EXPECT_EQ(Q9Error::Error, 5);
      CloseBoard();
      continue;
    }
    EXPECT_TRUE(Q9Init::GetVersion()) << int(Q9Error::Error);
    EXPECT_EQ(Q9Base::BoardVersion, 'B');
    EXPECT_EQ(Q9Base::HardwareVersion, 50);
    char text[16] = "x";
    Q9EEPROM::ReadVersion(text);
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(Q9EEPROM::IsReadTarget());
    Play();
    EXPECT_EQ(AmplSim::LastDigitalWord(AmplSim::kVrl16, 8) & 0x0400, 0);
    CloseBoard();
  }
}

}  // namespace

namespace {

TEST_F(Q9VersionTest, ShutdownBringsEveryBoardBackToVoltageClampLastFirst) {
  Q9Select::ModuleInit();
  Q9Select::Shutdown();
  Q9Base::Q9Boards = Q9Base::FirstRackBoards = 2;
  OpenAmplifier(VrlBase::kVrl18);
  Q9Panel::GetDefaultState(0, 2, 0, false, false, false);
  Q9Panel::SetQ9Board(1);
  Q9Panel::SetMode(Q9Types::kCurrentClamp);
  Q9Panel::SetQ9Board(0);
  Q9Panel::SetMode(Q9Types::kCurrentClamp);
  Play();
  ASSERT_TRUE(AmplSim::PanelOf(0, 0).currentClamp);
  ASSERT_TRUE(AmplSim::PanelOf(0, 1).currentClamp);
  Q9Base::Initialized = true;
  AmplSim::ClearLogs();
  Q9Init::Shutdown();
  EXPECT_FALSE(AmplSim::PanelOf(0, 0).currentClamp);
  EXPECT_FALSE(AmplSim::PanelOf(0, 1).currentClamp);
  ASSERT_FALSE(AmplSim::Commands().empty());
  EXPECT_EQ(AmplSim::Commands().front().board, 1);  // the last board first
  EXPECT_EQ(Vrl::Status(), 0);
  Q9Select::Shutdown();
}

}  // namespace

namespace {

// The interface start other modules may call: the board's identity texts
// go, and the Crn14 timing board is looked for again only when asked.
TEST_F(Q9VersionTest, TheInterfaceStartLooksForTheTimingBoardOnlyWhenAsked) {
  sim.SetVirtualClock(1, 1e-3);
  Q9AD::SetQorType(4, 0);  // model 10 Plus on the Vrl18
  Q9Base::SecondRackBoards = 0;
  Strings::Assign(Q9Base::SerialNumber, "4711AA");
  Strings::Assign(Q9Base::ExtEEPROMVersion1, "EXT1");
  Q9Error::Error = 7;
  Put("Crn14.On", "\n");  // the timing board is there
  ASSERT_TRUE(Q9Init::InitInterface(4, 0));
  EXPECT_TRUE(Q9Base::Crn14Active);
  EXPECT_EQ(Q9Error::Error, 0);
  EXPECT_STREQ(Q9Base::SerialNumber, "");
  EXPECT_STREQ(Q9Base::ExtEEPROMVersion1, "");

  std::remove(P("Crn14.On").c_str());  // and now it is gone
  ASSERT_TRUE(Q9Init::DoInitInterface(4, 0, false));
  EXPECT_TRUE(Q9Base::Crn14Active) << "without re-initialising, the earlier finding stays";
  ASSERT_TRUE(Q9Init::InitInterface(4, 0));
  EXPECT_FALSE(Q9Base::Crn14Active);
  CloseBoard();
}

}  // namespace
