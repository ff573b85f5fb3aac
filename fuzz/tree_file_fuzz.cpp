// Tree files of every tree-file module and version: the input's first byte
// chooses the module (bits 0-1), the conversion straight from the read area
// (bit 2), GLP mode (bit 3) and a writable data file (bit 4); the rest is
// the file. A tree that loads is stored again and the copy loaded.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTrees.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzTrees::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  const int32_t module = mode & 3;
  FuzzSupport::Forget();
  FuzzTrees::ResetState((mode & 8) != 0, (mode & 16) != 0);
  if (!FuzzSupport::WriteFile("in.tree", in.data, in.size)) return 0;
  Tree::TreeDescriptor* tree = FuzzTrees::Define(module, "Fuzz.KD", (mode & 4) != 0);
  if (tree == nullptr) return 0;
  void* root = nullptr;
  if (FuzzTrees::Load(module, "in.tree", tree, root) == 0 && root != nullptr &&
      TreeFiles::Store(Strings::CStr::Z("out.tree"), nullptr, tree, true) == 0) {
    Tree::TreeDescriptor* again = FuzzTrees::Define(module, "Again.KD", (mode & 4) == 0);
    if (again != nullptr) {
      void* copy = nullptr;
      FuzzTrees::Load(module, "out.tree", again, copy);
      Tree::Shutdown(again);
    }
  }
  Tree::Shutdown(tree);
  return 0;
}
