// Stand-in; see EditMenus.h.
#include "standins/EditMenus.h"

namespace EditMenus {

namespace {
// Keeps the Undo text in one static array: 32 characters and the closing zero. UndoText returns
// this array itself.
char gUndoText[33] = {};
}

void SetUndoText(Strings::CStr text) { Strings::Assign(gUndoText, text); }

const char* UndoText() { return gUndoText; }

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Strings::ModuleInit();
}

}  // namespace EditMenus
