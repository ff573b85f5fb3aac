// SingleBlockFile: the 282-byte header in front of single-record files
// (amplifier scale and fast-capacitance tables, the acquisition unit's
// firmware image).
//
// Header layout (multi-byte fields in the writer's byte order):
//    0  18 bytes  content name, zero-filled (18 characters fill it without 0)
//   18  uint16    header version, 203
//   20  uint16    file type (0 for every file the program writes)
//   22  int32     header size, 282
//   26  int32     data length in bytes
//   30  12 bytes  date of writing, "09-Apr-2019", zero-filled
//   42  234 bytes zero
//  276  uint32    check sum: Checksum::Sum8 of the whole image with this
//                 field counted as zero
//  280  2 bytes   zero
//  282  the data record, read and written by the caller through the record
//       codec (swapped when CheckHeader says so).
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace SingleBlockFile {

constexpr int32_t HeaderSize = 282;
constexpr uint16_t HeaderVersion = 203;
constexpr int32_t NameLength = 18;
constexpr int32_t DateLength = 12;
constexpr int32_t ChecksumOffset = 276;
constexpr int32_t TempBufferSize = 51200;

// Work area in which callers assemble the single-block images they write.
extern uint8_t TempBuffer[TempBufferSize];

// Results of CheckHeader.
enum : int32_t {
  HeaderOK = 0,
  BadSize = 2,          // header size below 282 or image shorter than header + data
  WrongName = 3,
  BadChecksum = 4,      // only while GLP::Check or GLP::Enforce (or asked), version 203 or later
  CalibrationExpired = 5  // only while GLP::Enforce
};

// Fills the first 282 bytes of `image` (the caller has packed the data at
// offset 282) in this machine's byte order: the name cut to 18 characters,
// today's date, and the check sum over the first fileLength bytes. False,
// with the image untouched, when fileLength is below 282 or cannot hold the
// data length.
bool MakeHeader(Strings::CStr name, uint8_t* image, int32_t dataLength, int32_t fileLength,
                uint16_t type);

// Checks the header of an image of imageLength bytes. Gives the date text
// (empty unless it has the form dd-Mon-yyyy), header size, data length and
// file type, and swapped = true when the writer had the other byte order.
// An image shorter than 282 bytes is refused (BadSize) before any field is
// read. The image is not changed. The check sum is verified while GLP
// checking is on, and always with `verifySum` (for files whose damaged
// values would otherwise be taken as good ones).
int32_t CheckHeader(const uint8_t* image, int32_t imageLength, Strings::CStr expectedName,
                    Strings::Str dateText, uint32_t& headerSize, uint32_t& dataLength,
                    uint16_t& type, bool& swapped, bool verifySum = false);

void ModuleInit();

}  // namespace SingleBlockFile
