#include "platform/toolkit/ToolkitDialogs.h"
namespace ToolkitDialogs {
void DisposeAll() {}
void ModuleInit() {}
}
