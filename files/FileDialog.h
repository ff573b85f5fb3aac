// FileDialog: the small start-up window "Get File" that asks what to do
// with data files: modify an existing one, read one without changes, go on
// without a file, or create a new one (in the analysis edition: open
// analysis files only). Each button hides the window and runs the matching
// File menu command. Return chooses the default button ("Create"), Escape
// only closes the window. Never built in the amplifier-only edition. Main
// thread only.
#pragma once

#include <cstdint>

#include "ui/dialogs/DialogTypes.h"

namespace FileDialog {

extern DialogTypes::DialogRecord Dialog;
// 246, or 286 in the analysis edition.
extern int16_t DWidth;

// Builds the window once (TRUE at once when built).
bool InitDialog();
// Shows it; FALSE in the amplifier-only edition or when it cannot be built.
[[nodiscard]] bool Initialize();
void InitModule();
void Shutdown();

// The buttons' procedures and the keys no item took.
void OpenNew();
void OpenModify();
void OpenReadOnly();
void HandleCancel();
void EventNotProcessed(uint8_t& code, uint8_t& character, uint8_t& modifiers);

void ModuleInit();

}  // namespace FileDialog
