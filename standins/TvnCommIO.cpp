// TvnCommIO (stand-in): see TvnCommIO.h.
#include "standins/TvnCommIO.h"

namespace TvnCommIO {

// Keeps the last file notice and the settable link values in plain globals that callers read
// directly; ModuleInit does not clear them.
char LastOpened[256] = {};
bool LastModify = false;

void FileOpened(Strings::CStr path, bool modify) {
  Strings::Assign(LastOpened, path);
  LastModify = modify;
}

bool ExternalTraces = false;
bool HasExternalTraces(const void* /*stimulation*/) { return ExternalTraces; }
double LastValue = 0.0;
char LastInput[1024] = {};
int32_t Connection = 0;
std::vector<std::string> OutFile[4];

void WriteToOutFile(Strings::CStr text, bool /*flag*/, int32_t connection) {
  // Lines for a connection outside 0..3 are dropped silently.
  if (connection >= 0 && connection < 4) OutFile[connection].push_back(Strings::ToStd(text));
}

void ModuleInit() {}

}  // namespace TvnCommIO
