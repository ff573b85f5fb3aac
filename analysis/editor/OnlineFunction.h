// OnlineFunction: the "Function Type" dialog, which chooses the kind of the
// active analysis function. One radio button per kind (item = kind + 3) in
// titled columns, "Done" (Return) and "Cancel" (Escape). 837 wide in the
// acquisition and analysis editions (seven columns, with the lock-in
// CM/GM/GS, action-potential and cell-parameter kinds), 719 in the others
// (six columns); the "Mirelt" group only with the "SECM" option.
//
// The dialog is modeless: each kind button applies its kind to the function
// at once (its defaults, or everything it had at opening when the old kind
// is chosen again). The dialog acts on the function it was opened for only:
// when another function or method becomes active, or that function is
// deleted, while it is open, it closes as "Cancel" without touching the
// now active function. Main thread only.
#pragma once

#include <cstdint>

#include "analysis/OnlineBase.h"
#include "ui/dialogs/DialogTypes.h"

namespace OnlineFunction {

inline constexpr int32_t kItems = 131;
inline constexpr int32_t kDone = 1, kCancel = 2;
inline constexpr int32_t ItemOfKind(int32_t kind) { return kind + 3; }

extern DialogTypes::DialogRecord Dialog;
extern DialogTypes::ItemVector ItemVector[kItems + 1];
// The function record as it was at opening, and whether it was new.
extern OnlineFunctionRecord OldFunction;
extern bool IsNewFunction;

// 837 for the acquisition and analysis editions, else 719; 492.
int32_t GetDialogWidth();
int32_t GetDialogHeight();

// Creates the dialog (hidden) once; FALSE with "OnlineFunctions: setup
// failed".
bool InitDialog();
// Opens the dialog for the active function (isNew: just made by "New").
void SetFunctionKind(bool isNew);
// Closes an open dialog as "Cancel" when the function it was opened for is
// no longer the active function (or no longer exists).
void CheckTarget();
bool IsOpen();
// The function is about to be deleted: a dialog open for it closes.
void FunctionDeleted(const OnlineFunctionRecord* function);
void Shutdown();
void InitModule();
void ModuleInit();

}  // namespace OnlineFunction
