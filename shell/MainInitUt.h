// MainInitUt: the program's module lists. The first list runs before the
// configuration is loaded (the framework and the shared records), the second
// gives every module its defaults and record sizes, and the shutdown list
// ends every module in a fixed order.
//
// Each list is a table of named procedures; a module with nothing to set up
// or end (a module whose record sizes are constants) has no
// procedure and is passed over. Every procedure that
// runs is reported by its name ("Amplifier::InitModules") through
// MacEnv::Trace, so the order can be checked.
#pragma once

#include <cstdint>

namespace MainInitUt {

struct ModuleProc {
  const char* name;
  void (*proc)();
};

// The root window hidden; VrlBase, the serial port, Random, the dialog
// framework and StimBase initialised, in this order.
void InitFirstModules();
// The InitModule procedures of the second list (60 modules).
void InitSecondModules();
// Status quit, the Shutdown procedure of every module of the shutdown list,
// then the dialog framework's own shutdown.
void Shutdown();

// The lists themselves (read-only; for tests).
const ModuleProc* SecondModules(int32_t& count);
const ModuleProc* ShutdownModules(int32_t& count);

void ModuleInit();

}  // namespace MainInitUt
