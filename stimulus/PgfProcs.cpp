// PgfProcs: see PgfProcs.h.
#include "stimulus/PgfProcs.h"

#include "records/Tree.h"
#include "stimulus/PgfBase.h"

namespace PgfProcs {

StimulationRecord* DoFindSequence(Strings::CStr name, const StimulationRecord* except) {
  if (PgfBase::PgfPoolRoot == nullptr) return nullptr;
  char wanted[32] = {};
  Strings::Assign(wanted, name);
  const int32_t count = Tree::Entries(PgfBase::PgfPoolRoot);
  for (int32_t i = 1; i <= count; ++i) {
    auto* sequence = static_cast<StimulationRecord*>(Tree::Get(PgfBase::PgfPoolRoot, i));
    if (sequence != except && Strings::Equal(sequence->EntryName, wanted)) return sequence;
  }
  return nullptr;
}

StimulationRecord* FindSequence(Strings::CStr name) { return DoFindSequence(name, nullptr); }

void ModuleInit() {}

}  // namespace PgfProcs
