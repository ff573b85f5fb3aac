// Mdk88DeviceSession: the server half of one open device: one unit session
// per unit and the host buffer that holds every unit's descriptor and rings.
// Owned by the device manager.
#pragma once

#include <cstdint>

class Mdk88Device;
class Mdk88UnitSession;

class Mdk88DeviceSession {
 public:
  explicit Mdk88DeviceSession(Mdk88Device* device) : device_(device) {}
  ~Mdk88DeviceSession();
  Mdk88DeviceSession(const Mdk88DeviceSession&) = delete;
  Mdk88DeviceSession& operator=(const Mdk88DeviceSession&) = delete;

  // Allocates the unit sessions and the host buffer and lays them out:
  // 0, or 14 when memory is short or the buffer would exceed 32-bit offsets.
  int32_t Open(int32_t deviceIndex, int32_t bufferSamples);
  uint32_t GetBufferSize() const { return host_buffer_size_; }
  uint8_t* GetBuffer() { return host_buffer_; }
  Mdk88Device* GetDevice() { return device_; }
  Mdk88UnitSession* GetUnitSession(int32_t unitIndex);

  int32_t ContinuousArm();    // first unit first; the first failure ends it
  int32_t ContinuousStart();  // last unit first; a failure stops those started
  int32_t ContinuousStop();   // every unit; failures ignored; 0
  int32_t ContinuousPoll();   // every unit with mask -1; the first failure

  // The size of one unit descriptor at the start of the host buffer.
  static int32_t DescriptorSize();

 private:
  Mdk88Device* device_;
  Mdk88UnitSession* unit_sessions_ = nullptr;
  uint8_t* host_buffer_ = nullptr;
  uint32_t host_buffer_size_ = 0;
};
