// ScrollBars (stand-in): scroll bars' start-up.
//
// Stand-in until the window layer's ScrollBars module exists: nothing to set up.
#pragma once

namespace ScrollBars {

void InitModule();

void ModuleInit();

}  // namespace ScrollBars
