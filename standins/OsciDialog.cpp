// OsciDialog (stand-in): see OsciDialog.h.
#include "standins/OsciDialog.h"

namespace OsciDialog {

// Keeps the window's dialog record and a table of 36 trace names, reached by 1-based number.
DialogTypes::DialogRecord Dialog{};

namespace {
char names[MaxEntries][80] = {};
}  // namespace

void GetTraceListEntry(int32_t n, Strings::Str name) {
  if (n >= 1 && n <= MaxEntries) {
    Strings::Assign(name, names[n - 1]);
  } else {
    // A number out of range still empties the caller's string, so no old text remains.
    Strings::Clear(name);
  }
}

void SetTraceListEntry(int32_t n, Strings::CStr name) {
  if (n >= 1 && n <= MaxEntries) Strings::Assign(names[n - 1], name);
}

void ClearTraceList() {
  for (auto& n : names) n[0] = 0;
}

int32_t CursorsOffCalls = 0;
void CursorsOff() { ++CursorsOffCalls; }

void ModuleInit() {}

}  // namespace OsciDialog
