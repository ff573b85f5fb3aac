// Digitizer: see Digitizer.h.
#include "records/Digitizer.h"

#include <bit>

#include "records/Vivero.h"
#include "config/Setup.h"

namespace Digitizer {

// The pattern is a finite number close to the most negative double, not a NaN, so an ordinary
// comparison with == recognises it.
const double NoValue = std::bit_cast<double>(uint64_t{0xFFEFFFFFFFFFFFF6ULL});
DigitizerRecord IO{};

void ResetChannel(DigitizerChannel& channel) {
  channel.Volts = 0.0;
  channel.LastValue = NoValue;
  channel.HoldValue = 0.0;
  channel.HoldMode = 3;
}

void ResetTable(LookupTable& table) {
  table.Factor = 1.0;
  table.Last = -1;
  table.Valid = false;
}

// IO starts zeroed as a global; this sets only the fields whose empty state is not zero. Later
// calls return early and so keep what the configuration has filled in.
void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Vivero::ModuleInit();
  Setup::ModuleInit();
  for (auto& c : IO.Dac) ResetChannel(c);
  for (auto& c : IO.Adc) ResetChannel(c);
  for (auto& t : IO.DacTables) ResetTable(t);
  for (auto& t : IO.AdcTables) ResetTable(t);
  ResetTable(IO.IGainTable);
  IO.LastDigitalIn = -1;
  IO.LastDigitalOut = -1;
}

}  // namespace Digitizer
