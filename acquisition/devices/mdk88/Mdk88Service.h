// Mdk88Service: the one process-wide driver service: the device manager with
// its devices, sessions and shared logging context. Created by the first
// driver open, destroyed by a driver close. Lock and Release bracket every
// server-interface operation on a device, unit or session; they take no lock
// (the function interface keeps the two threads of a session apart).
#pragma once

#include "acquisition/devices/mdk88/Mdk88DeviceManager.h"

class Mdk88Service {
 public:
  // Creates the service if none exists (non-throwing); nullptr when memory
  // is short. An existing service is returned unchanged.
  static Mdk88Service* CreateService();
  static Mdk88Service* GetService() { return service; }
  static void DestroyService();

  Mdk88DeviceManager* GetDeviceManager() { return &device_manager_; }
  void Lock() {}
  void Release() {}

 private:
  Mdk88Service() = default;
  Mdk88DeviceManager device_manager_;
  static Mdk88Service* service;
};

// Mdk88Driver: the driver handle; it only shows that the service exists.
class Mdk88Driver {};
