// OnlineBase, OnlineFill (stand-in): see OnlineBase.h.
#include "standins/OnlineBase.h"

namespace OnlineBase {

// Holds the pool switch, the selected function and a table of 64 function pointers that callers
// fill and read by 1-based number.
bool UseAssignedPool = false;
AnalysisFunction* OnlineFunction = nullptr;

void ModuleInit() {}

}  // namespace OnlineBase

namespace OnlineFill {
namespace {
constexpr int32_t Functions = 64;
OnlineBase::AnalysisFunction* table[Functions] = {};
}  // namespace
OnlineBase::AnalysisFunction* GetFunction(int32_t n) { return n >= 1 && n <= Functions ? table[n - 1] : nullptr; }
void SetFunction(int32_t n, OnlineBase::AnalysisFunction* function) {
  // Numbers outside 1 to 64 are ignored; number 64 lands in slot 63.
  if (n >= 1 && n <= Functions) table[n - 1] = function;
}
}  // namespace OnlineFill
