/*
 * Checks the device information record of a unit in memory against its 512-byte image, then the
 * rules for its serial number, check sum and identity fields. The image, round-trip and check-sum
 * tests all start from Filled(), whose fields differ from one another so that a swapped or
 * misplaced field shows. The image is read back byte by byte, which keeps the expected layout
 * independent of the host's byte order. The validators return a bool and write the name of the
 * failing field into the caller's error text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "acquisition/devices/mdk88/Mdk88DeviceInfo.h"

namespace {

using namespace Mdk88DeviceInfo;

// The top byte is widened to unsigned before its shift: shifted by 24 as an int, a value of 0x80
// or more would run into the sign bit.
uint32_t LE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
double LEDouble(const uint8_t* p) {
  uint64_t bits = 0;
  // Starts at the highest byte, so p[0] ends up in the lowest 8 bits.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// UpdateCRC comes last because the sum covers the other fields; a field changed after it makes the
// record fail ValidateCRC.
DeviceInformation Filled() {
  DeviceInformation r;
  // Index 1 of 2 makes this record a slave, so the device serial number set next is that of its
  // master: the same digits, ending in 1 instead of 2.
  InitDeviceAndKdrlInformation(r, 1, 2, 7, 12, 12345, "654321");
  std::strcpy(r.device_serial_number, "654321071223451");
  r.model = 0;
  r.input_fifo_size = 1001;
  r.output_fifo_size = 1002;
  r.sequence_counter_delay = 3;
  r.pipeline_length = 4;
  r.reserved = 5;
  for (int i = 0; i < 9; ++i) {
    // These fractions are exact in binary, so the tests can compare doubles with EXPECT_EQ.
    r.input_calibration_scale[i] = 1.5 + i;
    r.input_calibration_offset[i] = -2.25 - i;
  }
  for (int i = 0; i < 5; ++i) {
    r.output_calibration_scale[i] = 10.5 + i;
    r.output_calibration_offset[i] = -20.125 - i;
  }
  std::strcpy(r.write_date, "12-Dec-2026 05:40:00");
  UpdateCRC(r);
  return r;
}

TEST(Mdk88DeviceInfo, ImageHasEveryFieldAtItsOffsetLittleEndian) {
  const DeviceInformation r = Filled();
  uint8_t image[kRecordSize];
  ASSERT_TRUE(ToImage(r, image));
  // 32 is the length of the serial number field: two leading bytes plus 15 digits of two bytes
  // each, low byte first.
  EXPECT_EQ(image[0], 32);
  EXPECT_EQ(image[1], 3);
  EXPECT_EQ(image[2], '6');
  EXPECT_EQ(image[3], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + 32)), "654321071223451");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + 64)), "KDRL Mdk88");
  // The unit count (2) is stored ahead of the unit index (1), the reverse of the argument order in
  // Filled().
  const int32_t ints[] = {0, 2, 1, 1001, 1002, 3, 4, 5};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<int32_t>(LE32(image + 96 + 4 * i)), ints[i]) << i;
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(LEDouble(image + 128 + 8 * i), 1.5 + i);
    EXPECT_EQ(LEDouble(image + 200 + 8 * i), -2.25 - i);
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(LEDouble(image + 272 + 8 * i), 10.5 + i);
    EXPECT_EQ(LEDouble(image + 312 + 8 * i), -20.125 - i);
  }
  // The image buffer starts uninitialised, so zeros here and in the tail show that ToImage writes
  // the unused bytes too.
  for (int i = 352; i < 384; ++i) EXPECT_EQ(image[i], 0) << i;
  EXPECT_EQ(LE32(image + 384), 7u);
  EXPECT_EQ(LE32(image + 388), 12u);
  EXPECT_EQ(LE32(image + 392), 12345u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + 396)), "v03");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + 404)), "12-Dec-2026 05:40:00");
  for (int i = 436; i < 512; ++i) EXPECT_EQ(image[i], 0) << i;
  // The check sum is the byte sum of the image with the check-sum field 0.
  uint32_t sum = 0;
  for (int i = 0; i < 512; ++i) sum += (i >= 400 && i < 404) ? 0 : image[i];
  EXPECT_EQ(LE32(image + 400), sum);
}

TEST(Mdk88DeviceInfo, RecordRoundTripsThroughTheImage) {
  const DeviceInformation r = Filled();
  uint8_t image[kRecordSize];
  ASSERT_TRUE(ToImage(r, image));
  DeviceInformation back;
  ASSERT_TRUE(FromImage(image, back));
  // Compares the whole object, so a field that FromImage passes over shows up as a difference.
  EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
  uint8_t again[kRecordSize];
  ASSERT_TRUE(ToImage(back, again));
  EXPECT_EQ(std::memcmp(image, again, kRecordSize), 0);
  char error[80] = {};
  EXPECT_TRUE(ValidateCRC(back, error));
}

TEST(Mdk88DeviceInfo, DefaultRecord) {
  DeviceInformation r;
  InitDeviceInformation(r, 0, 1, "");
  char serial[16];
  GetUnitSerialNumber(r, serial);
  EXPECT_STREQ(serial, "000000000000000");
  EXPECT_STREQ(r.device_serial_number, "000000000000000");
  EXPECT_STREQ(r.description, "KDRL Mdk88");
  EXPECT_EQ(r.input_fifo_size, 262136);
  EXPECT_EQ(r.sequence_counter_delay, 2);
  EXPECT_EQ(r.input_calibration_scale[8], 0.0003125);
  EXPECT_EQ(std::string(r.EEPROM_version), "v03");
}

TEST(Mdk88DeviceInfo, SerialNumberDigits) {
  DeviceInformation r;
  char serial[16];
  // Traced: of the 20 digits "123456" stays, 7 becomes "07", 3 becomes "03", 12345 keeps its last
  // four digits "2345", and a single unit ends in 0.
  InitDeviceAndKdrlInformation(r, 0, 1, 7, 3, 12345, "12345678901234567890");
  GetUnitSerialNumber(r, serial);
  EXPECT_STREQ(serial, "123456070323450");  // first 6 kept; rr ff dddd t rewritten
  InitDeviceAndKdrlInformation(r, 1, 2, 0, 0, 0, "654321");
  GetUnitSerialNumber(r, serial);
  EXPECT_STREQ(serial, "654321000000002");
  EXPECT_STREQ(r.device_serial_number, "");  // a slave keeps its field
  // In a pair the last digit is the index plus 1; a count below 2 gives 0, even with index 3.
  for (auto [count, index, type] : {std::tuple{0, 3, '0'}, {1, 0, '0'}, {2, 0, '1'}, {2, 1, '2'}}) {
    r.unit_count = count;
    r.unit_index = index;
    UpdateDeviceType(r);
    GetUnitSerialNumber(r, serial);
    EXPECT_EQ(serial[14], type) << count << " " << index;
  }
}

TEST(Mdk88DeviceInfo, CheckSumRules) {
  char error[80] = {};
  DeviceInformation r = Filled();
  EXPECT_TRUE(ValidateCRC(r, error));
  r.model = 1;  // one byte changed
  EXPECT_FALSE(ValidateCRC(r, error));
  EXPECT_STREQ(error, "EEPROM_CRC");
  r.EEPROM_CRC = 0;  // a v03 record without a check sum passes
  EXPECT_TRUE(ValidateCRC(r, error));
  // Four bytes take the terminating zero along. For this older version a wrong sum is no error.
  std::memcpy(r.EEPROM_version, "v02", 4);
  r.EEPROM_CRC = 1234;
  EXPECT_TRUE(ValidateCRC(r, error));
  EXPECT_EQ(r.EEPROM_CRC, ComputeCRC(r));  // the computed sum is left in memory
}

TEST(Mdk88DeviceInfo, IdentityTest) {
  struct Case {
    const char* name;
    void (*change)(DeviceInformation&);
    const char* field;  // nullptr: passes
  };
  // Errors ending in _1 concern the bytes around the digits, those ending in _2 the digits
  // themselves. Byte 31 is the high byte of the fifteenth digit.
  const Case cases[] = {
      {"tools record", [](DeviceInformation&) {}, nullptr},
      {"14 digits", [](DeviceInformation& r) { AsciiToUnicode("12345678901234", r.unit_serial_number); },
       "unit_serial_number_2"},
      {"type 4", [](DeviceInformation& r) { r.unit_serial_number[1] = 4; }, "unit_serial_number_1"},
      {"padding", [](DeviceInformation& r) { r.unit_serial_number[31] = 1; }, "unit_serial_number_1"},
      {"letter", [](DeviceInformation& r) { r.unit_serial_number[2] = 'A'; }, "unit_serial_number_2"},
      {"device serial", [](DeviceInformation& r) { r.device_serial_number[3] = 'x'; }, "device_serial_number"},
      {"description", [](DeviceInformation& r) { std::strcpy(r.description, "KDRL Mdk88 "); }, "description"},
      {"version", [](DeviceInformation& r) { std::memcpy(r.EEPROM_version, "v04", 4); }, "EEPROM_version"},
      {"version v01", [](DeviceInformation& r) { std::memcpy(r.EEPROM_version, "v01", 4); }, nullptr},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so one case's change can't fail the next.
    DeviceInformation r;
    InitDeviceInformation(r, 0, 1, "123456");
    c.change(r);
    char error[80] = {};
    EXPECT_EQ(ValidateDeviceInformation(r, error), c.field == nullptr) << c.name;
    if (c.field != nullptr) {
      EXPECT_STREQ(error, c.field) << c.name;
    }
  }
  EXPECT_TRUE(ValidateAllDigits("012345678901234"));
  EXPECT_FALSE(ValidateAllDigits("01234567890123"));
  EXPECT_FALSE(ValidateAllDigits("01234567890123A"));
}

}  // namespace
