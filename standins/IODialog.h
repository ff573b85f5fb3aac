// IODialog (stand-in): dialog layout files.
//
// Stand-in until the layout files exist: no file is read or written; Load
// and Store answer settable results and count their calls.
#pragma once

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"

namespace IODialog {

extern char DiaFilesPath[256];  // the layout folder

// Reads the layout file over the dialog's records; TRUE when loaded (or no
// file exists and report is FALSE).
bool Load(DialogTypes::DialogRecord& dialog, Strings::Str fileName, bool report);
// Writes the layout file; TRUE on success.
bool Store(DialogTypes::DialogRecord& dialog, Strings::Str fileName);

void InitModule();
void ModuleInit();

// ---- stand-in only ----
extern bool LoadAnswer;   // what Load answers (TRUE)
extern bool StoreAnswer;  // what Store answers (TRUE)
extern int LoadCalls, StoreCalls;
extern char LastStoreName[256];

}  // namespace IODialog
