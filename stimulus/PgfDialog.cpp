// PgfDialog: see PgfDialog.h.
#include "stimulus/PgfDialog.h"

namespace PgfDialog {

DialogTypes::DialogRecord Dialog{};
DialogTypes::ItemVector ItemVector[kItems + 1] = {};

void ModuleInit() {}

}  // namespace PgfDialog
