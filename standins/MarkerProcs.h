// MarkerProcs (stand-in): adds markers to the open experiment's marker tree.
// Stand-in until the experiment-file subsystem exists: markers are kept in a
// list that tests can read; adding can be made to fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Strings.h"

namespace MarkerProcs {

// Inserts a marker; FALSE with a message (up to 128 characters) when it
// cannot.
bool AddMarker(uint8_t kind, int32_t value, double time, Strings::CStr text, int32_t& index,
               Strings::Str message);
// Sets the new marker root's version field to 1.
void FillDefaultRoot(void* root);

void ModuleInit();

// ---- stand-in only, for tests ----
struct Marker {
  uint8_t kind;
  int32_t value;
  double time;
  std::string text;
};
const std::vector<Marker>& Markers();
void ClearMarkers();
// When set, AddMarker fails with "Markers: adding failed, no file open".
void SetFailing(bool failing);

}  // namespace MarkerProcs
