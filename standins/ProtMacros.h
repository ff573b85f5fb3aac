// ProtMacros (stand-in): reading a dialog item's value by its item
// descriptor, as protocol macros do. Stand-in until the protocols exist: the
// answer comes from a procedure that tests (or a later module) install.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "protocols/ProtBase.h"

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

// Protocol execution's macro and value calls (the Command, Value and SetDAC
// events). The stand-in records each call and gives the settable answers.
struct EventCalls {
  int32_t macros = 0;
  int32_t values = 0;
  int32_t dacs = 0;
  bool macroAnswer = true;
  bool valueAnswer = true;
  bool dacAnswer = true;
  bool playing = false;  // MacroRunning
};
EventCalls& Recorded();
bool MacroRunning();
bool ExecuteMacroText(Strings::CStr text);
bool ExecuteValueEvent(ProtBase::ValueParams& params);
bool ExecuteSetDacEvent(ProtBase::DacParams& params);

void ModuleInit();

}  // namespace ProtMacros
