// The protocol text file: the input is the file, read into a fresh pool;
// each event is also written in the list form, and a pool that was read is
// saved and read once more.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtDecode.h"
#include "protocols/ProtTree.h"
#include "records/Tree.h"

namespace {

bool ReadPool(const std::string& name, Tree::TreeDescriptor*& tree, ProtBase::ProtRootRecord*& root) {
  tree = ProtTree::DefineTree();
  root = nullptr;
  if (tree == nullptr) return false;
  return ProtASCII::Read(Strings::CStr::Of(FuzzSupport::Folder() + "/" + name), tree, root);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  ProtASCII::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  if (!FuzzSupport::WriteFile("in.pro", data, size)) return 0;
  Tree::TreeDescriptor* tree = nullptr;
  ProtBase::ProtRootRecord* root = nullptr;
  if (ReadPool("in.pro", tree, root)) {
    for (int32_t p = 1; p <= Tree::Entries(root); ++p) {
      void* protocol = Tree::Get(root, p);
      for (int32_t e = 1; e <= Tree::Entries(protocol); ++e) {
        auto* event = static_cast<ProtBase::EventRecord*>(Tree::Get(protocol, e));
        char line[ProtBase::LineSize] = {};
        ProtDecode::DecodeEvent(event, e, event->Level, line, false);
      }
    }
    if (ProtASCII::Save(Strings::CStr::Of(FuzzSupport::Folder() + "/out.pro"), root)) {
      Tree::TreeDescriptor* again = nullptr;
      ProtBase::ProtRootRecord* againRoot = nullptr;
      ReadPool("out.pro", again, againRoot);
      Tree::Shutdown(again);
    }
  }
  Tree::Shutdown(tree);
  return 0;
}
