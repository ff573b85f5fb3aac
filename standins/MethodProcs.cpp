// MethodProcs (stand-in): see MethodProcs.h.
#include "standins/MethodProcs.h"

#include "protocols/ProtBase.h"

namespace MethodProcs {

// Manages the method store as a named heap buffer, which Create makes and Shutdown deletes. The
// other calls ignore the store's contents and answer from settable variables.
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
  // Setting the variable to null afterwards makes a second Shutdown on it do nothing.
  if (store != nullptr) Buffer::Delete(store);
  store = nullptr;
}

int32_t StoredEntries = 0;
int32_t GetEntries(MethodStore) { return StoredEntries; }

char LoadRefusal[256] = {};
bool LoadFromFile(MethodStore, Strings::CStr, IOBase::ByteFile&, const void*, bool, Strings::Str message) {
  Strings::Clear(message);
  if (LoadRefusal[0] == 0) return true;
  Strings::Assign(message, LoadRefusal);
  // Emptying the text makes the refusal work once: the next load succeeds unless a new text is
  // set.
  LoadRefusal[0] = 0;
  return false;
}

const ProtBase::EventRecord* TaggedEvent = nullptr;

bool MethodeTagToEvent(Vivero::SeriesRecord* series, ProtBase::EventRecord& event) {
  // On false the caller's event is left untouched.
  if (series == nullptr || TaggedEvent == nullptr) return false;
  event = *TaggedEvent;
  return true;
}

}  // namespace MethodProcs
