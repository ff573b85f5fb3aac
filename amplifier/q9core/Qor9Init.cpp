#include "amplifier/q9core/Qor9Init.h"

#include "amplifier/q9core/Q9AD.h"
#include "amplifier/q9core/Q9Init.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "ui/windows/Alert.h"
#include "ui/windows/FileSelect.h"

namespace Qor9Init {

namespace {
bool gInitialized = false;
}

int32_t LoadFile(Strings::Str name, const uint8_t*& data, int32_t& length) {
  data = Q9Init::FileBuffer;
  IOBase::ByteFile file;
  if (!IOBytes::Open(name, nullptr, IOBase::OpenRead, file)) {
    int32_t code = IOFiles::GetError();
    return code != 0 ? code : -1;
  }
  char message[300] = {};
  int32_t result = 0;
  int32_t size = 0;
  if (!IOBytes::GetLength(file, size)) {
    Strings::Assign(message, "Loading ");
    result = IOFiles::GetError();
  } else if (size > Q9Init::kFileBufferSize) {
    Strings::Assign(message, "This is not a SCALE file (file too long): ");
    result = 16;
  } else if (size > 0) {
    int32_t count = size;
    if (!IOBytes::Read(file, count, Q9Init::FileBuffer) || count != size) {
      Strings::Assign(message, "Reading ");
      result = IOFiles::GetError();
      if (result == 0) result = -1;
    }
  }
  IOBytes::Close(file);
  if (result == 0) {
    length = size;
    char full[256] = {};
    IOBase::ExtendFileName(name, full);
    if (full[0] != 0) Strings::Assign(name, full);
    return 0;
  }
  Strings::Concat(message, name);
  Alert::IOError(message);
  return result;
}

bool LocateScaleFile(Strings::Str name) {
  char defaultName[256] = {};
  Q9Init::DefaultScaleName(defaultName, false);
  char base[32] = {};
  Strings::Assign(base, Strings::CStr::Z(defaultName + Q9Init::BeginningOfName(defaultName)));
  char prompt[96] = "Find \"";
  Strings::Concat(prompt, base);
  Strings::Concat(prompt, "\" to load:");
  char path[256] = {};
  IOBase::ExtendFileName(name, path);
  if (!FileSelect::Select(path, "SC*.QO?", FileSelect::kOpen, prompt)) return false;
  Strings::Assign(name, path);
  return true;
}

int32_t LoadScaleFile(Strings::Str name, const uint8_t*& data, int32_t& length, bool ask) {
  if (ask && !LocateScaleFile(name)) return 3;
  return LoadFile(name, data, length);
}

int32_t LoadCFastFile(Strings::Str name, const uint8_t*& data, int32_t& length, bool) {
  return LoadFile(name, data, length);
}

void SetQorType(int32_t kind, int32_t interfaceKind) { Q9AD::SetQorType(kind, interfaceKind); }

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  IOBytes::ModuleInit();
  Alert::ModuleInit();
  Q9Init::ModuleInit();
}

}  // namespace Qor9Init
