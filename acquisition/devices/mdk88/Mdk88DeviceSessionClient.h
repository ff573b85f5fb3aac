// Mdk88DeviceSessionClient: the client half of an open device session, the
// device handle of the function interface. It maps the session's host
// buffer with one unit buffer client per unit and, during continuous
// acquisition, runs the polling thread, which polls every unit every 80 ms
// under the polling mutex that the client's own unit polls share.
//
// State: 0 idle, 1 armed (thread running, not polling), 2 running (thread
// polling), 3 stop requested. The client thread writes 1, 2, 3; the polling
// thread writes 0 when it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class Mdk88UnitBufferClient;

class Mdk88DeviceSessionClient {
 public:
  Mdk88DeviceSessionClient() = default;
  ~Mdk88DeviceSessionClient();
  Mdk88DeviceSessionClient(const Mdk88DeviceSessionClient&) = delete;
  Mdk88DeviceSessionClient& operator=(const Mdk88DeviceSessionClient&) = delete;

  void Setup(bool open, int32_t deviceIndex, int32_t sessionIdentifier, int32_t unitCount);
  // Keeps the host buffer and creates the unit buffer clients: the unit
  // count, or 0 when they cannot be allocated.
  int32_t Map(uint32_t hostBufferSize, uint8_t* hostBuffer);

  bool IsOpen() const { return open_; }
  uint32_t GetSessionIdentifier() const { return session_identifier_; }
  int32_t GetUnitCount() const { return unit_count_; }
  Mdk88UnitBufferClient* GetUnitBuffer(int32_t unitIndex);
  bool IsActive() const { return state_.load() != 0; }
  int32_t GetState() const { return state_.load(); }

  int32_t ContinuousArm();  // 0, or 48 when the thread cannot be created
  void ContinuousStart() { state_.store(2); }
  void ContinuousStop();
  int32_t ContinuousPoll();
  int32_t ContinuousPollUnit(int32_t unitIndex, int32_t clippingMask, int32_t* clipping);

  void PollingMutexWait() { polling_mutex_.lock(); }
  void PollingMutexRelease() { polling_mutex_.unlock(); }
  static void Delay(int32_t milliseconds);

 private:
  static void PollingRoutine(Mdk88DeviceSessionClient* client);
  void PollingWorker();
  int32_t MapUnitBuffers();

  bool open_ = false;
  uint32_t session_identifier_ = 0;
  uint32_t device_index_ = 0;
  int32_t unit_count_ = 0;
  uint8_t* host_buffer_ = nullptr;
  Mdk88UnitBufferClient* unit_buffer_clients_ = nullptr;
  std::thread polling_thread_;
  std::mutex polling_mutex_;
  std::atomic<int32_t> state_{0};
  // Set while the polling thread sleeps, with the time it wakes at: a stop
  // moves the driver's clock only to that time, never while the thread works.
  std::atomic<bool> sleeping_{false};
  std::atomic<double> wake_at_{0.0};
};
