// Q9ScaleFiles: the scale file ("QOR9-Scale": a 282-byte single-block header
// and a 2048-byte body; older bodies of 1370 and 1322 bytes are read) and the
// C-fast file ("QOR9-CFast": header and 2307 32-bit values) of a board.
//
// The readers take a byte image of outside input of any length: only the
// bytes inside the header's body length are decoded, fields beyond the body
// stay cleared (and are repaired like fields that older writers left at 0).
// Failures answer FALSE with the amplifier error code in Q9Error::Error:
// 15 record area too small, 16 sizes wrong, 17 wrong identification, 9 the
// file belongs to another amplifier (serial number), 10 to another board
// version, 30 check sum (GLP), 31 expired (GLP), 33 any other header fault.
#pragma once

#include <cstdint>

#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/Strings.h"

namespace Q9ScaleFiles {

inline constexpr int32_t kScaleBody = 2048;
inline constexpr int32_t kScaleBody1370 = 1370;
inline constexpr int32_t kScaleBody1322 = 1322;
inline constexpr int32_t kScaleFileLength = 2330;
inline constexpr int32_t kCFastBody = 9228;
inline constexpr int32_t kCFastFileLength = 9510;
// The EEPROM form of the scale record adds the calibration date here.
inline constexpr int32_t kDateOffset = 1398;

// The file choosers' name patterns of the two file kinds: "SC*.QO?" and
// "CF*.QO?" after the start-up's module initialisation; "SC*.QO*" and
// "CF*.QO*" once a probe selector was activated, so that the names with a
// selector position ("SCALE-4711.QOR_2") are listed too.
extern char ScaleSearch[8];
extern char CFastSearch[8];

// Fills the record from a scale-file image. The expected serial number and
// board-version letter are the connected amplifier's (an empty serial number
// skips both checks); the file's own are given back for the caller's message.
bool FileToScale(const uint8_t* image, int32_t imageLength, Q9Scale::Q9ScaleRecord* record, int32_t recordSize,
                 Strings::CStr expectedSerial, char expectedVersion, Strings::Str fileSerial, char& fileVersion);
// Builds the 2330-byte scale-file image in SingleBlockFile::TempBuffer; the
// connected amplifier's serial number goes into the record first.
bool ScaleToFile(Q9Scale::Q9ScaleRecord& record, const uint8_t*& image, int32_t& imageLength);
bool FileToCFast(const uint8_t* image, int32_t imageLength, Q9Types::Q9CFastTable* table, int32_t tableSize);

// Whether every entry of a C-fast table is a number; readers refuse a table
// that is not.
[[nodiscard]] bool Usable(const Q9Types::Q9CFastTable& table);
bool CFastToFile(const Q9Types::Q9CFastTable& table, const uint8_t*& image, int32_t& imageLength);

// The field lists, run over the codec in the mode the caller set (reading
// repairs values older writers left at 0).
void ProcessScaleRecord(Q9Scale::Q9ScaleRecord& record, bool reading, bool withDate);
void ProcessCFastRecord(int64_t bodyOffset, Q9Types::Q9CFastTable& table);

// The amplifier error code of a header check result (0 for a valid header).
uint8_t MapError(int32_t headerResult);

void ModuleInit();

}  // namespace Q9ScaleFiles
