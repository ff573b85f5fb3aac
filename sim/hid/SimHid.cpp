/*
 * Keeps simulated HID devices in memory and puts them behind the HostHid calls, so that code using
 * HostHid can run against them. Install hands over the kOps table; a write is then logged,
 * compared with the device's scripted prefixes and passed to its responder, and queued replies go
 * out through later reads once they are due on the clock. The host side knows a device by the
 * handle from its open, the controlling side by the id from AddDevice. One mutex guards the shared
 * state: ByHandle, Find and ClockNow expect it held, so a clock set with SetClock must not call
 * back into functions that lock it.
 */
#include "sim/hid/SimHid.h"

#include <errno.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/HostClock.h"
#include "platform/hid/HostHid.h"

namespace SimHid {

namespace {

// The script, the command log and the responder outlast closing and replugging; the queued replies
// do not. The two atomics are also read by SimWrite while it doesn't hold the lock.
struct Device {
  int32_t vendor = 0, product = 0, version = 0;
  int32_t handle = 0;  // 0 while closed
  bool unplugged = false;
  std::atomic<bool> hanging{false};
  std::atomic<int32_t> aborts{0};
  int32_t writing = 0;  // writes running on the device (under the lock)
  std::vector<std::pair<std::string, std::string>> script;
  std::vector<std::string> commands;
  std::deque<std::pair<std::string, double>> replies;  // bytes, due time
  Responder responder;
};

ClockProc Clock = nullptr;

double ClockNow() { return Clock != nullptr ? Clock() : HostClock::ElapsedSeconds(); }

std::mutex Lock;
std::vector<std::unique_ptr<Device>> Devices;
// Reset leaves this counter running, so a handle from before a Reset never matches a device added
// after it.
int32_t NextHandle = 1;
int32_t ClosedUnderWrite = 0;

// Closed devices hold handle 0; without the test for 0, that value would find the first closed
// one.
Device* ByHandle(int32_t handle) {
  for (auto& d : Devices) {
    if (d->handle == handle && handle != 0) return d.get();
  }
  return nullptr;
}

int32_t SimOpen(int32_t vendor, int32_t product, int32_t n, int32_t* handle, int32_t* version) {
  std::lock_guard<std::mutex> guard(Lock);
  int32_t index = 0;
  for (auto& d : Devices) {
    if (d->unplugged || d->vendor != vendor || d->product != product) continue;
    // The number n counts from 1 over the matching devices that are plugged in. With two alike and
    // the first unplugged, n = 1 opens the second.
    if (++index != n) continue;
    if (d->handle != 0) return EBUSY;
    d->handle = NextHandle++;
    *handle = d->handle;
    *version = d->version;
    return 0;
  }
  return ENOENT;
}

int32_t SimWrite(int32_t handle, const uint8_t* report) {
  std::string text(reinterpret_cast<const char*>(report), strnlen(reinterpret_cast<const char*>(report), 64));
  Device* d = nullptr;
  Responder responder;
  // The write counts as running on the device until it returns.
  struct Running {
    Device* device = nullptr;
    // Locals are destroyed in reverse order, so a guard taken further down has released Lock
    // before this destructor takes it. The other way round the thread would block on itself.
    ~Running() {
      if (device == nullptr) return;
      std::lock_guard<std::mutex> guard(Lock);
      --device->writing;
    }
  } running;
  {
    std::lock_guard<std::mutex> guard(Lock);
    d = ByHandle(handle);
    if (d == nullptr || d->unplugged) return HostHid::kGone;
    ++d->writing;
    running.device = d;
    d->commands.push_back(text);
    // A hanging write is logged but triggers neither scripted replies nor the responder, even if
    // it is released later.
    if (!d->hanging.load()) {
      for (const auto& s : d->script) {
        if (text.compare(0, s.first.size(), s.first) == 0) d->replies.emplace_back(s.second, 0.0);
      }
      responder = d->responder;
    }
  }
  if (!d->hanging.load()) {
    // The responder runs without the lock, so it can call QueueReport or other functions here that
    // take it.
    if (responder) responder(text);
    // A send the device held while the host closed its handle (or it was
    // unplugged) ends with an error, as the host's does.
    std::lock_guard<std::mutex> guard(Lock);
    return d->handle == handle && !d->unplugged ? HostHid::kOk : HostHid::kGone;
  }
  // A send that never completes: it waits until released, aborted or unplugged.
  const int32_t aborts = d->aborts.load();
  // The lock is taken anew on each turn so that the calls that end the wait can get in. Aborts are
  // compared as a count: if it was 3 at the start, an abort makes it 4 and the write fails, while
  // earlier aborts have no effect. Closing the handle alone doesn't end the wait.
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (d->unplugged) return HostHid::kGone;
      if (d->aborts.load() != aborts) return HostHid::kFailed;
      if (!d->hanging.load()) return HostHid::kOk;
    }
    HostClock::SleepFor(0.001);
  }
}

int32_t SimRead(int32_t handle, uint8_t* report) {
  std::lock_guard<std::mutex> guard(Lock);
  Device* d = ByHandle(handle);
  if (d == nullptr || d->unplugged) return -1;
  // The first report that is due; later ones may be due earlier.
  const double now = ClockNow();
  auto due = d->replies.begin();
  while (due != d->replies.end() && due->second > now) ++due;
  if (due == d->replies.end()) return 0;
  std::memset(report, 0, HostHid::kReportSize);
  const std::string reply = due->first;
  d->replies.erase(due);
  std::memcpy(report, reply.data(), reply.size() < 64 ? reply.size() : 64);
  return HostHid::kReportSize;
}

void SimAbortWrites(int32_t handle) {
  std::lock_guard<std::mutex> guard(Lock);
  if (Device* d = ByHandle(handle)) d->aborts.fetch_add(1);
}

void SimClose(int32_t handle) {
  std::lock_guard<std::mutex> guard(Lock);
  Device* d = ByHandle(handle);
  if (d != nullptr) {
    // The close goes through even with a write running; it is only counted, for ClosesUnderAWrite
    // to report.
    if (d->writing > 0) ++ClosedUnderWrite;
    d->handle = 0;
    d->replies.clear();
  }
}

const HostHid::Ops kOps = {&SimOpen, &SimWrite, &SimRead, &SimAbortWrites, &SimClose};

// An id is an index into Devices, so ids from before a Reset no longer hold.
Device* Find(int32_t id) { return id >= 0 && id < static_cast<int32_t>(Devices.size()) ? Devices[id].get() : nullptr; }

}  // namespace

void Reset() {
  std::lock_guard<std::mutex> guard(Lock);
  Devices.clear();
  Clock = nullptr;
  ClosedUnderWrite = 0;
}

int32_t ClosesUnderAWrite() {
  std::lock_guard<std::mutex> guard(Lock);
  return ClosedUnderWrite;
}

void SetClock(ClockProc clock) {
  std::lock_guard<std::mutex> guard(Lock);
  Clock = clock;
}

double Now() {
  std::lock_guard<std::mutex> guard(Lock);
  return ClockNow();
}

void SetResponder(int32_t id, Responder responder) {
  std::lock_guard<std::mutex> guard(Lock);
  if (Device* d = Find(id)) d->responder = std::move(responder);
}

void QueueReport(int32_t id, const std::string& bytes, double due) {
  std::lock_guard<std::mutex> guard(Lock);
  if (Device* d = Find(id)) d->replies.emplace_back(bytes.substr(0, HostHid::kReportSize), due);
}

int32_t PendingReports(int32_t id) {
  std::lock_guard<std::mutex> guard(Lock);
  Device* d = Find(id);
  return d != nullptr ? static_cast<int32_t>(d->replies.size()) : 0;
}

int32_t AddDevice(int32_t vendor, int32_t product, int32_t version) {
  std::lock_guard<std::mutex> guard(Lock);
  auto d = std::make_unique<Device>();
  d->vendor = vendor;
  d->product = product;
  d->version = version;
  Devices.push_back(std::move(d));
  return static_cast<int32_t>(Devices.size()) - 1;
}

int32_t AddToneGenerator() { return AddDevice(kVendor, kToneGeneratorProduct, 0x0102); }

void ScriptReply(int32_t id, const std::string& commandPrefix, const std::string& reply) {
  std::lock_guard<std::mutex> guard(Lock);
  if (Device* d = Find(id)) d->script.emplace_back(commandPrefix, reply);
}

void SetHangingSends(int32_t id, bool hanging) {
  std::lock_guard<std::mutex> guard(Lock);
  if (Device* d = Find(id)) d->hanging.store(hanging);
}

void Unplug(int32_t id) {
  std::lock_guard<std::mutex> guard(Lock);
  if (Device* d = Find(id)) d->unplugged = true;
}

void PlugIn(int32_t id) {
  std::lock_guard<std::mutex> guard(Lock);
  if (Device* d = Find(id)) {
    // A replugged device comes back closed: the old handle finds nothing and the host must open it
    // again. A hanging setting stays in force.
    d->unplugged = false;
    d->handle = 0;
    d->replies.clear();
  }
}

std::vector<std::string> Commands(int32_t id) {
  std::lock_guard<std::mutex> guard(Lock);
  Device* d = Find(id);
  return d != nullptr ? d->commands : std::vector<std::string>();
}

bool IsOpen(int32_t id) {
  std::lock_guard<std::mutex> guard(Lock);
  Device* d = Find(id);
  return d != nullptr && d->handle != 0;
}

void Install() { HostHid::Install(&kOps); }
void Remove() { HostHid::Install(nullptr); }

}  // namespace SimHid
