// Member files of an experiment, the marker file (".mrk") and the
// amplifier-state file (".amp"): the input's
// first byte chooses the tree (bit 0: amplifier states) and GLP mode
// (bit 1); the rest is the file. A tree that loads is stored again and the
// copy loaded.
#include <cstddef>
#include <cstdint>

#include "files/AmplTreeFile.h"
#include "files/MarkerBase.h"
#include "files/MarkerFile.h"
#include "fuzz/FuzzFiles.h"
#include "fuzz/FuzzSupport.h"
#include "records/TreeFiles.h"

namespace {

Tree::TreeDescriptor* Define(bool ampl) {
  Tree::TreeDescriptor* tree = nullptr;
  if (ampl) {
    AmplTree::DefineTree(tree);
  } else {
    tree = Tree::Define("Markers.KD", 2, MarkerBase::RamSizes, MarkerFile::FileSizes, MarkerFile::FileToRam,
                        MarkerFile::RamToFile, MarkerFile::RecordInit);
  }
  return tree;
}

int32_t Load(const char* name, Tree::TreeDescriptor* tree, void*& root) {
  int32_t levels = 0;
  int32_t sizes[Tree::MaxLevels] = {};
  root = nullptr;
  return TreeFiles::Load(Strings::CStr::Z(name), nullptr, tree, levels, std::span<int32_t>(sizes, tree->Levels),
                         root);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzFiles::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  const bool ampl = (mode & 1) != 0;
  FuzzSupport::Forget();
  FuzzFiles::ResetState((mode & 2) != 0);
  if (!FuzzSupport::WriteFile("in.tree", in.data, in.size)) return 0;
  Tree::TreeDescriptor* tree = Define(ampl);
  if (tree == nullptr) return 0;
  void* root = nullptr;
  if (Load("in.tree", tree, root) == 0 && root != nullptr &&
      TreeFiles::Store(Strings::CStr::Z("out.tree"), nullptr, tree, true) == 0) {
    Tree::TreeDescriptor* again = Define(ampl);
    if (again != nullptr) {
      void* copy = nullptr;
      Load("out.tree", again, copy);
      Tree::Shutdown(again);
    }
  }
  Tree::Shutdown(tree);
  return 0;
}
