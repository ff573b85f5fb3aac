// ProtMacros (stand-in): reading a dialog item's value by its item
// descriptor, as protocol macros do. Stand-in until the protocols exist: the
// answer comes from a procedure that tests (or a later module) install.
#pragma once

#include "base/Strings.h"

namespace ProtMacros {

// Reads the current value of the item that `descriptor` names. False with
// " ## Error: source item not found ## " when it cannot.
using ItemValueProc = bool (*)(Strings::CStr descriptor, double& value, Strings::Str error);
void SetItemValueProc(ItemValueProc proc);  // nil: no item is found

bool GetItemValue(Strings::CStr descriptor, double& value, Strings::Str error);

// Expands the "[ICON" references of a comment into the series comment; the
// stand-in copies the comment.
inline void InterpretAndAssignComment(Strings::CStr comment, Strings::Str seriesComment) {
  Strings::Assign(seriesComment, comment);
}

void ModuleInit();

}  // namespace ProtMacros
