/*
 * Gives the program its process-level services: arguments, folders, quit and open requests,
 * launching, and memory and disk figures. Requests arrive by two paths: the Post calls append to a
 * locked queue, while termination signals only set flags, since a signal handler must not take a
 * mutex. NextRequest merges both paths, and Dispatch runs the handler installed for the request it
 * is given. SetProcessArguments has to run before the working folder changes, because it records
 * the start folder.
 */
#include "platform/HostSystem.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

extern char** environ;

namespace HostSystem {

namespace {

int gArgc = 0;
char** gArgv = nullptr;
std::string gStartFolder;  // see StartFolder
char** gEnvp = nullptr;

// Guards gQueue; the two signal flags below are written without it.
std::mutex gQueueLock;
std::condition_variable gQueueSignal;
std::deque<Request> gQueue;
// Consumed by TakeSignal, so a signal yields one Quit, whereas gTerminating survives that and is
// reset only by ClearRequests.
volatile sig_atomic_t gSignalled = 0;
volatile sig_atomic_t gTerminating = 0;  // stays set once a signal came

std::atomic<QuitHandler> gQuitHandler{nullptr};
std::atomic<OpenDocumentsHandler> gOpenHandler{nullptr};

std::atomic<int64_t> gBeeps{0};
std::atomic<BeepHook> gBeepHook{nullptr};
std::atomic<WarpHook> gWarpHook{nullptr};

// Runs in signal context, so it does nothing beyond storing to sig_atomic_t flags.
extern "C" void OnTerminationSignal(int) {
  gSignalled = 1;
  gTerminating = 1;
}

// Takes a pending signal as a quit request. Called with the queue locked.
bool TakeSignal(Request& request) {
  if (gSignalled == 0) return false;
  // Several signals arriving before this point collapse into a single Quit request.
  gSignalled = 0;
  request = Request{};
  request.kind = RequestKind::Quit;
  return true;
}

}  // namespace

void SetProcessArguments(int argc, char** argv, char** envp) {
  // The folder the program was started in: the start makes the settings
  // folder current later, and the names on the command line are meant
  // relative to where the user was.
  if (!WorkingFolder(gStartFolder)) gStartFolder.clear();
  gArgc = argc < 0 ? 0 : argc;
  // Only the pointers are kept, so argv and envp must outlive every later use.
  gArgv = argv;
  gEnvp = envp;
  if (gArgv == nullptr) gArgc = 0;
}

int ArgumentCount() { return gArgc; }

const char* Argument(int index) {
  if (index < 0 || index >= gArgc) return nullptr;
  return gArgv[index];
}

char** Environment() { return gEnvp != nullptr ? gEnvp : environ; }

bool HomeFolder(std::string& folder) {
  std::string path;
  char buffer[4096];
  // readlink adds no terminator, so the path is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) {
    path.assign(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      // A program directly under the root, such as "/app", has its slash at 0 and yields "/"
      // instead of an empty folder.
      folder = slash == 0 ? std::string("/") : path.substr(0, slash);
      return true;
    }
  }
  if (getcwd(buffer, sizeof buffer) != nullptr) {
    folder = buffer;
    return true;
  }
  return false;
}

bool WorkingFolder(std::string& folder) {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return false;
  folder = buffer;
  return true;
}

bool StartFolder(std::string& folder) {
  // Empty means that nothing was recorded at the start, so the current folder stands in.
  if (gStartFolder.empty()) return WorkingFolder(folder);
  folder = gStartFolder;
  return true;
}

bool PathExists(const char* path) {
  struct stat info {};
  return path != nullptr && path[0] != 0 && stat(path, &info) == 0;
}

bool InstallQuitHandler(QuitHandler handler) {
  gQuitHandler = handler;
  return true;
}

bool InstallOpenDocumentsHandler(OpenDocumentsHandler handler) {
  gOpenHandler = handler;
  return true;
}

void PostQuit() {
  {
    std::lock_guard<std::mutex> lock(gQueueLock);
    gQueue.push_back(Request{RequestKind::Quit, {}});
  }
  // Notifying after the lock is released lets the woken waiter take the mutex at once.
  gQueueSignal.notify_all();
}

void PostOpenDocuments(std::vector<std::string> paths) {
  {
    std::lock_guard<std::mutex> lock(gQueueLock);
    gQueue.push_back(Request{RequestKind::OpenDocuments, std::move(paths)});
  }
  gQueueSignal.notify_all();
}

void CatchTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

// Waits for the next request and returns false on timeout. A pending signal is taken before
// anything queued, so a Quit from a signal overtakes documents already posted.
bool NextRequest(Request& request, double timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  // A timeout that is zero, negative, NaN or at least 1e6 becomes 0: one look at the flags and
  // queue, without waiting.
  const auto deadline =
      Clock::now() + std::chrono::microseconds(
                         timeoutSeconds > 0.0 && timeoutSeconds < 1e6
                             ? static_cast<int64_t>(timeoutSeconds * 1e6)
                             : 0);
  std::unique_lock<std::mutex> lock(gQueueLock);
  for (;;) {
    if (TakeSignal(request)) return true;
    if (!gQueue.empty()) {
      request = std::move(gQueue.front());
      gQueue.pop_front();
      return true;
    }
    const auto now = Clock::now();
    // Tested after both sources, so even an expired deadline delivers a request that is already
    // there.
    if (now >= deadline) return false;
    // Signals do not wake the condition variable: look again every 50 ms.
    const auto slice = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(50));
    // Releases the lock while waiting, so posts can get in. Early or spurious wakeups just loop: a
    // 0.12 s timeout waits about 50, 50 and 20 ms.
    gQueueSignal.wait_for(lock, slice);
  }
}

int Dispatch(const Request& request) {
  if (request.kind == RequestKind::Quit) {
    // One load into a local makes the null test and the call use the same pointer, even if another
    // thread installs a new handler in between.
    const QuitHandler handler = gQuitHandler;
    return handler != nullptr ? handler() : kEventNotHandled;
  }
  const OpenDocumentsHandler handler = gOpenHandler;
  return handler != nullptr ? handler(request.paths) : kEventNotHandled;
}

void ClearRequests() {
  std::lock_guard<std::mutex> lock(gQueueLock);
  // Drops pending work from both paths and also makes TerminationSignalled false again.
  gQueue.clear();
  gSignalled = 0;
  gTerminating = 0;
}

bool TerminationSignalled() { return gTerminating != 0; }

void RequestTermination() {
  // Sets the same flags as a real signal, so the next NextRequest returns Quit; the notify spares
  // a waiter the rest of its 50 ms slice.
  OnTerminationSignal(0);
  gQueueSignal.notify_all();
}

bool LaunchApplication(const char* path) {
  if (path == nullptr || path[0] == 0) return false;
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes while a folder is refused.
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  pid_t pid = 0;
  char* const argv[] = {const_cast<char*>(path), nullptr};
  // Success means the child was started; its exit status is never reported. The path is used as
  // given, without a PATH search, and is also the child's argv[0].
  if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) return false;
  // Reap the child when it ends so that it does not linger as a zombie.
  try {
    // The pid is captured by value because the detached thread outlives this call.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread for the reaper: the child still runs; it is reaped at exit.
  }
  return true;
}

bool FreeDiskBytes(const char* path, double& bytes) {
  bytes = 0.0;
  if (path == nullptr || path[0] == 0) return false;
  struct statvfs info {};
  if (statvfs(path, &info) != 0) return false;
  // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 4096 times 1000000
  // blocks gives 4096000000 bytes, which a 32-bit integer could not hold.
  bytes = static_cast<double>(info.f_frsize) * static_cast<double>(info.f_bavail);
  return true;
}

bool TotalMemoryBytes(double& bytes) {
  bytes = 0.0;
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return false;
  const double unit = info.mem_unit > 0 ? static_cast<double>(info.mem_unit) : 1.0;
  // Swap counts as memory here: 8 GiB of RAM with 2 GiB of swap reports 10 GiB.
  bytes = (static_cast<double>(info.totalram) + static_cast<double>(info.totalswap)) * unit;
  return bytes > 0.0;
}

void Beep() {
  // Counted even when no hook is installed, so BeepCount reflects requests, not sounds.
  ++gBeeps;
  const BeepHook hook = gBeepHook;
  if (hook != nullptr) hook();
}

int64_t BeepCount() { return gBeeps; }

void SetBeepHook(BeepHook hook) { gBeepHook = hook; }

void SetWarpHook(WarpHook hook) { gWarpHook = hook; }

bool WarpPointer(double h, double v) {
  const WarpHook hook = gWarpHook;
  // False tells the caller that no hook was there to move the pointer.
  if (hook == nullptr) return false;
  hook(h, v);
  return true;
}

void ModuleInit() {}

}  // namespace HostSystem
