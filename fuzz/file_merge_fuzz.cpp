// Merging an experiment into the open one: a new experiment is opened for
// writing (with one recorded series when bit 0 of the first input byte is
// set) and the rest of the input, a ".dat" file, is merged into it; bit 1
// chooses GLP mode. Whatever the merged file holds, the open experiment
// closes afterwards.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/FileMerge.h"
#include "fuzz/FuzzFiles.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzFiles::ModuleInit();
  FileMerge::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  FuzzSupport::Forget();
  FuzzSupport::RemoveStem("open");
  FuzzSupport::RemoveStem("merged");
  if ((mode & 1) != 0) {
    if (!FuzzFiles::RecordExperiment("open", 1, false)) return 0;
  }
  FuzzFiles::ResetState((mode & 2) != 0);
  Strings::Assign(Setup::Settings.DataFile, "open.dat");
  if (!FileIO::OpenFiles(false, false, (mode & 1) != 0 ? 4 : 2, false)) return 0;
  if (!FileIO::StoreTreeFiles()) return 0;
  if (FuzzSupport::WriteFile("merged.dat", in.data, in.size)) {
    Alert::QueueAnswers({2, 2, 2, 2});  // keep the merged file
    FileMerge::Merge(Strings::CStr::Of(FuzzSupport::Folder() + "/merged.dat"));
    Alert::QueueAnswers({});
  }
  FileIO::CloseFiles(true);
  return 0;
}
