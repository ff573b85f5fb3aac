/*
 * Forwards HID calls to the table in an atomic pointer, by default the host's. With hidapi, that
 * table maps positive handle numbers to open devices: opening adds an entry, reading and writing
 * look it up, and closing removes it. Without hidapi, opening finds no device.
 */
#include "platform/hid/HostHid.h"

#include <errno.h>

#include <atomic>
#include <map>
#include <mutex>

#if TORVANE_HAVE_HIDAPI
#include <hidapi/hidapi.h>
#endif

namespace HostHid {

namespace {

#if TORVANE_HAVE_HIDAPI
// Guards Devices and NextHandle. Find releases it before the device is used, so a blocked write
// does not hold up other handles.
std::mutex Lock;
std::map<int32_t, hid_device*> Devices;
// Counts upwards and is not set back on close, so an old handle does not reach a device opened
// later.
int32_t NextHandle = 1;

int32_t RealOpen(int32_t vendor, int32_t product, int32_t n, int32_t* handle, int32_t* version) {
  std::lock_guard<std::mutex> guard(Lock);
  if (hid_init() != 0) return EIO;
  hid_device_info* list = hid_enumerate(static_cast<unsigned short>(vendor), static_cast<unsigned short>(product));
  int32_t index = 0;
  int32_t result = ENOENT;
  for (hid_device_info* d = list; d != nullptr; d = d->next) {
    // With n = 2, the first match is passed over at index 1 and the second is opened; an n below 1
    // or beyond the list leaves ENOENT.
    if (++index != n) continue;
    hid_device* device = hid_open_path(d->path);
    if (device == nullptr) {
      result = EACCES;
      break;
    }
    // Lets hid_read return 0 at once when no report is waiting, which RealRead depends on.
    hid_set_nonblocking(device, 1);
    *handle = NextHandle++;
    *version = d->release_number;
    Devices[*handle] = device;
    result = 0;
    break;
  }
  // The path and release number used above live in this list, so it is freed only after the loop.
  hid_free_enumeration(list);
  return result;
}

hid_device* Find(int32_t handle) {
  std::lock_guard<std::mutex> guard(Lock);
  const auto it = Devices.find(handle);
  return it == Devices.end() ? nullptr : it->second;
}

int32_t RealWrite(int32_t handle, const uint8_t* report) {
  hid_device* device = Find(handle);
  if (device == nullptr) return kGone;
  unsigned char buffer[kReportSize + 1] = {0};  // report number 0, then the report
  for (int32_t i = 0; i < kReportSize; ++i) buffer[i + 1] = report[i];
  const int written = hid_write(device, buffer, sizeof buffer);
  // Accepts a count of 64 as well as the full 65 with the report number.
  if (written >= kReportSize) return kOk;
  return written < 0 ? kGone : kFailed;
}

int32_t RealRead(int32_t handle, uint8_t* report) {
  hid_device* device = Find(handle);
  if (device == nullptr) return -1;
  const int n = hid_read(device, report, kReportSize);
  if (n < 0) return -1;
  // Pads a short report with zeros: after 10 bytes, 10 to 63 are cleared. With n = 0 the caller's
  // buffer is left as it was.
  for (int32_t i = n; i < kReportSize && n > 0; ++i) report[i] = 0;
  return n > 0 ? kReportSize : 0;
}

void RealAbortWrites(int32_t) {}

void RealClose(int32_t handle) {
  std::lock_guard<std::mutex> guard(Lock);
  const auto it = Devices.find(handle);
  if (it == Devices.end()) return;
  hid_close(it->second);
  Devices.erase(it);
}
#else
// Built without hidapi: no HID device is ever found.
int32_t RealOpen(int32_t, int32_t, int32_t, int32_t*, int32_t*) { return ENOENT; }
int32_t RealWrite(int32_t, const uint8_t*) { return kGone; }
int32_t RealRead(int32_t, uint8_t*) { return -1; }
void RealAbortWrites(int32_t) {}
void RealClose(int32_t) {}
#endif

const Ops kHost = {&RealOpen, &RealWrite, &RealRead, &RealAbortWrites, &RealClose};
std::atomic<const Ops*> Current{&kHost};

}  // namespace

void Install(const Ops* ops) { Current.store(ops != nullptr ? ops : &kHost); }

int32_t Open(int32_t vendor, int32_t product, int32_t n, int32_t* handle, int32_t* version) {
  *handle = 0;
  *version = 0;
  return Current.load()->open(vendor, product, n, handle, version);
}
int32_t Write(int32_t handle, const uint8_t* report) { return Current.load()->write(handle, report); }
int32_t Read(int32_t handle, uint8_t* report) { return Current.load()->read(handle, report); }
void AbortWrites(int32_t handle) { Current.load()->abortWrites(handle); }
void Close(int32_t handle) { Current.load()->close(handle); }

}  // namespace HostHid
