// Stand-in; see HelpDialog.h.
#include "standins/HelpDialog.h"

namespace HelpDialog {

void InitModule() {}

void Shutdown() {}

void ModuleInit() {}

}  // namespace HelpDialog
