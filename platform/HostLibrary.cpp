/*
 * Wraps dlopen in a heap-allocated Library that owns one handle from Load until Unload closes it,
 * after which neither the Library nor addresses found through it may be used.
 */
#include "platform/HostLibrary.h"

#include <dlfcn.h>

namespace HostLibrary {

struct Library {
  void* handle;
};

Library* Load(const char* name, std::string* error) {
  if (name == nullptr || name[0] == 0) {
    if (error != nullptr) *error = "no library name";
    return nullptr;
  }
  // RTLD_NOW makes unresolved functions fail here instead of at their first call.
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) {
      const char* reason = dlerror();
      *error = reason != nullptr ? reason : "cannot be loaded";
    }
    return nullptr;
  }
  return new Library{handle};
}

void* Find(Library* library, const char* symbol) {
  if (library == nullptr || symbol == nullptr) return nullptr;
  return dlsym(library->handle, symbol);
}

void Unload(Library* library) {
  if (library == nullptr) return;
  dlclose(library->handle);
  delete library;
}

void ModuleInit() {}

}  // namespace HostLibrary
