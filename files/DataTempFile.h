// DataTempFile: the temporary data file of an experiment open read-only.
//
// Traces computed while the data file is read-only (averages, trace-math,
// lock-in and analysis results ...) keep their samples in a file with the
// data file's name and the extension ".tmp", in the "TempPath" folder (the
// data file's own folder when that is empty; the common folder when the
// first one is write-protected). The file has no header; every trace is
// appended at its end. Such traces are marked InTempFile and do not survive
// the closing of the experiment, which deletes the file.
//
// The handle's TempFileRec is the open file and TempFileName its path.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace DataTempFile {

// usesTemp := whether a new trace goes to the temporary data file. TRUE at
// once (usesTemp FALSE) for a data file open for writing; else opens the
// temporary file when needed; FALSE when it cannot be opened.
bool UseIt(bool& usesTemp);
// Opens (creating, never emptying) the temporary data file of that data file.
bool Open(Strings::CStr dataFileName);
// The file's length, where the next trace goes; -1 when it is not open.
int32_t GetWritePos();
// Closes and deletes the file when open; brings the menus up to date.
void CloseAndDelete();

void ModuleInit();

}  // namespace DataTempFile
