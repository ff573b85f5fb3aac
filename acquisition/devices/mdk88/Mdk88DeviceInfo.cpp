/*
 * Converts device information records to and from a fixed-size byte image, builds default records,
 * and checks serial numbers, versions and checksums. Steps holds the field offsets for both
 * directions; ToImage and FromImage run it after InitProcs has set the buffer and mode, then ask
 * CodecFailed for the result. The checksum is taken over the image, so UpdateCRC has to follow the
 * last change to a record.
 */
#include "acquisition/devices/mdk88/Mdk88DeviceInfo.h"

#include <bit>
#include <cstring>

#include "base/Bytes.h"
#include "base/RealTime.h"
#include "numerics/VectorInt.h"

namespace Mdk88DeviceInfo {

namespace {

// Reads or writes according to the mode given to InitProcs, which is why the record is not const.
// Bytes 352 to 383 belong to no field.
void Steps(DeviceInformation& r) {
  Bytes::ProcessPoly8(0, r.unit_serial_number);
  Bytes::ProcessPoly8(32, r.device_serial_number);
  Bytes::ProcessPoly8(64, r.description);
  Bytes::ProcessInt32(96, r.model);
  Bytes::ProcessInt32(100, r.unit_count);
  Bytes::ProcessInt32(104, r.unit_index);
  Bytes::ProcessInt32(108, r.input_fifo_size);
  Bytes::ProcessInt32(112, r.output_fifo_size);
  Bytes::ProcessInt32(116, r.sequence_counter_delay);
  Bytes::ProcessInt32(120, r.pipeline_length);
  Bytes::ProcessInt32(124, r.reserved);
  Bytes::ProcessPoly64(128, r.input_calibration_scale);
  Bytes::ProcessPoly64(200, r.input_calibration_offset);
  Bytes::ProcessPoly64(272, r.output_calibration_scale);
  Bytes::ProcessPoly64(312, r.output_calibration_offset);
  Bytes::ProcessInt32(384, r.revision);
  Bytes::ProcessInt32(388, r.firmware);
  Bytes::ProcessInt32(392, r.production);
  Bytes::ProcessPoly8(396, r.EEPROM_version);
  Bytes::ProcessCard32(400, r.EEPROM_CRC);
  Bytes::ProcessPoly8(404, r.write_date);
}

constexpr bool kBigEndian = std::endian::native == std::endian::big;

void Reverse(uint8_t* p, int32_t width) {
  for (int32_t i = 0; i < width / 2; ++i) {
    const uint8_t t = p[i];
    p[i] = p[width - 1 - i];
    p[width - 1 - i] = t;
  }
}

// Cuts the text to leave room for a terminating zero and clears the rest, so that old bytes cannot
// reach the image or its checksum.
void CopyField(char* target, int32_t capacity, Strings::CStr text) {
  std::memset(target, 0, static_cast<size_t>(capacity));
  const int32_t n = Strings::Length(text);
  std::memcpy(target, text.p, static_cast<size_t>(n < capacity - 1 ? n : capacity - 1));
}

// The length test makes strncmp cover the terminating zero as well, so a field that merely starts
// with text does not match. A field without a terminator is not read past capacity.
bool FieldIs(const char* field, int32_t capacity, const char* text) {
  return std::strncmp(field, text, static_cast<size_t>(capacity)) == 0 &&
         std::strlen(text) < static_cast<size_t>(capacity);
}

void Fail(Strings::Str compareError, const char* field) { Strings::Assign(compareError, Strings::CStr::Z(field)); }

}  // namespace

bool ToImage(const DeviceInformation& record, uint8_t image[kRecordSize]) {
  // Steps needs a record it may modify, so it gets a copy of the const one.
  DeviceInformation copy = record;
  // Clears the bytes that no field covers, so equal records give equal images and checksums.
  std::memset(image, 0, kRecordSize);
  Bytes::InitProcs(image, kRecordSize, Bytes::ModeWrite);
  Steps(copy);
  // The image is little-endian on every host; a big-endian one reverses the numbers after writing
  // them.
  if (kBigEndian) SwapDeviceInformation(image);
  return !Bytes::CodecFailed();
}

bool FromImage(const uint8_t image[kRecordSize], DeviceInformation& record) {
  uint8_t copy[kRecordSize];
  std::memcpy(copy, image, kRecordSize);
  std::memset(&record, 0, sizeof record);
  Bytes::InitProcs(copy, kRecordSize, kBigEndian ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  Steps(record);
  return !Bytes::CodecFailed();
}

void SwapDeviceInformation(uint8_t image[kRecordSize]) {
  if (!kBigEndian) return;
  // Only numbers are reversed: eight 4-byte integers, then 28 doubles, then four single integers.
  // The text fields, among them the version at 396, keep their byte order.
  for (int32_t offset = 96; offset < 128; offset += 4) Reverse(image + offset, 4);
  for (int32_t offset = 128; offset < 352; offset += 8) Reverse(image + offset, 8);
  for (int32_t offset : {384, 388, 392, 400}) Reverse(image + offset, 4);
}

void InitCalibInformation(DeviceInformation& r) {
  for (int i = 0; i < 9; ++i) {
    r.input_calibration_scale[i] = kDefaultScale;
    r.input_calibration_offset[i] = 0.0;
  }
  for (int i = 0; i < 5; ++i) {
    r.output_calibration_scale[i] = kDefaultScale;
    r.output_calibration_offset[i] = 0.0;
  }
}

void InitDeviceAndKdrlInformation(DeviceInformation& r, int32_t unitIndex, int32_t unitCount, int32_t revision,
                                  int32_t firmware, int32_t production, Strings::CStr serial) {
  std::memset(&r, 0, sizeof r);
  CopyField(r.description, 32, "KDRL Mdk88");
  r.model = 1;
  r.unit_index = unitIndex;
  r.unit_count = unitCount;
  r.input_fifo_size = kDefaultFifoSize;
  r.output_fifo_size = kDefaultFifoSize;
  r.sequence_counter_delay = 2;
  r.pipeline_length = 0;
  r.reserved = 0;
  std::memcpy(r.EEPROM_version, "v03", 4);
  r.revision = revision;
  r.firmware = firmware;
  r.production = production;
  r.EEPROM_CRC = 0;
  InitCalibInformation(r);
  // The order matters: this call writes the whole serial number, the next two overwrite single
  // positions in it, and the last copies the finished text to the device serial number.
  SetUnitSerialNumber(r, serial);
  UpdateDeviceType(r);
  UpdateKdrlFields(r);
  UpdateDeviceSerialNumbers(r);
}

void InitDeviceInformation(DeviceInformation& r, int32_t unitIndex, int32_t unitCount, Strings::CStr serial) {
  InitDeviceAndKdrlInformation(r, unitIndex, unitCount, 0, 0, 0, serial);
}

// The first byte is the total length, two bytes plus two per character: the text 123 gives 8.
// Characters take the even offsets from 2 on; the odd bytes between them stay 0.
void AsciiToUnicode(Strings::CStr text, uint8_t descriptor[32]) {
  std::memset(descriptor, 0, 32);
  int32_t n = Strings::Length(text);
  if (n > kSerialCharacters) n = kSerialCharacters;
  descriptor[0] = static_cast<uint8_t>(2 + 2 * n);
  descriptor[1] = 3;
  for (int32_t i = 0; i < n; ++i) descriptor[2 + 2 * i] = static_cast<uint8_t>(text.p[i]);
}

void UnicodeToAscii(const uint8_t descriptor[32], Strings::Str text) {
  // Inverts the length formula, 8 giving 3 characters, and treats a length below 3 as empty. The
  // limits below keep a wrong length byte from running past the descriptor or the target.
  int32_t n = descriptor[0] < 3 ? 0 : (descriptor[0] - 2) / 2;
  if (n > kSerialCharacters) n = kSerialCharacters;
  if (n > text.cap - 1) n = text.cap - 1;
  for (int32_t i = 0; i < n; ++i) text.p[i] = static_cast<char>(descriptor[2 + 2 * i]);
  text.p[n] = 0;
}

void SetUnitSerialNumber(DeviceInformation& r, Strings::CStr text) {
  char serial[kSerialCharacters + 1];
  const int32_t n = Strings::Length(text);
  // Short texts are filled up with zeros on the right and long ones are cut, so the length is
  // fixed.
  for (int32_t i = 0; i < kSerialCharacters; ++i) serial[i] = i < n ? text.p[i] : '0';
  serial[kSerialCharacters] = 0;
  AsciiToUnicode(serial, r.unit_serial_number);
}

void GetUnitSerialNumber(const DeviceInformation& r, Strings::Str text) { UnicodeToAscii(r.unit_serial_number, text); }

// Replaces one character of the serial number by a decimal digit of value, counting digits from
// the right; arguments out of range change nothing. Adding 100000000 keeps the leading zeros: 37
// becomes 100000037, so digit 1 is 3 and digit 2 is 0.
void SetDigitInSerialNumber(DeviceInformation& r, int32_t value, int32_t digit, int32_t position) {
  if (digit < 0 || digit > 9 || position < 0 || position >= kSerialCharacters) return;
  // value + 100000000 as a 10-character right-aligned decimal text.
  int64_t v = static_cast<int64_t>(value) + 100000000;
  char text[10];
  for (int32_t i = 9; i >= 0; --i) {
    text[i] = v > 0 ? static_cast<char>('0' + v % 10) : ' ';
    v /= 10;
  }
  r.unit_serial_number[2 + 2 * position] = static_cast<uint8_t>(text[9 - digit]);
  r.unit_serial_number[3 + 2 * position] = 0;
}

void UpdateDeviceType(DeviceInformation& r) {
  // Position 14 tells the role: 0 for a single unit, 1 for the first of several, 2 for a later
  // one.
  const char type = r.unit_count <= 1 ? '0' : (r.unit_index == 0 ? '1' : '2');
  r.unit_serial_number[2 + 2 * 14] = static_cast<uint8_t>(type);
  r.unit_serial_number[3 + 2 * 14] = 0;
}

void UpdateKdrlFields(DeviceInformation& r) {
  SetDigitInSerialNumber(r, r.revision, 1, 6);
  SetDigitInSerialNumber(r, r.revision, 0, 7);
  SetDigitInSerialNumber(r, r.firmware, 1, 8);
  SetDigitInSerialNumber(r, r.firmware, 0, 9);
  // The highest digit goes first: production 1234 puts 1, 2, 3 and 4 at positions 10 to 13.
  for (int32_t k = 0; k < 4; ++k) SetDigitInSerialNumber(r, r.production, 3 - k, 10 + k);
  r.pipeline_length = 0;
}

void UpdateDeviceSerialNumbers(DeviceInformation& r) {
  // Only unit 0 derives the device serial number from its own. Another unit keeps what it has,
  // which is empty after InitDeviceAndKdrlInformation.
  if (r.unit_index != 0) return;
  char text[kSerialCharacters + 1];
  UnicodeToAscii(r.unit_serial_number, text);
  CopyField(r.device_serial_number, 32, text);
}

void UpdateDeviceDate(DeviceInformation& r) {
  char text[32] = {};
  RealTime::ToAltDate(RealTime::GetTime(), text, true, false);
  CopyField(r.write_date, 32, text);
}

uint32_t ComputeCRC(const DeviceInformation& record) {
  DeviceInformation copy = record;
  // The sum cannot cover itself: with the field zeroed in the copy, the result is the same before
  // and after the sum is stored.
  copy.EEPROM_CRC = 0;
  uint8_t image[kRecordSize];
  (void)ToImage(copy, image);  // a record of its own fixed size: the codec cannot run out of room
  return VectorInt::Checksum8(image, kRecordSize);
}

void UpdateCRC(DeviceInformation& r) {
  r.EEPROM_CRC = 0;
  r.EEPROM_CRC = ComputeCRC(r);
}

bool ValidateCRC(DeviceInformation& r, Strings::Str compareError) {
  const uint32_t stored = r.EEPROM_CRC;
  const uint32_t sum = ComputeCRC(r);
  // Only v03 records are compared, and a stored 0 is accepted there as well. For other versions
  // the computed sum is written into the record.
  if (FieldIs(r.EEPROM_version, 4, "v03")) {
    if (stored == 0 || stored == sum) return true;
    Fail(compareError, "EEPROM_CRC");
    return false;
  }
  r.EEPROM_CRC = sum;
  return true;
}

bool ValidateAllDigits(Strings::CStr text) {
  if (Strings::Length(text) != kSerialCharacters) return false;
  for (int32_t i = 0; i < kSerialCharacters; ++i) {
    if (text.p[i] < '0' || text.p[i] > '9') return false;
  }
  return true;
}

bool ValidateDeviceInformation(const DeviceInformation& r, Strings::Str compareError) {
  char text[kSerialCharacters + 1];
  UnicodeToAscii(r.unit_serial_number, text);
  uint8_t again[32];
  // Encoding the decoded text again must give the same 32 bytes; this catches a wrong length or
  // second byte, and bytes other than 0 between or after the characters.
  AsciiToUnicode(text, again);
  if (std::memcmp(again, r.unit_serial_number, 32) != 0) {
    Fail(compareError, "unit_serial_number_1");
    return false;
  }
  if (!ValidateAllDigits(text)) {
    Fail(compareError, "unit_serial_number_2");
    return false;
  }
  // The extra byte ends the text even when the field fills all 32 bytes.
  char device[33] = {};
  std::memcpy(device, r.device_serial_number, 32);
  if (!ValidateAllDigits(Strings::CStr(device, 33))) {
    Fail(compareError, "device_serial_number");
    return false;
  }
  if (!FieldIs(r.description, 32, "KDRL Mdk88")) {
    Fail(compareError, "description");
    return false;
  }
  if (!FieldIs(r.EEPROM_version, 4, "v03") && !FieldIs(r.EEPROM_version, 4, "v02") &&
      !FieldIs(r.EEPROM_version, 4, "v01")) {
    Fail(compareError, "EEPROM_version");
    return false;
  }
  return true;
}

}  // namespace Mdk88DeviceInfo
