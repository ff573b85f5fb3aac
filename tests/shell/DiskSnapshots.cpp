// Preloaded into the program by the crash tests (LD_PRELOAD): before every
// write, truncation or rename that touches an experiment's files it copies
// those files as they are on disk at that moment into a numbered folder, so
// that one recording gives the files a kill before each of these operations
// would leave, without timing luck. The program itself is not changed.
//
// Environment: TORVANE_SNAPSHOT_STEM, the start of the names that count
// ("run." for "run.dat", "run.pul" ...); TORVANE_SNAPSHOT_DIR, where the
// folders "1", "2" ... go; TORVANE_SNAPSHOT_MAX, how many are taken. Each
// folder holds the copies and a file "operation" naming what came next
// ("write run.pul", "rename run.pgf", "truncate run.dat").
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
int taken = 0;
thread_local bool inside = false;

using WriteFn = ssize_t (*)(int, const void*, size_t);

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The folder and the name of the file a descriptor or a name relative to a
// folder descriptor stands for; FALSE when unknown.
bool Split(const char* full, char* folder, size_t size, const char*& name) {
  const char* slash = std::strrchr(full, '/');
  if (slash == nullptr) return false;
  const size_t n = static_cast<size_t>(slash - full);
  if (n + 1 > size) return false;
  std::memcpy(folder, full, n);
  folder[n] = 0;
  name = slash + 1;
  return true;
}

bool PathOf(int fd, char* out, size_t size) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, out, size - 1);
  if (n <= 0) return false;
  out[n] = 0;
  return true;
}

void CopyFile(const char* from, const char* to) {
  const int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out >= 0) {
    struct stat st {};
    fstat(in, &st);
    off_t at = 0;
    while (at < st.st_size && sendfile(out, in, &at, static_cast<size_t>(st.st_size - at)) > 0) {
    }
    close(out);
  }
  close(in);
}

// Before an operation on `name` in `folder`: the experiment's files as
// they are now.
void Before(const char* what, const char* folder, const char* name) {
  const char* stem = std::getenv("TORVANE_SNAPSHOT_STEM");
  const char* target = std::getenv("TORVANE_SNAPSHOT_DIR");
  const char* max = std::getenv("TORVANE_SNAPSHOT_MAX");
  if (stem == nullptr || target == nullptr || max == nullptr || inside) return;
  if (std::strncmp(name, stem, std::strlen(stem)) != 0) return;
  pthread_mutex_lock(&lock);
  inside = true;
  if (taken < std::atoi(max)) {
    ++taken;
    const std::string into = std::string(target) + "/" + std::to_string(taken);
    mkdir(target, 0755);
    mkdir(into.c_str(), 0755);
    if (DIR* dir = opendir(folder)) {
      while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, stem, std::strlen(stem)) != 0) continue;
        CopyFile((std::string(folder) + "/" + e->d_name).c_str(), (into + "/" + e->d_name).c_str());
      }
      closedir(dir);
    }
    const int out = open((into + "/operation").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
      const std::string line = std::string(what) + " " + name;
      static const WriteFn write = Next<WriteFn>("write");
      (void)write(out, line.data(), line.size());
      close(out);
    }
  }
  inside = false;
  pthread_mutex_unlock(&lock);
}

void BeforeOnDescriptor(const char* what, int fd) {
  char full[4096], folder[4096];
  const char* name = nullptr;
  if (fd > 2 && PathOf(fd, full, sizeof full) && Split(full, folder, sizeof folder, name)) Before(what, folder, name);
}

void BeforeOnName(const char* what, int dirfd, const char* path) {
  if (path == nullptr) return;
  std::string full = path;
  if (path[0] != '/') {
    char base[4096];
    if (dirfd == AT_FDCWD ? getcwd(base, sizeof base) == nullptr : !PathOf(dirfd, base, sizeof base)) return;
    full = std::string(base) + "/" + path;
  }
  char folder[4096];
  const char* name = nullptr;
  if (Split(full.c_str(), folder, sizeof folder, name)) Before(what, folder, name);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
  static const WriteFn next = Next<WriteFn>("write");
  BeforeOnDescriptor("write", fd);
  return next(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  using Fn = ssize_t (*)(int, const void*, size_t, off_t);
  static const Fn next = Next<Fn>("pwrite");
  BeforeOnDescriptor("write", fd);
  return next(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  using Fn = ssize_t (*)(int, const void*, size_t, off_t);
  static const Fn next = Next<Fn>("pwrite64");
  BeforeOnDescriptor("write", fd);
  return next(fd, buffer, count, offset);
}

int ftruncate(int fd, off_t length) {
  using Fn = int (*)(int, off_t);
  static const Fn next = Next<Fn>("ftruncate");
  BeforeOnDescriptor("truncate", fd);
  return next(fd, length);
}

int rename(const char* from, const char* to) {
  using Fn = int (*)(const char*, const char*);
  static const Fn next = Next<Fn>("rename");
  BeforeOnName("rename", AT_FDCWD, to);
  return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  using Fn = int (*)(int, const char*, int, const char*);
  static const Fn next = Next<Fn>("renameat");
  BeforeOnName("rename", toDir, to);
  return next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  using Fn = int (*)(int, const char*, int, const char*, unsigned int);
  static const Fn next = Next<Fn>("renameat2");
  BeforeOnName("rename", toDir, to);
  return next(fromDir, from, toDir, to, flags);
}

}  // extern "C"
