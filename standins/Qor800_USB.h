// Qor800_USB (stand-in): the echo switch of the model 800's USB link.
// Stand-in until the model-800 driver exists: the switch is only kept.
#pragma once

namespace Qor800_USB {

// TRUE: every command sent and every reply received is echoed to the
// Notebook.
extern bool Echo;
void SetDebug(bool on);

}  // namespace Qor800_USB
