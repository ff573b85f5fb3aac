/*
 * Checks how calibration records, C-fast tables and version strings travel between the global
 * records and a simulated board's EEPROM. OpenBoard brings up the amplifier and selects one of
 * four boards; the tests then fill Q9Scale::Scale, write it, inspect the raw bytes through
 * AmplSim::EepromMemory, and read the record back. Writer and reader share that one global Scale,
 * so the defaults are loaded in between to prove that the values came from the board. Both record
 * types open with 32 bytes of header: an identification text, a byte sum at offset 16 and a mark
 * at offset 20.
 */
#include "amplifier/q9core/Q9EEPROM.h"
#include "tests/ui/windows/NotebookCapture.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "amplifier/q9core/KdrlEEPROM.h"
#include "amplifier/q9core/Q9Auto.h"
#include "amplifier/q9core/Q9Init.h"
#include "amplifier/q9core/Q9Scale.h"
#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

class Q9EEPROMTest : public Q9Fixture {
 protected:
  // Board and EEPROMKind are set last, after the initializers, so that they hold when the test
  // body starts. Board decides which pages a record takes and must lie in 0 to 3 for the four
  // boards set here. EEPROMKind 2, the large EEPROM, is set by hand because no version read has
  // detected it yet.
  void OpenBoard(int board) {
    OpenAmplifier(VrlBase::kVrl18);
    Q9EEPROM::ModuleInit();
    KdrlEEPROM::InitModule();
    Q9Scale::LoadDefaults();
    Q9Base::Q9Boards = Q9Base::FirstRackBoards = 4;
    Q9Types::State.Board = static_cast<uint8_t>(board);
    Q9Types::State.EEPROMKind = 2;
  }
  char text[256] = {};
};

TEST_F(Q9EEPROMTest, RecordPagesPerBoard) {
  Q9Base::Q9Boards = Q9Base::FirstRackBoards = 4;
  Q9Types::State.Board = 2;
  // Page numbers count units of 256 bytes. Board 1 has its scale record at page 60 and board 2 at
  // 116, so boards lie 56 pages apart. The page for true follows 16 pages later, which is exactly
  // the 4096 bytes of a scale record.
  EXPECT_EQ(Q9EEPROM::GetPage(false), 116);
  EXPECT_EQ(Q9EEPROM::GetPage(true), 132);
  Q9Types::State.VrefX2 = true;
  EXPECT_EQ(Q9EEPROM::GetPage(false), 260);

  Q9Types::State.EEPROMKind = 2;
  EXPECT_TRUE(Q9EEPROM::IsWriteTarget());
  Q9Base::ScaleFromDisk = true;
  // A calibration taken from disk blocks reading the board's record but not writing it, while a
  // selector position or EEPROM kind 1 rules out writing too.
  EXPECT_TRUE(Q9EEPROM::IsWriteTarget());
  EXPECT_FALSE(Q9EEPROM::IsReadTarget());
  Q9Types::State.Selector = 1;
  EXPECT_FALSE(Q9EEPROM::IsWriteTarget());
  Q9Types::State.Selector = 0;
  Q9Types::State.EEPROMKind = 1;
  EXPECT_FALSE(Q9EEPROM::IsWriteTarget());
}

TEST_F(Q9EEPROMTest, ErasedEEPROMHoldsNoRecords) {
  OpenBoard(0);
  EXPECT_FALSE(Q9EEPROM::ReadScale(text));
  EXPECT_STREQ(text, "Reading Scale from EEPROM failed: is empty");
  EXPECT_FALSE(Q9EEPROM::ReadCFast(text));
  EXPECT_STREQ(text, "Reading CFast table from EEPROM failed: not a CFast record.");
}

TEST_F(Q9EEPROMTest, ScaleRecordRoundTripsThroughTheBoardsEEPROM) {
  OpenBoard(2);
  Q9Scale::Scale.CFastFactor = 171.25;
  Q9Scale::Scale.RsTable.Switches[1] = 5;
  Strings::Assign(Q9Scale::Scale.CalibrationDate, "05-Mar-2024");
  Strings::Assign(Q9Scale::Scale.ScaleId, "Board 3");
  ASSERT_TRUE(Q9EEPROM::WriteScale(text)) << text;
  const uint8_t* memory = AmplSim::EepromMemory(0, 2);
  EXPECT_EQ(0, std::memcmp(memory + 116 * 256, "QorScaleID", 10));
  // the sum over the record with its sum field counted as zero
  std::vector<uint8_t> record(memory + 116 * 256, memory + 116 * 256 + 4096);
  uint32_t stored;
  // The stored sum is copied out before its field is zeroed, because the writer summed the record
  // with that field still empty.
  std::memcpy(&stored, record.data() + 16, 4);
  std::memset(record.data() + 16, 0, 4);
  uint32_t sum = 0;
  for (uint8_t b : record) sum += b;
  EXPECT_EQ(stored, sum);
  EXPECT_EQ(record[20], 1);  // written least significant byte first here

  Q9Scale::LoadDefaults();
  ASSERT_TRUE(Q9EEPROM::ReadScale(text)) << text;
  EXPECT_DOUBLE_EQ(Q9Scale::Scale.CFastFactor, 171.25);
  EXPECT_EQ(Q9Scale::Scale.RsTable.Switches[1], 5);
  EXPECT_STREQ(Q9Scale::Scale.CalibrationDate, "05-Mar-2024");
  EXPECT_STREQ(Q9Scale::Scale.ScaleId, "Board 3");
  EXPECT_TRUE(Q9Init::ScaleFileLoaded);

  // a damaged byte fails the sum
  AmplSim::EepromMemory(0, 2)[116 * 256 + 100] ^= 1;
  // The flipped bit changes the byte sum by one and leaves the identification intact, so the
  // refusal can come from the sum alone.
  EXPECT_FALSE(Q9EEPROM::ReadScale(text));
  EXPECT_STREQ(text, "Reading Scale from EEPROM failed: CRC error");
}

// A calibration date and an identification of sixteen characters fill
// their fields without a 0 byte (another writer's record, a date with the
// time): the board's record reads them whole, and writing the record back
// (as a save of the calibration does) leaves the board's bytes as they were.
TEST_F(Q9EEPROMTest, FullWidthDateAndIdentificationAreReadAndWrittenBackWhole) {
  OpenBoard(1);
  std::memcpy(Q9Scale::Scale.CalibrationDate, "17-Dec-2026 0530", 16);
  std::memcpy(Q9Scale::Scale.ScaleId, "Board2-Probe4-Q9", 16);
  ASSERT_TRUE(Q9EEPROM::WriteScale(text)) << text;
  const uint8_t* memory = AmplSim::EepromMemory(0, 1) + 60 * 256;
  // The pointer looks into the live EEPROM, so the first write is copied here; otherwise the last
  // comparison would hold the second write against itself.
  const std::vector<uint8_t> written(memory, memory + 4096);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory) + 32 + 1398, 16), "17-Dec-2026 0530");

  Q9Scale::LoadDefaults();
  ASSERT_TRUE(Q9EEPROM::ReadScale(text)) << text;
  EXPECT_EQ(std::string(Q9Scale::Scale.CalibrationDate, 16), "17-Dec-2026 0530");
  EXPECT_EQ(std::string(Q9Scale::Scale.ScaleId, 16), "Board2-Probe4-Q9");
  ASSERT_TRUE(Q9EEPROM::WriteScale(text)) << text;
  EXPECT_EQ(std::vector<uint8_t>(memory, memory + 4096), written);
}

TEST_F(Q9EEPROMTest, UndatedRecordsAreStampedAndAFailedWriteBackIsOnlyNoted) {
  OpenBoard(0);
  Strings::Assign(Q9Scale::Scale.CalibrationDate, "1.1.2000");
  ASSERT_TRUE(Q9EEPROM::WriteScale(text)) << text;
  // Protection starts after the first write, so the board keeps the old date and it is the
  // write-back inside ReadScale that fails. The read still succeeds with an empty text, and the
  // failure shows up as a notebook line.
  AmplSim::SetEepromWriteProtect(0, 0, true);
  NotebookCapture::ClearLines();
  ASSERT_TRUE(Q9EEPROM::ReadScale(text)) << text;
  EXPECT_STREQ(text, "");
  std::string date = Q9Scale::Scale.CalibrationDate;
  // The stamp has the eleven-character form of 05-Mar-2024, with its first dash at index 2.
  ASSERT_EQ(date.size(), 11u);
  EXPECT_EQ(date[2], '-');
  bool noted = false;
  for (const auto& line : NotebookCapture::Lines()) noted |= line.text == "Content read back is NOT equal to the written one.";
  EXPECT_TRUE(noted);
  // with the protection off the stamped record is written back
  AmplSim::SetEepromWriteProtect(0, 0, false);
  Strings::Assign(Q9Scale::Scale.CalibrationDate, "");
  ASSERT_TRUE(Q9EEPROM::WriteScale(text));
  // This read stamps the empty date and writes it back; the next one, after the defaults, has to
  // find the stamp on the board.
  ASSERT_TRUE(Q9EEPROM::ReadScale(text));
  Q9Scale::LoadDefaults();
  ASSERT_TRUE(Q9EEPROM::ReadScale(text));
  EXPECT_EQ(std::string(Q9Scale::Scale.CalibrationDate), date);
}

TEST_F(Q9EEPROMTest, CFastRecordsOfTheOtherByteOrderDecode) {
  Q9EEPROM::ModuleInit();
  // a record as a big-endian writer leaves it, built here byte by byte
  std::vector<uint8_t> r(Q9EEPROM::kCFastRecordBytes, 0);
  std::memcpy(r.data(), "QorCFastID", 10);
  r[20] = 0;
  // Stores the highest byte first whatever the host's order: 1.5f has the bits 0x3FC00000 and
  // becomes 3F C0 00 00.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  float values[3] = {1.5f, -2.25f, 1e-12f};
  for (int i = 0; i < 3; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    put(32 + 4 * i, bits);
  }
  // The sum is taken while bytes 16 to 19 are still zero, and only then stored there.
  uint32_t sum = 0;
  for (uint8_t b : r) sum += b;
  put(16, sum);
  ASSERT_TRUE(Q9EEPROM::DecodeCFastRecord(r.data(), text)) << text;
  EXPECT_EQ(Q9Auto::CFastTable.Entries[0], 1.5f);
  EXPECT_EQ(Q9Auto::CFastTable.Entries[1], -2.25f);
  EXPECT_EQ(Q9Auto::CFastTable.Entries[2], 1e-12f);
  EXPECT_EQ(Q9Auto::CFastTable.Entries[3], 0.0f);
  // an empty C-fast record carries 173
  r[20] = 173;
  // The sum was not renewed for the new mark, so the answer "is empty" also shows that the mark is
  // looked at before the sum.
  EXPECT_FALSE(Q9EEPROM::DecodeCFastRecord(r.data(), text));
  EXPECT_STREQ(text, "Reading CFast table from EEPROM failed: is empty");
}

TEST_F(Q9EEPROMTest, VersionFromTheLargeOrTheSmallEEPROM) {
  OpenBoard(0);
  uint8_t* page = AmplSim::EepromMemory(0, 0);
  std::memset(page, 0, 256);
  std::memcpy(page, "EEPROM_Qor", 10);
  std::memcpy(page + 16, "T-12345678", 10);
  char version[16];
  ASSERT_TRUE(Q9EEPROM::ReadVersion(version));
  // Ten characters are stored but nine come back, the limit of a version text.
  EXPECT_STREQ(version, "T-1234567");
  EXPECT_EQ(Q9Types::State.EEPROMKind, 2);

  AmplSim::SetEepromKind(0, 0, 1);
  std::memcpy(AmplSim::SmallEepromMemory(0, 0), "R-01\0", 5);
  ASSERT_TRUE(Q9EEPROM::ReadVersion(version));
  EXPECT_STREQ(version, "R-01");
  EXPECT_EQ(Q9Types::State.EEPROMKind, 1);

  std::memset(AmplSim::SmallEepromMemory(0, 0), 0xFF, 128);
  // With neither identification nor version to be found, the kind detected before is reset to 0 as
  // well.
  EXPECT_FALSE(Q9EEPROM::ReadVersion(version));
  EXPECT_EQ(Q9Types::State.EEPROMKind, 0);
}

}  // namespace
