#include "amplifier/q9core/KdrlEEPROM.h"

#include <cstring>
#include <string>
#include <vector>

#include "tests/amplifier/q9core/Q9TestSupport.h"

namespace {

void Select(bool on) { Q9Set::EEPROMSelect(on); }

class KdrlEEPROMTest : public Q9Fixture, public ::testing::WithParamInterface<VrlBase::BoardType> {
 protected:
  void OpenBoard(VrlBase::BoardType kind) {
    OpenAmplifier(kind);
    KdrlEEPROM::ModuleInit();
    KdrlEEPROM::InitModule();
    Q9Types::State.EEPROMKind = 2;  // the large EEPROM: select active low
    Q9Set::EEPROMSelect(false);
    Play();
  }
  bool Write(int32_t page, const std::vector<uint8_t>& data) {
    return KdrlEEPROM::WritePagesToEEPROM(page, data.data(), static_cast<int32_t>(data.size()), &Select, 0, 17, 9,
                                          text);
  }
  bool Read(int32_t page, std::vector<uint8_t>& data) {
    return KdrlEEPROM::ReadPagesFromEEPROM(page, data.data(), static_cast<int32_t>(data.size()), &Select, 0, 17, 9,
                                           text);
  }
  char text[128] = {};
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 8));
  return v;
}

TEST_F(KdrlEEPROMTest, PagesAreWrittenAndReadBitExactlyThroughTheLines) {
  OpenBoard(VrlBase::kVrl18);
  std::vector<uint8_t> data = Pattern(512, 3);
  ASSERT_TRUE(Write(2, data)) << text << " error " << int(KdrlEEPROM::Error);
  const uint8_t* memory = AmplSim::EepromMemory(0, 0);
  EXPECT_EQ(0, std::memcmp(memory + 512, data.data(), 512));
  EXPECT_EQ(memory[511], 0xFF);  // the pages around stay erased
  EXPECT_EQ(memory[1024], 0xFF);
  EXPECT_EQ(AmplSim::EepromWrites(0, 0), 2);

  std::vector<uint8_t> back(512, 0xAA);
  ASSERT_TRUE(Read(2, back)) << text;
  EXPECT_EQ(back, data);
  EXPECT_EQ(text[0], 0);
  // the words of another board never reach this board's EEPROM
  EXPECT_EQ(AmplSim::EepromWrites(0, 1), 0);
}

TEST_F(KdrlEEPROMTest, PageArgumentsAndAClosedInterfaceAreRefused) {
  KdrlEEPROM::ModuleInit();
  KdrlEEPROM::InitModule();
  uint8_t page[256] = {};
  EXPECT_FALSE(KdrlEEPROM::WritePageToEEPROM(0x0110, page, 256, &Select, 0, 17, 9));
  EXPECT_EQ(KdrlEEPROM::Error, 7);
  EXPECT_FALSE(KdrlEEPROM::ReadPageFromEEPROM(0x0100, page, 257, &Select, 0, 17, 9));
  EXPECT_EQ(KdrlEEPROM::Error, 8);

  std::vector<uint8_t> data(256, 1);
  EXPECT_FALSE(Write(0, data));
  EXPECT_EQ(KdrlEEPROM::Error, 3);
  EXPECT_STREQ(text, "Writing to EEPROM.failed, error: 3");
  EXPECT_FALSE(Read(0, data));
  EXPECT_STREQ(text, "Reading from EEPROM failed, error: 3");
}

TEST_F(KdrlEEPROMTest, ProtectedOrMissingEEPROMsFailTheVerification) {
  OpenBoard(VrlBase::kVrl18);
  AmplSim::SetEepromWriteProtect(0, 0, true);
  std::vector<uint8_t> data = Pattern(256, 9);
  EXPECT_FALSE(Write(0, data));
  EXPECT_EQ(KdrlEEPROM::Error, 5);
  EXPECT_STREQ(text, "Content read back is NOT equal to the written one.");

  AmplSim::SetEepromPresent(0, 0, false);
  std::vector<uint8_t> back(256, 0x55);
  EXPECT_TRUE(Read(0, back));  // nobody answers: the lines read low
  EXPECT_EQ(back, std::vector<uint8_t>(256, 0));
}

TEST_F(KdrlEEPROMTest, LineStatesOfOneByteAndThePageFrames) {
  OpenBoard(VrlBase::kVrl18);
  uint8_t page[256];
  std::memset(page, 0x5A, sizeof page);
  ASSERT_TRUE(KdrlEEPROM::WritePageToEEPROM(0, page, 256, &Select, 0, 17, 9));
  // the last frame played was the write disable: 36 samples
  EXPECT_EQ(KdrlEEPROM::CacheIndex, 36);
  ASSERT_TRUE(KdrlEEPROM::ReadPageFromEEPROM(0, page, 256, &Select, 0, 17, 9));
  EXPECT_EQ(KdrlEEPROM::CacheIndex, 8324);
  EXPECT_EQ(page[255], 0x5A);
  // the instruction byte 0x03 of the read: bits 0,0,0,0,0,0,1,1 after the opening line state
  std::vector<uint16_t> expected = {0x4000, 0x4000};
  for (int bit = 7; bit >= 0; --bit) {
    uint16_t d = ((0x03 >> bit) & 1) ? 0x100 : 0;
    for (uint16_t s : {d, d, static_cast<uint16_t>(d | 0x200), static_cast<uint16_t>(d | 0x200)})
      expected.push_back(static_cast<uint16_t>(s | 0x4000));
  }
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(static_cast<uint16_t>(KdrlEEPROM::CacheOut[i]), expected[i]) << i;
}

}  // namespace

namespace {

class SmallEEPROMTest : public KdrlEEPROMTest {
 protected:
  void OpenSmall(VrlBase::BoardType kind = VrlBase::kVrl18) {
    OpenAmplifier(kind);
    KdrlEEPROM::ModuleInit();
    KdrlEEPROM::InitModule();
    AmplSim::SetEepromKind(0, 0, 1);
    Q9Types::State.EEPROMKind = 1;
    Q9Set::EEPROMSelect(false);
    Play();
  }
  void Store(const std::vector<uint8_t>& bytes) {
    uint8_t* m = AmplSim::SmallEepromMemory(0, 0);
    std::copy(bytes.begin(), bytes.end(), m);
  }
  // A text with single zeros inside, under the double-zero and the single-zero rule.
  void ExpectEndRules() {
    Store({65, 66, 0, 67, 0, 0, 68});
    ASSERT_TRUE(KdrlEEPROM::ReadStringFromEEPROM(text, &Select, true, false, 0, 17, 9));
    EXPECT_EQ(std::string(text, 5), std::string("AB\0C\0", 5));
    ASSERT_TRUE(KdrlEEPROM::ReadStringFromEEPROM(text, &Select, true, true, 0, 17, 9));
    EXPECT_STREQ(text, "AB");
  }
};

TEST_F(SmallEEPROMTest, TextsAreWrittenAndReadBack) {
  OpenSmall();
  ASSERT_TRUE(KdrlEEPROM::WriteStringToEEPROM("T-Board 12", &Select, true, true, 0, 17, 9))
      << int(KdrlEEPROM::Error);
  const uint8_t* m = AmplSim::SmallEepromMemory(0, 0);
  EXPECT_EQ(0, std::memcmp(m, "T-Board 12", 11));  // the terminating zero too
  EXPECT_EQ(m[11], 0xFF);
  char text[32];
  ASSERT_TRUE(KdrlEEPROM::ReadStringFromEEPROM(text, &Select, true, true, 0, 17, 9));
  EXPECT_STREQ(text, "T-Board 12");
  char version[16];
  ASSERT_TRUE(KdrlEEPROM::ReadVersionString(version, &Select, true, 0, 17, 9));
  EXPECT_STREQ(version, "T-Board 1");  // at most 9 characters
}

TEST_F(SmallEEPROMTest, EndRulesAndCapacities) {
  OpenSmall();
  ExpectEndRules();
  // capacity 5: five bytes, no zero beyond the capacity
  Store({'V', 'E', 'R', 'S', 'I', 'O', 'N', 0});
  char small[5];
  char guard[4] = {'g', 'g', 'g', 0};
  ASSERT_TRUE(KdrlEEPROM::ReadStringFromEEPROM(small, &Select, true, true, 0, 17, 9));
  EXPECT_EQ(std::string(small, 5), "VERSI");
  EXPECT_STREQ(guard, "ggg");
  // a zero in the first byte is an empty text under both rules
  Store({0, 65, 0});
  ASSERT_TRUE(KdrlEEPROM::ReadStringFromEEPROM(text, &Select, true, false, 0, 17, 9));
  EXPECT_STREQ(text, "");
}

TEST_F(SmallEEPROMTest, WritingStopsAtTheTextsCapacity) {
  OpenSmall();
  // a full array without a terminating zero: the byte behind it is written as zero, never read
  char full[6] = {'A', 'B', 'C', 'D', 'E', 'F'};
  ASSERT_TRUE(KdrlEEPROM::WriteStringToEEPROM(Strings::CStr(full, 6), &Select, true, false, 0, 17, 9))
      << int(KdrlEEPROM::Error);
  const uint8_t* m = AmplSim::SmallEepromMemory(0, 0);
  EXPECT_EQ(0, std::memcmp(m, "ABCDEF", 6));
  EXPECT_EQ(m[6], 0);
}

// On the Vrl16 the data-out line comes back through the ADC clipping flag,
// bit by bit; the select procedure or the CS line alone frames each command.
TEST_F(SmallEEPROMTest, TheVrl16ReadsThroughTheClippingFlag) {
  OpenSmall(VrlBase::kVrl16);
  ASSERT_TRUE(KdrlEEPROM::WriteStringToEEPROM("Q-9", &Select, true, true, 0, 17, 9)) << int(KdrlEEPROM::Error);
  const uint8_t* m = AmplSim::SmallEepromMemory(0, 0);
  EXPECT_EQ(0, std::memcmp(m, "Q-9", 4));
  EXPECT_EQ(m[4], 0xFF);
  char version[16];
  ASSERT_TRUE(KdrlEEPROM::ReadVersionString(version, &Select, true, 0, 17, 9)) << int(KdrlEEPROM::Error);
  EXPECT_STREQ(version, "Q-9");

  ExpectEndRules();
  // an erased chip reads as 0xFF bytes up to the capacity
  Store(std::vector<uint8_t>(8, 0xFF));
  char small[5];
  ASSERT_TRUE(KdrlEEPROM::ReadStringFromEEPROM(small, &Select, true, true, 0, 17, 9));
  EXPECT_EQ(std::string(small, 5), std::string(5, '\xFF'));
}

TEST_F(SmallEEPROMTest, SelfTestWritesAndReadsEveryByteTwice) {
  OpenSmall();
  ASSERT_TRUE(KdrlEEPROM::TestEEPROM(&Select, true, 0, 17, 9)) << int(KdrlEEPROM::Error);
  const uint8_t* m = AmplSim::SmallEepromMemory(0, 0);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(m[i], i) << i;  // the ascending pass last
  // a chip that keeps its old contents fails the first comparison
  AmplSim::SetSmallEepromNeverReady(0, 0, true);
  EXPECT_FALSE(KdrlEEPROM::TestEEPROM(&Select, true, 0, 17, 9));
  EXPECT_EQ(KdrlEEPROM::Error, 1);
}

TEST_F(SmallEEPROMTest, AWriteThatNeverFinishesTimesOut) {
  OpenSmall();
  AmplSim::SetSmallEepromNeverReady(0, 0, true);
  EXPECT_FALSE(KdrlEEPROM::WriteStringToEEPROM("X", &Select, true, true, 0, 17, 9));
  EXPECT_EQ(KdrlEEPROM::Error, 1);
}

}  // namespace

#include "platform/toolkit/ToolkitCursors.h"
#include "ui/windows/Mouse.h"

namespace {

// A version read through the clipping flag takes well over a second: the
// busy cursor shows throughout, and the arrow comes back after it.
std::vector<std::pair<int32_t, int16_t>> gCursorsAtWaits;
TEST_F(SmallEEPROMTest, TheBusyCursorShowsWhileTheVersionIsRead) {
  OpenSmall(VrlBase::kVrl16);
  Store({'Q', '-', '9', 0});
  Mouse::SetArrowCursor();
  gCursorsAtWaits.clear();
  KdrlBoards::SetWaitHandler([](double) {
    gCursorsAtWaits.emplace_back(Mouse::GetCursorShape(), ToolkitCursors::CurrentCursor());
  });
  char version[16];
  const bool ok = KdrlEEPROM::ReadVersionString(version, &Select, true, 0, 17, 9);
  KdrlBoards::SetWaitHandler(nullptr);
  ASSERT_TRUE(ok) << int(KdrlEEPROM::Error);
  EXPECT_STREQ(version, "Q-9");
  ASSERT_GT(gCursorsAtWaits.size(), 8u);
  for (const auto& [shape, image] : gCursorsAtWaits) {
    EXPECT_EQ(shape, Mouse::kWait);
    EXPECT_GE(image, 3000);  // the animated wait images
    EXPECT_LE(image, 3007);
  }
  EXPECT_EQ(Mouse::GetCursorShape(), Mouse::kArrow);
}

}  // namespace
