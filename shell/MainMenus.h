// MainMenus: the program's menu bar, its item procedures and the quit check.
//
// The menus are built once at start-up (InstallMenus, InitializeHelp) and
// never rebuilt: afterwards only item texts, enabling and check marks change.
// What is built depends on the edition: the amplifier-only edition
// (StimBase::AmplOnly) has no File menu (only the quit procedures: Quit is
// the application menu's item), no Replay, Display, Buffer or Protocols menu
// and no "Auto Store"; the analysis edition's first File item reads "Modify
// Analysis..."; the potentiostat and chart-recorder editions have no leak
// items, and the chart recorder no "Show Protocol Method".
//
// Item numbers are recorded when the items are appended (AppendAndGetIndex),
// so they follow the edition; a variable of an item that was not built stays
// 0, which the menu table ignores. Every menu handle is 0 until built.
//
// Update brings every check mark, enabling and variable item text in line
// with the settings (Setup::Settings) and the open data file; modules that
// change a setting shown in a menu or the data file's state call it.
//
// The quit check (AskToQuit) asks about the configuration, then about each
// modified pool or file, and saves in the order pool, protocols, analysis,
// solution base, configuration. A locked configuration is never stored on
// quitting: a Notebook line says so and quitting goes on.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Strings.h"

namespace MainMenus {

// ---- menus (handles; 0 while not built) ----
extern int32_t& MainMenu;  // "Windows" (MenuBar's variable)
extern int32_t HelpMenu;  // the program's part of the Help menu
extern int32_t ReplayMenu, DisplayMenu, ProtocolMenu;
extern int32_t FileFlushMenu, RefSeriesMenu, GridModeMenu, GrafModeMenu;  // "WriteTrees" ... "GrafMode"
extern int32_t ExpTargetMenu, ExpModeMenu, ASCIIFormMenu, ImportMenu, ExportMenu;

// ---- item numbers later code computes with ----
extern int32_t FirstExecuteIndex;  // the first protocol item of "Protocols"
extern int32_t TimeModeIndex;      // the first time item of "ExportTarget"
extern int32_t IgorModeIndex, IgorLastModeIndex;
extern int32_t BravikTracesIndex;  // the version-8 traces item; 0 when absent

// The version-8 export format's name (empty when not offered) and the title
// of its traces item ("Set " + name + " Traces").
extern char BravikV8Format[32];
extern char SetBravikV8Format[32];

// ---- the shell's other modules ----
// The procedures of the window-switch, Control-window, login and add-on
// modules and of the trace buffers' menu that the menus call. A nil entry is
// skipped (the module adds nothing, or answers FALSE). Tests replace them;
// ResetCalls puts back the program's table.
struct ShellCalls {
  void (*AppendSwitchMenu)();    // one Windows item per switch target
  void (*AssignFunctionKeys)();  // function-key texts into the Windows menu
  void (*ToReplayPGF)();         // "Show PGF-Template"
  void (*AppendMacros)();        // "Append Macros File"
  // Runs protocol n (1..28) blocking; FALSE with a text of up to 128
  // characters when it cannot.
  bool (*ExecProtocol)(int32_t n, Strings::Str error);
  bool (*IsQMAdmin)();
  void (*AddLoginMenu)();
  bool (*InstallAddOnMenu)();
  void (*UpdateAddOnMenu)();
  bool (*InstallBufferMenu)();  // the trace buffers' "Buffer" menu
};
extern ShellCalls Calls;
void ResetCalls();

// ---- building ----
// Every handle and item number 0, the version-8 texts empty.
void InitModule();
// Builds the menu bar for the edition; TRUE when every menu was installed.
bool InstallMenus();
// Appends the program's items to the Help menu.
void InitializeHelp();
// Creates the Notebook window from its stored place ("NotebookWDescr"),
// clipped to the screen while the settings were never stored.
void InstallNotebookWindow();
// Appends an item and returns its number (the menu's item count).
int32_t AppendAndGetIndex(int32_t menu, Strings::CStr text);

// ---- updating ----
void Update();
// The File menu's enabling and the "WriteTrees" marks; nothing in the
// amplifier-only edition.
void UpdateFileMenu();
// "Execute " + the name of protocol n of the protocol tree on each of the
// 28 protocol items; an item without a protocol reads "Execute " + n and is
// disabled.
void InsertProtocolNames();

// ---- quitting ----
// The saves of the quit check, in their order; tests replace them.
struct QuitSaveTable {
  bool (*pool)();
  bool (*protocols)();
  bool (*analysis)();
  bool (*solutions)();
  bool (*configuration)();  // skipped with a Notebook line while locked
};
extern QuitSaveTable QuitSaves;
void ResetQuitSaves();
// The quit check; TRUE when the program may end.
bool AskToQuit(Strings::CStr action, bool cancelAllowed);
// The quit check's questions about a modified pool, protocols, analysis and
// solution base, with Cancel, and the saves chosen; FALSE when cancelled or
// when a save failed. Asked before a restart from the Configuration window.
bool SaveModifiedFiles();
// Quit: the check with "Exit" and Cancel; on TRUE the experiment is closed
// (while someone can answer) and the program ends (Terminate). An experiment
// that cannot be stored stays open and the program with it.
void VerifyShutdown();
// Ends the program without asking: a running protocol or series is stopped
// first (EndAcquisition), then program status 5 and the main loop ends.
void Terminate();
// Stops a running protocol and series as the Control window's Break does:
// the sweep in flight is stored with what it has recorded ("BreakStore")
// or taken out of the experiment, so that no sweep without its samples is
// left in the tree when the experiment is closed. Nothing when idle.
void EndAcquisition();
// The system's quit request: refused with a Notebook line while remote
// control disabled the user's actions, else VerifyShutdown.
void SystemShutdown();

// ---- item procedures other modules call ----
void ToggleOverlaySweeps();
void ToggleOverlayAll();
void ToggleFixedXWidth();
void ToggleFixedYScale();
// Negates the flag, then Update.
void ToggleBoolean(bool& flag);

// Hands Update, UpdateFileMenu, InsertProtocolNames, VerifyShutdown and
// Terminate to MenuBar, through which the modules below the shell call
// them (ModuleInit does it).
void InstallMenuBar();

void ModuleInit();

}  // namespace MainMenus
