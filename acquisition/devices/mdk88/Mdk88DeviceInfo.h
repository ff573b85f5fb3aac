// Mdk88DeviceInfo: the 512-byte device-information record in an Mdk 8+8
// unit's EEPROM (addresses 0x3E00 to 0x3FFF): its layout, defaults,
// serial-number text, check sum, validation and byte order.
//
// The record in memory is `DeviceInformation` (host order); the EEPROM image
// is always little-endian and is converted through the record codec
// (ToImage, FromImage). The check sum is the byte sum of the 512 bytes with
// the check-sum field 0, so it is the same for the image and the record.
//
// Layout (offset, size): unit_serial_number 0/32 (a USB string descriptor:
// length, type 3, UTF-16LE), device_serial_number 32/32, description 64/32,
// model 96, unit_count 100, unit_index 104, input_fifo_size 108,
// output_fifo_size 112, sequence_counter_delay 116, pipeline_length 120,
// reserved 124 (int32 each), input_calibration_scale 128 (9 doubles),
// input_calibration_offset 200 (9), output_calibration_scale 272 (5),
// output_calibration_offset 312 (5), unused 352/32, revision 384,
// firmware 388, production 392 (int32), EEPROM_version 396/4,
// EEPROM_CRC 400 (uint32), write_date 404/32, unused 436/76.
//
// Validation failures name the failing field in the caller's text (80
// characters are enough).
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Mdk88DeviceInfo {

inline constexpr int32_t kRecordSize = 512;
inline constexpr int32_t kEepromAddress = 0x3E00;
inline constexpr int32_t kSerialCharacters = 15;
inline constexpr double kDefaultScale = 0.0003125;  // 10.24 V / 32768
inline constexpr int32_t kDefaultFifoSize = 262136;

struct DeviceInformation {
  uint8_t unit_serial_number[32];
  char device_serial_number[32];
  char description[32];
  int32_t model;
  int32_t unit_count;
  int32_t unit_index;
  int32_t input_fifo_size;
  int32_t output_fifo_size;
  int32_t sequence_counter_delay;
  int32_t pipeline_length;
  int32_t reserved;
  double input_calibration_scale[9];
  double input_calibration_offset[9];
  double output_calibration_scale[5];
  double output_calibration_offset[5];
  int32_t revision;
  int32_t firmware;
  int32_t production;
  char EEPROM_version[4];
  uint32_t EEPROM_CRC;
  char write_date[32];
};

// The little-endian EEPROM image of a record and back; FALSE only when the
// codec refuses a step (never for these fixed sizes).
[[nodiscard]] bool ToImage(const DeviceInformation& record, uint8_t image[kRecordSize]);
bool FromImage(const uint8_t image[kRecordSize], DeviceInformation& record);
// Converts an image between EEPROM order and host order in place: nothing
// on a little-endian host.
void SwapDeviceInformation(uint8_t image[kRecordSize]);

// Default record (Mdk88Tools::InitDeviceInformation also hands its
// calibration to the interface layer).
void InitDeviceAndKdrlInformation(DeviceInformation& record, int32_t unitIndex, int32_t unitCount, int32_t revision,
                                  int32_t firmware, int32_t production, Strings::CStr serial);
void InitDeviceInformation(DeviceInformation& record, int32_t unitIndex, int32_t unitCount, Strings::CStr serial);
void InitCalibInformation(DeviceInformation& record);

// The first 15 characters of `text`, padded with "0" to 15.
void SetUnitSerialNumber(DeviceInformation& record, Strings::CStr text);
void GetUnitSerialNumber(const DeviceInformation& record, Strings::Str text);
void UnicodeToAscii(const uint8_t descriptor[32], Strings::Str text);
void AsciiToUnicode(Strings::CStr text, uint8_t descriptor[32]);
// Decimal digit `digit` (0 units) of value into serial position `position`.
void SetDigitInSerialNumber(DeviceInformation& record, int32_t value, int32_t digit, int32_t position);
void UpdateDeviceType(DeviceInformation& record);
void UpdateKdrlFields(DeviceInformation& record);
void UpdateDeviceSerialNumbers(DeviceInformation& record);
void UpdateDeviceDate(DeviceInformation& record);
void UpdateCRC(DeviceInformation& record);
// The byte sum of the record with its check-sum field 0.
uint32_t ComputeCRC(const DeviceInformation& record);

bool ValidateCRC(DeviceInformation& record, Strings::Str compareError);
bool ValidateDeviceInformation(const DeviceInformation& record, Strings::Str compareError);
bool ValidateAllDigits(Strings::CStr text);

}  // namespace Mdk88DeviceInfo
