// PgfDialog: the stimulus template editor window ("PGF-Editor"): its dialog
// record and item table, its creation, the item check before every user
// action and the refresh after it. The layout of the items is PgfFill, the
// item bindings PgfBase, the commands PgfProcs.
#pragma once

#include <cstdint>

#include "records/Stim.h"
#include "ui/dialogs/DialogTypes.h"

namespace PgfDialog {

// Item slots 1 to 400 and the template item 0.
inline constexpr int32_t kItems = 400;

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kItems + 1];

// Creates the window, installs the item procedures and refreshes it; TRUE
// when it exists. Refused with an alert for an empty pool.
bool Initialize();
// The current pool sequence (SeqScrollOffset + ActiveSeqIndex) and its
// active channel (ActiveChnIndex); nil when there is none.
StimulationRecord* GetCurrentSequence();
ChannelRecord* GetCurrentChannel();
// The dialog's item check: TRUE refuses the user's action on the item
// (with a Notebook alert line where the user must be told).
bool CheckModification(int32_t item);
// The refresh the last chosen item calls for (ModDialog::LastSelectedItem,
// cleared afterwards).
void UpdateIfNeeded();
// Hides the window.
void CloseDialog();
void Shutdown();

void ModuleInit();

}  // namespace PgfDialog
