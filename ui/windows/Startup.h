// Startup: the program body, from the environment's start-up to its end.
//
// In order: the module initialisers (MacEnv, then Shell), MacEnv::Initialize,
// Shell::Run with the edition's start procedure (read only now, after
// Program::Define has set it), and MacEnv::Shutdown. Runs once.
#pragma once

namespace Startup {

void ModuleInit();

}  // namespace Startup
