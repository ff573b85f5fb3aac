// Mdk88UnitStatus: everything the driver knows about one acquisition unit:
// its signature block and device-information record as decoded, the two
// service flags sent with every transfer-size block, and the current
// acquisition set-up (samples per frame, FIFO depth in frames, frame
// interval, control register, sequence entries).
#pragma once

#include <cstdint>

inline constexpr int32_t Mdk88_MAXIMUM_SEQUENCE_COUNT = 8;
inline constexpr int32_t Mdk88_SERVICE_EEPROM_BLOCK_SIZE = 64;
inline constexpr int32_t Mdk88_TRANSFER_SIZE = 4096;

// FIFO depths from the EEPROM are limited to this many samples, so that
// buffer sizes derived from them stay well inside 32-bit byte counts.
inline constexpr int32_t Mdk88_MAXIMUM_FIFO_SAMPLES = 1 << 24;

// Unit status codes (decode_status).
enum : uint32_t {
  Mdk88Unit_Ok = 0,
  Mdk88Unit_SignatureReadFailed = 1,
  Mdk88Unit_WrongMagic = 2,
  Mdk88Unit_InfoReadFailed = 3,
  Mdk88Unit_SerialTooShort = 4,
  Mdk88Unit_SerialTooLong = 5,
  Mdk88Unit_SerialOddLength = 6,
  Mdk88Unit_SerialType = 8,
  Mdk88Unit_SerialCharacter = 9,
  Mdk88Unit_ModelLow = 10,
  Mdk88Unit_ModelHigh = 11,
  Mdk88Unit_UnitCount = 12,
  Mdk88Unit_UnitIndexLow = 13,
  Mdk88Unit_UnitIndexHigh = 14,
  Mdk88Unit_InputFifo = 15,
  Mdk88Unit_OutputFifo = 16,
  Mdk88Unit_DelayLow = 17,
  Mdk88Unit_DelayHigh = 18,
  Mdk88Unit_Missing = 19,  // reported by the service for a unit index without a unit
};

class Mdk88UnitStatus {
 public:
  Mdk88UnitStatus() { Reset(); }

  // decode_status 0, both flags off, the three texts empty, unit_index 0.
  void Reset();
  void SetupUnlock(bool flag) { unlocked = flag; }
  void SetupPortE(bool flag) { port_e_enabled = flag; }

  // Decodes a signature block (size at least 12): 0, or 2 for a wrong magic
  // (then nothing changes).
  uint32_t SignatureReadDecode(const uint8_t* block, int32_t size);
  // Decodes a device-information record (size at least 512); returns a unit
  // status code. Fields are stored as they are read, so a failed check leaves
  // the fields before it with their new values.
  uint32_t EEPROMDecode(const uint8_t* record, int32_t size);
  // Default device information (not used by the driver itself).
  void EEPROMSetDefaultState();
  // Encodes channel codes into sequence entries and the control register;
  // returns a driver status code (0, 28, 27, 2 or 31).
  int32_t SetupAcquisition(int32_t entryCount, const int32_t* inputSlot1, const int32_t* inputSlot2,
                           const int32_t* outputSlot1, const int32_t* outputSlot2, int32_t sequenceInterval,
                           int32_t triggerMode);

  int32_t timer_unit = 0;
  uint32_t device_information_location = 0;
  uint32_t device_information_length = 0;
  uint32_t firmware_version = 0;
  uint32_t logic_version = 0;
  char unit_serial_number[16] = {};
  char device_serial_number[32] = {};
  char description[32] = {};
  int32_t model = 0;
  int32_t unit_count = 0;
  int32_t unit_index = 0;
  int32_t input_fifo_size = 0;
  int32_t output_fifo_size = 0;
  int32_t sequence_counter_delay = 0;
  double input_calibration_scale[9] = {};
  double input_calibration_offset[9] = {};
  double output_calibration_scale[5] = {};
  double output_calibration_offset[5] = {};
  uint32_t decode_status = 0;
  bool unlocked = false;
  bool port_e_enabled = false;
  int32_t acquisition_input_frame_samples = 0;
  int32_t acquisition_output_frame_samples = 0;
  int32_t input_fifo_frames = 0;
  int32_t output_fifo_frames = 0;
  int32_t frame_interval = 0;
  int32_t control_register = 0;
  int32_t sequence_entries[Mdk88_MAXIMUM_SEQUENCE_COUNT] = {};
};

// Little-endian readers and writers of the unit's wire blocks, whatever the
// host's byte order. The readers return the position behind the value.
namespace Mdk88Wire {
const uint8_t* ReadInt(const uint8_t* p, int32_t& value);
const uint8_t* ReadDouble(const uint8_t* p, double& value);
uint16_t Get16(const uint8_t* p);
uint32_t Get32(const uint8_t* p);
uint64_t Get64(const uint8_t* p);
void Put16(uint8_t* p, uint16_t v);
void Put32(uint8_t* p, uint32_t v);
void Put64(uint8_t* p, uint64_t v);
}  // namespace Mdk88Wire
