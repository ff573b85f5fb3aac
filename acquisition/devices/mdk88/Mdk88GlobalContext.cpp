// Mdk88GlobalContext is defined in its header.
#include "acquisition/devices/mdk88/Mdk88GlobalContext.h"
