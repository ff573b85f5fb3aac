// DataFileV8: the raw sample file of a version-8 export (".dat" without a
// header). For each exported sweep it holds, as N 16-bit integers in this
// machine's byte order: the first trace, its leak trace when the sweep has
// one, and the second trace when one is exported; the version-8 sweep
// record tells where (byte position of the first, N, and the two flags).
// The file is ExpBase::IOHandle. Main thread only.
#pragma once

#include "base/Strings.h"
#include "records/Vivero.h"
#include "records/ViveroV8.h"

namespace DataFileV8 {

// Opens the export file for writing: a new file that takes the place of one
// of that name only when Close keeps it, so that a failed export leaves an
// earlier file of that name as it was and nothing beside it.
bool Open(Strings::CStr path);
// Writes the sweep's exported traces at the end of the file and fills the
// version-8 sweep's data fields; the second trace only withSecond (its
// series exports one). The experiment's own trace records stay as they are.
bool StoreSweepData(SweepRecord* sweep, ViveroV8::ViveroV8Sweep* v8Sweep, bool withSecond);
// Closes the file; it replaces the named one when `keep` is set and every
// byte reached it, else it is removed. FALSE when it was not kept.
bool Close(bool keep);

void ModuleInit();

}  // namespace DataFileV8
