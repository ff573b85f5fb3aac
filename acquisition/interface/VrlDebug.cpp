/*
 * Opens, names and closes the log of the acquisition interface. Activate drops the former log,
 * reads the marker files, has MakeDebugFile build a name and opens it, or hands over to the Mdk
 * 8+8 back end. DebugStatus carries the outcome between the calls: DebugWrite puts out lines only
 * while it is 3, and a request outlives Shutdown as 2.
 */
#include "acquisition/interface/VrlDebug.h"

#include "acquisition/interface/ADTimerTask.h"
#include "acquisition/interface/Vrl.h"
#include "acquisition/interface/VrlBase.h"
#include "base/Decode.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "base/RealTime.h"
#include "base/TellTaleFile.h"
#include "ui/windows/Alert.h"

namespace VrlDebug {

std::atomic<uint8_t> DebugStatus{0};
bool DebugOn = false;
char DebugFile[256];
IOBase::ByteFile DebugHandle;

namespace {
bool gInitialized = false;

bool FileExists(Strings::CStr path) {
  int32_t length = 0;
  return IOFiles::Lookup(path, length);
}
}  // namespace

void ModuleInit() {
  if (gInitialized) return;
  gInitialized = true;
  IOBase::ModuleInit();
  IOBytes::ModuleInit();
  IOFiles::ModuleInit();
  RealTime::ModuleInit();
  TellTaleFile::ModuleInit();
  Decode::ModuleInit();
  Alert::ModuleInit();
  InitModule();
}

void InitModule() {
  DebugStatus = 0;
  DebugOn = false;
  Strings::Clear(DebugFile);
  DebugHandle = IOBase::ByteFile{};
}

void MakeDebugFile() {
  // A new name is built only when none is held; a name already there is merely completed to a full
  // path at the end. Activate clears it first through Shutdown, which is why each activation gets
  // a new one.
  if (DebugFile[0] == 0) {
    const char* prefix;
    bool html = false;
    switch (Vrl::GetBoardType()) {
      case VrlBase::kVrl16: prefix = "Vrl16_"; break;
      case VrlBase::kVrl18: prefix = "Vrl18_"; break;
      case VrlBase::kVrl1600: prefix = "Vrl1600_"; break;
      case VrlBase::kMdk88: prefix = "Mdk88_"; html = true; break;
      default: prefix = "Vrl??_"; break;
    }
    char date[32] = {};
    RealTime::ToDate(RealTime::GetTime(), date, true, false);
    char name[256];
    Strings::Assign(name, Strings::CStr::Z(prefix));
    int32_t n = Strings::Length(name);
    // The bound of 254 leaves room for the closing zero. Separators are replaced to suit a file
    // name: 2026/12/10 09:55 would become 2026-12-10_09-55.
    for (int32_t i = 0; date[i] != 0 && n < 254; ++i) {
      char c = date[i];
      if (c == ' ') c = '_';
      else if (c == '.' || c == '/' || c == ':') c = '-';
      name[n++] = c;
    }
    name[n] = 0;
    const char* ext = html ? ".html" : ".txt";
    // Two activations within one second get files of their own.
    char candidate[256];
    Strings::Assign(candidate, name);
    Strings::Concat(candidate, Strings::CStr::Z(ext));
    // A name too long to complete leaves DebugFile empty: its open in
    // Activate is then refused and reported.
    (void)IOBase::ExtendFileName(candidate, DebugFile);
    // Each round starts again from the bare name, so the suffixes replace one another instead of
    // piling up.
    for (int32_t k = 2; k < 1000 && FileExists(DebugFile); ++k) {
      Strings::Assign(candidate, name);
      Strings::Concat(candidate, "_");
      Decode::Integer(k, candidate, 0);
      Strings::Concat(candidate, Strings::CStr::Z(ext));
      (void)IOBase::ExtendFileName(candidate, DebugFile);  // empty when too long: see above
    }
    return;
  }
  char full[256];
  (void)IOBase::ExtendFileName(DebugFile, full);  // empty when too long: see above
  Strings::Assign(DebugFile, full);
}

void Activate() {
  // Must come first: it clears the name and turns status 3 or 4 back into 2, so a log once
  // switched on is made anew even if the marker is gone.
  Shutdown();
  ADTimerTask::SetDebug(false);
  if (TellTaleFile::Exists("VrlDebug.On")) {
    DebugOn = true;
    DebugStatus = 2;
  }
  if (DebugStatus != 2) return;
  MakeDebugFile();
  // The status stays 2 here, so DebugWrite stays silent for this board.
  if (Vrl::GetBoardType() == VrlBase::kMdk88) {
    Vrl::Mdk88().ActivateLogging();
    return;
  }
  if (IOBytes::Open(DebugFile, nullptr,
                    IOBase::OpenWrite | IOBase::OpenCreate | IOBase::OpenShared, DebugHandle)) {
    // An open file starts as paused; only the second marker raises it to 3 and switches on the
    // tracing of the timer task.
    DebugStatus = 4;
    if (TellTaleFile::Exists("ADTaskDebug.On")) {
      DebugStatus = 3;
      ADTimerTask::SetDebug(true);
    }
  } else {
    DebugStatus = 1;
    DebugOn = false;
    Alert::IOError("ADTimerTask Debug file not created");
  }
}

void Shutdown() {
  if (DebugHandle.isOpen) (void)IOBytes::Close(DebugHandle);  // a debugging trace: a lost tail costs no recorded data
  Strings::Clear(DebugFile);
  if (DebugStatus >= 2) DebugStatus = 2;
}

void DebugWrite(Strings::CStr text) {
  if (DebugStatus != 3) return;
  if (!IOBytes::WriteTextLine(DebugHandle, Strings::View(text))) DebugStatus = 1;
}

void DebugTitleAndTime(Strings::CStr title, Strings::Str text) {
  Strings::Assign(text, title);
  Strings::Concat(text, " ");
  char time[16];
  RealTime::ToTime(RealTime::GetTime(), time, true);
  Strings::Concat(text, time);
  Strings::Concat(text, "  ");
}

}  // namespace VrlDebug
