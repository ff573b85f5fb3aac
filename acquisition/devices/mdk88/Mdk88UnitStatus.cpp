/*
 * Turns the unit's byte blocks into fields, and channel lists into sequence entries and control
 * bits. The byte helpers serve both decoders: the signature block gives the location and length of
 * the device information, and the record gives serial number, FIFO depths, counter delay and
 * calibration. Acquisition set-up divides those FIFO depths by the samples per frame, so they have
 * to be filled in beforehand. Bad data comes back as a status code, while broken preconditions go
 * to MDK88_REQUIRE.
 */
#include "acquisition/devices/mdk88/Mdk88UnitStatus.h"

#include <cstring>

#include "acquisition/devices/mdk88/Mdk88Status.h"

namespace Mdk88Wire {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit. Bytes 10 27 00 00 (hex) give 10000.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) { return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}
// The value is signed, so FF FF FF FF reads as -1 and the range checks in EEPROMDecode can catch
// it.
const uint8_t* ReadInt(const uint8_t* p, int32_t& value) {
  value = static_cast<int32_t>(Get32(p));
  return p + 4;
}
const uint8_t* ReadDouble(const uint8_t* p, double& value) {
  const uint64_t bits = Get64(p);
  std::memcpy(&value, &bits, 8);
  return p + 8;
}

}  // namespace Mdk88Wire

using namespace Mdk88Wire;

// Numbers from an earlier decode, such as FIFO depths and calibration, survive a reset.
void Mdk88UnitStatus::Reset() {
  decode_status = Mdk88Unit_Ok;
  unlocked = false;
  port_e_enabled = false;
  unit_serial_number[0] = 0;
  device_serial_number[0] = 0;
  description[0] = 0;
  unit_index = 0;
}

uint32_t Mdk88UnitStatus::SignatureReadDecode(const uint8_t* block, int32_t size) {
  MDK88_REQUIRE(block != nullptr);
  MDK88_REQUIRE(size >= 12);
  if (std::memcmp(block, "KDRL", 4) != 0) return Mdk88Unit_WrongMagic;
  device_information_location = Get16(block + 4);
  device_information_length = Get16(block + 6);
  timer_unit = Get16(block + 8);
  firmware_version = block[10];
  logic_version = block[11];
  return Mdk88Unit_Ok;
}

namespace {
// The target is terminated in every case. A 32-byte source without a zero gives 31 characters in a
// 32-byte target.
void CopyText(char* target, int32_t capacity, const uint8_t* source, int32_t sourceSize) {
  int32_t n = 0;
  while (n < capacity - 1 && n < sourceSize && source[n] != 0) {
    target[n] = static_cast<char>(source[n]);
    ++n;
  }
  target[n] = 0;
}
}  // namespace

uint32_t Mdk88UnitStatus::EEPROMDecode(const uint8_t* record, int32_t size) {
  MDK88_REQUIRE(record != nullptr);
  MDK88_REQUIRE(size >= 512);
  // The length byte counts two leading bytes plus two per character, so 26 to 32 means 12 to 15
  // characters, and 15 plus the terminator fill unit_serial_number. Read as signed, 0x80 and above
  // turn negative and count as too short.
  const int32_t length = static_cast<int8_t>(record[0]);
  if (length < 26) return Mdk88Unit_SerialTooShort;
  if (length > 32) return Mdk88Unit_SerialTooLong;
  if (length % 2 != 0) return Mdk88Unit_SerialOddLength;
  if (record[1] != 3) return Mdk88Unit_SerialType;
  const int32_t characters = length / 2 - 1;
  for (int32_t i = 0; i < characters; ++i) {
    const uint16_t unit = Get16(record + 2 + 2 * i);
    const bool digit = unit >= 0x30 && unit <= 0x39;
    const bool capital = unit >= 0x41 && unit <= 0x5A;
    if (!digit && !capital) {
      // The valid characters before the bad one stay as a terminated text.
      unit_serial_number[i] = 0;
      return Mdk88Unit_SerialCharacter;
    }
    unit_serial_number[i] = static_cast<char>(unit);
    unit_serial_number[i + 1] = 0;
  }
  unit_serial_number[characters] = 0;
  CopyText(device_serial_number, 32, record + 32, 32);
  CopyText(description, 32, record + 64, 32);
  ReadInt(record + 96, model);
  if (model < 0) return Mdk88Unit_ModelLow;
  if (model > 1) return Mdk88Unit_ModelHigh;
  ReadInt(record + 100, unit_count);
  if (unit_count <= 0) return Mdk88Unit_UnitCount;
  ReadInt(record + 104, unit_index);
  if (unit_index < 0) return Mdk88Unit_UnitIndexLow;
  if (unit_index >= unit_count) return Mdk88Unit_UnitIndexHigh;
  // The FIFO depths size the host buffer: an implausible depth is a decode
  // failure, not a request for gigabytes of ring buffer.
  ReadInt(record + 108, input_fifo_size);
  if (input_fifo_size <= 0 || input_fifo_size > Mdk88_MAXIMUM_FIFO_SAMPLES) return Mdk88Unit_InputFifo;
  ReadInt(record + 112, output_fifo_size);
  if (output_fifo_size <= 0 || output_fifo_size > Mdk88_MAXIMUM_FIFO_SAMPLES) return Mdk88Unit_OutputFifo;
  // The session adds this delay to its reads and subtracts it from the frames ready.
  ReadInt(record + 116, sequence_counter_delay);
  if (sequence_counter_delay < 0) return Mdk88Unit_DelayLow;
  if (sequence_counter_delay > 100) return Mdk88Unit_DelayHigh;
  // The four tables follow one another from byte 128 to 351, within the 512 bytes required above.
  for (int i = 0; i < 9; ++i) ReadDouble(record + 128 + 8 * i, input_calibration_scale[i]);
  for (int i = 0; i < 9; ++i) ReadDouble(record + 200 + 8 * i, input_calibration_offset[i]);
  for (int i = 0; i < 5; ++i) ReadDouble(record + 272 + 8 * i, output_calibration_scale[i]);
  for (int i = 0; i < 5; ++i) ReadDouble(record + 312 + 8 * i, output_calibration_offset[i]);
  return Mdk88Unit_Ok;
}

void Mdk88UnitStatus::EEPROMSetDefaultState() {
  // 15 characters and the terminator fill this 16-byte field exactly.
  std::strcpy(unit_serial_number, "0123456789ABCDE");
  std::strcpy(device_serial_number, "0123456789ABCDE");
  std::strcpy(description, "KDRL Mdk88 (default)");
  model = 1;
  unit_count = 1;
  unit_index = 0;
  input_fifo_size = 262144;
  output_fifo_size = 262144;
  sequence_counter_delay = 1;
  for (int i = 0; i < 9; ++i) {
    input_calibration_scale[i] = 0.000625;
    input_calibration_offset[i] = -10.24;
  }
  for (int i = 0; i < 5; ++i) {
    output_calibration_scale[i] = 0.000625;
    output_calibration_offset[i] = -10.24;
  }
}

// Checks and encodes in one pass. Input slot 1 uses bits 0-2, slot 2 bits 3-5, the digital inputs
// bits 6 and 7, the outputs bits 8-10 and 12-14. Inputs 3 and 8 with outputs 1 and 0 give 5 | 0x38
// | 0 | 0x7000 = 0x703D, adding two input samples and one output sample to the frame.
int32_t Mdk88UnitStatus::SetupAcquisition(int32_t entryCount, const int32_t* inputSlot1, const int32_t* inputSlot2,
                                          const int32_t* outputSlot1, const int32_t* outputSlot2,
                                          int32_t sequenceInterval, int32_t triggerMode) {
  if (entryCount < 1 || entryCount > Mdk88_MAXIMUM_SEQUENCE_COUNT) return Mdk88Status::kInvalidSequence;
  MDK88_REQUIRE(inputSlot1 != nullptr && inputSlot2 != nullptr);
  MDK88_REQUIRE(outputSlot1 != nullptr && outputSlot2 != nullptr);
  if (sequenceInterval < entryCount) return Mdk88Status::kInvalidInterval;
  // The counts are built up in place, so they are complete only when the result is kOk.
  acquisition_input_frame_samples = 0;
  acquisition_output_frame_samples = 0;
  int32_t ad7Choice = 0;  // 0 none yet, else the first of the codes 8 and 9 used
  for (int32_t n = 0; n < entryCount; ++n) {
    int32_t entry = 0;
    const int32_t in1 = inputSlot1[n];
    const int32_t in2 = inputSlot2[n];
    // One entry carries each digital input once: the same digital code in
    // both slots would count two samples for one.
    if ((in1 == 10 || in1 == 11) && in1 == in2) return Mdk88Status::kInvalidSequence;
    switch (in1) {
      case 0: break;
      case 1: case 3: case 5: case 7: entry |= (in1 + 7) / 2; break;
      case 10: entry |= 0x40; break;
      case 11: entry |= 0x80; break;
      default: return Mdk88Status::kInvalidSequence;
    }
    switch (in2) {
      case 0: break;
      case 2: case 4: case 6: entry |= (in2 / 2 + 3) << 3; break;
      case 8:
      case 9:
        // Codes 8 and 9 share one entry value and differ only in control bit 0x20, which holds for
        // the whole sequence, so the two can't be mixed.
        if (ad7Choice != 0 && ad7Choice != in2) return Mdk88Status::kConflictingAd7;
        ad7Choice = in2;
        entry |= 7 << 3;
        break;
      case 10: entry |= 0x40; break;
      case 11: entry |= 0x80; break;
      default: return Mdk88Status::kInvalidSequence;
    }
    const int32_t out1 = outputSlot1[n];
    const int32_t out2 = outputSlot2[n];
    if (out1 < 0 || out1 > 7 || out2 < 0 || out2 > 7) return Mdk88Status::kInvalidSequence;
    // 7 means no output, which leaves 0 to 6 for the codes 1 to 7.
    entry |= (out1 == 0 ? 7 : out1 - 1) << 8;
    entry |= (out2 == 0 ? 7 : out2 - 1) << 12;
    acquisition_input_frame_samples += (in1 != 0) + (in2 != 0);
    acquisition_output_frame_samples += (out1 != 0) + (out2 != 0);
    sequence_entries[n] = entry;
  }
  for (int32_t n = entryCount; n < Mdk88_MAXIMUM_SEQUENCE_COUNT; ++n) sequence_entries[n] = 0xFFFF;
  // Rounds down to whole frames: 262144 samples at 3 per frame give 87381. A direction without
  // channels gets 0 instead of a division by zero.
  input_fifo_frames = acquisition_input_frame_samples > 0 ? input_fifo_size / acquisition_input_frame_samples : 0;
  output_fifo_frames =
      acquisition_output_frame_samples > 0 ? output_fifo_size / acquisition_output_frame_samples : 0;
  control_register = ad7Choice == 8 ? 0x20 : 0;
  if (triggerMode == 0) {
    control_register |= 0x02;
  } else if (triggerMode == 1) {
    control_register |= 0x04;
  } else {
    return Mdk88Status::kInvalidTriggerMode;
  }
  // 4 entries at interval 10 give a frame interval of 7 with bit 0x10 set; at interval 4 the
  // frames follow without a gap and both stay 0.
  if (sequenceInterval > entryCount) {
    control_register |= 0x10;
    frame_interval = sequenceInterval - entryCount + 1;
  } else {
    frame_interval = 0;
  }
  return Mdk88Status::kOk;
}
