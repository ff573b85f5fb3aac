// TermWindow: the Notebook window and the Notebook text file.
//
// The Notebook window is the text window of the editor showing the
// Notebook buffer Shell::List, written by the TermIO writers. This module
// installs it, builds the "Notebook" menu, passes the window's events to the
// editor, keeps the maximum number of lines, and clears, saves, merges and
// reloads the text; it also writes the Notebook into an experiment bundle
// and reads it back.
//
// Notebook text file: the lines from first to last, each followed by the
// line end of IOBase::LineEndMode (the last one too), 8-bit text, no header.
// After a clear, line 1 is the date and time ("10-Dec-2026 14:38:28") and
// line 2 is empty. Saved names without an extension get ".txt". Reading
// splits at CR, LF or CR LF; whole files (Revert, merge) wrap lines at 127
// characters after the last blank or backslash, bundle reads cut at 255.
//
// With "Clear when Saved" on, a save clears the Notebook afterwards; a later
// save to the same file appends to it instead of replacing the lines that
// are no longer in memory.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/IOBase.h"
#include "base/Strings.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/ModWindow.h"

namespace TermWindow {

extern Graphics::GraphicsWindow* Window;
extern ANSITerm::Terminal* Terminal;
extern int32_t Menu;
extern int32_t iSave, iSaveAs, iMerge, iPrint, iClearEnable, iClear, iLength, iLineNumbers, iFont, iFormat,
    iZoomIn, iZoomOut, iOpen;
extern bool Visible;
extern bool InPollLoop;
extern bool ClearingEnabled;
extern char FileName[256];
extern char MergeName[256];
extern int32_t ActiveLines;

inline constexpr int32_t kDefaultMaxLines = 20000;

// Installation and window.
void Install(const ModWindow::WindowParameters& parameters, bool visible);
void DoOpen();
void Close();
void ToFront();
bool IsInFront();
void GetWindowParameters(ModWindow::WindowParameters& parameters);
void SetWindowPos(int32_t top, int32_t left, int32_t height, int32_t width);
void ResetFrontWindowPosition();
void ClipWindow(ToolkitTypes::Rect& rect, int32_t left, int32_t top, int32_t minWidth, int32_t width,
                int32_t minHeight, int32_t height);
void SetTitle(Strings::CStr title);
void SetDefaultTitle();
void Update();
void MoveToEnd();
void Deactivate();
void ProcessEvent(uint8_t& code, uint8_t& character, uint8_t& modifiers);
void FilterGlueProc(uint8_t& code, uint8_t& character, uint8_t& modifiers);
void Print();

// Text.
void ClearNotebook();
void ReplaceLastLine(Strings::CStr text);
int32_t GetLength();
int32_t GetMaxLength();
void SetMaxLength(int32_t lines);
void SetClearEnable(bool on);
bool StoreNotebook(Strings::Str fileName);
[[nodiscard]] bool SaveNotebook();
[[nodiscard]] bool SaveNotebookAs();
// Writes Notebook lines first..last into an export's file, as UTF-8 like
// the rest of the export.
bool StoreRange(IOBase::ByteFile& file, int32_t first, int32_t last);
bool AppendNotebook(IOBase::ByteFile& file, int32_t position, int32_t& length);
bool LoadNotebook(IOBase::ByteFile& file, int32_t position, int32_t length);
bool Revert(Strings::CStr fileName, bool merge);
// Whether the Notebook holds lines that no file has: written since it was
// last cleared, saved, stored with an experiment or loaded.
bool HoldsUnsavedLines();
// Those lines (empty when there are none).
std::vector<std::string> UnsavedLines();
// Appends lines behind the Notebook's text; they count as unsaved.
void AppendLines(const std::vector<std::string>& lines);
// Writes the whole Notebook into a new file "Notebook kept <date> <time>.txt"
// in the first of `folders` that takes it, for a Notebook that cannot be
// saved where it belongs; its path in `path`. FALSE when no folder took it.
bool KeepNotebook(const std::vector<std::string>& folders, std::string& path);

// Menu.
void InstallMenu(bool showNotebookItem, bool fileFormatItem);
void UpdateMenu();
void CreateMenu();
void EnableEditMenus(bool on);
void SetItemProc(int32_t item, ModMenus::ItemProc proc);
void Merge();
void ClearWhenSaved();
void SetNotebookLength();
void ShowLineNumber();
void SetNotebookFont();

void InitModule();
void Shutdown();
void ModuleInit();

}  // namespace TermWindow
