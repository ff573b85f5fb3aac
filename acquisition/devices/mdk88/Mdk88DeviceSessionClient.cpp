#include "acquisition/devices/mdk88/Mdk88DeviceSessionClient.h"

#include <chrono>
#include <new>
#include <system_error>

#include "acquisition/devices/mdk88/Mdk88Clock.h"
#include "acquisition/devices/mdk88/Mdk88DeviceSession.h"
#include "acquisition/devices/mdk88/Mdk88ServerInterface.h"
#include "acquisition/devices/mdk88/Mdk88Status.h"
#include "acquisition/devices/mdk88/Mdk88UnitBufferClient.h"

namespace {
constexpr int32_t kPollingPeriodMs = 80;
// A stop waits at most this long (real time) for the polling thread.
constexpr auto kStopBound = std::chrono::milliseconds(1000);
}  // namespace

Mdk88DeviceSessionClient::~Mdk88DeviceSessionClient() {
  ContinuousStop();
  delete[] unit_buffer_clients_;
}

void Mdk88DeviceSessionClient::Setup(bool open, int32_t deviceIndex, int32_t sessionIdentifier, int32_t unitCount) {
  MDK88_REQUIRE(deviceIndex >= 0 && sessionIdentifier >= 0 && unitCount > 0);
  open_ = open;
  device_index_ = static_cast<uint32_t>(deviceIndex);
  session_identifier_ = static_cast<uint32_t>(sessionIdentifier);
  unit_count_ = unitCount;
  poller_->session = session_identifier_;
  poller_->state.store(0);
}

int32_t Mdk88DeviceSessionClient::Map(uint32_t hostBufferSize, uint8_t* hostBuffer) {
  MDK88_REQUIRE(hostBufferSize > 0 && hostBuffer != nullptr);
  host_buffer_ = hostBuffer;
  return MapUnitBuffers();
}

int32_t Mdk88DeviceSessionClient::MapUnitBuffers() {
  delete[] unit_buffer_clients_;
  unit_buffer_clients_ = new (std::nothrow) Mdk88UnitBufferClient[static_cast<size_t>(unit_count_)];
  if (unit_buffer_clients_ == nullptr) return 0;
  for (int32_t i = 0; i < unit_count_; ++i) {
    unit_buffer_clients_[i].Setup(
        reinterpret_cast<Mdk88UnitDescriptor*>(host_buffer_ + i * Mdk88DeviceSession::DescriptorSize()),
        host_buffer_);
  }
  return unit_count_;
}

Mdk88UnitBufferClient* Mdk88DeviceSessionClient::GetUnitBuffer(int32_t unitIndex) {
  return unit_buffer_clients_ != nullptr ? &unit_buffer_clients_[unitIndex] : nullptr;
}

int32_t Mdk88DeviceSessionClient::ContinuousArm() {
  poller_->session = session_identifier_;  // no thread uses this block yet
  poller_->state.store(1);
  try {
    polling_thread_ = std::thread(&Mdk88DeviceSessionClient::PollingRoutine, poller_);
  } catch (const std::system_error&) {
    poller_->state.store(0);
    return Mdk88Status::kThreadCreation;
  }
  return Mdk88Status::kOk;
}

void Mdk88DeviceSessionClient::ContinuousStart() {
  int32_t armed = 1;
  (void)poller_->state.compare_exchange_strong(armed, 2);  // only an armed session starts polling
}

void Mdk88DeviceSessionClient::ContinuousStop() {
  Poller& p = *poller_;
  if (p.state.load() == 0 && !polling_thread_.joinable()) return;
  p.state.store(3);
  // The thread ends at its next check of the state. While it sleeps, the
  // stop waits on the driver's clock until the thread's wake-up time, so a
  // clock that moves only when waited on (a simulated rig's) gets there;
  // while it works, the stop waits in real time and leaves the clock alone,
  // since moving it would hand the poll ever more samples to read. Either
  // way it waits at most kStopBound of real time.
  const auto deadline = std::chrono::steady_clock::now() + kStopBound;
  while (p.state.load() != 0 && polling_thread_.joinable() && std::chrono::steady_clock::now() < deadline) {
    if (p.sleeping.load()) {
      Mdk88Clock::SleepUntil(p.wake_at.load());
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  if (polling_thread_.joinable()) {
    if (p.state.load() == 0) {
      polling_thread_.join();  // it has left its loop: the join returns at once
    } else {
      // Still inside a server call after the bound: given up (see the
      // header). It ends on its own once the call returns.
      polling_thread_.detach();
      given_up_ = poller_;
      poller_ = std::make_shared<Poller>();
      poller_->session = session_identifier_;
    }
  }
  poller_->state.store(0);
}

bool Mdk88DeviceSessionClient::GivenUpThreadEnded() {
  if (given_up_ == nullptr) return true;
  const auto deadline = std::chrono::steady_clock::now() + kStopBound;
  while (!given_up_->ended.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!given_up_->ended.load()) return false;
  given_up_.reset();
  return true;
}

int32_t Mdk88DeviceSessionClient::Poll(Poller& p) {
  const bool locked = p.state.load() != 0;
  if (locked) p.mutex.lock();
  const int32_t result = Mdk88ServerInterfaceDeviceContinuousPoll(p.session);
  if (locked) p.mutex.unlock();
  return result;
}

int32_t Mdk88DeviceSessionClient::ContinuousPoll() { return Poll(*poller_); }

int32_t Mdk88DeviceSessionClient::ContinuousPollUnit(int32_t unitIndex, int32_t clippingMask, int32_t* clipping) {
  const bool locked = poller_->state.load() != 0;
  if (locked) PollingMutexWait();
  const int32_t result = Mdk88ServerInterfaceContinuousPoll(session_identifier_, unitIndex, clippingMask, clipping);
  if (locked) PollingMutexRelease();
  return result;
}

void Mdk88DeviceSessionClient::Delay(int32_t milliseconds) { Mdk88_SystemDelay(milliseconds * 0.001); }

void Mdk88DeviceSessionClient::PollingRoutine(std::shared_ptr<Poller> poller) {
  MDK88_REQUIRE(poller != nullptr);
  Poller& p = *poller;
  while (p.state.load() != 3) {
    const double wake = Mdk88Clock::Now() + kPollingPeriodMs * 0.001;
    p.wake_at.store(wake);
    p.sleeping.store(true);
    Mdk88Clock::SleepUntil(wake);
    p.sleeping.store(false);
    if (p.state.load() == 2) (void)Poll(p);  // a unit's failure is kept in its descriptor for the program's poll
  }
  int32_t stopping = 3;
  (void)p.state.compare_exchange_strong(stopping, 0);  // the stop is the only way out of the loop
  p.ended.store(true);
}
