// PgfDialog (stand-in): see PgfDialog.h.
#include "standins/PgfDialog.h"

namespace PgfDialog {

DialogTypes::DialogRecord Dialog{};

void ModuleInit() {}

}  // namespace PgfDialog
