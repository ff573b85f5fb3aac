/*
 * Simulates units in memory behind a table of file operations: a read or write at a register's
 * position acts on the state of the unit that the handle belongs to. A recording has no thread of
 * its own; Advance runs the frames that SimClock says are due when a transfer or an observer needs
 * them. Settings come before a start, since they give the frame's layout and empty both FIFOs. A
 * dovur runs whole inside its write and leaves its input for the next FIFO reads. One mutex guards
 * the shared state and stays locked while device callbacks run.
 */
#include "sim/mdk88/SimMdk88.h"

#include <errno.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "acquisition/devices/mdk88/Mdk88DeviceInfo.h"
#include "acquisition/devices/mdk88/Mdk88UnitCommand.h"
#include "acquisition/devices/mdk88/Mdk88UnitStatus.h"
#include "sim/mdk88/SimClock.h"

namespace SimMdk88 {

namespace {

namespace Reg = Mdk88Register;
using namespace Mdk88Wire;

constexpr size_t kMaximumLog = 200000;  // entries kept per observation list
// Handles must not be 0, because a lockHolder of 0 means that nobody holds the lock.
constexpr int32_t kFirstHandle = 100;

// A FIFO of samples with a fixed capacity.
struct Fifo {
  // A ring: the oldest sample is at head, and the count samples from there on, modulo the size,
  // are valid.
  std::vector<int16_t> data;
  size_t head = 0, count = 0;
  void Init(int32_t capacity) {
    // At least one slot, so that the modulo in Push and Pop never divides by zero.
    data.assign(static_cast<size_t>(capacity > 0 ? capacity : 1), 0);
    head = count = 0;
  }
  void Clear() { head = count = 0; }
  size_t Room() const { return data.size() - count; }
  // Needs Room() > 0, or the oldest sample is overwritten and count passes the capacity. With
  // capacity 4, head 3 and count 2, the value goes to slot (3 + 2) % 4 = 1.
  void Push(int16_t v) {
    data[(head + count) % data.size()] = v;
    ++count;
  }
  // Needs count > 0. Advance checks for a frame's whole set of samples first, and FileRead limits
  // its loop to count.
  int16_t Pop() {
    const int16_t v = data[head];
    head = (head + 1) % data.size();
    --count;
    return v;
  }
};

// The state of one unit. It is held through a pointer, so its address stays the same while Units
// grows; IdOf finds a unit by that address.
struct Unit {
  UnitConfig config;
  std::string mountPoint;
  std::vector<uint8_t> eeprom = std::vector<uint8_t>(kEepromSize, 0);
  char magic[4] = {'K', 'D', 'R', 'L'};
  bool mounted = true;
  bool unplugged = false;
  // Makes FileLock refuse every handle, as if another process held the unit.
  bool lockedElsewhere = false;
  int32_t lockHolder = 0;
  // Transfer-size register.
  uint32_t dataSize = 0;
  // Where the next EEPROM block is read or written; set through the transfer-size register.
  uint16_t eepromAddress = 0;
  bool unlocked = false;
  bool portE = false;
  // Settings.
  uint16_t entries[Mdk88_MAXIMUM_SEQUENCE_COUNT] = {};
  int32_t entryCount = 0;
  // Samples per frame in each direction, counted from the entries by ReadSettings.
  int32_t inSamples = 0, outSamples = 0;
  int32_t frameInterval = 0;
  uint8_t control = 0;
  // Recording.
  bool running = false, waitingTrigger = false, externallyTriggered = false;
  double startTime = 0.0;
  // The time of frame 0 of what the unit plays (a recording, a dovur) on
  // the unit's time line: the clock's time plus the time the unit spent
  // playing dovurs, which a host waits for but the clock does not see (a
  // dovur is played at once when written), so that its frames follow the
  // previous dovur's and the host's waits between them.
  double frameBase = 0.0;
  double dovurTime = 0.0;
  uint64_t frozenSequence = 0;  // after a stop
  // Frames already carried out by Advance; the count by the clock may be ahead of it.
  uint64_t processed = 0;
  Fifo input, output;
  uint8_t stateBits = 0;
  uint8_t clipping = 0;
  int16_t dac[5] = {};
  double loopShift[5] = {};   // DAC n to ADC n through both converters' offsets, in codes
  // Each converter's offset in codes: the volts on a DAC's line are (code +
  // outShift) x scale, an ADC reads volts / scale - inShift.
  // Input code 9 (the amplifier's multiplexer) takes the second chip's
  // fourth place unless the control byte chooses ADC 7 (bit 5): its own
  // calibration, the ninth entry.
  double outShift[5] = {};
  double inShift[9] = {};
  int16_t digital[2] = {};
  // Dovur.
  std::vector<int16_t> dovurInput;
  size_t dovurRead = 0;
  // While set, FIFO reads are served from dovurInput instead of the input FIFO.
  bool dovurPending = false;
  uint8_t portEData[kPortESize] = {};
  // Faults.
  int32_t faultCount = 0;
  Fault fault = Fault::IOError;
  bool failStart = false;  // the write that starts the next recording fails with an I/O error
  int64_t stallNext = -1;  // frames of the next recording before its count stands still, -1: none
  int64_t stallAt = -1;    // of this recording
  // Observations.
  std::vector<ControlWord> controlWrites;
  std::vector<DigitalWord> digitalWrites;
  std::vector<int32_t> delays;
  std::vector<Transaction> transactions;
  bool recordTransactions = true;
};

std::mutex Lock;
// A unit's id is its index here, so units are added at the end and removed only all together, by
// Reset.
std::vector<std::unique_ptr<Unit>> Units;
std::map<int32_t, int32_t> Handles;  // handle -> unit id
int32_t NextHandle = kFirstHandle;
// Runs across all units, so that the transactions of several units can be put into one order.
uint64_t TransactionOrder = 0;

// The devices on the units' lines.
struct {
  DeviceListener listener = nullptr;
  void* listenerContext = nullptr;
  DeviceInput input = nullptr;
  void* inputContext = nullptr;
  DeviceAnalog analog = nullptr;
  void* analogContext = nullptr;
  DeviceStart start = nullptr;
  void* startContext = nullptr;
} Devices;

Unit* Find(int32_t id) { return id >= 0 && id < static_cast<int32_t>(Units.size()) ? Units[id].get() : nullptr; }

std::string UnitPath(const Unit& u) { return u.mountPoint + "/DAQM/KDRL/DATA"; }

// The loop-back of a real unit goes through both converters: the DAC code k
// gives k x scale + output offset volts, the ADC reads (volts - input
// offset) / scale. The offsets come from the unit's device information, so
// calibrated data make the round trip within the converters' resolution.
void Recalibrate(Unit& u) {
  Mdk88DeviceInfo::DeviceInformation r{};
  std::fill(u.loopShift, u.loopShift + 5, 0.0);
  std::fill(u.outShift, u.outShift + 5, 0.0);
  std::fill(u.inShift, u.inShift + 9, 0.0);
  // An image that does not decode leaves the shifts at zero, and the unit then behaves as one
  // without offsets.
  if (!Mdk88DeviceInfo::FromImage(u.eeprom.data() + Mdk88DeviceInfo::kEepromAddress, r)) return;
  auto codes = [](double volts) {
    const double shift = volts / Mdk88DeviceInfo::kDefaultScale;
    // An offset that is not finite or reaches 1000 codes, 0.3125 V at the nominal scale, counts as
    // none, so odd EEPROM contents cannot swamp the signal.
    return std::isfinite(shift) && std::fabs(shift) < 1000.0 ? shift : 0.0;
  };
  for (int i = 0; i < 5; ++i) {
    u.loopShift[i] = codes(r.output_calibration_offset[i] - r.input_calibration_offset[i]);
    u.outShift[i] = codes(r.output_calibration_offset[i]);
  }
  for (int i = 0; i < 9; ++i) u.inShift[i] = codes(r.input_calibration_offset[i]);
}

// A value on a line in codes of the nominal scale (10.24 V / 32768), rounded
// as a converter does.
int16_t LineCode(double codes) { return static_cast<int16_t>(std::clamp(std::round(codes), -32768.0, 32767.0)); }

void BuildEeprom(Unit& u) {
  std::fill(u.eeprom.begin(), u.eeprom.end(), 0);
  BootImage(u.eeprom.data());
  Mdk88DeviceInfo::DeviceInformation r;
  // The zero fill also supplies the terminator that strncpy leaves out when a serial number is cut
  // to the length of its field.
  std::memset(&r, 0, sizeof r);
  Mdk88DeviceInfo::AsciiToUnicode(Strings::CStr::Of(u.config.unitSerial), r.unit_serial_number);
  const std::string& device = u.config.deviceSerial.empty() ? u.config.unitSerial : u.config.deviceSerial;
  std::strncpy(r.device_serial_number, device.c_str(), sizeof r.device_serial_number - 1);
  std::strcpy(r.description, "KDRL Mdk88");
  r.model = 1;
  r.unit_count = u.config.unitCount;
  r.unit_index = u.config.unitIndex;
  r.input_fifo_size = u.config.inputFifoSamples;
  r.output_fifo_size = u.config.outputFifoSamples;
  r.sequence_counter_delay = u.config.counterDelay;
  // Comes before the offsets below, so that those are the ones that stay in the record.
  Mdk88DeviceInfo::InitCalibInformation(r);
  // Each loop-back input has its DAC's offset, so raw codes come back as
  // sent; the other inputs have offsets of their own.
  for (int i = 0; i < 9; ++i) r.input_calibration_offset[i] = (i < 5 ? -0.001 : 0.001) * (i + 1);
  // DAC 2 gets -0.003 V, which is -9.6 codes at the nominal scale. ADC 2 has the same offset, so
  // loopShift[2] comes out as 0.
  for (int i = 0; i < 5; ++i) r.output_calibration_offset[i] = -0.001 * (i + 1);
  r.firmware = u.config.firmwareVersion;
  std::memcpy(r.EEPROM_version, "v03", 4);
  // Every field has to be set before this, or the stored CRC would not match the record.
  Mdk88DeviceInfo::UpdateCRC(r);
  // a record of its own fixed size into the EEPROM image: the codec cannot run out of room
  (void)Mdk88DeviceInfo::ToImage(r, u.eeprom.data() + Mdk88DeviceInfo::kEepromAddress);
  // The shifts used by the converters are derived from the image, so they have to follow each
  // change to it.
  Recalibrate(u);
}

// Frame period in timer ticks, from the settings.
int64_t PeriodTicks(const Unit& u) {
  const int64_t entries = u.entryCount > 0 ? u.entryCount : 1;
  return u.frameInterval > 0 ? entries + u.frameInterval - 1 : entries;
}

// The number of frames completed according to the clock, whether or not Advance has run them yet.
// With ticks of 5 microseconds and a period of 8 ticks, 0.001 s is 200 ticks, or 25 frames.
uint64_t SequenceNow(const Unit& u) {
  if (!u.running) return u.frozenSequence;
  if (u.waitingTrigger) return 0;
  const double elapsed = SimClock::Now() - u.startTime;
  if (!(elapsed > 0.0)) return 0;
  // The added 1e-6 keeps a rounding error from costing a tick: 199.9999999 has to count as 200,
  // not as 199.
  const double ticks = std::floor(elapsed * 1e6 / u.config.timerTickMicroseconds + 1e-6);
  const uint64_t sequence = static_cast<uint64_t>(ticks) / static_cast<uint64_t>(PeriodTicks(u));
  // A stalled recording still runs, but its count stops at stallAt.
  return u.stallAt >= 0 ? std::min(sequence, static_cast<uint64_t>(u.stallAt)) : sequence;
}

// A pattern that a test can compute for itself: frame 3 of channel 2 gives 3 x 7 + 2 x 1111 =
// 2243. Larger results wrap at 16 bits.
int16_t Synthetic(uint64_t frame, int32_t channel) {
  return static_cast<int16_t>(static_cast<uint16_t>(frame * 7 + static_cast<uint64_t>(channel) * 1111));
}

int32_t IdOf(const Unit& u) {
  for (size_t i = 0; i < Units.size(); ++i)
    if (Units[i].get() == &u) return static_cast<int32_t>(i);
  return -1;
}

// The simulated time of a frame.
double FrameTime(const Unit& u, uint64_t frame) {
  return u.frameBase + static_cast<double>(frame) * PeriodTicks(u) * u.config.timerTickMicroseconds * 1e-6;
}

void SetDigital(Unit& u, int32_t port, int16_t value, uint64_t frame) {
  // A repeated value is no event: it is neither logged nor passed to the listener.
  if (u.digital[port] == value) return;
  u.digital[port] = value;
  // A full log drops the entry, but the listener below is still told.
  if (u.digitalWrites.size() < kMaximumLog) u.digitalWrites.push_back({port, value, frame});
  if (Devices.listener != nullptr) Devices.listener(Devices.listenerContext, IdOf(u), port, value, FrameTime(u, frame));
}

// Codes 0 to 4 are the DACs, 5 and 6 the digital ports 0 and 1. Other codes have no effect here,
// although RunFrame has already taken their sample.
void ApplyOutput(Unit& u, int32_t code, int16_t value, uint64_t frame) {
  if (code <= 4) {
    const bool changed = u.dac[code] != value;
    u.dac[code] = value;
    // the device on the line sees the volts the converter puts out
    if (changed && Devices.analog != nullptr)
      Devices.analog(Devices.analogContext, IdOf(u), code, LineCode(value + u.outShift[code]), FrameTime(u, frame));
  } else if (code == 5 || code == 6) {
    SetDigital(u, code - 5, value, frame);
  }
}

// The unit begins to sample at the time of its frame 0.
void NotifyStart(Unit& u) {
  if (Devices.start != nullptr) Devices.start(Devices.startContext, IdOf(u), FrameTime(u, 0));
}

int16_t InputValue(Unit& u, int32_t adc, uint64_t frame) {  // adc 0..7, 8 user digital, 9 amplifier digital
  int16_t v;
  // With loop-back, ADCs 0 to 4 follow the DACs of the same number, and 8 and 9 the digital ports.
  // ADCs 5 to 7 have no DAC behind them and get the pattern.
  if (!u.config.loopBack) {
    v = Synthetic(frame, adc);
  } else if (adc <= 4) {
    const double through = std::round(u.dac[adc] + u.loopShift[adc]);
    v = static_cast<int16_t>(std::clamp(through, -32768.0, 32767.0));
  } else if (adc >= 8) {
    v = u.digital[adc - 8];
  } else {
    v = Synthetic(frame, adc);
  }
  if (Devices.input != nullptr && adc < 8) {
    // the device answers the volts on the line; the converter reads them
    // with the offset of the input code read there
    const double shift = adc == 7 && (u.control & 0x20) == 0 ? u.inShift[8] : u.inShift[adc];
    // The shift is added for the device and taken off its answer. A value of 1000 with shift -9.6
    // is offered as 990; if the device returns 990, the result is 999.6, rounded to 1000.
    const int16_t line = Devices.input(Devices.inputContext, IdOf(u), adc, LineCode(v + shift), FrameTime(u, frame));
    v = LineCode(line - shift);
  } else if (Devices.input != nullptr) {
    v = Devices.input(Devices.inputContext, IdOf(u), adc, v, FrameTime(u, frame));
  }
  // Each pair of ADCs shares one bit: 0 and 1 set bit 0, 6 and 7 set bit 3. The bits add up until
  // the recording register is read.
  if (adc < 8 && (v == INT16_MAX || v == INT16_MIN)) u.clipping |= static_cast<uint8_t>(1 << (adc / 2));
  return v;
}

// One frame: its output taken from `next` (nullptr: hold), its input handed to `emit`.
template <typename Next, typename Emit>
void RunFrame(Unit& u, uint64_t frame, Next next, Emit emit) {
  // Within an entry the outputs are applied before the inputs are read, so a looped-back ADC
  // already sees the value that its DAC got in the same entry.
  for (int32_t e = 0; e < u.entryCount; ++e) {
    const uint16_t entry = u.entries[e];
    for (int32_t slot = 0; slot < 2; ++slot) {
      // Bits 8 to 11 hold the first output code, bits 12 to 15 the second, and 7 means no output.
      // Entry 0x7064 writes code 0, DAC 0, and has no second output.
      const int32_t code = (entry >> (8 + 4 * slot)) & 15;
      if (code == 7) continue;
      int16_t value = 0;
      // Without a sample the output keeps its last value.
      if (next(&value)) ApplyOutput(u, code, value, frame);
    }
    // A chip's field selects an ADC from 4 upwards, even ones on chip 0 and odd ones on chip 1: 5
    // in chip 1's field is ADC 3. These four tests have to agree with the count in ReadSettings,
    // on which the check for room in Advance relies.
    const int32_t chip0 = entry & 7, chip1 = (entry >> 3) & 7;
    if (chip0 >= 4) emit(InputValue(u, 2 * (chip0 - 4), frame));
    if (chip1 >= 4) emit(InputValue(u, 2 * (chip1 - 4) + 1, frame));
    if (entry & 0x40) emit(InputValue(u, 8, frame));
    if (entry & 0x80) emit(InputValue(u, 9, frame));
  }
}

// Runs the recording up to now.
void Advance(Unit& u) {
  // Brings the unit up to the present. It has to run before FIFOs, outputs or state bits are read
  // or changed from outside, or the due frames would meet a state that is later than their own
  // time.
  const uint64_t target = SequenceNow(u);
  while (u.processed < target) {
    const uint64_t frame = u.processed++;
    // A frame takes its whole set of output samples or none, and stores its whole set of inputs or
    // none. A partial frame would shift the channels of all later ones.
    const bool haveOutput = u.outSamples == 0 || u.output.count >= static_cast<size_t>(u.outSamples);
    if (!haveOutput) u.stateBits |= Reg::kOutputUnderflow;
    const bool haveRoom = u.input.Room() >= static_cast<size_t>(u.inSamples);
    if (!haveRoom) u.stateBits |= Reg::kInputOverflow;
    if (!haveRoom && (u.outSamples == 0 || !haveOutput)) {
      // Nothing to take and no room to give: the frames up to now change
      // nothing more, so a clock that jumped far ahead costs no work.
      u.processed = target;
      break;
    }
    RunFrame(
        u, frame,
        [&](int16_t* v) {
          // On an underflow the frame still runs: its outputs hold and its inputs are read.
          if (!haveOutput) return false;
          *v = u.output.Pop();
          return true;
        },
        [&](int16_t v) {
          // On an overflow the input is still converted, so devices are asked and clipping is
          // noted; just the storing is left out.
          if (haveRoom) u.input.Push(v);
        });
  }
}

void ReadSettings(Unit& u, const uint8_t* block) {
  u.entryCount = 0;
  u.inSamples = u.outSamples = 0;
  for (int32_t n = 0; n < Mdk88_MAXIMUM_SEQUENCE_COUNT; ++n) {
    // The block holds the sequence back to front: entry 0 is in the last place, and 0xFFFF ends
    // the list.
    const uint16_t entry = Get16(block + Reg::kSettingsEntries + 2 * (Mdk88_MAXIMUM_SEQUENCE_COUNT - 1 - n));
    if (entry == 0xFFFF) break;
    u.entries[u.entryCount++] = entry;
    // Entry 0x7064 adds 3 inputs here: ADC 0, ADC 1 and the user digital input. The next line adds
    // 1 output for it.
    u.inSamples += ((entry & 7) >= 4) + (((entry >> 3) & 7) >= 4) + ((entry >> 6) & 1) + ((entry >> 7) & 1);
    u.outSamples += (((entry >> 8) & 15) != 7) + (((entry >> 12) & 15) != 7);
  }
  u.frameInterval = Get16(block + Reg::kSettingsInterval);
  u.control = block[Reg::kSettingsControl];
}

// Drops the output FIFO and a dovur's unread input as well, which a start keeps. Frames that were
// due but not yet run are discarded, while the DACs and digital ports hold their values.
void ResetRecording(Unit& u) {
  u.running = u.waitingTrigger = u.externallyTriggered = false;
  u.frozenSequence = 0;
  u.processed = 0;
  u.input.Clear();
  u.output.Clear();
  u.stateBits = 0;
  u.dovurPending = false;
}

void StartRecording(Unit& u, uint8_t control) {
  // Frames still due from a recording in progress are run before its state is overwritten.
  Advance(u);
  // A stall applies to one recording: it moves from next to current, and the following start finds
  // none.
  u.stallAt = u.stallNext;
  u.stallNext = -1;
  u.running = true;
  u.processed = 0;
  u.frozenSequence = 0;
  // The output FIFO is left alone, because samples written to it after the settings are the first
  // output of this recording.
  u.input.Clear();
  u.stateBits = 0;
  u.externallyTriggered = false;
  // Bit 2 asks for the trigger, unless bit 1 is set as well: 0x04 waits, 0x06 starts at once.
  u.waitingTrigger = (control & 0x04) != 0 && (control & 0x02) == 0;
  u.startTime = SimClock::Now();
  u.frameBase = u.startTime + u.dovurTime;
  // For a waiting unit the notice comes from Trigger, when frame 0 has a time.
  if (!u.waitingTrigger) NotifyStart(u);
}

void StopRecording(Unit& u) {
  Advance(u);
  // Has to be taken while running is still true, since SequenceNow returns frozenSequence itself
  // once it is false.
  u.frozenSequence = SequenceNow(u);
  u.running = false;
  u.waitingTrigger = false;
}

void RunDovur(Unit& u, const uint8_t* data, int64_t size) {
  // The dovur's settings replace those in the unit, so a recording afterwards needs its settings
  // written again unless they are the same.
  ReadSettings(u, data);
  const uint32_t writeBytes = Get32(data + Reg::kSettingsWriteSize);
  const uint32_t frames = Get32(data + Reg::kSettingsCount);
  // Limited by the size stated in the command and by the bytes that came with it: a stated 1000
  // bytes with 512 bytes after the command give 256 samples.
  const int64_t outputSamples = std::min<int64_t>(writeBytes / 2, (size - Reg::kCommandSize) / 2);
  int64_t next = 0;
  u.dovurInput.clear();
  u.dovurRead = 0;
  const double recordingBase = u.frameBase;
  // frameBase is borrowed so that FrameTime gives the dovur's own times, and is put back for the
  // recording at the end. It has to be set before dovurTime grows.
  u.frameBase = SimClock::Now() + u.dovurTime;
  // Adds the dovur's length: 1000 frames of 8 ticks at 5 microseconds add 0.04 s.
  u.dovurTime += FrameTime(u, frames) - u.frameBase;
  NotifyStart(u);
  for (uint32_t f = 0; f < frames; ++f) {
    RunFrame(
        u, f,
        [&](int16_t* v) {
          // Once the data are used up, the remaining frames hold the outputs but still read
          // inputs.
          if (next >= outputSamples) return false;
          *v = static_cast<int16_t>(Get16(data + Reg::kCommandSize + 2 * next++));
          return true;
        },
        [&](int16_t v) { u.dovurInput.push_back(v); });
  }
  u.frameBase = recordingBase;
  u.dovurPending = true;
}

void Log(Unit& u, int64_t address, int64_t size, bool write, const uint8_t* data) {
  // Counted before the tests below, so a transfer that is not kept leaves a gap and the order of
  // the others stays right.
  ++TransactionOrder;
  if (!u.recordTransactions || u.transactions.size() >= kMaximumLog) return;
  const bool transferSize = write && address == Reg::kTransferSize;
  u.transactions.push_back({address, size, write, transferSize ? u.dataSize : 0,
                            transferSize ? u.eepromAddress : uint16_t{0},
                            write && size > 0 ? data[0] : uint8_t{0}, TransactionOrder});
}

// A pending fault of the unit for this transfer: -1 and errno, or a short count.
bool TakeFault(Unit& u, bool write, int64_t size, int64_t* result, int32_t* error) {
  // An unplugged unit fails every transfer without using up a pending fault.
  if (u.unplugged) {
    *error = ENODEV;
    *result = -1;
    return true;
  }
  if (u.faultCount <= 0) return false;
  // A fault meant for the other direction stays pending and is not counted down.
  if (u.fault == Fault::ShortRead && write) return false;
  if (u.fault == Fault::ShortWrite && !write) return false;
  --u.faultCount;
  // An I/O error gives -1 and EIO. A short transfer reports 2 bytes, one sample, less than asked,
  // and a short read leaves the caller's buffer as it was.
  if (u.fault == Fault::IOError) {
    *error = EIO;
    *result = -1;
  } else {
    *result = size > 1 ? size - 2 : 0;
  }
  return true;
}

Unit* ByHandle(int32_t handle) {
  const auto it = Handles.find(handle);
  return it == Handles.end() ? nullptr : Find(it->second);
}

// Returns 0 or an errno value, as the lock, cache and sync operations do; reads and writes return
// a byte count, or -1 with the errno value in error.
int32_t FileOpen(const char* path, int32_t* handle) {
  std::lock_guard<std::mutex> guard(Lock);
  for (size_t i = 0; i < Units.size(); ++i) {
    Unit& u = *Units[i];
    if (u.mounted && !u.unplugged && UnitPath(u) == path) {
      *handle = NextHandle++;
      Handles[*handle] = static_cast<int32_t>(i);
      return 0;
    }
  }
  return ENOENT;
}

int32_t FileLock(int32_t handle) {
  std::lock_guard<std::mutex> guard(Lock);
  Unit* u = ByHandle(handle);
  if (u == nullptr) return EBADF;
  // The holder may lock again with the same handle; another handle is refused until the holder
  // closes.
  if (u->lockedElsewhere || (u->lockHolder != 0 && u->lockHolder != handle)) return EWOULDBLOCK;
  u->lockHolder = handle;
  return 0;
}

int32_t FileDisableCache(int32_t handle) {
  std::lock_guard<std::mutex> guard(Lock);
  return ByHandle(handle) != nullptr ? 0 : EBADF;
}

int32_t FileSync(int32_t handle) {
  std::lock_guard<std::mutex> guard(Lock);
  Unit* u = ByHandle(handle);
  if (u == nullptr) return EBADF;
  return u->unplugged ? EIO : 0;
}

void FileClose(int32_t handle) {
  std::lock_guard<std::mutex> guard(Lock);
  Unit* u = ByHandle(handle);
  // Closing a handle that does not hold the lock leaves the lock in place.
  if (u != nullptr && u->lockHolder == handle) u->lockHolder = 0;
  Handles.erase(handle);
}

int64_t FileRead(int32_t handle, int64_t position, void* data, int64_t size, int32_t* error) {
  std::lock_guard<std::mutex> guard(Lock);
  Unit* u = ByHandle(handle);
  if (u == nullptr) {
    *error = EBADF;
    return -1;
  }
  // Logged before a fault is applied, so failed transfers appear among the transactions too.
  Log(*u, position, size, false, nullptr);
  int64_t faulted = 0;
  if (TakeFault(*u, false, size, &faulted, error)) return faulted;
  uint8_t* out = static_cast<uint8_t*>(data);
  // Whatever a register does not fill reads as zero.
  std::memset(out, 0, static_cast<size_t>(size));
  // The signature, EEPROM and recording registers want exactly one block and the FIFO whole
  // multiples of it; other sizes break out to EINVAL.
  const bool block = size == Mdk88_TRANSFER_SIZE;
  switch (position) {
    case Reg::kSignature:
      if (!block) break;
      std::memcpy(out, u->magic, 4);
      Put16(out + 4, u->config.infoLocation);
      Put16(out + 6, u->config.infoLength);
      Put16(out + 8, static_cast<uint16_t>(u->config.timerTickMicroseconds));
      out[10] = u->config.firmwareVersion;
      out[11] = u->config.logicVersion;
      return size;
    case Reg::kEeprom:
      if (!block) break;
      // A block that would pass the end of the EEPROM is not copied, so it reads as zeros.
      if (u->eepromAddress + Mdk88_SERVICE_EEPROM_BLOCK_SIZE <= kEepromSize) {
        std::memcpy(out, u->eeprom.data() + u->eepromAddress, Mdk88_SERVICE_EEPROM_BLOCK_SIZE);
      }
      return size;
    case Reg::kRecording: {
      if (!block) break;
      // The frames have to run first, as they set the state and clipping bits reported below.
      Advance(*u);
      Put64(out, SequenceNow(*u));
      uint8_t state = u->stateBits;
      if (u->running && !u->waitingTrigger) state |= Reg::kRunning;
      if (u->externallyTriggered) state |= Reg::kExternalTrigger;
      out[8] = state;
      out[9] = u->clipping;
      u->clipping = 0;  // read to clear
      return size;
    }
    case Reg::kFifo: {
      if (size % Mdk88_TRANSFER_SIZE != 0) break;
      int16_t* samples = static_cast<int16_t*>(data);
      if (u->dovurPending) {
        // A dovur's input may be fetched in several reads. The last one is padded with zeros and
        // hands the FIFO position back to the recording.
        const int64_t n = std::min<int64_t>(size / 2, static_cast<int64_t>(u->dovurInput.size() - u->dovurRead));
        for (int64_t i = 0; i < n; ++i) Put16(reinterpret_cast<uint8_t*>(samples + i), u->dovurInput[u->dovurRead++]);
        if (u->dovurRead >= u->dovurInput.size()) u->dovurPending = false;
        return size;
      }
      Advance(*u);
      // dataSize says how many bytes of the padded blocks are samples: with 6, at most 3 samples
      // leave the FIFO. If fewer are there, the rest stays zero.
      const int64_t wanted = std::min<int64_t>(u->dataSize, size) / 2;
      const int64_t n = std::min<int64_t>(wanted, static_cast<int64_t>(u->input.count));
      for (int64_t i = 0; i < n; ++i) Put16(reinterpret_cast<uint8_t*>(samples + i), static_cast<uint16_t>(u->input.Pop()));
      return size;
    }
    case Reg::kPortE:
      for (int64_t i = 0; i < size; ++i) out[i] = u->portEData[i % kPortESize];
      return size;
    default:
      break;
  }
  *error = EINVAL;
  return -1;
}

int64_t FileWrite(int32_t handle, int64_t position, const void* data, int64_t size, int32_t* error) {
  std::lock_guard<std::mutex> guard(Lock);
  Unit* u = ByHandle(handle);
  if (u == nullptr) {
    *error = EBADF;
    return -1;
  }
  const uint8_t* in = static_cast<const uint8_t*>(data);
  if (position == Reg::kTransferSize && size == Mdk88_TRANSFER_SIZE) {
    // Taken in before Log, which reports both values in the transaction.
    u->dataSize = Get32(in);
    u->eepromAddress = Get16(in + 4);
  }
  Log(*u, position, size, true, in);
  int64_t faulted = 0;
  if (TakeFault(*u, true, size, &faulted, error)) return faulted;
  const bool block = size == Mdk88_TRANSFER_SIZE;
  // Other writes leave this fault pending. The failed start does not reach StartRecording, so the
  // unit's recording state is unchanged.
  if (u->failStart && block && position == Reg::kRecording && in[0] == Reg::kStart) {
    u->failStart = false;
    *error = EIO;
    return -1;
  }
  switch (position) {
    case Reg::kTransferSize:
      if (!block) break;
      u->unlocked = in[6] != 0;
      u->portE = in[7] != 0;
      return size;
    case Reg::kEeprom:
      if (!block) break;
      // Without the unlock flag the write is accepted but the EEPROM keeps its contents.
      if (u->unlocked && u->eepromAddress + Mdk88_SERVICE_EEPROM_BLOCK_SIZE <= kEepromSize) {
        std::memcpy(u->eeprom.data() + u->eepromAddress, in, Mdk88_SERVICE_EEPROM_BLOCK_SIZE);
        // Such a block may change the stored offsets, so the shifts are derived again.
        if (u->eepromAddress >= Mdk88DeviceInfo::kEepromAddress) Recalibrate(*u);
      }
      return size;
    case Reg::kSettings:
      if (!block) break;
      // New settings start a new acquisition: both FIFOs are emptied.
      ResetRecording(*u);
      ReadSettings(*u, in);
      return size;
    case Reg::kRecording:
      if (!block) break;
      if (in[0] == Reg::kStart) {
        StartRecording(*u, in[1]);
      } else if (in[0] == Reg::kStop) {
        StopRecording(*u);
      } else if (in[0] == Reg::kReset) {
        ResetRecording(*u);
      }
      return size;
    case Reg::kControlOutput:
      if (!block) break;
      if (u->controlWrites.size() < kMaximumLog) {
        // The word comes high byte first: 0x12, 0x34 is 0x1234, recorded as 1 from bit 12 and
        // 0x234 from the low 12 bits.
        const int32_t word = (in[0] << 8) | in[1];
        u->controlWrites.push_back({(word >> 12) & 1, word & 0xFFF});
      }
      return size;
    case Reg::kDelay:
      if (!block) break;
      if (u->delays.size() < kMaximumLog) u->delays.push_back(static_cast<int32_t>(Get32(in)));
      return size;
    case Reg::kFifo: {
      if (size % Mdk88_TRANSFER_SIZE != 0) break;
      // Due frames run before the new samples arrive, so an underflow that has already happened is
      // not hidden by late data.
      Advance(*u);
      const int64_t n = std::min<int64_t>(u->dataSize, size) / 2;
      // Stops at a full FIFO; the samples beyond it are dropped.
      for (int64_t i = 0; i < n && u->output.Room() > 0; ++i) u->output.Push(static_cast<int16_t>(Get16(in + 2 * i)));
      return size;
    }
    case Reg::kDovur:
      if (size != Reg::kCommandSize && size % Mdk88_TRANSFER_SIZE != 0) break;
      RunDovur(*u, in, size);
      return size;
    case Reg::kPortE:
      for (int64_t i = 0; i < size && i < kPortESize; ++i) u->portEData[i] = in[i];
      return size;
    default:
      break;
  }
  *error = EINVAL;
  return -1;
}

const HostUnitFile::Ops kOps = {&FileOpen, &FileLock, &FileDisableCache, &FileRead,
                                &FileWrite, &FileSync, &FileClose};

// Runs f on the unit with Lock held. An unknown id gives the fallback, so setters then do nothing.
// f must not call a function that takes Lock, since the mutex is not recursive.
template <typename T, typename F>
T WithUnit(int32_t id, T fallback, F f) {
  std::lock_guard<std::mutex> guard(Lock);
  Unit* u = Find(id);
  return u != nullptr ? f(*u) : fallback;
}

}  // namespace

// target needs room for kBootImageLength bytes. The version is written after the pattern, over
// bytes 8 to 11.
void BootImage(uint8_t* target) {
  for (int32_t i = 0; i < kBootImageLength; ++i) target[i] = static_cast<uint8_t>(i * 7 + 3);
  Put32(target + 8, static_cast<uint32_t>(kBootImageVersion));
}

// Also removes the device callbacks, so they have to be set again afterwards. Handle numbers start
// over, so a handle kept from before may equal a new one.
void Reset() {
  std::lock_guard<std::mutex> guard(Lock);
  Units.clear();
  Devices = {};
  Handles.clear();
  NextHandle = kFirstHandle;
}

int32_t AddUnit(const UnitConfig& config) {
  std::lock_guard<std::mutex> guard(Lock);
  auto u = std::make_unique<Unit>();
  u->config = config;
  const int32_t id = static_cast<int32_t>(Units.size());
  // Without a mount point of its own, the first unit gets the plain name and the next one the same
  // name with 1 after it.
  u->mountPoint = !config.mountPoint.empty() ? config.mountPoint
                  : id == 0                  ? std::string("/Volumes/KDRL Mdk88")
                                             : "/Volumes/KDRL Mdk88 " + std::to_string(id);
  // The FIFO's real capacity may differ from the size in the device information, which is always
  // inputFifoSamples.
  u->input.Init(config.actualInputFifoSamples > 0 ? config.actualInputFifoSamples : config.inputFifoSamples);
  u->output.Init(config.outputFifoSamples);
  BuildEeprom(*u);
  Units.push_back(std::move(u));
  return id;
}

int32_t UnitCount() {
  std::lock_guard<std::mutex> guard(Lock);
  return static_cast<int32_t>(Units.size());
}

void SetMounted(int32_t id, bool mounted) {
  WithUnit(id, 0, [&](Unit& u) {
    u.mounted = mounted;
    // Mounting again undoes Unplug. Unmounting alone leaves open handles working, as transfers
    // test unplugged and not mounted.
    if (mounted) u.unplugged = false;
    return 0;
  });
}

// Open handles stay valid, but their transfers fail with ENODEV and a sync with EIO.
void Unplug(int32_t id) {
  WithUnit(id, 0, [](Unit& u) {
    u.mounted = false;
    u.unplugged = true;
    return 0;
  });
}

void FailNextTransfers(int32_t id, int32_t count, Fault fault) {
  WithUnit(id, 0, [&](Unit& u) {
    u.faultCount = count;
    u.fault = fault;
    return 0;
  });
}

void FailNextStart(int32_t id) {
  WithUnit(id, 0, [](Unit& u) {
    u.failStart = true;
    return 0;
  });
}

void StallNextRecording(int32_t id, int64_t frames) {
  WithUnit(id, 0, [&](Unit& u) {
    u.stallNext = frames;
    return 0;
  });
}

void SetMagic(int32_t id, const char magic[4]) {
  WithUnit(id, 0, [&](Unit& u) {
    std::memcpy(u.magic, magic, 4);
    return 0;
  });
}

void EraseEeprom(int32_t id) {
  WithUnit(id, 0, [](Unit& u) {
    std::fill(u.eeprom.begin(), u.eeprom.end(), 0xFF);
    Recalibrate(u);
    return 0;
  });
}

void SetLockedElsewhere(int32_t id, bool locked) {
  WithUnit(id, 0, [&](Unit& u) {
    u.lockedElsewhere = locked;
    return 0;
  });
}

void Trigger(int32_t id) {
  WithUnit(id, 0, [](Unit& u) {
    // Frames count from the trigger, not from the start command; a trigger that nobody waits for
    // is ignored.
    if (u.running && u.waitingTrigger) {
      u.waitingTrigger = false;
      u.externallyTriggered = true;
      u.startTime = SimClock::Now();
      u.frameBase = u.startTime + u.dovurTime;
      NotifyStart(u);
    }
    return 0;
  });
}

void SetClipping(int32_t id, uint8_t bits) {
  WithUnit(id, 0, [&](Unit& u) {
    u.clipping |= bits;
    return 0;
  });
}

void SetLoopBack(int32_t id, bool loopBack) {
  WithUnit(id, 0, [&](Unit& u) {
    u.config.loopBack = loopBack;
    return 0;
  });
}

std::vector<ControlWord> ControlWrites(int32_t id) {
  return WithUnit(id, std::vector<ControlWord>(), [](Unit& u) { return u.controlWrites; });
}
std::vector<DigitalWord> DigitalWrites(int32_t id) {
  return WithUnit(id, std::vector<DigitalWord>(), [](Unit& u) {
    // Runs the due frames first, so that the list reaches up to the present.
    Advance(u);
    return u.digitalWrites;
  });
}
std::vector<int32_t> Delays(int32_t id) {
  return WithUnit(id, std::vector<int32_t>(), [](Unit& u) { return u.delays; });
}
std::vector<Transaction> Transactions(int32_t id) {
  return WithUnit(id, std::vector<Transaction>(), [](Unit& u) { return u.transactions; });
}
void ClearTransactions(int32_t id) {
  WithUnit(id, 0, [](Unit& u) {
    u.transactions.clear();
    return 0;
  });
}
void RecordTransactions(int32_t id, bool on) {
  WithUnit(id, 0, [&](Unit& u) {
    u.recordTransactions = on;
    return 0;
  });
}
std::vector<uint8_t> Eeprom(int32_t id) {
  return WithUnit(id, std::vector<uint8_t>(), [](Unit& u) { return u.eeprom; });
}
void WriteEeprom(int32_t id, int32_t address, const uint8_t* data, int32_t size) {
  WithUnit(id, 0, [&](Unit& u) {
    // The range has to fit as a whole or nothing is written. Unlike a write through the file
    // operations, this needs no unlocking.
    if (address >= 0 && size >= 0 && address + size <= kEepromSize) {
      std::memcpy(u.eeprom.data() + address, data, size);
      Recalibrate(u);
    }
    return 0;
  });
}
bool IsRunning(int32_t id) {
  return WithUnit(id, false, [](Unit& u) { return u.running && !u.waitingTrigger; });
}
// Follows the clock without running the frames, so it changes nothing in the unit.
uint64_t SequenceCount(int32_t id) {
  return WithUnit(id, uint64_t{0}, [](Unit& u) { return SequenceNow(u); });
}
uint8_t StateBits(int32_t id) {
  return WithUnit(id, uint8_t{0}, [](Unit& u) {
    Advance(u);
    return u.stateBits;
  });
}
int32_t OpenHandles(int32_t id) {
  std::lock_guard<std::mutex> guard(Lock);
  int32_t n = 0;
  for (const auto& h : Handles) n += h.second == id;
  return n;
}
int16_t DacValue(int32_t id, int32_t dac) {
  return WithUnit(id, int16_t{0}, [&](Unit& u) {
    Advance(u);
    return dac >= 0 && dac < 5 ? u.dac[dac] : int16_t{0};
  });
}

double DacOffsetCodes(int32_t id, int32_t dac) {
  return WithUnit(id, 0.0, [&](Unit& u) { return dac >= 0 && dac < 5 ? u.outShift[dac] : 0.0; });
}

double DacLineVolts(int32_t id, int32_t dac, int16_t code) {
  return WithUnit(id, 0.0, [&](Unit& u) {
    // With the EEPROM as built, code 1000 on DAC 2 is shifted by -9.6 to 990 codes, which is
    // 0.309375 V.
    return dac >= 0 && dac < 5 ? LineCode(code + u.outShift[dac]) * Mdk88DeviceInfo::kDefaultScale : 0.0;
  });
}

const HostUnitFile::Ops* FileOps() { return &kOps; }

int32_t ScanMounts(HostMounts::MountPoint* points, int32_t capacity, int32_t* error) {
  std::lock_guard<std::mutex> guard(Lock);
  *error = 0;
  int32_t count = 0;
  auto add = [&](const std::string& p) {
    // Mount points beyond the capacity are left out without an error.
    if (count >= capacity) return;
    std::strncpy(points[count], p.c_str(), HostMounts::kPathCapacity - 1);
    // strncpy writes no terminator when the path fills the field.
    points[count][HostMounts::kPathCapacity - 1] = 0;
    ++count;
  };
  add("/");
  for (const auto& u : Units) {
    if (u->mounted) add(u->mountPoint);
  }
  return count;
}

// The callback runs with Lock held, so it must not call functions here that take the lock. The
// context has to stay valid until it is replaced or Reset clears it.
void SetDeviceListener(DeviceListener listener, void* context) {
  std::lock_guard<std::mutex> guard(Lock);
  Devices.listener = listener;
  Devices.listenerContext = context;
}

void SetDeviceInput(DeviceInput input, void* context) {
  std::lock_guard<std::mutex> guard(Lock);
  Devices.input = input;
  Devices.inputContext = context;
}

void SetDeviceAnalog(DeviceAnalog analog, void* context) {
  std::lock_guard<std::mutex> guard(Lock);
  Devices.analog = analog;
  Devices.analogContext = context;
}

void SetDeviceStart(DeviceStart start, void* context) {
  std::lock_guard<std::mutex> guard(Lock);
  Devices.start = start;
  Devices.startContext = context;
}

}  // namespace SimMdk88
