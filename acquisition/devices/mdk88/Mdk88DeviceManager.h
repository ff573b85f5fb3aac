// Mdk88DeviceManager: finds the acquisition units on the mounted unit
// volumes, groups them into devices by device serial number, and keeps the
// device list with one session slot per device. A session identifier is the
// device index of its device.
//
// A unit volume is a mount point that begins with "/Volumes/KDRL Mdk88" (19
// characters compared) or, where the host mounts volumes under their label
// elsewhere, whose last path component begins with "KDRL Mdk88". The unit's
// register file is the mount point followed by "/DAQM/KDRL/DATA".
#pragma once

#include <cstdint>

#include "acquisition/devices/mdk88/Mdk88GlobalContext.h"

class Mdk88Device;
class Mdk88DeviceSession;
class Mdk88Unit;

class Mdk88DeviceManager {
 public:
  Mdk88DeviceManager() = default;
  ~Mdk88DeviceManager() { Discard(); }
  Mdk88DeviceManager(const Mdk88DeviceManager&) = delete;
  Mdk88DeviceManager& operator=(const Mdk88DeviceManager&) = delete;

  void ScanForDevices();
  int32_t ScanDriver(const char* mountPoint);
  void AssociateUnit(Mdk88Unit* unit);
  void Build();
  void Discard();

  int32_t SessionOpen(int32_t deviceIndex);  // 0, 6 taken, 34 no memory
  void SessionClose(int32_t deviceIndex);

  int32_t GetDeviceCount() const { return device_count_; }
  Mdk88Device* GetDevice(int32_t index) const { return devices_[index]; }
  Mdk88DeviceSession* GetSession(int32_t index) const { return sessions_[index]; }
  Mdk88GlobalContext* GetGlobalContext() { return &global_context_; }

  static bool IsUnitVolume(const char* mountPoint);

 private:
  int32_t device_count_ = 0;
  Mdk88Device** devices_ = nullptr;
  Mdk88DeviceSession** sessions_ = nullptr;
  Mdk88Device* pending_ = nullptr;
  Mdk88GlobalContext global_context_;
};
