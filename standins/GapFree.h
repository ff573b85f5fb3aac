// GapFree: forwarding header for callers that still include it from here;
// the module lives in acquisition/sweeps.
#pragma once

#include "acquisition/sweeps/GapFree.h"
