// HostUnitFile: the file calls behind an acquisition unit's register file:
// open for reading and writing, an exclusive non-blocking whole-file lock,
// the data cache and read-ahead switched off for the descriptor, positioned
// reads and writes, and synchronisation to the device.
//
// Results: 0 success, otherwise the system's error number (errno). Reads and
// writes return the number of bytes moved, or -1 with the error number in
// *error. A handle is a positive integer; 0 is never a valid handle.
//
// The calls go through an installed table. By default it is the host's
// (POSIX open, flock, O_DIRECT with an aligned bounce buffer, posix_fadvise,
// pread, pwrite, fdatasync); a simulated rig installs its own table so the
// driver runs against simulated units. Every call may be made from any
// thread; the real table keeps no state beyond the descriptors.
#pragma once

#include <cstdint>

namespace HostUnitFile {

struct Ops {
  int32_t (*open)(const char* path, int32_t* handle);  // O_RDWR, no creation
  int32_t (*lockExclusive)(int32_t handle);             // refused: EWOULDBLOCK
  int32_t (*disableCache)(int32_t handle);              // no data cache, no read-ahead
  int64_t (*readAt)(int32_t handle, int64_t position, void* data, int64_t size, int32_t* error);
  int64_t (*writeAt)(int32_t handle, int64_t position, const void* data, int64_t size, int32_t* error);
  int32_t (*sync)(int32_t handle);
  void (*close)(int32_t handle);
};

// Installs a table; nullptr restores the host's.
void Install(const Ops* ops);
// The host's own table (a stand-in may pass paths it does not know on to it).
const Ops* HostOps();

int32_t Open(const char* path, int32_t* handle);
int32_t LockExclusive(int32_t handle);
int32_t DisableCache(int32_t handle);
int64_t ReadAt(int32_t handle, int64_t position, void* data, int64_t size, int32_t* error);
int64_t WriteAt(int32_t handle, int64_t position, const void* data, int64_t size, int32_t* error);
int32_t Sync(int32_t handle);
void Close(int32_t handle);

}  // namespace HostUnitFile
