// Lookups (stand-in): see Lookups.h.
#include "standins/Lookups.h"

namespace Lookups {

// Clips a value to the span of the table's first column, found by scanning the rows, so they need
// not be sorted.
double CheckBounds(double value, const Digitizer::LookupTable& table) {
  // Last of -1 means one row; -2 or less counts as empty.
  const int32_t rows = table.Last + 2;
  if (rows < 1) return value;
  double low = table.Entries[0][0], high = low;
  for (int32_t i = 1; i < rows && i < 60; ++i) {
    const double x = table.Entries[i][0];
    if (x < low) low = x;
    if (x > high) high = x;
  }
  return value < low ? low : value > high ? high : value;
}

}  // namespace Lookups
