// Stand-in; see InputDialog.h.
#include "standins/InputDialog.h"

namespace InputDialog {

void InitModule() {}

void Shutdown() {}

void ModuleInit() {}

}  // namespace InputDialog
