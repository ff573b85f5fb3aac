// Platform: an empty module kept for the start-up order; it only has an
// initialiser. (The host services live in platform/Host*.h.)
#pragma once

namespace Platform {

// Marks the module initialised; nothing else.
void ModuleInit();
bool Initialized();

}  // namespace Platform
