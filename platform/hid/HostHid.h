// HostHid: USB HID devices that talk in 64-byte reports, found by vendor and
// product identifier. On Linux the real calls use hidapi's hidraw backend.
//
// Contract (plain types, integer results):
//  - Open: opens the n-th matching device (n counted from 1) and gives its
//    handle (positive) and version number (the device's release number);
//    0 success, ENOENT when there is no n-th device, another errno value
//    when it cannot be opened.
//  - Write: sends one 64-byte output report and returns when it was sent:
//    kOk, kGone (the device is no longer connected) or kFailed.
//  - Read: takes one waiting 64-byte input report without waiting: the
//    number of bytes (64), 0 when none is waiting, -1 when the device is
//    gone.
//  - AbortWrites: makes a Write that is blocked on the handle return
//    (kFailed) as soon as it can; the host's USB stack ends a blocked report
//    by its own time-out, so the real call has nothing to do.
//  - Close: closes the handle; unknown handles are ignored. No Write may be
//    running on the handle.
// The calls go through an installed table; a simulated rig installs its own
// devices. Write may block (a device that never completes a report); the
// other calls return at once.
#pragma once

#include <cstdint>

namespace HostHid {

inline constexpr int32_t kReportSize = 64;
enum : int32_t { kOk = 0, kGone = 1, kFailed = 2 };

struct Ops {
  int32_t (*open)(int32_t vendor, int32_t product, int32_t n, int32_t* handle, int32_t* version);
  int32_t (*write)(int32_t handle, const uint8_t* report);
  int32_t (*read)(int32_t handle, uint8_t* report);
  void (*abortWrites)(int32_t handle);
  void (*close)(int32_t handle);
};

// Installs a table; nullptr restores the host's.
void Install(const Ops* ops);

int32_t Open(int32_t vendor, int32_t product, int32_t n, int32_t* handle, int32_t* version);
int32_t Write(int32_t handle, const uint8_t* report);
int32_t Read(int32_t handle, uint8_t* report);
void AbortWrites(int32_t handle);
void Close(int32_t handle);

}  // namespace HostHid
