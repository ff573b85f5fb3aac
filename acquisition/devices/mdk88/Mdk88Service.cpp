/*
 * Creates and tears down the single service; teardown discards the devices while the log is still
 * open, then closes it before deleting the manager that owns it.
 */
#include "acquisition/devices/mdk88/Mdk88Service.h"

#include <new>

Mdk88Service* Mdk88Service::service = nullptr;

Mdk88Service* Mdk88Service::CreateService() {
  if (service != nullptr) return service;
  service = new (std::nothrow) Mdk88Service();
  return service;
}

void Mdk88Service::DestroyService() {
  if (service == nullptr) return;
  service->device_manager_.Discard();
  service->device_manager_.GetGlobalContext()->DisableLogging();
  service->device_manager_.GetGlobalContext()->GetDataLogger()->Close();
  delete service;
  service = nullptr;
}
