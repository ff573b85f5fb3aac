// OnlineFill (stand-in): see OnlineFill.h.
#include "standins/OnlineFill.h"

#include "records/Tree.h"

namespace OnlineFill {

// Finds a function of the active method by its 1-based index and leaves name building to
// OnlineBase. The output is cleared first, so a failed lookup leaves it null.
bool GetFunction(int32_t index, OnlineFunctionRecord*& function) {
  function = nullptr;
  const OnlineMethodRecord* method = OnlineBase::OnlineMethod;
  if (method == nullptr || index < 1 || index > Tree::Entries(method)) return false;
  function = static_cast<OnlineFunctionRecord*>(Tree::Get(method, index));
  return function != nullptr;
}

void FunctionName(OnlineFunctionRecord& function) { OnlineBase::FunctionName(function); }

}  // namespace OnlineFill
