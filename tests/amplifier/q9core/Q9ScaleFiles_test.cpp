#include "amplifier/q9core/Q9ScaleFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Error.h"
#include "base/SingleBlockFile.h"

namespace {

// A file image written by the test itself, in either byte order.
class Image {
 public:
  Image(const char* name, int32_t bodyLength, bool bigEndian) : big_(bigEndian), bytes_(282 + bodyLength, 0) {
    std::memcpy(bytes_.data(), name, std::strlen(name));
    U16(18, 203);
    U32(22, 282);
    U32(26, static_cast<uint32_t>(bodyLength));
    std::memcpy(bytes_.data() + 30, "05-Mar-2024", 11);
  }
  void U16(size_t at, uint16_t v) { Put(at, v, 2); }
  void U32(size_t at, uint32_t v) { Put(at, v, 4); }
  void F32(size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put(at, v, 4);
  }
  // Body offsets count from the end of the header.
  void BodyU16(size_t at, uint16_t v) { U16(282 + at, v); }
  void BodyF32(size_t at, float f) { F32(282 + at, f); }
  void BodyText(size_t at, const char* text) {
    if (282 + at + std::strlen(text) <= bytes_.size()) std::memcpy(bytes_.data() + 282 + at, text, std::strlen(text));
  }
  void BodyByte(size_t at, uint8_t v) {
    if (282 + at < bytes_.size()) bytes_[282 + at] = v;
  }
  // The image as a writer leaves it: the check sum of its bytes (the sum
  // field counted as zero) in the header.
  std::vector<uint8_t>& Bytes() {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes_.size(); ++i)
      if (i < 276 || i >= 280) sum += bytes_[i];
    U32(276, sum);
    return bytes_;
  }

 private:
  // Fields past the end of an older body are not written.
  void Put(size_t at, uint32_t v, int width) {
    if (at + static_cast<size_t>(width) > bytes_.size()) return;
    for (int i = 0; i < width; ++i) {
      int shift = big_ ? 8 * (width - 1 - i) : 8 * i;
      bytes_[at + i] = static_cast<uint8_t>(v >> shift);
    }
  }
  bool big_;
  std::vector<uint8_t> bytes_;
};

// A few fields of every kind, at the offsets of the file layout, and the
// values without which no amplifier can work: the three range gains, the
// conversion factors a setting is divided by and the gain of the one segment
// in use of each gain table.
Image ScaleImage(bool bigEndian, int32_t bodyLength = 2048) {
  Image im("QOR9-Scale", bodyLength, bigEndian);
  im.BodyF32(0 + 20, 5e6f);        // low range: range gain
  im.BodyF32(48 + 20, 5e10f);      // high range: range gain
  im.BodyF32(196 + 4, 10000.0f);   // C-slow, G-series, Rs and G-leak factors
  im.BodyF32(196 + 8, 0.41f);
  im.BodyF32(196 + 12, 20500.0f);
  im.BodyF32(196 + 20, 409.6f);
  for (size_t table : {458, 986, 1098}) im.BodyF32(table + 44, 1.0f);  // G-series, Rs, G-leak: segment 0's gain
  im.BodyU16(24 + 2, 2);           // medium range: feedback resistor
  im.BodyF32(24 + 20, 5e8f);       // medium range: range gain
  im.BodyByte(112, 1);             // Bessel high Q
  im.BodyF32(196, 170.5f);         // C-fast factor
  im.BodyF32(196 + 40, 0.1f);      // stimulus DAC scale
  im.BodyU16(250 + 0, 31);         // C-slow table: last segment
  im.BodyU16(250 + 4 + 2 * 5, 0xFFFB);  // switches[5] = -5
  im.BodyF32(250 + 76 + 4 * 3, 6144.0f);
  im.BodyU16(458 + 110, 3);        // G-series table: switch
  im.BodyU16(1322, 0xFFF6);        // StimDacOffsetVC -10
  im.BodyByte(1330, 'T');
  im.BodyText(1332, "123456");
  im.BodyF32(1338, 0.0f);          // external gain corrections: 0, 2, 0
  im.BodyF32(1342, 2.0f);
  im.BodyU16(1350, 100);           // CC offset DACs 100, 0, 0, 0
  im.BodyF32(1370, 1.0f);          // V-mon x100 factor 1: repaired
  im.BodyText(1418, "Board1");
  im.BodyU16(1434, 2551);
  return im;
}

class Q9ScaleFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Q9ScaleFiles::ModuleInit();
    Q9Base::InitModule();
    Q9Error::Error = 0;
  }
  bool Load(const std::vector<uint8_t>& bytes, const char* serial = "", char version = 'T') {
    // an exact-size copy, so that a read past the end is caught
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    char expected[16] = {};
    std::strncpy(expected, serial, 15);
    return Q9ScaleFiles::FileToScale(copy.get(), static_cast<int32_t>(bytes.size()), &record,
                                     static_cast<int32_t>(sizeof record), expected, version, fileSerial, fileVersion);
  }
  Q9Scale::Q9ScaleRecord record{};
  char fileSerial[16] = {};
  char fileVersion = 0;
};

void ExpectLoaded(const Q9Scale::Q9ScaleRecord& r) {
  EXPECT_EQ(r.Ranges[1].ProbeResistor, 2);
  EXPECT_DOUBLE_EQ(r.Ranges[1].RangeGain, 5e8);
  EXPECT_TRUE(r.Filter2[0].HighQ);
  EXPECT_DOUBLE_EQ(r.CFastFactor, 170.5);
  EXPECT_DOUBLE_EQ(r.StimDacScale, static_cast<double>(0.1f));
  EXPECT_EQ(r.CSlowTable.LastSegment, 31);
  EXPECT_EQ(r.CSlowTable.Switches[5], -5);
  EXPECT_DOUBLE_EQ(r.CSlowTable.Offsets[3], 6144.0);
  EXPECT_EQ(r.GSeriesTable.Switch, 3);
  EXPECT_EQ(r.StimDacOffsetVC, -10);
  EXPECT_EQ(r.CalibrationBoardVersion, 'T');
  EXPECT_STREQ(r.CalibrationSerial, "123456");
  EXPECT_DOUBLE_EQ(r.ExtGainCorrections[0], 1.0);  // 0 in a file means 1
  EXPECT_DOUBLE_EQ(r.ExtGainCorrections[1], 2.0);
  EXPECT_EQ(r.CCOffsetDacs[0], 100);  // element 1 is not repaired
  EXPECT_EQ(r.CCOffsetDacs[1], 2048);
  EXPECT_EQ(r.CCOffsetDacs[2], 2048);
  EXPECT_EQ(r.CCOffsetDacs[3], 2048);
  EXPECT_DOUBLE_EQ(r.VmonX100Factor, 0.01);
  EXPECT_STREQ(r.ScaleId, "Board1");
  EXPECT_EQ(r.RefGainTrimDac, 2551);
  EXPECT_STREQ(r.CalibrationDate, "05-Mar-2024");  // the date the file was written
}

TEST_F(Q9ScaleFilesTest, ReadsBothByteOrdersToTheSameRecord) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "other byte order" : "native");
    ASSERT_TRUE(Load(ScaleImage(big).Bytes(), "123456", 'X')) << int(Q9Error::Error);
    ExpectLoaded(record);
    EXPECT_STREQ(fileSerial, "123456");
    EXPECT_EQ(fileVersion, 'T');
  }
}

TEST_F(Q9ScaleFilesTest, WritesTheLayoutAndReadsItBack) {
  ASSERT_TRUE(Load(ScaleImage(false).Bytes()));
  Q9Scale::Q9ScaleRecord loaded = record;
  Strings::Assign(Q9Base::SerialNumber, "654321");
  const uint8_t* image = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(loaded, image, length));
  ASSERT_EQ(length, 2330);
  Image expected = ScaleImage(false);
  expected.BodyText(1332, "654321");
  expected.BodyF32(1338, 1.0f);  // the repaired values are written as they are now
  expected.BodyU16(1352, 2048);
  expected.BodyU16(1354, 2048);
  expected.BodyU16(1392, 2048);
  expected.BodyF32(1370, 0.01f);
  for (int32_t at : {24 + 2, 24 + 20, 112, 196, 236, 250, 260, 338, 568, 1322, 1330, 1332, 1338, 1342, 1350, 1352,
                     1370, 1392, 1418, 1434}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(0, std::memcmp(image + 282 + at, expected.Bytes().data() + 282 + at, 4));
  }
  EXPECT_EQ(0, std::memcmp(image, "QOR9-Scale", 10));
  // the EEPROM's date field stays zero in files; reserved bytes are zero
  for (int32_t i = 1398; i < 1414; ++i) EXPECT_EQ(image[282 + i], 0);
  for (int32_t i = 1436; i < 2048; ++i) ASSERT_EQ(image[282 + i], 0);
  std::vector<uint8_t> copy(image, image + length);
  ASSERT_TRUE(Load(copy, "654321"));
  EXPECT_STREQ(record.CalibrationSerial, "654321");
  EXPECT_EQ(record.CSlowTable.Switches[5], -5);
  EXPECT_EQ(record.RefGainTrimDac, 2551);
}

TEST_F(Q9ScaleFilesTest, RefusalsGiveTheirCodes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* serial;
    char version;
    uint8_t error;
  };
  Image shortBody = ScaleImage(false);
  shortBody.U32(26, 2000);
  Image other("QOR9-CFast", 2048, false);
  Image noSerial = ScaleImage(false);
  std::memset(noSerial.Bytes().data() + 282 + 1332, 0, 6);
  std::vector<uint8_t> damaged = ScaleImage(false).Bytes();
  damaged[282 + 196] ^= 0x01;  // the C-fast factor, a bit off: the sum no longer fits
  Image zeroGain = ScaleImage(false);
  zeroGain.BodyF32(48 + 20, 0.0f);  // summed right: only the value is wrong
  const Case cases[] = {
      {"serial differs", ScaleImage(false).Bytes(), "999999", 'T', Q9Error::kSerialMismatch},
      {"no serial, other version", noSerial.Bytes(), "999999", 'Q', Q9Error::kVersionMismatch},
      {"body length 2000", shortBody.Bytes(), "", 'T', Q9Error::kFileSize},
      {"C-fast identification", other.Bytes(), "", 'T', Q9Error::kWrongFileKind},
      {"shorter than a header", std::vector<uint8_t>(100, 0), "", 'T', Q9Error::kFileSize},
      {"a value damaged", damaged, "", 'T', Q9Error::kChecksum},
      {"a range gain of zero", zeroGain.Bytes(), "", 'T', Q9Error::kBadValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Q9Error::Error = 0;
    EXPECT_FALSE(Load(c.bytes, c.serial, c.version));
    EXPECT_EQ(Q9Error::Error, c.error);
  }
  // a header older than version 203 carries no sum to check
  damaged[18] = 202;
  EXPECT_TRUE(Load(damaged, "", 'T'));
  // without a connected serial number neither check is made
  EXPECT_TRUE(Load(noSerial.Bytes(), "", 'Q'));
  // too small a record area leaves the record alone
  record.CFastFactor = 42;
  Q9Error::Error = 0;
  EXPECT_FALSE(Q9ScaleFiles::FileToScale(ScaleImage(false).Bytes().data(), 2330, &record, 100, "", 'T', fileSerial,
                                         fileVersion));
  EXPECT_EQ(Q9Error::Error, Q9Error::kNoMemory);
  EXPECT_EQ(record.CFastFactor, 42);
}

// An identification of sixteen characters fills its field without a 0 byte,
// as does a date of writing of twelve in the header: both are read whole,
// and the identification is written back whole.
TEST_F(Q9ScaleFilesTest, FullWidthIdentificationAndFileDateAreKeptWhole) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "other byte order" : "native");
    Image im = ScaleImage(big);
    im.BodyText(1418, "Board1-Probe4-Q9");
    std::vector<uint8_t> bytes = im.Bytes();
    std::memcpy(bytes.data() + 30, "05-Mar-20241", 12);
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
      if (i < 276 || i >= 280) sum += bytes[i];
    for (int i = 0; i < 4; ++i) bytes[276 + static_cast<size_t>(i)] = static_cast<uint8_t>(sum >> (big ? 8 * (3 - i) : 8 * i));
    ASSERT_TRUE(Load(bytes, "123456")) << int(Q9Error::Error);
    EXPECT_EQ(std::string(record.ScaleId, strnlen(record.ScaleId, sizeof record.ScaleId)), "Board1-Probe4-Q9");
    EXPECT_EQ(std::string(record.CalibrationDate, strnlen(record.CalibrationDate, sizeof record.CalibrationDate)),
              "05-Mar-20241");
    const uint8_t* image = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(Q9ScaleFiles::ScaleToFile(record, image, length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image) + 282 + 1418, 16), "Board1-Probe4-Q9");
  }
}

TEST_F(Q9ScaleFilesTest, OlderBodiesEndWhereTheyEnd) {
  // A 1370-byte body: the fields from 1370 on stay cleared and are repaired.
  Image old = ScaleImage(false, 1370);
  ASSERT_TRUE(Load(old.Bytes(), "123456"));
  EXPECT_DOUBLE_EQ(record.VmonX100Factor, 0.01);
  EXPECT_EQ(record.ScaleId[0], 0);
  EXPECT_EQ(record.RefGainTrimDac, 0);
  EXPECT_EQ(record.StimDacOffsetVC, -10);
  // A 1322-byte body carries no identity and is not checked against the amplifier.
  Image oldest = ScaleImage(false, 1322);
  ASSERT_TRUE(Load(oldest.Bytes(), "999999", 'Q'));
  EXPECT_EQ(record.StimDacOffsetVC, 0);
  EXPECT_EQ(record.CSlowTable.Switches[5], -5);
}

TEST_F(Q9ScaleFilesTest, TruncatedOrDamagedImagesNeverReadPastTheirEnd) {
  std::vector<uint8_t> good = ScaleImage(false).Bytes();
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    Q9Error::Error = 0;
    ASSERT_FALSE(Load(cut)) << n;
    ASSERT_EQ(Q9Error::Error, Q9Error::kFileSize) << n;
  }
  for (size_t at = 0; at < good.size(); ++at) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0xFF;
    Q9Error::Error = 0;
    if (Load(bad, "123456", 'T')) {
      // a damaged table still leads its searches inside the arrays
      ASSERT_LE(record.CSlowTable.Segment, record.CSlowTable.LastSegment);
      ASSERT_LE(record.CSlowTable.LastSegment, 31);
      ASSERT_LE(record.GSeriesTable.LastSegment, 15);
    } else {
      ASSERT_NE(Q9Error::Error, 0) << at;
    }
  }
}

TEST_F(Q9ScaleFilesTest, CFastTablesRoundTripAndShortBodiesLeaveTheRestCleared) {
  auto table = std::make_unique<Q9Types::Q9CFastTable>();
  for (int32_t i = 0; i < Q9Types::kCFastEntries; ++i) table->Entries[i] = static_cast<float>(i) * 0.5f;
  const uint8_t* image = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(Q9ScaleFiles::CFastToFile(*table, image, length));
  ASSERT_EQ(length, 9510);
  float second;
  std::memcpy(&second, image + 282 + 4, 4);
  EXPECT_EQ(second, 0.5f);
  std::vector<uint8_t> bytes(image, image + length);

  auto back = std::make_unique<Q9Types::Q9CFastTable>();
  ASSERT_TRUE(Q9ScaleFiles::FileToCFast(bytes.data(), length, back.get(), sizeof *back));
  EXPECT_EQ(0, std::memcmp(back.get(), table.get(), sizeof *table));

  // the other byte order
  Image big("QOR9-CFast", 8, true);
  big.BodyF32(4, 2.5f);
  ASSERT_TRUE(Q9ScaleFiles::FileToCFast(big.Bytes().data(), 290, back.get(), sizeof *back));
  EXPECT_EQ(back->Entries[1], 2.5f);
  EXPECT_EQ(back->Entries[2], 0.0f);

  // a 9230-byte body is refused
  Image tooLong("QOR9-CFast", 9230, false);
  Q9Error::Error = 0;
  EXPECT_FALSE(Q9ScaleFiles::FileToCFast(tooLong.Bytes().data(), 9512, back.get(), sizeof *back));
  EXPECT_EQ(Q9Error::Error, Q9Error::kFileSize);

  // truncation at every offset, on an exact-size copy
  for (int32_t n = 0; n < length; n += 7) {
    std::unique_ptr<uint8_t[]> cut(new uint8_t[n + 1]);
    if (n > 0) std::memcpy(cut.get(), bytes.data(), static_cast<size_t>(n));
    ASSERT_FALSE(Q9ScaleFiles::FileToCFast(cut.get(), n, back.get(), sizeof *back)) << n;
  }
}

}  // namespace
