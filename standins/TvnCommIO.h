// TvnCommIO (stand-in): the remote-control notification that a file was
// opened, and whether a stimulation reads traces from another program.
// Stand-in until remote control exists; it keeps the last notice.
#pragma once

#include <string>
#include <vector>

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

// The last line received over the batch link (settable here; empty when
// nothing was received).
extern char LastInput[1024];
// The batch connection in use (0..3).
extern int32_t Connection;
// Writes a line into the batch out-file of a connection (0..3); the
// stand-in keeps the lines of each connection.
void WriteToOutFile(Strings::CStr text, bool flag, int32_t connection);
extern std::vector<std::string> OutFile[4];

void ModuleInit();

}  // namespace TvnCommIO
