// The small files read at start-up by name: the remote-control keys of a
// settings file (the first input byte even) and the first line of a marker
// file (odd). The rest of the input is the file.
#include <cstddef>
#include <cstdint>

#include "base/TellTaleFile.h"
#include "config/SetupFile.h"
#include "config/SetupProcs.h"
#include "fuzz/FuzzSupport.h"
#include "records/StimBase.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  StimBase::ProgramKind = 0;
  StimBase::AmplOnly = true;
  Strings::Assign(StimBase::ProgramName, "Amvero");
  SetupFile::ModuleInit();
  SetupProcs::ModuleInit();
  TellTaleFile::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t which = in.Byte();
  FuzzSupport::Forget();
  if ((which & 1) == 0) {
    if (!FuzzSupport::WriteFile("batch.set", in.data, in.size)) return 0;
    SetupProcs::InitSettings(false);
    SetupFile::ReadBatchPath(Strings::CStr::Of(FuzzSupport::Folder() + "/batch.set"));
  } else {
    if (!FuzzSupport::WriteFile("Fuzz.On", in.data, in.size)) return 0;
    char line[256];
    TellTaleFile::FirstLine("Fuzz.On", line);
    char small[8];
    TellTaleFile::FirstLine("Fuzz.On", small);
    TellTaleFile::Number("Fuzz.On");
  }
  return 0;
}
