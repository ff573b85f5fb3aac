// Qor800Ampl (stand-in part): the model-800 driver's periodic supervision.
// The rest of the driver is real (amplifier/others/Qor800Ampl); its
// periodic task stays a stand-in until the supervision exists: it records
// its call in StandinCalls.
#pragma once

#include "amplifier/others/Qor800Ampl.h"
