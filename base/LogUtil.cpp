#include "base/LogUtil.h"

#include "base/Decode.h"
#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/RealTime.h"

namespace LogUtil {

namespace {

using Strings::CStr;

IOBase::ByteFile LogHandle;

CStr LogName() { return CStr::Z(kLogName); }

// message ": " -- the start of the composite lines.
void Head(Strings::Text<256>& line, CStr message) {
  Strings::Assign(line, message);
  Strings::Concat(line, ": ");
}

}  // namespace

void InitModule() { LogHandle = IOBase::ByteFile(); }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
  Decode::ModuleInit();
  RealTime::ModuleInit();
  IOBytes::ModuleInit();
  IOFiles::ModuleInit();
  InitModule();
}

bool OpenLog() {
  if (LogHandle.isOpen) return true;
  // An existing log is appended to; a missing one is created. (Opening with
  // "create" would empty an existing file, and writing from its start would
  // leave an earlier, longer run's text behind the new lines.)
  int32_t length = 0;
  const bool exists = IOFiles::Lookup(LogName(), length);
  const IOBase::OpenMode mode =
      IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenShared | (exists ? IOBase::OpenAppend : IOBase::OpenCreate);
  if (!IOBytes::Open(LogName(), nullptr, mode, LogHandle)) LogHandle = IOBase::ByteFile();
  return true;
}

bool CloseLog() {
  if (!LogHandle.isOpen) return true;
  const bool ok = IOBytes::Close(LogHandle);
  LogHandle = IOBase::ByteFile();
  return ok;
}

bool Shutdown() { return CloseLog(); }

bool IsOpen() { return LogHandle.isOpen; }

void WriteToLog(CStr message) {
  if (!LogHandle.isOpen) return;
  Strings::Text<256> line;
  RealTime::ToAltDate(RealTime::GetTime(), line, true, true);
  Strings::Concat(line, " - ");
  Strings::Concat(line, message);
  // Other writers may share the file: every line goes to its current end.
  // A line that cannot be put at the end is not written over another's.
  if (!IOBytes::SetPosition(LogHandle, IOBytes::FromEnd, 0)) return;
  if (IOBytes::WriteTextLine(LogHandle, Strings::View(line))) IOFiles::FlushFile(LogName());
}

void WriteToLogString(CStr message, CStr second) {
  if (!LogHandle.isOpen) return;
  Strings::Text<256> line;
  Head(line, message);
  Strings::Concat(line, second);
  WriteToLog(line);
}

void WriteToLogInt(CStr message, int32_t value) {
  if (!LogHandle.isOpen) return;
  Strings::Text<256> line;
  Head(line, message);
  // Right-aligned in 8 places; a longer number is written whole rather than
  // as the overflow mark, so that the log never hides a value.
  Decode::Integer(value, line, (value >= -9999999 && value <= 99999999) ? 8 : 0);
  WriteToLog(line);
}

void WriteToLogFixed(CStr message, double value) {
  if (!LogHandle.isOpen) return;
  Strings::Text<256> line;
  Head(line, message);
  Decode::Fixed(value, line, 20, 10);
  WriteToLog(line);
}

}  // namespace LogUtil
