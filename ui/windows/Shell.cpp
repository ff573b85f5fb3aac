#include "ui/windows/Shell.h"

#include "base/BufferText.h"
#include "base/KdrlTypes.h"
#include "ui/windows/MacEnv.h"
#include "base/UserQueue.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/EditState.h"
#include "ui/windows/EditUtility.h"
#include "ui/windows/Editor.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/ModWindow.h"
#include "ui/windows/Mouse.h"

namespace Shell {

Buffer::NamedBuffer List = nullptr;
char ListTitle[32] = {};
Graphics::GraphicsWindow* RootWindow = nullptr;
ANSITerm::Terminal* RootTerminal = nullptr;
StartProc StartupProc = nullptr;

namespace {

constexpr int32_t kRootWindowResource = 143;
constexpr int32_t kRootWindowKind = 8;
constexpr int16_t kRootFontNumber = 22;
constexpr int16_t kRootFontSize = 12;
// The root window's place (window resource 143): a text window with a close
// box, made visible by the edition when it is to be seen.
constexpr int16_t kRootTop = 60, kRootLeft = 40, kRootBottom = 660, kRootRight = 860;

// TRUE once the shell's buffers exist; the program is not run without them.
bool gBuffersMade = false;

// At the end of the program: the root terminal and window go with it.
void CloseConsole() {
  if (RootTerminal != nullptr) ANSITerm::Close(RootTerminal);
  RootTerminal = nullptr;
  if (RootWindow != nullptr) ModWindow::Remove(RootWindow);
  RootWindow = nullptr;
  EditState::Console = nullptr;
  EditState::Window = nullptr;
  MacEnv::theWindowPtr = nullptr;
}

}  // namespace

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  Buffer::ModuleInit();
  ModWindow::ModuleInit();
  ANSITerm::ModuleInit();
  BufferText::ModuleInit();
  Editor::ModuleInit();
  EditState::ModuleInit();
  EditUtility::ModuleInit();
  Graphics::ModuleInit();
  KdrlTypes::ModuleInit();
  MacEnv::ModuleInit();
  Mouse::ModuleInit();
  UserQueue::ModuleInit();
  Strings::ModuleInit();
}

bool InitializeVariables() {
  gBuffersMade = false;
  Buffer::NamedBuffer shell = Buffer::Create("Shell", Buffer::OrgDirectory);
  if (shell == nullptr) return false;
  Buffer::NamedBuffer saved = Buffer::GetDefaultDirectory();
  Buffer::SetDefaultDirectory(shell);
  List = Buffer::Create("List", Buffer::OrgText);
  Strings::Assign(ListTitle, "List");
  if (List == nullptr) return false;
  BufferText::SetMaxRecords(List, kListMaxLines);
  Buffer::SetDefaultDirectory(saved);
  Buffer::NamedBuffer user = Buffer::Create("User", Buffer::OrgDirectory);
  if (user == nullptr) return false;
  Buffer::SetDefaultDirectory(user);
  EditState::Console = nullptr;
  EditState::ListConsole = nullptr;
  EditState::Window = nullptr;
  MacEnv::theWindowPtr = nullptr;
  gBuffersMade = true;
  return true;
}

void InitializeConsole() {
  if (!Graphics::Initialize()) {
    MacEnv::AlertAndExit("Graphics not initialized!");
  } else if (!ANSITerm::Initialize()) {
    MacEnv::AlertAndExit("ANSITerm not initialized!");
  }
  EditUtility::WindowParameters parameters;
  parameters.fontNumber = kRootFontNumber;
  parameters.fontSize = kRootFontSize;
  parameters.top = kRootTop;
  parameters.left = kRootLeft;
  parameters.bottom = kRootBottom;
  parameters.right = kRootRight;
  if (!EditUtility::CreateEditTerminal(List, kRootWindowResource, parameters, kRootWindowKind,
                                       /*inFront=*/false, /*closeBox=*/true, /*visible=*/false, RootWindow,
                                       RootTerminal)) {
    MacEnv::AlertAndExit("Shell window could not be created!");
  }
  (void)UserQueue::InstallAfterProc(&CloseConsole);  // one of two procedures installed at start, in 50 slots
  EditState::Console = RootTerminal;
  EditState::Window = RootWindow;
  MacEnv::theWindowPtr = ModWindow::GetMacWindow(RootWindow);
}

void Initialize() {
  MacEnv::Trace("Shell::InitializeVariables");
  if (!InitializeVariables()) {
    // Without its buffers the program has nowhere to keep its text: end the
    // start-up in order instead of running on without them.
    MacEnv::AlertAndExit("Shell buffers could not be created!");
    return;
  }
  MacEnv::Trace("Shell::InitializeConsole");
  InitializeConsole();
  MacEnv::Trace("Editor::Initialize");
  Editor::Initialize();
  BufferText::Append(List, "");
}

void Run(StartProc startupProc) {
  Mouse::SetArrowCursor();
  StartupProc = startupProc;
  if (!gBuffersMade) return;  // start-up failed before the shell existed
  MacEnv::Trace("Editor::EditShell");
  Editor::EditShell();
}

}  // namespace Shell
