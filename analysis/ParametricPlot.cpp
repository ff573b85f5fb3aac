// ParametricPlot: see ParametricPlot.h.
#include "analysis/ParametricPlot.h"

#include "records/Tree.h"

namespace ParametricPlot {

namespace {
bool initialized = false;
}  // namespace

int32_t GetFunctionCategory(int32_t kind) {
  if (kind == 48 || kind == 49) return 1;
  if (kind == 25 || (kind >= 39 && kind <= 47) || kind == 70 || kind == 78) return 2;
  if (kind == 50 || kind == 51) return 3;
  return 0;
}

bool IsExportable(const OnlineFunctionRecord* function) {
  return function != nullptr && GetFunctionCategory(function->Kind) != 0;
}

namespace {

OnlineFunctionRecord* FunctionAt(int32_t index) {
  const OnlineMethodRecord* m = OnlineBase::OnlineMethod;
  if (m == nullptr || index < 1 || index > Tree::Entries(m)) return nullptr;
  return static_cast<OnlineFunctionRecord*>(Tree::Get(m, index));
}

}  // namespace

bool IsEntryValid(OnlineEntryRecord& entry, Strings::Str message) {
  Strings::Clear(message);
  if (entry.XFunction <= 0) entry.XFunction = 1;
  if (entry.YFunction <= 0) entry.YFunction = 1;
  const OnlineFunctionRecord* x = FunctionAt(entry.XFunction);
  const OnlineFunctionRecord* y = FunctionAt(entry.YFunction);
  if (x == nullptr || y == nullptr) {
    Strings::Assign(message, "NIL function.");
    return false;
  }
  const int32_t cx = GetFunctionCategory(x->Kind), cy = GetFunctionCategory(y->Kind);
  if (cx == cy) {
    if (cx == 0 || cx == 1) return true;
    if (cx == 2) {
      if (x->DoFit == y->DoFit) return true;
      Strings::Assign(message, "The \"Ramps\" flag must be equal in both entries.");
      return false;
    }
    if (x->Kind != y->Kind) return true;
  }
  Strings::Assign(message, "Entry contains invalid combination of function types.");
  return false;
}

bool IsGraphValid(OnlineGraphRecord& graph) {
  char message[80] = {};
  for (OnlineEntryRecord& e : graph.Entry) {
    if (e.On && IsEntryValid(e, message)) return true;
  }
  return false;
}

bool IsGraphable(OnlineGraphRecord& graph) {
  if (!IsGraphValid(graph)) return false;
  for (const OnlineEntryRecord& e : graph.Entry) {
    if (e.On && GetFunctionCategory(FunctionAt(e.XFunction) != nullptr ? FunctionAt(e.XFunction)->Kind : 0) != 0) {
      return true;
    }
  }
  return false;
}

bool IsParametric(OnlineGraphRecord& graph) { return IsGraphable(graph); }

void InitModule() {}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  OnlineBase::ModuleInit();
  InitModule();
}

}  // namespace ParametricPlot
