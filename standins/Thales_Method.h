// Thales_Method (stand-in): the electrochemical workstation link's periodic
// task. Stand-in until electrochemistry exists: no link, nothing to do.
#pragma once

namespace Thales_Method {

void PeriodicTask();
void ModuleInit();

}  // namespace Thales_Method
