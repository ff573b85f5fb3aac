// HostLibrary: loading a shared library at run time and finding a function
// in it by name (dlopen/dlsym).
#pragma once

#include <string>

namespace HostLibrary {

struct Library;  // opaque

// Loads a library by file name (searched along the system's library path) or
// by path. nullptr when it cannot be loaded; `error` (when given) then holds
// the system's reason.
Library* Load(const char* name, std::string* error = nullptr);

// The address of the function (or data) of that name, or nullptr when the
// library does not have it or `library` is nullptr.
void* Find(Library* library, const char* symbol);

// Releases the library; nullptr does nothing.
void Unload(Library* library);

void ModuleInit();

}  // namespace HostLibrary
