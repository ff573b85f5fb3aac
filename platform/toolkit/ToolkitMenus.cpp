#include "platform/toolkit/ToolkitMenus.h"
namespace ToolkitMenus {
void CompositeMenus(cairo_surface_t*) {}
void DisposeAll() {}
void ModuleInit() {}
}
