// DataFileV8: see DataFileV8.h.
#include "export/DataFileV8.h"

#include "base/IOBytes.h"
#include "base/SysLib.h"
#include "config/Setup.h"
#include "files/Convert9to8.h"
#include "files/DataFile.h"
#include "display/oscilloscope/Display.h"
#include "export/ExpBravikV8.h"
#include "export/base/ExpBase.h"

namespace DataFileV8 {

namespace {

// The result is false in every case, so a caller can report and leave in one statement.
bool Fail(const char* text) {
  Convert9to8::Report(Strings::CStr::Z(text));
  return false;
}

// Copies the trace's samples to the export file at position, in this
// machine's byte order, through a copy of its record: the copy's flags
// change, the experiment's record does not.
bool StoreTraceData(const TraceRecord* trace, int32_t position) {
  // StoreSweepData steps its positions by 2 bytes a sample, which holds only for int16 data.
  if (trace->DataFormat != DataFile::FormatInt16) return Fail("only int16 format can be converted");
  TraceRecord copy = *trace;
  int32_t writePos = position;
  if (!DataFile::CopyTrace(&copy, !SysLib::IsLittleEndian(), writePos, DataFile::GetCurrFileHandle(trace),
                           ExpBase::IOHandle)) {
    return Fail("error copying data");
  }
  return true;
}

}  // namespace

bool Open(Strings::CStr path) {
  if (!ExpBase::OpenOutput(path)) {
    ExpBravikV8::ErrorMessage("error opening file", true, true);
    return false;
  }
  return true;
}

bool StoreSweepData(SweepRecord* sweep, ViveroV8::ViveroV8Sweep* v8Sweep, bool withSecond) {
  TraceRecord* t1 = Convert9to8::TraceOfCount(sweep, Setup::Settings.ExpTrace1);
  if (t1 == nullptr) return Fail("could not get selected first trace");
  // Bit value 2 of DataKind marks a leak trace, which may not stand in as the first trace.
  if ((t1->DataKind & 2) != 0) return Fail("selected first trace is leak, aborting");
  TraceRecord* t2 = withSecond ? Convert9to8::SecondTrace(sweep) : nullptr;
  // The version-8 sweep has one sample count for both traces, so their lengths must agree. A
  // missing second trace is no error: the sweep is then stored without one.
  if (t2 != nullptr && t2->DataPoints != t1->DataPoints) {
    return Fail("both traces must have the same nuber of data points");
  }
  int32_t p = 0;
  // The present file length is where this sweep begins, so sweeps follow one another in the order
  // of the calls.
  if (!IOBytes::GetLength(ExpBase::IOHandle, p)) return Fail("file error");
  const int32_t n = t1->DataPoints;
  v8Sweep->DataOffset = p;
  v8Sweep->SweepInt36 = n;
  if (!StoreTraceData(t1, p)) return false;
  TraceRecord* leak = nullptr;
  v8Sweep->LeakStored = Display::GetLeakTrace(sweep, t1, leak) && leak != nullptr;
  if (v8Sweep->LeakStored) {
    // Each optional trace moves p past the one before it. With n = 1000 and p = 4000, the first
    // trace starts at 4000, the leak at 6000 and the second at 8000, or at 6000 when there is no
    // leak.
    p += 2 * n;
    if (!StoreTraceData(leak, p)) return false;
  }
  v8Sweep->SecondTrace = t2 != nullptr;
  if (t2 != nullptr) {
    v8Sweep->DataFactor2 = t2->DataFactor;
    p += 2 * n;
    if (!StoreTraceData(t2, p)) return false;
  }
  return true;
}

bool Close(bool keep) { return ExpBase::CloseFile(keep); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a nested call returns at once.
  done = true;
  IOBytes::ModuleInit();
  DataFile::ModuleInit();
  Convert9to8::ModuleInit();
}

}  // namespace DataFileV8
