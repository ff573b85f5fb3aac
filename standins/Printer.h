// Printer (stand-in): printing defaults.
//
// Stand-in until the window layer's Printer module exists: there is no printing yet.
#pragma once

namespace Printer {

void Initialize();

void ModuleInit();

}  // namespace Printer
