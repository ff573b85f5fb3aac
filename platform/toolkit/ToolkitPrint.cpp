#include "platform/toolkit/ToolkitPrint.h"
namespace ToolkitPrint {
void ModuleInit() {}
}
