// AmplSim: the simulated model-9/10 amplifier boards behind the interface's
// command port.
//
// The boards see only the samples of the digital output: a word is latched
// when the strobe (bit 14) falls; bit 15 of the latched sample selects the
// amplifier port (command words: chip address in bits 13..8, data in bits
// 7..0), else the word belongs to the model-8 and probe-selector port and is
// logged. Each rack keeps a register image per board; the board latch
// (register 46, one bit per board 0..3) chooses which board takes the words.
// Twelve-bit DACs are rebuilt from their nibble words at the latch word.
//
// Attach the simulator to the interface simulator with the listener, input
// source and start listener below (VrlSim_SetDigitalListener,
// VrlSim_SetInputSource, VrlSim_SetStartListener; the simulated Mdk 8+8's
// SetDeviceListener, SetDeviceInput and SetDeviceStart with Mdk88Listener,
// Mdk88InputSource and Mdk88Started), or feed sample streams directly
// (Feed). Not thread-safe: the interface simulator calls it under its own
// lock.
#pragma once

#include <cstdint>
#include <vector>

namespace AmplSim {

inline constexpr int32_t kRacks = 2;
inline constexpr int32_t kBoards = 4;
inline constexpr int32_t kRegisters = 48;

// Interface kinds as the interface simulator reports them, and the Mdk 8+8
// (port 9 first rack, 12 second rack).
inline constexpr int32_t kVrl16 = 0, kVrl18 = 1, kVrl1600 = 2, kMdk88 = 3;

struct Word {
  int32_t rack;
  int32_t board;  // latched board, -1 when no board was latched
  uint16_t address;
  uint16_t data;
  double time;
};

// The panel as the register image of one board sets it.
struct Panel {
  int32_t range;         // 0 low, 1 medium, 2 high (feedback-resistor switches), -1 unknown
  int32_t outputGain;    // 1, 2, 4, 10, 20, 40
  int32_t filter1;       // 0..3, -1 none
  int32_t muxChannel;    // 0..15
  bool voltageClamp, currentClamp, stimFilter, ccScaleBit;
  bool testDacToProbe, testDacToOutputAmp, testDacOut;
  int32_t stimSource;    // 0..2, -1 none
  int32_t cslowRange;    // switch value of registers 34 and 35 bit 0
  int32_t gseriesRange;  // register 35 bits 1..3
  uint16_t cfast1, cfast2, cslow, gseries, gleak, rscomp, vpOffset, ccOffset, ccTrack;
  bool rsOn, gleakOn;
  int32_t cfastTauStep;  // register 36
};

void Reset();

// The listener and the input source in the interface simulator's form.
void Listener(void* context, int32_t kind, int32_t port, uint16_t word, double time);
int16_t InputSource(void* context, int32_t kind, int32_t input, int16_t loopback, double time);
// The start listener in that form (VrlSim_SetStartListener): passes each
// start of the interface on to the start hook below.
void Started(void* context, int32_t kind, double time);

// The boards on the lines of the simulated Mdk 8+8 (SimMdk88's device
// listener and input, unit 0 the master and 1 the slave of a joined pair):
// each unit's lines carry the numbers the program gives them (Mdk88Output,
// Mdk88Input), so the amplifier digital output reaches the command port (9,
// the slave's 12), the user digital output the selector port (8, 11), and
// the amplifier digital input (17, 20) answers the EEPROM's data-out on
// bit 12; the ADCs are inputs 0..7 (8..15). The words reach the boards as
// the unit puts them out: a single write's and a sweep's frames alike.
void Mdk88Listener(void* context, int32_t unit, int32_t port, int16_t value, double time);
int16_t Mdk88InputSource(void* context, int32_t unit, int32_t input, int16_t value, double time);
// The program's number of a unit's output (DAC 0..4, 5 the user and 6 the
// amplifier digital output; the unit's entry codes) and of its input (ADC
// 0..7, 8 the user and 9 the amplifier digital input); -1 for none.
int32_t Mdk88Output(int32_t unit, int32_t output);
int32_t Mdk88Input(int32_t unit, int32_t input);
// The start listener in the simulated Mdk 8+8's form (SimMdk88's
// SetDeviceStart): passes each start of a unit's sampling on to the start
// hook, as Started does for the Vrl's.
void Mdk88Started(void* context, int32_t unit, double time);

// Decodes samples as if the port had taken them one by one.
void Feed(int32_t kind, int32_t port, const int16_t* samples, int32_t count);

// Command words in the order the boards took them.
const std::vector<Word>& Commands();
// Words on the model-8 / probe-selector port (address and data as sent).
const std::vector<Word>& OtherWords();
void ClearLogs();

// The latched board of a rack (-1 none).
int32_t LatchedBoard(int32_t rack);
// The register image of a board (twelve-bit DACs hold the 12 bits received).
const uint16_t* Registers(int32_t rack, int32_t board);
Panel PanelOf(int32_t rack, int32_t board);

// The large (SPI) EEPROM of a board: 24-bit addresses, 256-byte pages,
// write enable latch, write protection. Its clock and data-in lines are bits
// 9 and 8 of the amplifier port's samples; it is selected while bit 2 of the
// board's register 24 is low (the select of the large EEPROM is active low);
// a write takes effect when the select is released after a write enable. Its
// data-out line answers on the digital input (Vrl18 bit 15, Vrl1600 bit 1).
// A fresh EEPROM is erased (0xFF); a missing one never drives data-out.
inline constexpr int32_t kEepromBytes = 1 << 17;
uint8_t* EepromMemory(int32_t rack, int32_t board);
void SetEepromPresent(int32_t rack, int32_t board, bool present);
void SetEepromWriteProtect(int32_t rack, int32_t board, bool on);
// The data-out line of a board's EEPROM answers nothing, for good, from the
// moment a read reaches the byte at `address` (a contact lost mid-read);
// -1 mends it.
void SetEepromSilentFrom(int32_t rack, int32_t board, int32_t address);
// Completed write and chip-erase commands of a board's EEPROM.
int32_t EepromWrites(int32_t rack, int32_t board);

// Stores a calibration record image of the amplifier's EEPROM form
// ("QorScaleID" 4096 bytes or "QorCFastID" 10240 bytes: identification, byte
// sum, byte-order byte, body) from the page on. With otherByteOrder the record
// is stored as a writer of the other byte order would have written it: every
// number of the body reversed, the byte-order byte flipped and the sum
// recomputed in that order. FALSE for an unknown identification or a record
// that does not fit.
[[nodiscard]] bool StoreRecord(int32_t rack, int32_t board, int32_t page, const uint8_t* image, int32_t size,
                               bool otherByteOrder);
// The version page: the marker "EEPROM_Qor" and the version text.
void StoreVersion(int32_t rack, int32_t board, const char* version);

// A board carries the large EEPROM (kind 2, the default) or the small one
// (kind 1: 128 bytes, 3-wire command set in byte organisation, selected while
// bit 2 of register 24 is high and the chip-select line, bit 10 of the port,
// is high; data-out answers as above, high when ready after a write), or
// none (kind 0, the model-9 boards whose letter the start-up measures:
// nothing is ever selected, data-out is never driven, so the digital input
// reads its loop-back and the Vrl16's clipping flag stays clear, and the
// multiplexer's chip-select reference on channel 1 reads 0 V).
void SetEepromKind(int32_t rack, int32_t board, int32_t kind);
uint8_t* SmallEepromMemory(int32_t rack, int32_t board);
// The small EEPROM never reports ready after a write.
void SetSmallEepromNeverReady(int32_t rack, int32_t board, bool on);

// The monitor multiplexer of the boards answers on one analog input of the
// interface (-1: none): channel 1 shows 5 V on boards whose EEPROM has its
// chip select, channel 5 shows 0 V; other channels read the loop-back.
void SetMuxInput(int32_t input);
// The same for the second rack (its own input).
void SetMuxInput2(int32_t input);
// Boards present in a rack (4 by default): a latch on a missing board selects
// nothing, and nothing answers on the multiplexer then.
void SetBoardsPresent(int32_t rack, int32_t count);
void SetChipSelect(int32_t rack, int32_t board, bool present);

// Probe selectors: a board may sit behind a selector whose small EEPROM
// (128 bytes, the 3-wire chip of the boards) holds its identification, as
// the amplifier reads it ("SSSSSSVBBxPP": serial number, version letter,
// block count, 'x', positions). The selector's EEPROM is selected by a word
// on the probe-selector port (the main digital port) with the EEPROM line
// (bit 6) and bit 11 high, the board in bits 12..13; bit 11 low releases
// it. While selected, its chip-select (bit 10), clock (bit 9) and data-in
// (bit 8) lines are the port's samples, and its data-out answers on bit 14
// of the main digital input. Without a selector nothing answers.
void SetSelectorId(int32_t rack, int32_t board, const char* id);  // nil: no selector
uint8_t* SelectorEepromMemory(int32_t rack, int32_t board);     // nil: no selector

// The Crn14 timing board on the main digital port (absent by default):
// while present, bit 14 of the main digital input follows bit 15 of the main
// digital output (Vrl16 and Vrl18).
void SetCrn14Present(bool present);

// The loop cable of the main digital port (input 16 reads output 8) with a
// shorted bit: each bit i of the mask also drives input bit i + 1 (0: none).
void SetDigitalLoopShort(uint16_t mask);

// A model of the boards' multiplexer paths (BoardSim sets it): the volts the
// latched board puts on the rack's mux input, FALSE to leave the channel to
// the answers above, at the sample's time on the interface's clock (paths
// with time constants follow it). Converted at 3200 units per volt.
using MuxModel = bool (*)(int32_t rack, int32_t board, const uint16_t* registers, double time, double& volts);
void SetMuxModel(MuxModel model);

// The clipping detector of the boards (BoardSim sets it): TRUE while the
// latched board's output amplifier is past its clipping level, read with
// the interface's clipping flag (bit 0) at the time of the read.
using ClipModel = bool (*)(int32_t rack, int32_t board, const uint16_t* registers, double time);
void SetClipModel(ClipModel model);

// Called after each register word reaches the latched board of a rack
// (the board model's circuits that act on a switch, not on a sample).
using RegisterHook = void (*)(int32_t rack, int32_t board, const uint16_t* registers, double time);
void SetRegisterHook(RegisterHook hook);
// The last word the interface put out on a digital port (0 before any).
uint16_t LastDigitalWord(int32_t kind, int32_t port);

// An answer for the monitor inputs (the cell model sets it).
using Answer = int16_t (*)(int32_t kind, int32_t input, int16_t loopback, double time);
void SetAnswer(Answer answer);
// Told of each start of the interface (Started), before the first sample
// it reads (the cell model sets it beside its answer).
using StartHook = void (*)(int32_t kind, double time);
void SetStartHook(StartHook hook);

// Everything the models behind the boards installed (the answer, the
// multiplexer, clipping and register models and the mux inputs), to put
// one model aside while another answers and to give it back.
struct Models {
  Answer answer = nullptr;
  StartHook start = nullptr;
  MuxModel mux = nullptr;
  ClipModel clip = nullptr;
  RegisterHook registers = nullptr;
  int32_t muxInput = -1, muxInput2 = -1;
};
Models InstalledModels();
void InstallModels(const Models& models);

}  // namespace AmplSim
