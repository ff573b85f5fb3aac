// MenuBar: the program's menu bar as the modules below the shell reach it:
// bringing the menus in line with the settings and the open data file,
// the File menu, the protocol items, quitting, the repaint of the menus
// and the display after a change of the traces' properties
// (`MenuProcs::Repaint`), and the Display menu's fixed Y-scale toggle.
//
// The shell's `MainMenus` (with `MenuProcs`) owns the menu bar and describes
// each procedure;
// `MainMenus::InstallMenuBar` hands its procedures to `SetProcs` at
// start-up. Every procedure here calls the installed one of the same name;
// until one is installed a call does nothing.
#pragma once

#include <cstdint>

namespace MenuBar {

// The handle of the "Windows" menu; 0 while not built.
extern int32_t MainMenu;

struct Procs {
  void (*Update)();
  void (*UpdateFileMenu)();
  void (*InsertProtocolNames)();
  void (*VerifyShutdown)();
  void (*Terminate)();
  bool (*SaveModifiedFiles)();  // MainMenus::SaveModifiedFiles
  void (*Repaint)(bool reload);  // MenuProcs::Repaint
  void (*ToggleFixedYScale)();
  void (*ModuleInit)();  // MainMenus::ModuleInit
};
// Installs the menu bar's procedures (any entry may be nil).
void SetProcs(const Procs& procs);

void Update();
void UpdateFileMenu();
void InsertProtocolNames();
void VerifyShutdown();
void Terminate();
// Asks about each modified pool or file and saves the chosen ones; FALSE when
// the user cancelled or a save failed. Nothing installed: TRUE.
bool SaveModifiedFiles();
void Repaint(bool reload);
// The Display menu's "Fixed Y-scale" toggle (automatic scaling off first).
void ToggleFixedYScale();

// Brings the owner up: the installed MainMenus::ModuleInit, so that an
// initialisation chain that reaches this module initialises MainMenus as before.
void ModuleInit();

}  // namespace MenuBar
