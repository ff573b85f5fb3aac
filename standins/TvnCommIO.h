// TvnCommIO (stand-in): the remote-control notification that a file was
// opened, and whether a stimulation reads traces from another program.
// Stand-in until remote control exists; it keeps the last notice.
#pragma once

#include "base/Strings.h"

namespace TvnCommIO {

void FileOpened(Strings::CStr path, bool modify);
extern char LastOpened[256];
extern bool LastModify;
// The number read behind the command word of the last line received over
// the link (0 when none); settable here.
extern double LastValue;

// Whether the stimulation reads an input from another program (settable;
// FALSE by default).
bool HasExternalTraces(const void* stimulation);
extern bool ExternalTraces;
// Traces of slave channels read from connected programs (none are
// connected: TRUE) and the closing of their files at the end of a series.
inline bool ReadExternalTraces(void* /*series*/, void* /*sweep*/, void* /*stimulation*/, bool /*stored*/) {
  return true;
}
inline void Close() {}

void ModuleInit();

}  // namespace TvnCommIO
