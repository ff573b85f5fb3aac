// TvnCommIO (stand-in): the remote-control notification that a file was
// opened, and whether a stimulation reads traces from another program.
// Stand-in until remote control exists; it keeps the last notice.
#pragma once

#include "base/Strings.h"

namespace TvnCommIO {

void FileOpened(Strings::CStr path, bool modify);
extern char LastOpened[256];
extern bool LastModify;

// Whether the stimulation reads an input from another program (settable;
// FALSE by default).
bool HasExternalTraces(const void* stimulation);
extern bool ExternalTraces;

void ModuleInit();

}  // namespace TvnCommIO
