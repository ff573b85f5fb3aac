// SvEEPROM: the two records kept in the serial EEPROM of the Sivr90 board:
// the amplifier descriptor (512 bytes from page 0) and the calibration
// record (1536 bytes from page 4). Each image is laid out by one record
// description run through the record codec, carries the writer's byte
// order in its `IsLittleEndian` byte (173: an empty EEPROM) and a byte sum
// of the whole image taken with the sum's own four bytes as zero.
//
// Failures give FALSE and a readable text; the caller's record is left as
// it was on every failed read.
#pragma once

#include <cstdint>

#include "amplifier/control/SvTypes.h"
#include "base/Strings.h"

namespace SvEEPROM {

inline constexpr int32_t kDescrPage = 0, kDescrSize = 512;
inline constexpr int32_t kScalePage = 4, kScaleSize = 1536;
inline constexpr int32_t kDescrChecksumAt = 36, kDescrOrderAt = 48;
inline constexpr int32_t kScaleChecksumAt = 32, kScaleOrderAt = 36;
inline constexpr uint8_t kEmpty = 173;
// The EEPROM lines of the clamp in the board link's numbering.
inline constexpr int32_t kLineSet = 2;

// ---- the chip ----
bool ReadAmplDescr(SvTypes::SvAmplDescrRecord& record, Strings::Str errorText);
bool WriteAmplDescr(SvTypes::SvAmplDescrRecord& record, Strings::Str errorText);
bool ReadScale(SvTypes::SvScaleRecord& record, Strings::Str errorText);
bool WriteScale(SvTypes::SvScaleRecord& record, Strings::Str errorText);
// Saves the raw calibration image as a whole file.
bool DumpScale(Strings::CStr fileName, Strings::Str errorText);

// ---- the images ----
// Writing: the record gets the descriptor's identifier and layout version
// (descriptor only), this machine's byte order and the checksum; the image
// (kDescrSize / kScaleSize bytes) is cleared and packed.
void PackAmplDescr(SvTypes::SvAmplDescrRecord& record, uint8_t* image);
void PackScale(SvTypes::SvScaleRecord& record, uint8_t* image);
// Reading an image of `size` bytes (shorter than the record's image: a
// checksum error); the texts are those of the chip reads.
bool UnpackAmplDescr(const uint8_t* image, int32_t size, SvTypes::SvAmplDescrRecord& record, Strings::Str errorText);
bool UnpackScale(const uint8_t* image, int32_t size, SvTypes::SvScaleRecord& record, Strings::Str errorText);
// The byte sum of an image with the four checksum bytes taken as zero.
uint32_t ByteSum(const uint8_t* image, int32_t size, int32_t checksumAt);

// The field lists over the codec set up by the caller.
void ProcessAmplDescr(SvTypes::SvAmplDescrRecord& record);
void ProcessScaleRecord(SvTypes::SvScaleRecord& record);

void ModuleInit();

}  // namespace SvEEPROM
