// Digitizer: the description of the analog channels of the acquisition
// interface (`Digitizer::IO`), read and written directly by every user.
// The configuration fills names, units, factors and offsets from its
// settings and resets the rest with ResetChannel / ResetTable.
#pragma once

#include <cstdint>

namespace Digitizer {

// A value lookup table: up to 60 rows of (input, mapped value).
struct LookupTable {
  double Factor;          // scale of the mapped values
  double Entries[60][2];  // the rows in file order
  int32_t Last;           // number of rows minus 2; -1 when empty
  bool Valid;             // loaded or filled successfully
};

struct DigitizerChannel {
  char Name[32];
  char Unit[8];
  double Factor;
  double Offset;
  double Volts;      // for an output: the voltage last set as holding
  double LastValue;  // last value shown; NoValue until a value was shown
  double HoldValue;  // for an output: the holding value in the channel's unit
  uint8_t HoldMode;  // for an output: the recording mode of HoldValue
};

struct DigitizerRecord {
  DigitizerChannel Dac[8];
  DigitizerChannel Adc[16];
  LookupTable DacTables[8];
  LookupTable AdcTables[16];
  LookupTable IGainTable;
  int16_t LastDigitalIn;   // -1 forces a refresh of the I/O Control window
  int16_t LastDigitalOut;
};

// The "nothing shown yet" marker of LastValue: bits FFEFFFFFFFFFFFF6.
extern const double NoValue;

extern DigitizerRecord IO;

// Volts, HoldValue 0, LastValue NoValue, HoldMode 3; name, unit, factor and
// offset are left to the configuration.
void ResetChannel(DigitizerChannel& channel);
// Factor 1.0, Last -1, not valid.
void ResetTable(LookupTable& table);

void ModuleInit();

}  // namespace Digitizer
