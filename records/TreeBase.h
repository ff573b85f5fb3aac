// TreeBase: a module without procedures of its own; its initialiser fixes the
// initialisation order of the buffer, file and tree modules.
#pragma once

namespace TreeBase {

void ModuleInit();

}  // namespace TreeBase
