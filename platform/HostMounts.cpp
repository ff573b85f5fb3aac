/*
 * Copies mount directories from the kernel's table into a caller's array, through an atomically
 * swappable procedure that is the real reader unless Install replaced it.
 */
#include "platform/HostMounts.h"

#include <errno.h>
#include <mntent.h>
#include <stdio.h>

#include <atomic>
#include <cstring>

namespace HostMounts {

namespace {

int32_t RealScan(MountPoint* points, int32_t capacity, int32_t* error) {
  *error = 0;
  FILE* table = setmntent("/proc/self/mounts", "r");
  if (table == nullptr) {
    *error = errno;
    return -1;
  }
  int32_t count = 0;
  struct mntent entry;
  char buffer[4096];
  // Capacity is tested first, so a full array ends the loop before another entry is read.
  while (count < capacity && getmntent_r(table, &entry, buffer, sizeof buffer) != nullptr) {
    // strncpy leaves no terminator when the path fills the limit, hence the explicit zero.
    std::strncpy(points[count], entry.mnt_dir, kPathCapacity - 1);
    points[count][kPathCapacity - 1] = 0;
    ++count;
  }
  endmntent(table);
  return count;
}

std::atomic<ScanProc> Current{&RealScan};

}  // namespace

void Install(ScanProc scan) { Current.store(scan != nullptr ? scan : &RealScan); }

int32_t Scan(MountPoint* points, int32_t capacity, int32_t* error) {
  *error = 0;
  if (points == nullptr || capacity <= 0) return 0;
  return Current.load()(points, capacity, error);
}

}  // namespace HostMounts
