// Mdk88DeviceSessionClient: the client half of an open device session, the
// device handle of the function interface. It maps the session's host
// buffer with one unit buffer client per unit and, during continuous
// acquisition, runs the polling thread, which polls every unit every 80 ms
// under the polling mutex that the client's own unit polls share.
//
// State: 0 idle, 1 armed (thread running, not polling), 2 running (thread
// polling), 3 stop requested. The client thread writes 1, 2, 3; the polling
// thread writes 0 when it ends, by compare-exchange from 3 only.
//
// The stop waits at most 1000 x 1 ms (real time) for the thread to end. A
// thread still inside a server call then is not cancelled (it would keep the
// polling mutex and leave the server call half done): it is detached and
// keeps the state block it shares with the client (state, mutex, clock
// marks) until its call returns and it ends; the client takes a fresh block,
// so that the next arm starts clean and the client may be destroyed. The
// server half is not thread-safe: until the given-up thread has ended the
// session counts as active (busy), and the function interface's stop and
// close wait for it at most 1000 ms more (GivenUpThreadEnded).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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
  // Also while a polling thread given up by a stop is still inside its poll:
  // the server half is not used beside it.
  bool IsActive() const { return poller_->state.load() != 0 || (given_up_ && !given_up_->ended.load()); }
  int32_t GetState() const { return poller_->state.load(); }

  int32_t ContinuousArm();  // 0, or 48 when the thread cannot be created
  void ContinuousStart();
  void ContinuousStop();
  // TRUE when no polling thread given up by a stop is still inside its poll,
  // after waiting at most 1000 ms for it to end; the server half may then be
  // used (stopped, closed) again.
  [[nodiscard]] bool GivenUpThreadEnded();
  int32_t ContinuousPoll();
  int32_t ContinuousPollUnit(int32_t unitIndex, int32_t clippingMask, int32_t* clipping);

  void PollingMutexWait() { poller_->mutex.lock(); }
  void PollingMutexRelease() { poller_->mutex.unlock(); }
  static void Delay(int32_t milliseconds);

 private:
  // What the polling thread shares with the client; the thread holds it
  // for as long as it runs, also when a stop gave it up.
  struct Poller {
    std::atomic<int32_t> state{0};
    std::mutex mutex;
    uint32_t session = 0;
    // Set while the polling thread sleeps, with the time it wakes at: a stop
    // moves the driver's clock only to that time, never while the thread works.
    std::atomic<bool> sleeping{false};
    std::atomic<double> wake_at{0.0};
    std::atomic<bool> ended{false};  // the thread's last act
  };
  static void PollingRoutine(std::shared_ptr<Poller> poller);
  static int32_t Poll(Poller& poller);
  int32_t MapUnitBuffers();

  bool open_ = false;
  uint32_t session_identifier_ = 0;
  uint32_t device_index_ = 0;
  int32_t unit_count_ = 0;
  uint8_t* host_buffer_ = nullptr;
  Mdk88UnitBufferClient* unit_buffer_clients_ = nullptr;
  std::thread polling_thread_;
  std::shared_ptr<Poller> poller_ = std::make_shared<Poller>();
  std::shared_ptr<Poller> given_up_;  // the block of a thread a stop gave up, until it has ended
};
