// MarkerProcs (stand-in): see MarkerProcs.h.
#include "standins/MarkerProcs.h"

#include "standins/OpaqueRecords.h"

namespace MarkerProcs {

namespace {
// Added markers collect in one list, created on first use and shared by adding, reading and
// clearing. Adding first checks the settable failure flag; either failure returns false with a
// message and leaves the caller's index unchanged.
std::vector<Marker>& List() {
  static std::vector<Marker> list;
  return list;
}
bool Failing = false;
}  // namespace

bool AddMarker(uint8_t kind, int32_t value, double time, Strings::CStr text, int32_t& index,
               Strings::Str message) {
  Strings::Clear(message);
  if (Failing) {
    Strings::Assign(message, "Markers: adding failed, no file open");
    return false;
  }
  try {
    List().push_back(Marker{kind, value, time, Strings::ToStd(text)});
  } catch (...) {
    Strings::Assign(message, "Markers: adding failed, out of memory");
    return false;
  }
  // The index is the list size after the append, so it counts from 1; after ClearMarkers the next
  // marker gets 1 again.
  index = static_cast<int32_t>(List().size());
  return true;
}

void FillDefaultRoot(void* root) {
  if (root != nullptr) static_cast<OpaqueRecords::Record*>(root)->Version = 1;
}

void ModuleInit() {}

const std::vector<Marker>& Markers() { return List(); }
void ClearMarkers() { List().clear(); }
void SetFailing(bool failing) { Failing = failing; }

}  // namespace MarkerProcs
