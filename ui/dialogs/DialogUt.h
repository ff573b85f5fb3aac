// DialogUt: services the program's windows and menus share.
//
// Redraw control (blocking asynchronous redrawing around long operations,
// nestable), the Windows menu's front-window commands, item helpers (hiding
// by mirroring to negative coordinates, arrow-button draw procedures), the
// configured dialog colours and font applied to a dialog, and the shortcut
// keys: shown over the items, listed in the Notebook, or saved as the
// shortcut-key file (a macro file of KEY lines that `MacrosTools::LoadKeys`
// reads at start-up). An existing key file is first moved aside to the
// first free backup name (.k00 to .k99); an existing backup is never
// replaced. Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace DialogUt {

using DialogTypes::DialogItem;
using DialogTypes::DialogRecord;

// ---- redraw control ----
void UpdateAll();
void BlockAsyncUpdates(bool& saved);
void RestoreAsyncUpdates(bool saved);

// ---- front window ----
void CloseFront();
void StoreFront();
void ResetFront();
void IconizeDialog(DialogRecord& dialog);

// ---- items ----
void MoveHideIcon(DialogItem& item, bool show);
bool UseOffscreen(DialogRecord& dialog, int32_t item);
void LeftArrow(int32_t item);
void RightArrow(int32_t item);
void UpArrow(int32_t item);
void DownArrow(int32_t item);

// ---- colours and fonts ----
void SetColors(DialogRecord& dialog, DialogTypes::NoArgProc colourProc);
void SetDialogColors(DialogRecord& dialog);
void SetInvertFlag(DialogItem& item);
void SetInvertFlags(DialogRecord& dialog);
void SetFont(DialogRecord& dialog, DialogTypes::NoArgProc fontProc);

// ---- shortcut keys ----
void ShowKeys();
void HideKeys();
void ListKeys();
// Writes the shortcut-key file; TRUE when written.
bool SaveKeys();
// The shortcut-key file's name: common folder, program name, ".key".
std::string KeyFileName();

void InitModule();
void ModuleInit();

}  // namespace DialogUt
