/*
 * Lays out one host buffer for the units of a device and passes continuous acquisition calls on to
 * their unit sessions. Open has to succeed before arm, start, stop or poll, since these use the
 * unit sessions without a check.
 */
#include "acquisition/devices/mdk88/Mdk88DeviceSession.h"

#include <climits>
#include <new>

#include "acquisition/devices/mdk88/Mdk88Device.h"
#include "acquisition/devices/mdk88/Mdk88Status.h"
#include "acquisition/devices/mdk88/Mdk88UnitBuffer.h"
#include "acquisition/devices/mdk88/Mdk88UnitSession.h"

int32_t Mdk88DeviceSession::DescriptorSize() { return static_cast<int32_t>(sizeof(Mdk88UnitDescriptor)); }

Mdk88DeviceSession::~Mdk88DeviceSession() {
  // The unit sessions were given the host buffer's address, so they go before the buffer.
  delete[] unit_sessions_;
  delete[] host_buffer_;
}

int32_t Mdk88DeviceSession::Open(int32_t deviceIndex, int32_t bufferSamples) {
  (void)deviceIndex;
  MDK88_REQUIRE(bufferSamples >= 0);
  const int32_t units = device_->GetUnitCount();
  MDK88_REQUIRE(units >= 1);
  unit_sessions_ = new (std::nothrow) Mdk88UnitSession[static_cast<size_t>(units)];
  if (unit_sessions_ == nullptr) return Mdk88Status::kBufferAllocation;
  // The descriptors come first, one per unit: with 2 units, unit 1's descriptor lies at
  // DescriptorSize() and the space after both begins at twice that. The sum is 64-bit so that
  // passing INT32_MAX can be detected.
  int64_t offset = static_cast<int64_t>(units) * DescriptorSize();
  for (int32_t i = 0; i < units; ++i) {
    unit_sessions_[i].SetupOffsets(device_->GetUnit(i), &offset, i * DescriptorSize(), bufferSamples);
    if (offset > INT32_MAX) return Mdk88Status::kBufferAllocation;
  }
  // The size is known only after the last unit's offsets, hence the second pass for pointers. The
  // buffer starts zeroed.
  host_buffer_ = new (std::nothrow) uint8_t[static_cast<size_t>(offset)]();
  if (host_buffer_ == nullptr) return Mdk88Status::kBufferAllocation;
  host_buffer_size_ = static_cast<uint32_t>(offset);
  for (int32_t i = 0; i < units; ++i) unit_sessions_[i].SetupPointers(host_buffer_);
  return Mdk88Status::kOk;
}

Mdk88UnitSession* Mdk88DeviceSession::GetUnitSession(int32_t unitIndex) {
  return unit_sessions_ != nullptr ? &unit_sessions_[unitIndex] : nullptr;
}

int32_t Mdk88DeviceSession::ContinuousArm() {
  for (int32_t i = 0; i < device_->GetUnitCount(); ++i) {
    const int32_t result = unit_sessions_[i].ContinuousArm();
    if (result != Mdk88Status::kOk) return result;
  }
  return Mdk88Status::kOk;
}

int32_t Mdk88DeviceSession::ContinuousStart() {
  const int32_t units = device_->GetUnitCount();
  for (int32_t i = units - 1; i >= 0; --i) {
    const int32_t result = unit_sessions_[i].ContinuousStart();
    if (result != Mdk88Status::kOk) {
      // With 3 units, if unit 1 fails, only unit 2 is stopped: unit 0 was not reached. The start's
      // failure is returned, not the stops' results.
      for (int32_t j = i + 1; j < units; ++j) unit_sessions_[j].ContinuousStop();
      return result;
    }
  }
  return Mdk88Status::kOk;
}

int32_t Mdk88DeviceSession::ContinuousStop() {
  for (int32_t i = 0; i < device_->GetUnitCount(); ++i) unit_sessions_[i].ContinuousStop();
  return Mdk88Status::kOk;
}

int32_t Mdk88DeviceSession::ContinuousPoll() {
  int32_t first = Mdk88Status::kOk;
  for (int32_t i = 0; i < device_->GetUnitCount(); ++i) {
    int32_t clipping = 0;
    const int32_t result = unit_sessions_[i].ContinuousPoll(-1, &clipping);
    // A failure does not keep later units from being polled; results 0, 5, 7 return 5.
    if (first == Mdk88Status::kOk) first = result;
  }
  return first;
}
