/*
 * Plays the amplifier boards as an interface sees them: digital words come in, register images and
 * EEPROM answers come out. Listener, Mdk88Listener and Feed pass each sample to Take, which first
 * moves the EEPROM lines and then, on a falling bit 14, carries out the word through Apply or
 * SelectorWord and logs it. InputSource works the other way, building each input's reading from
 * the same racks, the installed models or the loop-back value. All state is global, so Reset comes
 * before a new setup and drops installed hooks. A board must be latched before its registers take
 * writes.
 */
#include "sim/amplifier/AmplSim.h"

#include "sim/amplifier/SimSpiEeprom.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace AmplSim {

namespace {

using Spi = SimSpiEeprom::Chip<kEepromBytes>;

// A small serial EEPROM of 128 bytes that works bit by bit on rising clocks: a start bit, two
// opcode bits, seven address bits and, for a write, eight data bits. Fresh memory reads 0xFF. The
// write enable outlives Deselect, so one enabling command covers the writes after it until a
// disabling one.
struct Microwire {
  uint8_t memory[128];
  bool writeEnabled = false, neverReady = false;
  bool started = false, reading = false, dataOut = false;
  int32_t bits = 0, outBits = 0;
  uint32_t shift = 0;
  uint8_t address = 0;
  Microwire() { std::fill(memory, memory + 128, 0xFF); }

  // Ends the command under way, so the next one needs its own start bit. Memory, write enable and
  // the data-out level stay as they were, which lets a reader still see the last level.
  void Deselect() {
    started = reading = false;
    bits = outBits = 0;
    shift = 0;
  }
  void Rising(bool din) {
    if (reading) {
      // The address runs on after each eight bits and wraps from 127 to 0, so one read command can
      // deliver the whole memory. Bits leave highest first.
      uint8_t at = static_cast<uint8_t>((address + outBits / 8) & 0x7F);
      dataOut = ((memory[at] >> (7 - outBits % 8)) & 1) != 0;
      ++outBits;
      return;
    }
    if (!started) {
      // Zeros ahead of the start bit are skipped, and the start bit itself is not counted in bits.
      if (din) {
        started = true;
        bits = 0;
        shift = 0;
      }
      return;
    }
    shift = (shift << 1) | (din ? 1u : 0u);
    ++bits;
    // Opcode and address are complete. The bits 10 0000101 give shift 0x105: opcode 2, address 5,
    // a read. Opcode 0 uses the top two address bits as a subcommand, of which only 3 (enable) and
    // 0 (disable) act here.
    if (bits == 9) {
      uint32_t opcode = (shift >> 7) & 3;
      address = static_cast<uint8_t>(shift & 0x7F);
      if (opcode == 2) {
        reading = true;
        outBits = 0;
        dataOut = false;  // the dummy bit
      } else if (opcode == 0) {
        uint32_t sub = (address >> 5) & 3;
        if (sub == 3) writeEnabled = true;
        if (sub == 0) writeEnabled = false;
      }
    }
    // A write is carried out at its last data bit, without waiting for Deselect: opcode 1, address
    // 5 and data 0xA5 make shift 0x85A5. Data-out then reports ready even when writing is disabled
    // and the byte was dropped; neverReady holds it low, so a caller polling for ready sees none.
    // Further clocks do nothing until Deselect.
    if (bits == 17 && ((shift >> 15) & 3) == 1) {
      if (writeEnabled) memory[address] = static_cast<uint8_t>(shift & 0xFF);
      dataOut = !neverReady;
    }
  }
};

// One board's register image and its two possible EEPROMs. eepromKind tells which is fitted: 0
// none, 1 the small 3-wire chip, 2 the SPI chip. The nibbles hold a 12-bit value while it is being
// loaded, so reg keeps the old value until the transfer.
struct BoardRegs {
  uint16_t reg[kRegisters] = {};
  uint16_t nibbles[kRegisters][3] = {};
  Spi eeprom;
  Microwire small;
  int32_t eepromKind = 2;
  bool chipSelect = true;
  // Register 24 bit 2 selects with opposite polarity: low for the SPI chip, high for the small
  // one. As registers start at 0, the SPI chip would count as selected at once without selectSeen.
  bool selected() const {
    if (eepromKind == 0) return false;
    return eepromKind == 2 ? (reg[24] & 4) == 0 && selectSeen : (reg[24] & 4) != 0;
  }
  bool DataOut() const { return eepromKind == 2 ? eeprom.dataOut : small.dataOut; }
  bool selectSeen = false;  // the select has been released once (it starts low at power-up)
};

// The probe selector in front of a board: its small EEPROM (the 3-wire
// chip of the boards) holds the selector's identification.
struct Selector {
  Microwire chip;
  bool present = false;
};

struct Rack {
  BoardRegs boards[kBoards];
  int32_t latched = -1;
  int32_t present = kBoards;
  Selector selectors[kBoards];
  int32_t selectorSelected = -1;  // the board whose selector EEPROM is selected
};

Rack gRacks[kRacks];
std::map<std::pair<int32_t, int32_t>, uint16_t> gLastSample;  // per (kind, port)
std::vector<Word> gCommands, gOthers;
Answer gAnswer = nullptr;
StartHook gStartHook = nullptr;
MuxModel gMuxModel = nullptr;
ClipModel gClipModel = nullptr;
RegisterHook gRegisterHook = nullptr;
int32_t gMuxInput = -1;
int32_t gMuxInput2 = -1;
bool gCrn14 = false;
uint16_t gDigitalShort = 0;

// The numbers of a scale record's body (from byte 32 of the record), as runs
// of (offset, count, width); the bytes between them are texts and flags.
struct Run {
  int32_t offset, count, width;
};
// Each byte may lie in one run only, since reversing a number twice would restore the old order.
std::vector<Run> ScaleBodyRuns() {
  std::vector<Run> runs;
  for (int32_t i = 0; i < 3; ++i) {  // the three range blocks
    runs.push_back({24 * i, 10, 2});
    runs.push_back({24 * i + 20, 1, 4});
  }
  runs.insert(runs.end(), {{72, 10, 4}, {114, 2, 4}, {124, 2, 4}, {132, 27, 4}, {240, 1, 2}, {242, 2, 4}});
  // An offset table takes 68 + 136 + 4 = 208 bytes and a gain table 36 + 72 + 4 = 112, so the
  // tables follow one another without gaps: 250, 458, 570, 778, 986, 1098, 1210, ending at 1322.
  for (int32_t at : {250, 570, 778}) {  // offset tables
    runs.insert(runs.end(), {{at, 34, 2}, {at + 68, 34, 4}, {at + 204, 2, 2}});
  }
  for (int32_t at : {458, 986, 1098, 1210}) {  // gain tables
    runs.insert(runs.end(), {{at, 18, 2}, {at + 36, 18, 4}, {at + 108, 2, 2}});
  }
  runs.insert(runs.end(), {{1322, 4, 2}, {1338, 3, 4}, {1350, 4, 2}, {1358, 4, 4}, {1374, 4, 4}, {1392, 1, 2},
                           {1394, 1, 4}, {1414, 2, 2}, {1434, 1, 2}});
  return runs;
}

void Reverse(uint8_t* at, int32_t width) { std::reverse(at, at + width); }

int32_t RackOf(int32_t kind, int32_t port) {
  switch (kind) {
    case kVrl1600: return port >= 11 ? 1 : 0;  // framework outputs 8..10 first rack, 11..13 second
    case kMdk88: return port == 12 || port == 11 ? 1 : 0;
    default: return 0;
  }
}

// Carries out one write on the rack's latched board. The register layout depends on the address:
// whole bytes up to 13, 12-bit values loaded in nibbles for 14 to 23, pairs of 4-bit registers
// from 24 on. Without a latched board everything but a latch write is dropped.
void Apply(Rack& r, uint16_t address, uint16_t data) {
  if (address == 46 || address == 47) {  // the board latch pair belongs to the rack
    // The lowest set bit among the boards present wins: 0x6 latches board 1, and 0 or a bit of an
    // absent board latches none. The image goes into every board, so each one's registers 46 and
    // 47 read alike.
    uint16_t latch = data & 0xF;
    r.latched = -1;
    for (int32_t b = 0; b < r.present; ++b)
      if ((latch & (1u << b)) != 0) {
        r.latched = b;
        break;
      }
    for (BoardRegs& b : r.boards) {
      b.reg[46] = latch;
      b.reg[47] = (data >> 4) & 0xF;
    }
    return;
  }
  if (r.latched < 0) return;
  BoardRegs& b = r.boards[r.latched];
  if (address == 24 || address == 25) {
    // Taken before selectSeen changes: the first release after power-up would otherwise look like
    // the end of a selection that never began. The chips are told only of real changes, so
    // rewriting register 24 with the same select bit leaves a running command alone.
    bool wasSelected = b.selected();
    if ((data & 4) != 0) b.selectSeen = true;
    b.reg[24] = data & 0xF;
    b.reg[25] = (data >> 4) & 0xF;
    if (b.eepromKind == 2 && wasSelected && !b.selected()) b.eeprom.Release();
    if (b.eepromKind == 2 && !wasSelected && b.selected()) b.eeprom.Start();
    if (b.eepromKind == 1 && wasSelected != b.selected()) b.small.Deselect();
    return;
  }
  if (address <= 13) {
    b.reg[address] = data;
  } else if (address <= 23) {
    // Bit 6 picks the register of the pair and bits 4..5 the step, low nibble first; the address's
    // own lowest bit is ignored. To load 0xABC into register 21, write 0x4C, 0x5B, 0x6A and then
    // 0x70 to address 20; only the last one changes reg.
    int32_t chip = (address & 0xFE) + ((data & 0x40) != 0 ? 1 : 0);
    int32_t step = (data >> 4) & 3;
    if (step < 3) {
      b.nibbles[chip][step] = data & 0xF;
    } else {
      b.reg[chip] = static_cast<uint16_t>(b.nibbles[chip][0] | (b.nibbles[chip][1] << 4) | (b.nibbles[chip][2] << 8));
    }
  } else if (address < kRegisters) {
    // One byte fills both registers of a pair whichever of the two addresses is used: 0x2C at 40
    // sets register 40 to 0xC and 41 to 2.
    int32_t even = address & 0xFE;
    b.reg[even] = data & 0xF;
    b.reg[even + 1] = (data >> 4) & 0xF;
  }
}

// The EEPROM lines of the amplifier port reach the selected EEPROM of the latched board.
void Lines(int32_t rack, uint16_t last, uint16_t sample) {
  Rack& r = gRacks[rack];
  if (r.latched < 0) return;
  BoardRegs& b = r.boards[r.latched];
  if (!b.selected()) return;
  // Bits 8 and 9 are also the low address bits of a word, so a command can move the lines of a
  // selected EEPROM: address 26 (0x1A) raises bit 9, which counts as a clock if it was low before.
  bool clockWas = (last & 0x200) != 0, clock = (sample & 0x200) != 0;
  // The small chip needs bit 10 high besides the register select; its fall ends the command. The
  // SPI chip has no such line here and is given both clock edges.
  if (b.eepromKind == 1) {
    if ((sample & 0x400) == 0) {
      if ((last & 0x400) != 0) b.small.Deselect();
      return;
    }
    if (!clockWas && clock) b.small.Rising((sample & 0x100) != 0);
    return;
  }
  if (!clockWas && clock) b.eeprom.Rising((sample & 0x100) != 0);
  if (clockWas && !clock) b.eeprom.Falling();
}

// The EEPROM lines of the probe-selector port reach the selected selector's
// EEPROM (chip select bit 10, clock bit 9, data-in bit 8).
void SelectorLines(int32_t rack, uint16_t last, uint16_t sample) {
  Rack& r = gRacks[rack];
  if (r.selectorSelected < 0) return;
  Selector& s = r.selectors[r.selectorSelected];
  if (!s.present) return;
  if ((sample & 0x400) == 0) {
    if ((last & 0x400) != 0) s.chip.Deselect();
    return;
  }
  if ((last & 0x200) == 0 && (sample & 0x200) != 0) s.chip.Rising((sample & 0x100) != 0);
}

// A word on the probe-selector port with the EEPROM line (bit 6) and not
// the holding DAC (bit 7) selects (bit 11 high) or releases the EEPROM of
// the selector of the board in bits 12..13.
void SelectorWord(int32_t rack, uint16_t sample) {
  if ((sample & 0x40) == 0 || (sample & 0x80) != 0) return;
  Rack& r = gRacks[rack];
  const int32_t board = (sample >> 12) & 3;
  const int32_t selected = (sample & 0x800) != 0 ? board : -1;
  // A repeated word must not disturb a transfer under way. On a real change both the old and the
  // new chip start afresh. The word 0x2840 selects board 2; 0x2040 releases whichever is selected.
  if (selected == r.selectorSelected) return;
  if (r.selectorSelected >= 0) r.selectors[r.selectorSelected].chip.Deselect();
  r.selectorSelected = selected;
  if (selected >= 0) r.selectors[selected].chip.Deselect();
}

bool IsAmplifierPort(int32_t kind, int32_t port) {
  switch (kind) {
    case kVrl16: return port == 8;
    case kVrl18: return port == 9;
    case kVrl1600: return port == 9 || port == 12;
    default: return port == 9 || port == 12;
  }
}

// Handles one sample of a digital port. The EEPROM lines follow every sample, but a word counts
// only when bit 14 falls, with the address in bits 8..13, the data in bits 0..7 and bit 15 marking
// an amplifier command.
void Take(int32_t kind, int32_t port, uint16_t sample, double time) {
  // A port seen for the first time starts from 0, so its first sample cannot be a falling edge.
  uint16_t& last = gLastSample[{kind, port}];
  bool falling = (last & 0x4000) != 0 && (sample & 0x4000) == 0;
  // The lines move before the word is carried out, so they act on the EEPROM selected until now,
  // not on one this very word selects.
  if (IsAmplifierPort(kind, port)) {
    Lines(RackOf(kind, port), last, sample);
  } else {
    SelectorLines(RackOf(kind, port), last, sample);
  }
  last = sample;
  if (!falling) return;
  int32_t rack = RackOf(kind, port);
  uint16_t address = (sample >> 8) & 0x3F;
  uint16_t data = sample & 0xFF;
  if ((sample & 0x8000) == 0) {
    if (!IsAmplifierPort(kind, port)) SelectorWord(rack, sample);
    gOthers.push_back({rack, -1, address, data, time});
    return;
  }
  Rack& r = gRacks[rack];
  Apply(r, address, data);
  // Logged after Apply, so a latch write carries the board it has just latched, or -1 for none.
  // The hook too sees the registers as they stand after the write, and is skipped while no board
  // is latched.
  gCommands.push_back({rack, r.latched, address, data, time});
  if (gRegisterHook != nullptr && r.latched >= 0) gRegisterHook(rack, r.latched, r.boards[r.latched].reg, time);
}

bool Bit(uint16_t v, int32_t bit) { return (v & (1u << bit)) != 0; }

}  // namespace

void Reset() {
  // Boards, EEPROMs, selectors and latches all return to their initial state, with every board
  // present and none latched, so stored records must be put in again afterwards.
  for (Rack& r : gRacks) r = Rack();
  gLastSample.clear();
  ClearLogs();
  gAnswer = nullptr;
  gStartHook = nullptr;
  gMuxModel = nullptr;
  gClipModel = nullptr;
  gRegisterHook = nullptr;
  gMuxInput = gMuxInput2 = -1;
  gCrn14 = false;
  gDigitalShort = 0;
}

void Listener(void*, int32_t kind, int32_t port, uint16_t word, double time) { Take(kind, port, word, time); }

void Started(void*, int32_t kind, double time) {
  if (gStartHook != nullptr) gStartHook(kind, time);
}

// Answers one input reading. Input -1 is the clipping flag; the multiplexer inputs are tried
// first, then other analog inputs go to the installed answer, and digital inputs start from the
// loop-back word and have single bits replaced.
int16_t InputSource(void*, int32_t kind, int32_t input, int16_t loopback, double time) {
  if (input == -1) {
    if (gRacks[0].latched < 0) return 0;
    const BoardRegs& b = gRacks[0].boards[gRacks[0].latched];
    if (gClipModel != nullptr && gClipModel(0, gRacks[0].latched, b.reg, time)) return 1;
    // The Vrl16 reads the small EEPROM's data-out line through its clipping flag.
    if (kind != kVrl16) return 0;
    return b.eepromKind == 1 && b.selected() && b.DataOut() ? 1 : 0;
  }
  bool digital = kind == kVrl1600 ? input >= 26 : input >= 16;
  int32_t muxRack = !digital && input == gMuxInput ? 0 : !digital && input == gMuxInput2 ? 1 : -1;
  if (muxRack >= 0 && gRacks[muxRack].latched < 0) return 0;  // no board answers
  if (muxRack >= 0) {
    const BoardRegs& b = gRacks[muxRack].boards[gRacks[muxRack].latched];
    double volts = 0;
    if (gMuxModel != nullptr && gMuxModel(muxRack, gRacks[muxRack].latched, b.reg, time, volts)) {
      // Limited before the conversion, as 10.24 V would give 32768, one more than 16 bits hold.
      // Adding or subtracting a half rounds to nearest, since the cast cuts towards zero.
      double units = std::clamp(volts * 3200.0, -32768.0, 32767.0);
      return static_cast<int16_t>(units < 0 ? units - 0.5 : units + 0.5);
    }
    // The model declined, so the channels with a fixed level are answered here; the rest fall
    // through to the installed answer.
    int32_t channel = b.reg[41] & 0xF;
    if (channel == 1) return static_cast<int16_t>(b.chipSelect ? 16000 : 0);  // 5 V at 3200 units per volt
    if (channel == 5) return 0;
  }
  if (!digital) return gAnswer != nullptr ? gAnswer(kind, input, loopback, time) : loopback;
  // A bit in the mask also shows up on the next higher one: with mask 0x0001 a loop-back of 0x0001
  // reads 0x0003. A low bit pulls nothing down.
  if (gDigitalShort != 0 && input == 16) {
    uint16_t v = static_cast<uint16_t>(loopback);
    loopback = static_cast<int16_t>(v | ((v & gDigitalShort) << 1));
  }
  if (gCrn14 && (kind == kVrl16 || kind == kVrl18) && input == 16) {
    // The timing board answers bit 15 of the main output on bit 14 of the input.
    bool b15 = (gLastSample[{kind, 8}] & 0x8000) != 0;
    loopback = static_cast<int16_t>(b15 ? (loopback | 0x4000) : (loopback & ~0x4000));
  }
  // The Vrl1600's digital inputs come three to a rack: 26..28 the first, 29..31 the second. Later
  // ones give an index past the racks and read the plain loop-back.
  int32_t rack = kind == kVrl1600 ? (input - 26) / 3 : kind == kMdk88 && input >= 19 ? 1 : 0;
  if (rack >= 0 && rack < kRacks && kind != kVrl1600 && input == 16 && gRacks[rack].selectorSelected >= 0) {
    // A selected selector EEPROM answers on bit 14 of the main digital input.
    const Selector& sel = gRacks[rack].selectors[gRacks[rack].selectorSelected];
    if (!sel.present) return loopback;
    uint16_t v = static_cast<uint16_t>(loopback);
    v = static_cast<uint16_t>(sel.chip.dataOut ? (v | 0x4000) : (v & ~0x4000));
    return static_cast<int16_t>(v);
  }
  if (rack < 0 || rack >= kRacks || gRacks[rack].latched < 0) return loopback;
  // Only the data-out bit is replaced, and only while the EEPROM is selected, so the other bits
  // still show the loop-back. Its position depends on the interface.
  const BoardRegs& b = gRacks[rack].boards[gRacks[rack].latched];
  if (!b.selected()) return loopback;
  int32_t bit = kind == kVrl18 ? 15 : kind == kVrl1600 ? 1 : kind == kMdk88 ? 12 : 0;
  uint16_t v = static_cast<uint16_t>(loopback);
  v = static_cast<uint16_t>(b.DataOut() ? (v | (1u << bit)) : (v & ~(1u << bit)));
  return static_cast<int16_t>(v);
}

int32_t Mdk88Output(int32_t unit, int32_t output) {
  // the converters 0..3 and the fifth (the test output), then the user and
  // the amplifier digital output, as the program numbers them per unit
  static constexpr int32_t kMaster[7] = {0, 1, 2, 3, 10, 8, 9};
  static constexpr int32_t kSlave[7] = {4, 5, 6, 7, 13, 11, 12};
  if (output < 0 || output > 6 || unit < 0 || unit > 1) return -1;
  return unit == 0 ? kMaster[output] : kSlave[output];
}

int32_t Mdk88Input(int32_t unit, int32_t input) {
  if (input < 0 || input > 9 || unit < 0 || unit > 1) return -1;
  if (input < 8) return 8 * unit + input;
  return 16 + 3 * unit + (input - 8);
}

void Mdk88Listener(void*, int32_t unit, int32_t port, int16_t value, double time) {
  const int32_t line = Mdk88Output(unit, port + 5);
  if (line >= 0) Take(kMdk88, line, static_cast<uint16_t>(value), time);
}

void Mdk88Started(void*, int32_t unit, double time) {
  // Either unit's start is passed on as one of the whole interface, so the hook runs once for each
  // unit started.
  if (unit == 0 || unit == 1) Started(nullptr, kMdk88, time);
}

int16_t Mdk88InputSource(void*, int32_t unit, int32_t input, int16_t value, double time) {
  const int32_t line = Mdk88Input(unit, input);
  return line >= 0 ? InputSource(nullptr, kMdk88, line, value, time) : value;
}

// Gives null for a rack or board out of range; the setters below use it as their index check and
// then quietly do nothing.
uint8_t* EepromMemory(int32_t rack, int32_t board) {
  if (rack < 0 || rack >= kRacks || board < 0 || board >= kBoards) return nullptr;
  return gRacks[rack].boards[board].eeprom.memory.data();
}
void SetEepromPresent(int32_t rack, int32_t board, bool present) {
  if (EepromMemory(rack, board) != nullptr) gRacks[rack].boards[board].eeprom.present = present;
}
void SetEepromWriteProtect(int32_t rack, int32_t board, bool on) {
  if (EepromMemory(rack, board) != nullptr) gRacks[rack].boards[board].eeprom.writeProtect = on;
}
void SetEepromSilentFrom(int32_t rack, int32_t board, int32_t address) {
  if (EepromMemory(rack, board) == nullptr) return;
  Spi& chip = gRacks[rack].boards[board].eeprom;
  chip.silentFrom = address;
  chip.silent = false;
}
// Copies a calibration record to a 256-byte page and, on request, rewrites it as a machine of the
// other byte order would have stored it. The image must have at least 10 readable bytes even if it
// is refused, because its kind is read before the size is checked. A refused record leaves the
// memory untouched.
bool StoreRecord(int32_t rack, int32_t board, int32_t page, const uint8_t* image, int32_t size, bool otherByteOrder) {
  uint8_t* memory = EepromMemory(rack, board);
  bool scale = std::memcmp(image, "QorScaleID", 10) == 0;
  bool cfast = std::memcmp(image, "QorCFastID", 10) == 0;
  int32_t expected = scale ? 4096 : 10240;
  if (memory == nullptr || (!scale && !cfast) || size != expected || page < 0 || (page * 256 + size) > kEepromBytes)
    return false;
  uint8_t* r = memory + page * 256;
  std::memcpy(r, image, static_cast<size_t>(size));
  if (!otherByteOrder) return true;
  uint8_t* body = r + 32;
  if (scale) {
    for (const Run& run : ScaleBodyRuns())
      for (int32_t i = 0; i < run.count; ++i) Reverse(body + run.offset + i * run.width, run.width);
  } else {
    for (int32_t i = 0; i < 2307; ++i) Reverse(body + 4 * i, 4);
  }
  // The byte-order flag is turned before summing because it counts in the checksum and decides how
  // that is stored. The four checksum bytes count as 0. A sum of 0x00012345 is stored as 45 23 01
  // 00 with flag 1 and as 00 01 23 45 with flag 0.
  r[20] = r[20] == 1 ? 0 : 1;
  std::memset(r + 16, 0, 4);
  uint32_t sum = 0;
  for (int32_t i = 0; i < size; ++i) sum += r[i];
  for (int32_t i = 0; i < 4; ++i) {
    int32_t shift = r[20] == 1 ? 8 * i : 8 * (3 - i);  // the writer's order
    r[16 + i] = static_cast<uint8_t>(sum >> shift);
  }
  return true;
}

void StoreVersion(int32_t rack, int32_t board, const char* version) {
  uint8_t* m = EepromMemory(rack, board);
  if (m == nullptr) return;
  std::memset(m, 0, 256);
  std::memcpy(m, "EEPROM_Qor", 10);
  // At most 9 characters go to bytes 16..24, so the cleared byte 25 always ends the text.
  std::memcpy(m + 16, version, std::min<size_t>(std::strlen(version), 9));
}

void SetCrn14Present(bool present) { gCrn14 = present; }

void SetSelectorId(int32_t rack, int32_t board, const char* id) {
  if (rack < 0 || rack >= kRacks || board < 0 || board >= kBoards) return;
  Selector& s = gRacks[rack].selectors[board];
  // Starting from a fresh chip also drops any command under way and the write enable. A null id
  // leaves the selector absent.
  s = Selector{};
  if (id == nullptr) return;
  s.present = true;
  // Zeros in place of the erased 0xFF, and a limit of 127 characters, keep the identification
  // zero-terminated.
  std::fill(s.chip.memory, s.chip.memory + 128, 0);
  std::memcpy(s.chip.memory, id, std::min<size_t>(std::strlen(id), 127));
}

uint8_t* SelectorEepromMemory(int32_t rack, int32_t board) {
  if (rack < 0 || rack >= kRacks || board < 0 || board >= kBoards) return nullptr;
  Selector& s = gRacks[rack].selectors[board];
  return s.present ? s.chip.memory : nullptr;
}

void SetMuxInput(int32_t input) { gMuxInput = input; }
void SetMuxInput2(int32_t input) { gMuxInput2 = input; }
void SetBoardsPresent(int32_t rack, int32_t count) {
  if (rack >= 0 && rack < kRacks) gRacks[rack].present = count < 0 ? 0 : count > kBoards ? kBoards : count;
}
void SetChipSelect(int32_t rack, int32_t board, bool present) {
  if (EepromMemory(rack, board) != nullptr) gRacks[rack].boards[board].chipSelect = present;
}

void SetEepromKind(int32_t rack, int32_t board, int32_t kind) {
  if (EepromMemory(rack, board) == nullptr) return;
  BoardRegs& b = gRacks[rack].boards[board];
  // Any other number counts as the SPI chip. Kind 0 also clears the chip-select reference, and
  // fitting an EEPROM again does not bring it back; SetChipSelect does.
  b.eepromKind = kind == 0 || kind == 1 ? kind : 2;
  // the chip-select reference belongs to the EEPROM
  if (kind == 0) b.chipSelect = false;
}
uint8_t* SmallEepromMemory(int32_t rack, int32_t board) {
  return EepromMemory(rack, board) != nullptr ? gRacks[rack].boards[board].small.memory : nullptr;
}
void SetSmallEepromNeverReady(int32_t rack, int32_t board, bool on) {
  if (EepromMemory(rack, board) != nullptr) gRacks[rack].boards[board].small.neverReady = on;
}
int32_t EepromWrites(int32_t rack, int32_t board) {
  return EepromMemory(rack, board) != nullptr ? gRacks[rack].boards[board].eeprom.writes : 0;
}

// Runs the samples through Take at time 0. The line levels carry over between calls, so a word may
// begin in one call and get its falling edge in the next.
void Feed(int32_t kind, int32_t port, const int16_t* samples, int32_t count) {
  for (int32_t i = 0; i < count; ++i) Take(kind, port, static_cast<uint16_t>(samples[i]), 0.0);
}

const std::vector<Word>& Commands() { return gCommands; }
const std::vector<Word>& OtherWords() { return gOthers; }
void ClearLogs() {
  gCommands.clear();
  gOthers.clear();
}

int32_t LatchedBoard(int32_t rack) { return rack >= 0 && rack < kRacks ? gRacks[rack].latched : -1; }

// An index out of range gives an image of zeros instead of null, so callers can read it without a
// check; PanelOf then decodes those zeros like a real board's.
const uint16_t* Registers(int32_t rack, int32_t board) {
  static const uint16_t kNone[kRegisters] = {};
  if (rack < 0 || rack >= kRacks || board < 0 || board >= kBoards) return kNone;
  return gRacks[rack].boards[board].reg;
}

Panel PanelOf(int32_t rack, int32_t board) {
  const uint16_t* r = Registers(rack, board);
  Panel p{};
  int32_t resistor = (r[40] >> 2) & 3;
  // Resistor code 1 belongs to no range and gives -1.
  p.range = resistor == 0 ? 0 : resistor == 2 ? 1 : resistor == 3 ? 2 : -1;
  int32_t step = r[31] & 3;
  int32_t base = Bit(r[30], 2) ? 1 : 10;
  // Register 30 bit 2 clear multiplies by 10: with step 3 the gain is 40, with the bit set 4. Step
  // 2 is no valid setting and gives 0.
  p.outputGain = base * (step == 0 ? 1 : step == 1 ? 2 : step == 3 ? 4 : 0);
  p.filter1 = -1;
  // Exactly one of the four switches may be closed: 4 means setting 2, while 0 or two closed
  // switches leave -1. The stimulus source below is decoded on the same principle, in reverse
  // order.
  for (int32_t i = 0; i < 4; ++i)
    if (r[28] == (1u << i)) p.filter1 = i;
  p.muxChannel = r[41] & 0xF;
  p.voltageClamp = Bit(r[33], 1) && Bit(r[40], 1);
  p.currentClamp = Bit(r[33], 3);
  p.stimFilter = Bit(r[33], 2);
  p.ccScaleBit = Bit(r[24], 0);
  p.testDacToProbe = Bit(r[26], 1) && !Bit(r[26], 0);
  p.testDacToOutputAmp = Bit(r[27], 3) && !Bit(r[27], 2);
  p.testDacOut = Bit(r[45], 0);
  int32_t src = r[32] & 7;
  p.stimSource = src == 4 ? 0 : src == 2 ? 1 : src == 1 ? 2 : -1;
  // Five segment switches spread over two registers: 34 gives bits 0..3 and 35 bit 0 gives bit 4,
  // while the rest of 35 is the G-series range. With 34 at 0xF and 35 at 0x3 they are 31 and 1.
  p.cslowRange = (r[34] & 0xF) | ((r[35] & 1) << 4);
  p.gseriesRange = (r[35] >> 1) & 7;
  p.cfast1 = r[9];
  p.cfast2 = r[8];
  p.cslow = r[20];
  p.gseries = r[21];
  p.gleak = r[22];
  p.rscomp = r[23];
  p.vpOffset = r[16];
  p.ccOffset = r[15];
  p.ccTrack = r[14];
  p.rsOn = Bit(r[38], 1);
  p.gleakOn = Bit(r[38], 0);
  p.cfastTauStep = r[36] & 0xF;
  return p;
}

void SetAnswer(Answer answer) { gAnswer = answer; }
void SetStartHook(StartHook hook) { gStartHook = hook; }
void SetMuxModel(MuxModel model) { gMuxModel = model; }
void SetClipModel(ClipModel model) { gClipModel = model; }
void SetRegisterHook(RegisterHook hook) { gRegisterHook = hook; }
// With InstallModels, lets a caller put its own hooks in for a while and restore the former ones.
// Only the hooks and multiplexer inputs travel; racks, logs, the timing board and the loop short
// stay as they are.
Models InstalledModels() {
  return Models{gAnswer, gStartHook, gMuxModel, gClipModel, gRegisterHook, gMuxInput, gMuxInput2};
}
void InstallModels(const Models& m) {
  gAnswer = m.answer;
  gStartHook = m.start;
  gMuxModel = m.mux;
  gClipModel = m.clip;
  gRegisterHook = m.registers;
  gMuxInput = m.muxInput;
  gMuxInput2 = m.muxInput2;
}
uint16_t LastDigitalWord(int32_t kind, int32_t port) {
  // Looks the port up without creating an entry; one that has had no word reads 0.
  auto at = gLastSample.find({kind, port});
  return at == gLastSample.end() ? 0 : at->second;
}
void SetDigitalLoopShort(uint16_t mask) { gDigitalShort = mask; }

}  // namespace AmplSim
