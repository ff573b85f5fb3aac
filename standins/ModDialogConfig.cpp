// Stand-in; see ModDialogConfig.h.
#include "standins/ModDialogConfig.h"

namespace ModDialogConfig {

// Records each configuration request by raising a counter and keeping the item number; the dialog
// and the redraw procedure are not used.
int ConfigureCalls = 0;
int32_t LastItem = 0;

void ConfigureDialog(DialogTypes::DialogRecord&, int32_t& item, RedrawProc) {
  ++ConfigureCalls;
  LastItem = item;
}

void InitModule() {
  ConfigureCalls = 0;
  LastItem = 0;
}

void Shutdown() {}

void ModuleInit() {}

}  // namespace ModDialogConfig
