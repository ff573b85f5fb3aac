#include "platform/toolkit/ToolkitControls.h"
namespace ToolkitControls {
void DisposeWindowControls(ToolkitWindows::WindowRef) {}
void ModuleInit() {}
}
