#include "base/TellTaleFile.h"

#include <cmath>

#include "base/Encode.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"

namespace TellTaleFile {

using Strings::CStr;
using Strings::Str;

namespace {

AlertLineWriter alertLineWriter = nullptr;

void WriteAlertLine(CStr text) {
  if (alertLineWriter != nullptr) alertLineWriter(text);
}

}  // namespace

void SetAlertLineWriter(AlertLineWriter writer) { alertLineWriter = writer; }

bool Exists(CStr name) {
  int32_t length = 0;
  if (!IOFiles::Lookup(name, length)) return false;
  char text[256];
  Strings::Assign(text, "TellTaleFile: \"");
  Strings::Concat(text, name);
  Strings::Concat(text, "\"");
  WriteAlertLine(text);
  return true;
}

bool FirstLine(CStr name, Str line) {
  Strings::Clear(line);
  IOBase::ByteFile file;
  if (!IOBytes::Open(name, nullptr, IOBase::OpenRead, file)) return false;
  if (line.cap > 1) {
    // At most capacity - 1 characters, so the 0 byte always fits behind them.
    int32_t count = line.cap - 1;
    if (IOBytes::ReadLine(file, count, line.p) && count >= 0 && count < line.cap) {
      line.p[count] = 0;
    } else {
      line.p[0] = 0;  // an empty file (or an unreadable one) gives an empty line
    }
  }
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  char text[256];
  Strings::Assign(text, "TellTaleFile: \"");
  Strings::Concat(text, name);
  Strings::Concat(text, "\", \"");
  Strings::Concat(text, line);
  Strings::Concat(text, "\"");
  WriteAlertLine(text);
  return true;
}

double Number(CStr name) {
  char line[128];
  if (!FirstLine(name, line)) return 0.0;
  double value = 0.0;
  Encode::Real(line, value);  // a partly readable number gives the part read
  // "nan" or "inf" is no number a marker's value can be: unreadable, so 0.0
  // as for any other text that is no number (the callers round it, take it
  // as a delay or a board number).
  return std::isfinite(value) ? value : 0.0;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  Encode::ModuleInit();
  IOBase::ModuleInit();
  IOBytes::ModuleInit();
  IOFiles::ModuleInit();
}

}  // namespace TellTaleFile
