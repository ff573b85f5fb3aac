/*
 * Gives access to a unit's register file by address, turning host results into Mdk88 status codes.
 * Open locks the file and turns its cache off before reporting success; reads and writes then use
 * the descriptor it keeps, where 0 means closed.
 */
#include "acquisition/devices/mdk88/Mdk88File.h"

#include <cstring>

#include "acquisition/devices/mdk88/Mdk88Status.h"
#include "platform/HostUnitFile.h"

int32_t Mdk88File::Open(const char* name) {
  MDK88_REQUIRE(name != nullptr && name[0] != 0);
  Close();
  // A name longer than the file keeps would be cut to the name of another
  // file, taken then for the unit's: refused.
  if (std::strlen(name) >= sizeof name_) {
    // An empty name matches no path in IsFileName, which requires a non-empty one.
    name_[0] = 0;
    return Mdk88Status::kCannotOpenDevice;
  }
  std::strncpy(name_, name, sizeof name_ - 1);
  name_[sizeof name_ - 1] = 0;
  int32_t handle = 0;
  if (HostUnitFile::Open(name_, &handle) != 0 || handle <= 0) return Mdk88Status::kCannotOpenDevice;
  descriptor_ = handle;
  // Any failure to lock is reported as the device being in use.
  if (HostUnitFile::LockExclusive(descriptor_) != 0) {
    Close();
    return Mdk88Status::kDeviceInUse;
  }
  if (HostUnitFile::DisableCache(descriptor_) != 0) {
    Close();
    return Mdk88Status::kCannotOpenDevice;
  }
  return Mdk88Status::kOk;
}

void Mdk88File::Close() {
  if (descriptor_ > 0) HostUnitFile::Close(descriptor_);
  // Resetting to 0 makes a repeated Close do nothing. The name is kept.
  descriptor_ = 0;
}

int32_t Mdk88File::Read(int64_t address, int32_t size, void* data) {
  MDK88_REQUIRE(address >= 0);
  MDK88_REQUIRE(size > 0);
  MDK88_REQUIRE(data != nullptr);
  int32_t error = 0;
  const int64_t n = HostUnitFile::ReadAt(descriptor_, address, data, size, &error);
  if (n < 0) return Mdk88Status::kFileIO;
  // A short count is told apart from an I/O error, but data may then be partly filled.
  if (n < size) return Mdk88Status::kReadIncomplete;
  return Mdk88Status::kOk;
}

int32_t Mdk88File::Write(int64_t address, int32_t size, const void* data) {
  MDK88_REQUIRE(address >= 0);
  MDK88_REQUIRE(size > 0);
  MDK88_REQUIRE(data != nullptr);
  int32_t error = 0;
  const int64_t n = HostUnitFile::WriteAt(descriptor_, address, data, size, &error);
  if (n < 0) return Mdk88Status::kFileIO;
  if (n < size) return Mdk88Status::kWriteIncomplete;
  // Success is reported only after the sync; a short write returns before it.
  if (HostUnitFile::Sync(descriptor_) != 0) return Mdk88Status::kFileIO;
  return Mdk88Status::kOk;
}

bool Mdk88File::IsFileName(const char* path) const {
  MDK88_REQUIRE(path != nullptr && path[0] != 0);
  return std::strcmp(path, name_) == 0;
}
