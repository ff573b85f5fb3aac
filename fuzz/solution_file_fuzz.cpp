// Solution files (".sol", and the solution member of every experiment): the
// input's first byte chooses GLP record sums (bit 0) and the answer to the
// version question (bit 1: Yes); the rest is the file, in either byte order.
// A tree that loads is stored again and the copy loaded.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "lab/solutions/SolFile.h"
#include "records/StimBase.h"
#include "records/TreeFiles.h"
#include "ui/windows/Alert.h"

namespace {

int32_t Load(const char* file, Tree::TreeDescriptor* tree, void*& root) {
  int32_t levels = 0;
  int32_t sizes[Tree::MaxLevels] = {};
  root = nullptr;
  return TreeFiles::Load(Strings::CStr::Z(file), nullptr, tree, levels, std::span<int32_t>(sizes, 3), root);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  SolFile::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Input in{data, size};
  const uint8_t mode = in.Byte();
  FuzzSupport::Forget();
  StimBase::State.GlpMode = (mode & 1) != 0;
  if (!FuzzSupport::WriteFile("in.sol", in.data, in.size)) return 0;
  Tree::TreeDescriptor* tree = nullptr;
  if (!SolFile::DefineSolTree(tree)) return 0;
  const int32_t yes = (mode & 2) != 0 ? 1 : 0;
  Alert::QueueAnswers({yes, yes});
  void* root = nullptr;
  if (Load("in.sol", tree, root) == 0 && root != nullptr) {
    SolFile::TreeLoadResult();
    if (TreeFiles::Store(Strings::CStr::Z("out.sol"), nullptr, tree, true) == 0) {
      Tree::TreeDescriptor* again = nullptr;
      if (SolFile::DefineSolTree(again)) {
        void* copy = nullptr;
        Load("out.sol", again, copy);
        Tree::Shutdown(again);
      }
    }
  }
  Alert::QueueAnswers({});
  Tree::Shutdown(tree);
  return 0;
}
