// SetupKeys: the keys of the settings file as tables, one row per key in
// the order of the file. The reader and the writer walk the same rows
// (SetupFile::ProcessKeys), so a key cannot be written in one form and read
// in another; the read rules of a key (clamps and repairs applied after it
// was read) stand in its row.
//
// Loops: a LoopBegin row opens a group of rows that is processed once per
// entry, all keys of one entry before those of the next ("TraceRGB0",
// "DimmedTraceRGB0", "TraceRGB1", ...); LoopEnd closes it. Loops do not nest.
#pragma once

#include <cstdint>

namespace SetupKeys {

enum class Form : uint8_t {
  Int16,      // int16_t
  Int32,      // int32_t
  Int8,       // int8_t (or uint8_t) written -128..127
  UInt8,      // uint8_t written 0..255
  Set16,      // uint16_t written as a signed int16
  Bool,       // bool, "  TRUE" / "  FALSE"
  Real,       // double, 16 significant digits; reading refuses NAN and INF
  AnyReal,    // as Real, NAN and INF read too (a missing value)
  Color,      // Setup::RGB
  Char,       // char
  Text,       // char[size], between double quotes; a longer text is refused
  Name,       // as Text, but a longer text is cut to the field (the program
              // name of the header, only compared with this program's)
  Path,       // char[size], as Text, then the separator rule of older files
  Bytes,      // uint8_t[size], 32 decimals a line
  WDescr,     // Setup::WDescr, top corrected for older files
  FrameWDescr,// Setup::WDescr, top never corrected
  WindowTop,  // int16_t, corrected for older files
  Amplifier,  // uint8_t amplifier choice, stored by name
  ADBoard,    // uint8_t interface kind, stored by name
  Separator,  // char[4]: two characters
  Dac,        // Setup::DacDescriptor
  Param,      // Setup::ParamDescriptor
  Printer,    // Setup::PrinterParamsRecord
  Serial,     // the serial-port keys of SerialDialog::ProcessSettings (no field)
  LoopBegin,
  LoopEnd,
};

// How the entries of a loop are numbered in the keys.
enum class Loop : uint8_t {
  Fixed,      // `size` entries 0..size-1, key number = entry + index base
  Traces,     // the display and colour tables: 0..32 and 33..36 (see below)
  Values,     // the user values: 32 entries, 16 in files of version 931 or below
  FromOne,    // `size` entries, key number = entry + 1 whatever the index base
};

// A read rule: applied after the key was read (never when writing). `base`
// is the record of the table, `entry` the loop entry (0 outside loops).
using Rule = void (*)(void* base, int32_t entry);
// The field of a key: its address in the record for loop entry `entry`.
using At = void* (*)(void* base, int32_t entry);

struct Key {
  const char* name;  // nullptr for LoopBegin / LoopEnd and Serial
  Form form;
  At at;
  int32_t size;      // Text/Path capacity, Bytes length, loop entry count
  Loop loop;         // LoopBegin only
  Rule rule;         // nullptr: none
  uint8_t kinds;     // bit k set: the key is in the file of program kind k (0x0F: every edition)
};

struct Table {
  const Key* keys;
  int32_t count;
};

// The header section (without "ProgramVersion", which is written only)
// and "FileOS", whose absence does not fail the header check.
Table HeaderKeys();
Table FileOSKey();
// The main section of `Setup::Settings`.
Table MainKeys();

// Trace-table loop of a pass: the entry of loop position k, and the number
// of positions, by the version rule (files of version 931 or below hold
// entries 0..16 and 33..36 under the numbers 1..21).
int32_t TraceEntryCount(bool oldFile);
int32_t TraceEntryAt(bool oldFile, int32_t position);

}  // namespace SetupKeys

// Rows of a module's own key table over its record `Record` (a key text
// given in full, and the field it stores).
#define SETUP_KEY(Record, key, field, form)                                                               \
  SetupKeys::Key{key, SetupKeys::Form::form, [](void* b, int32_t) -> void* { return &static_cast<Record*>(b)->field; }, \
                 static_cast<int32_t>(sizeof(Record::field)), SetupKeys::Loop::Fixed, nullptr, 0x0F}
#define SETUP_ENTRY(Record, key, field, form)                                                             \
  SetupKeys::Key{key, SetupKeys::Form::form,                                                             \
                 [](void* b, int32_t e) -> void* { return &static_cast<Record*>(b)->field[e]; },           \
                 static_cast<int32_t>(sizeof(Record::field[0])), SetupKeys::Loop::Fixed, nullptr, 0x0F}
#define SETUP_LOOP(n) SetupKeys::Key{nullptr, SetupKeys::Form::LoopBegin, nullptr, n, SetupKeys::Loop::Fixed, nullptr, 0x0F}
#define SETUP_END SetupKeys::Key{nullptr, SetupKeys::Form::LoopEnd, nullptr, 0, SetupKeys::Loop::Fixed, nullptr, 0x0F}
// A member of the loop entry's record in an array of records.
#define SETUP_MEMBER(Record, key, array, member, form)                                                   \
  SetupKeys::Key{key, SetupKeys::Form::form,                                                             \
                 [](void* b, int32_t e) -> void* { return &static_cast<Record*>(b)->array[e].member; },    \
                 static_cast<int32_t>(sizeof(Record::array[0].member)), SetupKeys::Loop::Fixed, nullptr, 0x0F}
