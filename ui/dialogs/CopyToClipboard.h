// CopyToClipboard: the Edit menu's Copy and Paste for the window in front,
// and a window's drawing as a picture, on the clipboard or (shift held) in a
// picture file the user names.
//
// A window module installs its copy and paste procedures when its window
// becomes active; the line editor keeps precedence while it edits a text.
// Any dialog can be copied whole as a picture (option held while copying,
// or the default copy of windows without their own). Main thread only.
#pragma once

#include "base/Strings.h"
#include "ui/dialogs/DialogTypes.h"
#include "ui/windows/Graphics.h"

namespace CopyToClipboard {

extern char Path[256];  // the folder of the last picture file

void SetCopyPasteProcs(bool copy, DialogTypes::NoArgProc copyProc, bool paste, DialogTypes::NoArgProc pasteProc);
// Only Copy, which copies the current dialog as a picture.
void DisableEditMenu();
// The default path and name of a picture (without extension).
void DefaultName(Strings::Str name);
// Starts recording the window's drawing into a picture: a file (shift held,
// the user chooses it; FALSE when cancelled) or the clipboard.
bool SetOutput(Graphics::GraphicsWindow* window, bool& saved, Strings::Str name);
void ResetOutput(Graphics::GraphicsWindow* window, bool saved);
// With the option key held, copies the current dialog and answers TRUE.
bool OptionCopyDialog();
// Copies the current dialog whole as a picture.
void CopyDialog();

void InitModule();
void ModuleInit();

}  // namespace CopyToClipboard
