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
  state_.store(0);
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
  state_.store(1);
  try {
    polling_thread_ = std::thread(&Mdk88DeviceSessionClient::PollingRoutine, this);
  } catch (const std::system_error&) {
    state_.store(0);
    return Mdk88Status::kThreadCreation;
  }
  return Mdk88Status::kOk;
}

void Mdk88DeviceSessionClient::ContinuousStop() {
  if (state_.load() == 0 && !polling_thread_.joinable()) return;
  state_.store(3);
  // The thread ends at its next check of the state. It is never cancelled
  // (inside a poll it would keep the polling mutex). While it sleeps, the
  // stop waits on the driver's clock until the thread's wake-up time, so a
  // clock that moves only when waited on (a simulated rig's) gets there;
  // while it works, the stop waits in real time and leaves the clock alone,
  // since moving it would hand the poll ever more samples to read.
  while (state_.load() != 0 && polling_thread_.joinable()) {
    if (sleeping_.load()) {
      Mdk88Clock::SleepUntil(wake_at_.load());
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  if (polling_thread_.joinable()) polling_thread_.join();
  state_.store(0);
}

int32_t Mdk88DeviceSessionClient::ContinuousPoll() {
  const bool locked = state_.load() != 0;
  if (locked) PollingMutexWait();
  const int32_t result = Mdk88ServerInterfaceDeviceContinuousPoll(session_identifier_);
  if (locked) PollingMutexRelease();
  return result;
}

int32_t Mdk88DeviceSessionClient::ContinuousPollUnit(int32_t unitIndex, int32_t clippingMask, int32_t* clipping) {
  const bool locked = state_.load() != 0;
  if (locked) PollingMutexWait();
  const int32_t result = Mdk88ServerInterfaceContinuousPoll(session_identifier_, unitIndex, clippingMask, clipping);
  if (locked) PollingMutexRelease();
  return result;
}

void Mdk88DeviceSessionClient::Delay(int32_t milliseconds) { Mdk88_SystemDelay(milliseconds * 0.001); }

void Mdk88DeviceSessionClient::PollingRoutine(Mdk88DeviceSessionClient* client) {
  MDK88_REQUIRE(client != nullptr);
  client->PollingWorker();
}

void Mdk88DeviceSessionClient::PollingWorker() {
  while (state_.load() != 3) {
    const double wake = Mdk88Clock::Now() + kPollingPeriodMs * 0.001;
    wake_at_.store(wake);
    sleeping_.store(true);
    Mdk88Clock::SleepUntil(wake);
    sleeping_.store(false);
    if (state_.load() == 2) ContinuousPoll();
  }
  state_.store(0);
}
