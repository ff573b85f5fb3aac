/*
 * Builds the 16-bit words that steer the probe selector and hands them to the model-8 port while
 * Q9Set::SendToHardware is on. At start-up the boards are walked through in turn, the
 * identification of each selector block is read and checked, and the count of positions in Q9Base
 * is adjusted to it. A later change goes through SetSelector, which exchanges the working set
 * before the position word goes out. The public variables remember the last position, board, DAC
 * value and EEPROM line, and Q9Set::WriteState prints them.
 */
#include "amplifier/q9core/Q9Selector.h"

#include <algorithm>
#include <cmath>

#include "acquisition/interface/Vrl.h"
#include "amplifier/q9core/KdrlBoards.h"
#include "amplifier/q9core/KdrlEEPROM.h"
#include "amplifier/q9core/Q9Base.h"
#include "amplifier/q9core/Q9Panel.h"
#include "amplifier/q9core/Q9Scale.h"
#include "amplifier/q9core/Q9Select.h"
#include "amplifier/q9core/Q9Set.h"
#include "amplifier/q9core/Q9Types.h"
#include "base/Decode.h"
#include "base/GLP.h"
#include "base/LongMath.h"
#include "base/TellTaleFile.h"
#include "ui/windows/TermIO.h"

namespace Q9Selector {

int32_t SelectorPosition = 0, SelectorBoard = 0;
uint32_t SelectorDacUnits = 0;
bool SelectorEEPROM = false, DebugWrite = false;

namespace {

bool gInitialized = false;

// Bits 0..5 repeat the digital outputs already set, so that a selector word does not disturb them.
// Board 2 with outputs 5 gives 0x2005.
uint16_t Base() {
  return static_cast<uint16_t>((Vrl::GetDigitalOutState() & 63) | ((Q9Types::State.Board & 3) << 12));
}

void Send(uint16_t word) {
  if (Q9Set::SendToHardware) KdrlBoards::SendToQor8Port(Q9Types::State.SelectorPort, word);
}

// The flag bits tell the three word forms apart: 64 for the EEPROM line with its level in bit 11,
// 128 for the DAC, neither for a position. Word 0x1300 therefore prints as position 4, board 2.
void WritePosition(uint16_t word, uint32_t dac) {
  if (!Q9Set::DebugWrite || Q9Base::MaxSelectors <= 0) return;
  char line[96] = {};
  Decode::Set16(static_cast<uint16_t>(word & 0xFFC0), line, 16, 16);
  if (word & 64) {
    Strings::Concat(line, "   selector_EEPROM: ");
    Strings::Concat(line, Strings::CStr::Z((word & 2048) ? "high" : "low"));
    if (word & 128) Strings::Concat(line, ", ERROR: set_dac is set!");
  } else if (word & 128) {
    Strings::Concat(line, "   selector_dac= ");
    Decode::Integer(static_cast<int32_t>(dac), line, 5);
  } else {
    Strings::Concat(line, "   selector_pos=");
    Decode::Integer(((word >> 8) & 15) + 1, line, 2);
    Strings::Concat(line, ", board=");
    Decode::Integer(((word >> 12) & 3) + 1, line, 2);
  }
  TermIO::WriteLine(line);
}

// Reads the identification of the selector block of the active board.
bool ReadEEPROM(int32_t& blocks, int32_t& probes, Strings::Str message) {
  // Start values for the caller: with an interface status of 0 nothing is read, and the present
  // counts stand.
  blocks = Q9Base::Q9Boards;
  probes = Q9Base::MaxSelectors;
  DebugWrite = false;
  char id[128] = {};
  if (!GLP::Enforce && TellTaleFile::FirstLine("QorSelector.On", id)) {
    DebugWrite = true;
  } else {
    if (Vrl::Status() == 0) return true;
    if (!KdrlEEPROM::ReadStringFromEEPROM(id, &SetSelectorEEPROM, true, true, 3, 16, 8)) {
      Strings::Assign(message, "Selector EEPROM Read Error");
      return false;
    }
  }
  if (Strings::Length(id) != 12) {
    Strings::Assign(message, "Empty Selector");
    if (Q9Base::IsQor9N) {
      Strings::Concat(message, "-");
      Decode::Integer(Q9Types::State.Board + 1, message, 0);
    }
    Strings::Concat(message, " EEPROM");
    return false;
  }
  if (id[9] != 'x') {
    Strings::Assign(message, "Faulty Selector EEPROM string (1)");
    return false;
  }
  // Seven characters are copied and the last is cut off again, since it is the version. An ending
  // of "02x08" gives 2 blocks and 8 probes. Number and version stay set even when the digits are
  // rejected below.
  Strings::Assign(Q9Base::SelectorNumber, Strings::CStr(id, 7));
  Q9Base::SelectorNumber[6] = 0;
  Q9Base::SelectorVersion = static_cast<uint8_t>(id[6]);
  auto number = [](char a, char b, int32_t& out) {
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    out = (a - '0') * 10 + (b - '0');
    return true;
  };
  if (!number(id[7], id[8], blocks)) {
    Strings::Assign(message, "Faulty Selector EEPROM string (2)");
    return false;
  }
  if (!number(id[10], id[11], probes)) {
    Strings::Assign(message, "Faulty Selector EEPROM string (3)");
    return false;
  }
  if (probes > 16) {
    Strings::Assign(message, "Faulty Selector EEPROM string (4)");
    return false;
  }
  if (DebugWrite) {
    char line[80] = " ProbeSelector: blocks = ";
    Decode::Integer(blocks, line, 0);
    Strings::Concat(line, ", probes = ");
    Decode::Integer(probes, line, 0);
    TermIO::WriteLine(line);
  }
  return true;
}

}  // namespace

// The index counts from 0 and lands in bits 8..11, so position 3 adds 0x0200. The working set is
// not exchanged here; SetSelector does that first.
void SetPosition(int32_t position) {
  int32_t index = Q9Select::GetSelectorIndex(position);
  uint16_t word = static_cast<uint16_t>(Base() | (index << 8));
  Send(word);
  SelectorPosition = index;
  SelectorBoard = Q9Types::State.Board;
  if (DebugWrite) {
    char line[80] = " ProbeSelector: board = ";
    Decode::Integer(SelectorBoard, line, 0);
    Strings::Concat(line, ", position = ");
    Decode::Integer(index, line, 0);
    TermIO::WriteLine(line);
  }
  WritePosition(word, SelectorDacUnits);
}

void SetSelectorEEPROM(bool on) {
  SelectorEEPROM = on;
  uint16_t word = static_cast<uint16_t>(Base() | 64 | (on ? 2048 : 0));
  Send(word);
  WritePosition(word, SelectorDacUnits);
}

void ClipSelectorHold(double& v) {
  if (v > 2.048) v = 2.048;
  else if (v < -2.047) v = -2.047;
}

// The pipette offset is rounded to whole DAC units before it becomes the voltage e. The code falls
// as the potential rises: v = 0.05 with e = 0.01 gives n = 1434, and v comes back as about
// 0.04996.
void SetSelectorVHold(double& v) {
  const Q9Types::Q9StateRecord& s = Q9Types::State;
  if (s.Selector == 0) return;
  const Q9Scale::Q9ScaleRecord& c = Q9Scale::Scale;
  int32_t range = s.Range <= 2 ? s.Range : 1;
  double a = s.VpOffset + (c.VpOffsetScale != 0 ? c.VpOffsetZero / c.VpOffsetScale : 0) + c.VpOffsets[range];
  double d = std::round(a * c.VpOffsetScale);
  double e = (d - 2048) / 10240;
  double w = v + e;
  ClipSelectorHold(w);
  // The DAC field holds 12 bits: the value saturates there, and the potential applied is given back.
  int32_t n = std::clamp(LongMath::ToInt32Sat(std::round(2048 - 10240 * w)), 0, 4095);
  SelectorDacUnits = static_cast<uint32_t>(n);
  v = (2048 - n) / 10240.0 - e;
  uint16_t base = static_cast<uint16_t>(Vrl::GetDigitalOutState() & 63);
  // Bits 12..13 number the nibble here, with 3 for the latch, so the board bits of Base() must
  // stay out of these words.
  for (int32_t i = 0; i < 3; ++i) Send(static_cast<uint16_t>(base | 128 | (((n >> (4 * i)) & 15) << 8) | (i << 12)));
  uint16_t latch = static_cast<uint16_t>(base | 128 | (3 << 12));
  Send(latch);
  WritePosition(latch, SelectorDacUnits);
}

void SetSelector(int32_t position) {
  if (position < 1 || position > Q9Base::MaxSelectors) return;
  Q9Select::ActivateSelector(position);
  SetPosition(position);
}

// Reads at board 0 and again wherever a new block starts: with 2 boards per block and 4 boards, at
// boards 0 and 2. Board 0 can only lower MaxSelectors, while later blocks can raise it. A failure
// at board 0 skips the loop; a later one ends the reading, but the remaining boards still get
// position 1.
bool ActivateSelector(Strings::Str message) {
  int32_t active = Q9Types::State.Board;
  Q9Panel::SetQ9Board(0);
  int32_t blocks = 0, probes = 0;
  bool ok = ReadEEPROM(blocks, probes, message);
  if (ok) {
    Q9Base::MaxSelectors = std::min(Q9Base::MaxSelectors, probes);
    if (Q9Base::MaxSelectors > 0) {
      Q9Base::MaxDigBitIn = std::min(Q9Base::MaxDigBitIn, 13);
      Q9Base::MaxDigBitOut = std::min(Q9Base::MaxDigBitOut, 5);
    }
    Q9Panel::SetSelector(1);
    // A block count of 0 counts as one block.
    int32_t step = std::max(blocks, 1);
    for (int32_t i = 1; i < Q9Base::Q9Boards; ++i) {
      Q9Panel::SetQ9Board(i);
      if (ok && i % step == 0) {
        ok = ReadEEPROM(blocks, probes, message);
        if (ok) {
          Q9Base::MaxSelectors = std::max(Q9Base::MaxSelectors, probes);
          step = std::max(blocks, 1);
        }
      }
      Q9Panel::SetSelector(1);
    }
  }
  if (Q9Types::State.Board != active) Q9Panel::SetQ9Board(active);
  return ok;
}

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  Q9Panel::ModuleInit();
  Q9Select::ModuleInit();
  KdrlEEPROM::ModuleInit();
  TellTaleFile::ModuleInit();
  GLP::ModuleInit();
}

}  // namespace Q9Selector
