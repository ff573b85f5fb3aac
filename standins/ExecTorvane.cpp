// Stand-in; see ExecTorvane.h.
#include "standins/ExecTorvane.h"

#include "base/MacEnv.h"
#include "base/Shell.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "standins/MainMenus.h"
#include "ui/windows/EditMenus.h"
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

}  // namespace

bool StartAmvero() {
  EventsProcessed = 0;
  if (MacEnv::Terminated || Shell::List == nullptr || Shell::RootWindow == nullptr) return false;
  MainMenus::Initialize();
  EditMenus::CreateAndAppend();
  MainMenus::Update();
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
  MainMenus::ModuleInit();
  EditMenus::ModuleInit();
  MacEnv::ModuleInit();
  Shell::ModuleInit();
}

}  // namespace ExecTorvane
