// OnlineEntries: the "Marker Properties" dialog, which edits the marker of
// one graph entry (type, size, connection, colour, the trace's colour) and
// writes it back only on Done. For a read-only analysis the items that edit
// refuse to act (with a Notebook warning) and Done writes nothing.
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "ui/dialogs/DialogTypes.h"

namespace OnlineEntries {

extern DialogTypes::DialogRecord Dialog;
// The entry being edited, fixed when the dialog opens.
extern OnlineEntryRecord* TheEntryPtr;

// Items.
inline constexpr int32_t kDone = 1, kCancel = 2, kType = 3, kColor = 5, kSize = 6, kTraceColor = 8, kConnect = 9;

// Creates the dialog unless it exists; FALSE (with an alert) on failure.
bool InitDialog();
// Opens the dialog for the entry, filled from it.
void SetEntryProperties(OnlineEntryRecord* entry);
void Shutdown();
// Closes the dialog, without writing, when the entry it edits lies in the
// method record about to be freed (nullptr: every method record goes).
void MethodGoing(const OnlineMethodRecord* method);
void InitModule();
void ModuleInit();

}  // namespace OnlineEntries
