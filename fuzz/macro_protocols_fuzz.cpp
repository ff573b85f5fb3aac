// A macro file appended to the protocol pool: the input is the file, read
// into a pool that holds one protocol ("Fuzz"), with the fuzz dialog open so
// that command lines can name its items. Whatever the file holds, every
// protocol of the pool has a name and no two share one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz/FuzzDialogs.h"
#include "fuzz/FuzzSupport.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "records/Tree.h"
#include "shell/ControlDialog.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  FuzzDialogs::Start();
  ControlDialog::ModuleInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDialogs::Start();
  FuzzSupport::Forget();
  if (!FuzzSupport::WriteFile("in.mac", data, size)) return 0;
  Tree::TreeDescriptor* tree = ProtTree::DefineTree();
  if (tree == nullptr) return 0;
  ProtBase::ResetGlobals();
  ProtBase::ProtocolTree = tree;
  ProtBase::ProtocolRoot = static_cast<ProtBase::ProtRootRecord*>(Tree::Create(tree, nullptr));
  auto* first = static_cast<ProtBase::ProtocolRecord*>(Tree::Create(tree, ProtBase::ProtocolRoot));
  if (first != nullptr) Strings::Assign(first->Name, "Fuzz");
  ProtBase::Protocol = first;
  Alert::QueueAnswers({1});  // a version conflict: load anyway
  ControlDialog::ReadMacroFile(Strings::CStr::Of(FuzzSupport::Folder() + "/in.mac"));
  std::set<std::string> names;
  for (int32_t p = 1; ProtBase::ProtocolRoot != nullptr && p <= Tree::Entries(ProtBase::ProtocolRoot); ++p) {
    const auto* protocol = static_cast<const ProtBase::ProtocolRecord*>(Tree::Get(ProtBase::ProtocolRoot, p));
    const std::string name = Strings::ToStd(protocol->Name);
    if (name.empty() || !names.insert(name).second) std::abort();
  }
  ProtBase::ResetGlobals();
  Tree::Shutdown(tree);
  return 0;
}
