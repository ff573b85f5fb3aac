// VrlDebug: the debug log of the acquisition interface.
//
// The marker file "VrlDebug.On" makes each activation (at every interface
// initialisation) create a log named after the board kind and the moment it
// was made, e.g. "Vrl18_2026-12-10_09-55-26.txt" in the default folder; the
// Mdk 8+8 gets an ".html" name and its layer opens the driver's transaction
// log under it. "ADTaskDebug.On" makes the FIFO traffic write trace lines
// into the text log. A log, once switched on, stays on at later activations
// until its creation fails. When a file of the new name exists already (two
// activations within one second), "_2", "_3" ... is put before the
// extension, so every activation gets a file of its own.
//
// Status: 0 nothing yet; 1 off or failed; 2 requested (marker seen, file not
// open); 3 file open and tracing; 4 file open, tracing paused.
//
// No lock of its own: while the FIFO polling thread runs, both threads write
// under that thread's mutex; activation and shutdown run on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/IOBase.h"
#include "base/Strings.h"

namespace VrlDebug {

extern std::atomic<uint8_t> DebugStatus;
extern bool DebugOn;           // the marker was found (the Mdk 8+8 layer reads it)
extern char DebugFile[256];    // full path of the log; empty until made
extern IOBase::ByteFile DebugHandle;

void Activate();
// Closes the log and forgets the name; status 2..4 become 2.
void Shutdown();
// Writes the text as one line while the status is 3; a failing write sets 1.
void DebugWrite(Strings::CStr text);
// text := title, " ", the time of day with milliseconds, "  ".
void DebugTitleAndTime(Strings::CStr title, Strings::Str text);
// Makes the file name when none exists.
void MakeDebugFile();

void InitModule();
void ModuleInit();

}  // namespace VrlDebug
