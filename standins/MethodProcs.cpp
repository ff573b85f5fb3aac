// MethodProcs (stand-in): see MethodProcs.h.
#include "standins/MethodProcs.h"

namespace MethodProcs {

bool Create(MethodStore& store, Strings::CStr heapName, Strings::Str message) {
  Strings::Clear(message);
  store = Buffer::Create(heapName, Buffer::OrgHeap);
  if (store == nullptr) {
    Strings::Assign(message, "Methods: creating the method store failed");
    return false;
  }
  return true;
}

void Shutdown(MethodStore& store) {
  if (store != nullptr) Buffer::Delete(store);
  store = nullptr;
}

}  // namespace MethodProcs
