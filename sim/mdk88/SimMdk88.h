// SimMdk88: simulated Mdk 8+8 acquisition units behind the unit-file calls
// (HostUnitFile) and the mount table (HostMounts), so the driver runs end to
// end without hardware.
//
// A unit answers the register windows of its file by offset: signature
// block (settable magic, versions, timer tick), a 16 KB EEPROM (64-byte
// blocks at the address of the last transfer-size block, writes only while
// unlocked) holding a fabricated boot image from 0 and the device
// information at 0x3E00, recording settings (from which it derives the
// samples per frame of its sequence), recording control and status,
// transfer size, control outputs, delays, port E, the FIFO window and the
// dovur window.
//
// Timing: after a recording start (at once on the internal trigger, or on
// Trigger() when started on the external trigger) the 64-bit sequence
// counter advances one frame per frame period: (entries + frame interval -
// 1, or entries without a frame interval) timer ticks, on SimClock's time
// line. A dovur is played when it is written, on the unit's own time line:
// the clock's time plus the time the dovurs before it took (the host waits
// for a dovur; the clock does not see it), so its frames follow the
// previous dovur's and the host's waits since. Loop-back goes through both
// converters with the offsets of the
// unit's device information (the default record gives each loop-back input
// its DAC's offset, so raw codes come back as sent). Each frame takes one output frame from the output FIFO (setting the
// output underflow bit when it is short) and puts one input frame into the
// input FIFO (setting the input overflow bit when it is full). Input is
// loop-back (DAC n to ADC n for n 0..4, user and amplifier digital output to
// the digital inputs) or synthetic. Within an entry the input samples come
// in the order ADC of chip 0, ADC of chip 1, user digital input, amplifier
// digital input; the output samples in slot order.
//
// Thread-safe: every call takes the module's lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/HostMounts.h"
#include "platform/HostUnitFile.h"

namespace SimMdk88 {

inline constexpr int32_t kEepromSize = 16384;
inline constexpr int32_t kPortESize = 256;

// The fabricated boot image at EEPROM address 0.
inline constexpr int32_t kBootImageLength = 6144;
inline constexpr int32_t kBootImageVersion = 0x0307;
inline constexpr uint32_t kBootImageSum = 783092;
void BootImage(uint8_t* target);  // kBootImageLength bytes

struct UnitConfig {
  std::string mountPoint;        // empty: "/Volumes/KDRL Mdk88" plus " <id>" after the first unit
  std::string unitSerial = "100001000000000";
  std::string deviceSerial;      // empty: the unit serial
  int32_t unitCount = 1;
  int32_t unitIndex = 0;
  int32_t inputFifoSamples = 262144;   // as the device information says
  int32_t outputFifoSamples = 262144;
  int32_t actualInputFifoSamples = 0;  // above 0: the FIFO really holds this many
  int32_t counterDelay = 1;
  int32_t timerTickMicroseconds = 5;
  uint8_t firmwareVersion = 3;
  uint8_t logicVersion = 2;
  bool loopBack = true;
  // What the signature block says about the device information record.
  uint16_t infoLocation = 0x3E00;
  uint16_t infoLength = 512;
};

enum class Fault { ShortRead, ShortWrite, IOError };

struct ControlWord {
  int32_t output;
  int32_t code;
};
struct DigitalWord {
  int32_t port;  // 0 user digital output, 1 amplifier digital output
  int16_t value;
  uint64_t frame;
};
struct Transaction {
  int64_t address;
  int64_t size;
  bool write;
  uint32_t dataSize;        // of a transfer-size write
  uint16_t eepromAddress;   // of a transfer-size write
  uint8_t firstByte;        // of a write
  uint64_t order;           // across all units: which transaction came first
};

// Removes every unit and fault; handles become invalid.
void Reset();
// A new mounted unit; returns its id.
int32_t AddUnit(const UnitConfig& config);
int32_t UnitCount();

// Hot-plug: an unmounted unit leaves the mount table. Unplug also makes the
// open handles of the unit fail from then on.
void SetMounted(int32_t id, bool mounted);
void Unplug(int32_t id);

// Faults: the next `count` transfers of the unit fail as given.
void FailNextTransfers(int32_t id, int32_t count, Fault fault);
// The write that starts the unit's next recording fails with an I/O error,
// whatever transfers come before it; the unit stays idle.
void FailNextStart(int32_t id);
// The unit's next recording stops counting after `frames` frames: its
// sequence count stands still and no further samples reach the input FIFO;
// the unit counts again from its next start (-1: no such fault).
void StallNextRecording(int32_t id, int64_t frames);
void SetMagic(int32_t id, const char magic[4]);
void EraseEeprom(int32_t id);
// Another program holds the unit's lock: every lock is refused.
void SetLockedElsewhere(int32_t id, bool locked);
void Trigger(int32_t id);
void SetClipping(int32_t id, uint8_t bits);
void SetLoopBack(int32_t id, bool loopBack);

// What the unit saw.
std::vector<ControlWord> ControlWrites(int32_t id);
std::vector<DigitalWord> DigitalWrites(int32_t id);
std::vector<int32_t> Delays(int32_t id);
std::vector<Transaction> Transactions(int32_t id);
void ClearTransactions(int32_t id);
void RecordTransactions(int32_t id, bool on);
std::vector<uint8_t> Eeprom(int32_t id);
void WriteEeprom(int32_t id, int32_t address, const uint8_t* data, int32_t size);
bool IsRunning(int32_t id);
uint64_t SequenceCount(int32_t id);
uint8_t StateBits(int32_t id);
int32_t OpenHandles(int32_t id);
int16_t DacValue(int32_t id, int32_t dac);
// A DAC's output offset as the unit's device information records it (what
// a host's driver reads and corrects), in codes of the nominal scale
// (10.24 V / 32768), and the volts its line carries for a code the host
// writes: that offset added, at the converter's resolution (as the devices
// on the line see it). 0 for a unit or DAC that does not exist.
double DacOffsetCodes(int32_t id, int32_t dac);
double DacLineVolts(int32_t id, int32_t dac, int16_t code);

// Devices on the units' lines (an amplifier): the listener sees every new
// value of a digital output (port 0 user, 1 amplifier) with the unit id and
// the simulated time of its frame; the input source answers each input
// sample (0..7 the ADCs, 8 user digital, 9 amplifier digital input), given
// the value the unit would read without it. An ADC's value, given and
// answered, is the volts on its line in units of the nominal scale (10.24 V
// over 32768), and the unit's converter reads it with its offset of the
// device information. Both run under the module's lock and must not call
// back into it. Reset removes them.
using DeviceListener = void (*)(void* context, int32_t id, int32_t port, int16_t value, double time);
using DeviceInput = int16_t (*)(void* context, int32_t id, int32_t input, int16_t value, double time);
void SetDeviceListener(DeviceListener listener, void* context);
void SetDeviceInput(DeviceInput input, void* context);
// The DA outputs: every new value of a DAC (0..4) as the volts on its line
// (the code through the converter's offset of the device information, in
// units of the nominal scale) with the unit id and the simulated time of
// its frame; same rules as above.
using DeviceAnalog = void (*)(void* context, int32_t id, int32_t dac, int16_t value, double time);
void SetDeviceAnalog(DeviceAnalog analog, void* context);
// Each start of a unit's sampling, with the unit id and the simulated time
// of its first frame, before the unit reads its first sample: a
// recording's start (at once on the internal trigger, at Trigger on the
// external one) and each dovur. A device that follows the frames of an
// acquisition (the model cell takes the order of its monitors in a frame
// from the first one read after a start) needs it: the unit puts out no
// line for it, so this is the simulator's own notice, not a register of
// the unit. Same rules as above.
using DeviceStart = void (*)(void* context, int32_t id, double time);
void SetDeviceStart(DeviceStart start, void* context);

// The stand-ins the rig installs.
const HostUnitFile::Ops* FileOps();
int32_t ScanMounts(HostMounts::MountPoint* points, int32_t capacity, int32_t* error);

}  // namespace SimMdk88
