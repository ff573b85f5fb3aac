// GraphBase: see GraphBase.h.
#include "ui/windows/GraphBase.h"

#include "base/KdrlTypes.h"

namespace GraphBase {

Buffer::NamedBuffer WorkspaceHandle() {
  // The buffer module must be initialised before the lookup, whoever calls first.
  ModuleInit();
  Buffer::NamedBuffer heap = Buffer::Lookup(HeapName);
  // A name held by another kind of buffer ends in nil here instead of reaching Create with a taken
  // name.
  if (heap) return Buffer::GetOrganization(heap) == Buffer::OrgHeap ? heap : nullptr;
  return Buffer::Create(HeapName, Buffer::OrgHeap);
}

void GetPortRect(ToolkitWindows::WindowRef window, ToolkitTypes::Rect& rect) {
  rect = ToolkitTypes::Rect{};
  if (window) rect = ToolkitWindows::GetWindowPortBounds(window);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  KdrlTypes::ModuleInit();
}

}  // namespace GraphBase
