// A version-8 experiment (".pgf" and ".pul" tree files) converted into
// present trees. The input's first 4 bytes give the length of the ".pgf"
// part; the rest is the ".pul" file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/Convert8to9.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTrees.h"
#include "ui/windows/Alert.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzTrees::ModuleInit();
  Convert8to9::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const size_t pgfSize = std::min(static_cast<size_t>(static_cast<uint32_t>(in.Int32())), in.size);
  FuzzSupport::Forget();
  FuzzTrees::ResetState(false, false);
  if (!FuzzSupport::WriteFile("in.pgf", in.data, pgfSize) ||
      !FuzzSupport::WriteFile("in.pul", in.data + pgfSize, in.size - pgfSize)) {
    return 0;
  }
  // Every question of the version check is answered "Convert".
  Alert::QueueAnswers({2, 2, 2, 2});
  Tree::TreeDescriptor* stimTree = nullptr;
  Tree::TreeDescriptor* pulTree = nullptr;
  Stim::StimRootRecord* stimRoot = nullptr;
  ViveroRootRecord* pulRoot = nullptr;
  const std::string folder = FuzzSupport::Folder() + "/";
  Convert8to9::PulAndPgf(Strings::CStr::Of(folder + "in.pgf"), Strings::CStr::Of(folder + "in.pul"), false, stimTree,
                         stimRoot, pulTree, pulRoot);
  Tree::Shutdown(stimTree);
  Tree::Shutdown(pulTree);
  Alert::QueueAnswers({});
  return 0;
}
