/*
 * Turns one unit's operations into reads and writes of its register file, and passes the results
 * to the data logger when logging is on. Short commands are built in the shared member block_,
 * which Clear zeroes first, while sample and port E transfers use the caller's buffer.
 * Identification runs in two steps: CommandSignatureRead decodes the signature into the status,
 * then SignatureRead fetches the device information from the EEPROM. For an acquisition,
 * AcquisitionSettings builds the settings block that ContinuousInitialize sends alone and Dovur
 * sends with output samples behind it.
 */
#include "acquisition/devices/mdk88/Mdk88UnitCommand.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "acquisition/devices/mdk88/Mdk88GlobalContext.h"
#include "acquisition/devices/mdk88/Mdk88Status.h"

using namespace Mdk88Wire;
namespace Reg = Mdk88Register;

namespace {
// An exact multiple stays as it is. With the 4096-byte rounding that the ring layout allows for,
// 5000 bytes become 8192.
int32_t RoundUp(int64_t bytes) {
  return static_cast<int32_t>((bytes + Mdk88_TRANSFER_SIZE - 1) / Mdk88_TRANSFER_SIZE * Mdk88_TRANSFER_SIZE);
}
}  // namespace

void ProcessSampleArray(void* data, int64_t size) {
  MDK88_REQUIRE(data != nullptr);
  MDK88_REQUIRE(size > 0);
  // Samples are little-endian on the unit's side, so a little-endian host has nothing to do. A
  // big-endian host swaps each pair in place, and the caller's buffer changes.
  if constexpr (std::endian::native == std::endian::big) {
    uint8_t* p = static_cast<uint8_t*>(data);
    for (int64_t i = 0; i + 1 < size; i += 2) {
      const uint8_t t = p[i];
      p[i] = p[i + 1];
      p[i + 1] = t;
    }
  }
}

bool Mdk88UnitCommand::Logging() const { return context_ != nullptr && context_->IsLogging(); }

// The returned pointer is block_ itself, so a later Clear, also one inside another command, wipes
// what an earlier caller still holds.
uint8_t* Mdk88UnitCommand::Clear() {
  std::memset(block_, 0, sizeof block_);
  return block_;
}

int32_t Mdk88UnitCommand::Open(const char* name) {
  // Any failure to open is reported as the one code kUnitNotAccessible; the file's own error is
  // dropped.
  return file_.Open(name) == Mdk88Status::kOk ? Mdk88Status::kOk : Mdk88Status::kUnitNotAccessible;
}

int32_t Mdk88UnitCommand::Delay(Mdk88UnitStatus* status, int32_t count) {
  MDK88_REQUIRE(status != nullptr);
  MDK88_REQUIRE(count >= 0);
  Put32(Clear(), static_cast<uint32_t>(count));
  return file_.Write(Reg::kDelay, Mdk88_TRANSFER_SIZE, block_);
}

int32_t Mdk88UnitCommand::ControlWrite(Mdk88UnitStatus* status, int32_t output, int32_t code) {
  MDK88_REQUIRE(status != nullptr);
  if (output != 0 && output != 1) return Mdk88Status::kInvalidChannel;
  // Bits 0 to 11 carry the code and bit 12 selects output 1. Code 0x800 (2.5 V) on output 1 gives
  // 0x1800, sent high byte first as 0x18, 0x00. A larger code is masked, not clamped: 0x1000 would
  // become 0.
  const uint16_t word = static_cast<uint16_t>((code & 0xFFF) | (output == 1 ? 0x1000 : 0));
  uint8_t* b = Clear();
  b[0] = static_cast<uint8_t>(word >> 8);
  b[1] = static_cast<uint8_t>(word);
  const int32_t result = file_.Write(Reg::kControlOutput, Mdk88_TRANSFER_SIZE, b);
  if (Logging()) context_->GetDataLogger()->ControlWrite(result, status, b);
  return result;
}

int32_t Mdk88UnitCommand::ContinuousStatus(Mdk88UnitStatus* status, uint64_t* sequenceCount, int32_t* state,
                                           int32_t* clipping) {
  MDK88_REQUIRE(status != nullptr);
  uint8_t* b = Clear();
  const int32_t result = file_.Read(Reg::kRecording, Mdk88_TRANSFER_SIZE, b);
  // Logged before the result is checked, so failed reads appear in the log too.
  if (Logging()) context_->GetDataLogger()->RecordingStatus(result, status, b);
  if (result != Mdk88Status::kOk) return result;
  // Each target may be null when the caller does not want it. After a failed read none of them has
  // been written.
  if (sequenceCount != nullptr) *sequenceCount = Get64(b);
  if (state != nullptr) *state = b[8];
  if (clipping != nullptr) *clipping = b[9];
  return Mdk88Status::kOk;
}

int32_t Mdk88UnitCommand::RecordingControl(Mdk88UnitStatus* status, uint8_t operation, uint8_t control) {
  MDK88_REQUIRE(status != nullptr);
  uint8_t* b = Clear();
  b[0] = operation;
  b[1] = control;
  const int32_t result = file_.Write(Reg::kRecording, Mdk88_TRANSFER_SIZE, b);
  if (Logging()) context_->GetDataLogger()->RecordingControl(result, status, b);
  return result;
}

int32_t Mdk88UnitCommand::ContinuousStart(Mdk88UnitStatus* status) {
  // Sends the same low byte of control_register that AcquisitionSettings puts into the settings
  // block.
  return RecordingControl(status, Reg::kStart, static_cast<uint8_t>(status->control_register));
}

int32_t Mdk88UnitCommand::ContinuousStop(Mdk88UnitStatus* status) {
  return RecordingControl(status, Reg::kStop, static_cast<uint8_t>(status->control_register));
}

int32_t Mdk88UnitCommand::AcquisitionReset(Mdk88UnitStatus* status) {
  // Unlike start and stop, a reset sends a control byte of 0 whatever control_register holds.
  return RecordingControl(status, Reg::kReset, 0);
}

// Writes only into the given block and sends nothing. The block needs room for kCommandSize bytes,
// since all of them are zeroed first.
int32_t Mdk88UnitCommand::AcquisitionSettings(const Mdk88UnitStatus* status, uint8_t* block, int32_t writeFrames,
                                              int32_t readFrames) {
  MDK88_REQUIRE(status != nullptr && block != nullptr);
  std::memset(block, 0, Reg::kCommandSize);
  // Sizes are in bytes, at 2 bytes a sample: 100 frames of 4 samples give 800. The product is
  // formed in 64 bits so that it cannot overflow before the cast.
  Put32(block + Reg::kSettingsReadSize,
        static_cast<uint32_t>(static_cast<int64_t>(readFrames) * status->acquisition_input_frame_samples * 2));
  Put32(block + Reg::kSettingsWriteSize,
        static_cast<uint32_t>(static_cast<int64_t>(writeFrames) * status->acquisition_output_frame_samples * 2));
  Put16(block + Reg::kSettingsInterval, static_cast<uint16_t>(status->frame_interval));
  for (int32_t n = 0; n < Mdk88_MAXIMUM_SEQUENCE_COUNT; ++n) {
    // Entry 8 first, entry 1 last.
    Put16(block + Reg::kSettingsEntries + 2 * n,
          static_cast<uint16_t>(status->sequence_entries[Mdk88_MAXIMUM_SEQUENCE_COUNT - 1 - n]));
  }
  // The longer direction sets the count: 100 frames to read and 60 to write give 100.
  Put32(block + Reg::kSettingsCount, static_cast<uint32_t>(readFrames > writeFrames ? readFrames : writeFrames));
  block[Reg::kSettingsControl] = static_cast<uint8_t>(status->control_register);
  return Mdk88Status::kOk;
}

int32_t Mdk88UnitCommand::ContinuousInitialize(Mdk88UnitStatus* status) {
  uint8_t* b = Clear();
  // Zero frames both ways: the interval, sequence and control byte are sent, with no transfer
  // sizes.
  AcquisitionSettings(status, b, 0, 0);
  const int32_t result = file_.Write(Reg::kSettings, Mdk88_TRANSFER_SIZE, b);
  if (Logging()) context_->GetDataLogger()->RecordingSettings(result, status, b);
  return result;
}

// Sends settings and output samples in one write, then reads the input samples from the FIFO. The
// samples must lie directly behind the first kCommandSize bytes of the block, and both buffers
// must cover the rounded sizes, not just the samples.
int32_t Mdk88UnitCommand::Dovur(Mdk88UnitStatus* status, int32_t writeFrames, uint8_t* block, int32_t readFrames,
                                uint8_t* input) {
  MDK88_REQUIRE(status != nullptr && block != nullptr);
  AcquisitionSettings(status, block, writeFrames, readFrames);
  int64_t n = 0;
  int32_t writeSize = Reg::kCommandSize;
  if (writeFrames > 0) {
    n = static_cast<int64_t>(writeFrames) * status->acquisition_output_frame_samples * 2;
    if (n > 0) {
      ProcessSampleArray(block + Reg::kCommandSize, n);
      // 100 frames of 2 samples are 400 bytes; with the 512-byte command that makes 912, rounded
      // up to one 4096-byte transfer.
      writeSize = RoundUp(Reg::kCommandSize + n);
    }
  }
  const int32_t result = file_.Write(Reg::kDovur, writeSize, block);
  if (Logging()) {
    context_->GetDataLogger()->RecordingSettings(result, status, block);
    if (n > 0) context_->GetDataLogger()->DataOutput(result, status, static_cast<int32_t>(n), writeSize - 512);
  }
  // A failed write ends here without touching the FIFO. A call that only writes also ends here, so
  // input may then be null.
  if (result != Mdk88Status::kOk || readFrames <= 0) return result;
  MDK88_REQUIRE(input != nullptr);
  const int64_t m = static_cast<int64_t>(readFrames) * status->acquisition_input_frame_samples * 2;
  // A unit without input slots has 0 samples per frame, so there is nothing to read even for a
  // positive frame count.
  if (m <= 0) return Mdk88Status::kOk;
  const int32_t readSize = RoundUp(m);
  const int32_t readResult = file_.Read(Reg::kFifo, readSize, input);
  if (Logging()) context_->GetDataLogger()->DataInput(readResult, status, static_cast<int32_t>(m), readSize);
  if (readResult != Mdk88Status::kOk) return readResult;
  // Only the m sample bytes are converted; the rest of the rounded transfer is filler.
  ProcessSampleArray(input, m);
  return Mdk88Status::kOk;
}

int32_t Mdk88UnitCommand::SetDataTransferSize(Mdk88UnitStatus* status, int32_t size, int32_t address) {
  MDK88_REQUIRE(status != nullptr);
  uint8_t* b = Clear();
  Put32(b, static_cast<uint32_t>(size));
  Put16(b + 4, static_cast<uint16_t>(address));
  // The unlock and port E flags travel with this command. Changing them in the status alone sends
  // nothing; they go out with the next call.
  b[6] = status->unlocked ? 1 : 0;
  b[7] = status->port_e_enabled ? 1 : 0;
  const int32_t result = file_.Write(Reg::kTransferSize, Mdk88_TRANSFER_SIZE, b);
  if (Logging()) context_->GetDataLogger()->DataTransferSize(result, status, b);
  return result;
}

// Works block by block, setting the address before each transfer. A size of one block plus 10
// bytes takes two rounds, the second copying 10. The first failure ends the loop, and blocks
// already transferred stay done.
int32_t Mdk88UnitCommand::EEPROMTransfer(Mdk88UnitStatus* status, int32_t offset, int32_t size, uint8_t* data,
                                         bool write) {
  MDK88_REQUIRE(status != nullptr && data != nullptr);
  MDK88_REQUIRE(size > 0);
  int32_t result = Mdk88Status::kOk;
  for (int32_t done = 0; done < size; done += Mdk88_SERVICE_EEPROM_BLOCK_SIZE) {
    result = SetDataTransferSize(status, 0, offset + done);
    if (result != Mdk88Status::kOk) break;
    // Must come after SetDataTransferSize, which builds its command in the same block_. Clearing
    // also leaves zeros behind a short last block.
    uint8_t* b = Clear();
    const int32_t count = std::min(size - done, Mdk88_SERVICE_EEPROM_BLOCK_SIZE);
    if (write) {
      std::memcpy(b, data + done, static_cast<size_t>(count));
      result = file_.Write(Reg::kEeprom, Mdk88_TRANSFER_SIZE, b);
      if (Logging()) context_->GetDataLogger()->EEPROMWrite(result, status, b);
    } else {
      result = file_.Read(Reg::kEeprom, Mdk88_TRANSFER_SIZE, b);
      // A failed read leaves this part of the caller's data unchanged.
      if (result == Mdk88Status::kOk) std::memcpy(data + done, b, static_cast<size_t>(count));
      if (Logging()) context_->GetDataLogger()->EEPROMRead(result, status, b);
    }
    if (result != Mdk88Status::kOk) break;
  }
  return result;
}

int32_t Mdk88UnitCommand::EEPROMRead(Mdk88UnitStatus* status, int32_t offset, int32_t size, uint8_t* data) {
  return EEPROMTransfer(status, offset, size, data, false);
}

int32_t Mdk88UnitCommand::EEPROMWrite(Mdk88UnitStatus* status, int32_t offset, int32_t size, const uint8_t* data) {
  // Only read from when writing.
  return EEPROMTransfer(status, offset, size, const_cast<uint8_t*>(data), true);
}

int32_t Mdk88UnitCommand::PortEWrite(Mdk88UnitStatus* status, int32_t size, const uint8_t* data) {
  MDK88_REQUIRE(status != nullptr && data != nullptr);
  MDK88_REQUIRE(size > 0);
  // The size goes out as given, without rounding, and straight from the caller's buffer.
  const int32_t result = file_.Write(Reg::kPortE, size, data);
  if (Logging()) context_->GetDataLogger()->PortEWrite(result, status, size, data);
  return result;
}

int32_t Mdk88UnitCommand::PortERead(Mdk88UnitStatus* status, int32_t size, uint8_t* data) {
  MDK88_REQUIRE(status != nullptr && data != nullptr);
  MDK88_REQUIRE(size > 0);
  const int32_t result = file_.Read(Reg::kPortE, size, data);
  if (Logging()) context_->GetDataLogger()->PortERead(result, status, size, data);
  return result;
}

int32_t Mdk88UnitCommand::FIFORead(Mdk88UnitStatus* status, int32_t dataSize, int32_t transferSize,
                                   uint8_t* data) {
  MDK88_REQUIRE(status != nullptr && data != nullptr);
  // The buffer must hold transferSize bytes, as the whole rounded transfer is stored, though only
  // the first dataSize bytes are samples.
  MDK88_REQUIRE(dataSize > 0 && dataSize <= transferSize);
  MDK88_REQUIRE(transferSize % Mdk88_TRANSFER_SIZE == 0);
  const int32_t result = file_.Read(Reg::kFifo, transferSize, data);
  if (Logging()) context_->GetDataLogger()->DataInput(result, status, dataSize, transferSize);
  if (result == Mdk88Status::kOk) ProcessSampleArray(data, dataSize);
  return result;
}

int32_t Mdk88UnitCommand::FIFOWrite(Mdk88UnitStatus* status, int32_t dataSize, int32_t transferSize,
                                    uint8_t* data) {
  MDK88_REQUIRE(status != nullptr && data != nullptr);
  MDK88_REQUIRE(dataSize > 0 && dataSize <= transferSize);
  MDK88_REQUIRE(transferSize % Mdk88_TRANSFER_SIZE == 0);
  // Conversion has to precede the write and happens in the caller's buffer, so on a big-endian
  // host the samples stay swapped afterwards.
  ProcessSampleArray(data, dataSize);
  const int32_t result = file_.Write(Reg::kFifo, transferSize, data);
  if (Logging()) context_->GetDataLogger()->DataOutput(result, status, dataSize, transferSize);
  return result;
}

int32_t Mdk88UnitCommand::CommandSignatureRead(Mdk88UnitStatus* status) {
  MDK88_REQUIRE(status != nullptr);
  uint8_t* b = Clear();
  const int32_t result = file_.Read(Reg::kSignature, Mdk88_TRANSFER_SIZE, b);
  if (result != Mdk88Status::kOk) {
    if (Logging()) context_->GetDataLogger()->CommandSignatureRead(result, status, b);
    status->decode_status = Mdk88Unit_SignatureReadFailed;
    return result;
  }
  // A signature that does not decode is no transfer error: the call still returns kOk, and the
  // caller must look at decode_status. Logging follows, so the logger sees the decoded status.
  status->decode_status = status->SignatureReadDecode(b, Mdk88_TRANSFER_SIZE);
  if (Logging()) context_->GetDataLogger()->CommandSignatureRead(result, status, b);
  return Mdk88Status::kOk;
}

// Needs the device information's location and length in the status beforehand.
int32_t Mdk88UnitCommand::SignatureRead(Mdk88UnitStatus* status) {
  MDK88_REQUIRE(status != nullptr);
  // Location and length are cut down to multiples of 64: a length of 200 becomes 192, 600 becomes
  // 576 and then 512 by the limit, and 63 becomes 0.
  const int32_t location = static_cast<int32_t>(status->device_information_location & ~63u);
  uint32_t length = status->device_information_length & ~63u;
  if (length > 512) length = 512;
  uint8_t record[512] = {};
  int32_t result = Mdk88Status::kOk;
  // The return value stays kOk in this case; only decode_status tells that there is no
  // information.
  if (length == 0) {
    // Nothing to read: the unit has no usable device information.
    status->decode_status = Mdk88Unit_InfoReadFailed;
  } else {
    result = EEPROMRead(status, location, static_cast<int32_t>(length), record);
    // The decoder gets the whole 512-byte record; bytes beyond the length read are zero from the
    // initialisation.
    status->decode_status =
        result == Mdk88Status::kOk ? status->EEPROMDecode(record, sizeof record) : Mdk88Unit_InfoReadFailed;
  }
  if (Logging()) context_->GetDataLogger()->SignatureRead(result, status);
  return result;
}
