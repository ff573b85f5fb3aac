// DataTempFile: see DataTempFile.h.
#include "files/DataTempFile.h"

#include <string>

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

// folder + the file-name part of dataFileName, extension ".tmp"; FALSE (and
// result untouched) when that does not fit: a cut name could be another
// experiment's temporary file or lose its ".tmp".
bool MakeName(Strings::CStr folder, Strings::CStr dataFileName, char (&result)[256]) {
  IOBase::PathText name;
  IOBase::ExtractNameFromPath(dataFileName, name);
  IOBase::StripExtension(name);
  const std::string full = Strings::ToStd(folder) + Strings::ToStd(name) + ".tmp";
  if (full.size() >= sizeof result) return false;
  Strings::AssignStd(result, full);
  return true;
}

bool OpenNamed(TreeHandle& h) {
  return IOBytes::Open(h.TempFileName, nullptr,
                       IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenShared | IOBase::OpenCreate, h.TempFileRec);
}

}  // namespace

bool Open(Strings::CStr dataFileName) {
  TreeHandle& h = StimBase::State.DataFile;
  IOBase::PathText folder;
  if (Setup::Settings.TempPath[0] != 0) {
    Strings::Assign(folder, Setup::Settings.TempPath);
  } else {
    IOBase::ExtractPath(dataFileName, folder);
  }
  if (!MakeName(folder, dataFileName, h.TempFileName)) {
    Strings::Clear(h.TempFileName);
    Alert::OK("Creating temporary data file: the name is too long.");
    TermIO::WriteLine("Error opening temporary data file: name too long.  ");
    return false;
  }
  // Opening must never empty an existing file: its traces may be in use.
  int32_t length = 0;
  const bool exists = IOFiles::Lookup(h.TempFileName, length);
  bool opened = exists ? IOBytes::Open(h.TempFileName, nullptr,
                                       IOBase::OpenRead | IOBase::OpenWrite | IOBase::OpenShared, h.TempFileRec)
                       : OpenNamed(h);
  if (!opened && IOBase::Result == IOBase::WriteProtected &&
      MakeName(Strings::CStr::Z(Setup::Settings.CommonPath), dataFileName, h.TempFileName)) {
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
    (void)IOBytes::Close(h.TempFileRec);  // the file is deleted next: nothing in it is kept
    h.TempFileRec.isOpen = false;
    (void)IOFiles::Delete(h.TempFileName);  // a scratch file: a leftover holds nothing the experiment keeps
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
