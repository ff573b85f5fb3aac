// Stand-in; see ModDialogPopup.h.
#include "standins/ModDialogPopup.h"

namespace ModDialogPopup {

// Counts pop-up requests and passes the item to an optional chooser, which InitModule removes
// again.
Chooser Choose = nullptr;
int PopupCalls = 0;

void PopupMenu(int32_t item) {
  ++PopupCalls;
  if (Choose != nullptr) Choose(item);
}

void InitModule() {
  Choose = nullptr;
  PopupCalls = 0;
}

void ModuleInit() {}

}  // namespace ModDialogPopup
