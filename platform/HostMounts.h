// HostMounts: the host's table of mounted file systems.
//
// `Scan` fills `points` with the mount points of the table, in the table's
// order, as 0-terminated texts of at most kPathCapacity - 1 bytes (longer
// ones are cut), and returns how many it found (at most `capacity`), or -1
// with the system's error number in *error when the table cannot be read.
// On Linux the table is /proc/self/mounts; a removable volume appears under
// its volume label (for example "/media/<user>/<label>"), so callers that
// look for a volume label compare the last path component as well.
//
// The call goes through an installed procedure: a simulated rig installs one
// that presents its own volumes.
#pragma once

#include <cstdint>

namespace HostMounts {

inline constexpr int32_t kPathCapacity = 1024;
using MountPoint = char[kPathCapacity];

using ScanProc = int32_t (*)(MountPoint* points, int32_t capacity, int32_t* error);

// Installs a scan procedure; nullptr restores the host's.
void Install(ScanProc scan);

int32_t Scan(MountPoint* points, int32_t capacity, int32_t* error);

}  // namespace HostMounts
