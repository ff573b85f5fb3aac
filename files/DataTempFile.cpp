// DataTempFile: see DataTempFile.h.
#include "files/DataTempFile.h"

#include "base/IOBase.h"
#include "base/IOBytes.h"
#include "base/IOFiles.h"
#include "files/FileIO.h"
#include "records/StimBase.h"
#include "hooks/MenuBar.h"
#include "config/Setup.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"

namespace DataTempFile {

namespace {

bool initialized = false;

// folder + the file-name part of dataFileName, extension ".tmp".
void MakeName(Strings::CStr folder, Strings::CStr dataFileName, Strings::Str result) {
  IOBase::PathText name;
  IOBase::ExtractNameFromPath(dataFileName, name);
  Strings::Assign(result, folder);
  Strings::Concat(result, name);
  IOBase::StripExtension(result);
  Strings::Concat(result, ".tmp");
}

bool OpenNamed(TreeHandle& h) {
  return IOBytes::Open(h.TempFileName, nullptr,
                       IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenShared | IOBase::OpenCreate, h.TempFileRec);
}

}  // namespace

bool Open(Strings::CStr dataFileName) {
  TreeHandle& h = StimBase::State.DataFile;
  if (Setup::Settings.TempPath[0] != 0) {
    MakeName(Setup::Settings.TempPath, dataFileName, h.TempFileName);
  } else {
    Strings::Assign(h.TempFileName, dataFileName);
    IOBase::StripExtension(h.TempFileName);
    Strings::Concat(h.TempFileName, ".tmp");
  }
  // Opening must never empty an existing file: its traces may be in use.
  int32_t length = 0;
  const bool exists = IOFiles::Lookup(h.TempFileName, length);
  bool opened = exists ? IOBytes::Open(h.TempFileName, nullptr,
                                       IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenShared, h.TempFileRec)
                       : OpenNamed(h);
  if (!opened && IOBase::Result == IOBase::WriteProtected) {
    MakeName(Setup::Settings.CommonPath, dataFileName, h.TempFileName);
    opened = IOFiles::Lookup(h.TempFileName, length)
                 ? IOBytes::Open(h.TempFileName, nullptr,
                                 IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenShared, h.TempFileRec)
                 : OpenNamed(h);
  }
  if (opened) {
    TermIO::WriteString("Temporary data file opened: \"");
  } else {
    Alert::IOError("Creating temporary data file: ");
    TermIO::WriteString("Error opening temporary data file: \"");
  }
  FileIO::WriteFileName(h.TempFileName);
  TermIO::WriteLine("\".  ");
  MenuBar::Update();
  return h.TempFileRec.isOpen;
}

bool UseIt(bool& usesTemp) {
  usesTemp = false;
  TreeHandle& h = StimBase::State.DataFile;
  if (h.Writable) return true;
  if (h.TempFileRec.isOpen || Open(h.DataFileName)) {
    usesTemp = true;
    return true;
  }
  return false;
}

int32_t GetWritePos() {
  TreeHandle& h = StimBase::State.DataFile;
  int32_t length = 0;
  if (!h.TempFileRec.isOpen || !IOBytes::GetLength(h.TempFileRec, length)) return -1;
  return length;
}

void CloseAndDelete() {
  TreeHandle& h = StimBase::State.DataFile;
  if (h.TempFileRec.isOpen) {
    IOBytes::Close(h.TempFileRec);
    h.TempFileRec.isOpen = false;
    IOFiles::Delete(h.TempFileName);
  }
  MenuBar::Update();
}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  IOBytes::ModuleInit();
  IOFiles::ModuleInit();
  TermIO::ModuleInit();
  Alert::ModuleInit();
}

}  // namespace DataTempFile
