// PgfDialog: the stimulus template editor window ("PGF-Editor"): its dialog
// record and item table. The layout of the items is PgfFill.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace PgfDialog {

// Item slots 1 to 400 and the template item 0.
inline constexpr int32_t kItems = 400;

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kItems + 1];

void ModuleInit();

}  // namespace PgfDialog
