/*
 * Represents one acquisition unit as a status block plus a command object that talks to the
 * device. Open fills the block, and the serial number, FIFO depth, version and scaling getters
 * then answer from it without device traffic. The remaining operations check their arguments and
 * pass the block along with each command, so Open has to succeed before either kind gives useful
 * results.
 */
#include "acquisition/devices/mdk88/Mdk88Unit.h"

#include <cmath>
#include <cstring>

#include "acquisition/devices/mdk88/Mdk88Clock.h"
#include "acquisition/devices/mdk88/Mdk88Status.h"
#include "base/LongMath.h"

namespace {
void CopyTruncated(char* target, int32_t size, const char* source) {
  MDK88_REQUIRE(target != nullptr);
  MDK88_REQUIRE(size > 0);
  // strncpy adds no terminator when the source fills the space, so the last byte is set
  // separately. A size of 1 yields an empty string.
  std::strncpy(target, source, static_cast<size_t>(size - 1));
  target[size - 1] = 0;
}
}  // namespace

Mdk88Unit::Mdk88Unit(Mdk88GlobalContext* context) : context_(context), command_(context) {
  MDK88_REQUIRE(context != nullptr);
}

int32_t Mdk88Unit::Open(const char* path) {
  MDK88_REQUIRE(path != nullptr && path[0] != 0);
  int32_t result = command_.Open(path);
  if (result != Mdk88Status::kOk) return result;
  // Clears what an earlier open left behind before new data is read.
  status_.Reset();
  result = command_.CommandSignatureRead(&status_);
  // A block without the right magic gives no valid location or length: the
  // device information is not read and the wrong magic stays the status.
  if (result == Mdk88Status::kOk && status_.decode_status != Mdk88Unit_WrongMagic) {
    result = command_.SignatureRead(&status_);
  }
  // Also runs after a wrong magic, so Open can return 0 for such a unit; the wrong magic shows
  // only in the status.
  if (result == Mdk88Status::kOk) result = command_.AcquisitionReset(&status_);
  // The command channel was opened above, so any later failure closes it before returning.
  if (result != Mdk88Status::kOk) command_.Close();
  return result;
}

void Mdk88Unit::GetUnitSerialNumber(char* target, int32_t size) const {
  CopyTruncated(target, size, status_.unit_serial_number);
}

void Mdk88Unit::GetDeviceSerialNumber(char* target, int32_t size) const {
  CopyTruncated(target, size, status_.device_serial_number);
}

bool Mdk88Unit::IsDeviceSerialNumber(const char* text) const {
  MDK88_REQUIRE(text != nullptr);
  return std::strcmp(text, status_.device_serial_number) == 0;
}

void Mdk88Unit::GetFIFODepth(int32_t* input, int32_t* output) const {
  MDK88_REQUIRE(input != nullptr && output != nullptr);
  *input = status_.input_fifo_size;
  *output = status_.output_fifo_size;
}

// Maps 0 to 5 volts onto codes 0 to 4095 at 819.2 steps per volt, rounding down: 1.0 gives 819 and
// 2.5 gives 2048. Exactly 5.0 gives 4096, one too many, so the last line caps it at 4095.
int32_t Mdk88Unit::ControlCode(double volts) {
  if (!(volts > 0.0)) volts = 0.0;  // NaN too
  if (volts > 5.0) volts = 5.0;
  const int32_t code = LongMath::ToInt32Sat(std::trunc(volts * 819.2));
  return code > 4095 ? 4095 : code;
}

int32_t Mdk88Unit::ControlWrite(int32_t output, double volts) {
  MDK88_REQUIRE(output >= 0);
  // Only outputs 0 and 1 exist. A higher number is a status, while a negative one stops the
  // program.
  if (output >= 2) return Mdk88Status::kInvalidChannel;
  return command_.ControlWrite(&status_, output, ControlCode(volts));
}

void Mdk88Unit::ServiceGetHardware(uint32_t* firmware, uint32_t* logic) const {
  MDK88_REQUIRE(firmware != nullptr && logic != nullptr);
  *firmware = status_.firmware_version;
  *logic = status_.logic_version;
}

int32_t Mdk88Unit::ServicePortEEnable(bool flag) {
  // The flag goes into the status block first, because the transfer size command is given that
  // block.
  status_.SetupPortE(flag);
  return command_.SetDataTransferSize(&status_, 0, 0);
}

int32_t Mdk88Unit::ServicePortERead(int32_t size, uint8_t* data) { return command_.PortERead(&status_, size, data); }

int32_t Mdk88Unit::ServicePortEWrite(int32_t size, const uint8_t* data) {
  return command_.PortEWrite(&status_, size, data);
}

int32_t Mdk88Unit::ServiceEEPROMRead(int32_t offset, int32_t size, uint8_t* data) {
  MDK88_REQUIRE(offset >= 0 && size > 0 && data != nullptr);
  // Misalignment returns a status, while a negative offset, an empty size or null data stops the
  // program. Offset 0 is aligned.
  if (offset % Mdk88_SERVICE_EEPROM_BLOCK_SIZE != 0) return Mdk88Status::kInvalidEepromOffset;
  if (size % Mdk88_SERVICE_EEPROM_BLOCK_SIZE != 0) return Mdk88Status::kInvalidEepromSize;
  return command_.EEPROMRead(&status_, offset, size, data);
}

int32_t Mdk88Unit::ServiceEEPROMWrite(int32_t offset, int32_t size, const uint8_t* data) {
  MDK88_REQUIRE(offset >= 0 && size > 0 && data != nullptr);
  if (offset % Mdk88_SERVICE_EEPROM_BLOCK_SIZE != 0) return Mdk88Status::kInvalidEepromOffset;
  if (size % Mdk88_SERVICE_EEPROM_BLOCK_SIZE != 0) return Mdk88Status::kInvalidEepromSize;
  return command_.EEPROMWrite(&status_, offset, size, data);
}

int32_t Mdk88Unit::GetInputScaling(int32_t channel, double* scale, double* offset) const {
  MDK88_REQUIRE(channel >= 0);
  MDK88_REQUIRE(scale != nullptr && offset != nullptr);
  // Channels count from 1 and the tables from 0, so channel 9 reads entry 8. Channel 0 returns 22,
  // but a negative one has already stopped the program.
  if (channel < 1 || channel > 9) return Mdk88Status::kInvalidChannel;
  *scale = status_.input_calibration_scale[channel - 1];
  *offset = status_.input_calibration_offset[channel - 1];
  return Mdk88Status::kOk;
}

int32_t Mdk88Unit::GetOutputScaling(int32_t channel, double* scale, double* offset) const {
  MDK88_REQUIRE(scale != nullptr && offset != nullptr);
  if (channel < 1 || channel > 5) return Mdk88Status::kInvalidChannel;
  *scale = status_.output_calibration_scale[channel - 1];
  *offset = status_.output_calibration_offset[channel - 1];
  return Mdk88Status::kOk;
}

// Short delays run on the unit, rounded up to whole ticks so they are not cut short. With a
// timer_unit of 1000 a tick is 0.001 s and the limit 0.255 s: 0.0105 s becomes 11 ticks, and 0.3 s
// goes to the system delay. Negative times become 0 ticks.
int32_t Mdk88Unit::Delay(double seconds) {
  const double tick = status_.timer_unit * 0.000001;
  // Testing timer_unit first keeps the division below from dividing by zero; a unit without a
  // timer value uses the system delay.
  if (status_.timer_unit > 0 && seconds < 255.0 * tick) {
    const double ticks = std::ceil(seconds / tick);
    return command_.Delay(&status_, LongMath::ToInt32Sat(ticks < 0.0 ? 0.0 : ticks));
  }
  Mdk88_SystemDelay(seconds);
  return Mdk88Status::kOk;
}

int32_t Mdk88Unit::GetClipping(int32_t* clipping) {
  MDK88_REQUIRE(clipping != nullptr);
  *clipping = 0;
  int32_t bits = 0;
  // The two null arguments are outputs this call does not need. The bits go to a local first, so a
  // failed query leaves the caller with 0.
  const int32_t result = command_.ContinuousStatus(&status_, nullptr, nullptr, &bits);
  if (result == Mdk88Status::kOk) *clipping = bits;
  return result;
}
