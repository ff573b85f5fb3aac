// ProtMacros (stand-in): see ProtMacros.h.
#include "standins/ProtMacros.h"

#include "base/LongMath.h"

namespace ProtMacros {

namespace {
// Answers item-value queries through an installable procedure and protocol events through settable
// replies. All event calls share the one EventCalls record behind Recorded, where a caller sets
// the replies and reads the counts.
ItemValueProc itemValue = nullptr;
}  // namespace

void SetItemValueProc(ItemValueProc proc) { itemValue = proc; }

bool GetItemValue(Strings::CStr descriptor, double& value, Strings::Str error) {
  // Presetting NaN means that a failed lookup does not leave an old number in value, unless the
  // installed procedure writes one itself.
  value = LongMath::NaN;
  if (itemValue != nullptr) return itemValue(descriptor, value, error);
  Strings::Assign(error, " ## Error: source item not found ## ");
  return false;
}

EventCalls& Recorded() {
  // The function-local static is built on first use, so callers do not depend on the
  // initialization order of other files.
  static EventCalls calls;
  return calls;
}
bool MacroRunning() { return Recorded().playing; }
bool ExecuteMacroText(Strings::CStr) {
  // Counted before the answer is given, so refused macros are included.
  ++Recorded().macros;
  return Recorded().macroAnswer;
}
bool ExecuteValueEvent(ProtBase::ValueParams&) {
  ++Recorded().values;
  return Recorded().valueAnswer;
}
bool ExecuteSetDacEvent(ProtBase::DacParams&) {
  ++Recorded().dacs;
  return Recorded().dacAnswer;
}

void ModuleInit() {}

}  // namespace ProtMacros
