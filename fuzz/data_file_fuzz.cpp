// Experiment data files: the input's first byte chooses GLP mode (bit 0)
// and whether the file is opened as an experiment (bit 1: header, item
// table and the bundle's members, read-only) or only its header is read
// (for writing when bit 2); the rest is the ".dat" file.
#include <cstddef>
#include <cstdint>

#include "base/IOBytes.h"
#include "fuzz/FuzzFiles.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzFiles::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  FuzzSupport::Forget();
  FuzzFiles::ResetState((mode & 1) != 0);
  if (!FuzzSupport::WriteFile("in.dat", in.data, in.size)) return 0;
  if ((mode & 2) != 0) {
    Strings::Assign(Setup::Settings.DataFile, "in.dat");
    (void)FileIO::OpenFiles(false, false, 5, false);  // a refused input is what this run is for
    FileIO::CloseFiles(true);
    return 0;
  }
  IOBase::ByteFile file;
  if (!IOBytes::Open("in.dat", nullptr, IOBase::OpenRead, file)) return 0;
  DataFileHeader header{};
  if (DataFile::ReadHeader(header, file, (mode & 4) != 0, true)) {
    DataFile::StartPosition(file);
    DataFile::GetFileKind(header.Signature);
  }
  (void)IOBytes::Close(file);  // only read: a failed close loses nothing
  return 0;
}
