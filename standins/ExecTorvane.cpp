// Stand-in; see ExecTorvane.h.
#include "standins/ExecTorvane.h"

#include "acquisition/interface/iocontrol/IOControls.h"
#include "base/MacEnv.h"
#include "numerics/equations/Calculator.h"
#include "numerics/equations/ParserDialog.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "standins/ModMenus.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "base/Shell.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditDisplay.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/Editor.h"
#include "ui/windows/ModWindow.h"

namespace ExecTorvane {

std::string Script;
bool QuitAtStart = false;
int EventsProcessed = 0;

namespace {

bool QuitRequested() {
  char argument[16];
  return MacEnv::GetFromCommandLine(argument, "-QUIT");
}

// Nothing further can arrive: the headless backend with an empty queue.
bool InputExhausted() {
  return ToolkitScreen::ActiveBackend() != ToolkitScreen::Backend::Sdl && ToolkitEvents::QueuedInputs() == 0 &&
         EditState::TraceState != EditState::kTracePlaying;
}

// The "Windows" menu: the windows that exist so far, each run until it is
// closed (hidden), then the text editing goes on.
constexpr int16_t kWindowsMenu = 140;
char equationText[1024] = "";

void RunWindow(DialogTypes::DialogRecord& dialog) {
  if (!dialog.open) return;
  ModDialog::Show(dialog);
  ModDialog::BringToFront(dialog);
  ModDialogLoop::ActiveTerminal = dialog.terminal;
  ModDialogLoop::ActiveDialogPtr = &dialog;
  while (dialog.visible && !MacEnv::Terminated) {
    if (!ModDialogLoop::DoPoll(true) && InputExhausted()) break;
  }
  ModDialog::Hide(dialog);
  ModDialogLoop::ActiveTerminal = nullptr;
  ModDialogLoop::ActiveDialogPtr = nullptr;
  ModWindow::BringToFront(Shell::RootWindow);
}

void WindowsMenu(int16_t, int16_t item) {
  static bool framework = false;
  if (!framework) {
    ModDialogLoop::InitAllModules();
    framework = true;
  }
  switch (item) {
    case 1:
      Calculator::ModuleInit();
      if (Calculator::Initialize()) RunWindow(Calculator::Dialog);
      break;
    case 2:
      ParserDialog::ModuleInit();
      ParserDialog::Edit("Equation Editor", equationText, "", 0, nullptr, ParserProcs::ParserExtension, nullptr, true);
      RunWindow(ParserDialog::Dialog);
      break;
    case 3:
      IOControls::ModuleInit();
      if (IOControls::Initialize()) RunWindow(IOControls::Dialog);
      break;
    default: break;
  }
}

void InstallWindowsMenu() {
  if (ToolkitMenus::GetMenuHandle(kWindowsMenu) != nullptr) return;
  ToolkitMenus::MenuRef menu = ToolkitMenus::NewMenu(kWindowsMenu, "Windows");
  if (menu == nullptr) return;
  for (const char* item : {"Calculator", "Equation Editor", "I/O Control"}) ToolkitMenus::AppendMenuItemText(menu, item);
  ToolkitMenus::InsertMenu(menu, 0);
  ToolkitMenus::DrawMenuBar();
  ModMenus::SetMenuProc(kWindowsMenu, &WindowsMenu);
}

}  // namespace

bool StartAmvero() {
  EventsProcessed = 0;
  if (MacEnv::Terminated || Shell::List == nullptr || Shell::RootWindow == nullptr) return false;
  InstallWindowsMenu();
  EditUtility::AttachWindow(Shell::List, Shell::RootWindow, Shell::RootTerminal);
  MacEnv::HideLogo();
  ModWindow::BringToFront(Shell::RootWindow);
  EditUtility::SetupBuffer(Shell::List, true, true, true);
  EditDisplay::Message("Keypad editor: Help key for the keys; close the window or Quit to end.");
  if (!Script.empty()) ToolkitEvents::PostText(Script.c_str());
  if (QuitAtStart || QuitRequested()) ToolkitEvents::PostQuit();
  while (!MacEnv::Terminated && EditUtility::BufferWindowIsOpen(Shell::List)) {
    uint8_t code = 0, character = 0, modifiers = 0;
    if (!EditDisplay::InputKey(code, character, modifiers)) {
      if (InputExhausted()) break;
      ANSITerm::DoBlinkCursor(EditState::Console);
      continue;
    }
    ++EventsProcessed;
    Editor::ProcessCommand(code, character, modifiers);
  }
  // Keep the text's editing state for whoever shows the buffer next.
  EditUtility::SaveEditState();
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Editor::ModuleInit();
  EditUtility::ModuleInit();
  MacEnv::ModuleInit();
  Shell::ModuleInit();
}

}  // namespace ExecTorvane
