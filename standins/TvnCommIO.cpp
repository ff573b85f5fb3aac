// TvnCommIO (stand-in): see TvnCommIO.h.
#include "standins/TvnCommIO.h"

namespace TvnCommIO {

char LastOpened[256] = {};
bool LastModify = false;

void FileOpened(Strings::CStr path, bool modify) {
  Strings::Assign(LastOpened, path);
  LastModify = modify;
}

bool ExternalTraces = false;
bool HasExternalTraces(const void* /*stimulation*/) { return ExternalTraces; }
double LastValue = 0.0;

void ModuleInit() {}

}  // namespace TvnCommIO
