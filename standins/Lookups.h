// Lookups (stand-in): the lookup-table query of amplifier control that the
// I/O Control window needs. Stand-in until amplifier control exists.
#pragma once

#include "records/Digitizer.h"

namespace Lookups {

// The value clipped to the smallest and largest input value of the table's
// rows; unchanged for an empty table.
double CheckBounds(double value, const Digitizer::LookupTable& table);

}  // namespace Lookups
