// Stand-in; see OsciDialog.h.
#include "standins/OsciDialog.h"

namespace OsciDialog {

DialogTypes::DialogRecord Dialog{};

void ModuleInit() {}

}  // namespace OsciDialog
