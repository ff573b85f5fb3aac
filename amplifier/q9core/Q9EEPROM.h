// Q9EEPROM: the calibration records in the boards' EEPROMs.
//
// The large EEPROM holds on page 0 the marker "EEPROM_Qor" and the version
// text (bytes 16..24), and per board b of the rack (index within the rack)
// its scale record at page 56b + 4 (16 pages; the extended-range one at
// 16b + 228) and its C-fast record at page 56b + 20 (40 pages). A record:
// 16 bytes identification ("QorScaleID", "QorCFastID"), the 32-bit byte sum
// of the record taken with these four bytes zero, the writer's byte order
// (1 least significant byte first), zeros up to 32, then the body in the
// writer's byte order. A scale record whose byte-order byte is 255 is empty,
// a C-fast record one whose byte is 173.
//
// The readers decode outside input: they check the identification and sum
// before any field is read, and decode only inside the record.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace Q9EEPROM {

inline constexpr int32_t kScaleRecordBytes = 4096;
inline constexpr int32_t kCFastRecordBytes = 10240;

// EEPROMKind := 2 and the version from the large EEPROM, else 1 and from the
// small one, else 0 and FALSE.
bool ReadVersion(Strings::Str text);
bool ReadScale(Strings::Str errorText);
bool WriteScale(Strings::Str errorText);
bool ReadCFast(Strings::Str errorText);
bool WriteCFast(Strings::Str errorText);
bool IsWriteTarget();
bool IsReadTarget();
// The first page of a record of the active board.
int32_t GetPage(bool cfast);

// The record images (for tests and calibration tools): build into / decode
// from a buffer of the record's size; the decoders set errorText.
void BuildScaleRecord(uint8_t* buffer);
bool DecodeScaleRecord(uint8_t* buffer, Strings::Str errorText);
void BuildCFastRecord(uint8_t* buffer);
bool DecodeCFastRecord(uint8_t* buffer, Strings::Str errorText);

void ModuleInit();

}  // namespace Q9EEPROM
