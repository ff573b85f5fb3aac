/*
 * Keeps a copy of the active backend's operations, headless until SetActive replaces it.
 */
#include "platform/toolkit/ToolkitBackend.h"

namespace ToolkitBackend {

namespace {

Ops MakeHeadless() {
  Ops o;
  o.name = "headless";
  o.virtualClock = true;
  return o;
}

const Ops kHeadless = MakeHeadless();
// Must stay below kHeadless, whose value it copies.
Ops gActive = kHeadless;

}  // namespace

const Ops& Active() { return gActive; }
void SetActive(const Ops& ops) { gActive = ops; }
const Ops& Headless() { return kHeadless; }

void ModuleInit() {}

}  // namespace ToolkitBackend
