// HostSystem: the remaining host services the program uses.
//
//  - the process's arguments, as the entry point received them;
//  - the program's home folder (the folder that holds the executable);
//  - high-level requests from outside the program: "quit" and "open these
//    documents", queued here and delivered to installed handlers;
//  - application launch by path, free disk space, the system beep and the
//    mouse-pointer warp hook.
//
// Paths and texts at this level are UTF-8, as the host gives them; callers
// convert to the program's Mac Roman text at their own edge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace HostSystem {

// ---- process arguments ----------------------------------------------------

// Keeps the argument count, vector and environment vector of the process.
void SetProcessArguments(int argc, char** argv, char** envp);
int ArgumentCount();              // 0 before SetProcessArguments
const char* Argument(int index);  // nullptr outside 0..ArgumentCount()-1
char** Environment();

// ---- the program's home folder --------------------------------------------

// The folder that holds the running executable (from /proc/self/exe), as an
// absolute path without a trailing '/' (the root folder is "/"). Falls back
// to the current folder when the executable cannot be found. False when not
// even that is available.
bool HomeFolder(std::string& folder);

// The folder the program was started from (the process's working folder),
// as an absolute path without a trailing '/'. False when it cannot be read.
bool WorkingFolder(std::string& folder);

// The process's working folder as it was when SetProcessArguments ran (the
// folder the user started the program in, whatever folder the program has
// made current since); the working folder before that. Same form as
// WorkingFolder.
bool StartFolder(std::string& folder);

// True when a file or folder exists at the path.
bool PathExists(const char* path);

// ---- high-level requests ----------------------------------------------------

enum class RequestKind { Quit, OpenDocuments };

struct Request {
  RequestKind kind = RequestKind::Quit;
  std::vector<std::string> paths;  // documents of an OpenDocuments request
};

// Result codes of handlers and of Dispatch (0 = no error).
constexpr int kNoError = 0;
constexpr int kEventNotHandled = -1708;  // no handler for the request's kind

using QuitHandler = int (*)();
using OpenDocumentsHandler = int (*)(const std::vector<std::string>& paths);

// Installs (or with nullptr removes) the handler of a request kind. True
// when installed.
bool InstallQuitHandler(QuitHandler handler);
bool InstallOpenDocumentsHandler(OpenDocumentsHandler handler);

// Queue a request (any thread). The window toolkit posts the quit request of
// its window system and dropped documents here; the start-up code posts the
// documents named at launch.
void PostQuit();
void PostOpenDocuments(std::vector<std::string> paths);

// Makes SIGINT, SIGTERM and SIGHUP post a quit request instead of ending the
// process, so that the program winds down through its normal shutdown.
void CatchTerminationSignals();
// True once such a signal arrived (until ClearRequests): the quit it asks
// for is unattended, nobody is there to answer questions.
bool TerminationSignalled();
// Asks for the program's end as a termination signal does (the window
// toolkit when its display went away).
void RequestTermination();

// Takes the next queued request, waiting up to `timeoutSeconds` for one.
// False when none arrived in time.
bool NextRequest(Request& request, double timeoutSeconds);

// Hands the request to its installed handler and returns the handler's
// result, or kEventNotHandled when none is installed.
int Dispatch(const Request& request);

// Drops every queued request and the pending signal (for tests).
void ClearRequests();

// ---- launch, disk, beep, pointer ------------------------------------------

// Starts the program at `path` with no arguments, without waiting for it;
// the child is reaped in the background. False when it cannot be started.
bool LaunchApplication(const char* path);

// Free bytes available on the file system that holds the path; false when
// the file system cannot be asked (e.g. the path does not exist).
bool FreeDiskBytes(const char* path, double& bytes);

// The memory the system can give the program in all: its physical memory
// and its swap space, in bytes; false when the system cannot be asked.
bool TotalMemoryBytes(double& bytes);

// The system alert sound. There is no sound device behind it here: every
// call is counted, and the window toolkit may install a sound of its own.
void Beep();
int64_t BeepCount();
using BeepHook = void (*)();
void SetBeepHook(BeepHook hook);

// Moving the mouse pointer belongs to the window toolkit, which installs the
// hook; without one, WarpPointer does nothing and returns false.
using WarpHook = void (*)(double h, double v);
void SetWarpHook(WarpHook hook);
[[nodiscard]] bool WarpPointer(double h, double v);

void ModuleInit();

}  // namespace HostSystem
