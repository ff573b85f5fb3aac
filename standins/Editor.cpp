// Stand-in; see Editor.h.
#include "standins/Editor.h"

#include "base/Shell.h"

namespace Editor {

void Initialize() {}

void EditShell() {
  if (Shell::StartupProc != nullptr) static_cast<void>(Shell::StartupProc());
}

void ModuleInit() {}

}  // namespace Editor
