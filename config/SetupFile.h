// SetupFile: the settings file (".set"), read and written by one pass.
//
// `Process` walks every key in one fixed order (SetupKeys): in a write pass
// it writes each value as a line, in a read pass it looks each key up and
// stores the value it finds. The file is the header section, the main
// section of `Setup::Settings`, the module sections (each module's own
// ProcessSettings), the GLP block ("GLPParams1".."GLPParams64") and last the
// check-sum line "CRC". Line forms and key lookup are those of TextFile;
// the special forms (window descriptors, amplifier and interface names,
// separator characters, DA and parameter scaling, printer parameters) are
// this module's.
//
// Version and system rules of a read pass: files of version 931 or below
// use index base 1 and the shorter trace and value tables; files written by
// the older system (FileOS 1) get 14 added to non-zero window tops and have
// the separators of their paths converted.
#pragma once

#include <cstdint>

#include "base/IOBase.h"
#include "base/Strings.h"
#include "config/Setup.h"
#include "config/SetupKeys.h"

namespace SetupFile {

inline constexpr int32_t WrittenVersion = 949;
inline constexpr uint8_t NoAmplifier = 10;
inline constexpr uint8_t NoBoard = 4;

// Loads Setup::Settings and the module sections from the open file (path
// `fileName`). reset := TRUE once every setting was set to its defaults.
// A failed header check shows its alert and answers FALSE with the record
// untouched. A read pass that fails after the header (a damaged value, a
// missing "CRC" line, a rejected check sum) shows "Error loading
// Configuration:" with the reason and answers TRUE: the values read so far
// are kept, the rest stay at their defaults. Missing keys are counted in
// the Notebook line "Configuration file successfully loaded, <n> new
// parameter(s) added." (in GLP mode they fail the read with the alert).
bool Read(Strings::CStr fileName, IOBase::ByteFile& file, bool& reset);
// TRUE when the last Read answered TRUE for a file whose read pass failed
// after the header (the file was not read whole).
extern bool LastReadIncomplete;
// Writes the whole file into the open, empty file (read and write access:
// the check sum reads the written lines back). FALSE after the alert
// "Error saving Configuration:" with the reason.
bool Save(IOBase::ByteFile& file);
// Reads only the five remote-control keys of a settings file into
// Setup::Settings; TRUE when all were found, the check sum is accepted and
// BatchCommKind is not 0.
bool ReadBatchPath(Strings::CStr fileName);

// The amplifier choice (0..10) whose stored name equals `name`, ignoring
// case; FALSE with choice 10 when none does.
bool NameToAmplifier(Strings::CStr name, char version, uint8_t& choice);
// An amplifier choice of the older numbering to the present one.
void FixAmplifierKind(uint8_t& choice);

// The pass, in the direction given (TRUE writes).
bool Process(IOBase::ByteFile& file, bool toDisk);
// Header check: TRUE when the file is a text settings file of this program.
bool ReadHeader(Strings::CStr fileName, IOBase::ByteFile& file, Setup::SettingsHeader& header, bool alerts);
bool LoadHeader(IOBase::ByteFile& file, Setup::SettingsHeader& header);
// Check-sum verdict; a rejection sets the pass error "CRC error in
// Configuration file.".
bool VerifyCRC(uint32_t stored, uint32_t computed, bool fileIsLittleEndian);

// Walks a key table over the record at `base` in the current pass (the
// module sections use it for their own keys). TRUE when the pass has no
// error afterwards.
[[nodiscard]] bool ProcessKeys(SetupKeys::Table table, void* base);

// Special forms, for the module sections; failures go to the pass error.
// A real that is a duration, a scale, a gain or a range: NAN and INF are no
// such value. Reading keeps what the field held (its default, in a load),
// writes a Notebook line and goes on with the pass: the keys behind it are
// read.
void ProcessFiniteReal(Strings::CStr key, double& value);
// A text between double quotes: reading refuses one longer than the field
// ("input buffer overflow.") instead of cutting it.
void ProcessText(Strings::CStr key, Strings::Str text);
// As a text, then the separator rule of files of the older system.
void ProcessPath(Strings::CStr key, Strings::Str path);
void ProcessWindowTop(Strings::CStr key, int16_t& top);
void ProcessWDescr(Strings::CStr key, Setup::WDescr& descr, bool frame);
void ProcessAmplifier(Strings::CStr key, uint8_t& choice, char version);
void ProcessADBoard(Strings::CStr key, uint8_t& board);
void ProcessASCIISeparator(Strings::CStr key, Strings::Str separator);
void ProcessDac(Strings::CStr key, Setup::DacDescriptor& dac);
void ProcessParam(Strings::CStr key, Setup::ParamDescriptor& param);
void ProcessPrinterParams(Strings::CStr key, Setup::PrinterParamsRecord& printer);

// A text that is written between double quotes inside a line with more
// values (names, units, scaling texts) cannot hold a double quote: each one
// becomes a single quote.
void MakeQuotable(Strings::Str text);

void ModuleInit();

}  // namespace SetupFile
