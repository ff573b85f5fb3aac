#include "base/SingleBlockFile.h"

#include <algorithm>
#include <cstring>

#include "base/Bytes.h"
#include "base/Checksum.h"
#include "base/GLP.h"
#include "base/RealTime.h"

namespace SingleBlockFile {

uint8_t TempBuffer[TempBufferSize] = {};

namespace {

constexpr int64_t OffName = 0;
constexpr int64_t OffVersion = 18;
constexpr int64_t OffType = 20;
constexpr int64_t OffHeaderSize = 22;
constexpr int64_t OffDataLength = 26;
constexpr int64_t OffDate = 30;

// Copies at most n characters of text into a zero-filled field.
template <size_t N>
void ToField(Strings::CStr text, char (&field)[N], int32_t n) {
  std::memset(field, 0, N);
  const int32_t len = std::min({Strings::Length(text), n, static_cast<int32_t>(N)});
  std::memcpy(field, text.p, static_cast<size_t>(len));
}

}  // namespace

bool MakeHeader(Strings::CStr name, uint8_t* image, int32_t dataLength, int32_t fileLength,
                uint16_t type) {
  if (image == nullptr || fileLength < HeaderSize || dataLength < 0 ||
      dataLength > fileLength - HeaderSize)
    return false;
  char date[32] = {};
  RealTime::ToAltDate(RealTime::GetTime(), date, false, false);

  Bytes::SetArray(image, HeaderSize, 0);
  Bytes::InitProcs(image, fileLength, Bytes::ModeWrite);
  char nameField[NameLength];
  ToField(name, nameField, NameLength);
  char dateField[DateLength];
  ToField(date, dateField, DateLength);
  uint16_t version = HeaderVersion;
  int32_t headerSize = HeaderSize;
  int32_t length = dataLength;
  Bytes::ProcessPoly8(OffName, nameField);
  Bytes::ProcessCard16(OffVersion, version);
  Bytes::ProcessCard16(OffType, type);
  Bytes::ProcessInt32(OffHeaderSize, headerSize);
  Bytes::ProcessInt32(OffDataLength, length);
  Bytes::ProcessPoly8(OffDate, dateField);
  // The check sum field is still zero here, as the sum requires.
  uint32_t sum = Checksum::Sum8(image, fileLength);
  Bytes::ProcessCard32(ChecksumOffset, sum);
  return !Bytes::CodecFailed();
}

int32_t CheckHeader(const uint8_t* image, int32_t imageLength, Strings::CStr expectedName,
                    Strings::Str dateText, uint32_t& headerSize, uint32_t& dataLength,
                    uint16_t& type, bool& swapped, bool verifySum) {
  type = 0;
  headerSize = 0;
  dataLength = 0;
  swapped = false;
  Strings::Clear(dateText);
  // Refuse an image that cannot hold the header before reading any field.
  if (image == nullptr || imageLength < HeaderSize) return BadSize;

  // Version 203 written in the other byte order reads as 51968.
  // The codec only reads here; its base is writable for its write mode.
  auto* base = const_cast<uint8_t*>(image);
  uint16_t version = 0;
  Bytes::InitProcs(base, imageLength, Bytes::ModeReadNative);
  Bytes::ProcessCard16(OffVersion, version);
  swapped = version > 511;

  Bytes::InitProcs(base, imageLength, swapped ? Bytes::ModeReadSwapped : Bytes::ModeReadNative);
  char name[NameLength + 1] = {};
  char date[DateLength + 1] = {};
  uint16_t fileType = 0;
  uint32_t size = 0, length = 0, stored = 0;
  Bytes::ProcessPoly8(OffName, name, NameLength);
  Bytes::ProcessCard16(OffVersion, version);
  Bytes::ProcessCard16(OffType, fileType);
  Bytes::ProcessCard32(OffHeaderSize, size);
  Bytes::ProcessCard32(OffDataLength, length);
  Bytes::ProcessCard32(ChecksumOffset, stored);
  Bytes::ProcessPoly8(OffDate, date, DateLength);
  if (date[0] == 0 || date[2] != '-' || date[6] != '-') date[0] = 0;
  Strings::Assign(dateText, date);
  type = fileType;
  headerSize = size;
  dataLength = length;

  // 64-bit sums: a huge data length must not wrap around to a small total.
  if (size < static_cast<uint32_t>(HeaderSize) ||
      static_cast<uint64_t>(imageLength) < static_cast<uint64_t>(size) + length)
    return BadSize;
  if (!Strings::Equal(Strings::CStr(name, sizeof name), expectedName)) return WrongName;

  if (verifySum || GLP::Check || GLP::Enforce) {
    // The sum counts the sum field as zero. It is left out of the sum rather
    // than cleared in the caller's image, so that checking twice agrees.
    const uint32_t sum = Checksum::Sum8(image, imageLength) - Checksum::Sum8(image + ChecksumOffset, 4);
    if (sum != stored && version >= HeaderVersion)
      return BadChecksum;
  }
  if (GLP::Enforce) {
    char calibrated[DateLength + 1];
    Strings::Assign(calibrated, date);
    double days = 0;
    if (!GLP::CheckExpiration(calibrated, days)) return CalibrationExpired;
  }
  return HeaderOK;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  Bytes::ModuleInit();
  Checksum::ModuleInit();
  GLP::ModuleInit();
  RealTime::ModuleInit();
}

}  // namespace SingleBlockFile
