// MacEnv: the program's environment on the host system.
//
// Brings the base library and the window layer up in a fixed order, installs
// the handlers for the system's quit and open-document requests, loads the
// menu bar, keeps the command line and the program's identity (names,
// creator code, version string), shows the start-up logo with its progress
// messages and the about box, and owns the global stop flag `Terminated`
// that ends every event loop. Main thread only.
#pragma once

#include <cstdint>

#include "base/KdrlTypes.h"
#include "base/Strings.h"

namespace MacEnv {

using StartProc = bool (*)();  // an edition's start procedure (result ignored)
using Proc = void (*)();

// ---- globals --------------------------------------------------------------

// The command line: the program's arguments, each in double quotes,
// separated by ", "; documents delivered by open-document requests are
// appended as "path" (separated by a comma only). At most 1023 characters.
extern char CommandLine[1024];

extern char ShortName[40];  // used by other modules to form file names
extern char LongName[40];   // heads the version string and the splash text
extern KdrlTypes::FourCharCode Creator;
extern StartProc StartupProc;  // set by Program::Define
extern char Version[80];       // LongName, " v1.0.0, 01-Dec-2026"
extern char Notice[80];        // the notice line of the about box

extern bool Terminated;  // TRUE ends every event loop; never goes back
extern Proc QuitProc;    // called on the system's quit request
// Called instead of QuitProc when the quit request comes from a termination
// signal (SIGTERM, SIGINT, SIGHUP): the program ends without asking.
extern Proc UnattendedQuitProc;

extern double ScreenFactor;
extern double FontFactor;
extern double WinToMacScaling;
extern bool CombinedNames;
extern bool gInBackground;

extern void* theWindowPtr;   // system window of the shell's root window; nil at start
extern void* theMenuBar;     // the menu bar loaded at start
extern void* AdrNegOne;      // the address -1 ("in front of all windows")
extern void* LogoWindowPtr;  // the logo and about-box window; nil when not created
extern bool LogoShown;
extern bool LogoSuppressed;  // "-NOLOGO" on the command line: no logo window ever

// ---- the version and texts of start-up ------------------------------------

inline constexpr const char kVersionNumber[] = "v1.0.0";
inline constexpr const char kBuildDate[] = "01-Dec-2026";
inline constexpr int32_t kMenuBarId = 129;
// The lowest toolkit version accepted (a version query answering 0 passes).
inline constexpr int32_t kMinToolkitVersion = 0x160;

// ---- procedures -----------------------------------------------------------

void ModuleInit();
// The start-up of the environment: globals, first library initialisations,
// Program::Define, request handlers, menu bar, version check, pending
// open-document requests, logo, remaining initialisations, Shell::Initialize.
void Initialize();
// The end: after-procedure stack, tone off, buffer heap, logo, file choosers.
void Shutdown();

// Sets Terminated.
void Terminate();
// A beep and a modal alert with the message (when it is not empty), then
// Terminate. Returns to the caller: start-up goes on and the loops end.
void AlertAndExit(Strings::CStr message);

// Finds the argument of the command line that ends with `ending` (case is
// ignored) and assigns it, without its quotes, to `result`; FALSE (result
// untouched) when there is none. An unquoted argument that contains the
// ending is returned whole.
bool GetFromCommandLine(Strings::Str result, Strings::CStr ending);
// As GetFromCommandLine for a file name: a relative name is completed
// against the folder the program was started from (the shell's working
// folder at the start, HostSystem::StartFolder), not the program's own
// folder nor the settings folder the start has made current since. FALSE when there is none, or when
// the completed path does not fit `result`.
bool GetFileFromCommandLine(Strings::Str result, Strings::CStr ending);

// Appends a document path ("path", after a comma when the line is not
// empty) as the open-document handler does. Mac Roman text.
void AppendDocument(Strings::CStr path);

// The logo window.
void ShowLogo(Strings::CStr message);
void MarkLogo(char mark);
void UpdateLogo();
void HideLogo();
void DisposeLogo();
void AboutLogo();
void SetFrameWindow(void* window, int32_t value);

// ---- for tests ------------------------------------------------------------

// When set, every step of Initialize and Shutdown is reported by name
// ("KdrlTypes::InitModule", "Program::Define", ...), in order.
using TraceProc = void (*)(const char* step);
void SetTrace(TraceProc trace);
void Trace(const char* step);  // reports a step when a trace is set

}  // namespace MacEnv
