// Mdk88UnitCommand: the register protocol of one unit. Every command to the
// unit is a positioned write of the unit file at a register window's
// address, every answer a positioned read; this class builds and parses the
// blocks and hands each transaction to the transaction log while logging is
// on (the log is written also when the transfer failed).
//
// All multi-byte fields are little-endian except the control output word,
// which is sent high byte first. Only the bytes of the layouts below carry
// meaning; the rest of a 4096-byte block is zero.
#pragma once

#include <cstdint>

#include "acquisition/devices/mdk88/Mdk88File.h"
#include "acquisition/devices/mdk88/Mdk88UnitStatus.h"

class Mdk88GlobalContext;

// Register windows: byte offsets in the unit file.
namespace Mdk88Register {
inline constexpr int64_t kDovur = 0x200000;         // write: settings block + output samples
inline constexpr int64_t kFifo = 0x400000;          // read input / write output samples
inline constexpr int64_t kEeprom = 0x600000;        // bytes 0-63: one EEPROM block
inline constexpr int64_t kSignature = 0x800000;     // read: signature block
inline constexpr int64_t kRecording = 0xA00000;     // write control block / read status block
inline constexpr int64_t kSettings = 0xC00000;      // write: settings block (continuous)
inline constexpr int64_t kControlOutput = 0xE00000; // write: control output word
inline constexpr int64_t kDelay = 0x1000000;        // write: delay count in timer ticks
inline constexpr int64_t kTransferSize = 0x1200000; // write: transfer-size block
inline constexpr int64_t kPortE = 0x1400000;        // raw port E bytes, any size
inline constexpr int32_t kCommandSize = 512;        // settings block of a dovur write

// Recording control operations (byte 0 of the recording control block).
inline constexpr uint8_t kStart = 1, kStop = 2, kReset = 3;
// Recording status bits (byte 8 of the status block).
inline constexpr uint8_t kOutputUnderflow = 0x01, kInputOverflow = 0x02, kRunning = 0x04,
                         kExternalTrigger = 0x08;
// Settings block offsets.
inline constexpr int32_t kSettingsReadSize = 0, kSettingsWriteSize = 4, kSettingsInterval = 8,
                         kSettingsEntries = 10, kSettingsCount = 26, kSettingsControl = 34;
}  // namespace Mdk88Register

// Converts 16-bit samples between wire order (little-endian) and host order
// in place; nothing on a little-endian host.
void ProcessSampleArray(void* data, int64_t size);

class Mdk88UnitCommand {
 public:
  explicit Mdk88UnitCommand(Mdk88GlobalContext* context) : context_(context) {}

  int32_t Open(const char* name);  // any failure gives 8
  void Close() { file_.Close(); }
  bool IsUnitPath(const char* path) const { return file_.IsFileName(path); }

  int32_t Delay(Mdk88UnitStatus* status, int32_t count);
  int32_t ControlWrite(Mdk88UnitStatus* status, int32_t output, int32_t code);
  int32_t ContinuousStatus(Mdk88UnitStatus* status, uint64_t* sequenceCount, int32_t* state, int32_t* clipping);
  int32_t ContinuousStart(Mdk88UnitStatus* status);
  int32_t ContinuousStop(Mdk88UnitStatus* status);
  int32_t AcquisitionReset(Mdk88UnitStatus* status);
  int32_t ContinuousInitialize(Mdk88UnitStatus* status);
  static int32_t AcquisitionSettings(const Mdk88UnitStatus* status, uint8_t* block, int32_t writeFrames,
                                     int32_t readFrames);
  int32_t Dovur(Mdk88UnitStatus* status, int32_t writeFrames, uint8_t* block, int32_t readFrames,
                uint8_t* input);
  int32_t SetDataTransferSize(Mdk88UnitStatus* status, int32_t size, int32_t address);
  int32_t EEPROMRead(Mdk88UnitStatus* status, int32_t offset, int32_t size, uint8_t* data);
  int32_t EEPROMWrite(Mdk88UnitStatus* status, int32_t offset, int32_t size, const uint8_t* data);
  int32_t PortEWrite(Mdk88UnitStatus* status, int32_t size, const uint8_t* data);
  int32_t PortERead(Mdk88UnitStatus* status, int32_t size, uint8_t* data);
  int32_t FIFORead(Mdk88UnitStatus* status, int32_t dataSize, int32_t transferSize, uint8_t* data);
  int32_t FIFOWrite(Mdk88UnitStatus* status, int32_t dataSize, int32_t transferSize, uint8_t* data);
  int32_t CommandSignatureRead(Mdk88UnitStatus* status);
  int32_t SignatureRead(Mdk88UnitStatus* status);

 private:
  int32_t RecordingControl(Mdk88UnitStatus* status, uint8_t operation, uint8_t control);
  int32_t EEPROMTransfer(Mdk88UnitStatus* status, int32_t offset, int32_t size, uint8_t* data, bool write);
  uint8_t* Clear();  // the scratch block, zeroed
  bool Logging() const;

  Mdk88GlobalContext* context_;
  Mdk88File file_;
  uint8_t block_[Mdk88_TRANSFER_SIZE] = {};
};
