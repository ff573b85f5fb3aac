#include "platform/toolkit/ToolkitSdl.h"
namespace ToolkitSdl {
bool DisplayAvailable() { return false; }
bool Open(int, int, const char*, std::string& e) { e = "not built"; return false; }
const ToolkitBackend::Ops& Ops() { return ToolkitBackend::Headless(); }
void WindowPosition(int& x, int& y) { x = y = 0; }
void ModuleInit() {}
}
