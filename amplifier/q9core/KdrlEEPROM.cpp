/*
 * Turns EEPROM commands into sample buffers, plays them on an output channel while recording an
 * input channel, and decodes the reply from the recording. Each command follows one cycle:
 * InitSendCache opens the buffer, the bit helpers append line states through SetEEPROMLines, and
 * SendToEEPROM plays and closes it. Page operations wrap this cycle in Frame; string operations
 * have a burst path for the digital input and a bit-by-bit path for the clipping flag. They share
 * the global line settings, buffers and Error, so operations must not overlap, and SetAcqInterval
 * has to run before a command is built.
 */
#include "amplifier/q9core/KdrlEEPROM.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "base/Decode.h"
#include "base/RealTime.h"
#include "amplifier/q9core/ADMeasure.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/TermIO.h"

namespace KdrlEEPROM {

// Sticky: building and sending do nothing while this is nonzero, so later steps of a failed
// operation send no samples, and a new operation has to clear it before its first command.
uint8_t Error = 0;
uint16_t CLK = 0x200, DIn = 0x100;
int32_t EEPROM_Bit = 0;
bool UseDigitalIn = false;
double AcqInterval = 1e-5;
// These belong together: a bit is a clock-low and a clock-high state of PointsPerCycle samples
// each, so ReadIncr must be 2 * 2 = 4 for the decoder to hit the same phase of every bit.
// ReadOffset picks the sample within the bit.
int32_t PointsPerCycle = 2, ReadIncr = 4, ReadOffset = 1;
int32_t ReadChannel = 0, WriteChannel = 0;
int16_t CacheOut[kCacheSize], CacheIn[kCacheSize];
// Next free position while a command is built, and the number of samples to play when it is sent.
int32_t CacheIndex = 0;
// True means that no command is open; appending or sending then gives Error 2. InitSendCache
// clears it and SendToEEPROM sets it again.
bool CacheMode = true;

namespace {

bool gInitialized = false;

constexpr uint8_t kWriteEnable = 0x06, kWrite = 0x02, kRead = 0x03, kWriteDisable = 0x04, kChipErase = 0xC7;

void InitSendCache() {
  CacheIndex = 0;
  CacheMode = false;
}

void SetEEPROMLines(uint16_t lines) {
  if (Error != 0) return;
  if (CacheMode) {
    Error = 2;
    return;
  }
  // Bit 15 is added only when the reply comes through the clipping flag: a CLK of 0x200 becomes
  // 0x4200 with the digital input and 0xC200 without it.
  uint16_t sample = static_cast<uint16_t>(lines | 0x4000 | (UseDigitalIn ? 0 : 0x8000));
  // The longest page frame fits: 8 + 24 + 2048 bits at 4 samples each, plus two idle states of 2
  // samples, make 8324 against the limit of 8352.
  if (CacheIndex + PointsPerCycle > kCacheLimit) return;
  for (int32_t i = 0; i < PointsPerCycle; ++i) CacheOut[CacheIndex++] = static_cast<int16_t>(sample);
}

// Sends the most significant bit first. The data line is set while the clock is low and held while
// it is high, so the level has settled when the rising edge takes it.
void Set8Bits(uint8_t byte) {
  for (int32_t bit = 7; bit >= 0; --bit) {
    if ((byte >> bit) & 1) {
      SetEEPROMLines(DIn);
      SetEEPROMLines(static_cast<uint16_t>(CLK | DIn));
    } else {
      SetEEPROMLines(0);
      SetEEPROMLines(CLK);
    }
  }
}

// In diagnostic mode this raises one more output bit in the first sample, marking where the frame
// starts. It needs a sample in the buffer already.
void AddTrigger(int32_t bit) {
  if (ADMeasure::TestWriteMode > 2 && CacheIndex > 0) CacheOut[0] = static_cast<int16_t>(CacheOut[0] | (1 << bit));
}

void SendToEEPROM() {
  if (Error != 0) return;
  if (CacheMode || CacheIndex <= 0 || CacheIndex > kCacheLimit) {
    Error = 2;
    return;
  }
  if (Vrl::Status() == 0) {
    Error = 3;
  } else {
    int16_t out = static_cast<int16_t>(WriteChannel), in = static_cast<int16_t>(ReadChannel);
    int16_t* outBuffers[1] = {CacheOut};
    int16_t* inBuffers[1] = {CacheIn};
    // A copy is handed over, so AcqInterval keeps its value whatever the call does with its
    // argument.
    double interval = AcqInterval;
    if (!Vrl::PolyStimAndSample(1, 1, CacheIndex, CacheIndex, 1, &out, &in, interval, outBuffers, inBuffers))
      Error = 4;
  }
  // The buffer is closed after a failed play too, so every send needs its own InitSendCache.
  CacheMode = true;
}

// One command frame: instruction, address and data bytes; gives the sample
// index just after the address (the start of the data read back).
int32_t Frame(SelectProc select, uint8_t instruction, int32_t marker, bool withAddress, uint32_t address,
              const uint8_t* data, int32_t count, bool clocksForData, double closingWait) {
  if (Error != 0) return 0;
  if (select != nullptr) select(true);
  KdrlBoards::Wait(0.001);
  InitSendCache();
  // The idle state starts the frame with the clock low, so that the first bit gets its rising
  // edge, and it provides the sample AddTrigger marks.
  SetEEPROMLines(0);
  AddTrigger(marker);
  Set8Bits(instruction);
  if (withAddress) {
    Set8Bits(static_cast<uint8_t>(address >> 16));
    Set8Bits(static_cast<uint8_t>(address >> 8));
    Set8Bits(static_cast<uint8_t>(address));
  }
  // With an address this is 2 idle samples plus 32 bits of 4 samples, so 130.
  int32_t start = CacheIndex;
  // A read needs eight clocks for each expected byte, so zeros are shifted out while the input is
  // recorded. data is not touched in that case and may be null.
  for (int32_t i = 0; i < count; ++i) Set8Bits(clocksForData ? 0 : data[i]);
  SetEEPROMLines(0);
  SendToEEPROM();
  // The release also follows a failed send, so the chip does not stay selected. For a write or an
  // erase it is what starts the chip's internal cycle, hence the wait comes after it.
  if (select != nullptr) select(false);
  if (closingWait > 0) KdrlBoards::Wait(closingWait);
  return start;
}

// Bit b of byte k is taken at start + offset + increment * (8k + 7 - b). With start 130, offset 1
// and increment 4, byte 0 begins at sample 131 and byte 1 at sample 163. Positions outside CacheIn
// count as 0.
void DoDecodePage(uint8_t* buffer, int32_t count, int32_t start, int32_t offset, int32_t increment) {
  std::fill(buffer, buffer + count, 0);
  int32_t index = start + offset;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t byte = 0;
    for (int32_t bit = 7; bit >= 0; --bit) {
      bool high = index >= 0 && index < kCacheSize && (CacheIn[index] >> EEPROM_Bit & 1) != 0;
      if (high) byte = static_cast<uint8_t>(byte | (1 << bit));
      index += increment;
    }
    buffer[i] = byte;
  }
}

// In diagnostic mode the first byte is also decoded at nine offsets around ReadOffset and printed,
// which shows how much room the sampling point has on either side. The result in buffer does not
// depend on this.
void DecodePage(uint8_t* buffer, int32_t count, int32_t start) {
  if (ADMeasure::TestWriteMode > 2) {
    char line[128];
    Strings::Assign(line, "EEPROM page:");
    for (int32_t i = -4; i <= 4; ++i) {
      uint8_t first = 0;
      DoDecodePage(&first, 1, start, ReadOffset + i, ReadIncr);
      Decode::Integer(i, line, 5);  // appends
      Strings::Concat(line, ":");
      Decode::Integer(first, line, 4);
    }
    TermIO::WriteLine(line);
  }
  DoDecodePage(buffer, count, start, ReadOffset, ReadIncr);
}

// A page write on such chips wraps around inside its 256-byte page, so it must start on a boundary
// and not exceed one page. Address 0x1200 passes, 0x1210 gives Error 7.
bool PageArguments(uint32_t address, int32_t count) {
  if ((address & 0xFF) != 0) {
    Error = 7;
    return false;
  }
  if (count > 256) {
    Error = 8;
    return false;
  }
  return true;
}

void ErrorLine(Strings::Str text, const char* prefix) {
  Strings::Assign(text, Strings::CStr::Z(prefix));
  Decode::Integer(Error, text, 0);  // appends
}

// ---- the small EEPROM

constexpr uint16_t kCS = 0x400;
constexpr int32_t kSmallBytes = 128;

// kCS stays set in both states, because dropping it between bits would end the command.
void SmallBit(bool one) {
  uint16_t d = one ? DIn : 0;
  SetEEPROMLines(static_cast<uint16_t>(kCS | d));
  SetEEPROMLines(static_cast<uint16_t>(kCS | d | CLK));
}

void SmallBits(uint32_t value, int32_t count) {
  for (int32_t bit = count - 1; bit >= 0; --bit) SmallBit(((value >> bit) & 1) != 0);
}

// The 1 ms pause follows selecting and releasing alike, and remains when select is null.
void Selected(SelectProc select, bool on) {
  if (select != nullptr) select(on);
  KdrlBoards::Wait(0.001);
}

// The data-out line: a bit of the digital input, or on the Vrl16 the ADC
// clipping flag, which must show clipping twice in a row. A refused read of
// the input is the failed burst's error 4, not a low line.
bool DataHigh() {
  // A low bit costs this one wait of 10 ms; a high bit on the clipping path needs the second look
  // below and takes 20 ms.
  KdrlBoards::Wait(0.01);
  if (UseDigitalIn) {
    uint16_t word = 0;
    if (!Vrl::ReadDigital(ReadChannel, word)) {
      Error = 4;
      return false;
    }
    return ((word >> EEPROM_Bit) & 1) != 0;
  }
  if ((Vrl::ReadClippingAndClear() & 1) == 0) return false;
  KdrlBoards::Wait(0.01);
  return (Vrl::ReadClippingAndClear() & 1) != 0;
}

bool WaitUntilHigh() {
  if (Error != 0) return false;
  double start = RealTime::ElapsedSeconds();
  // The time is checked after a reading, so at least one reading is made. As each reading waits 10
  // ms or more, about ten fit into the limit.
  for (;;) {
    if (DataHigh()) return true;
    if (RealTime::ElapsedSeconds() - start >= 0.1) {
      Error = 1;
      return false;
    }
  }
}

// Reads count bytes from an address on in one burst into bytes.
void ReadBytes(uint8_t* bytes, int32_t count, SelectProc select, int32_t address = 0) {
  if (Error != 0) return;
  Selected(select, true);
  InitSendCache();
  SmallBits(0x6, 3);       // start bit and read opcode
  SmallBits(static_cast<uint32_t>(address & 0x7F), 7);
  SmallBit(false);         // the dummy bit
  // Eleven bits of 4 samples come before the data, so start is 44. With ReadOffset 0 the first
  // data bit is taken there, in the low phase after the dummy clock, and the next byte begins at
  // sample 76.
  int32_t start = CacheIndex;
  for (int32_t i = 0; i < count * 8; ++i) SmallBit(false);
  SetEEPROMLines(0);
  SetEEPROMLines(CLK);
  SetEEPROMLines(0);
  SendToEEPROM();
  if (Error == 0) DoDecodePage(bytes, count, start, ReadOffset, ReadIncr);
  Selected(select, false);
}

// Storing one byte takes three commands, each in a select cycle of its own: write enable, write,
// and write disable once the chip reports ready.
void SendByte(uint8_t value, int32_t address, SelectProc select) {
  if (Error != 0) return;
  Selected(select, true);
  InitSendCache();
  SetEEPROMLines(kCS);
  // The shifted value is 0x260, binary 1001100000. Without this command the chip ignores the write
  // that follows.
  SmallBits(0x4C0 >> 1, 10);  // write enable: 1 00 11xxxxx
  SetEEPROMLines(kCS);
  SendToEEPROM();
  Selected(select, false);
  if (Error != 0) return;
  Selected(select, true);
  InitSendCache();
  SetEEPROMLines(kCS);
  SmallBits(0x5, 3);
  SmallBits(static_cast<uint32_t>(address & 0x7F), 7);
  SmallBits(value, 8);
  SetEEPROMLines(kCS);
  SetEEPROMLines(0);
  SendToEEPROM();
  Selected(select, false);
  if (Error != 0) return;
  // Selected again after a write, the chip shows its state on data-out: low while programming,
  // high when done. The write disable has to wait for that.
  Selected(select, true);
  if (WaitUntilHigh()) {
    InitSendCache();
    SetEEPROMLines(kCS);
    SmallBits(0x200, 10);  // write disable: 1 00 00xxxxx
    SetEEPROMLines(kCS);
    SendToEEPROM();
  }
  Selected(select, false);
}

// ---- the clipping path (Vrl16): every bit is clocked and sampled on its own

// A bit 1 is CS, CS+DIn, CS+DIn+CLK, CS+CLK, CS; a bit 0 is CS, CS+CLK, CS.
void ClipBit(bool one) {
  SetEEPROMLines(kCS);
  if (one) {
    SetEEPROMLines(static_cast<uint16_t>(kCS | DIn));
    SetEEPROMLines(static_cast<uint16_t>(kCS | DIn | CLK));
  }
  // After a 1 the data line falls while the clock is still high, when the rising edge has already
  // taken the bit, so both kinds of bit end in the same two states.
  SetEEPROMLines(static_cast<uint16_t>(kCS | CLK));
  SetEEPROMLines(kCS);
}

void ClipBits(uint32_t value, int32_t count) {
  for (int32_t bit = count - 1; bit >= 0; --bit) ClipBit(((value >> bit) & 1) != 0);
}

// One burst of line states.
void Burst(std::initializer_list<uint16_t> lines) {
  InitSendCache();
  for (uint16_t l : lines) SetEEPROMLines(l);
  SendToEEPROM();
}

// Drops all lines, chip select included, for callers whose select procedure does not do it.
void EndTalking() {
  if (Error == 0) Burst({0});
}

uint8_t ClipReadByte(int32_t address, SelectProc select, bool useSelect) {
  if (Error != 0) return 0;
  if (useSelect) Selected(select, true);
  InitSendCache();
  SetEEPROMLines(0);
  ClipBits(0x6, 3);
  ClipBits(static_cast<uint32_t>(address & 0x7F), 7);
  SendToEEPROM();
  uint8_t byte = 0;
  for (int32_t bit = 7; bit >= 0 && Error == 0; --bit) {
    // This burst stops with the clock high, and DataHigh looks at the line in that state. The
    // second burst begins with the same state, so it adds only the falling edge and no extra
    // clock.
    Burst({kCS, static_cast<uint16_t>(kCS | CLK)});
    if (Error == 0 && DataHigh()) byte = static_cast<uint8_t>(byte | (1 << bit));
    Burst({static_cast<uint16_t>(kCS | CLK), kCS});
  }
  if (useSelect) Selected(select, false);
  else EndTalking();
  return Error == 0 ? byte : 0;
}

void ClipSendByte(uint8_t value, int32_t address, SelectProc select, bool useSelect) {
  if (Error != 0) return;
  if (useSelect) Selected(select, true);
  InitSendCache();
  SetEEPROMLines(0);
  ClipBits(0x260, 10);  // write enable
  // Without useSelect, this low chip select is what separates the two commands: the write follows
  // in the same burst, and its first kCS state opens it.
  SetEEPROMLines(0);
  if (useSelect) {
    SendToEEPROM();
    Selected(select, false);
    Selected(select, true);
    InitSendCache();
  }
  ClipBits(0x5, 3);
  ClipBits(static_cast<uint32_t>(address & 0x7F), 7);
  ClipBits(value, 8);
  if (useSelect) {
    SendToEEPROM();
    Selected(select, false);
    Selected(select, true);
  } else {
    // Chip select low starts the programming; high again brings up the ready signal that
    // WaitUntilHigh polls.
    SetEEPROMLines(0);
    SetEEPROMLines(kCS);
    SendToEEPROM();
  }
  if (WaitUntilHigh()) {
    InitSendCache();
    SetEEPROMLines(0);
    ClipBits(0x200, 10);  // write disable
    SetEEPROMLines(0);
    SendToEEPROM();
  }
  if (useSelect) Selected(select, false);
}

// The length of a text under the end rule, at most `limit` bytes examined.
int32_t TextEnd(const uint8_t* bytes, int32_t count, bool singleZero) {
  // The bytes A, 0, B, 0, 0 give 1 with singleZero and 4 without, so the first zero of the closing
  // pair counts as text. A leading zero gives 0 either way.
  for (int32_t i = 0; i < count; ++i)
    if (bytes[i] == 0 && (singleZero || i == 0 || bytes[i - 1] == 0)) return i;
  return count;
}

// Clears Error and sets the lines up for the small chip, replacing the ReadOffset that a page
// operation may have left.
void StringMode(int32_t lineSet, int32_t readChannel, int32_t writeChannel) {
  Error = 0;
  SetAcqInterval(false, lineSet, readChannel, writeChannel);
}

bool DoReadStringBusy(Strings::Str text, int32_t maxLength, SelectProc select, bool useSelect, bool singleZero,
                      int32_t lineSet, int32_t readChannel, int32_t writeChannel);

bool DoReadString(Strings::Str text, int32_t maxLength, SelectProc select, bool useSelect, bool singleZero,
                  int32_t lineSet, int32_t readChannel, int32_t writeChannel) {
  // A read takes its time (on the clipping path 80 ms a byte): the busy
  // cursor shows meanwhile, and the shape before comes back after.
  const int32_t shape = Mouse::GetCursorShape();
  Mouse::SetWaitCursor();
  const bool ok = DoReadStringBusy(text, maxLength, select, useSelect, singleZero, lineSet, readChannel, writeChannel);
  Mouse::SetCursorShape(shape);
  return ok;
}

bool DoReadStringBusy(Strings::Str text, int32_t maxLength, SelectProc select, bool useSelect, bool singleZero,
                      int32_t lineSet, int32_t readChannel, int32_t writeChannel) {
  StringMode(lineSet, readChannel, writeChannel);
  // With a text of 10 characters and a maxLength of 9, nine bytes are read and position 9 remains
  // for the closing zero.
  maxLength = std::min({maxLength, text.cap, kSmallBytes - 1});
  uint8_t bytes[kSmallBytes] = {};
  if (UseDigitalIn) {
    // One burst fetches all maxLength bytes, so whatever the chip holds behind the end of the text
    // is copied too, behind the closing zero.
    ReadBytes(bytes, maxLength, select);
  } else {
    // byte by byte up to the end of the text
    for (int32_t i = 0; i < maxLength && Error == 0; ++i) {
      bytes[i] = ClipReadByte(i, select, useSelect);
      Mouse::SetWaitCursor();
      if (bytes[i] == 0 && (singleZero || i == 0 || bytes[i - 1] == 0)) break;
    }
    if (!useSelect) EndTalking();
  }
  // On failure the caller's text is left as it was.
  if (Error != 0) return false;
  int32_t end = TextEnd(bytes, maxLength, singleZero);
  // The bytes up to the end, inner zeros included, and a zero behind them when there is room.
  for (int32_t i = 0; i < maxLength; ++i) text.p[i] = static_cast<char>(bytes[i]);
  if (end < text.cap) text.p[end] = 0;
  if (maxLength < text.cap) text.p[maxLength] = 0;
  return true;
}

}  // namespace

bool ReadStringFromEEPROM(Strings::Str text, SelectProc select, bool useSelect, bool singleZero, int32_t lineSet,
                          int32_t readChannel, int32_t writeChannel) {
  return DoReadString(text, kSmallBytes - 1, select, useSelect, singleZero, lineSet, readChannel, writeChannel);
}

bool ReadVersionString(Strings::Str text, SelectProc select, bool useSelect, int32_t lineSet, int32_t readChannel,
                       int32_t writeChannel) {
  // With the wait cursor set here, DoReadString saves and restores that one, so the old shape does
  // not reappear between reads.
  const int32_t shape = Mouse::GetCursorShape();
  Mouse::SetWaitCursor();
  // On the clipping path two reads in a row must agree.
  char first[10] = {};
  bool havePair = false, result = false;
  for (int32_t i = 0; i < 10; ++i) {
    // Zeroed for each read, because all ten bytes are compared below, including those behind a
    // short text.
    char read[10] = {};
    bool ok = DoReadString(Strings::Str(read, 10), 9, select, useSelect, true, lineSet, readChannel, writeChannel);
    if (!havePair) Strings::Assign(text, Strings::CStr(read, 10));
    if (!ok || UseDigitalIn) {
      result = ok;
      break;
    }
    if (!havePair) {
      std::memcpy(first, read, sizeof first);
      havePair = true;
    } else if (std::memcmp(first, read, sizeof first) == 0) {
      result = true;
      break;
    } else {
      // A mismatch discards both reads, and the next one opens a new pair. Reads X, Y, Y, Y
      // succeed at the fourth, not the third; ten reads make five pairs.
      havePair = false;
    }
  }
  Mouse::SetCursorShape(shape);
  return result;
}

// Destroys the stored text: a full pass leaves the values 0 to 127 in the chip. As 127 - i never
// equals i, the second pass changes every cell, so a byte that kept its old value is noticed.
bool TestEEPROM(SelectProc select, bool useSelect, int32_t lineSet, int32_t readChannel, int32_t writeChannel) {
  StringMode(lineSet, readChannel, writeChannel);
  for (bool ascending : {false, true}) {
    for (int32_t i = 0; i < kSmallBytes && Error == 0; ++i) {
      const uint8_t value = static_cast<uint8_t>(ascending ? i : kSmallBytes - 1 - i);
      uint8_t back = 0;
      if (UseDigitalIn) {
        SendByte(value, i, select);
        ReadBytes(&back, 1, select, i);
      } else {
        ClipSendByte(value, i, select, useSelect);
        back = ClipReadByte(i, select, useSelect);
      }
      if (Error == 0 && back != value) Error = 5;
    }
  }
  return Error == 0;
}

bool WriteStringToEEPROM(Strings::CStr text, SelectProc select, bool useSelect, bool singleZero, int32_t lineSet,
                         int32_t readChannel, int32_t writeChannel) {
  StringMode(lineSet, readChannel, writeChannel);
  // The bytes to write: never beyond the text's capacity (zeros stand in there).
  uint8_t bytes[kSmallBytes] = {};
  int32_t available = std::min(text.cap, kSmallBytes);
  for (int32_t i = 0; i < available; ++i) bytes[i] = static_cast<uint8_t>(text.p[i]);
  int32_t n = Strings::Length(text);
  if (n < kSmallBytes - 1) {
    // Moves n on to the zero that ends the text. For A, B, 0, C, 0, 0 without singleZero, a
    // starting length of 2 grows to 5, the second zero of the pair.
    while (n < available && n < kSmallBytes - 1 && !(bytes[n] == 0 && (singleZero || n == 0 || bytes[n - 1] == 0)))
      ++n;
  } else {
    n = kSmallBytes - 1;
  }
  // Runs up to and including n, so the closing zero is stored as well.
  for (int32_t i = 0; i <= n && Error == 0; ++i) {
    if (UseDigitalIn) SendByte(bytes[i], i, select);
    else ClipSendByte(bytes[i], i, select, useSelect);
  }
  // Has to come before the read-back, because DoReadString clears Error and would hide a failed
  // write.
  if (Error != 0) return false;
  char back[kSmallBytes] = {};
  if (!DoReadString(Strings::Str(back, kSmallBytes), n, select, useSelect, singleZero, lineSet, readChannel,
                    writeChannel))
    return false;
  int32_t end = TextEnd(bytes, n, singleZero);
  // Equal bytes up to end do not show that the stored text also stops there, so both ends are
  // compared too.
  if (std::memcmp(back, bytes, static_cast<size_t>(end)) != 0 || TextEnd(reinterpret_cast<uint8_t*>(back), n, singleZero) != end) {
    Error = 6;
    return false;
  }
  return true;
}

// The settings depend on the board kind at the time of the call, so each operation sets them anew.
// Error is not touched.
void SetAcqInterval(bool pageMode, int32_t lineSet, int32_t readChannel, int32_t writeChannel) {
  VrlBase::BoardType kind = Vrl::GetBoardType();
  CLK = lineSet == 2 ? 0x2 : 0x200;
  DIn = lineSet == 2 ? 0x1 : 0x100;
  switch (kind) {
    case VrlBase::kVrl18: EEPROM_Bit = 15; break;
    case VrlBase::kVrl1600: EEPROM_Bit = 1; break;
    case VrlBase::kMdk88: EEPROM_Bit = 12; break;
    default: EEPROM_Bit = 0; break;
  }
  // Comes after the switch because this line set overrides the bit chosen by board kind.
  if (lineSet == 3) EEPROM_Bit = 14;
  UseDigitalIn = kind != VrlBase::kVrl16;
  AcqInterval = kind == VrlBase::kVrl16 ? 1e-5 : VrlBase::MinSamplingTime;
  PointsPerCycle = 2;
  ReadIncr = 4;
  // In page mode 1 is the second clock-low sample of a bit and 2 the first clock-high one; the
  // small chip is sampled right at the start of the bit.
  ReadOffset = pageMode ? (kind == VrlBase::kVrl18 ? 2 : 1) : 0;
  ReadChannel = readChannel;
  WriteChannel = writeChannel;
}

bool WritePageToEEPROM(uint32_t address, const uint8_t* data, int32_t count, SelectProc select, int32_t lineSet,
                       int32_t readChannel, int32_t writeChannel) {
  if (!PageArguments(address, count)) return false;
  Error = 0;
  SetAcqInterval(true, lineSet, readChannel, writeChannel);
  // The enable needs its own frame, since the chip accepts it when the select line is released. A
  // write without it has no effect.
  Frame(select, kWriteEnable, 2, false, 0, nullptr, 0, false, 0.001);
  // The 6 ms give the chip time to program the page, as no busy state is polled here.
  Frame(select, kWrite, 4, true, address, data, std::max(count, 0), false, 0.006);
  Frame(select, kWriteDisable, 3, false, 0, nullptr, 0, false, 0.001);
  return Error == 0;
}

bool ReadPageFromEEPROM(uint32_t address, uint8_t* buffer, int32_t count, SelectProc select, int32_t lineSet,
                        int32_t readChannel, int32_t writeChannel) {
  if (!PageArguments(address, count)) return false;
  SetAcqInterval(true, lineSet, readChannel, writeChannel);
  Error = 0;
  count = std::max(count, 0);
  int32_t start = Frame(select, kRead, 5, true, address, nullptr, count, true, 0.001);
  // Decoded only after a good frame, so a failed read leaves buffer unchanged.
  if (Error == 0) DecodePage(buffer, count, start);
  return Error == 0;
}

bool CompareBlocks(const uint8_t* data, const uint8_t* read, int32_t count, int32_t position) {
  if (data == nullptr || read == nullptr) return false;
  bool equal = true;
  int32_t differences = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (data[i] == read[i]) continue;
    equal = false;
    // Outside diagnostic mode the first difference settles the result; in it, up to ten are
    // listed. position serves only to print the address.
    if (ADMeasure::TestWriteMode <= 2) break;
    if (++differences > 10) {
      TermIO::WriteLine("          and more... ");
      return false;
    }
    char line[96];
    Strings::Assign(line, "compare error: ");
    Decode::Integer(i, line, 4);  // Decode appends
    Strings::Concat(line, " -> ");
    Decode::Integer(position + i, line, 6);
    Strings::Concat(line, " - ");
    Decode::Integer(data[i], line, 4);
    Strings::Concat(line, " / ");
    Decode::Integer(read[i], line, 4);
    TermIO::WriteLine(line);
  }
  return equal;
}

bool WritePagesToEEPROM(int32_t page, const uint8_t* data, int32_t length, SelectProc select, int32_t lineSet,
                        int32_t readChannel, int32_t writeChannel, Strings::Str errorText) {
  Strings::Clear(errorText);
  for (int32_t offset = 0; offset < length; offset += 256) {
    // A full 256 bytes are taken from data each time, so length has to be a multiple of 256.
    if (!WritePageToEEPROM(static_cast<uint32_t>(page) * 256 + static_cast<uint32_t>(offset), data + offset, 256,
                           select, lineSet, readChannel, writeChannel)) {
      ErrorLine(errorText, "Writing to EEPROM.failed, error: ");
      return false;
    }
  }
  // After a single-page write another page is read first, so the page just written is not the
  // chip's latest access when it is checked: page 0 reads address 256, page 5 reads address 0. The
  // bytes are dropped, but a failed read ends the operation.
  std::vector<uint8_t> work(256);
  if (length <= 256) {
    uint32_t other = page <= 0 ? 256 : 0;
    if (!ReadPageFromEEPROM(other, work.data(), 256, select, lineSet, readChannel, writeChannel)) {
      ErrorLine(errorText, "Reading from EEPROM.failed, error: ");
      return false;
    }
  }
  for (int32_t offset = 0; offset < length; offset += 256) {
    uint32_t address = static_cast<uint32_t>(page) * 256 + static_cast<uint32_t>(offset);
    if (!ReadPageFromEEPROM(address, work.data(), 256, select, lineSet, readChannel, writeChannel)) {
      ErrorLine(errorText, "Reading from EEPROM.failed, error: ");
      return false;
    }
    if (!CompareBlocks(data + offset, work.data(), std::min(256, length - offset), static_cast<int32_t>(address))) {
      // The read itself succeeded and left Error at 0, so the mismatch has to be recorded here.
      Error = 5;
      Strings::Assign(errorText, "Content read back is NOT equal to the written one.");
      return false;
    }
  }
  return true;
}

bool ReadPagesFromEEPROM(int32_t page, uint8_t* buffer, int32_t length, SelectProc select, int32_t lineSet,
                         int32_t readChannel, int32_t writeChannel, Strings::Str errorText) {
  Strings::Clear(errorText);
  // With nothing to read this succeeds without using the interface. Otherwise the buffer is
  // zeroed, so pages not reached after a failure read as 0.
  if (buffer == nullptr || length <= 0) return true;
  std::fill(buffer, buffer + length, 0);
  for (int32_t offset = 0; offset < length; offset += 256) {
    uint32_t address = ((static_cast<uint32_t>(page) & 0xFFFFFF) * 256) + static_cast<uint32_t>(offset);
    // The last page may be partial: a length of 600 gives reads of 256, 256 and 88 bytes.
    if (!ReadPageFromEEPROM(address, buffer + offset, std::min(256, length - offset), select, lineSet, readChannel,
                            writeChannel)) {
      ErrorLine(errorText, "Reading from EEPROM failed, error: ");
      return false;
    }
  }
  return true;
}

// Needs a write enable frame just as a page write does. If that frame fails, the erase frame
// returns at once and nothing is erased.
bool ChipErase(SelectProc select, int32_t lineSet, int32_t readChannel, int32_t writeChannel) {
  Error = 0;
  SetAcqInterval(true, lineSet, readChannel, writeChannel);
  Frame(select, kWriteEnable, 2, false, 0, nullptr, 0, false, 0);
  KdrlBoards::Wait(0.001);
  Frame(select, kChipErase, 6, false, 0, nullptr, 0, false, 0);
  KdrlBoards::Wait(0.01);
  return Error == 0;
}

// Restores only part of the state; the line bits and sampling positions are set by SetAcqInterval
// at the start of an operation.
void InitModule() {
  Error = 0;
  AcqInterval = 1e-5;
  CacheMode = true;
  CacheIndex = 0;
  EEPROM_Bit = 0;
  ReadChannel = WriteChannel = 0;
  UseDigitalIn = false;
}

void ModuleInit() {
  if (gInitialized) return;
  // Set before the other modules are started, so a call that comes back here returns at once.
  gInitialized = true;
  Vrl::ModuleInit();
  KdrlBoards::ModuleInit();
  Decode::ModuleInit();
  TermIO::ModuleInit();
  ADMeasure::ModuleInit();
}

}  // namespace KdrlEEPROM
