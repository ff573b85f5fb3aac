// MatFile: the writer of level-5 MAT files: the 128-byte file header, real
// two-dimensional double matrices (miMATRIX elements with array flags,
// dimensions, name and real part) and one exported trace as a matrix.
//
// All numbers are in the machine's byte order; the header's endian
// indicator tells a reader which one it is. Output goes through the
// program's scratch vector (StimBase::State.ScratchVector), written to the
// export file (ExpBase::IOHandle) when the next value would not fit, at the
// end of each matrix and before each further page. After the first failed
// write Error stays set and nothing more is written until the next Open.
//
// A matrix declared R x C always gets exactly R x C values: a caller that
// appends fewer has the rest filled with NaN when the matrix ends (the next
// tags, WriteScratch or Close); values beyond the declared count are
// dropped. Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "records/Vivero.h"

namespace MatFile {

// Set when writing the buffer failed.
extern bool Error;

// Starts the file that replaces the named one (ExpBase::OpenOutput) and
// writes the header; FALSE when it cannot be made.
bool Open(Strings::CStr fileName);
// Appends the tags of a rows x columns double matrix up to its miDOUBLE tag.
void AppendLongrealArrayTags(int32_t rows, int32_t columns, Strings::CStr name);
void AppendLongReal(double value);
// Ends the current matrix and writes the filled buffer; FALSE when a write
// failed (now or before).
[[nodiscard]] bool WriteScratch();
// Appends one trace as a matrix (time or X, samples, stimulus with
// "ExportStimulus") over all pages in full-sweeps mode; TRUE when no write
// failed.
[[nodiscard]] bool WriteTrace(Strings::CStr name, GroupRecord* group, SeriesRecord* series, SweepRecord* sweep,
                TraceRecord* trace);
// Writes what is pending and closes the file, which replaces the named one
// when every byte was written and `keep` is set (else it is removed and
// the one before stays); when the close fails, reports "Closing MATH file"
// with the file-system message. FALSE unless the file was kept.
bool Close(bool keep = true);

// The bytes P that pad a name of the length to a multiple of 8.
int32_t PaddingBytes(int32_t length);
// Makes a legal MATLAB variable name in place: letters, digits and '_'
// (others become '_'), beginning with a letter ("M" is put in front
// otherwise), at most 31 characters.
void LegalName(Strings::Str name);

void ModuleInit();

}  // namespace MatFile
