// MethodHooks: see MethodHooks.h.
#include "acquisition/sweeps/MethodHooks.h"

namespace MethodHooks {

namespace {

// Keeps one set of three procedure pointers per slot in a table that starts out null; registering
// overwrites the slot's whole set, and each Run procedure walks the table in ascending slot order,
// passing over null entries.
struct Hooks {
  Hook afterSweep, afterSeries, afterBreak;
};
Hooks hooks[Slots] = {};

}  // namespace

void Register(Slot slot, Hook afterSweep, Hook afterSeries, Hook afterBreak) {
  if (slot < 0 || slot >= Slots) return;
  hooks[slot] = Hooks{afterSweep, afterSeries, afterBreak};
}

void RunAfterSweep() {
  for (const Hooks& h : hooks)
    if (h.afterSweep != nullptr) h.afterSweep();
}

void RunAfterSeries() {
  for (const Hooks& h : hooks)
    if (h.afterSeries != nullptr) h.afterSeries();
}

void RunAfterBreak() {
  for (const Hooks& h : hooks)
    if (h.afterBreak != nullptr) h.afterBreak();
}

void ModuleInit() {}

}  // namespace MethodHooks
