// ParametricPlot: see ParametricPlot.h.
#include "analysis/ParametricPlot.h"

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

void InitModule() {}

void ModuleInit() {
  if (initialized) return;
  initialized = true;
  OnlineBase::ModuleInit();
  InitModule();
}

}  // namespace ParametricPlot
