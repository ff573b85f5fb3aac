// KdrlEEPROM: the serial EEPROMs of the amplifier boards, driven through
// interface digital lines. The clock, data-in and chip-select lines are bits
// of a digital output channel; the data-out line comes back on a bit of a
// digital input channel. One EEPROM command is built as a buffer of output
// samples (every line state twice, bit 14 always set so that no sample is
// latched as a command word) and played with one simultaneous
// stimulate-and-sample operation; the bits read are decoded from the
// recorded samples, four samples per bit.
//
// The large EEPROM: SPI instruction set, 24-bit byte addresses, 256-byte
// pages (write enable 0x06, write 0x02, read 0x03, write disable 0x04, chip
// erase 0xC7).
//
// Error codes (Error): 0 none, 1 not ready within 0.1 s, 2 line buffer
// misused, 3 interface not open, 4 stimulate-and-sample failed, 5 data read
// back differ, 6 string read back differs, 7 page address not a multiple of
// 256, 8 more than 256 bytes for one page. The first failing step ends an
// operation.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace KdrlEEPROM {

// Selects (TRUE) or releases (FALSE) an EEPROM by a command word to its board.
using SelectProc = void (*)(bool on);

inline constexpr int32_t kCacheSize = 8354;
inline constexpr int32_t kCacheLimit = 8352;

extern uint8_t Error;
extern uint16_t CLK, DIn;
extern int32_t EEPROM_Bit;
extern bool UseDigitalIn;
extern double AcqInterval;
extern int32_t PointsPerCycle, ReadIncr, ReadOffset;
extern int32_t ReadChannel, WriteChannel;
extern int16_t CacheOut[kCacheSize], CacheIn[kCacheSize];
extern int32_t CacheIndex;
extern bool CacheMode;

// Line bits and timing of a line set (0/1 amplifier board, 2 two-electrode
// amplifier, 3 probe selector) on the present interface kind.
void SetAcqInterval(bool pageMode, int32_t lineSet, int32_t readChannel, int32_t writeChannel);

bool WritePageToEEPROM(uint32_t address, const uint8_t* data, int32_t count, SelectProc select, int32_t lineSet,
                       int32_t readChannel, int32_t writeChannel);
bool ReadPageFromEEPROM(uint32_t address, uint8_t* buffer, int32_t count, SelectProc select, int32_t lineSet,
                        int32_t readChannel, int32_t writeChannel);
// Length bytes (a multiple of 256) page by page from page on, then read back
// and compared; errorText gets the reason of a failure.
bool WritePagesToEEPROM(int32_t page, const uint8_t* data, int32_t length, SelectProc select, int32_t lineSet,
                        int32_t readChannel, int32_t writeChannel, Strings::Str errorText);
bool ReadPagesFromEEPROM(int32_t page, uint8_t* buffer, int32_t length, SelectProc select, int32_t lineSet,
                         int32_t readChannel, int32_t writeChannel, Strings::Str errorText);
bool ChipErase(SelectProc select, int32_t lineSet, int32_t readChannel, int32_t writeChannel);

// The small EEPROM (128 bytes, 3-wire command set in byte organisation):
// texts of at most 127 characters from address 0. singleZero: a text ends at
// its first zero byte; else at a zero following another zero (or in the first
// byte). The data-out line comes back on the digital input, or on the Vrl16
// through the ADC clipping flag: there every bit is clocked and sampled on its
// own (10 ms or more a bit), and useSelect says whether the select procedure
// switches the chip around each command (else the CS line alone does).
bool ReadStringFromEEPROM(Strings::Str text, SelectProc select, bool useSelect, bool singleZero, int32_t lineSet,
                          int32_t readChannel, int32_t writeChannel);
// A version text of at most 9 characters; on the clipping path two reads in
// a row must agree (at most ten reads).
bool ReadVersionString(Strings::Str text, SelectProc select, bool useSelect, int32_t lineSet, int32_t readChannel,
                       int32_t writeChannel);
// Writes all 128 bytes and reads them back, descending values 127 - i, then
// ascending values i at address i (Error 5 at the first difference).
bool TestEEPROM(SelectProc select, bool useSelect, int32_t lineSet, int32_t readChannel, int32_t writeChannel);
// Writes the text byte by byte (never reading past its capacity), reads it
// back and compares (Error 6 when it differs).
bool WriteStringToEEPROM(Strings::CStr text, SelectProc select, bool useSelect, bool singleZero, int32_t lineSet,
                         int32_t readChannel, int32_t writeChannel);

// TRUE when all count bytes are equal (FALSE when either area is missing).
bool CompareBlocks(const uint8_t* data, const uint8_t* read, int32_t count, int32_t position);

void InitModule();
void ModuleInit();

}  // namespace KdrlEEPROM
