// Lookups: the lookup tables that turn the telegraph voltages of amplifiers
// the program does not control into gains, bandwidths and other settings.
//
// A table file is text, one row per line: an optional first line
// "FACTOR = <number>" sets the factor; every other line holds the input
// value and the value; ';' starts a comment; an empty line or the end of the
// file ends the table. A plain table stores factor x value, an inverse
// (gain) table 1 / (factor x value); its factor is 1e9 unless the file sets
// one. At least 2 and at most 60 rows.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "config/Setup.h"
#include "records/Digitizer.h"

namespace Lookups {

using Digitizer::LookupTable;

// The configuration's scalable parameters (Setup::Settings), which amplifier
// control reads and writes in place: the name of the table that converts
// the reading (Text; empty: linear with Factor and Offset), name and unit
// shown, present and last value, and the source of the value (0..15 an AD
// channel, 16 a fixed value, 17 the amplifier itself, 18 the model-8 gain
// telegraph, 19..26 the current gain of a model-9/10 board). A DA channel
// uses its table when its Kind is 1.
using SettingsParam = Setup::ParamDescriptor;
// The named parameters in the order of the table loader.
enum NamedParam : int32_t {
  kPipettePressure, kSealResistance, kPipetteResistance, kRMSNoise, kTemperature, kRsValue, kGLeak, kRSeries,
  kCSlow, kLockInExtPhase, kUserParam1, kCellPotential = kUserParam1 + 10, kBandwidth, kNamedParams
};
// The configuration's parameter of a named parameter (clamped to the list).
SettingsParam& Named(int32_t n);
// The configuration's current-gain parameter ("IGain"), in A/V.
SettingsParam& IGain();
// Every parameter to factor 1, offset 0, source 16, no table, value 0 (the
// AD channels' 1); the DA channels to factor 1 without a table (a known
// state for a fresh configuration).
void ResetParams();

// Loads the named file (or, when it is missing, the file of that name in the
// default table folder; the name then becomes the bare file name); valid :=
// the result.
bool LoadTable(Strings::Str name, LookupTable& table, bool inverse);
// Reads a table from text held in memory (the same rules as a file).
bool LoadFromText(const char* text, int32_t length, LookupTable& table, bool inverse);
// CommonPath + "LookupTables" + separator + the file name of name.
void DefaultPath(Strings::CStr name, Strings::Str result);
// The built-in tables for the configured amplifier (not in the
// amplifier-only edition; with fill also the names and sources of its
// parameters), then every table the configuration names. A named table
// that does not load (a built-in one whose file is missing among them) is
// invalid, and the Notebook notes "table NOT loaded".
void LoadAllTables(bool fill);
// Lets the user choose a table file (any file), starting at path when it is
// set, else in the default table folder, until a chosen file loads; the
// chosen path is then written into path. FALSE when the user cancels.
bool SelectAndLoadTable(Strings::CStr prompt, Strings::Str path, LookupTable& table, bool inverse);
// valid := FALSE; a non-empty name is loaded and the Notebook notes it.
void LoadTableIfNeeded(Strings::Str name, LookupTable& table, bool inverse);

double NextEntry(double value, const LookupTable& table, bool up);
double CheckBounds(double value, const LookupTable& table);

// The built-in tables: inputs in volts (as a table file gives them), mapped
// values with the table's factor (gain rows inverted).
void FillQ7GainTable(LookupTable& table);
void FillAxon200GainTable(LookupTable& table);
void FillAxon200BandwTable(LookupTable& table);
void FillZu285GainTable(LookupTable& table);

void ModuleInit();

}  // namespace Lookups
