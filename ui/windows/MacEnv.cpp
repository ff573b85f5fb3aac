#include "ui/windows/MacEnv.h"

#include <cfenv>
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "base/EncodeUt.h"
#include "base/IOBase.h"
#include "base/IOFiles.h"
#include "base/KdrlTypes.h"
#include "base/LogUtil.h"
#include "base/LongMath.h"
#include "ui/windows/Program.h"
#include "base/RealTime.h"
#include "ui/windows/Shell.h"
#include "base/UserQueue.h"
#include "platform/HostSystem.h"
#include "platform/MacRoman.h"
#include "platform/toolkit/ToolkitEvents.h"
#include "ui/windows/ANSIEvents.h"
#include "ui/windows/ANSITerm.h"
#include "ui/windows/Alert.h"
#include "ui/windows/DialogUtils.h"
#include "ui/windows/FileSelect.h"
#include "ui/windows/Graphics.h"
#include "ui/windows/MacScreen.h"
#include "ui/windows/ModMenus.h"
#include "ui/windows/ModSound.h"
#include "ui/windows/Mouse.h"
#include "ui/windows/Printer.h"
#include "ui/windows/ScrollBars.h"
#include "ui/windows/TermIO.h"

namespace MacEnv {

char CommandLine[1024] = {};
char ShortName[40] = {};
char LongName[40] = {};
KdrlTypes::FourCharCode Creator = 0;
StartProc StartupProc = nullptr;
char Version[80] = {};
char Notice[80] = {};

bool Terminated = false;
Proc QuitProc = nullptr;
Proc UnattendedQuitProc = nullptr;

double ScreenFactor = 1.0;
double FontFactor = 1.0;
double WinToMacScaling = 1.0;
bool CombinedNames = false;
bool gInBackground = false;

void* theWindowPtr = nullptr;
void* theMenuBar = nullptr;
void* AdrNegOne = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
void* LogoWindowPtr = nullptr;
bool LogoShown = false;
bool LogoSuppressed = false;

using Strings::CStr;

namespace {

char LogoMessage[80] = {};
TraceProc gTrace = nullptr;

// Codes of the open-document handler.
constexpr int kFileNotFound = -43;
constexpr int kGeneralFailure = -1;
constexpr int kParamErr = -50;
constexpr size_t kMaxDocumentPath = 255;

int OnQuitRequest() {
  if (HostSystem::TerminationSignalled() && UnattendedQuitProc != nullptr) {
    UnattendedQuitProc();
  } else if (QuitProc != nullptr) {
    QuitProc();
  }
  return HostSystem::kNoError;
}

// Appends the documents, in order, until the first that does not exist or
// whose path is too long; answers that failure's code, else 0.
int OnOpenDocuments(const std::vector<std::string>& paths) {
  if (paths.empty()) return kParamErr;
  for (const std::string& host : paths) {
    if (!HostSystem::PathExists(host.c_str())) return kFileNotFound;
    const std::string path = MacRoman::FromUtf8(host);
    if (path.size() > kMaxDocumentPath) return kGeneralFailure;
    AppendDocument(CStr::Of(path));
  }
  return HostSystem::kNoError;
}

// Makes the logo window exist and be shown (unless suppressed); TRUE when
// there is one.
bool ProvideLogoWindow() {
  if (LogoWindowPtr == nullptr) {
    if (!LogoSuppressed) LogoWindowPtr = MacScreen::CreateLogoWindow();
  } else {
    MacScreen::ShowWindow(LogoWindowPtr);
  }
  LogoShown = LogoWindowPtr != nullptr;
  return LogoShown;
}

}  // namespace

void SetTrace(TraceProc trace) { gTrace = trace; }

void Trace(const char* step) {
  if (gTrace != nullptr) gTrace(step);
}

void ModuleInit() {
  static bool done = false;
  if (done) return;
  done = true;
  KdrlTypes::ModuleInit();
  Alert::ModuleInit();
  Buffer::ModuleInit();
  EncodeUt::ModuleInit();
  FileSelect::ModuleInit();
  Graphics::ModuleInit();
  IOBase::ModuleInit();
  LongMath::ModuleInit();
  LogUtil::ModuleInit();
  ModMenus::ModuleInit();
  ModSound::ModuleInit();
  Mouse::ModuleInit();
  Printer::ModuleInit();
  Program::ModuleInit();
  RealTime::ModuleInit();
  Strings::ModuleInit();
  UserQueue::ModuleInit();
  ANSITerm::ModuleInit();
  ScrollBars::ModuleInit();
  Shell::ModuleInit();
  TermIO::ModuleInit();
  DialogUtils::ModuleInit();
  IOFiles::ModuleInit();
  HostSystem::ModuleInit();
  MacRoman::ModuleInit();
  MacScreen::ModuleInit();
}

namespace {
// The buffer heap asks its two-button questions through the program's alert.
int32_t BufferChoice(Strings::CStr text, Strings::CStr button1, Strings::CStr button2, int32_t defaultButton) {
  return Alert::Choice(text, button1, button2, Strings::CStr(""), defaultButton);
}
}  // namespace

void Initialize() {
  // 1. Start values.
  CombinedNames = false;
  WinToMacScaling = 1.0;
  theWindowPtr = nullptr;
  LogoWindowPtr = nullptr;
  QuitProc = &Terminate;
  Terminated = false;
  gInBackground = false;
  LogoSuppressed = false;
  LogoShown = false;
  ScreenFactor = WinToMacScaling;
  FontFactor = 1.0;
  AdrNegOne = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

  // 2. The first library initialisations, in this order.
  Trace("KdrlTypes::InitModule");
  KdrlTypes::InitModule();
  Trace("UserQueue::InitModule");
  UserQueue::InitModule();
  Trace("Buffer::InitModule");
  Buffer::SetAlertProcs(&AlertAndExit, &BufferChoice);
  Buffer::InitModule();
  Trace("Graphics::InitModule");
  Graphics::InitModule();
  Trace("IOBase::Initialize");
  IOBase::Initialize();
  Trace("EncodeUt::InitModule");
  EncodeUt::InitModule();
  Trace("RealTime::InitModule");
  RealTime::InitModule();
  Trace("ModMenus::InitModule");
  ModMenus::InitModule();
  Trace("TermIO::InitModule");
  TermIO::InitModule();
  Trace("LogUtil::InitModule");
  LogUtil::InitModule();

  // 3. Which edition this is.
  Trace("Program::Define");
  Program::Define();

  // 4.
  Mouse::SetWaitOrWatchCursor();

  // 5. Handlers of the system's quit and open-document requests.
  Trace("InstallHandlers");
  if (!HostSystem::InstallQuitHandler(&OnQuitRequest) ||
      !HostSystem::InstallOpenDocumentsHandler(&OnOpenDocuments)) {
    AlertAndExit("Cannot install high level events!");
  }
  // A termination signal (kill, Ctrl-C, the terminal closed) becomes such a
  // quit request, with or without a display: the program winds down through
  // its normal shutdown and closes the open experiment.
  HostSystem::CatchTerminationSignals();

  // 6. The menu bar.
  Trace("LoadMenuBar");
  theMenuBar = MacScreen::LoadMenuBar(kMenuBarId);
  if (theMenuBar == nullptr) {
    AlertAndExit("Menu resource could not be loaded!");
  } else {
    MacScreen::InstallMenuBar(theMenuBar);
  }

  // 7. The toolkit version (0 passes).
  Trace("CheckVersion");
  const int32_t version = MacScreen::ToolkitVersion();
  if (version > 0 && version < kMinToolkitVersion) AlertAndExit("CarbonLib version 1.6 or later required!");

  // 8. Requests that arrived at launch: documents to open are in the
  // command line before anyone reads it. Only those already queued are
  // taken; nothing is waited for.
  Trace("DeliverRequests");
  HostSystem::Request request;
  while (HostSystem::NextRequest(request, 0.0)) HostSystem::Dispatch(request);

  // 9-11. Notice, logo switch, version text.
  Strings::Assign(Notice, "Torvane patch-clamp software");
  LogoSuppressed = Strings::SearchCap(CommandLine, "-NOLOGO", 0) >= 0;
  Strings::Assign(Version, LongName);
  Strings::Concat(Version, " ");
  Strings::Concat(Version, kVersionNumber);
  Strings::Concat(Version, ", ");
  Strings::Concat(Version, kBuildDate);

  // 12.
  char message[80];
  Strings::Assign(message, "Initializing ");
  Strings::Concat(message, LongName);
  Strings::Concat(message, "...");
  ShowLogo(message);
  MarkLogo('1');

  // 13-15. The remaining library modules, then the shell.
  Trace("LongMath::InitModule");
  LongMath::InitModule();
  Trace("ModSound::InitModule");
  ModSound::InitModule();
  Trace("DialogUtils::InitModule");
  DialogUtils::InitModule();
  Trace("ScrollBars::InitModule");
  ScrollBars::InitModule();
  Trace("Printer::Initialize");
  Printer::Initialize();
  MarkLogo('2');
  Trace("FileSelect::Initialize");
  FileSelect::Initialize();
  MarkLogo('3');
  Trace("Shell::Initialize");
  Shell::Initialize();
  MarkLogo('4');
  MarkLogo('5');

  // 16. Floating-point exceptions stay masked for the whole run: division by
  // zero and overflow give infinities or NaN, never a trap.
  std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__GLIBC__)
  fedisableexcept(FE_ALL_EXCEPT);
#endif
  MarkLogo('6');
}

void Shutdown() {
  Trace("UserQueue::ExecuteAfterStack");
  UserQueue::ExecuteAfterStack();
  Trace("ModSound::Off");
  ModSound::Off();
  Trace("Buffer::Shutdown");
  Buffer::Shutdown();
  Trace("DisposeLogo");
  DisposeLogo();
  Trace("FileSelect::Shutdown");
  FileSelect::Shutdown();
}

void Terminate() { Terminated = true; }

void AlertAndExit(Strings::CStr message) {
  if (Strings::Length(message) > 0) {
    Alert::Beep();
    Alert::OK(message);
  }
  Terminate();
}

namespace {

// One scan of the command line for the argument that ends at index `e`
// (just behind an occurrence of the ending). 1: found (result set), 0: not.
bool ScanArgument(int32_t e, Strings::Str result) {
  constexpr int32_t kLastIndex = 1022;
  constexpr int32_t kWorkCapacity = 256;
  char work[kWorkCapacity];
  int32_t length = 0;
  bool inQuotes = false;
  for (int32_t i = 0; i <= kLastIndex; ++i) {
    const char c = CommandLine[i];
    if (c == '"') {
      if (inQuotes && i == e) {
        work[length] = 0;
        if (length == 0) return false;  // an empty argument is no answer
        Strings::Assign(result, work);
        return true;
      }
      inQuotes = !inQuotes;
      length = 0;
      continue;
    }
    if ((c == ',' || c == ' ') && !inQuotes) {
      if (i >= e) {
        work[length] = 0;
        if (length == 0) return false;
        Strings::Assign(result, work);
        return true;
      }
      length = 0;
      continue;
    }
    if (c == 0) {
      // An unquoted last argument is returned whole, like one followed by a
      // separator.
      if (!inQuotes && i >= e && length > 0) {
        work[length] = 0;
        Strings::Assign(result, work);
        return true;
      }
      return false;
    }
    work[length++] = c;
    if (length >= kWorkCapacity - 1) return false;
  }
  return false;
}

}  // namespace

bool GetFromCommandLine(Strings::Str result, Strings::CStr ending) {
  const CStr line(CommandLine, 1023);
  const int32_t endingLength = Strings::Length(ending);
  if (endingLength == 0) return false;
  // Each occurrence of the ending is tried in turn, so that an argument that
  // merely contains the ending (inside quotes, not at its end) does not hide
  // a later one that ends with it.
  for (int32_t at = Strings::SearchCap(line, ending, 0); at >= 0;
       at = Strings::SearchCap(line, ending, at + 1)) {
    if (ScanArgument(at + endingLength, result)) return true;
  }
  return false;
}

bool GetFileFromCommandLine(Strings::Str result, Strings::CStr ending) {
  char name[256] = {};
  if (!GetFromCommandLine(Strings::Str(name, sizeof name), ending)) return false;
  std::string path = name;
  if (!path.empty() && path[0] != '/') {
    std::string folder;
    if (HostSystem::StartFolder(folder)) {
      folder = MacRoman::FromUtf8(folder);
      if (folder.empty() || folder.back() != '/') folder.push_back('/');
      while (path.rfind("./", 0) == 0) path.erase(0, 2);
      path = folder + path;
    }
  }
  if (static_cast<int32_t>(path.size()) > result.cap - 1) return false;
  Strings::AssignStd(result, path);
  return true;
}

void AppendDocument(Strings::CStr path) {
  if (CommandLine[0] != 0) {
    Strings::Concat(CommandLine, ",\"");
  } else {
    Strings::Concat(CommandLine, "\"");
  }
  Strings::Concat(CommandLine, path);
  Strings::Concat(CommandLine, "\"");
}

void ShowLogo(Strings::CStr message) {
  if (!ProvideLogoWindow()) return;
  MacScreen::DrawLogo(LogoWindowPtr, message);
  Strings::Assign(LogoMessage, message);
}

void MarkLogo(char mark) {
  if (LogoShown && LogoWindowPtr != nullptr) MacScreen::DrawMark(LogoWindowPtr, mark);
}

void UpdateLogo() {
  if (LogoShown) {
    char message[80];
    Strings::Assign(message, LogoMessage);
    ShowLogo(message);
  }
}

void HideLogo() {
  if (LogoWindowPtr != nullptr) MacScreen::HideWindow(LogoWindowPtr);
  LogoShown = false;
}

void DisposeLogo() {
  if (LogoWindowPtr != nullptr) MacScreen::DisposeWindow(LogoWindowPtr);
  LogoWindowPtr = nullptr;
  LogoShown = false;
}

void AboutLogo() {
  HideLogo();
  if (!ProvideLogoWindow()) return;
  const int32_t shape = Mouse::GetCursorShape();
  MacScreen::DrawAbout(LogoWindowPtr);
  ModSound::Off();
  Mouse::SetArrowCursor();
  // The click that chose the about box is over first.
  if (ToolkitEvents::Button()) {
    ToolkitTypes::Point where{};
    while (ToolkitEvents::TrackMouse(where)) {
    }
  }
  // Events come through the root terminal, so a menu used meanwhile runs
  // its command (and closes the box).
  namespace Key = ANSIEvents::Key;
  for (bool open = true; open && !Terminated;) {
    uint8_t code = 0;
    uint8_t character = 0;
    ANSITerm::Input(Shell::RootTerminal, code, character);
    const auto window = static_cast<void*>(ANSITerm::ActiveWindow());
    if ((code >= Key::Character && code <= Key::Click) || code == Key::Menu || code == Key::SuspendResume) {
      open = false;
    } else if (code == Key::Redraw) {
      if (window == LogoWindowPtr) MacScreen::DrawAbout(LogoWindowPtr);
    } else if (code == Key::FrontClick) {
      open = window == LogoWindowPtr;
    } else if (code == Key::None) {
      // The program is ending, or no input can come (no display and an
      // empty queue): waiting on would never end.
      open = false;
    }
  }
  Mouse::SetCursorShape(shape);
  ANSITerm::Flush();
  HideLogo();
}

void SetFrameWindow(void*, int32_t) {}

}  // namespace MacEnv
