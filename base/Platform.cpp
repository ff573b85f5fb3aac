/*
 * Keeps one flag, false until ModuleInit sets it and never cleared.
 */
#include "base/Platform.h"

namespace Platform {

namespace {
bool initialized = false;
}

void ModuleInit() { initialized = true; }
bool Initialized() { return initialized; }

}  // namespace Platform
