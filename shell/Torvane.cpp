// Torvane: see Torvane.h.
#include "shell/Torvane.h"

#include "acquisition/devices/SoundDevices.h"
#include "amplifier/control/Amplifier.h"
#include "ui/windows/MacEnv.h"
#include "ui/windows/Shell.h"
#include "base/UserQueue.h"
#include "config/Setup.h"
#include "config/SetupProcs.h"
#include "config/window/SetupTraces.h"
#include "config/window/StartDialog.h"
#include "shell/TvnInitialize.h"
#include "records/StimBase.h"
#include "shell/ControlDialog.h"
#include "shell/MainMenus.h"
#include "ui/windows/Alert.h"
#include "ui/windows/TermIO.h"
#include "acquisition/sweeps/GapFree.h"
#include "program/Login.h"
#include "display/oscilloscope/OsciDialog.h"
#include "photometry/Photometry.h"
#include "protocols/ProtRun.h"
#include "protocols/editor/ProtProcs.h"
#include "electrochem/scan/SECMProcs.h"
#include "lab/serial/SerialDialog.h"
#include "electrochem/Thales_Method.h"
#include "remote/TvnComm.h"
#include "program/Ulmaro.h"
#include "shell/WindowSwitch.h"
#include "ui/dialogs/HelpDialog.h"
#include "ui/dialogs/MacrosTools.h"
#include "ui/dialogs/ModDialog.h"
#include "ui/dialogs/ModDialogLoop.h"
#include "ui/dialogs/ModDialogTools.h"
#include "ui/dialogs/ModDialogUt.h"
#include "ui/windows/ModWindow.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "platform/toolkit/ToolkitScreen.h"

namespace Torvane {

namespace {

constexpr uint8_t kHandled = 1;
constexpr uint8_t kCharacter = 2;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kF5 = 29;
constexpr uint8_t kF15 = 39;
constexpr uint8_t kLastUserEvent = 51;     // characters, special keys, clicks
constexpr uint8_t kWindowActivated = 53;
constexpr uint8_t kWindowChosen = 55;
constexpr uint8_t kFirstWindowEvent = 56;  // moved, iconised, resized, closed
constexpr uint8_t kMenuBarClick = 61;

constexpr TaskEntry kDefaultTasks[TaskCount] = {
    {&ControlDialog::TimerTick, false, false},     {&TvnComm::PeriodicTask, false, false},
    {&ProtRun::NextProtocol, true, false},         {&Amplifier::PeriodicTask, false, false},
    {&SECMProcs::PeriodicTask, false, false},      {&Thales_Method::PeriodicTask, false, false},
    {&SerialDialog::PeriodicTask, false, false},   {&Photometry::PeriodicTask, false, false},
    {&Ulmaro::PeriodicTask, false, false},         {&SoundDevices::PeriodicTask, false, false},
    {&GapFree::PeriodicTask, true, false},
};

// Calls a task unless it is already running further up the stack.
void Run(Task task) {
  TaskEntry& entry = Tasks[task];
  if (entry.proc == nullptr) return;
  if (entry.selfGuarded) {
    entry.proc();
    return;
  }
  if (entry.busy) return;
  entry.busy = true;
  entry.proc();
  entry.busy = false;
}

// Ends the program without asking: the quit check and every question on the
// way take their unattended answers (as without a screen).
void QuitUnattended() {
  QuitRequested = true;
  const bool wasUnattended = Alert::Unattended;
  Alert::Unattended = true;
  if (MacEnv::QuitProc != nullptr) {
    MacEnv::QuitProc();
  } else {
    MacEnv::Terminate();
  }
  Alert::Unattended = wasUnattended;
  // Nobody can answer a file chooser or a refused save here: an unattended
  // run whose quit check did not let it go ends all the same, and says so.
  if (!ControlDialog::Terminate && !MacEnv::Terminated && StimBase::State.ProgramStatus < StimBase::StatusQuit) {
    TermIO::WriteAlertLine("Unattended run: quitting although the quit check was not completed.");
    MainMenus::Terminate();
  }
}

// Ends an unattended session once nothing is left to do.
void QuitIfIdle() {
  if (!QuitWhenIdle || QuitRequested) return;
  const StimBase::StateRecord& state = StimBase::State;
  if (state.ProtocolRunning || state.Acquiring || state.ProgramStatus >= StimBase::StatusQuit) return;
  if (ToolkitEvents::QueuedInputs() > 0) return;
  // A program driven over the batch link (a receiver) waits for its
  // partner, which ends it with "Shutdown" (or "Terminate" and then idles
  // out).
  if (Setup::Settings.BatchCommKind == 1 && state.RemoteActive) return;
  QuitUnattended();
}

bool UserEvent(uint8_t code) { return code >= kCharacter && code <= kLastUserEvent; }

// Escape closes the active dialog when it may be closed: not a front-only
// dialog, and its close procedure agrees.
// The Amplifier window has no Cancel button, and Escape is Cancel: there it
// leaves the window open (it is closed by its close box or the menu).
bool CloseByEscape(DialogTypes::DialogRecord& dialog) {
  if (dialog.frontOnly || &dialog == Amplifier::DialogPtr) return false;
  if (dialog.closeProc != nullptr && !dialog.closeProc(0)) return false;
  if (dialog.deactivateProc != nullptr) dialog.deactivateProc();
  dialog.inFront = false;
  dialog.active = false;
  if (ControlDialog::Dialog.open && ControlDialog::Dialog.visible) (void)ModDialog::BringToFront(ControlDialog::Dialog);  // only raises a window: it cannot fail
  return true;
}

}  // namespace

TaskEntry Tasks[TaskCount] = {};

void ResetTasks() {
  for (int32_t i = 0; i < TaskCount; ++i) Tasks[i] = kDefaultTasks[i];
}

void MainEventFilter(ANSITerm::Terminal*, DialogTypes::DialogRecord* dialog, uint8_t& code, uint8_t& character,
                     uint8_t& modifiers, bool loopPass) {
  StimBase::StateRecord& state = StimBase::State;
  Run(TaskTimerTick);
  // Help sees every event, also those swallowed below.
  HelpDialog::HandleHelp(code, character, modifiers);
  if (loopPass) {
    if (!MacrosTools::PlaybackActive && ModDialog::RecordingActive && MacrosTools::ExecuteWhileRecord) {
      Run(TaskAmplifier);
      Run(TaskScanning);
    }
    MacrosTools::ResetRelativeItem();
  }
  const bool glp = state.GlpMode;
  if (glp && (UserEvent(code) || (code >= kFirstWindowEvent && code <= kMenuBarClick))) {
    Login::UpdateInactivityTimer();
  }
  if (state.UserActionsDisabled || (glp && Login::IsLocked())) {
    if (UserEvent(code) || code == kMenuBarClick) code = kHandled;
  }
  if (code == kCharacter && character == kEscape) {
    if (loopPass && dialog != nullptr && CloseByEscape(*dialog)) code = kHandled;
  } else if (code >= kF5 && code <= kF15) {
    // the answer only says whether the key was one of ours: code carries the same
    (void)WindowSwitch::ExecFunctionKey(code);
  } else if (code == kWindowActivated || code == kWindowChosen) {
    if (dialog != nullptr) WindowSwitch::DeactivateNotebook();
  } else if (code == kMenuBarClick) {
    OsciDialog::CursorsOff();
  }
  if (Setup::Settings.BatchCommKind != 0 && state.RemoteActive) Run(TaskRemote);
  if (glp) Login::CheckForInactivity();
  if (state.MacroRunning && !MacrosTools::PlaybackActive) state.MacroRunning = false;
  if (!state.MacroRunning) {
    for (Task task : {TaskProtocol, TaskAmplifier, TaskScanning, TaskThales, TaskSerial, TaskPhotometry, TaskAddOn}) {
      Run(task);
    }
  }
  Run(TaskSound);
  Run(TaskGapFree);
  if (loopPass) QuitIfIdle();
}

ConfigurationProc AfterConfiguration = nullptr;
bool QuitWhenIdle = false;
bool QuitRequested = false;

Phases RunPhases = {};

void ResetPhases() {
  RunPhases = Phases{&TvnInitialize::InitAllModules, &Initialize, &StartDialog::StartMenu, &TvnInitialize::Initialize,
                     &ModDialogLoop::Execute};
}

bool Initialize(bool& showStartDialog) {
  if (!Login::InitialLogin()) return false;
  MacEnv::ShowLogo("Loading Configuration ...");
  if (!SetupProcs::LoadSettings(showStartDialog)) return false;
  // A configuration that was never stored runs on its defaults: a first start
  // takes the ready-made protocol pool of the configured amplifier. Decided
  // here, before the start-up dialog may store the configuration.
  ProtProcs::DefaultSettings = Setup::Settings.Header.NeverStored;
  return true;
}

namespace {
// TRUE when the run that is ending was unattended: its shutdown asks nobody.
bool gUnattendedEnd = false;
// The start's last window step, after which no step moves a window or
// brings one to the front: the first window (when given) goes to the
// front, and every window's title bar is made visible in that stacking.
// Places kept from another screen may lie on each other where the screen
// has no room to lay them apart, and windows brought to the front after
// they were laid apart may cover title bars.
void ShowTitleBars(DialogTypes::DialogRecord* first) {
  if (first != nullptr && first->open) (void)ModDialog::BringToFront(*first);  // only raises a window: it cannot fail
  if (ModWindow::ShowAllTitleBars() > 0) ModDialogTools::ForAllDo(&ModDialogUt::UpdateWindowPosition);
}
// The start-up dialog's Continue runs the second stage; the window it
// brought to the front last stays in front.
bool SecondStageAfterStartDialog() {
  if (!RunPhases.secondStage(true)) return false;
  if (StimBase::State.ProgramStatus < StimBase::StatusQuit) ShowTitleBars(nullptr);
  return true;
}
// The Configuration window's restart asks the quit check.
bool QuitCheck() {
  MainMenus::VerifyShutdown();
  return StimBase::State.ProgramStatus >= StimBase::StatusQuit;
}
}  // namespace

bool Run(uint8_t kind, bool amplOnly) {
  // Read now: the second stage empties the command line.
  char quit[8] = {};
  const bool noDisplay = ToolkitScreen::ActiveBackend() != ToolkitScreen::Backend::Sdl;
  const bool unattended = MacEnv::GetFromCommandLine(quit, "-QUIT") || noDisplay;
  // Without a display nobody sees a question, and with "-QUIT" nobody is
  // there to answer one (a message of the start-up would wait for ever):
  // every one takes its default answer, as the quit check of an unattended
  // run does, and messages go to the Notebook.
  const bool wasUnattended = Alert::Unattended;
  if (unattended) Alert::Unattended = true;
  StimBase::ProgramKind = kind;
  StimBase::AmplOnly = amplOnly;
  RunPhases.initAllModules();
  StartDialog::SecondStage = &SecondStageAfterStartDialog;
  SetupTraces::SetQuitCheck(&QuitCheck);
  StimBase::FirstDialogPtr = amplOnly ? Amplifier::DialogPtr : &ControlDialog::Dialog;
  // A termination signal ends the program as an unattended run does.
  MacEnv::UnattendedQuitProc = &QuitUnattended;
  gUnattendedEnd = unattended;
  (void)UserQueue::InstallAfterProc(&Shutdown);  // one of two procedures installed at start, in 50 slots
  bool showStartDialog = false;
  const bool ok = RunPhases.initialize(showStartDialog);
  if (kind == 1) {
    // The analysis program has no hardware to choose.
    showStartDialog = false;
    Setup::Settings.ActiveAmpl = 1;
  }
  if (!ok) {
    Alert::Unattended = wasUnattended;
    return false;
  }
  if (AfterConfiguration != nullptr) AfterConfiguration(showStartDialog);
  if (showStartDialog) {
    RunPhases.startMenu();
  } else if (!RunPhases.secondStage(false)) {
    StimBase::State.ProgramStatus = StimBase::StatusQuit;
  }
  if (StimBase::State.ProgramStatus < StimBase::StatusQuit) {
    // Read only now: the second stage may have chosen another first window.
    auto* first = static_cast<DialogTypes::DialogRecord*>(StimBase::FirstDialogPtr);
    // A first window that could not be created leaves the loop with the
    // root terminal, so that events (the quit request among them) still
    // arrive.
    ANSITerm::Terminal* terminal = first != nullptr && first->open ? first->terminal : nullptr;
    if (terminal == nullptr) {
      terminal = Shell::RootTerminal;
      if (first != nullptr && !first->open) first = nullptr;
    }
    if (!showStartDialog) ShowTitleBars(first);
    QuitWhenIdle = unattended;
    QuitRequested = false;
    RunPhases.mainLoop(terminal, first, &MainEventFilter, ControlDialog::Terminate);
    QuitWhenIdle = false;
  }
  // A run ended by a termination signal is ended without asking, too.
  gUnattendedEnd = unattended || QuitRequested;
  Alert::Unattended = wasUnattended;
  return true;
}

void Shutdown() {
  // The module shutdown closes the experiment, which may ask (whether to
  // rebuild a file with gaps) or report a failure: at the end of an
  // unattended run nobody is there to answer, so every question takes its
  // unattended answer and every message goes to the Notebook, as during the
  // run. Without this the program would wait for ever with its window open.
  const bool wasUnattended = Alert::Unattended;
  if (gUnattendedEnd) Alert::Unattended = true;
  TvnInitialize::Shutdown();
  Alert::Unattended = wasUnattended;
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  ControlDialog::ModuleInit();
  HelpDialog::ModuleInit();
  MacrosTools::ModuleInit();
  ModDialog::ModuleInit();
  Amplifier::ModuleInit();
  SoundDevices::ModuleInit();
  StimBase::ModuleInit();
  TvnInitialize::ModuleInit();
  SetupProcs::ModuleInit();
  StartDialog::ModuleInit();
  UserQueue::ModuleInit();
  MacEnv::ModuleInit();
  ResetTasks();
  ResetPhases();
}

}  // namespace Torvane
