// A protocol file merged into a small pool: the input is the file. Clashing
// names are answered "Cancel" (the protocol is skipped). Whatever the file
// holds, the pool's own protocols keep their names and events, and no two
// protocols of the pool share a name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "protocols/ProtASCII.h"
#include "protocols/ProtBase.h"
#include "protocols/ProtTree.h"
#include "protocols/editor/ProtProcs.h"
#include "records/StimBase.h"
#include "records/Tree.h"
#include "ui/windows/Alert.h"

namespace {

void Abandon() {
  if (ProtBase::ProtocolTree != nullptr) Tree::Shutdown(ProtBase::ProtocolTree);
  ProtBase::ProtocolTree = nullptr;
  ProtBase::ProtocolRoot = nullptr;
  ProtProcs::InitEvents();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  FuzzSupport::Start();
  ProtProcs::ModuleInit();
  ProtTree::InitModule();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::Forget();
  if (!FuzzSupport::WriteFile("in.pro", data, size)) return 0;
  Abandon();
  StimBase::State.ProtocolRunning = false;
  StimBase::State.Acquiring = false;
  const std::vector<std::string> own = {"Seal", "IV"};
  for (const std::string& name : own) {
    if (!ProtProcs::AllocateProtocol()) return 0;
    Strings::AssignStd(ProtBase::Protocol->Name, name);
    int32_t count = 0;
    ProtProcs::AllocateEvent(ProtBase::Beep, 0, count);
  }
  Alert::QueueAnswers(std::vector<int32_t>(64, 1));  // every clash: Cancel
  ProtProcs::MergeFile(Strings::CStr::Of(FuzzSupport::Folder() + "/in.pro"));
  std::set<std::string> names;
  for (int32_t p = 1; p <= ProtProcs::ProtocolCount(); ++p) {
    const ProtBase::ProtocolRecord* protocol = ProtProcs::ProtocolAt(p);
    const std::string name = Strings::ToStd(protocol->Name);
    if (!names.insert(name).second) std::abort();
    if (p <= static_cast<int32_t>(own.size()) && (name != own[p - 1] || Tree::Entries(protocol) != 1)) std::abort();
  }
  Abandon();
  return 0;
}
