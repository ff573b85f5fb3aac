// TvnCommIO (stand-in): the remote-control notification that a file was
// opened. Stand-in until remote control exists; it keeps the last notice.
#pragma once

#include "base/Strings.h"

namespace TvnCommIO {

void FileOpened(Strings::CStr path, bool modify);
extern char LastOpened[256];
extern bool LastModify;
// The number read behind the command word of the last line received over
// the link (0 when none); settable here.
extern double LastValue;

void ModuleInit();

}  // namespace TvnCommIO
