// The settings file: the input is a ".set" file, read over the defaults of
// the amplifier-only edition. Whatever it holds, the read either refuses it
// or loads it with a message; a loaded configuration is written again and
// that file must read back without an error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/IOBytes.h"
#include "base/TextFile.h"
#include "config/SetupFile.h"
#include "config/SetupProcs.h"
#include "fuzz/FuzzSupport.h"
#include "records/StimBase.h"

namespace {

bool ReadFile(const std::string& name) {
  IOBase::ByteFile file;
  if (!IOBytes::Open(Strings::CStr::Of(name), nullptr, IOBase::OpenRead, file)) return false;
  bool reset = false;
  const bool ok = SetupFile::Read(Strings::CStr::Of(name), file, reset);
  IOBytes::Close(file);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  StimBase::ProgramKind = 0;
  StimBase::AmplOnly = true;
  Strings::Assign(StimBase::ProgramName, "Amvero");
  SetupFile::ModuleInit();
  SetupProcs::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  if (!FuzzSupport::WriteFile("input.set", data, size)) return 0;
  SetupProcs::InitSettings(false);
  if (!ReadFile("input.set")) return 0;
  IOBase::ByteFile out;
  if (!IOBytes::Open("again.set", nullptr, IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenCreate, out)) return 0;
  const bool saved = SetupFile::Save(out);
  IOBytes::Close(out);
  if (!saved) return 0;
  FuzzSupport::Forget();
  if (!ReadFile("again.set") || TextFile::ErrorNumber != 0) __builtin_trap();
  return 0;
}
