// SetupDialogFiles: the path and file items of the Configuration window's
// Files pane (the path buttons, their choosers and clear buttons), the
// automatic file name check and the start-up protocol check.
#pragma once

namespace SetupDialogFiles {

// Binds every path button to its field and procedure; a path inside a
// hidden folder (a folder name ending in "$") shows "HIDDEN" and the button
// is disabled. Run on every activation of the window.
void DefinePathProcs();
// Binds the clear buttons, the solution base switch, the automatic name
// items and the start-up protocol item.
void FillProcs();

// An empty descriptor becomes "[USER]_[DATE2]_[001]"; a descriptor that
// builds no file name is shown with its reason and switches the automatic
// name off; a good one writes the descriptor and an example name to the
// Notebook.
void CheckNameDescr();
// The start-up protocol must be empty or name a protocol of the pool; else
// the user chooses "Clear" or "Keep".
void DoStartProtocol();

void ModuleInit();

}  // namespace SetupDialogFiles
