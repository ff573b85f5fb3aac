/*
 * These tests build a single-block image in memory, damage it in one chosen way and check what
 * SingleBlockFile makes of its header. MadeImage lays a data pattern behind the header and has
 * MakeHeader fill in the first 282 bytes; Le32, PutLe32 and Reseal then read or alter fields by
 * their byte offset, and CheckImage gathers the outputs of CheckHeader in one Checked. The fixture
 * calls ModuleInit before each test and puts the static GLP settings back afterwards, since
 * several tests switch them. A test that alters bytes while the sum is being verified must call
 * Reseal, or the sum hides the result it is after.
 */
#include "base/SingleBlockFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/GLP.h"
#include "base/RealTime.h"

namespace {

constexpr int32_t kData = 2048;
// The header's 282 bytes plus the data: 282 + 2048 = 2330, so the image has no spare byte at its
// end.
constexpr int32_t kFile = 2330;

// An image with a header made here and a data pattern behind it.
std::vector<uint8_t> MadeImage(const char* name = "QOR9-Scale") {
  // The filler is not zero, so a header byte that MakeHeader fails to clear shows up in the layout
  // test.
  std::vector<uint8_t> image(kFile, 0xAA);
  // The data go in before MakeHeader runs, because the stored sum covers them too. The values wrap
  // at 256: byte 5 is 35, byte 37 is 259 - 256 = 3.
  for (int32_t i = 0; i < kData; ++i) image[282 + i] = static_cast<uint8_t>(i * 7);
  EXPECT_TRUE(SingleBlockFile::MakeHeader(Strings::CStr::Z(name), image.data(), kData, kFile, 0));
  return image;
}

// The caller keeps at + 3 inside the image. The top byte is widened to unsigned before its shift,
// since a value from 128 up would otherwise reach the sign bit of an int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Lowest byte first: 282 is 0x11A and is stored as 1A 01 00 00. A field that would pass the end
// fails the test and writes nothing.
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) {
    ADD_FAILURE() << "image of " << b.size() << " bytes has no field at " << at;
    return;
  }
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Stores the byte sum of the image (its sum field counted as zero).
void Reseal(std::vector<uint8_t>& b) {
  // Cleared first, or the bytes of the old sum would be counted into the new one.
  PutLe32(b, 276, 0);
  uint32_t sum = 0;
  for (uint8_t x : b) sum += x;
  PutLe32(b, 276, sum);
}

struct Checked {
  int32_t result;
  std::string date;
  uint32_t headerSize, dataLength;
  uint16_t type;
  bool swapped;
};

// A negative length stands for the whole image; a test passes its own length to claim a shorter
// image than it holds. The date starts as "stale", so a call that leaves it untouched cannot pass
// for one that returns an empty date.
Checked CheckImage(std::vector<uint8_t>& image, const char* name = "QOR9-Scale", int32_t length = -1,
                   bool verifySum = false) {
  Checked c{};
  char date[32] = "stale";
  c.result = SingleBlockFile::CheckHeader(image.data(), length < 0 ? static_cast<int32_t>(image.size()) : length,
                                          Strings::CStr::Z(name), date, c.headerSize, c.dataLength, c.type,
                                          c.swapped, verifySum);
  c.date = date;
  return c;
}

// Saves the three settings once ModuleInit has run and restores them after each test, also after a
// failed one, so that no test inherits checking or enforcing from another.
class SingleBlockFileTest : public ::testing::Test {
 protected:
  bool check = false, enforce = false;
  double expiry = 0;
  void SetUp() override {
    SingleBlockFile::ModuleInit();
    check = GLP::Check;
    enforce = GLP::Enforce;
    expiry = GLP::CalibExpiry;
  }
  void TearDown() override {
    GLP::Check = check;
    GLP::Enforce = enforce;
    GLP::CalibExpiry = expiry;
  }
};

TEST_F(SingleBlockFileTest, MakeHeaderWritesTheLayoutInThisMachinesByteOrder) {
  std::vector<uint8_t> image = MadeImage();
  char today[32] = {};
  RealTime::ToAltDate(RealTime::GetTime(), today, false, false);

  EXPECT_EQ(std::string(reinterpret_cast<char*>(&image[0])), "QOR9-Scale");
  EXPECT_EQ(image[18], 203);  // version, little-endian
  EXPECT_EQ(image[19], 0);
  EXPECT_EQ(image[20], 0);    // type
  EXPECT_EQ(Le32(image, 22), 282u);
  EXPECT_EQ(Le32(image, 26), static_cast<uint32_t>(kData));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&image[30])), today);
  EXPECT_EQ(std::strlen(today), 11u);
  // The date at 30 takes 11 characters and a 0 byte, which ends at 41; from 42 up to the sum at
  // 276 the header must be blank.
  for (int i = 42; i < 276; ++i) ASSERT_EQ(image[i], 0) << i;
  EXPECT_EQ(image[280], 0);
  EXPECT_EQ(image[281], 0);
  // The sum is worked out again on a copy, independently of MakeHeader, and the two stored values
  // are compared.
  std::vector<uint8_t> copy = image;
  Reseal(copy);
  EXPECT_EQ(Le32(image, 276), Le32(copy, 276));
  EXPECT_EQ(image[282 + 5], 35);  // the data are left alone
}

TEST_F(SingleBlockFileTest, HeaderRoundTripsInBothByteOrders) {
  std::vector<uint8_t> native = MadeImage();
  std::vector<uint8_t> swapped = native;
  // The five multi-byte fields as a writer of the other byte order has them.
  std::reverse(&swapped[18], &swapped[20]);
  std::reverse(&swapped[20], &swapped[22]);
  // 282 goes from 1A 01 00 00 to 00 00 01 1A. Reading it back as 282 shows that CheckHeader
  // noticed the order and turned the fields round.
  std::reverse(&swapped[22], &swapped[26]);
  std::reverse(&swapped[26], &swapped[30]);
  std::reverse(&swapped[276], &swapped[280]);

  GLP::Check = true;  // the byte sum does not depend on the byte order
  for (auto* image : {&native, &swapped}) {
    const bool isSwapped = image == &swapped;
    SCOPED_TRACE(isSwapped);
    Checked c = CheckImage(*image);
    EXPECT_EQ(c.result, SingleBlockFile::HeaderOK);
    EXPECT_EQ(c.swapped, isSwapped);
    EXPECT_EQ(c.headerSize, 282u);
    EXPECT_EQ(c.dataLength, static_cast<uint32_t>(kData));
    EXPECT_EQ(c.type, 0);
    EXPECT_EQ(c.date.size(), 11u);
    EXPECT_EQ(c.date[2], '-');
  }
}

TEST_F(SingleBlockFileTest, SizesAndNamesThatDoNotFitAreRefused) {
  struct Case {
    const char* what;
    uint32_t headerSize;
    uint32_t dataLength;
    int32_t imageLength;
    int32_t result;
  };
  // The first case fits exactly, 282 + 2048 = 2330. In the last two the sum taken in 32 bits would
  // look small enough: 282 + 0xFFFFFFF0 wraps to 266, and 0xFFFFFF00 + 0x200 wraps to 256.
  const Case cases[] = {
      {"exact", 282, kData, kFile, 0},
      {"one byte short", 282, kData, kFile - 1, 2},
      {"header size below 282", 281, kData, kFile, 2},
      {"data length wraps a 32-bit sum", 282, 0xFFFFFFF0u, kFile, 2},
      {"header size wraps a 32-bit sum", 0xFFFFFF00u, 0x200, kFile, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = MadeImage();
    PutLe32(image, 22, c.headerSize);
    PutLe32(image, 26, c.dataLength);
    EXPECT_EQ(CheckImage(image, "QOR9-Scale", c.imageLength).result, c.result);
  }

  // The name field holds 18 characters, so the last three are cut. No 0 byte follows the name
  // then, which is why it is read back with an explicit length. CheckHeader does not cut the name
  // it is given: the full 21 characters no longer match, the first 18 do, and case counts.
  std::vector<uint8_t> image = MadeImage("QOR9-Scale-0123456789");  // 21 characters
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&image[0]), 18), "QOR9-Scale-0123456");
  EXPECT_EQ(CheckImage(image, "QOR9-Scale-0123456789").result, SingleBlockFile::WrongName);
  EXPECT_EQ(CheckImage(image, "QOR9-Scale-0123456").result, SingleBlockFile::HeaderOK);
  EXPECT_EQ(CheckImage(image, "qor9-scale-0123456").result, SingleBlockFile::WrongName);
}

TEST_F(SingleBlockFileTest, ImageShorterThanTheHeaderIsRefusedBeforeAnyFieldIsRead) {
  // Exactly sized, so that a read past the end would be caught by the
  // address sanitizer.
  for (int32_t n : {0, 1, 20, 281}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> image(static_cast<size_t>(n), 0x7F);
    Checked c = CheckImage(image);
    EXPECT_EQ(c.result, SingleBlockFile::BadSize);
    EXPECT_FALSE(c.swapped);
    EXPECT_EQ(c.date, "");
    EXPECT_EQ(c.headerSize, 0u);
  }
  uint32_t hs = 1, dl = 1;
  uint16_t type = 1;
  bool sw = true;
  char date[16];
  // A null image is refused although the length given with it would be enough.
  EXPECT_EQ(SingleBlockFile::CheckHeader(nullptr, 4000, "x", date, hs, dl, type, sw), SingleBlockFile::BadSize);
  // MakeHeader refuses a file size of 281, which cannot hold the header, and one of 300, which is
  // less than 282 + 100 = 382.
  EXPECT_FALSE(SingleBlockFile::MakeHeader("x", SingleBlockFile::TempBuffer, 0, 281, 0));
  EXPECT_FALSE(SingleBlockFile::MakeHeader("x", SingleBlockFile::TempBuffer, 100, 300, 0));
}

TEST_F(SingleBlockFileTest, CheckSumIsVerifiedWhileCheckingOrAskedFromVersion203) {
  std::vector<uint8_t> image = MadeImage();
  // Data byte 100 is 700 mod 256 = 188; the flip makes it 189, so the byte sum is off by just one.
  image[282 + 100] ^= 1;
  EXPECT_EQ(CheckImage(image).result, SingleBlockFile::HeaderOK);  // checking off
  EXPECT_EQ(CheckImage(image, "QOR9-Scale", -1, true).result, SingleBlockFile::BadChecksum);  // asked for

  GLP::Check = true;
  const uint32_t storedSum = Le32(image, 276);
  EXPECT_EQ(CheckImage(image).result, SingleBlockFile::BadChecksum);
  image[282 + 100] ^= 1;
  EXPECT_EQ(CheckImage(image).result, SingleBlockFile::HeaderOK);
  EXPECT_EQ(CheckImage(image).result, SingleBlockFile::HeaderOK);  // checking leaves the image as it was
  EXPECT_EQ(Le32(image, 276), storedSum);

  image = MadeImage();
  image[282 + 100] ^= 1;
  image[18] = 202;
  EXPECT_EQ(CheckImage(image).result, SingleBlockFile::HeaderOK);
  EXPECT_EQ(CheckImage(image, "QOR9-Scale", -1, true).result, SingleBlockFile::HeaderOK);

  image = MadeImage();
  EXPECT_EQ(CheckImage(image).result, SingleBlockFile::HeaderOK);
}

TEST_F(SingleBlockFileTest, ExpiredCalibrationOnlyCountsWhileEnforcing) {
  std::vector<uint8_t> image = MadeImage();
  std::memcpy(&image[30], "01-Jan-2000", 11);
  // Checking is on below, so without a new sum the altered date would end in BadChecksum before
  // expiry could be seen.
  Reseal(image);
  GLP::Check = true;
  EXPECT_EQ(CheckImage(image).result, SingleBlockFile::HeaderOK);
  GLP::Enforce = true;
  EXPECT_EQ(CheckImage(image).result, SingleBlockFile::CalibrationExpired);
  GLP::CalibExpiry = 0;  // no expiry
  EXPECT_EQ(CheckImage(image).result, SingleBlockFile::HeaderOK);

  // With a limit set again, a header written today passes, so enforcing alone does not refuse an
  // image.
  GLP::CalibExpiry = 366;
  image = MadeImage();  // written today
  EXPECT_EQ(CheckImage(image).result, SingleBlockFile::HeaderOK);
}

TEST_F(SingleBlockFileTest, DateWithoutDashesIsReturnedEmpty) {
  std::vector<uint8_t> image = MadeImage();
  // Ten characters replace the first ten of eleven, with no new sum because this test does not ask
  // for verification. The odd date costs only the date text; the header is still accepted.
  std::memcpy(&image[30], "2019/04/09", 10);
  Checked c = CheckImage(image);
  EXPECT_EQ(c.result, SingleBlockFile::HeaderOK);
  EXPECT_EQ(c.date, "");
}

}  // namespace
