// UserQueue: the after-procedure stack.
//
// Modules leave work here that must run when the program ends. The stack has
// 50 slots; an installed procedure occupies at most one. At shutdown the
// slots run from the highest to the lowest, so without removals the last
// procedure installed runs first. Main thread only; no lock.
#pragma once

#include <cstdint>

namespace UserQueue {

using AfterProc = void (*)();

constexpr int32_t kAfterProcSlots = 50;

// The slots (index 0..49); nullptr is an empty slot.
extern AfterProc AfterProcsStack[kAfterProcSlots];

// Adds the procedure: TRUE when it is on the stack afterwards (already there:
// unchanged); FALSE only when it is not on the stack and every slot is taken.
// It takes the lowest-numbered empty slot. nullptr is refused (FALSE).
[[nodiscard]] bool InstallAfterProc(AfterProc proc);

// Clears every slot that holds the procedure; TRUE when one did.
bool RemoveAfterProc(AfterProc proc);

// Runs the stack once: for the slots from 49 down to 0, a slot that holds a
// procedure is called and only then cleared. A procedure installed while the
// stack runs takes the lowest empty slot and runs in this pass only when that
// slot lies below the one being run.
void ExecuteAfterStack();

// Empties all slots.
void InitModule();
void ModuleInit();

}  // namespace UserQueue
