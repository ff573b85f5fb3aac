// Stand-in; see ExecTorvane.h.
#include "standins/ExecTorvane.h"

#include "acquisition/interface/iocontrol/IOControls.h"
#include "acquisition/interface/Vrl.h"
#include "amplifier/control/AmplInit.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/q9core/Qor9Base.h"
#include "amplifier/q9window/BravikQ9Init.h"
#include "amplifier/q9window/BravikQor9.h"
#include "base/MacEnv.h"
#include "config/Setup.h"
#include "records/StimBase.h"
#include "ui/dialogs/ModDialogTools.h"
#include "config/LineColors.h"
#include "config/SetupDialog.h"
#include "numerics/equations/Calculator.h"
#include "numerics/equations/ParserDialog.h"
#include "platform/toolkit/ToolkitMenus.h"
#include "ui/windows/ModMenus.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "base/Shell.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"
#include "shell/MainMenus.h"
#include "stimulus/PgfBase.h"
#include "stimulus/PgfDialog.h"
#include "stimulus/PgfPool.h"
#include "ui/windows/EditMenus.h"
#include "ui/windows/TermWindow.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditDisplay.h"
#include "display/oscilloscope/OsciDialog.h"
#include "display/oscilloscope/OsciProcs.h"
#include "display/oscilloscope/TraceProperty.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/Editor.h"
#include "ui/windows/ModWindow.h"

namespace ExecTorvane {

// Runs a program session: StartAmvero prepares the Notebook and menus, posts any scripted input,
// runs the amplifier window if there is one, then hands keys to the terminal or the editor until
// the session ends. Menu commands open further windows through RunWindow, which polls in a nested
// loop and returns to the Notebook afterwards. Script and QuitAtStart must be set before
// StartAmvero, which also resets EventsProcessed.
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
  // Under the Sdl backend this is never true, as a user can still act. A playing trace also keeps
  // the session alive, even with an empty queue.
  return ToolkitScreen::ActiveBackend() != ToolkitScreen::Backend::Sdl && ToolkitEvents::QueuedInputs() == 0 &&
         EditState::TraceState != EditState::kTracePlaying;
}

// The "Windows" menu: the windows that exist so far, each run until it is
// closed (hidden), then the text editing goes on.
int32_t WindowsMenuHandle = 0;
char equationText[1024] = "";

// Blocks until the dialog is hidden, the program terminates, or a poll finds nothing and no input
// can follow. A dialog that is not open is left alone, so callers initialize it first.
void RunWindow(DialogTypes::DialogRecord& dialog) {
  if (!dialog.open) return;
  ModDialog::Show(dialog);
  ModDialog::BringToFront(dialog);
  ModDialogLoop::ActiveTerminal = dialog.terminal;
  ModDialogLoop::ActiveDialogPtr = &dialog;
  while (dialog.visible && !MacEnv::Terminated) {
    if (!ModDialogLoop::DoPoll(true) && InputExhausted()) break;
  }
  // The loop can also end with the dialog still visible, so it is hidden here in each case. The
  // active pointers are then cleared so that they do not keep referring to it.
  ModDialog::Hide(dialog);
  ModDialogLoop::ActiveTerminal = nullptr;
  ModDialogLoop::ActiveDialogPtr = nullptr;
  ModWindow::BringToFront(Shell::RootWindow);
}

// Declared ahead because RunAmplifierWindow uses it before its definition.
void StartFramework();

// The amplifier's periodic work while its window runs: test dovur,
// read-outs, capacitance tracking.
void AmplifierFilter(ANSITerm::Terminal*, DialogTypes::DialogRecord*, uint8_t&, uint8_t&, uint8_t&, bool) {
  Amplifier::PeriodicTask();
}

// The amplifier-only edition's first window: the Amplifier window of a
// model-9/10 amplifier found at start (the simulated one under
// "-SIMULATE"), run until it is closed.
void RunAmplifierWindow() {
  if (Vrl::Status() == 0 || StimBase::State.AmplifierKind != Amplifier::kQor9) return;
  StartFramework();
  // The amplifier's monitor and stimulus channels and their scaling.
  Amplifier::SetDefaultChannels();
  AmplInit::UpdateAmplifierSettings(Setup::Settings.ActiveAmpl);
  if (!AmplInit::InitializeDialog()) return;
  // The user filter is shared by the dialogs, so the previous one is put back after the run;
  // otherwise the amplifier's periodic task would go on under other windows.
  const DialogTypes::EventFilterProc saved = ModDialogTools::UserEventFilter;
  ModDialogTools::UserEventFilter = &AmplifierFilter;
  RunWindow(Qor9Base::Dialog);
  ModDialogTools::UserEventFilter = saved;
  // The session ends with the window: it is destroyed before the amplifier goes down.
  BravikQor9::CloseWindow();
  // Unlike the menu windows, which RunWindow only hides, this dialog is shut down after its run.
  ModDialog::Shutdown(Qor9Base::Dialog);
}

void StartFramework() {
  // Each opener calls this first, but the static flag lets InitAllModules run only once in the
  // process.
  static bool framework = false;
  if (!framework) {
    ModDialogLoop::InitAllModules();
    framework = true;
  }
}

void OpenCalculator() {
  StartFramework();
  Calculator::ModuleInit();
  if (Calculator::Initialize()) RunWindow(Calculator::Dialog);
}

void OpenEquationEditor() {
  StartFramework();
  ParserDialog::ModuleInit();
  ParserDialog::Edit("Equation Editor", equationText, "", 0, nullptr, ParserProcs::ParserExtension, nullptr, true);
  RunWindow(ParserDialog::Dialog);
}

void OpenIOControl() {
  StartFramework();
  IOControls::ModuleInit();
  if (IOControls::Initialize()) RunWindow(IOControls::Dialog);
}

void OpenConfiguration() {
  StartFramework();
  SetupDialog::ModuleInit();
  if (SetupDialog::Initialize()) RunWindow(SetupDialog::Dialog);
}

void OpenLineColors() {
  StartFramework();
  LineColors::ModuleInit();
  if (LineColors::InitDialog()) RunWindow(LineColors::Dialog());
}

void OpenPgfEditor() {
  StartFramework();
  PgfPool::ModuleInit();
  // The default pool is loaded only when none is in memory, so an already loaded pool is kept. If
  // loading fails, the editor does not open.
  if (PgfBase::PgfPoolRoot == nullptr && !PgfPool::LoadDefPool(true)) return;
  if (PgfDialog::Initialize()) RunWindow(PgfDialog::Dialog);
}

void OpenOscilloscope() {
  StartFramework();
  OsciDialog::ModuleInit();
  if (OsciDialog::Initialize()) {
    // The window is shown before DrawLast draws into it; RunWindow then shows it again and starts
    // polling.
    ModDialog::Show(OsciDialog::Dialog);
    OsciProcs::DrawLast();
    RunWindow(OsciDialog::Dialog);
  }
}

// The windows that exist so far, appended to the program's Windows menu.
void InstallWindowsMenu() {
  WindowsMenuHandle = MainMenus::MainMenu;
  // This guard keeps a repeated StartAmvero from adding the entries twice: the eight items
  // appended below already bring the count above 5.
  if (WindowsMenuHandle == 0 || ModMenus::CountItems(WindowsMenuHandle) > 5) return;
  ModMenus::AppendItem(WindowsMenuHandle, "-");
  ModMenus::AppendItem(WindowsMenuHandle, "Calculator");
  // The item just appended is the last one, so the item count is its number. Each SetItemProc must
  // therefore directly follow its AppendItem.
  ModMenus::SetItemProc(WindowsMenuHandle, ModMenus::CountItems(WindowsMenuHandle), &OpenCalculator);
  ModMenus::AppendItem(WindowsMenuHandle, "Equation Editor");
  ModMenus::SetItemProc(WindowsMenuHandle, ModMenus::CountItems(WindowsMenuHandle), &OpenEquationEditor);
  ModMenus::AppendItem(WindowsMenuHandle, "I/O Control");
  ModMenus::SetItemProc(WindowsMenuHandle, ModMenus::CountItems(WindowsMenuHandle), &OpenIOControl);
  ModMenus::AppendItem(WindowsMenuHandle, "Configuration");
  ModMenus::SetItemProc(WindowsMenuHandle, ModMenus::CountItems(WindowsMenuHandle), &OpenConfiguration);
  ModMenus::AppendItem(WindowsMenuHandle, "Line Colors");
  ModMenus::SetItemProc(WindowsMenuHandle, ModMenus::CountItems(WindowsMenuHandle), &OpenLineColors);
  ModMenus::AppendItem(WindowsMenuHandle, "PGF-Editor");
  ModMenus::SetItemProc(WindowsMenuHandle, ModMenus::CountItems(WindowsMenuHandle), &OpenPgfEditor);
  ModMenus::AppendItem(WindowsMenuHandle, "Oscilloscope");
  ModMenus::SetItemProc(WindowsMenuHandle, ModMenus::CountItems(WindowsMenuHandle), &OpenOscilloscope);
  MainMenus::Update();
}

}  // namespace

// Returns false only when the program is already terminated or the Notebook's buffer or window
// does not exist; an ended session gives true.
bool StartAmvero() {
  EventsProcessed = 0;
  if (MacEnv::Terminated || Shell::List == nullptr || Shell::RootWindow == nullptr) return false;
  // The Notebook window is the root window; the edition's menu bar.
  ModWindow::WindowParameters parameters;
  ModWindow::GetWindowParameters(Shell::RootWindow, parameters);
  TermWindow::Install(parameters, true);
  StartFramework();
  if (MainMenus::MainMenu == 0) {
    MainMenus::InstallMenus();
    MainMenus::InitializeHelp();
  }
  InstallWindowsMenu();
  MacEnv::HideLogo();
  ModWindow::BringToFront(Shell::RootWindow);
  EditUtility::SetupBuffer(Shell::List, true, true, true);
  EditDisplay::Message("Help: Insert. GOLD: Num Lock/F11. Quit: Ctrl+Q");
  // The script is posted before the quit request, and both before the amplifier window runs, so
  // that window's polling can already meet them.
  if (!Script.empty()) ToolkitEvents::PostText(Script.c_str());
  if (QuitAtStart || QuitRequested()) ToolkitEvents::PostQuit();
  RunAmplifierWindow();
  while (!MacEnv::Terminated && TermWindow::Visible && EditUtility::BufferWindowIsOpen(Shell::List)) {
    uint8_t code = 0, character = 0, modifiers = 0;
    // Without a key, a headless run with nothing left to read ends here instead of looping
    // forever; otherwise the cursor blinks and the loop tries again.
    if (!EditDisplay::InputKey(code, character, modifiers)) {
      if (InputExhausted()) break;
      ANSITerm::DoBlinkCursor(EditState::Console);
      continue;
    }
    ++EventsProcessed;
    // The current console decides who gets the key: the Notebook's terminal has its own handler,
    // and any other console goes to the editor.
    if (EditState::Console == TermWindow::Terminal) {
      TermWindow::ProcessEvent(code, character, modifiers);
    } else {
      Editor::ProcessCommand(code, character, modifiers);
    }
  }
  // Keep the text's editing state for whoever shows the buffer next.
  EditUtility::SaveEditState();
  // The windows the menus made go with the session.
  TraceProperty::Shutdown();
  return true;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so a module that leads back here returns at once.
  done = true;
  Editor::ModuleInit();
  EditUtility::ModuleInit();
  MainMenus::ModuleInit();
  EditMenus::ModuleInit();
  TermWindow::ModuleInit();
  MacEnv::ModuleInit();
  Shell::ModuleInit();
}

}  // namespace ExecTorvane
