// A real protocol pool for tests: protocols of the given names made through
// the editor's own procedures, and its disposal.
#pragma once

#include <initializer_list>

#include "base/Strings.h"
#include "protocols/ProtBase.h"
#include "protocols/editor/ProtProcs.h"
#include "records/Tree.h"

namespace pooltest {

// Removes the pool (tree included) and resets the editor state.
inline void DisposePool() {
  if (ProtBase::ProtocolTree != nullptr) Tree::Shutdown(ProtBase::ProtocolTree);
  ProtBase::ProtocolTree = nullptr;
  ProtBase::ProtocolRoot = nullptr;
  ProtProcs::InitEvents();
}

// A fresh pool holding empty protocols of these names in this order; the
// first one is current.
inline void BuildPool(std::initializer_list<const char*> names) {
  DisposePool();
  for (const char* name : names) {
    if (!ProtProcs::AllocateProtocol()) return;
    Strings::Assign(ProtBase::Protocol->Name, Strings::CStr::Z(name));
  }
  ProtBase::Protocol = ProtProcs::ProtocolAt(1);
  ProtProcs::GetMaxEvents();
}

}  // namespace pooltest
