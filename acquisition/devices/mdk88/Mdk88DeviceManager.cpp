/*
 * Turns the mounted volumes into a list of devices and keeps one session slot beside each. A scan
 * discards the previous result, opens a unit on each matching volume, joins it to a device in the
 * pending list or appends a new one, and finally moves that list into arrays. The device and
 * session arrays run parallel, so one index picks both. A new scan deletes open sessions along
 * with their devices, so pointers and indexes obtained earlier do not outlast it.
 */
#include "acquisition/devices/mdk88/Mdk88DeviceManager.h"

#include <cstring>
#include <new>

#include "acquisition/devices/mdk88/Mdk88Device.h"
#include "acquisition/devices/mdk88/Mdk88DeviceSession.h"
#include "acquisition/devices/mdk88/Mdk88Status.h"
#include "acquisition/devices/mdk88/Mdk88Unit.h"
#include "platform/HostMounts.h"

namespace {
constexpr const char* kVolumePrefix = "/Volumes/KDRL Mdk88";  // 19 characters
constexpr const char* kVolumeLabel = "KDRL Mdk88";
constexpr const char* kUnitFile = "/DAQM/KDRL/DATA";
constexpr int32_t kMaximumMounts = 512;
}  // namespace

// Both tests compare prefixes only: "/Volumes/KDRL Mdk88 1" passes the first, "/media/KDRL Mdk88"
// the second.
bool Mdk88DeviceManager::IsUnitVolume(const char* mountPoint) {
  if (std::strncmp(mountPoint, kVolumePrefix, std::strlen(kVolumePrefix)) == 0) return true;
  const char* slash = std::strrchr(mountPoint, '/');
  const char* last = slash != nullptr ? slash + 1 : mountPoint;
  return std::strncmp(last, kVolumeLabel, std::strlen(kVolumeLabel)) == 0;
}

void Mdk88DeviceManager::ScanForDevices() {
  Discard();
  HostMounts::MountPoint* points = new HostMounts::MountPoint[kMaximumMounts];
  int32_t error = 0;
  // With a count of 1 or less the loop has nothing to visit and Build makes an empty list.
  const int32_t count = HostMounts::Scan(points, kMaximumMounts, &error);
  // The first entry (the root file system) is not examined.
  for (int32_t i = count - 1; i >= 1; --i) {
    // The result is dropped, so a volume whose unit does not open is left out and the scan goes
    // on.
    if (IsUnitVolume(points[i])) ScanDriver(points[i]);
  }
  delete[] points;
  Build();
}

int32_t Mdk88DeviceManager::ScanDriver(const char* mountPoint) {
  MDK88_REQUIRE(mountPoint != nullptr && mountPoint[0] != 0);
  char path[256];
  // The unit file keeps at most 255 characters of its path: a longer path
  // would open a different file.
  if (std::strlen(mountPoint) + std::strlen(kUnitFile) > sizeof path - 1) return Mdk88Status::kOk;
  // The suffix has 15 characters, so a mount point of 240 still fits: 240 + 15 + the ending zero =
  // 256.
  std::strcpy(path, mountPoint);
  std::strcat(path, kUnitFile);
  Mdk88Unit* unit = new Mdk88Unit(&global_context_);
  const int32_t result = unit->Open(path);
  if (result != Mdk88Status::kOk) {
    delete unit;
    return result;
  }
  AssociateUnit(unit);
  return Mdk88Status::kOk;
}

void Mdk88DeviceManager::AssociateUnit(Mdk88Unit* unit) {
  MDK88_REQUIRE(unit != nullptr);
  const Mdk88UnitStatus* status = unit->GetUnitStatus();
  // The index counts from 0: with a unit count of 2, indexes 0 and 1 can be grouped and 2 cannot.
  const bool groupable = status->device_serial_number[0] != 0 && status->unit_count >= 1 &&
                         status->unit_index >= 0 && status->unit_index < status->unit_count;
  Mdk88Device* tail = nullptr;
  if (groupable) {
    for (Mdk88Device* d = pending_; d != nullptr; d = d->GetNext()) {
      // The first device that accepts the unit ends the search. If each refuses, tail is left on
      // the last one, where the new device is appended.
      if (d->AddUnit(unit)) return;
      tail = d;
    }
  } else {
    for (Mdk88Device* d = pending_; d != nullptr; d = d->GetNext()) tail = d;
  }
  Mdk88Device* device;
  if (groupable) {
    char serial[32];
    unit->GetDeviceSerialNumber(serial, sizeof serial);
    device = new Mdk88Device(serial, status->unit_count, &global_context_);
    (void)device->AddUnit(unit);  // a new device made from this unit's serial number takes it: it cannot be refused
  } else {
    // The identity did not decode (an erased EEPROM, a wrong signature): the
    // unit is listed on its own, with status 3, so it can be found and
    // repaired, and it is never joined with another unit.
    const char* serial = status->device_serial_number[0] != 0 ? status->device_serial_number
                         : status->unit_serial_number[0] != 0 ? status->unit_serial_number
                                                              : "Unidentified unit";
    device = new Mdk88Device(serial, 1, &global_context_);
    device->AddUnidentifiedUnit(unit);
  }
  if (tail == nullptr) {
    pending_ = device;
  } else {
    tail->SetNext(device);
  }
}

void Mdk88DeviceManager::Build() {
  int32_t count = 0;
  for (Mdk88Device* d = pending_; d != nullptr; d = d->GetNext()) ++count;
  devices_ = new Mdk88Device*[static_cast<size_t>(count)];
  // The trailing () sets each slot to null, which SessionOpen reads as free.
  sessions_ = new Mdk88DeviceSession*[static_cast<size_t>(count)]();
  int32_t i = 0;
  for (Mdk88Device* d = pending_; d != nullptr;) {
    Mdk88Device* next = d->GetNext();
    // The link is cut only after the next device has been read from it; from here the array alone
    // gives the order.
    d->SetNext(nullptr);
    devices_[i++] = d;
    d = next;
  }
  device_count_ = count;
  pending_ = nullptr;
}

void Mdk88DeviceManager::Discard() {
  // Sessions go before devices because each holds a pointer to its device. The count is reset only
  // after both loops have used it.
  for (int32_t i = 0; i < device_count_; ++i) delete sessions_[i];
  delete[] sessions_;
  sessions_ = nullptr;
  for (int32_t i = 0; i < device_count_; ++i) delete devices_[i];
  delete[] devices_;
  devices_ = nullptr;
  device_count_ = 0;
  // Devices still pending are in no array yet, so they are freed through their links.
  while (pending_ != nullptr) {
    Mdk88Device* next = pending_->GetNext();
    delete pending_;
    pending_ = next;
  }
}

int32_t Mdk88DeviceManager::SessionOpen(int32_t deviceIndex) {
  MDK88_REQUIRE(deviceIndex >= 0 && deviceIndex < device_count_);
  MDK88_REQUIRE(devices_[deviceIndex] != nullptr);
  if (sessions_[deviceIndex] != nullptr) return Mdk88Status::kDeviceInUse;
  // This only fills the slot; buffers come with Mdk88DeviceSession::Open. If memory is short the
  // slot stays null and can be tried again.
  sessions_[deviceIndex] = new (std::nothrow) Mdk88DeviceSession(devices_[deviceIndex]);
  return sessions_[deviceIndex] != nullptr ? Mdk88Status::kOk : Mdk88Status::kOutOfMemory;
}

void Mdk88DeviceManager::SessionClose(int32_t deviceIndex) {
  MDK88_REQUIRE(deviceIndex >= 0 && deviceIndex < device_count_);
  delete sessions_[deviceIndex];
  sessions_[deviceIndex] = nullptr;
}
